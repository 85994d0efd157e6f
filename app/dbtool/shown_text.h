// Text from the input or from a file as the data tool's messages show it:
// control bytes escaped, never sent raw to the terminal, and a long value
// cut to a short prefix, so that a message stays a line whatever it names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vtl::dbtool {

inline constexpr std::size_t kShownBytes = 40;
// A path or another argument the user typed: long enough for any path in
// use, short enough that a message stays readable.
inline constexpr std::size_t kShownArgumentBytes = 256;

// Tab, line feed and carriage return as \t \n \r, a backslash as \\, other
// bytes below 0x20 and 0x7F as \xNN; past `max` bytes (never inside a UTF-8
// sequence) the rest is left out and "... (N bytes)" says how long it was.
std::string shown(std::string_view text, std::size_t max = kShownBytes);
// An argument the user typed (a folder, an archive, a name).
inline std::string shown_argument(std::string_view text) { return shown(text, kShownArgumentBytes); }
// The same in double quotes.
inline std::string quoted(std::string_view text, std::size_t max = kShownBytes) {
  return "\"" + shown(text, max) + "\"";
}

}  // namespace vtl::dbtool
