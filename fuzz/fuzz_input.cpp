/*
 * Converts between one flat fuzz input and the named files of a declaration. split_input takes the
 * names from file_names and lets split_named cut the bytes, and join_input writes the same form
 * back with the selector in front.
 */
#include "fuzz/fuzz_input.h"

#include <algorithm>

#include "core/dictionary.h"
#include "store/io/codec.h"
#include "store/file_names.h"

namespace vtl::fuzz {

store::FileDeclaration& declaration_for(std::uint8_t selector) {
  const auto files = app::all_files();
  // 0x81 is 129, and 129 % 3 = 0, so it chooses the first of three files.
  return *files[selector % files.size()];
}

std::vector<std::string> file_names(const store::FileDeclaration& decl) {
  const std::string data = store::derive_data_file_name(decl.label_text()).path;
  std::vector<std::string> names{data};
  for (unsigned n = 1; n <= decl.keys.size(); ++n) names.push_back(store::key_file_name(data, n));
  if (!decl.memos.empty()) names.push_back(store::memo_file_name(data));
  return names;
}

std::vector<FuzzFile> split_input(const store::FileDeclaration& decl,
                                  std::span<const std::uint8_t> rest) {
  return split_named(file_names(decl), rest);
}

std::vector<FuzzFile> split_named(std::vector<std::string> names, std::span<const std::uint8_t> rest) {
  std::vector<FuzzFile> files;
  for (std::string& name : names) {
    FuzzFile f{std::move(name), {}};
    if (rest.size() >= 4) {
      // The check above keeps the subtraction from wrapping. With 10 bytes left and a stated
      // length of 100, min(100, 6) takes 6 and nothing remains for later files.
      const std::size_t len = std::min<std::size_t>(store::codec::load_u32(rest, 0), rest.size() - 4);
      f.bytes.assign(rest.begin() + 4, rest.begin() + 4 + static_cast<std::ptrdiff_t>(len));
      rest = rest.subspan(4 + len);
    } else {
      // Fewer than four bytes cannot hold a length; they are dropped.
      rest = {};
    }
    files.push_back(std::move(f));
  }
  return files;
}

std::vector<std::uint8_t> join_input(std::uint8_t selector, const std::vector<FuzzFile>& files) {
  std::vector<std::uint8_t> out{selector};
  for (const FuzzFile& f : files) {
    std::uint8_t len[4];
    store::codec::store_u32(len, 0, static_cast<std::uint32_t>(f.bytes.size()));
    out.insert(out.end(), len, len + 4);
    out.insert(out.end(), f.bytes.begin(), f.bytes.end());
  }
  return out;
}

}  // namespace vtl::fuzz
