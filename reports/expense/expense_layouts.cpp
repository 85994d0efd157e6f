// The page layouts of the four expense reports. Columns are those of the
// printed line, from 1; a field stands at its first column and takes its
// picture's width (d1 8, n9.2 9, s5, s18, s40).
#include <algorithm>
#include <string>

#include "core/dictionary.h"
#include "runtime/report/cells.h"
#include "runtime/screen/picture.h"
#include "reports/expense/expense_report.h"
#include "store/fields.h"

namespace vtl::reports {

namespace {

using namespace rt::report;
namespace n = app::names;

// The fields of the MEDHISTORY record buffer, looked up once.
store::FieldRef history_field(std::string_view name) { return store::field(app::medhistory(), name); }

// The field is looked up when the layout is built, but its value is read each time the item is
// filled, so one layout serves every record that passes through the buffer.
Item history_date(int col) {
  return number(col, "d1", [f = history_field(n::kMhfDate)] { return rt::Decimal::from_integer(f.get_long()); });
}
Item history_text(int col, std::string_view picture, std::string_view name) {
  return string(col, picture, [f = history_field(name)] { return f.text(); });
}
// Fills its cells itself instead of going through number(), whose callback has to return a value
// and so could not report a damaged cost.
Item history_cost(int col) {
  // A cost whose bytes are damaged shows as '?' in every cell.
  const auto p = screen::Picture::parse("n9.2");
  Item i;
  i.col = col;
  i.width = p->width();
  // The picture is copied into the callback because the local one is gone by the time a row is
  // printed.
  i.fill = [p = *p, f = history_field(n::kMhfCost)](std::span<char> cells) {
    const auto v = f.get_decimal();
    if (v) {
      put_number(p, *v, cells);
    } else {
      std::fill(cells.begin(), cells.end(), '?');
    }
  };
  return i;
}
// Keeps a reference to the date, not a copy: `d` must outlive the layout, so pass a member of the
// Selection and never a temporary.
Item day(int col, const std::int32_t& d) {
  return number(col, "d1", [&d] { return rt::Decimal::from_integer(d); });
}
// Refers to the caller's string in the same way as day() does, so the Selection must stay alive
// and in place while the layout is in use.
Item chosen(int col, std::string_view picture, const std::string& value) {
  return string(col, picture, [&value] { return std::string_view(value); });
}
// Reads the caller's text at the moment of printing. That is how a total formatted after the
// layout was built still reaches the page.
Item total(int col, const std::string& total_text) {
  return string(col, "s9", [&total_text] { return std::string_view(total_text); });
}
// The last column is col + count - 1: rule(5, 71) ends in column 75 and rule(8, 66) in column 73,
// which is also where the nine cells of the cost end (from 67 and from 65).
Row rule(int col, int count, char c) { return {text(col, std::string(static_cast<std::size_t>(count), c))}; }

// The title fills columns 24 to 49, which leaves one blank before the report date in 51.
Row common_title(const Selection& sel) { return {text(24, "VITALOGUE HEALTH FILES ***"), day(51, sel.report_date)}; }
Row dated_between(const Selection& sel) {
  return {text(22, "dated between"), day(37, sel.start), text(47, "and"), day(52, sel.end)};
}

// Blocks are picked by position, not by name: heading, entry and total must stay in the order that
// kHeaderBlock, kEntryBlock and kTotalsBlock stand for, here and in the three layouts below. Each
// entry shows both person and category, since neither is fixed in this report. In the last row the
// dollar sign falls in column 63, directly before the total in 64 to 72.
ReportDecl all_layout(const Selection& sel, const std::string& t) {
  return ReportDecl{
      .header = kHeaderBlock,
      .blocks = {
          Block{.rows = {common_title(sel),
                         {},
                         {text(16, "All records dated between"), day(43, sel.start), text(53, "and"), day(58, sel.end)},
                         {},
                         {text(7, "DATE"), text(15, "PERSON"), text(24, "CATEGORY/DESCRIPTION"), text(71, "COST")},
                         rule(5, 71, '=')}},
          Block{.rows = {{history_date(5), history_text(16, "s5", n::kMhfPersonid), history_text(24, "s18", n::kMhfMedcategory)},
                         {history_text(24, "s40", n::kMhfWhat), text(66, "$"), history_cost(67)},
                         rule(5, 71, '-')},
                .need = 0},
          Block{.rows = {{text(5, ">> Your TOTAL medical expenses for this time period are...$"), total(64, t),
                          text(74, "<<")}}}}};
}

// The category stands once in the heading, as it is the same for all entries; each entry shows
// only the person. The empty first row of the entry block sets entries apart.
ReportDecl category_layout(const Selection& sel, const std::string& t) {
  return ReportDecl{
      .header = kHeaderBlock,
      .blocks = {
          Block{.rows = {common_title(sel),
                         {},
                         {text(19, "All records for category:"), chosen(45, "s18", sel.category)},
                         dated_between(sel),
                         {},
                         {text(7, "DATE"), text(15, "PERSON"), text(24, "DESCRIPTION"), text(71, "COST")},
                         rule(5, 71, '=')}},
          Block{.rows = {{},
                         {history_date(5), history_text(16, "s5", n::kMhfPersonid), history_text(24, "s40", n::kMhfWhat),
                          text(66, "$"), history_cost(67)},
                         rule(5, 71, '-')},
                .need = 2},
          Block{.rows = {{text(9, "Your TOTAL medical expenses for this Category and time period are")},
                         {text(36, "$"), total(37, t)}}}}};
}

// The person moves to the heading and its column goes, so the entry starts at column 8 and the
// cost at 65, two columns further left than in the layouts above.
ReportDecl person_layout(const Selection& sel, const std::string& t) {
  return ReportDecl{
      .header = kHeaderBlock,
      .blocks = {
          Block{.rows = {common_title(sel),
                         {},
                         {text(27, "All records for PERSON:"), chosen(51, "s5", sel.person_id)},
                         dated_between(sel),
                         {},
                         {text(10, "DATE"), text(21, "CATEGORY/DESCRIPTION"), text(69, "COST")},
                         rule(8, 66, '=')}},
          Block{.rows = {{history_date(8), history_text(21, "s18", n::kMhfMedcategory)},
                         {history_text(21, "s40", n::kMhfWhat), text(64, "$"), history_cost(65)},
                         rule(8, 66, '-')},
                .need = 2},
          Block{.rows = {{text(9, "Your TOTAL medical expenses for this Person and time period are")},
                         {text(36, "$"), total(37, t)}}}}};
}

// With person and category both in the heading, date, description and cost fit on one row per
// entry.
ReportDecl both_layout(const Selection& sel, const std::string& t) {
  return ReportDecl{
      .header = kHeaderBlock,
      .blocks = {
          Block{.rows = {common_title(sel),
                         {},
                         {text(27, "All records for PERSON:"), chosen(51, "s5", sel.person_id)},
                         {text(25, "and CATEGORY:"), chosen(39, "s18", sel.category)},
                         dated_between(sel),
                         {},
                         {text(10, "DATE"), text(21, "DESCRIPTION"), text(69, "COST")},
                         rule(8, 66, '=')}},
          Block{.rows = {{},
                         {history_date(8), history_text(21, "s40", n::kMhfWhat), text(64, "$"), history_cost(65)},
                         rule(8, 66, '-')},
                .need = 2},
          Block{.rows = {{text(9, "Your TOTAL medical expenses for this Person, Category, and Period")},
                         {text(32, "are..."), text(40, "$"), total(41, t)}}}}};
}

}  // namespace

// The result refers to `sel` and `total_text`, so both must outlive it and keep their addresses.
// Page size and printer type are set here once, for all four kinds alike.
ReportDecl expense_layout(const Selection& sel, const std::string& total_text) {
  ReportDecl d;
  switch (sel.kind) {
    case ReportKind::all: d = all_layout(sel, total_text); break;
    case ReportKind::category: d = category_layout(sel, total_text); break;
    case ReportKind::person: d = person_layout(sel, total_text); break;
    case ReportKind::both: d = both_layout(sel, total_text); break;
  }
  d.page_length = kPageLength;
  d.page_width = kPageWidth;
  d.printer_type = std::string(kGenericPrinter);
  return d;
}

}  // namespace vtl::reports
