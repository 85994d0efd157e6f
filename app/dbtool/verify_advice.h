// What mends the problems verify found in one data file and its key and
// memo files, as a line to show after them: a rebuild when only key files
// are concerned, else the repair (which rebuilds the keys as well); a
// header the repair cannot mend leaves the backup. A file another program
// has open is not damaged: it is to be checked once that program has ended.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vtl::dbtool {

// `path` is the data file's, `dir` the folder as the user named it.
std::string verify_advice(const std::vector<std::string>& problems, const std::string& path,
                          const std::string& dir, std::string_view label);
// True for a problem line that says a file could not be opened for the
// check (refused: another program holds it, no permission, a read-only
// file system, no regular file): the file is not checked, not damaged.
bool could_not_check(std::string_view problem);

}  // namespace vtl::dbtool
