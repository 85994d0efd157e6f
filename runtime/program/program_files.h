// The files the program ships beside itself (its help texts, its printer
// controls): looked for by name in a list of directories and read whole.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vtl::rt {

// The first regular file named `name` in the directories, in order; empty
// entries are skipped.
std::optional<std::filesystem::path> find_program_file(std::string_view name,
                                                       std::span<const std::filesystem::path> directories);

// The file's bytes; without them `error` is "<path>: cannot be read" (it
// does not open) or "<path>: read error".
std::optional<std::string> read_program_file(const std::filesystem::path& path, std::string& error);

}  // namespace vtl::rt
