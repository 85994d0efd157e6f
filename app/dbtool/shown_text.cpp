/*
 * Fixes how many input bytes to keep and then escapes them one by one, so the result can be longer
 * than `max`.
 */
#include "app/dbtool/shown_text.h"

#include <cstdio>

namespace vtl::dbtool {

std::string shown(std::string_view text, std::size_t max) {
  std::size_t keep = text.size();
  if (keep > max) {
    // text[keep] is the first byte left out. With a two-byte character at 39 and 40 and a `max` of
    // 40, the cut moves back to 39.
    keep = max;
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  }
  std::string out;
  out.reserve(keep + 16);
  for (std::size_t i = 0; i < keep; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  if (keep < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

}  // namespace vtl::dbtool
