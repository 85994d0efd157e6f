/*
 * Splits and joins path names purely as text, without asking whether anything exists; the
 * extension and folder helpers build on the same search for the last '/'.
 */
#include "runtime/fs/path_names.h"

namespace vtl::rt {

std::string_view base_name(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string directory_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  // For "/A" the slash itself is kept, since cutting at position 0 would leave the empty result
  // that means no folder.
  return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

std::string folder_of(std::string_view path) {
  std::string dir = directory_of(path);
  return dir.empty() ? "." : dir;
}

std::size_t extension_start(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return std::string_view::npos;
  return dot;
}

std::string with_extension(std::string_view path, std::string_view extension) {
  // Without an extension the position is npos, and substr then takes the whole path.
  std::string out(path.substr(0, extension_start(path)));
  out += extension;
  return out;
}

std::string join_directory(std::string_view dir, std::string_view name) {
  if (dir.empty() || (!name.empty() && name.front() == '/')) return std::string(name);
  std::string out(dir);
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace vtl::rt
