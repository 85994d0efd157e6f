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

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

#include "app/dbtool/passphrase.h"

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
int repair_command(const std::string& dir, const std::string& file, std::ostream& out,
                   std::ostream& err);
int stat_command(const std::string& dir, std::ostream& out, std::ostream& err);
// Rolls back a transaction that did not end, as the program's OPEN would.
int recover_command(const std::string& dir, std::ostream& out, std::ostream& err);

struct BackupOptions {
  // Wait while another program holds the files for writing, instead of
  // refusing.
  bool wait = false;
  // Set: the archive is sealed with the passphrase it gives.
  PassphraseSource passphrase;
  // Back the files up even when verify finds problems (recorded in the
  // manifest); the status is then 1.
  bool as_is = false;
  // Where the archive "-" goes.
  int output_fd = 1;
};
int backup_command(const std::string& dir, const std::string& archive, const BackupOptions& options,
                   std::ostream& out, std::ostream& err);

struct RestoreOptions {
  // Asked only when the archive is sealed.
  PassphraseSource passphrase;
  // Called at each step of the restore with the step's name, so that a test
  // can stop the process there.
  std::function<void(std::string_view step)> at_step;
};
int restore_command(const std::string& archive, const std::string& dir,
                    const RestoreOptions& options, std::ostream& out, std::ostream& err);

}  // namespace vtl::dbtool
