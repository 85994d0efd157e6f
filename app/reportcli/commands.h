// `vitalogue report all|category|person|both ...` and `vitalogue card ID`:
// the expense reports and the emergency card without the screens, on the
// data folder the store points at. Exit status as the data tool's: 0 done,
// 1 done but some entry's cost could not be read (left out of the sums),
// 2 not done (bad arguments, files that cannot be read or written); a bad
// argument is named.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "app/reportcli/pdf_writer.h"
#include "app/reportcli/report_data.h"
#include "app/reportcli/text_encoding.h"

namespace vtl::reportcli {

enum class Format { txt, csv, json, pdf };

struct ReportArgs {
  std::string kind = "all";
  std::string from, to;  // ISO dates, empty: open
  std::string period;    // 2024, 2024-03 or 2024Q1 instead of from/to
  std::optional<std::string> category, person;
  Format format = Format::txt;
  GroupBy by = GroupBy::none;
  std::string output;  // empty: standard output
  Paper paper = Paper::a4;
  bool chart = false;  // txt with a grouping: bars after the subtotals
  std::optional<Encoding> encoding;  // txt: none gives default_encoding()
};

int report_command(const ReportArgs& args, std::ostream& out, std::ostream& err);

// The first and last day (ISO) of a period as ledger users type it: a year
// (2024), a month (2024-03) or a quarter (2024Q1, 2024q1); nullopt for
// anything else.
std::optional<std::pair<std::string, std::string>> period_range(std::string_view period);

// The format an output file's extension names (.txt, .csv, .json, .pdf, in
// any letter case), nullopt for another or none.
std::optional<Format> format_of_extension(std::string_view path);

struct CardArgs {
  std::string person_id;
  Format format = Format::txt;
  std::string output;
  Paper paper = Paper::a4;
  std::optional<Encoding> encoding;  // txt: none gives default_encoding()
};

// Writes the bytes to the file (written beside its name and renamed into
// place when complete; written through to a FIFO or device; never through
// a symbolic link nor to a file of the data set), or to `out` when the path
// is empty or "-". False after telling `err`.
bool deliver(const std::string& bytes, const std::string& path, std::ostream& out, std::ostream& err);

int card_command(const CardArgs& args, std::ostream& out, std::ostream& err);

// The arguments the commands share, named in `err` when they are bad: an
// ISO date (empty: none, `day` unchanged) and a text in the code page.
bool date_argument(const char* name, const std::string& text, std::int32_t& day, std::ostream& err);
bool cp437_argument(const char* name, const std::string& utf8, std::string& out, std::ostream& err);

}  // namespace vtl::reportcli
