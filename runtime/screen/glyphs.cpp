/*
 * Converts between code page 437 and UTF-8 with the shared table, either strictly, giving up on
 * the first failure, or leniently, putting a replacement for what cannot be shown.
 */
#include "runtime/screen/glyphs.h"

#include "runtime/types/cp437.h"

namespace vtl::screen {

std::string glyphs_utf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (char ch : cp437) append_utf8(out, rt::cp437_glyph(static_cast<std::uint8_t>(ch)));
  return out;
}

std::optional<std::string> cp437_from_utf8(std::string_view utf8, std::string* error) {
  std::string out, why;
  if (!rt::utf8_to_cp437(utf8, out, why)) {
    if (error) *error = why;
    return std::nullopt;
  }
  return out;
}

std::string cp437_from_utf8_lenient(std::string_view utf8, char replacement) {
  std::string out;
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t c = 0;
    std::size_t len = decode_utf8(utf8, at, c);
    // A malformed byte costs one replacement, and decoding resumes at the next byte.
    if (len == 0) {
      out += replacement;
      ++at;
      continue;
    }
    at += len;
    const auto b = rt::unicode_to_cp437(c);
    // Codes below 0x20 are replaced too, so a tab does not turn into a picture glyph.
    out += (b && *b >= 0x20) ? static_cast<char>(*b) : replacement;
  }
  return out;
}

}  // namespace vtl::screen
