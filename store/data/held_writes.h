// The data file's header and tail held in memory while commits wait.
//
// Under STREAM every ADD writes its new slot at the end of the data file and
// then the data file header. Held here, those bytes reach the system in a
// few large writes instead of two small ones per record: the header (the
// only write at offset 0 of exactly its size) is kept, and the slots
// written at or past the end of the file are gathered into one tail. They
// go out, the tail first and then the header, when the tail reaches
// kSpillBytes, at commit() (FLUSH and CLOSE commit the data file), before
// any write elsewhere that touches them, before a cut, and when commits
// come back on. Reads see the held bytes, and the size counts the tail, so
// that the store (and the undo of a record write) sees the file as if
// every write had been made.
//
// Crashes: the header on disk never counts a slot that is not on disk (it
// is written after the tail), so a stop leaves the records of the last
// FLUSH or spill, and at worst slots past the last one the header counts;
// the stale-keys marker that STREAM sets makes the next OPEN ask for the
// keys to be rebuilt. Used only for files no one else may write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "runtime/fs/file_services.h"

namespace vtl::store {

class HeldWrites final : public rt::File {
 public:
  static constexpr std::size_t kSpillBytes = std::size_t{1} << 20;

  HeldWrites(std::unique_ptr<rt::File> inner, std::size_t header_size);
  ~HeldWrites() override;  // writes what is held; an error is lost here

  // While on, header and tail writes are held. Turning it off writes
  // nothing yet: the next write, cut or commit writes what is held first.
  void set_holding(bool on) { holding_ = on; }
  bool holds() const { return header_held_ || !tail_.empty(); }
  // Writes the held tail, then the held header. On a failure what is held
  // stays held, and a tail written in part is cut off again.
  rt::DosError write_out();

  rt::IoResult read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;
  rt::IoResult write_at(std::uint64_t offset, std::span<const std::uint8_t> data) override;
  rt::DosError size(std::uint64_t& out) override;
  rt::DosError truncate(std::uint64_t size) override;
  rt::DosError commit() override;
  bool commits_concurrently() const override { return inner_->commits_concurrently(); }
  // Views of bytes the disk holds as they are (nothing held over them).
  std::span<const std::uint8_t> view(std::uint64_t offset, std::size_t length) override;
  rt::DosError lock_region(std::uint64_t offset, std::uint64_t length) override {
    return inner_->lock_region(offset, length);
  }
  rt::DosError unlock_region(std::uint64_t offset, std::uint64_t length) override {
    return inner_->unlock_region(offset, length);
  }
  const std::string& path() const override { return inner_->path(); }
  std::uint8_t open_mode() const override { return inner_->open_mode(); }

 private:
  rt::DosError disk_size(std::uint64_t& out);

  std::unique_ptr<rt::File> inner_;
  std::size_t header_size_;
  bool holding_ = false;
  bool header_held_ = false;
  std::vector<std::uint8_t> header_;
  std::vector<std::uint8_t> tail_;  // the bytes from disk_size_ on
  std::uint64_t disk_size_ = 0;     // the file's size on disk, once known
  bool size_known_ = false;
};

}  // namespace vtl::store
