// Check-ups that are due: the intervals of DUE.CTL, a plain text file in
// the data folder, applied to each member's last entry.
//
//   # comment
//   Dental = 6 months
//   Eye Care = 1 year
//   Immunizations / Tetanus = 10 years
//
// A line names a category, or a category, "/" and words of the
// description, then "=" and a number of days, weeks, months or years
// (singular or plural). Names are compared without regard to letter case;
// the words of a description match an entry whose description holds them.
// A rule that names a description is a check-up of its own beside the
// category's rule. Months and years keep the day of the month, or take the
// month's last day where it has no such day (31 January + 1 month is 28 or
// 29 February; 29 February + 1 year is 28 February).
//
// A check-up is listed for a member who has an entry it matches with a
// date: the latest such entry, and the due date from it; it is due when
// that date is on or before the day asked about (and `within` days more).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/health/household.h"

namespace vtl::health {

enum class Unit { days, weeks, months, years };

struct Interval {
  int count = 0;
  Unit unit = Unit::days;
};

struct DueRule {
  std::string category;     // code page 437
  std::string description;  // empty: any
  Interval interval;
  std::string text;  // the rule as written, UTF-8 ("Dental = 6 months")
  int line = 0;
};

// The rules of a DUE.CTL text; false with `error` naming the line.
bool parse_due_rules(std::string_view text, std::vector<DueRule>& rules, std::string& error);

// The day `interval` after `day` (day numbers).
std::int32_t add_interval(std::int32_t day, const Interval& interval);

struct DueItem {
  const Member* member = nullptr;  // null when the files lack the member
  std::string person_id;
  const DueRule* rule = nullptr;
  const Entry* last = nullptr;
  std::int32_t due = 0;
  std::int32_t overdue = 0;  // days after the due date; negative: before it
};

// Sorted by due date, then member ID and category.
std::vector<DueItem> due_items(const Household& household, const std::vector<DueRule>& rules,
                               std::int32_t as_of, int within, std::string_view person);

}  // namespace vtl::health
