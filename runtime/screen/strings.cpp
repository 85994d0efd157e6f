/*
 * Trims, pads and centres text by bytes and changes case through one table shared by the whole
 * process. The case functions look up each byte in that table, which starts with the ASCII letters
 * paired. set_case_pairs replaces its contents and reset_case_pairs restores the ASCII pairs, so
 * either call affects later conversions everywhere.
 */
#include "runtime/screen/strings.h"

#include <array>

namespace vtl::screen {

namespace {

// Upper- and lower-case partner of every byte; identity where none.
struct CaseTable {
  std::array<unsigned char, 256> upper{};
  std::array<unsigned char, 256> lower{};
  CaseTable() { reset(); }
  void reset() {
    for (int i = 0; i < 256; ++i) upper[i] = lower[i] = static_cast<unsigned char>(i);
    for (int c = 'a'; c <= 'z'; ++c) {
      upper[c] = static_cast<unsigned char>(c - 'a' + 'A');
      lower[c - 'a' + 'A'] = static_cast<unsigned char>(c);
    }
  }
};

// Built on first use, so it is ready even for callers that run during static initialization.
CaseTable& table() {
  static CaseTable t;
  return t;
}

}  // namespace

std::string_view trim_right(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return text.substr(0, n);
}

std::string_view trim(std::string_view text) {
  text = trim_right(text);
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return text.substr(i);
}

std::string fit(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

std::string center(std::string_view text, std::size_t width) {
  const std::string_view t = trim(text);
  if (t.size() >= width) return std::string(t.substr(0, width));
  // An odd spare column goes to the left: "abc" in width 6 gets (3 + 1) / 2 = 2 blanks before and
  // 1 after.
  const std::size_t lead = (width - t.size() + 1) / 2;
  std::string out(lead, ' ');
  out += t;
  out.resize(width, ' ');
  return out;
}

// The cast to unsigned char keeps bytes above 0x7F from becoming negative indexes where char is
// signed.
char to_upper(char c) { return static_cast<char>(table().upper[static_cast<unsigned char>(c)]); }
char to_lower(char c) { return static_cast<char>(table().lower[static_cast<unsigned char>(c)]); }

std::string to_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = to_upper(c);
  return out;
}

bool set_case_pairs(std::string_view upper, std::string_view lower) {
  // Checked before the table is touched, so a refused call leaves the current pairs in force.
  if (upper.size() != lower.size()) return false;
  CaseTable& t = table();
  for (int i = 0; i < 256; ++i) t.upper[i] = t.lower[i] = static_cast<unsigned char>(i);
  for (std::size_t i = 0; i < upper.size(); ++i) {
    const auto u = static_cast<unsigned char>(upper[i]);
    const auto l = static_cast<unsigned char>(lower[i]);
    t.upper[l] = u;
    t.lower[u] = l;
  }
  return true;
}

void reset_case_pairs() { table().reset(); }

}  // namespace vtl::screen
