#include "runtime/types/text_search.h"

#include <algorithm>
#include <cstring>

namespace vtl::rt {

namespace {

// The accented letters of code page 437 and their plain letters. The
// ligatures (æ, Æ) and ß have no single plain letter and stay themselves.
constexpr std::pair<std::uint8_t, char> kPlainLetters[] = {
    {0x80, 'C'}, {0x81, 'u'}, {0x82, 'e'}, {0x83, 'a'}, {0x84, 'a'}, {0x85, 'a'}, {0x86, 'a'}, {0x87, 'c'},
    {0x88, 'e'}, {0x89, 'e'}, {0x8A, 'e'}, {0x8B, 'i'}, {0x8C, 'i'}, {0x8D, 'i'}, {0x8E, 'A'}, {0x8F, 'A'},
    {0x90, 'E'}, {0x93, 'o'}, {0x94, 'o'}, {0x95, 'o'}, {0x96, 'u'}, {0x97, 'u'}, {0x98, 'y'}, {0x99, 'O'},
    {0x9A, 'U'}, {0xA0, 'a'}, {0xA1, 'i'}, {0xA2, 'o'}, {0xA3, 'u'}, {0xA4, 'n'}, {0xA5, 'N'},
};

constexpr bool is_blank(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0; }

// What the needle is searched with: blank bytes never reach the table.
constexpr std::uint8_t kBlank = ' ';

// Up to this many bytes that may start a match are looked for with memchr.
constexpr std::size_t kMemchrStarters = 4;

}  // namespace

std::uint8_t plain_letter(std::uint8_t c) {
  for (const auto& [accented, plain] : kPlainLetters)
    if (accented == c) return static_cast<std::uint8_t>(plain);
  return c;
}

TextMatcher::TextMatcher(std::string_view typed, const CaseTable& table) {
  for (int i = 0; i < 256; ++i) {
    const auto c = static_cast<std::uint8_t>(i);
    // The case table first (it may pair an accented letter with a plain
    // capital), then the plain letter, then its capital.
    fold_[c] = is_blank(c) ? kBlank : table.upper(plain_letter(table.upper(c)));
  }
  fold_into(typed, needle_);
  if (!needle_.empty() && needle_.front() == kBlank) needle_.erase(0, 1);
  if (!needle_.empty() && needle_.back() == kBlank) needle_.pop_back();
  if (!needle_.empty()) {
    for (int i = 0; i < 256; ++i) {
      starts_[static_cast<std::size_t>(i)] = fold_[static_cast<std::size_t>(i)] == static_cast<std::uint8_t>(needle_[0]);
      if (starts_[static_cast<std::size_t>(i)]) starters_.push_back(static_cast<char>(i));
    }
    if (starters_.size() > kMemchrStarters) starters_.clear();
  }
}

void TextMatcher::fold_into(std::string_view text, std::string& out) const {
  out.clear();
  out.reserve(text.size());
  bool after_blank = false;
  for (const char ch : text) {
    const std::uint8_t c = fold_[static_cast<std::uint8_t>(ch)];
    if (c == kBlank) {
      if (!after_blank) out.push_back(static_cast<char>(kBlank));
      after_blank = true;
      continue;
    }
    after_blank = false;
    out.push_back(static_cast<char>(c));
  }
}

// The text is read in place: each byte through the fold table, and a
// blank of the needle takes the whole run of blank bytes of the text. The
// needle neither starts nor ends with a blank.
bool TextMatcher::matches_at(std::string_view text, std::size_t at) const {
  std::size_t t = at;
  for (const char n : needle_) {
    if (t >= text.size()) return false;
    const std::uint8_t c = fold_[static_cast<std::uint8_t>(text[t])];
    if (static_cast<std::uint8_t>(n) == kBlank) {
      if (c != kBlank) return false;
      while (t < text.size() && fold_[static_cast<std::uint8_t>(text[t])] == kBlank) ++t;
      continue;
    }
    if (c != static_cast<std::uint8_t>(n)) return false;
    ++t;
  }
  return true;
}

bool TextMatcher::found_in(std::string_view text) const {
  if (needle_.empty() || text.size() < needle_.size()) return false;
  const std::size_t last = text.size() - needle_.size();
  if (!starters_.empty()) {
    // The next place of each starting byte, from `from` on (end: none).
    const char* const begin = text.data();
    const char* const end = begin + last + 1;
    std::array<const char*, kMemchrStarters> next{};
    auto find = [&](std::size_t k, const char* from) {
      const void* at = from < end ? std::memchr(from, starters_[k], static_cast<std::size_t>(end - from)) : nullptr;
      next[k] = at ? static_cast<const char*>(at) : end;
    };
    for (std::size_t k = 0; k < starters_.size(); ++k) find(k, begin);
    for (;;) {
      const char* at = end;
      for (std::size_t k = 0; k < starters_.size(); ++k) at = std::min(at, next[k]);
      if (at == end) return false;
      if (matches_at(text, static_cast<std::size_t>(at - begin))) return true;
      for (std::size_t k = 0; k < starters_.size(); ++k)
        if (next[k] == at) find(k, at + 1);
    }
  }
  for (std::size_t i = 0; i <= last; ++i)
    if (starts_[static_cast<std::uint8_t>(text[i])] && matches_at(text, i)) return true;
  // Each byte of the needle takes at least one of the text: no match
  // starts after `last`.
  return false;
}

}  // namespace vtl::rt
