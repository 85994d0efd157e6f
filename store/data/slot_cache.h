// Read-ahead of record slots for sequential reading (NEXT and PREVIOUS).
//
// A NEXT in record order reads the slot after the one before, and a NEXT in
// key order often reads a slot near one read shortly before (records added
// in key order). Instead of one read per slot the cache reads a block of
// consecutive slots at once and serves the following reads of that block
// from memory.
//
// Blocks are direct-mapped: block b (slots b*S+1 .. b*S+S) goes to place
// b % kPlaces. Memory grows with the blocks actually read, up to
// kPlaces * kBlockBytes. When the reads keep landing in blocks that have
// been pushed out (the records are read in an order unrelated to their
// numbers, in a file larger than the cache), the cache frees its blocks and
// reads single slots, as without it, until the pattern changes; it keeps
// noting which blocks the reads fall in to notice that.
//
// The cache never serves a slot written after its block was read: forget()
// drops every block, and the store calls it before every operation that
// may write (see ops::before_operation) and after the writes a read makes
// itself (holding and releasing a record). It is used only for files that
// no other program may write while they are open (share modes deny-all and
// deny-write): the data header's change stamp, which is all another
// station's write leaves behind, is too coarse to notice every change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/fs/file_services.h"
#include "store/data/data_file.h"
#include "store/data/slot_window.h"

namespace vtl::store {

class SlotCache {
 public:
  // Bytes of slots read at a time.
  static constexpr std::size_t kBlockBytes = std::size_t{32} << 10;
  // Blocks kept: at most 32 MiB of slots, so that a file of up to 32 MiB
  // read in any order is read from the disk once.
  static constexpr std::size_t kPlaces = 1024;
  // Reads between two looks at whether reading blocks pays.
  static constexpr std::uint32_t kWindow = 1024;

  // The first `need` bytes of slot n (record header and image) from
  // memory, reading its block first when needed; an empty span when the
  // cache does not serve it (the caller then reads the slot itself, with
  // its own handling of a short or failed read).
  std::span<const std::uint8_t> slot(rt::File& data, const DataFileHeader& header, RecordNumber n,
                                     std::size_t need);

  // Slot n's bytes when its block is in memory and current, without
  // reading or counting anything (for prefetching); empty otherwise.
  std::span<const std::uint8_t> held_slot(const DataFileHeader& header, RecordNumber n,
                                          std::size_t need) const;

  // The slots of a key-order scan read together (store/data/slot_window.h);
  // dropped with the blocks.
  SlotWindow& window() { return window_; }

  // Drops every block read so far.
  void forget() {
    ++generation_;
    window_.clear();
  }
  // Frees the memory.
  void release();

 private:
  struct Place {
    std::uint64_t block = 0;       // block number + 1 of the bytes held; 0 none
    std::uint64_t touched = 0;     // block number + 1 last asked for here
    std::uint64_t generation = 0;  // generation_ when the bytes were read
    std::uint32_t slots = 0;       // whole slots held
    std::vector<std::uint8_t> bytes;
  };

  std::vector<Place> places_;
  SlotWindow window_;
  std::uint64_t generation_ = 1;
  bool bypass_ = false;
  std::uint32_t reads_ = 0;   // in the current window
  std::uint32_t misses_ = 0;  // reads of a block pushed out by another
};

}  // namespace vtl::store
