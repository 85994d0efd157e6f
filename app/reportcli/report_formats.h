// The output formats of a report run (report_data.h).
//
//   txt   the report file byte for byte; with a grouping, its subtotals
//         follow the report's own layout ("Subtotals by month" and a line
//         per group, CR LF like the report)
//   csv   a header row, then a row per entry ("entry"), per subtotal
//         ("subtotal") and the total ("total"): type, date (ISO, or the
//         month or year of a subtotal), person_id, person_name, category,
//         description, cost (exact decimal text), entries (of a subtotal or
//         the total); CR LF line ends
//   json  one object: the selection, "entries", "subtotals" with their
//         grouping, "total"; costs as exact decimal text, a damaged cost as
//         null
#pragma once

#include <string>

#include "app/reportcli/report_data.h"

namespace vtl::reportcli {

std::string txt_text(const ReportData& d);
std::string csv_text(const ReportData& d);
std::string json_text(const ReportData& d);

const char* kind_name(reports::ReportKind kind);

// An exact amount right-aligned in 14 columns with thousands separators
// ("    110,000.00"): subtotals are not held to the report's picture.
std::string money_column(const rt::Decimal& d);

}  // namespace vtl::reportcli
