// Day numbers over the proleptic Gregorian calendar (years before 1 are
// counted astronomically: year 0 is 1 BC). The conversions go through a
// count of days from 1 March of year 0, where the leap day falls last in
// each year, so that whole 400-year eras repeat exactly.
#include "runtime/types/day_number.h"

#include <cstdint>
#include <limits>

namespace vtl::rt {
namespace {

constexpr bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

constexpr int days_in_month(std::int64_t y, int m) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days from 1 January 1970 (any valid date).
constexpr std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;                                  // [0, 399]
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;  // [0, 365]
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;           // [0, 146096]
  return era * 146097 + doe - 719468;
}

struct Civil64 {
  std::int64_t y;
  int m;
  int d;
};

constexpr Civil64 civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;                                  // [0, 146096]
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);           // [0, 365]
  const std::int64_t mp = (5 * doy + 2) / 153;                                // [0, 11]
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

// Day 0 is 28 December 1800.
constexpr std::int64_t kEpoch = days_from_civil(1800, 12, 28);

static_assert(days_from_civil(1801, 1, 1) - kEpoch == 4);
static_assert(days_from_civil(1900, 1, 1) - kEpoch == 36163);
static_assert(days_from_civil(1994, 1, 1) - kEpoch == 70496);

}  // namespace

bool valid_civil_date(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return false;
  const std::int64_t n = days_from_civil(year, month, day) - kEpoch;
  return n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max();
}

// An impossible date has no day number: 0, the "no date" value.
std::int32_t day_number_from_civil(int year, int month, int day) {
  if (!valid_civil_date(year, month, day)) return 0;
  return static_cast<std::int32_t>(days_from_civil(year, month, day) - kEpoch);
}

CivilDate civil_from_day_number(std::int32_t day_number) {
  const Civil64 c = civil_from_days(kEpoch + day_number);
  return {static_cast<int>(c.y), c.m, c.d};
}

}  // namespace vtl::rt
