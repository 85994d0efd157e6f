// A report run without the screens, kept as data: the report file's bytes
// as the screen report writes them, one row per entry printed, the exact
// total and the subtotals of a grouping, from which every output format
// (txt, csv, json, pdf) is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reports/expense/expense_report.h"
#include "runtime/types/decimal.h"
#include "store/declarations.h"
#include "store/errors.h"

namespace vtl::reportcli {

struct EntryRow {
  std::int32_t date = 0;  // day number, 0: none
  std::string person_id;
  std::string person_name;  // "Last, First", empty when the member is unknown
  std::string category;
  std::string description;
  std::optional<rt::Decimal> cost;  // none when the stored digits are damaged
};

enum class GroupBy { none, category, person, month, year };

// The range of a report of every date: from the first day numbers can hold
// to the last.
inline constexpr std::int32_t kFirstDay = 0;  // entries without a date too
inline constexpr std::int32_t kEverything = 0x7FFFFFFF;

struct Subtotal {
  std::string key;    // the category, the member ID, "1994-05", "1994"
  std::string label;  // the member's name for a member; else the key
  rt::Decimal cost = rt::Decimal::from_units(0, 2);
  int entries = 0;
};

struct ReportData {
  reports::Selection selection;
  std::string text;  // the report file, CP437 with CR LF line ends
  std::vector<EntryRow> rows;  // texts in UTF-8
  rt::Decimal total = rt::Decimal::from_units(0, 2);
  int damaged_costs = 0;
  GroupBy by = GroupBy::none;
  std::vector<Subtotal> subtotals;  // empty for GroupBy::none
};

// Runs the report on the data folder the store points at (MEDHISTORY, and
// MEDPERSON for the names, opened for reading beside any writer and closed
// again). False with `error` set when it could not be run.
bool run_report(const reports::Selection& selection, GroupBy by, ReportData& out, std::string& error);

// The sums of the rows by the grouping, exact; damaged costs count no money.
std::vector<Subtotal> subtotals_of(const std::vector<EntryRow>& rows, GroupBy by);

// A data file opened for reading beside any writer (unless it is open
// already), closed again on every way out when this opened it.
class OpenForReading {
 public:
  explicit OpenForReading(store::FileDeclaration& f);
  ~OpenForReading();
  OpenForReading(const OpenForReading&) = delete;
  OpenForReading& operator=(const OpenForReading&) = delete;
  store::ErrorCode error() const { return error_; }
  bool usable() const;

 private:
  store::FileDeclaration& f_;
  store::ErrorCode error_ = 0;
  bool opened_ = false;
};

// A failed store operation on `file` as the command line tells it: the data
// file's name and folder, the code and message, and the command that finds
// the fault and names its mend ("MEDHISTO.DAT in /data cannot be read:
// 36 Invalid Data File; `vitalogue db verify /data` ...").
std::string file_failure(const store::FileDeclaration& file, std::string_view what, store::ErrorCode e);

// For a category or member chosen in `selection` that neither its own file
// (MEDCATEGORY, MEDPERSON) nor any history entry holds, as the keys compare:
// the argument, the value and the command that lists the valid ones; empty
// when every chosen value is known.
std::string unknown_selection(const reports::Selection& selection);

// The data folder as a user would type it ("." for the current one).
std::string data_folder_shown();

std::string iso_date(std::int32_t day);
const char* group_name(GroupBy by);

}  // namespace vtl::reportcli
