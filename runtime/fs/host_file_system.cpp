#include "runtime/fs/host_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "runtime/fs/errno_map.h"
#include "runtime/fs/share_rules.h"
#include "runtime/types/text.h"
#include "runtime/fs/path_names.h"

namespace vtl::rt {
namespace {

namespace L = host_layout;

constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

int set_lock(int fd, short type, std::uint64_t start, std::uint64_t len, bool wait) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(len);
  fl.l_pid = 0;  // required by open-file-description locks
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// 0 when nobody but this description locks any byte of the range, 1 when
// someone does, or -errno.
int held_by_other(int fd, std::uint64_t start, std::uint64_t len) {
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(start);
  fl.l_len = static_cast<off_t>(len);
  fl.l_pid = 0;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return -errno;
  return fl.l_type == F_UNLCK ? 0 : 1;
}

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int release() { return std::exchange(fd, -1); }
};

// Takes the property bytes of the request on fd, after testing that no
// other open holds a conflicting property. Returns a DOS error.
DosError take_share(int fd, bool fd_writable, const share::Request& req) {
  // The guard serialises every open whose descriptor can take an exclusive
  // lock. A read-only descriptor can only share the guard; two of those
  // still never both succeed because each takes its bytes before it tests
  // for the other's (at worst both are refused).
  int err = set_lock(fd, fd_writable ? F_WRLCK : F_RDLCK, L::kGuard, 1, true);
  if (err == EINVAL || err == ENOSYS) return dos::kOk;  // no locks here: nothing to enforce
  if (err != 0) return dos_error_from_errno(err, IoKind::kLock);

  std::vector<std::uint64_t> mine;
  if (req.read) mine.push_back(L::kHasRead);
  if (req.write) mine.push_back(L::kHasWrite);
  if (req.deny_read) mine.push_back(L::kDeniesRead);
  if (req.deny_write) mine.push_back(L::kDeniesWrite);
  mine.push_back(req.compat ? L::kCompat : L::kNonCompat);

  std::vector<std::uint64_t> forbidden;  // bytes that no other open may hold
  if (req.read) forbidden.push_back(L::kDeniesRead);
  if (req.write) forbidden.push_back(L::kDeniesWrite);
  if (req.deny_read) forbidden.push_back(L::kHasRead);
  if (req.deny_write) forbidden.push_back(L::kHasWrite);
  forbidden.push_back(req.compat ? L::kNonCompat : L::kCompat);

  DosError result = dos::kOk;
  for (std::uint64_t b : mine) {
    err = set_lock(fd, F_RDLCK, b, 1, false);
    if (err != 0) {
      // Nobody locks these bytes exclusively, so only a lack of lock
      // resources (error 36) or the like gets here.
      result = dos_error_from_errno(err, IoKind::kOther);
      break;
    }
  }
  if (result == dos::kOk) {
    for (std::uint64_t b : forbidden) {
      const int held = held_by_other(fd, b, 1);
      if (held < 0) {
        result = dos_error_from_errno(-held, IoKind::kLock);
        break;
      }
      if (held == 1) {
        result = dos::kAccessDenied;
        break;
      }
    }
  }
  if (result != dos::kOk) set_lock(fd, F_UNLCK, L::kReservedBase, L::kPropertyBytes, false);
  set_lock(fd, F_UNLCK, L::kGuard, 1, false);
  return result;
}

// Makes the directory entries of the directory holding path durable, so
// that a created, renamed or removed name survives a power loss as the file
// data does. Best effort: a directory that cannot be synchronised is left.

void sync_directory_of(const std::string& path) {
  Fd d(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.fd >= 0) ::fsync(d.fd);
}

// True when some open (any process, any handle) holds the file at path.
// Failing to look (no read permission, say) counts as not open.
bool file_in_use(const std::string& path) {
  Fd probe(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (probe.fd < 0) return false;
  return held_by_other(probe.fd, L::kReservedBase, L::kPropertyBytes) == 1;
}

class HostFile final : public File {
 public:
  HostFile(int fd, std::string path, std::uint8_t mode, const share::Request& req, bool fd_writable,
           bool new_name)
      : fd_(fd), path_(std::move(path)), mode_(mode), can_read_(req.read), can_write_(req.write),
        fd_writable_(fd_writable), entry_pending_(new_name) {
    const std::uint8_t share = mode & mode::kShareMask;
    viewable_ = share == mode::kDenyWrite || share == mode::kDenyAll;
  }
  ~HostFile() override {
    if (map_ != nullptr) ::munmap(map_, map_length_);
    ::close(fd_);
  }

  // A read-only shared map of the file, made on the first view and made
  // again (larger) when a view reaches past it. A view never reaches past
  // the size the file is known to have at least (from the last look, and
  // this handle's own writes and cuts), so that it never touches a page
  // beyond the end; no other program may change the size meanwhile.
  std::span<const std::uint8_t> view(std::uint64_t offset, std::size_t length) override {
    if (!can_read_ || !viewable_ || length == 0) return {};
    if (offset > known_size_ || length > known_size_ - offset) {
      std::uint64_t now = 0;
      if (size(now) != dos::kOk) return {};
      known_size_ = now;
      if (offset > known_size_ || length > known_size_ - offset) return {};
    }
    if (offset + length > map_length_) {
      if (map_ != nullptr) ::munmap(map_, map_length_);
      map_ = nullptr;
      map_length_ = 0;
      // Room to grow, so that records added meanwhile do not each cost a
      // new map.
      const std::uint64_t want = known_size_ + known_size_ / 4 + (std::uint64_t{16} << 20);
      if (want > std::numeric_limits<std::size_t>::max()) return {};
      void* m = ::mmap(nullptr, static_cast<std::size_t>(want), PROT_READ, MAP_SHARED, fd_, 0);
      if (m == MAP_FAILED) {
        viewable_ = false;  // reads go on as reads
        return {};
      }
      map_ = static_cast<std::uint8_t*>(m);
      map_length_ = static_cast<std::size_t>(want);
    }
    return {map_ + offset, length};
  }

  IoResult read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (!can_read_) return {dos::kAccessDenied, 0};
    std::size_t done = 0;
    while (done < out.size()) {
      if (offset + done > kMaxOffset) break;
      const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return {dos_error_from_errno(errno, IoKind::kRead), done};
      }
      if (n == 0) break;  // end of file
      done += static_cast<std::size_t>(n);
    }
    return {dos::kOk, done};
  }

