// PDF through libharu: a monospace page for each 59-line page of a report
// or card file, and for a report a last page with its subtotals as a small
// table and a bar chart of its cost by month (or by category).
#pragma once

#include <string>
#include <string_view>

#include "app/reportcli/report_data.h"

namespace vtl::reportcli {

enum class Paper { a4, letter };

// The PDF's bytes; empty with `error` set on a failure.
std::string report_pdf(const ReportData& d, Paper paper, std::string& error);
// The pages of a plain text file (CP437, CR LF lines, 59 lines a page).
std::string text_pdf(std::string_view text, std::string_view title, Paper paper, std::string& error);

}  // namespace vtl::reportcli
