// `db repair`: the data file's header counts and deleted chain, and the memo
// file's chains and free list, made whole again from the slots (see
// store/verify/data_repair.h), every key rebuilt, then the summary of a rebuild.
// Each thing the repair changed is one line of the output; what verify still
// finds afterwards is named as not mended, and the status is 1.
#include <ostream>

#include "app/dbtool/commands.h"
#include "app/dbtool/tool_support.h"
#include "app/dbtool/verify_advice.h"
#include "runtime/fs/file_services.h"
#include "store/verify/data_repair.h"
#include "store/verify/data_verify.h"
#include "store/file_names.h"

namespace vtl::dbtool {

int repair_command(const std::string& dir, const std::string& file, std::ostream& out,
                   std::ostream& err) {
  DataDirectory data_dir(dir);
  if (!data_dir.usable(err)) return kExitFailed;
  store::FileDeclaration* decl = find_existing_file(file, err);
  if (decl == nullptr) return kExitFailed;
  const std::string path = data_path(*decl);
  rt::file_system().remove(store::with_extension(path, ".BLD"));
  const store::RepairResult r = store::repair_data_file(*decl);
  for (const std::string& line : r.done) out << "repaired " << line << '\n';
  if (r.error != store::err::kNone) {
    err << path << ": repair failed: " << error_text(r.error) << '\n'
        << open_advice(r.error, dir, decl->label_text());
    return kExitFailed;
  }
  const int keys = report_keys(*decl, dir, out, err);
  if (keys == kExitFailed) return keys;
  // Whatever verify still finds is beyond the repair: said, never hidden
  // behind a report of success.
  const std::vector<std::string> left = store::verify_data_file(*decl);
  if (!left.empty()) {
    for (const std::string& line : left) out << "not mended: " << line << '\n';
    out << path << ": the repair could not mend " << left.size() << " problem" << (left.size() == 1 ? "" : "s")
        << "\n  " << verify_advice(left, path, dir, decl->label_text()) << '\n';
    return kExitFound;
  }
  if (r.done.empty()) out << path << ": the data and memo files needed no repair; keys rebuilt\n";
  return keys;
}

}  // namespace vtl::dbtool
