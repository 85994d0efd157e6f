// The four expense reports, without their screens: every history entry of
// a date range (all), of one category, of one family member, or of both,
// in key order, each with its cost, ending with the total cost.
//
//   Selection sel{.kind = ReportKind::category, .start = s, .end = e,
//                 .category = "Dental", .report_date = today};
//   ExpenseReport report(sel);
//   report.engine().open("out.txt");        // or any output
//   Outcome o = report.run([] { return true; });   // false after an entry stops it
//
// MEDHISTORY must be open. All records and both read in date order from the
// start date and stop after the end date (nothing outside passes the filter). The chosen category and member are those of the
// selection for the whole run: the reading stops, for a category or a
// member, when the key has passed the chosen value as the key compares it
// (without regard to letter case); both takes the entries whose category
// and member equal the chosen ones as the keys compare them, letter-case
// variants included, so its totals add up to the category's and the
// member's. The page headers show the chosen
// values. The running total is exact at any size; the printed total shows
// the picture's overflow mark (#########) past 99,999.99.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "runtime/report/report.h"
#include "runtime/screen/picture.h"
#include "runtime/types/decimal.h"

namespace vtl::reports {

enum class ReportKind { all, category, person, both };

struct Selection {
  ReportKind kind = ReportKind::all;
  std::int32_t start = 0;  // day numbers, both ends included
  std::int32_t end = 0;
  std::string category;    // MCF:MEDCAT, for category and both
  std::string person_id;   // MPF:PERSONID, for person and both
  std::int32_t report_date = 0;  // printed in every page header
};

struct Outcome {
  bool finished = false;   // the totals block was printed
  bool stopped = false;    // the caller stopped it after an entry
  int entries = 0;         // entries printed
  int damaged_costs = 0;   // entries whose cost could not be read (not added)
  rt::Decimal total = rt::Decimal::from_units(0, 2);
  std::string error;       // a failed read or write
};

// Page layouts, block 1 the page header, 2 the entry, 3 the totals.
inline constexpr int kHeaderBlock = 1;
inline constexpr int kEntryBlock = 2;
inline constexpr int kTotalsBlock = 3;
inline constexpr int kPageLength = 59;
inline constexpr int kPageWidth = 80;

class ExpenseReport {
 public:
  explicit ExpenseReport(Selection selection);
  ~ExpenseReport();
  ExpenseReport(const ExpenseReport&) = delete;
  ExpenseReport& operator=(const ExpenseReport&) = delete;

  rt::report::Report& engine() { return *engine_; }
  const Selection& selection() const { return sel_; }
  // rpttotal: the running total in its picture, blank before the first entry.
  const std::string& total_text() const { return total_text_; }

  // Reads and prints every entry, then the totals block, unless
  // `after_entry` (called after each printed entry) returns false. Leaves
  // the engine open; the caller closes it.
  Outcome run(const std::function<bool()>& after_entry);

 private:
  Selection sel_;
  std::string total_text_;
  screen::Picture money_;
  rt::Decimal total_ = rt::Decimal::from_units(0, 2);
  std::unique_ptr<rt::report::Report> engine_;
};

// The declaration of a report's blocks over the MEDHISTORY record buffer,
// the selection and the total text.
rt::report::ReportDecl expense_layout(const Selection& sel, const std::string& total_text);

}  // namespace vtl::reports
