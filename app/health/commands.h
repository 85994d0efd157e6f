// The health-record commands as functions, run on the data folder the store
// points at, so that the tests run them in-process. Each writes its result
// to `out`, its complaints to `err`, and returns the exit status of the
// other commands: 0 done; 1 done, but something was left out or is wrong
// (told on `err`); 2 not done.
#pragma once

#include <iosfwd>
#include <string>

namespace vtl::health {

struct ExportArgs {
  std::string output;  // empty or "-": standard output
  bool with_ssn = false;
  std::string currency = "USD";
};
int export_fhir_command(const ExportArgs& args, std::ostream& out, std::ostream& err);

// Reads the Bundle from the file `source`, or from `in` when it is "-".
int import_fhir_command(const std::string& source, std::istream& in, std::ostream& out, std::ostream& err);

enum class DueFormat { txt, csv, json, ics };

struct DueArgs {
  std::string as_of;   // ISO date, empty: today
  std::string person;  // member ID, empty: everyone
  DueFormat format = DueFormat::txt;
  bool events = false;  // ics: all-day events instead of to-dos
  int within = 0;       // days ahead that count as due too
  std::string output;   // empty or "-": standard output
};
// Reads DUE.CTL in the data folder.
int due_command(const DueArgs& args, std::ostream& out, std::ostream& err);

}  // namespace vtl::health
