/*
 * Tells the user about a transaction that did not end, and rolls it back on request. Both
 * functions start from what inspect_folder finds: nothing, the logs of a committed transaction, or
 * an unfinished one. Reporting only prints, while recovery goes on to call recover_folder and then
 * says what was done.
 */
#include "app/dbtool/transaction_report.h"

#include <ostream>

#include "app/dbtool/commands.h"
#include "app/dbtool/tool_support.h"
#include "core/unfinished_transaction.h"
#include "store/share/transaction_log.h"

namespace vtl::dbtool {

bool report_leftover(const std::string& dir, std::ostream& out) {
  const auto left = store::txlog::inspect_folder(dir, app::data_set_paths());
  if (!left) return false;
  // Here only logs are left over and there is nothing to roll back. The result is still true, so
  // verify stops at this report without checking the files.
  if (left->committed) {
    out << "leftover logs of a committed transaction (removed at the next open):";
    for (const std::string& l : left->logs) out << ' ' << l;
    out << '\n';
    return true;
  }
  out << "unfinished transaction " << left->transaction
      << (left->in_use ? " (in use by another program)" : "") << '\n';
  if (!left->files.empty()) {
    out << "  its files:";
    for (const std::string& f : left->files) out << ' ' << f;
    out << '\n';
  }
  out << "  its logs:";
  if (left->logs.empty()) out << " none (nothing was written yet)";
  for (const std::string& l : left->logs) out << ' ' << l;
  out << '\n';
  out << "  the files are not as the transaction found them; `vitalogue db recover"
      << (dir.empty() ? std::string() : " " + dir) << "` rolls it back\n";
  return true;
}

int recover_command(const std::string& dir, std::ostream& out, std::ostream& err) {
  DataDirectory data_dir(dir);
  if (!data_dir.usable(err)) return kExitFailed;
  // Taken before the recovery, because the closing message needs the transaction's name and
  // whether it was committed.
  const auto left = store::txlog::inspect_folder(dir, app::data_set_paths());
  if (!left) {
    out << "no unfinished transaction in " << (dir.empty() ? "." : dir) << '\n';
    return kExitOk;
  }
  if (store::txlog::recover_folder(dir, app::data_set_paths()) != store::err::kNone) {
    err << "the transaction is in use by another program; nothing done\n";
    return kExitFailed;
  }
  if (left->committed) {
    out << "removed the logs of a committed transaction\n";
  } else {
    out << "rolled back the unfinished transaction " << left->transaction << '\n';
  }
  return kExitOk;
}

}  // namespace vtl::dbtool
