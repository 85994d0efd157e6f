/*
 * Checks text of a fixed width: whatever is assigned, view() shows exactly that many characters,
 * and comparison disregards the padding.
 */
#include "runtime/types/fixed_string.h"

#include <gtest/gtest.h>

namespace vtl::rt {
namespace {

TEST(FixedString, AssignmentCutsToWidthAndPadsWithBlanks) {
  FixedString<5> s;
  EXPECT_EQ(s.view(), "     ");
  EXPECT_TRUE(s.blank());
  s = "ab";
  EXPECT_EQ(s.view(), "ab   ");
  EXPECT_EQ(s.trimmed(), "ab");
  s = "abcdefgh";
  EXPECT_EQ(s.view(), "abcde");
  s = "";
  EXPECT_EQ(s.view(), "     ");
  s = "x";
  s.clear();
  EXPECT_TRUE(s.blank());
}

// Strings of widths 8 and 5 holding the same word are equal, since the shorter counts as if padded
// with blanks.
TEST(FixedString, EqualityIgnoresTrailingBlanksOnly) {
  const FixedString<8> a("Smith");
  const FixedString<5> b("Smith");
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a == "Smith   ");
  EXPECT_TRUE(a == "Smith");
  EXPECT_FALSE(a == " Smith");  // leading blanks count
  EXPECT_FALSE(a == "SMITH");   // comparisons in the program are exact
  EXPECT_FALSE(a == "Smit");
}

}  // namespace
}  // namespace vtl::rt
