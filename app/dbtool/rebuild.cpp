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
  store::FileDeclaration* decl = find_file(file, err);
  if (decl == nullptr) return kExitFailed;
  const std::string path = data_path(*decl);
  if (!rt::file_system().exists(path)) {
    err << path << ": no such data file\n";
    return kExitFailed;
  }
  if (store::ErrorCode e = store::build(*decl)) {
    err << path << ": rebuild failed: " << error_text(e) << '\n' << open_advice(e, dir, decl->label_text());
    return kExitFailed;
  }

  if (store::ErrorCode e = store::open(*decl, rt::mode::kRead | rt::mode::kDenyWrite)) {
    err << path << ": rebuilt, but cannot be opened: " << error_text(e) << '\n';
    return kExitFailed;
  }
  CloseOnExit closer(*decl);
  const std::uint32_t live = store::records(*decl);
  out << path << ": " << live << " record" << (live == 1 ? "" : "s") << '\n';
  int status = kExitOk;
  unsigned n = 0;
  for (store::KeyDeclaration& k : decl->keys) {
    ++n;
    const std::uint32_t entries = store::records(*decl, k);
    out << "  " << k.name << " (" << store::key_file_name(path, n) << "): " << entries << " entr"
        << (entries == 1 ? "y" : "ies") << '\n';
    const bool opt = (k.attributes & store::keyattr::kOpt) != 0;
    if (!opt && entries < live) {
      out << "    " << live - entries << " record" << (live - entries == 1 ? "" : "s")
          << " left out as duplicates, listed in " << store::with_extension(path, ".BLD") << '\n';
      status = kExitFound;
    }
  }
  return status;
}

}  // namespace vtl::dbtool
