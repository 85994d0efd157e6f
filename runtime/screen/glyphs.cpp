#include "runtime/screen/glyphs.h"

#include "runtime/types/cp437.h"

namespace vtl::screen {

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::size_t decode_utf8(std::string_view s, std::size_t at, char32_t& c) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(at);
  std::size_t len;
  char32_t min;
  if (lead < 0x80) {
    c = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    len = 2, c = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3, c = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    len = 4, c = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (at + len > s.size()) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((b(at + i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(at + i) & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return len;
}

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
    if (len == 0) {
      out += replacement;
      ++at;
      continue;
    }
    at += len;
    const auto b = rt::unicode_to_cp437(c);
    out += (b && *b >= 0x20) ? static_cast<char>(*b) : replacement;
  }
  return out;
}

}  // namespace vtl::screen
