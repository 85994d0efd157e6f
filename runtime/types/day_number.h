// Dates as day numbers: days counted from 28 December 1800, so that
// 1 January 1801 is 4, 1 January 1900 is 36163 and 1 January 1994 is 70496.
// 0 means "no date".
#pragma once

#include <cstdint>

namespace vtl::rt {

struct CivilDate {
  int year = 0;
  int month = 0;  // 1-12
  int day = 0;    // 1-31
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

std::int32_t day_number_from_civil(int year, int month, int day);
CivilDate civil_from_day_number(std::int32_t day_number);
bool valid_civil_date(int year, int month, int day);

}  // namespace vtl::rt
