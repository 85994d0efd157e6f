// The commands of the data tool as functions, so that they can run inside
// another program (the tests) as well as from the command line. Each writes
// its results to `out`, its complaints to `err`, and returns the exit status:
//
//   0  done, nothing wrong
//   1  done, but something is wrong: verify found inconsistencies, load
//      refused rows, dump met values it could not show, rebuild left
//      duplicate records out of a key
//   2  could not be done: unknown file or key, missing directory, a data
//      file that cannot be opened, a failed write
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace vtl::dbtool {

enum class Format { Jsonl, Csv };

inline constexpr int kExitOk = 0;
inline constexpr int kExitFound = 1;
inline constexpr int kExitFailed = 2;

int verify_command(const std::string& dir, std::ostream& out, std::ostream& err);
int dump_command(const std::string& dir, const std::string& file, const std::optional<std::string>& key,
                 Format format, std::ostream& out, std::ostream& err);
int load_command(const std::string& dir, const std::string& file, Format format, std::istream& in,
                 std::ostream& out, std::ostream& err);
int rebuild_command(const std::string& dir, const std::string& file, std::ostream& out,
                    std::ostream& err);
int stat_command(const std::string& dir, std::ostream& out, std::ostream& err);

}  // namespace vtl::dbtool
