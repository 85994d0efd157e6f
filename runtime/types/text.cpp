/*
 * Builds new strings of a given width, count or letter case; each result owns its bytes and does
 * not depend on the source text afterwards.
 */
#include "runtime/types/text.h"

namespace vtl::rt {

std::string fit(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

std::string center(std::string_view text, std::size_t width) {
  const std::string_view t = trim(text);
  if (t.size() >= width) return std::string(t.substr(0, width));
  // The + 1 puts an odd spare blank on the left: "abc" in width 6 gets lead 2 and one blank after
  // it.
  const std::size_t lead = (width - t.size() + 1) / 2;
  std::string out(lead, ' ');
  out += t;
  out.resize(width, ' ');
  return out;
}

std::string repeat(std::string_view piece, int n) {
  std::string out;
  if (n <= 0) return out;
  out.reserve(piece.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace vtl::rt
