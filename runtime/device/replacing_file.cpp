#include "runtime/device/replacing_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "runtime/fs/host_file_system.h"
#include "runtime/fs/path_names.h"

namespace vtl::rt::device {

namespace {

constexpr std::string_view kWorkSuffix = ".tmp-";
constexpr std::size_t kRandomLetters = 6;


void sync_folder(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

PathKind path_kind(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? PathKind::missing : PathKind::other;
  if (S_ISLNK(st.st_mode)) return PathKind::symlink;
  if (S_ISREG(st.st_mode)) return PathKind::regular;
  if (S_ISDIR(st.st_mode)) return PathKind::directory;
  if (S_ISFIFO(st.st_mode)) return PathKind::fifo;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return PathKind::device;
  return PathKind::other;
}

std::string refusal(PathKind kind) {
  switch (kind) {
    case PathKind::missing:
    case PathKind::regular: return {};
    case PathKind::symlink: return "is a symbolic link, which is never followed; name the file itself";
    case PathKind::directory: return "is a folder";
    case PathKind::fifo: return "is a FIFO, not a file";
    case PathKind::device: return "is a device, not a file";
    case PathKind::other: return "is no file that can be written";
  }
  return {};
}

void remove_stale_work_files(const std::string& path) {
  const std::string dir = folder_of(path);
  const std::string prefix = std::string(base_name(path)) + std::string(kWorkSuffix);
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name.size() != prefix.size() + kRandomLetters || !name.starts_with(prefix)) continue;
    const std::string full = dir + "/" + std::string(name);
    // A regular file whose lock no writer holds: left by a killed run.
    const int fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      struct stat now {};
      if (::lstat(full.c_str(), &now) == 0 && same_file(st, now)) ::unlink(full.c_str());
    }
    ::close(fd);
  }
  ::closedir(d);
}

std::unique_ptr<ReplacingFile> ReplacingFile::create(const std::string& path, std::string& error) {
  remove_stale_work_files(path);
  // The mode (and, for root, the owner) of the file replaced stays.
  struct stat old {};
  const bool replaces = ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  const auto mode = static_cast<mode_t>(replaces ? (old.st_mode & 0777) : rt::new_file_mode());
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string work = path + std::string(kWorkSuffix) + std::string(kRandomLetters, 'X');
    const int fd = ::mkostemp(work.data(), O_CLOEXEC);
    if (fd < 0) {
      error = "Cannot create " + work + ": " + std::strerror(errno);
      return nullptr;
    }
    ScratchFile scratch(work);
    // Locked before anything else, so a sweep of another writer leaves it;
    // a sweep that removed it before the lock is seen and another is made.
    struct stat mine {}, named {};
    if (::flock(fd, LOCK_EX) != 0) {
      error = "Cannot lock " + work + ": " + std::strerror(errno);
      ::close(fd);
      return nullptr;
    }
    if (::fstat(fd, &mine) != 0 || ::lstat(work.c_str(), &named) != 0 || !same_file(mine, named)) {
      ::close(fd);
      scratch.keep();  // the name is no longer ours
      continue;
    }
    // Root replacing a user's file gives the new one to that user; when
    // that fails it stays root's, in the mode of the old one.
    if (replaces && ::geteuid() == 0 && ::fchown(fd, old.st_uid, old.st_gid) != 0) error.clear();
    if (::fchmod(fd, mode) != 0) {
      error = "Cannot create " + work + ": " + std::strerror(errno);
      ::close(fd);
      return nullptr;
    }
    return std::unique_ptr<ReplacingFile>(new ReplacingFile(path, fd, std::move(scratch)));
  }
  error = "Cannot create a work file beside " + path;
  return nullptr;
}

ReplacingFile::ReplacingFile(std::string path, int fd, ScratchFile scratch)
    : path_(std::move(path)), fd_(fd), scratch_(std::move(scratch)) {}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool ReplacingFile::commit(std::string& error) {
  auto fail = [&](const std::string& what) {
    error = what + ": " + std::strerror(errno);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    scratch_.remove();
    return false;
  };
  if (fd_ < 0) {
    errno = EBADF;
    return fail("Cannot write " + path_);
  }
  if (::fsync(fd_) != 0) return fail("Cannot write " + path_);
  // What stands at the name now must still be a file (or nothing): a node
  // or a link put there meanwhile is not replaced.
  if (const PathKind k = path_kind(path_); k != PathKind::missing && k != PathKind::regular) {
    errno = EEXIST;
    return fail("Cannot replace " + path_ + ", which " + refusal(k));
  }
  if (::rename(scratch_.path().c_str(), path_.c_str()) != 0) return fail("Cannot store " + path_);
  scratch_.keep();
  const int fd = std::exchange(fd_, -1);
  const bool closed = ::close(fd) == 0;
  sync_folder(folder_of(path_));
  if (!closed) {
    error = "Cannot close " + path_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace vtl::rt::device
