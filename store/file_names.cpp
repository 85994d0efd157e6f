/*
 * Turns a declared label into the data file's name on disk and builds the numbered extensions of
 * its companion files. A label is checked first, then split into directory, base and extension,
 * and only the last two are cut to width. The data directory is one process-wide string, joined on
 * at each path request, so changing it affects later paths only.
 */
#include "store/file_names.h"

namespace vtl::store {
namespace {

std::string_view without_trailing_blanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string data_dir;  // empty: the current directory

char base36_digit(unsigned v) { return static_cast<char>(v < 10 ? '0' + v : 'A' + (v - 10)); }

// The first digit wraps at 36, so n = 1297 would give the same name as n = 1. For n = 47 the
// digits are 1 and 11, giving ".K1B" for the letter K.
std::string two_digit_extension(char letter, unsigned n) {
  std::string ext{'.', letter};
  ext += base36_digit((n / 36) % 36);
  ext += base36_digit(n % 36);
  return ext;
}

}  // namespace

FileNameResult derive_data_file_name(std::string_view label) {
  const std::string_view name = without_trailing_blanks(label);
  // The limit applies before any cutting: a 90-character label is refused although its base would
  // shrink to 8.
  if (name.size() >= kMaxFileNameLength || name.find('\0') != std::string_view::npos)
    return {{}, err::kInvalidFilename};

  // Both b and dot are offsets into name: for "SUB/A.TXT" they are 4 and 5, so the base is the
  // single character between them.
  const std::size_t b = name.size() - rt::base_name(name).size();
  const std::size_t dot = rt::extension_start(name);
  const std::string_view dir = name.substr(0, b);
  const std::string_view base =
      name.substr(b, dot == std::string_view::npos ? std::string_view::npos : dot - b);
  if (base.empty()) return {{}, err::kInvalidFilename};

  std::string path(dir);
  path += base.substr(0, kBaseNameWidth);
  if (dot == std::string_view::npos)
    path += kDefaultExtension;
  else
    path += name.substr(dot, 1 + kExtensionWidth);
  return {path, err::kNone};
}

FileNameResult data_file_path(const FileDeclaration& declaration) {
  if (!declaration.label_length_valid()) return {{}, err::kInvalidFieldTypeDescriptor};
  FileNameResult r = derive_data_file_name(declaration.label_text());
  if (r) r.path = join_directory(data_dir, r.path);
  return r;
}

std::string key_extension(unsigned n) { return two_digit_extension('K', n); }
std::string index_extension(unsigned n) { return two_digit_extension('I', n); }

void set_data_directory(std::string_view dir) { data_dir = std::string(dir); }
const std::string& data_directory() { return data_dir; }

}  // namespace vtl::store
