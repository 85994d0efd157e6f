/*
 * Finds out whether a path leads to one of the data set's own data, memo or key files. Device and
 * inode are compared instead of names, so a link or another spelling of the path is recognised
 * too.
 */
#include "core/data_set_files.h"

#include <sys/stat.h>

#include <vector>

#include "core/dictionary.h"
#include "runtime/fs/host_file_system.h"
#include "store/file_names.h"

namespace vtl::app {

namespace {

std::vector<std::string> data_set_paths() {
  std::vector<std::string> paths;
  auto add = [&paths](const std::string& name) {
    paths.push_back(rt::resolve_name_case(store::join_directory(store::data_directory(), name)));
  };
  for (store::FileDeclaration* decl : all_files()) {
    const std::string data = store::derive_data_file_name(decl->label_text()).path;
    if (data.empty()) continue;
    add(data);
    if (decl->memo() != nullptr) add(store::memo_file_name(data));
    // Key files are numbered from 1, so keys[0] has number 1.
    for (std::size_t i = 0; i < decl->keys.size(); ++i) add(store::key_file_name(data, static_cast<unsigned>(i + 1)));
  }
  return paths;
}

}  // namespace

std::string data_set_file_at(std::string_view path) {
  struct stat target {};
  if (path.empty() || ::stat(std::string(path).c_str(), &target) != 0) return {};
  for (const std::string& p : data_set_paths()) {
    struct stat s {};
    // A file of the set that does not exist yet fails stat and is passed over.
    if (::stat(p.c_str(), &s) == 0 && s.st_dev == target.st_dev && s.st_ino == target.st_ino) return p;
  }
  return {};
}

}  // namespace vtl::app
