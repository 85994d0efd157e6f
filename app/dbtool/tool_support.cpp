/*
 * Turns the names a user types into declarations and keys, and a refused open into advice on what
 * to do. The lookups return nullptr after listing the valid names, so a caller need only stop.
 * Paths come from the store's data directory, a setting shared by the whole program: a
 * DataDirectory object has to be alive before a path is asked for and until the last file is
 * closed. The advice looks first for a cause on disk and only then blames another program.
 */
#include "app/dbtool/tool_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <ostream>

#include "app/dbtool/data_set.h"

#include "core/dictionary.h"
#include "runtime/fs/file_services.h"
#include "runtime/fs/host_file_system.h"
#include "runtime/types/text.h"
#include "store/driver.h"
#include "store/file_names.h"

namespace vtl::dbtool {

namespace {

// "ABC:TITLE" gives "TITLE"; a name without a colon comes back whole.
std::string_view after_colon(std::string_view name) {
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Whether the data file of `label` is open in programs that let others
// write beside them (--shared): an open for reading and writing that
// denies nobody is then granted.
bool shared_by_stations(std::string_view label) {
  store::FileDeclaration* decl = app::declaration_by_label(label);
  if (decl == nullptr) return false;
  // The probe is closed again on return. Its open would also succeed on a file nobody holds, so
  // the answer points to stations only when another open has just been refused, as in open_advice.
  std::unique_ptr<rt::File> probe;
  return rt::file_system().open(data_path(*decl), rt::mode::kReadWrite | rt::mode::kDenyNone, probe) ==
         rt::dos::kOk;
}

}  // namespace

store::FileDeclaration* find_file(std::string_view label, std::ostream& err) {
  if (store::FileDeclaration* d = app::declaration_by_label(label)) return d;
  err << "unknown file \"" << label << "\"; the files are:";
  for (store::FileDeclaration* d : app::all_files()) err << ' ' << d->label_text();
  err << '\n';
  return nullptr;
}

store::FileDeclaration* find_existing_file(std::string_view label, std::ostream& err) {
  store::FileDeclaration* decl = find_file(label, err);
  if (decl == nullptr) return nullptr;
  if (!rt::file_system().exists(data_path(*decl))) {
    err << data_path(*decl) << ": no such data file\n";
    return nullptr;
  }
  return decl;
}

store::KeyDeclaration* find_key(store::FileDeclaration& decl, std::string_view name,
                                std::ostream& err) {
  // The first match in declaration order wins. The prefix is cut from the declared name only, so a
  // typed name with a different prefix does not match.
  for (store::KeyDeclaration& k : decl.keys)
    if (rt::equal_ascii_nocase(k.name, name) || rt::equal_ascii_nocase(after_colon(k.name), name)) return &k;
  err << decl.label_text() << " has no key \"" << name << "\"; its keys are:";
  for (const store::KeyDeclaration& k : decl.keys) err << ' ' << k.name;
  err << '\n';
  return nullptr;
}

std::string error_text(store::ErrorCode code) {
  return std::to_string(code) + " " + store::message_text(code);
}

std::string open_advice(store::ErrorCode code, const std::string& dir, std::string_view label, bool write) {
  switch (code) {
    case store::err::kKeyFileMustBeRebuilt:
      return "run `vitalogue db rebuild " + (dir.empty() ? std::string(".") : dir) + " " +
             std::string(label) + "` first\n";
    case store::err::kAccessDenied:
    case store::err::kSharingViolation:
    case rt::dos::kSharingViolation.number():  // the open refused by another program
      // The order matters: a link, a wrong file type or a missing permission would not go away by
      // closing programs, so it is named before any program is suspected.
      if (std::string cause = refusal_cause(dir, write); !cause.empty()) return cause;
      if (shared_by_stations(label))
        return "stations work on these files (programs started with --shared); this command "
               "needs the files to itself: leave every station first\n";
      return "another program may have the files open (the Health Files program keeps them open "
             "until it ends); close it first\n";
    default:
      return {};
  }
}

std::string refusal_cause(const std::string& dir, bool write) {
  const std::string folder = dir.empty() ? "." : dir;
  // Empty text means that access is granted or that the failure has some other reason, which is
  // not guessed at. AT_EACCESS tests the effective user, the one that opens are judged by; a
  // folder needs search permission too.
  auto denied = [write](const std::string& path, bool is_dir) -> std::string {
    const int want = R_OK | (write ? W_OK : 0) | (is_dir ? X_OK : 0);
    if (::faccessat(AT_FDCWD, path.c_str(), want, AT_EACCESS) == 0) return {};
    if (errno == EROFS) return path + " is on a read-only file system\n";
    if (errno == EACCES || errno == EPERM)
      return "permission denied: this user may not " + std::string(write ? "read and write " : "read ") + path +
             "\n";
    return {};
  };
  for (const std::string& name : set_file_names()) {
    const std::string path = rt::resolve_name_case(store::join_directory(dir, name));
    struct stat st {};
    // lstat looks at the name itself, so a link is noticed before it is followed. Names that do
    // not exist are passed over.
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode) && write)
      return path + " is a symbolic link: no file of the data set is written through one; put the file "
             "itself in its place\n";
    struct stat target {};
    // stat follows the link, so the type and permission tests below apply to what it leads to.
    if (::stat(path.c_str(), &target) != 0) {
      if (S_ISLNK(st.st_mode)) return path + " is a symbolic link that leads nowhere\n";
      continue;
    }
    if (!S_ISREG(target.st_mode)) return path + " is not a regular file (a FIFO, a device node or a folder)\n";
    if (std::string why = denied(path, false); !why.empty()) return why;
  }
  // The folder matters only to a command that writes, and comes last so that a cause in a single
  // file is named first.
  return write ? denied(folder, true) : std::string();
}

// previous_ is read in the initialiser list, before the body replaces the setting. Nested objects
// must therefore end in reverse order, or a stale directory comes back.
DataDirectory::DataDirectory(const std::string& dir)
    : dir_(dir), previous_(store::data_directory()) {
  store::set_data_directory(dir);
}

DataDirectory::~DataDirectory() { store::set_data_directory(previous_); }

// The store already points at dir by now, even if it is no directory, so call this before any path
// is used.
bool DataDirectory::usable(std::ostream& err) const {
  if (rt::file_system().is_directory(dir_.empty() ? "." : dir_)) return true;
  err << "\"" << dir_ << "\" is not a directory\n";
  return false;
}

// The command may have closed the file itself, or never opened it.
CloseOnExit::~CloseOnExit() {
  if (store::is_open(decl_)) store::close(decl_);
}

std::string data_path(const store::FileDeclaration& decl) {
  return store::data_file_path(decl).path;
}

}  // namespace vtl::dbtool
