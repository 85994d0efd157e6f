/*
 * Maps a record number to a block, a place and an index, and returns a view into that block's
 * bytes. The reading path loads a block when its place holds another one or an older generation,
 * and its miss count decides whether blocks are used at all. The const lookup shares the places
 * but changes nothing. Returned spans point into the cache's own memory, so a later read or a
 * release can invalidate them.
 */
#include "store/data/slot_cache.h"

#include <algorithm>

namespace vtl::store {

std::span<const std::uint8_t> SlotCache::slot(rt::File& data, const DataFileHeader& header,
                                              RecordNumber n, std::size_t need) {
  const std::size_t slot_len = header.slot_length();
  const RecordNumber count = header.slot_count();
  if (n == 0 || n > count || slot_len == 0 || slot_len < need) return {};
  if (places_.empty()) places_.resize(kPlaces);
  // With 100-byte slots a block holds 32768 / 100 = 327 of them, so record 328 is index 0 of block
  // 1.
  const std::size_t per_block = std::max<std::size_t>(1, kBlockBytes / slot_len);
  const std::uint64_t block = (n - 1) / per_block;
  const std::uint64_t tag = block + 1;
  Place& p = places_[block % kPlaces];

  // The first use of a place is no miss; only a change of block counts.
  if (p.touched != 0 && p.touched != tag) ++misses_;
  p.touched = tag;
  if (++reads_ == kWindow) {
    // A block read costs several single reads: it pays only when most
    // reads find their block still there.
    const bool bypass = misses_ * 4 > reads_;
    // Only the bytes are freed: the places stay, since touched must go on noting blocks during
    // bypass.
    if (bypass && !bypass_)
      for (Place& q : places_) {
        std::vector<std::uint8_t>().swap(q.bytes);
        q.block = 0;
      }
    bypass_ = bypass;
    reads_ = misses_ = 0;
  }
  if (bypass_) return {};

  const std::size_t index = static_cast<std::size_t>((n - 1) % per_block);
  if (p.block != tag || p.generation != generation_) {
    const std::uint64_t first = block * per_block + 1;
    const std::size_t slots = static_cast<std::size_t>(std::min<std::uint64_t>(per_block, count - first + 1));
    // Marked empty before its bytes are overwritten, so a failed read cannot leave the old tag on
    // them.
    p.block = 0;
    p.bytes.resize(slots * slot_len);
    rt::IoResult r = data.read_at(header.slot_offset(static_cast<RecordNumber>(first)), p.bytes);
    if (!r.ok()) return {};
    p.block = tag;
    p.generation = generation_;
    p.slots = static_cast<std::uint32_t>(r.count / slot_len);
  }
  if (index >= p.slots) return {};
  return std::span<const std::uint8_t>(p.bytes).subspan(index * slot_len, need);
}

std::span<const std::uint8_t> SlotCache::held_slot(const DataFileHeader& header, RecordNumber n,
                                                   std::size_t need) const {
  const std::size_t slot_len = header.slot_length();
  if (bypass_ || places_.empty() || n == 0 || n > header.slot_count() || slot_len == 0 ||
      slot_len < need)
    return {};
  const std::size_t per_block = std::max<std::size_t>(1, kBlockBytes / slot_len);
  const std::uint64_t block = (n - 1) / per_block;
  const Place& p = places_[block % kPlaces];
  const std::size_t index = static_cast<std::size_t>((n - 1) % per_block);
  if (p.block != block + 1 || p.generation != generation_ || index >= p.slots) return {};
  return std::span<const std::uint8_t>(p.bytes).subspan(index * slot_len, need);
}

void SlotCache::release() {
  std::vector<Place>().swap(places_);
  window_.release();
  ++generation_;
  bypass_ = false;
  reads_ = misses_ = 0;
}

}  // namespace vtl::store
