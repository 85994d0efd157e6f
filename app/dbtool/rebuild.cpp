// `db rebuild`: BUILD of every key of one file, then a count of what each
// key holds, so that records left out as duplicates are not missed.
#include <ostream>

#include "app/dbtool/commands.h"
#include "app/dbtool/tool_support.h"
#include "runtime/fs/file_services.h"
#include "store/driver.h"
#include "store/file_names.h"

namespace vtl::dbtool {

int rebuild_command(const std::string& dir, const std::string& file, std::ostream& out,
                    std::ostream& err) {
  DataDirectory data_dir(dir);
  if (!data_dir.usable(err)) return kExitFailed;
  store::FileDeclaration* decl = find_existing_file(file, err);
  if (decl == nullptr) return kExitFailed;
  const std::string path = data_path(*decl);
  // A report of an earlier rebuild would be taken for this one's.
  rt::file_system().remove(store::with_extension(path, ".BLD"));
  if (store::ErrorCode e = store::build(*decl)) {
    err << path << ": rebuild failed: " << error_text(e) << '\n' << open_advice(e, dir, decl->label_text());
    return kExitFailed;
  }

  return report_keys(*decl, dir, out, err);
}

int report_keys(store::FileDeclaration& decl, const std::string& dir, std::ostream& out,
                std::ostream& err) {
  const std::string path = data_path(decl);
  if (store::ErrorCode e = store::open(decl, rt::mode::kRead | rt::mode::kDenyWrite)) {
    err << path << ": rebuilt, but cannot be opened: " << error_text(e) << '\n';
    return kExitFailed;
  }
  CloseOnExit closer(decl);
  const std::uint32_t live = store::records(decl);
  out << path << ": " << live << " record" << (live == 1 ? "" : "s") << '\n';
  const std::string report = store::with_extension(path, ".BLD");
  const bool listed = rt::file_system().exists(report);
  int status = kExitOk;
  unsigned n = 0;
  for (store::KeyDeclaration& k : decl.keys) {
    ++n;
    const std::uint32_t entries = store::records(decl, k);
    out << "  " << k.name << " (" << store::key_file_name(path, n) << "): " << entries << " entr"
        << (entries == 1 ? "y" : "ies") << '\n';
    const bool opt = (k.attributes & store::keyattr::kOpt) != 0;
    if (opt || entries >= live) continue;
    status = kExitFound;
    const std::uint32_t missing = live - entries;
    if (listed) {
      out << "    " << missing << " record" << (missing == 1 ? "" : "s")
          << " left out as duplicates, listed in " << report << '\n';
    } else {
      // No record was left out: the header counts records the slots do not hold.
      out << "    the data file's header counts " << missing << " more record"
          << (missing == 1 ? "" : "s") << " than the key holds; run `vitalogue db repair "
          << (dir.empty() ? std::string(".") : dir) << ' ' << decl.label_text() << "`\n";
    }
  }
  return status;
}

}  // namespace vtl::dbtool
