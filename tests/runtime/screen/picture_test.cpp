/*
 * Checks pictures, the short format strings that turn values into fixed-width text and typed text
 * back into values. Each case parses its picture and then formats or reads through it, and dates
 * travel as day numbers inside a Decimal. Reading takes today's day number as an argument, so the
 * century chosen for a two-digit year does not depend on the clock.
 */
#include "runtime/screen/picture.h"

#include <gtest/gtest.h>

#include "runtime/types/day_number.h"

namespace vtl::screen {
namespace {

// Two decimal places: 123450 becomes 1,234.50.
rt::Decimal money(std::int64_t cents) { return rt::Decimal::from_units(cents, 2); }
rt::Decimal whole(std::int64_t n) { return rt::Decimal::from_integer(n); }
rt::Decimal day(int y, int m, int d) { return whole(rt::day_number_from_civil(y, m, d)); }

TEST(Picture, FormatsValues) {
  // Day number 0 shows as blanks. A number that does not fit fills the field with # marks, and
  // separators count towards the width: 123456 needs seven cells as 123,456, so n6 overflows,
  // while 12,345 fits exactly. N05 pads with zeros and writes no comma.
  struct Case {
    const char* picture;
    rt::Decimal value;
    const char* shown;
  } cases[] = {
      {"d1", day(1994, 5, 1), " 5/01/94"},
      {"d1", day(2003, 12, 31), "12/31/03"},
      {"d1", whole(0), "        "},
      {"n9.2", money(123450), " 1,234.50"},
      {"n9.2", money(9999999), "99,999.99"},
      {"n9.2", money(10000000), "#########"},
      {"n9.2", money(0), "     0.00"},
      {"n9.2", money(-350), "    -3.50"},
      {"n9.2", rt::Decimal::from_units(12345, 3), "    12.35"},  // rounded half up
      {"n1", whole(3), "3"},
      {"n1", whole(12), "#"},
      {"n3", whole(999), "999"},
      {"n6", whole(12345), "12,345"},
      {"n6", whole(123456), "######"},
      {"N05", whole(42), "00042"},
      {"N05", whole(123456), "#####"},
  };
  for (const auto& c : cases) {
    auto p = Picture::parse(c.picture);
    ASSERT_TRUE(p) << c.picture;
    EXPECT_EQ(p->format(c.value), c.shown) << c.picture << " of " << c.value.to_string();
    // The size must equal the width for overflowed and blank values too, since code that fills
    // cells sizes them by width().
    EXPECT_EQ(static_cast<int>(p->format(c.value).size()), p->width()) << c.picture;
  }
}

TEST(Picture, FormatsTextsAndPatterns) {
  // In a pattern a # takes one character and the other signs are fixed. Input that already has the
  // punctuation stays as it is; bare digits are spread over the # places, and missing ones show as
  // blanks.
  struct Case {
    const char* picture;
    const char* value;
    const char* shown;
  } cases[] = {
      {"s5", "AB", "AB   "},
      {"s5", "ABCDEFG", "ABCDE"},
      {"P###-##-####P", "123-45-6789", "123-45-6789"},
      {"P###-##-####P", "           ", "   -  -    "},
      {"P###-##-####P", "123456789  ", "123-45-6789"},  // digits kept without punctuation
      {"P(###)###-####P", "(555)123-4567", "(555)123-4567"},
      {"P(###)###-####P", "", "(   )   -    "},
  };
  for (const auto& c : cases) {
    auto p = Picture::parse(c.picture);
    ASSERT_TRUE(p) << c.picture;
    EXPECT_EQ(p->format(std::string_view(c.value)), c.shown) << c.picture << " of \"" << c.value << "\"";
  }
}

TEST(Picture, ReadsTypedText) {
  // With this year the two-digit window ends at 2036, which the 1/1/36 and 1/1/37 cases straddle.
  const std::int32_t today = rt::day_number_from_civil(2026, 6, 15);
  // Reading is stricter than formatting: n9.2 refuses 1.234 instead of rounding it, but accepts
  // 1.230 because the extra digit is zero. Empty input gives 0 for numbers and dates. A pattern
  // must be filled completely or left blank, and a blank one reads as eleven blanks without its
  // dashes.
  struct Case {
    const char* picture;
    const char* typed;
    bool ok;
    rt::Decimal number;  // numbers and dates
    const char* text;    // texts and patterns
  } cases[] = {
      {"d1", "5/1/94", true, day(1994, 5, 1), ""},
      {"d1", " 5/01/94", true, day(1994, 5, 1), ""},
      {"d1", "5/1/1994", true, day(1994, 5, 1), ""},
      {"d1", "12-31-2003", true, day(2003, 12, 31), ""},
      {"d1", "050194", true, day(1994, 5, 1), ""},
      {"d1", "1994-05-01", true, day(1994, 5, 1), ""},  // ISO, the year first
      {"d1", "2036-1-2", true, day(2036, 1, 2), ""},
      {"d1", "1994-02-29", false, {}, ""},
      {"d1", "1994-13-01", false, {}, ""},
      {"d1", "1994-05", false, {}, ""},
      {"d1", "94-05-01", false, {}, ""},  // month 94
      {"d1", "1994-05-01-", false, {}, ""},
      {"d1", "1/1/36", true, day(2036, 1, 1), ""},  // ten years ahead of today's year
      {"d1", "1/1/37", true, day(1937, 1, 1), ""},
      {"d1", "", true, whole(0), ""},
      {"d1", "2/29/95", false, {}, ""},
      {"d1", "13/1/94", false, {}, ""},
      {"d1", "5/1", false, {}, ""},
      {"d1", "5/1/994", false, {}, ""},
      {"d1", "1/1/1700", false, {}, ""},
      {"d1", "a/b/c", false, {}, ""},
      {"n9.2", "1234.5", true, money(123450), ""},
      {"n9.2", " 1,234.50", true, money(123450), ""},
      {"n9.2", "-3.5", true, money(-350), ""},
      {"n9.2", "", true, money(0), ""},
      {"n9.2", "99999.99", true, money(9999999), ""},
      {"n9.2", "100000", false, {}, ""},
      {"n9.2", "1.234", false, {}, ""},
      {"n9.2", "1.230", true, money(123), ""},
      {"n9.2", "12a", false, {}, ""},
      {"n9.2", "1.2.3", false, {}, ""},
      {"n1", "7", true, whole(7), ""},
      {"n1", "10", false, {}, ""},
      {"s5", "Ab  ", true, {}, "Ab"},
      {"P###-##-####P", "123-45-6789", true, {}, "123-45-6789"},
      {"P###-##-####P", "   -  -    ", true, {}, "           "},
      {"P###-##-####P", "123-45-67  ", false, {}, ""},
      {"P(###)###-####P", "(555)123-4567", true, {}, "(555)123-4567"},
  };
  for (const auto& c : cases) {
    auto p = Picture::parse(c.picture);
    ASSERT_TRUE(p) << c.picture;
    const auto r = p->read(c.typed, today);
    EXPECT_EQ(r.ok, c.ok) << c.picture << " reading \"" << c.typed << "\": " << r.error;
    // A refused text must bring a message; its number and text are not compared.
    if (!c.ok) {
      EXPECT_FALSE(r.error.empty()) << c.picture << " \"" << c.typed << "\"";
      continue;
    }
    // The picture's kind decides which half of the result holds the value.
    if (p->is_text())
      EXPECT_EQ(r.text, c.text) << c.picture << " \"" << c.typed << "\"";
    else
      EXPECT_EQ(r.number, c.number) << c.picture << " \"" << c.typed << "\" gave " << r.number.to_string();
  }
}

TEST(Picture, TooLargeMessageNamesTheLargestValue) {
  const auto r = Picture::parse("n9.2")->read("123456", 0);
  EXPECT_FALSE(r.ok);
  // The limit is written as the picture would show it, with its comma.
  EXPECT_NE(r.error.find("99,999.99"), std::string::npos) << r.error;
}

TEST(Picture, RejectsUnknownPictures) {
  // A bare s or n lacks its width, n3.2 has no room for a digit before the point, and the last two
  // patterns contain no # to fill.
  for (const char* bad : {"", "x5", "s", "d2", "n", "n9.x", "n3.2", "PP", "P---P"})
    EXPECT_FALSE(Picture::parse(bad)) << bad;
}

TEST(Picture, TwoDigitYearWindow) {
  // A year may lie at most ten ahead of the current one; otherwise it drops back a century. From
  // 2026, 36 stays 2036 and 37 becomes 1937; from 1995 the limit is 2005, so 06 becomes 1906.
  EXPECT_EQ(expand_two_digit_year(36, 2026), 2036);
  EXPECT_EQ(expand_two_digit_year(37, 2026), 1937);
  EXPECT_EQ(expand_two_digit_year(94, 2026), 1994);
  EXPECT_EQ(expand_two_digit_year(0, 1995), 2000);
  EXPECT_EQ(expand_two_digit_year(6, 1995), 1906);
}

// Dates that cannot lie ahead (a date of birth): a two-digit year is the
// latest year that does not put the date after today. Other dates keep the
// window around today.
TEST(Picture, TwoDigitYearsOfPastDatesAreNeverAfterToday) {
  const std::int32_t today = rt::day_number_from_civil(2026, 12, 24);
  const auto d1 = Picture::parse("d1");
  struct Case {
    const char* typed;
    // The same typed text is read under both rules: past with kNotAfterToday, around with the
    // default window.
    rt::Decimal past, around;
  } cases[] = {
      {"3/15/30", day(1930, 3, 15), day(2030, 3, 15)},
      {"12/24/26", day(2026, 12, 24), day(2026, 12, 24)},  // today
      {"12/25/26", day(1926, 12, 25), day(2026, 12, 25)},  // tomorrow
      {"12/31/25", day(2025, 12, 31), day(2025, 12, 31)},  // later in the year, a year ago
      {"1/1/00", day(2000, 1, 1), day(2000, 1, 1)},
      {"121599", day(1999, 12, 15), day(1999, 12, 15)},
      {"3/15/2030", day(2030, 3, 15), day(2030, 3, 15)},  // four digits: as typed
  };
  for (const auto& c : cases) {
    // The whole date is compared, not just the year: with today at 24 December 2026, 12/24/26
    // stays in 2026 while 12/25/26 moves to 1926.
    const auto past = d1->read(c.typed, today, YearWindow::kNotAfterToday);
    ASSERT_TRUE(past.ok) << c.typed << ": " << past.error;
    EXPECT_EQ(past.number, c.past) << c.typed << " gave " << past.number.to_string();
    EXPECT_EQ(d1->read(c.typed, today).number, c.around) << c.typed;
  }
  // 29 February of a year ending in 00 a hundred years back is no date.
  const std::int32_t early_2000 = rt::day_number_from_civil(2000, 2, 1);
  // 29 February 2000 exists but lies after 1 February 2000, so the year steps back to 1900, which
  // is not a leap year, and the read fails.
  EXPECT_FALSE(d1->read("2/29/00", early_2000, YearWindow::kNotAfterToday).ok);
}

}  // namespace
}  // namespace vtl::screen
