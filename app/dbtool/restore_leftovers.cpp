/*
 * Tells which folders beside a target came from a stopped restore and can go, and marks a
 * restore's own folder so that a later run can tell. The proof is a mark file under an exclusive
 * lock: place() makes it before any data file is written, and lift() takes it away just before the
 * exchange. A folder with files but no mark may therefore hold the data from before an exchange
 * and is kept. settle_restore_leftovers() sorts the folders with kind_of() and removes only empty
 * or unfinished ones.
 */
#include "app/dbtool/restore_leftovers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

namespace vtl::dbtool {

namespace {

namespace fs = std::filesystem;

// Makes a name just created, removed or renamed in `dir` outlast a crash; best effort, as failures
// are not reported.
void sync_directory(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// What mkdtemp puts in place of "XXXXXX".
bool temp_suffix(std::string_view s) {
  if (s.size() != 6) return false;
  for (const char c : s)
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) return false;
  return true;
}

// `empty` is a restore stopped before its mark was made, `running` one whose mark is still locked;
// whatever cannot be proved disposable is `other`.
enum class Kind { empty, unfinished, running, other };

// What a folder of the restore's name holds; `lock` keeps the mark of an
// unfinished one locked while it is removed.
Kind kind_of(const fs::path& folder, int& lock) {
  std::error_code ec;
  // symlink_status does not follow links, so a link with a matching name is never taken for a
  // restore's folder.
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return Kind::other;
  bool marked = false, plain = true, any = false;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    any = true;
    const fs::file_status st = e.symlink_status(ec);
    if (!fs::is_regular_file(st)) plain = false;
    if (e.path().filename() == kMarkName && fs::is_regular_file(st)) marked = true;
  }
  // A folder that cannot be opened gives no entries; without this test it would pass for an empty
  // one.
  if (ec) return Kind::other;
  if (!any) return Kind::empty;
  if (!marked || !plain) return Kind::other;
  lock = ::open((folder / kMarkName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (lock < 0) return Kind::other;
  // The kernel drops the lock when its process ends, even by a crash, so getting it proves that no
  // restore is filling the folder.
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? Kind::running : Kind::other;
  return Kind::unfinished;
}

// Removes the plain files of `folder`, then the folder.
bool remove_folder(const fs::path& folder, std::string& why) {
  std::error_code ec;
  std::vector<fs::path> files;
  // The paths are gathered first, so that nothing is removed from a directory still being read.
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) files.push_back(e.path());
  for (const fs::path& f : files)
    if (!ec) fs::remove(f, ec);
  if (!ec) fs::remove(folder, ec);
  if (ec) why = ec.message();
  return !ec;
}

}  // namespace

// Closing the descriptor releases the lock, so the object must live as long as the restore.
UnfinishedMark::~UnfinishedMark() {
  if (fd_ >= 0) ::close(fd_);
}

bool UnfinishedMark::place(const fs::path& folder, const fs::path& target) {
  folder_ = folder;
  fd_ = ::open((folder / kMarkName).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) return false;
  const std::string text = "A restore into " + target.string() +
                           " fills this folder. When no restore runs, it was stopped before it "
                           "finished: the folder can go, the next restore removes it.\n";
  if (::write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::fsync(fd_) != 0)
    return false;
  sync_directory(folder);
  return true;
}

// Removes the name only; the lock stays on the open descriptor.
bool UnfinishedMark::lift() {
  if (::unlink((folder_ / kMarkName).c_str()) != 0) return false;
  sync_directory(folder_);
  return true;
}

std::string restore_folder_prefix(const fs::path& target) {
  return "." + target.filename().string() + ".restore-";
}

// Returns how many folders stay, running ones included. Call it before making a new folder, which
// would otherwise be found and counted too.
int settle_restore_leftovers(const fs::path& target, bool remove, std::ostream& err) {
  const std::string prefix = restore_folder_prefix(target);
  const fs::path parent = target.parent_path();
  std::error_code ec;
  std::vector<fs::path> found;
  for (const fs::directory_entry& e : fs::directory_iterator(parent, ec)) {
    const std::string name = e.path().filename().string();
    // For target "MED", ".MED.restore-a1B2c3" matches, while ".MED.restore-old" does not, its
    // ending being three characters long.
    if (name.starts_with(prefix) && temp_suffix(std::string_view(name).substr(prefix.size())))
      found.push_back(e.path());
  }
  int left = 0;
  bool removed_any = false;
  for (const fs::path& folder : found) {
    int lock = -1;
    const Kind kind = kind_of(folder, lock);
    const bool removable = kind == Kind::empty || kind == Kind::unfinished;
    std::string why;
    if (removable && remove && remove_folder(folder, why)) {
      err << "note: removed " << folder.string() << ", left by a restore into " << target.string()
          << " that was stopped before it finished (it had not changed " << target.string() << ")\n";
      removed_any = true;
    } else {
      ++left;
      err << "note: " << folder.string();
      if (kind == Kind::running)
        err << " belongs to a restore into " << target.string() << " that is running now\n";
      else if (removable && remove)
        err << " was left by a restore that was stopped and cannot be removed: " << why << '\n';
      else if (removable)
        err << " was left by a restore into " << target.string()
            << " that was stopped before it finished; it had not changed " << target.string()
            << ", and the next restore into it removes the folder\n";
      else
        err << " was left by a restore into " << target.string()
            << " that was stopped; it may hold the files " << target.string()
            << " had before that restore, so it is kept: look through it, then remove it\n";
    }
    // Closed only now, so the lock is held throughout the removal.
    if (lock >= 0) ::close(lock);
  }
  if (removed_any) sync_directory(parent);
  return left;
}

}  // namespace vtl::dbtool
