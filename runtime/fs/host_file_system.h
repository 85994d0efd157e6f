// The host (POSIX) file services.
//
// Sharing modes are enforced between processes with open-file-description
// locks on reserved byte ranges far beyond any data: every open holds shared
// locks on the bytes that describe its access and sharing, and a new open
// tests those bytes for the holders it would conflict with (see
// share_rules.h). The locks belong to the open file description, so they
// conflict between two handles of one process as well, and they vanish with
// the process: a process that dies leaves nothing behind.
//
// Region locks are exclusive locks of the same kind on the data bytes.
// As under DOS, a region may not overlap another region locked through the
// same handle, and an unlock must name exactly a region locked before.
// Region locks are advisory: reads and writes are not checked against them.
//
// Durability: commit synchronises the file's data and, the first time for a
// file the handle created, its directory entry; remove and rename synchronise
// the directory before they return, so that a removed transaction log cannot
// reappear after a power loss.
//
// Creation: create never follows a symbolic link at the name (it is refused
// with error 5, and neither the link's target nor a new file behind it is
// touched). A new file is readable and writable by its owner only (0600),
// unless the environment setting VTLFILEMODE gives an octal mode of owner
// and group bits for a folder a group shares (0640 or 0660; the owner keeps
// read and write); that mode is set whatever the umask.
//
// When the exact name is missing, a file in the same directory whose name
// differs only in letter case is used (for open, create, exists,
// is_directory, remove and the source of rename).
#pragma once

#include <string>
#include <string_view>

#include "runtime/fs/file_services.h"

namespace vtl::rt {

class HostFileSystem final : public FileSystem {
 public:
  DosError open(std::string_view path, std::uint8_t open_mode, std::unique_ptr<File>& out) override;
  DosError create(std::string_view path, std::uint8_t open_mode, std::unique_ptr<File>& out) override;
  // A file open anywhere (any process, any handle) is not removed or renamed:
  // error 5, as DOS refuses it. Nor is anything but a file (a folder, a
  // symbolic link, a device node, a FIFO): error 5.
  DosError remove(std::string_view path) override;
  DosError remove_unsynced(std::string_view path) override;
  // Never replaces an existing target (error 5).
  DosError rename(std::string_view from, std::string_view to) override;
  bool exists(std::string_view path) override;
  bool is_directory(std::string_view path) override;
  bool is_plain_file(std::string_view path) override;
};

// The permissions of a new file of the program (data, key, memo, log and
// work files, and files a restore writes): 0600, or the octal mode
// VTLFILEMODE gives for a folder a group shares when it has only owner and
// group bits and keeps the owner's read and write (0640, 0660); any other
// value is not taken.
unsigned new_file_mode();

// The path itself when it exists; otherwise the path of an entry of the same
// directory whose name differs only in ASCII letter case (the first in byte
// order when several do); otherwise the path unchanged.
std::string resolve_name_case(std::string_view path);

namespace host_layout {
// The reserved lock bytes, far beyond the data of any file: one byte per
// property of an open. Region locks must end at or before kReservedBase.
inline constexpr std::uint64_t kReservedBase = std::uint64_t{1} << 62;
inline constexpr std::uint64_t kHasRead = kReservedBase + 0;
inline constexpr std::uint64_t kHasWrite = kReservedBase + 1;
inline constexpr std::uint64_t kDeniesRead = kReservedBase + 2;
inline constexpr std::uint64_t kDeniesWrite = kReservedBase + 3;
inline constexpr std::uint64_t kCompat = kReservedBase + 4;
inline constexpr std::uint64_t kNonCompat = kReservedBase + 5;
inline constexpr std::uint64_t kPropertyBytes = 6;
// Taken around the test-and-take of the property bytes so that two opens
// cannot both pass their tests before either holds its bytes.
inline constexpr std::uint64_t kGuard = kReservedBase + 8;
}  // namespace host_layout

}  // namespace vtl::rt
