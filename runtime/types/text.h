// Texts of the program: trimming, fitting to a width, centring, repeating,
// and the letter case of names.
//
// Texts are code page 437 bytes. The letter case of texts a user wrote (what
// is typed into a field, what a key folds) follows the case table of
// runtime/types/case_table.h; the ASCII functions here are for names the
// program itself defines and compares (field, file, key and topic names,
// keywords of settings and options), which are ASCII whatever the case
// table says.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vtl::rt {

inline constexpr std::string_view kBlank = " ";

// The text without trailing (leading, both) characters of `chars`: blanks
// unless told otherwise.
constexpr std::string_view trim_right(std::string_view text, std::string_view chars = kBlank) {
  std::size_t n = text.size();
  while (n > 0 && chars.find(text[n - 1]) != std::string_view::npos) --n;
  return text.substr(0, n);
}
constexpr std::string_view trim_left(std::string_view text, std::string_view chars = kBlank) {
  std::size_t i = 0;
  while (i < text.size() && chars.find(text[i]) != std::string_view::npos) ++i;
  return text.substr(i);
}
constexpr std::string_view trim(std::string_view text, std::string_view chars = kBlank) {
  return trim_left(trim_right(text, chars), chars);
}

// Cut to `width` or padded with blanks.
std::string fit(std::string_view text, std::size_t width);
// The text without leading and trailing blanks, placed after
// (width - length + 1) / 2 blanks and padded with blanks to `width`; a text
// longer than the width is cut. A blank text gives `width` blanks.
std::string center(std::string_view text, std::size_t width);
// `piece` n times (nothing for n <= 0).
std::string repeat(std::string_view piece, int n);

// ASCII letter case: a-z and A-Z only, every other byte as it is.
constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ascii_upper(std::string_view text);
std::string ascii_lower(std::string_view text);
// Equal but for ASCII letter case.
constexpr bool equal_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}
constexpr bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equal_ascii_nocase(text.substr(0, prefix.size()), prefix);
}
// True when `word` stands in `text` as a word of its own, ASCII letter case
// aside: neither neighbour is a letter, a digit or an underscore.
constexpr bool contains_ascii_word_nocase(std::string_view text, std::string_view word) {
  auto word_char = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  };
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (!equal_ascii_nocase(text.substr(i, word.size()), word)) continue;
    bool starts = i == 0 || !word_char(text[i - 1]);
    bool ends = i + word.size() == text.size() || !word_char(text[i + word.size()]);
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace vtl::rt
