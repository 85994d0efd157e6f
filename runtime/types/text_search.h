// Finding a typed text inside stored texts as a reader would: letters
// compare through the case table in force (case_table.h), an accented
// letter also matches its plain letter (a fold table of code page 437:
// "e" finds "é" and "É", "a" finds "Ä"), and any run of blanks, tabs and
// line breaks counts as one blank, so that a text is found across the line
// break of a note or the padding of a fixed-width field.
//
//   rt::TextMatcher m("penicillin reaction");
//   m.found_in(notes);        // true for "PENICILLIN\r\nreaction"
//
// Texts and the typed text are code page 437 bytes. An empty (or all-blank)
// typed text matches nothing.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/types/case_table.h"

namespace vtl::rt {

// The letter an accented code page 437 letter is read as (0x82 é: 'e'); any
// other byte is itself.
std::uint8_t plain_letter(std::uint8_t c);

class TextMatcher {
 public:
  explicit TextMatcher(std::string_view typed, const CaseTable& table = case_table());

  // False when the typed text holds nothing to look for.
  bool searchable() const { return !needle_.empty(); }
  // True when `text` holds the typed text.
  bool found_in(std::string_view text) const;
  // The typed text as it is compared (folded, blanks collapsed).
  const std::string& folded() const { return needle_; }

 private:
  // `text` folded, one blank for each run of blank bytes, into `out`.
  void fold_into(std::string_view text, std::string& out) const;

  // True when the needle matches `text` from `at` on.
  bool matches_at(std::string_view text, std::size_t at) const;

  std::array<std::uint8_t, 256> fold_{};
  std::array<bool, 256> starts_{};  // bytes that fold to the needle's first
  // Those bytes when they are few (an unaccented letter and its partner):
  // the text is then scanned for them with memchr.
  std::string starters_;
  std::string needle_;
};

}  // namespace vtl::rt
