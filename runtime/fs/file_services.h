// Host file services with DOS semantics: access and sharing modes enforced
// between processes, region locks, and failures reported as DOS error numbers.
//
// Everything the data store does to a disk goes through FileSystem and File.
// Three implementations exist: the host (POSIX) one, an in-memory one, and a
// fault-injecting wrapper used by the tests to prove that nothing is lost when
// a read, write or commit fails or the machine stops half-way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "runtime/fs/dos_error.h"

namespace vtl::rt {

// The open mode byte: access in the low two bits, sharing in bits 4-6.
namespace mode {
inline constexpr std::uint8_t kRead = 0x00;
inline constexpr std::uint8_t kWrite = 0x01;
inline constexpr std::uint8_t kReadWrite = 0x02;
inline constexpr std::uint8_t kAccessMask = 0x03;
inline constexpr std::uint8_t kCompat = 0x00;
inline constexpr std::uint8_t kDenyAll = 0x10;
inline constexpr std::uint8_t kDenyWrite = 0x20;
inline constexpr std::uint8_t kDenyRead = 0x30;
inline constexpr std::uint8_t kDenyNone = 0x40;
inline constexpr std::uint8_t kShareMask = 0x70;
}  // namespace mode

struct IoResult {
  DosError error = dos::kOk;
  std::size_t count = 0;  // bytes transferred
  bool ok() const { return error == dos::kOk; }
};

// An open file. Closing happens in the destructor (the handle is RAII); the
// sharing mode and every region lock taken through it go with it.
class File {
 public:
  virtual ~File() = default;
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Positional primitives. A read past the end returns fewer bytes, no error.
  virtual IoResult read_at(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
  virtual IoResult write_at(std::uint64_t offset, std::span<const std::uint8_t> data) = 0;
  virtual DosError size(std::uint64_t& out) = 0;
  virtual DosError truncate(std::uint64_t size) = 0;
  // Durably stores every write made so far (fdatasync).
  virtual DosError commit() = 0;
  // True when commit() may run on another thread while other handles are
  // used (the host's files); doubles that count or fault operations in
  // order say no.
  virtual bool commits_concurrently() const { return false; }
  // The bytes [offset, offset + length) in place, without a copy, when the
  // file can give them so (a host file that no one else may write while
  // this handle is open); empty otherwise, and the caller reads them. A
  // view stays good until the next write, cut or view through the handle.
  virtual std::span<const std::uint8_t> view(std::uint64_t offset, std::size_t length) {
    (void)offset;
    (void)length;
    return {};
  }
  // A lock of a byte range that conflicts between processes (and between two
  // handles of one process). kLockViolation when another holder has it.
  virtual DosError lock_region(std::uint64_t offset, std::uint64_t length) = 0;
  virtual DosError unlock_region(std::uint64_t offset, std::uint64_t length) = 0;
  virtual const std::string& path() const = 0;
  virtual std::uint8_t open_mode() const = 0;

  // DOS-style sequential access on a current position.
  std::uint64_t tell() const { return pos_; }
  void seek(std::uint64_t pos) { pos_ = pos; }
  IoResult read(std::span<std::uint8_t> out) {
    IoResult r = read_at(pos_, out);
    pos_ += r.count;
    return r;
  }
  IoResult write(std::span<const std::uint8_t> data) {
    IoResult r = write_at(pos_, data);
    pos_ += r.count;
    return r;
  }
  // Cuts the file at the current position.
  DosError cut() { return truncate(pos_); }

 private:
  std::uint64_t pos_ = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens an existing file. When the exact name is missing but one differing
  // only in letter case exists, that one is opened.
  virtual DosError open(std::string_view path, std::uint8_t open_mode, std::unique_ptr<File>& out) = 0;
  // Creates a file or truncates an existing one, then opens it.
  virtual DosError create(std::string_view path, std::uint8_t open_mode, std::unique_ptr<File>& out) = 0;
  virtual DosError remove(std::string_view path) = 0;
  // remove, where the file system would make the removal durable at once,
  // without waiting for that: for a name whose return after a stop does
  // no harm.
  virtual DosError remove_unsynced(std::string_view path) { return remove(path); }
  virtual DosError rename(std::string_view from, std::string_view to) = 0;
  // True for any entry, a directory too.
  virtual bool exists(std::string_view path) = 0;
  virtual bool is_directory(std::string_view path) = 0;
  // True when the name is a regular file itself: not a symbolic link (to
  // whatever it leads), a directory, a FIFO or a device node.
  virtual bool is_plain_file(std::string_view path) { return exists(path) && !is_directory(path); }
};

// The file system every component uses; the host one unless a test installs
// another. Returns the previous one from set_file_system.
FileSystem& file_system();
FileSystem* set_file_system(FileSystem* fs);
FileSystem& host_file_system();

// RAII: installs a file system for the lifetime of the object (tests).
class ScopedFileSystem {
 public:
  explicit ScopedFileSystem(FileSystem& fs) : previous_(set_file_system(&fs)) {}
  ~ScopedFileSystem() { set_file_system(previous_); }
  ScopedFileSystem(const ScopedFileSystem&) = delete;
  ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

}  // namespace vtl::rt
