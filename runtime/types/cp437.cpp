/*
 * Translates between code page 437 bytes and Unicode, using constant arrays indexed by byte one
 * way and a sorted table derived from them the other way. The string conversions walk their input
 * and combine the single-character lookups with the UTF-8 encoder and decoder. ASCII skips the
 * tables, except where control characters are to become pictures. The only shared state is the
 * reverse table, built at the first lookup that needs it and constant afterwards, so the functions
 * can be called in any order.
 */
#include "runtime/types/cp437.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace vtl::rt {

namespace {

// Bytes 0x80-0xFF in order.
constexpr std::array<char16_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Screen pictures of 0x01-0x1F.
constexpr std::array<char16_t, 31> kLowGlyphs = {
    0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC,
    0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
constexpr char16_t kDeleteGlyph = 0x2302;  // 0x7F

// Letters that look the same and are commonly typed for the code page's.
constexpr std::array<std::pair<char16_t, std::uint8_t>, 4> kLookAlikes = {{
    {0x03B2, 0xE1},  // Greek small beta for sharp s
    {0x03BC, 0xE6},  // Greek small mu for the micro sign
    {0x2126, 0xEA},  // ohm sign for capital omega
    {0x2211, 0xE4},  // n-ary summation for capital sigma
}};

// Every non-ASCII character that maps to a byte, sorted for lookup.
struct ReverseTable {
  // The size must equal the number of entries the constructor writes, 128 + 31 + 1 + 4 = 164: with
  // fewer slots it would write past the end, and spare ones would remain as {0, 0} pairs.
  std::array<std::pair<char16_t, std::uint8_t>, 128 + 31 + 1 + kLookAlikes.size()> entries{};
  ReverseTable() {
    std::size_t n = 0;
    for (std::size_t i = 0; i < kHigh.size(); ++i)
      entries[n++] = {kHigh[i], static_cast<std::uint8_t>(0x80 + i)};
    for (std::size_t i = 0; i < kLowGlyphs.size(); ++i)
      entries[n++] = {kLowGlyphs[i], static_cast<std::uint8_t>(0x01 + i)};
    entries[n++] = {kDeleteGlyph, 0x7F};
    for (const auto& e : kLookAlikes) entries[n++] = e;
    // Pairs order by character first, which the binary search in unicode_to_cp437 relies on.
    std::sort(entries.begin(), entries.end());
  }
};

const ReverseTable& reverse_table() {
  static const ReverseTable table;
  return table;
}

}  // namespace

// The length follows from the size of c, which is not checked for being a valid code point. U+00E9
// gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9; U+2302 gives E2 8C 82.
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

// Decodes one character at `at`; returns its length, 0 when malformed
// (bad lead byte, missing continuation, overlong form, surrogate, > U+10FFFF).
std::size_t decode_utf8(std::string_view s, std::size_t at, char32_t& c) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // Reads without a bounds check, so `at` must be below s.size().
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
  // Must come before the loop, which reads len - 1 bytes after the lead.
  if (at + len > s.size()) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((b(at + i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(at + i) & 0x3F);
  }
  // min is the smallest code point that needs this length: C0 AF decodes to 0x2F, below 0x80, and
  // is refused as overlong. By now c has been overwritten, so callers must test the length before
  // using it.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return len;
}

char32_t cp437_to_unicode(std::uint8_t byte) {
  return byte < 0x80 ? char32_t{byte} : char32_t{kHigh[byte - 0x80]};
}

char32_t cp437_glyph(std::uint8_t byte) {
  if (byte == 0x00) return U' ';
  // The pictures start at byte 0x01, hence the - 1; 0x00 has no entry and is answered above.
  if (byte < 0x20) return kLowGlyphs[byte - 1];
  if (byte == 0x7F) return kDeleteGlyph;
  return cp437_to_unicode(byte);
}

std::optional<std::uint8_t> unicode_to_cp437(char32_t c) {
  if (c < 0x80) return static_cast<std::uint8_t>(c);
  // Table keys are 16 bits wide, so larger characters cannot be in it, and the cast below loses no
  // bits.
  if (c > 0xFFFF) return std::nullopt;
  const auto& e = reverse_table().entries;
  // Byte 0 makes the search key sort before any entry with the same character, so lower_bound
  // lands on that entry if there is one: U+03B2 finds 0xE1.
  auto it = std::lower_bound(e.begin(), e.end(), std::pair<char16_t, std::uint8_t>{static_cast<char16_t>(c), 0});
  if (it == e.end() || it->first != c) return std::nullopt;
  return it->second;
}

std::string with_control_pictures(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  // Going byte by byte is enough, as every byte of a multi-byte UTF-8 sequence is 0x80 or above.
  // The result can outgrow the reserved size: 0x14 becomes the two bytes of U+00B6.
  for (const char c : utf8) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F)
      append_utf8(out, cp437_glyph(byte));
    else
      out += c;
  }
  return out;
}

void mask_control_bytes(char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (byte == 0) bytes[i] = ' ';
    else if (byte < 0x20 || byte == 0x7F) bytes[i] = '?';
  }
}

std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Runs of ASCII are copied as they are (most texts are nothing else).
  std::size_t from = 0;
  // `from` is the first byte not yet written. For 'a', 0x82, 'b' the loop writes "a" and U+00E9
  // and sets from to 2; the append after the loop writes "b".
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    if (byte < 0x80) continue;
    out.append(bytes.substr(from, i - from));
    append_utf8(out, cp437_to_unicode(byte));
    from = i + 1;
  }
  out.append(bytes.substr(from));
  return out;
}

// `out` is cleared before the input is read, so utf8 must not be a view into it.
bool utf8_to_cp437(std::string_view utf8, std::string& out, std::string& error) {
  out.clear();
  error.clear();
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    // Runs of ASCII are the same bytes in the code page.
    std::size_t ascii = at;
    while (ascii < utf8.size() && static_cast<unsigned char>(utf8[ascii]) < 0x80) ++ascii;
    if (ascii != at) {
      out.append(utf8.substr(at, ascii - at));
      at = ascii;
      // Back to the loop test, since the run may have reached the end and decode_utf8 needs a byte
      // to read.
      continue;
    }
    char32_t c = 0;
    const std::size_t len = decode_utf8(utf8, at, c);
    if (len == 0) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "malformed UTF-8 at byte %zu", at + 1);
      error = buf;
      return false;
    }
    auto byte = unicode_to_cp437(c);
    if (!byte) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "U+%04X has no code page 437 form", static_cast<unsigned>(c));
      error = buf;
      return false;
    }
    out += static_cast<char>(*byte);
    at += len;
  }
  return true;
}

std::optional<std::string> cp437_from_setting(std::string_view setting) {
  for (std::size_t at = 0; at < setting.size();) {
    char32_t c = 0;
    const std::size_t len = decode_utf8(setting, at, c);
    // One malformed sequence makes the whole setting count as bytes, so a lone 0x82 stays 0x82.
    // The bytes C3 A9 are valid UTF-8 and become the single byte 0x82.
    if (len == 0) return std::string(setting);  // not UTF-8: bytes already
    at += len;
  }
  std::string bytes;
  std::string why;
  // The loop has shown the text to be valid UTF-8, so this fails only for a character without a
  // byte.
  if (!utf8_to_cp437(setting, bytes, why)) return std::nullopt;
  return bytes;
}

}  // namespace vtl::rt
