// The short paths that fill report cells agree with the pictures' own
// format() on every value that matters.
#include <gtest/gtest.h>

#include <string>

#include "runtime/report/cells.h"

namespace vtl::rt::report {
namespace {

std::string filled(const screen::Picture& p, const rt::Decimal& v) {
  // The x's make a cell that put_number leaves unwritten show up as a difference.
  std::string cells(static_cast<std::size_t>(p.width()), 'x');
  put_number(p, v, cells);
  return cells;
}

TEST(ReportCells, NumbersAndDatesAsThePictureFormatsThem) {
  for (const char* pic : {"n9.2", "n6", "n3", "n12.2", "N05"}) {
    const auto p = *screen::Picture::parse(pic);
    // The values lie on both sides of the pictures' limits: with two places 9999999 is 99,999.99,
    // the largest n9.2 can show, and 10000000 is 100,000.00, which overflows it.
    for (std::int64_t units : {0LL, 5LL, 99LL, 1250LL, 99999LL, 100000LL, 123456LL, 9999999LL, 10000000LL,
                               -350LL, 999999999999LL}) {
      for (std::uint8_t places : {std::uint8_t{0}, std::uint8_t{2}}) {
        const auto v = rt::Decimal::from_units(units, places);
        EXPECT_EQ(filled(p, v), p.format(v)) << pic << " " << v.to_string();
      }
    }
  }
  const auto d1 = *screen::Picture::parse("d1");
  // Starts below zero to include numbers that are not dates, then samples weekly. ASSERT stops at
  // the first difference, which avoids thousands of repeated failures.
  for (std::int32_t day = -3; day < 80000; day += 7) {
    const auto v = rt::Decimal::from_integer(day);
    ASSERT_EQ(filled(d1, v), d1.format(v)) << day;
  }
  for (std::int32_t day : {2'999'999, 3'000'000, 3'000'001}) {
    const auto v = rt::Decimal::from_integer(day);
    EXPECT_EQ(filled(d1, v), d1.format(v)) << day;
  }
}

TEST(ReportCells, TextsCutAndPadded) {
  for (const char* pic : {"s5", "s18", "P###-##-####P"}) {
    const auto p = *screen::Picture::parse(pic);
    // Covers an empty text, one shorter than the fields, one longer than them, and nine digits
    // that the pattern has to punctuate.
    for (const char* t : {"", "abc", "a much longer text than the field", "123456789"}) {
      std::string cells(static_cast<std::size_t>(p.width()), 'x');
      put_text(p, t, cells);
      EXPECT_EQ(cells, p.format(std::string_view(t))) << pic << " " << t;
    }
  }
}

}  // namespace
}  // namespace vtl::rt::report
