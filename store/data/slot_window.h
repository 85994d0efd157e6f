// The slots of the next entries of a key-order scan, read in the order they
// lie in the file.
//
// A scan in key order meets the slots in an order unrelated to where they
// lie, one read each. The window takes the record numbers of the scan's
// next entries (kFirstEntries of them, kGrowth times as many each time the
// scan has read the window to its end, up to as many as kBytes of slots
// hold), reads their slots in file order, slots near one another (at most
// kGap bytes apart) in one read of at most kReadBytes with the bytes between
// them, and serves them to the scan's NEXTs in key order from memory. Its
// memory is bounded by kBytes + kReadBytes whatever the size of the file.
//
// It serves a slot only to the read it was filled for: the record asked for
// must be the next one of the window, and any other read drops the window.
// A slot it could not read whole (a failed or short read) is not served: the
// scan reads that slot itself, when it comes to it, and reports what it
// finds there. Like the slot cache (store/data/slot_cache.h, which owns it and
// drops it with its blocks) it is used only for files no other program may
// write; it is filled only for a file open only for reading.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "runtime/fs/file_services.h"
#include "store/data/data_file.h"

namespace vtl::store {

class SlotWindow {
 public:
  static constexpr std::size_t kBytes = std::size_t{16} << 20;
  static constexpr std::size_t kGap = std::size_t{16} << 10;
  static constexpr std::size_t kReadBytes = std::size_t{1} << 20;

  // The entries of a window that follows none read to its end.
  static constexpr std::size_t kFirstEntries = 256;
  // The growth of a window over the one before, read to its end: fast, since
  // a window of slots close enough to be read together costs a pass over
  // the part of the file it spans, whatever its size.
  static constexpr std::size_t kGrowth = 16;

  // The most slots of slot_len bytes a window holds.
  static std::size_t capacity(std::size_t slot_len) {
    return slot_len == 0 ? 0 : (kBytes / slot_len > 0 ? kBytes / slot_len : 1);
  }

  // How many entries the next fill should take: kGrowth times as many as
  // the last window held when the scan read it to its end, up to the
  // capacity; kFirstEntries when there was none or the scan left it (a move
  // the other way, a new SET, a write), so that a short scan or a browse
  // that keeps turning back reads little ahead.
  std::size_t next_fill(std::size_t slot_len) const {
    const std::size_t most = capacity(slot_len);
    const bool used_up = !records_.empty() && next_ == records_.size();
    return std::min(most, used_up ? kGrowth * records_.size() : kFirstEntries);
  }

  // Whether record n is the one the window serves next.
  bool expects(RecordNumber n) const { return next_ < records_.size() && records_[next_] == n; }
  // Whether record n is the one the window serves next and it was read whole.
  bool ready(RecordNumber n) const { return expects(n) && whole_[next_] != 0; }

  // Reads the first `need` bytes of the slots of these records (the order
  // in which they will be asked for), replacing what the window held.
  // Records outside the file's slots are not read.
  void fill(rt::File& data, const DataFileHeader& header, std::span<const RecordNumber> records,
            std::size_t need);

  // Slot n when it is the next one the window expects and was read whole;
  // the window then moves past it. Empty otherwise, and when n is not the
  // one expected the window is dropped.
  std::span<const std::uint8_t> take(RecordNumber n);

  // Drops what the window holds (keeping its memory for the next fill).
  void clear();
  // Frees the memory.
  void release();

 private:
  // Room that is never cleared and, once taken, kept at its largest until
  // release(): a window's bytes are all written before they are served, and
  // only the pages written are ever backed by memory, so the room for the
  // largest window is taken once and the windows of a scan reuse it instead
  // of each clearing and freeing a new one.
  class Room {
   public:
    std::uint8_t* at_least(std::size_t n) {
      if (n > size_) {
        bytes_.reset(new std::uint8_t[n]);  // not value-initialised: not cleared
        size_ = n;
      }
      return bytes_.get();
    }
    std::uint8_t* data() const { return bytes_.get(); }
    void release() {
      bytes_.reset();
      size_ = 0;
    }

   private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
  };

  std::vector<RecordNumber> records_;  // in the order they are asked for
  std::vector<std::uint8_t> whole_;    // per record: its slot was read whole
  Room bytes_;                         // record i's slot at i * need_
  // Record number (high half) and index into records_ (low half), sorted:
  // the slots in file order.
  std::vector<std::uint64_t> order_;
  std::vector<std::uint64_t> sorted_;  // room for sorting order_
  Room run_;                           // one read
  std::size_t next_ = 0;
  std::size_t need_ = 0;
};

}  // namespace vtl::store
