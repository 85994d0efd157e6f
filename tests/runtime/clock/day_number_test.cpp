/*
 * Pins the conversion between civil dates and day numbers, where day 0 is 1800-12-28 and earlier
 * dates are negative. Fixed pairs anchor the scale, a day-by-day walk checks the steps between
 * neighbours, and the ends of the 32-bit range and impossible dates cover the limits.
 */
#include "runtime/types/day_number.h"

#include <gtest/gtest.h>

namespace vtl::rt {
namespace {

TEST(DayNumber, KnownDates) {
  struct Case {
    int y, m, d;
    std::int32_t n;
  };
  const Case cases[] = {
      {1800, 12, 28, 0},      {1800, 12, 27, -1},     {1801, 1, 1, 4},        {1900, 1, 1, 36163},
      {1994, 1, 1, 70496},    {1994, 5, 1, 70616},    {2000, 2, 29, 72746},   {2000, 3, 1, 72747},
      {1800, 3, 1, -302},     {1800, 2, 28, -303},    {1900, 3, 1, 36163 + 59},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(day_number_from_civil(c.y, c.m, c.d), c.n) << c.y << "-" << c.m << "-" << c.d;
    EXPECT_EQ(civil_from_day_number(c.n), (CivilDate{c.y, c.m, c.d})) << c.n;
  }
}

// Walking day by day, each day number is the calendar's next day: the
// month lengths and the leap rule (every 4th year, not the 100th, yes the
// 400th) hold across negative and positive numbers.
TEST(DayNumber, ConsecutiveNumbersAreConsecutiveDays) {
  auto leap = [](int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
  constexpr int kLen[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The start date comes from the function under test, so the walk proves only the steps; the
  // fixed pairs in KnownDates tie the numbers to real dates.
  CivilDate d = civil_from_day_number(-150000);  // about 1390
  for (std::int32_t n = -150000; n < 150000; ++n) {
    // Asserting stops at the first mismatch, which would otherwise be reported again for most of
    // the 300000 days.
    ASSERT_EQ(civil_from_day_number(n), d) << n;
    ASSERT_EQ(day_number_from_civil(d.year, d.month, d.day), n);
    const int len = d.month == 2 && leap(d.year) ? 29 : kLen[d.month - 1];
    if (++d.day > len) {
      d.day = 1;
      if (++d.month > 12) {
        d.month = 1;
        ++d.year;
      }
    }
  }
}

TEST(DayNumber, ExtremesRoundTrip) {
  for (std::int32_t n : {INT32_MIN, INT32_MIN + 1, -1, 1, INT32_MAX - 1, INT32_MAX}) {
    const CivilDate c = civil_from_day_number(n);
    EXPECT_TRUE(valid_civil_date(c.year, c.month, c.day)) << n;
    EXPECT_EQ(day_number_from_civil(c.year, c.month, c.day), n);
  }
  // The year after the one holding INT32_MAX lies past the last day number, so even the first of a
  // month in it is invalid.
  const CivilDate past_max = civil_from_day_number(INT32_MAX);
  EXPECT_FALSE(valid_civil_date(past_max.year + 1, past_max.month, 1));
}

TEST(DayNumber, ImpossibleDates) {
  struct Case {
    int y, m, d;
  };
  for (const Case& c : {Case{1900, 2, 29}, Case{2023, 4, 31}, Case{2023, 0, 1}, Case{2023, 13, 1},
                        Case{2023, 1, 0}, Case{2023, 1, 32}, Case{2100, 2, 29}}) {
    EXPECT_FALSE(valid_civil_date(c.y, c.m, c.d)) << c.y << "-" << c.m << "-" << c.d;
    // 0 is also the number of 1800-12-28, so the result alone cannot tell a bad date;
    // valid_civil_date can.
    EXPECT_EQ(day_number_from_civil(c.y, c.m, c.d), 0);
  }
  EXPECT_TRUE(valid_civil_date(2000, 2, 29));
  EXPECT_TRUE(valid_civil_date(2024, 2, 29));
}

}  // namespace
}  // namespace vtl::rt
