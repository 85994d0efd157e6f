// The list of check-ups that are due (due.h) as it leaves the program:
//
//   txt   a title with the day asked about, then per check-up a line of
//         the due date, the days overdue (or "today", "in 5 days"), member
//         ID and name and the check-up, and below it the last entry's date
//         and description; within 80 columns
//   csv   person_id, person_name, category, description (of the rule),
//         last_date, last_description, due_date, days_overdue (negative:
//         days left); CR LF line ends
//   json  {"as_of", "due": [ the same members ]}
//   ics   an iCalendar file (RFC 5545): a VTODO due on the due date per
//         check-up, or an all-day VEVENT with `events`; each UID is made
//         from the member ID and the rule, so that a calendar program
//         that reads the file again updates its item instead of adding a
//         second one
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/health/due.h"

namespace vtl::health {

std::string due_txt(const std::vector<DueItem>& items, std::int32_t as_of);
std::string due_csv(const std::vector<DueItem>& items);
std::string due_json(const std::vector<DueItem>& items, std::int32_t as_of);
// `stamp` is the DTSTAMP, UTC ("20270104T051500Z").
std::string due_ics(const std::vector<DueItem>& items, bool events, const std::string& stamp);

}  // namespace vtl::health
