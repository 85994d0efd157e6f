/*
 * The file is split at disk_size_: bytes below it live in the inner file, bytes from it on in the
 * tail, and a held header covers the front. write_at chooses between holding a write and passing
 * it on; write_out empties both buffers and moves disk_size_ forward. The tail records no offset
 * of its own, so disk_size_ must be known before anything is held.
 */
#include "store/data/held_writes.h"

#include <algorithm>

namespace vtl::store {

HeldWrites::HeldWrites(std::unique_ptr<rt::File> inner, std::size_t header_size)
    : inner_(std::move(inner)), header_size_(header_size) {}

HeldWrites::~HeldWrites() { write_out(); }

// Asks the inner file once and then relies on the copy, which write_out and write_at keep current.
rt::DosError HeldWrites::disk_size(std::uint64_t& out) {
  if (!size_known_) {
    if (rt::DosError e = inner_->size(disk_size_); e != rt::dos::kOk) return e;
    size_known_ = true;
  }
  out = disk_size_;
  return rt::dos::kOk;
}

rt::DosError HeldWrites::write_out() {
  if (!tail_.empty()) {
    const rt::IoResult r = inner_->write_at(disk_size_, tail_);
    if (!r.ok() || r.count != tail_.size()) {
      inner_->truncate(disk_size_);
      return r.ok() ? rt::dos::kHandleDiskFull : r.error;
    }
    disk_size_ += tail_.size();
    tail_.clear();
  }
  if (header_held_) {
    const rt::IoResult r = inner_->write_at(0, header_);
    if (!r.ok()) return r.error;
    if (r.count != header_.size()) return rt::dos::kHandleDiskFull;
    header_held_ = false;
    disk_size_ = std::max<std::uint64_t>(disk_size_, header_.size());
  }
  return rt::dos::kOk;
}

rt::IoResult HeldWrites::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  rt::IoResult r = inner_->read_at(offset, out);
  if (!r.ok() || !holds()) return r;
  const std::uint64_t end = offset + out.size();
  if (header_held_ && offset < header_.size()) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(end, header_.size()) - offset);
    std::copy_n(header_.begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
    r.count = std::max(r.count, n);
  }
  // With disk_size_ 1000, a tail of 200 and a read of 200 bytes at 900, the inner file supplies
  // 100 bytes; from is 1000 and to is 1100, so 100 tail bytes land at out + 100 and the count
  // becomes 200.
  if (!tail_.empty() && end > disk_size_) {
    const std::uint64_t from = std::max(offset, disk_size_);
    const std::uint64_t to = std::min<std::uint64_t>(end, disk_size_ + tail_.size());
    if (from < to) {
      std::copy_n(tail_.begin() + static_cast<std::ptrdiff_t>(from - disk_size_),
                  static_cast<std::size_t>(to - from),
                  out.begin() + static_cast<std::ptrdiff_t>(from - offset));
      r.count = std::max<std::size_t>(r.count, static_cast<std::size_t>(to - offset));
    }
  }
  return r;
}

rt::IoResult HeldWrites::write_at(std::uint64_t offset, std::span<const std::uint8_t> data) {
  std::uint64_t disk = 0;
  if (rt::DosError e = disk_size(disk); e != rt::dos::kOk) return {e, 0};
  // A file still shorter than its header is written directly, so a held header covers bytes that
  // exist on disk.
  if (holding_ && disk >= header_size_) {
    if (offset == 0 && data.size() == header_size_) {
      header_.assign(data.begin(), data.end());
      header_held_ = true;
      return {rt::dos::kOk, data.size()};
    }
    // A held write may overwrite or extend the tail but not leave a gap after it; one that starts
    // below disk goes to the inner file.
    if (offset >= disk && offset <= disk + tail_.size()) {
      // A full tail goes out before it grows further.
      if (tail_.size() >= kSpillBytes && offset == disk + tail_.size()) {
        if (rt::DosError e = write_out(); e != rt::dos::kOk) return {e, 0};
        disk = disk_size_;
      }
      const std::size_t at = static_cast<std::size_t>(offset - disk);
      // Room for a whole spill at once: the tail does not move while it grows.
      if (tail_.capacity() < kSpillBytes) tail_.reserve(kSpillBytes + data.size());
      if (at == tail_.size()) {
        tail_.insert(tail_.end(), data.begin(), data.end());
      } else {
        if (tail_.size() < at + data.size()) tail_.resize(at + data.size());
        std::copy(data.begin(), data.end(), tail_.begin() + static_cast<std::ptrdiff_t>(at));
      }
      return {rt::dos::kOk, data.size()};
    }
  }
  // Even a write that touches neither buffer sends them out first, which keeps the writes in the
  // order they were made.
  if (holds()) {
    if (rt::DosError e = write_out(); e != rt::dos::kOk) return {e, 0};
  }
  const rt::IoResult r = inner_->write_at(offset, data);
  if (r.ok()) disk_size_ = std::max<std::uint64_t>(disk_size_, offset + r.count);
  return r;
}

std::span<const std::uint8_t> HeldWrites::view(std::uint64_t offset, std::size_t length) {
  if (holds()) {
    std::uint64_t disk = 0;
    // An empty view is the answer for a range that reaches into the tail, as it is for one that
    // meets the held header.
    if (disk_size(disk) != rt::dos::kOk || offset + length > disk) return {};
    if (header_held_ && offset < header_.size()) return {};
  }
  return inner_->view(offset, length);
}

rt::DosError HeldWrites::size(std::uint64_t& out) {
  if (rt::DosError e = disk_size(out); e != rt::dos::kOk) return e;
  out += tail_.size();
  return rt::dos::kOk;
}

rt::DosError HeldWrites::truncate(std::uint64_t size) {
  // The cut may fall inside the tail, so the tail has to be on disk first.
  if (rt::DosError e = write_out(); e != rt::dos::kOk) return e;
  const rt::DosError e = inner_->truncate(size);
  // Forgotten even when the cut fails, so the next call asks the inner file for the real size.
  size_known_ = false;
  return e;
}

rt::DosError HeldWrites::commit() {
  if (rt::DosError e = write_out(); e != rt::dos::kOk) return e;
  return inner_->commit();
}

}  // namespace vtl::store
