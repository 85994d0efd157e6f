/*
 * Finds a file by name in a list of directories and reads a file whole; a file that is not found
 * or does not open comes back as an empty optional.
 */
#include "runtime/program/program_files.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace vtl::rt {

std::optional<std::filesystem::path> find_program_file(std::string_view name,
                                                       std::span<const std::filesystem::path> directories) {
  for (const auto& dir : directories) {
    if (dir.empty()) continue;
    const auto candidate = dir / std::filesystem::path(name);
    // Given ec, a directory that may not be searched counts as a miss instead of throwing.
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> read_program_file(const std::filesystem::path& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path.string() + ": cannot be read";
    return std::nullopt;
  }
  // An empty file gives an empty string: inserting no characters sets failbit on buf alone.
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) {
    error = path.string() + ": read error";
    return std::nullopt;
  }
  return std::move(buf).str();
}

}  // namespace vtl::rt