  IoResult write_at(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    if (!can_write_) return {dos::kAccessDenied, 0};
    if (offset > kMaxOffset || data.size() > kMaxOffset - offset) return {dos::kHandleDiskFull, 0};
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return {dos_error_from_errno(errno, IoKind::kWrite), done};
      }
      if (n == 0) return {dos::kHandleDiskFull, done};
      done += static_cast<std::size_t>(n);
      known_size_ = std::max(known_size_, offset + done);
    }
    return {dos::kOk, done};
  }

  DosError size(std::uint64_t& out) override {
    struct stat st{};
    if (::fstat(fd_, &st) != 0) return dos_error_from_errno(errno, IoKind::kOther);
    out = static_cast<std::uint64_t>(st.st_size);
    return dos::kOk;
  }

  DosError truncate(std::uint64_t size) override {
    if (!can_write_) return dos::kAccessDenied;
    if (size > kMaxOffset) return dos::kHandleDiskFull;
    // Until the cut is through the file may be either size.
    known_size_ = std::min(known_size_, size);
    for (;;) {
      if (::ftruncate(fd_, static_cast<off_t>(size)) == 0) return dos::kOk;
      if (errno != EINTR) return dos_error_from_errno(errno, IoKind::kWrite);
    }
  }

  bool commits_concurrently() const override { return true; }

  DosError commit() override {
    if (::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) {  // those: nothing to synchronise
      return dos_error_from_errno(errno, IoKind::kWrite);
    }
    if (entry_pending_) {
      // The first commit of a file this handle created also makes its name
      // durable: a log that is committed must still be there after a stop.
      sync_directory_of(path_);
      entry_pending_ = false;
    }
    return dos::kOk;
  }

  DosError lock_region(std::uint64_t offset, std::uint64_t length) override {
    if (!valid_region(offset, length)) return dos::kInvalidAccess;
    for (const auto& [o, l] : regions_) {
      if (offset < o + l && o < offset + length) return dos::kLockViolation;
    }
    // A descriptor that could only be opened for reading cannot take an
    // exclusive lock; its shared lock still keeps every writer's lock out.
    const int err = set_lock(fd_, fd_writable_ ? F_WRLCK : F_RDLCK, offset, length, false);
    if (err != 0) return dos_error_from_errno(err, IoKind::kLock);
    regions_.emplace_back(offset, length);
    return dos::kOk;
  }

  DosError unlock_region(std::uint64_t offset, std::uint64_t length) override {
    for (auto it = regions_.begin(); it != regions_.end(); ++it) {
      if (it->first == offset && it->second == length) {
        const int err = set_lock(fd_, F_UNLCK, offset, length, false);
        if (err != 0) return dos_error_from_errno(err, IoKind::kLock);
        regions_.erase(it);
        return dos::kOk;
      }
    }
    return dos::kLockViolation;  // not a region locked through this handle
  }

  const std::string& path() const override { return path_; }
  std::uint8_t open_mode() const override { return mode_; }

 private:
  static bool valid_region(std::uint64_t offset, std::uint64_t length) {
    return length > 0 && offset < L::kReservedBase && length <= L::kReservedBase - offset;
  }

  int fd_;
  std::string path_;
  std::uint8_t mode_;
  bool can_read_;
  bool can_write_;
  bool fd_writable_;
  bool entry_pending_;  // created here, directory not yet synchronised
  std::vector<std::pair<std::uint64_t, std::uint64_t>> regions_;
  bool viewable_ = false;         // no other program may write
  std::uint64_t known_size_ = 0;  // the file holds at least this many bytes
  std::uint8_t* map_ = nullptr;
  std::size_t map_length_ = 0;
};

