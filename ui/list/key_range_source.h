// A list source that reads only the entries of a key between two values:
// the first page starts at the low end, the last page at the high end, and
// a read that runs past either end is the end of the list. Entries outside
// the range are never read, so a page costs the same however many entries
// lie before or after the range.
//
// The ends are the key's first `fixed` components as the record buffer
// holds them after `fill(low_or_high)` has set them (on a copy that is put
// back at once); the components after those are the lowest (low end) or
// highest (high end) values there are. The ends are taken again for every
// read, so that a list whose range follows variables (a chosen member, a
// date range the user types) always reads the range as it is now.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "store/keys/key_encoding.h"
#include "ui/list/list_reads.h"
#include "ui/list/list_source.h"

namespace vtl::ui {

enum class RangeEnd { low, high };

class KeyRangeSource : public ListSource {
 public:
  // `fill` sets the key fields of the record buffer to the end asked for.
  // Throws std::logic_error when the key's declaration cannot be read.
  KeyRangeSource(store::FileDeclaration& file, store::KeyDeclaration& key, std::size_t fixed,
                 std::function<void(RangeEnd)> fill);

  std::string position() override;
  void reset(std::string_view position) override;
  bool next() override;
  bool previous() override;
  void set_start() override;
  void set_from_buffer() override;
  void clear_current() override;
  void hold_bounds(bool held) override;

 private:
  // The encoded value of one end (kept until the next call for that end,
  // or while the bounds are held).
  const std::vector<std::uint8_t>& end_value(RangeEnd end);
  // The entry of one end as a position string (record number, value).
  std::string end_position(RangeEnd end);
  // <0, 0, >0 as the current entry lies below, in or above the range.
  int where_current();
  // NEXT (forward) or PREVIOUS kept inside the range.
  bool step(bool forward);

  store::FileDeclaration& file_;
  store::KeyDeclaration& key_;
  std::size_t fixed_bytes_ = 0;
  std::function<void(RangeEnd)> fill_;
  store::KeyShape shape_;
  bool from_ends_ = false;  // set_start: the next read starts at an end
  // The encoded ends; while held (hold_bounds), worked out once.
  bool bounds_held_ = false;
  std::vector<std::uint8_t> low_, high_;
  std::vector<std::uint8_t> saved_record_;
  std::vector<std::uint8_t> current_value_;
  ListReads reads_;         // failed reads reported, never taken for the end
};

}  // namespace vtl::ui
