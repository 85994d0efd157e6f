#include "runtime/types/text_search.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/types/case_table.h"

namespace vtl::rt {
namespace {

// Code page 437 bytes of the letters used below.
#define E_ACUTE "\x82"
#define E_ACUTE_UP "\x90"
#define A_UMLAUT_UP "\x8E"
#define AE_LOWER "\x91"
#define AE_UPPER "\x92"

struct MatchCase {
  const char* typed;
  std::string text;
  bool found;
  const char* vtlcase = nullptr;  // the case table in force; null: A-Z / a-z
};

TEST(TextMatcher, CaseAccentsAndBlanks) {
  const MatchCase cases[] = {
      {"ann", "  ANN  ", true},
      {"Ann", "Joann Smith", true},
      {"annx", "Ann", false},
      {"penicillin", "reaction to PENICILLIN", true},
      // Accents: not required of the typed text, either way round.
      {"eti", E_ACUTE_UP "TIENNE", true},
      {"eti", E_ACUTE "tienne", true},
      {E_ACUTE "ti", E_ACUTE_UP "TIENNE", true},
      {"Ar", A_UMLAUT_UP "rzte", true},
      // Through the case table: a pair only VTLCASE makes.
      {AE_LOWER "r", AE_UPPER "RO", false},
      {AE_LOWER "r", AE_UPPER "RO", true, "ABCDEFGHIJKLMNOPQRSTUVWXYZ" AE_UPPER ",abcdefghijklmnopqrstuvwxyz" AE_LOWER},
      // A table without A-Z pairs compares those letters exactly.
      {"ann", "ANN", false, E_ACUTE_UP "," E_ACUTE},
      {E_ACUTE "t", E_ACUTE_UP "t", true, E_ACUTE_UP "," E_ACUTE},
      {E_ACUTE "t", E_ACUTE_UP "T", false, E_ACUTE_UP "," E_ACUTE},
      // Blanks and line breaks: one blank for any run of them.
      {"penicillin reaction", "Penicillin\r\nreaction", true},
      {"penicillin reaction", "penicillin      \r\n   reaction", true},
      {"penicillin  reaction", "penicillin\treaction", true},
      {"penicillinreaction", "penicillin\r\nreaction", false},
      {"  ann  ", "Ann", true},
      {"ann smith", "ann\nsmith", true},
      // Nothing typed finds nothing.
      {"", "anything", false},
      {"   ", "a b", false},
      {"a", "", false},
      {"x", std::string("a\0x", 3), true},
  };
  for (const MatchCase& c : cases) {
    std::optional<ScopedCaseTable> table;
    if (c.vtlcase) table.emplace(*CaseTable::from_setting(c.vtlcase));
    const TextMatcher m(c.typed);
    EXPECT_EQ(m.found_in(c.text), c.found)
        << "typed \"" << c.typed << "\" in \"" << c.text << "\"" << (c.vtlcase ? " under VTLCASE " : "")
        << (c.vtlcase ? c.vtlcase : "");
  }
}

TEST(TextMatcher, SearchableOnlyWithSomethingTyped) {
  EXPECT_FALSE(TextMatcher("").searchable());
  EXPECT_FALSE(TextMatcher(" \r\n").searchable());
  EXPECT_TRUE(TextMatcher(" a ").searchable());
  EXPECT_EQ(TextMatcher(" a  b ").folded(), "A B");
}

TEST(TextMatcher, PlainLetters) {
  EXPECT_EQ(plain_letter(0x82), 'e');
  EXPECT_EQ(plain_letter(0xA5), 'N');
  EXPECT_EQ(plain_letter(0x91), 0x91) << "a ligature has no one plain letter";
  EXPECT_EQ(plain_letter('x'), 'x');
}

}  // namespace
}  // namespace vtl::rt
