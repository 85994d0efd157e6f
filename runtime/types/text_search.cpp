#include "runtime/types/text_search.h"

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

bool TextMatcher::found_in(std::string_view text) const {
  if (needle_.empty() || text.size() < needle_.size()) return false;
  fold_into(text, scratch_);
  return scratch_.find(needle_) != std::string::npos;
}

}  // namespace vtl::rt
