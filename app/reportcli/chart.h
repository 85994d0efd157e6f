// The report's subtotals as horizontal bars (`report ... --by ... --chart`),
// printed after them: a line per group with its label, its exact subtotal
// and a bar whose length is the subtotal's share of the largest one, scaled
// to the width given. The bars are Unicode block elements in eighths of a
// column, in UTF-8 with the labels, or "#" with the labels in the report's
// code page where the terminal's character set is not UTF-8 or NO_COLOR is
// set.
#pragma once

#include <string>

#include "app/reportcli/report_data.h"

namespace vtl::reportcli {

struct ChartStyle {
  int width = 80;        // columns of the whole line
  bool unicode = false;  // block elements, else '#'
};

// From the environment: LC_ALL, LC_CTYPE or LANG naming UTF-8 and no
// NO_COLOR; for the standard output the width of its terminal (or of
// standard error's, when it goes through a pipe to a pager), else $COLUMNS,
// else 80.
ChartStyle chart_style_from_environment(bool to_terminal);

// CR LF line ends, as the report's.
std::string chart_text(const ReportData& d, const ChartStyle& style);

}  // namespace vtl::reportcli