constexpr unsigned kOwnerOnly = 0600;

DosError open_file(std::string_view path, std::uint8_t open_mode, bool create, std::unique_ptr<File>& out) {
  share::Request probe_req;
  if (!share::decode(open_mode, false, probe_req)) return dos::kInvalidAccess;
  const std::string resolved = resolve_name_case(path);

  // The descriptor is opened for reading and writing whenever the host
  // allows, so that it can take the locks the sharing rules need; the access
  // the caller asked for is enforced by the handle itself.
  // Only regular files are opened: a FIFO or a device node at a file's
  // name is refused before anything reads or writes it (O_NONBLOCK keeps
  // the open itself from waiting on one). A symbolic link is followed for
  // reading only: a write never goes through one to its target.
  bool fd_writable = true;
  int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  bool new_name = false;
  int fd = -1;
  if (create) {
    // O_EXCL makes a new name and never follows a link; an existing name
    // is opened only when it is not a link (O_NOFOLLOW), so that a link
    // planted at a work file's name cannot make us empty or make its target.
    const auto perms = static_cast<mode_t>(new_file_mode());
    fd = ::open(resolved.c_str(), flags | O_CREAT | O_EXCL, perms);
    new_name = fd >= 0;
    if (new_name && perms != kOwnerOnly) ::fchmod(fd, perms);  // the group's mode, whatever the umask
    if (fd < 0 && errno == EEXIST) {
      fd = ::open(resolved.c_str(), flags | O_NOFOLLOW);
      if (fd < 0 && errno == ELOOP) return dos::kAccessDenied;
    }
  } else {
    fd = ::open(resolved.c_str(), probe_req.write ? flags | O_NOFOLLOW : flags);
    if (fd < 0 && errno == ELOOP && probe_req.write) return dos::kAccessDenied;
  }
  if (fd < 0 && !create && !probe_req.write && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    fd_writable = false;
  }
  if (fd < 0) return dos_error_for_path(errno, resolved, IoKind::kOpen);
  Fd guard(fd);

  struct stat st{};
  if (::fstat(fd, &st) != 0) return dos_error_from_errno(errno, IoKind::kOpen);
  if (!S_ISREG(st.st_mode)) return dos::kAccessDenied;
  if (const int fl = ::fcntl(fd, F_GETFL); fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  const bool read_only_file = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;

  share::Request req;
  share::decode(open_mode, read_only_file, req);
  if (const DosError e = take_share(fd, fd_writable, req); e != dos::kOk) return e;

  if (create) {
    // Only now, with the sharing checked, may an existing file be emptied.
    for (;;) {
      if (::ftruncate(fd, 0) == 0) break;
      if (errno != EINTR) return dos_error_from_errno(errno, IoKind::kWrite);
    }
  }
  out = std::make_unique<HostFile>(guard.release(), resolved, open_mode, req, fd_writable, new_name);
  return dos::kOk;
}

}  // namespace

