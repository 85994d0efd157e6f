// What the data tool says about a transaction that did not end: verify
// reports it instead of calling the files sound, recover rolls it back as
// the program's OPEN would.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace vtl::dbtool {

// Writes the leftover transaction of the directory, if any; true when one
// was found.
bool report_leftover(const std::string& dir, std::ostream& out);

}  // namespace vtl::dbtool
