// `db verify`: every data file of the three declarations that exists in the
// directory is checked on disk with its memo file and its key files by the
// store's verify walk (store/verify/data_verify.h, which runs the key file walk of
// store/verify/key_verify.h on each key and then matches the key entries against
// the records). Every problem is one line of the output naming the file and
// the page, block or record; a summary line per file follows. A transaction
// that did not end is reported instead (see transaction_report.h). A folder
// a stopped restore left beside the directory is named (restore_leftovers.h).
#include <algorithm>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "core/dictionary.h"
#include "app/dbtool/commands.h"
#include "app/dbtool/restore_leftovers.h"
#include "app/dbtool/tool_support.h"
#include "app/dbtool/transaction_report.h"
#include "app/dbtool/verify_advice.h"
#include "runtime/fs/file_services.h"
#include "store/verify/data_verify.h"
#include "store/file_names.h"
#include "runtime/fs/path_names.h"

namespace vtl::dbtool {

namespace {

// Enough to describe any damage; the walk stops counting beyond it.
constexpr std::size_t kMaxProblemsPerFile = 500;

std::string base_name(std::string_view path) { return std::string(rt::base_name(path)); }

// The data file's problems the repair cannot mend: it works from the slots
// and needs the header the declaration fixes (names, prefixes, layout);
// with another one it fails or finds nothing to do.
bool header_problem(std::string_view p) {
  for (std::string_view start : {"cannot be opened", "header ", "descriptor area ", "data offset ", "picture count "})
    if (p.starts_with(start)) return true;
  return false;
}

}  // namespace

bool could_not_check(std::string_view problem) {
  const auto colon = problem.find(": cannot be opened: ");
  if (colon == std::string_view::npos) return false;
  for (const unsigned code : {unsigned{store::err::kAccessDenied}, unsigned{store::err::kSharingViolation},
                              unsigned{rt::dos::kSharingViolation.number()}})
    if (problem.ends_with(" (" + std::to_string(code) + ")")) return true;
  return false;
}

namespace {

}  // namespace

std::string verify_advice(const std::vector<std::string>& problems, const std::string& path,
                   const std::string& dir, std::string_view label) {
  const std::string data = base_name(path) + ": ";
  const std::string memo = base_name(store::memo_file_name(path)) + ": ";
  const std::string shown_dir = dir.empty() ? std::string(".") : dir;
  bool beyond_keys = false;
  for (const std::string& p : problems) {
    if (could_not_check(p)) {
      std::string why = open_advice(store::err::kAccessDenied, dir, label, false);
      if (why.ends_with('\n')) why.pop_back();
      return why;
    }
    if (p.starts_with(memo) && p.find(": missing: ") != std::string::npos)
      return base_name(store::memo_file_name(path)) + " holds the notes of the records and cannot be made " +
             "again: restore the files from a backup, `vitalogue db restore ARCHIVE " + shown_dir + "`";
    if (p.starts_with(data) && header_problem(std::string_view(p).substr(data.size())))
      return "the header of " + base_name(path) + " cannot be mended here: restore the files from a backup, " +
             "`vitalogue db restore ARCHIVE " + shown_dir + "`";
    if (p.starts_with(data) || p.starts_with(memo)) beyond_keys = true;
  }
  return std::string("run `vitalogue db ") + (beyond_keys ? "repair " : "rebuild ") + shown_dir + " " +
         std::string(label) + "`";
}

int verify_command(const std::string& dir, std::ostream& out, std::ostream& err) {
  DataDirectory data_dir(dir);
  if (!data_dir.usable(err)) return kExitFailed;
  // A restore into the folder that was stopped may have left its own folder
  // beside it: named, not counted against the files.
  std::error_code ec;
  if (const std::filesystem::path target = std::filesystem::canonical(dir.empty() ? "." : dir, ec); !ec)
    settle_restore_leftovers(target, false, err);
  // Opening the files would roll the transaction back: it is reported, and
  // the files are not called sound.
  if (report_leftover(dir, out)) return kExitFound;
  std::size_t total = 0;
  bool any = false, unchecked = false;
  for (store::FileDeclaration* decl : app::all_files()) {
    const std::string path = data_path(*decl);
    if (!rt::file_system().exists(path)) continue;
    any = true;
    CloseOnExit closer(*decl);
    std::vector<std::string> problems = store::verify_data_file(*decl, kMaxProblemsPerFile);
    // A file that could not be opened for the check is not called damaged
    // (nor sound): the check of what it holds is still to be made.
    const auto refused = std::stable_partition(problems.begin(), problems.end(),
                                               [](const std::string& p) { return !could_not_check(p); });
    const bool checked = refused == problems.end();
    for (auto it = refused; it != problems.end(); ++it)
      out << "could not check " << *it << "\n  " << verify_advice({*it}, path, dir, decl->label_text()) << '\n';
    problems.erase(refused, problems.end());
    for (const std::string& line : problems) out << line << '\n';
    const std::size_t found = problems.size();
    unchecked = unchecked || !checked;
    out << decl->label_text() << ": "
        << (found == 0 ? std::string(checked ? "no problems" : "not checked (see above)")
                       : (found >= kMaxProblemsPerFile ? "at least " : "") + std::to_string(found) +
                             " problem" + (found == 1 ? "" : "s") + (checked ? "" : " in what could be checked"))
        << " in " << path << " and its key and memo files\n";
    if (found > 0) out << "  " << verify_advice(problems, path, dir, decl->label_text()) << '\n';
    total += found;
  }
  if (!any) out << "no data files in " << (dir.empty() ? "." : dir) << '\n';
  if (unchecked) {
    out << "not every file could be checked\n";
    return kExitFailed;
  }
  return total == 0 ? kExitOk : kExitFound;
}

}  // namespace vtl::dbtool
