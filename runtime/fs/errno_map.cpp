/*
 * Turns errno values into DOS error numbers. One function is a plain switch on the value, with the
 * kind of operation deciding the codes that differ between locks, reads and writes. The other
 * looks at the disk for ENOENT alone and hands every other value to that switch.
 */
#include "runtime/fs/errno_map.h"
#include "runtime/fs/path_names.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace vtl::rt {

DosError dos_error_from_errno(int err, IoKind kind) {
  switch (err) {
    case 0:
      return dos::kOk;
    case ENOENT:
      return dos::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos::kTooManyOpenFiles;
    case EACCES:
      // fcntl reports a held lock as EACCES on some systems.
      return kind == IoKind::kLock ? dos::kLockViolation : dos::kAccessDenied;
    case EAGAIN:
      return kind == IoKind::kLock ? dos::kLockViolation : dos::kGeneralFailure;
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    case ENOTEMPTY:
      return dos::kAccessDenied;
    case EBADF:
      return dos::kInvalidHandle;
    case ENOMEM:
      return dos::kInsufficientMemory;
    case EEXIST:
      return dos::kFileExists;
    case EXDEV:
      return dos::kNotSameDevice;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos::kHandleDiskFull;
    case ENOLCK:
      return dos::kSharingBufferExceeded;
    case EDEADLK:
      return dos::kLockViolation;
    case EINVAL:
      // For locks: the file system offers no locks ("function not supported").
      return dos::kInvalidFunction;
    case EIO:
      if (kind == IoKind::kWrite) return dos::kWriteFault;
      if (kind == IoKind::kRead) return dos::kReadFault;
      return dos::kGeneralFailure;
    // Values without a case of their own end here, so a nonzero err never comes back as kOk.
    default:
      return dos::kGeneralFailure;
  }
}

DosError dos_error_for_path(int err, std::string_view path, IoKind kind) {
  if (err == ENOENT) {
    const std::string dir = directory_of(path);
    if (!dir.empty() && dir != "/") {
      struct stat st{};
      // With dir "a/b", a missing "a/b" or one that is a plain file gives Path Not Found. This
      // stat may overwrite errno, but err is a copy.
      if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dos::kPathNotFound;
    }
    return dos::kFileNotFound;
  }
  return dos_error_from_errno(err, kind);
}

}  // namespace vtl::rt
