/*
 * Derives the names of the backup set from the program's file declarations and tests names and
 * folders against them. A declaration's label gives the data file's name, and the memo and key
 * names are built from that, so the memo and key files follow the declarations. The list is built
 * again on each call; nothing is kept between calls.
 */
#include "app/dbtool/data_set.h"

#include <algorithm>

#include "core/dictionary.h"
#include "runtime/fs/file_services.h"
#include "runtime/fs/host_file_system.h"
#include "runtime/types/text.h"
#include "store/file_names.h"

namespace vtl::dbtool {

namespace {

std::string data_name(const store::FileDeclaration& decl) {
  return store::derive_data_file_name(decl.label_text()).path;
}

std::string base_of(std::string_view name) {
  const auto dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

}  // namespace

std::vector<std::string> set_file_names() {
  std::vector<std::string> names;
  for (store::FileDeclaration* decl : app::all_files()) {
    const std::string data = data_name(*decl);
    if (data.empty()) continue;
    names.push_back(data);
    if (decl->memo() != nullptr) names.push_back(store::memo_file_name(data));
    // Key files are numbered from 1 in the order of declaration, so the second key gets number 2.
    for (std::size_t i = 0; i < decl->keys.size(); ++i)
      names.push_back(store::key_file_name(data, static_cast<unsigned>(i + 1)));
  }
  return names;
}

bool is_set_file_name(std::string_view name) {
  const auto names = set_file_names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool belongs_with_set(std::string_view name) {
  const std::string u = rt::ascii_upper(name);
  if (u.size() > 4 && u.ends_with(".TR$")) return true;
  for (store::FileDeclaration* decl : app::all_files()) {
    const std::string base = base_of(data_name(*decl));
    // The added dot keeps longer names apart: with the base MEDPERSO, "MEDPERSO.TMP" belongs but
    // "MEDPERSON.TXT" does not. An empty base would match every name that begins with a dot.
    if (!base.empty() && (u == base || u.starts_with(base + "."))) return true;
  }
  return false;
}

std::vector<SetFile> existing_set_files(const std::string& dir) {
  std::vector<SetFile> found;
  for (const std::string& name : set_file_names()) {
    // `path` takes the letter case found in the folder, while `name` stays as the set spells it.
    const std::string path = rt::resolve_name_case(store::join_directory(dir, name));
    if (rt::file_system().exists(path) && !rt::file_system().is_directory(path))
      found.push_back({name, path});
  }
  return found;
}

}  // namespace vtl::dbtool
