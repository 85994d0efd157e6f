/*
 * Loads the slots of a list of records with few reads and hands them back in the order of that
 * list. Filling sorts the record numbers, joins close neighbours into runs, and copies each slot
 * from the run to the position its record has in the list. Taking then steps through the list, so
 * fill must come first and the takes must follow its order.
 */
#include "store/data/slot_window.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vtl::store {

namespace {

// Sorts by the high half (a record number), keeping the order of equal
// ones: three passes of a radix sort, 11, 11 and 10 bits.
void sort_by_record(std::vector<std::uint64_t>& v, std::vector<std::uint64_t>& scratch) {
  scratch.resize(v.size());
  // The shifts are 32, 43 and 54; the last pass sees only the 10 bits left. Each pass must be
  // stable, or it would undo the order made by the one before.
  for (int shift = 32; shift < 64; shift += 11) {
    std::array<std::uint32_t, 2048> count{};
    for (std::uint64_t x : v) ++count[(x >> shift) & 0x7FF];
    std::uint32_t at = 0;
    // Turns the counts into start positions: counts 2, 0, 3 become 0, 2, 2.
    for (std::uint32_t& c : count) {
      const std::uint32_t n = c;
      c = at;
      at += n;
    }
    for (std::uint64_t x : v) scratch[count[(x >> shift) & 0x7FF]++] = x;
    v.swap(scratch);
  }
}

}  // namespace

void SlotWindow::fill(rt::File& data, const DataFileHeader& header,
                      std::span<const RecordNumber> records, std::size_t need) {
  clear();
  const std::size_t slot_len = header.slot_length();
  if (need == 0 || slot_len < need || records.empty()) return;
  const std::size_t most = capacity(slot_len);
  if (records.size() > most) records = records.first(most);
  need_ = need;
  records_.assign(records.begin(), records.end());
  whole_.assign(records_.size(), 0);
  // Room for the largest window this file's slots allow, taken once.
  bytes_.at_least(most * need_);
  order_.clear();
  const RecordNumber count = header.slot_count();
  for (std::size_t i = 0; i < records_.size(); ++i)
    if (records_[i] >= 1 && records_[i] <= count)
      order_.push_back(std::uint64_t{records_[i]} << 32 | i);
  sort_by_record(order_, sorted_);
  auto record = [&](std::size_t k) { return static_cast<RecordNumber>(order_[k] >> 32); };
  auto index = [&](std::size_t k) { return static_cast<std::size_t>(order_[k] & 0xFFFFFFFFu); };

  // One read for each run of slots close to one another.
  for (std::size_t i = 0; i < order_.size();) {
    const RecordNumber first = record(i);
    std::size_t j = i + 1;
    while (j < order_.size()) {
      // Measured from slot start to slot start, hence the extra slot_len in the test below. With
      // 100-byte slots the limit is 16484, so records 164 apart share a read and records 165 apart
      // do not.
      const std::uint64_t gap = std::uint64_t{record(j) - record(j - 1)} * slot_len;
      const std::uint64_t span = std::uint64_t{record(j) - first} * slot_len + need;
      if (gap > kGap + slot_len || span > kReadBytes) break;
      ++j;
    }
    const RecordNumber last = record(j - 1);
    const std::size_t length = static_cast<std::size_t>(last - first) * slot_len + need;
    // A single slot may need more than kReadBytes, so the longer of the two is taken.
    std::uint8_t* const run = run_.at_least(std::max(length, kReadBytes));
    const rt::IoResult r = data.read_at(header.slot_offset(first), std::span(run, length));
    // A failed read serves nothing of its run; a short one the slots it
    // holds whole.
    const std::size_t got = r.ok() ? r.count : 0;
    for (std::size_t k = i; k < j; ++k) {
      const std::size_t at = index(k);
      const std::size_t from = static_cast<std::size_t>(record(k) - first) * slot_len;
      if (from + need > got) continue;
      std::memcpy(bytes_.data() + at * need_, run + from, need);
      whole_[at] = 1;
    }
    i = j;
  }
}

std::span<const std::uint8_t> SlotWindow::take(RecordNumber n) {
  if (!expects(n)) {
    clear();
    return {};
  }
  // Moves on even when the slot was not read whole, so the window stays in step with the scan.
  const std::size_t i = next_++;
  if (whole_[i] == 0) return {};
  return std::span<const std::uint8_t>(bytes_.data() + i * need_, need_);
}

// Emptying records_ is enough: expects() then fails before whole_ or the bytes are looked at, and
// next_fill() starts small again.
void SlotWindow::clear() {
  records_.clear();
  next_ = 0;
}

void SlotWindow::release() {
  std::vector<RecordNumber>().swap(records_);
  std::vector<std::uint8_t>().swap(whole_);
  bytes_.release();
  std::vector<std::uint64_t>().swap(order_);
  std::vector<std::uint64_t>().swap(sorted_);
  run_.release();
  next_ = 0;
  need_ = 0;
}

}  // namespace vtl::store
