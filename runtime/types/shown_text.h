// Text from the input or from a file as the tools' messages show it:
// control bytes escaped, never sent raw to the terminal, and a long value
// cut to a short prefix, so that a message stays a line whatever it names.
#pragma once

#include <cstddef>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace vtl::rt {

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
// The messages of the commands (standard error, and the standard output
// of those whose output is messages, not data): every message may quote
// what the user typed or a file holds, so the bytes pass through here on
// their way out: control bytes other than the line break as \xNN (\t, \r), and a
// line cut after kShownLineBytes with " ..." (the rest of it left out).
//
//   ShownMessages shown(std::cerr);   // until it goes out of scope
class ShownMessages final : public std::streambuf {
 public:
  static constexpr std::size_t kShownLineBytes = 1024;
  explicit ShownMessages(std::ostream& stream);
  ~ShownMessages() override;
  ShownMessages(const ShownMessages&) = delete;
  ShownMessages& operator=(const ShownMessages&) = delete;

 protected:
  int_type overflow(int_type c) override;
  int sync() override;

 private:
  bool put(std::string_view bytes);
  std::ostream& stream_;
  std::streambuf* target_;
  std::size_t column_ = 0;
};

// The same in double quotes.
inline std::string quoted(std::string_view text, std::size_t max = kShownBytes) {
  return "\"" + shown(text, max) + "\"";
}

}  // namespace vtl::rt
