/*
 * Chooses between code page 437 and UTF-8 for a text and rewrites it to suit. For cp437 the bytes
 * are copied unchanged; for UTF-8 the text is taken apart at each CR LF and put together again
 * with LF.
 */
#include "app/reportcli/text_encoding.h"

#include <cstdlib>

#include "runtime/types/cp437.h"
#include "runtime/types/text.h"

namespace vtl::reportcli {

bool utf8_locale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(name);
    // An empty variable counts as unset. The first one with a value decides alone: LC_ALL=C beside
    // LANG=en_US.UTF-8 gives false.
    if (v == nullptr || *v == '\0') continue;
    const std::string s = rt::ascii_upper(v);
    return s.find("UTF-8") != std::string::npos || s.find("UTF8") != std::string::npos;
  }
  return false;
}

std::optional<Encoding> encoding_named(std::string_view name) {
  const std::string n = rt::ascii_lower(name);
  if (n == "cp437") return Encoding::cp437;
  if (n == "utf-8" || n == "utf8") return Encoding::utf8;
  return std::nullopt;
}

Encoding default_encoding(bool to_stdout) {
  return to_stdout && utf8_locale() ? Encoding::utf8 : Encoding::cp437;
}

namespace {

// Each CR LF line in turn through `convert`, ended by LF.
template <class Convert>
std::string lines_to_lf(std::string_view text, Convert convert) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    const std::string_view line = text.substr(0, end);
    out += convert(line);
    // A last piece without CR LF gets no LF added: "a\r\nb" becomes "a\nb".
    if (end == std::string_view::npos) break;
    out += '\n';
    text.remove_prefix(end + 2);
  }
  return out;
}

}  // namespace

std::string encoded(std::string_view text, Encoding e) {
  if (e == Encoding::cp437) return std::string(text);
  return lines_to_lf(text, [](std::string_view l) { return rt::cp437_to_utf8(l); });
}

std::string with_line_ends(std::string_view text, Encoding e) {
  if (e == Encoding::cp437) return std::string(text);
  return lines_to_lf(text, [](std::string_view l) { return std::string(l); });
}

}  // namespace vtl::reportcli
