/*
 * Checks the helpers that trim, pad and repeat text, and the two ways of folding case. The ascii
 * functions pair only A-Z with a-z, whatever table is in force, while to_upper follows the table
 * that a ScopedCaseTable installs until its scope ends.
 */
#include "runtime/types/text.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/types/case_table.h"

namespace vtl::rt {
namespace {

TEST(Text, TrimFitCenterRepeat) {
  EXPECT_EQ(trim_right("  ab  "), "  ab");
  EXPECT_EQ(trim_left("  ab  "), "ab  ");
  EXPECT_EQ(trim("  ab  "), "ab");
  EXPECT_EQ(trim("\t ab\r", " \t\r"), "ab");
  EXPECT_EQ(trim("\tab\t"), "\tab\t") << "blanks only unless told";
  EXPECT_EQ(trim("    "), "");
  EXPECT_EQ(fit("abc", 5), "abc  ");
  EXPECT_EQ(fit("abcdef", 4), "abcd");
  // The blanks already in the text count towards its width: 4 of 7 are taken, and of the 3 left
  // two go in front and one behind.
  EXPECT_EQ(center(" ab ", 7), "   ab  ") << "the odd blank goes in front";
  EXPECT_EQ(center("abcdef", 4), "abcd");
  EXPECT_EQ(center("", 3), "   ");
  // The count is of whole strings, not bytes, so a character of several UTF-8 bytes stays intact.
  EXPECT_EQ(repeat("\u2500", 3), "\u2500\u2500\u2500");
  EXPECT_EQ(repeat("x", 0), "");
  EXPECT_EQ(repeat("x", -2), "");
}

TEST(Text, AsciiCaseIsForNamesWhateverTheCaseTable) {
  ScopedCaseTable none(*CaseTable::from_setting("\x90,\x82"));  // no A-Z pairs at all
  EXPECT_TRUE(equal_ascii_nocase("mpf:LastName", "MPF:LASTNAME"));
  // The table in force does pair these two bytes, which shows that it is not consulted.
  EXPECT_FALSE(equal_ascii_nocase("\x82", "\x90"));
  EXPECT_FALSE(equal_ascii_nocase("MPF", "MPF:"));
  EXPECT_TRUE(starts_with_ascii_nocase("lpt1:", "LPT"));
  EXPECT_FALSE(starts_with_ascii_nocase("LP", "LPT"));
  EXPECT_TRUE(contains_ascii_word_nocase("owned,reclaim", "RECLAIM"));
  EXPECT_TRUE(contains_ascii_word_nocase("Reclaim", "RECLAIM"));
  EXPECT_FALSE(contains_ascii_word_nocase("reclai", "RECLAIM"));
  // A digit or an underscore continues a word, whereas the comma above ends one.
  EXPECT_FALSE(contains_ascii_word_nocase("NORECLAIM RECLAIMED RECLAIM_2", "RECLAIM"));
  EXPECT_EQ(ascii_upper("ab\x82z"), "AB\x82Z");
  EXPECT_EQ(ascii_lower("MEDPERSON"), "medperson");
}

TEST(CaseTable, DefaultAndSettings) {
  const CaseTable plain;
  EXPECT_EQ(plain.upper('a'), 'A');
  EXPECT_EQ(plain.upper('\x82'), '\x82');

  struct Case {
    const char* what;
    std::string setting;
    std::string lower, upper;  // what upper() makes of each lower byte
  };
  // In ",X,,x" the middle comma separates the halves ",X" and ",x", so a comma maps to itself and
  // x to X.
  const Case cases[] = {
      // Code page 437: 0x8E/0x84 are A and a with diaeresis, 0x90/0x82 E and e with acute.
      {"code page bytes replace A-Z", "\x8E\x90,\x84\x82", "\x84\x82" "a", "\x8E\x90" "a"},
      {"UTF-8 text as a terminal types it", "\u00c4\u00c9,\u00e4\u00e9", "\x84\x82" "a", "\x8E\x90" "a"},
      {"comma as a letter", ",X,,x", ",xa", ",Xa"},
      {"a lower that is also upper stays", "AB,Bb", "Bba", "BBa"},
  };
  for (const Case& c : cases) {
    const std::optional<CaseTable> t = CaseTable::from_setting(c.setting);
    ASSERT_TRUE(t.has_value()) << c.what;
    std::string got;
    for (char ch : c.lower) got += t->upper(ch);
    EXPECT_EQ(got, c.upper) << c.what;
  }
  // The halves must be equally long around a comma: "AB,ab," has six characters and so no middle
  // one.
  for (const char* bad : {"AB,ab,", "AB;ab", "A", "", "\u0152,\u0153"})  // the code page lacks OE
    EXPECT_FALSE(CaseTable::from_setting(bad)) << bad;
}

TEST(CaseTable, TheOneInForceIsInstalledForAScope) {
  EXPECT_EQ(to_upper('\x82'), '\x82');
  {
    // A setting replaces the default pairs, so A-Z must be listed again for 'm' to keep its
    // capital.
    ScopedCaseTable paired(*CaseTable::from_setting("ABCDEFGHIJKLMNOPQRSTUVWXYZ\x90,abcdefghijklmnopqrstuvwxyz\x82"));
    EXPECT_EQ(to_upper('\x82'), '\x90');
    EXPECT_EQ(to_upper('m'), 'M');
  }
  EXPECT_EQ(to_upper('\x82'), '\x82') << "back to the default";
  EXPECT_EQ(to_upper('m'), 'M');
}

}  // namespace
}  // namespace vtl::rt
