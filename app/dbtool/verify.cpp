// `db verify`: every data file of the three declarations that exists in the
// directory is checked on disk with its memo file and its key files by the
// store's verify walk (store/verify/data_verify.h, which runs the key file walk of
// store/verify/key_verify.h on each key and then matches the key entries against
// the records). Every problem is one line of the output naming the file and
// the page, block or record; a summary line per file follows. A transaction
// that did not end is reported instead (see transaction_report.h). A folder
// a stopped restore left beside the directory is named (restore_leftovers.h).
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

// An open of the data file refused the way the program's own open of it
// refuses others (it keeps its files open deny-write while it runs): the
// store's line ends with the error's number.
bool refused_as_in_use(std::string_view p) {
  if (!p.starts_with("cannot be opened: ")) return false;
  for (const unsigned code : {unsigned{store::err::kAccessDenied}, unsigned{store::err::kSharingViolation},
                              unsigned{rt::dos::kSharingViolation.number()}})
    if (p.ends_with(" (" + std::to_string(code) + ")")) return true;
  return false;
}

}  // namespace

std::string verify_advice(const std::vector<std::string>& problems, const std::string& path,
                   const std::string& dir, std::string_view label) {
  const std::string data = base_name(path) + ": ";
  const std::string memo = base_name(store::memo_file_name(path)) + ": ";
  const std::string shown_dir = dir.empty() ? std::string(".") : dir;
  bool beyond_keys = false;
  for (const std::string& p : problems) {
    if (p.starts_with(data) && refused_as_in_use(std::string_view(p).substr(data.size()))) {
      std::string in_use = open_advice(store::err::kAccessDenied, dir, label);
      if (in_use.ends_with('\n')) in_use.pop_back();
      return in_use;
    }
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
  bool any = false;
  for (store::FileDeclaration* decl : app::all_files()) {
    const std::string path = data_path(*decl);
    if (!rt::file_system().exists(path)) continue;
    any = true;
    CloseOnExit closer(*decl);
    const std::vector<std::string> problems = store::verify_data_file(*decl, kMaxProblemsPerFile);
    for (const std::string& line : problems) out << line << '\n';
    const std::size_t found = problems.size();
    out << decl->label_text() << ": "
        << (found == 0 ? std::string("no problems")
                       : (found >= kMaxProblemsPerFile ? "at least " : "") + std::to_string(found) +
                             " problem" + (found == 1 ? "" : "s"))
        << " in " << path << " and its key and memo files\n";
    if (found > 0) out << "  " << verify_advice(problems, path, dir, decl->label_text()) << '\n';
    total += found;
  }
  if (!any) out << "no data files in " << (dir.empty() ? "." : dir) << '\n';
  return total == 0 ? kExitOk : kExitFound;
}

}  // namespace vtl::dbtool
