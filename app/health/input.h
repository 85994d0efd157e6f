// The input of a command that reads a file: a regular file or a pipe (or
// standard input for "-"), read whole up to a bound; a folder, a missing
// file or a larger input is refused with the reason.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

namespace vtl::health {

inline constexpr std::size_t kMaxInputBytes = std::size_t{256} << 20;

// With `pipes` false only a regular file is taken (a control file: a named
// pipe there would wait for a writer that never comes).
bool read_input(const std::string& source, std::istream& in, std::string& text, std::string& error,
                bool pipes = true);

}  // namespace vtl::health