unsigned new_file_mode() {
  const char* v = std::getenv("VTLFILEMODE");
  if (v == nullptr || *v == '\0') return kOwnerOnly;
  unsigned m = 0;
  for (const char* p = v; *p != '\0'; ++p) {
    if (*p < '0' || *p > '7' || m > 07777) return kOwnerOnly;
    m = m * 8 + static_cast<unsigned>(*p - '0');
  }
  if ((m & ~0660u) != 0 || (m & kOwnerOnly) != kOwnerOnly) return kOwnerOnly;
  return m;
}

std::string resolve_name_case(std::string_view path) {
  std::string p(path);
  struct stat st{};
  if (p.empty() || ::lstat(p.c_str(), &st) == 0 || errno != ENOENT) return p;
  const std::string dir = folder_of(p);
  const std::string base(base_name(p));
  if (base.empty()) return p;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return p;
  std::string best;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (rt::equal_ascii_nocase(name, base) &&
        (best.empty() || name < best)) {
      best = name;
    }
  }
  ::closedir(d);
  if (best.empty()) return p;
  return p.substr(0, p.size() - base.size()) + best;
}

DosError HostFileSystem::open(std::string_view path, std::uint8_t open_mode, std::unique_ptr<File>& out) {
  return open_file(path, open_mode, false, out);
}

DosError HostFileSystem::create(std::string_view path, std::uint8_t open_mode, std::unique_ptr<File>& out) {
  return open_file(path, open_mode, true, out);
}

namespace {
DosError remove_entry(const std::string& resolved) {
  struct stat st{};
  if (::lstat(resolved.c_str(), &st) != 0) return dos_error_for_path(errno, resolved, IoKind::kOther);
  // Only files are removed: a link, a device node or a FIFO at the name of
  // one of the program's files was put there by someone else, and stays.
  if (!S_ISREG(st.st_mode)) return dos::kAccessDenied;
  if (file_in_use(resolved)) return dos::kAccessDenied;
  if (::unlink(resolved.c_str()) != 0) return dos_error_for_path(errno, resolved, IoKind::kOther);
  return dos::kOk;
}
}  // namespace

DosError HostFileSystem::remove(std::string_view path) {
  const std::string resolved = resolve_name_case(path);
  const DosError e = remove_entry(resolved);
  if (e == dos::kOk) sync_directory_of(resolved);  // a removed log must not come back after a stop
  return e;
}

DosError HostFileSystem::remove_unsynced(std::string_view path) { return remove_entry(resolve_name_case(path)); }

DosError HostFileSystem::rename(std::string_view from, std::string_view to) {
  const std::string source = resolve_name_case(from);
  struct stat st{};
  if (::lstat(source.c_str(), &st) != 0) return dos_error_for_path(errno, source, IoKind::kOther);
  if (S_ISREG(st.st_mode) && file_in_use(source)) return dos::kAccessDenied;

  const std::string target(to);
  const std::string existing = resolve_name_case(target);
  struct stat tst{};
  if (::lstat(existing.c_str(), &tst) == 0 && !(tst.st_dev == st.st_dev && tst.st_ino == st.st_ino)) {
    return dos::kAccessDenied;  // the target exists (perhaps in another letter case)
  }
  bool done = ::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
  if (!done && (errno == EINVAL || errno == ENOSYS)) {
    // The file system cannot refuse to replace: the test above has to do.
    done = ::rename(source.c_str(), target.c_str()) == 0;
  }
  if (!done) return errno == EEXIST ? dos::kAccessDenied : dos_error_for_path(errno, target, IoKind::kOther);
  sync_directory_of(target);
  if (directory_of(source) != directory_of(target)) sync_directory_of(source);
  return dos::kOk;
}

bool HostFileSystem::exists(std::string_view path) {
  struct stat st{};
  return ::stat(resolve_name_case(path).c_str(), &st) == 0;
}

bool HostFileSystem::is_plain_file(std::string_view path) {
  struct stat st{};
  return ::lstat(resolve_name_case(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool HostFileSystem::is_directory(std::string_view path) {
  struct stat st{};
  return ::stat(resolve_name_case(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace vtl::rt
