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

}  // namespace vtl::health
