#include "ui/list/key_range_source.h"

#include <algorithm>
#include <stdexcept>

#include "store/driver.h"

namespace vtl::ui {

namespace {

std::string as_string(std::span<const std::uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

KeyRangeSource::KeyRangeSource(store::FileDeclaration& file, store::KeyDeclaration& key, std::size_t fixed,
                               std::function<void(RangeEnd)> fill)
    : file_(file), key_(key), fill_(std::move(fill)) {
  if (store::KeyShape::from_declaration(file, key, shape_) != store::err::kNone)
    throw std::logic_error("key " + std::string(key.name) + " cannot be read");
  const auto components = shape_.components();
  // With component sizes 4 and 2, fixed = 1 gives 4 bytes; fixed = 0 leaves the whole value open.
  for (std::size_t i = 0; i < fixed && i < components.size(); ++i) fixed_bytes_ += components[i].size;
}

const std::vector<std::uint8_t>& KeyRangeSource::end_value(RangeEnd end) {
  std::vector<std::uint8_t>& value = end == RangeEnd::low ? low_ : high_;
  if (bounds_held_ && !value.empty()) return value;
  saved_record_.assign(file_.record.begin(), file_.record.end());
  fill_(end);
  value.resize(shape_.key_length());
  shape_.encode_value(file_.record, value);
  std::copy(saved_record_.begin(), saved_record_.end(), file_.record.begin());
  std::fill(value.begin() + static_cast<std::ptrdiff_t>(std::min(fixed_bytes_, value.size())), value.end(),
            end == RangeEnd::low ? 0x00 : 0xFF);
  return value;
}

std::string KeyRangeSource::end_position(RangeEnd end) {
  // Record numbers count from 1; the high end stands after every record
  // of its value.
  const std::string record = end == RangeEnd::low ? std::string(4, '\0') : std::string(4, '\xFF');
  return record + as_string(end_value(end));
}

int KeyRangeSource::where_current() {
  // The record just read is in the buffer: its key value is the entry's.
  current_value_.resize(shape_.key_length());
  shape_.encode_value(file_.record, current_value_);
  const std::span<const std::uint8_t> value(current_value_);
  if (shape_.compare_values(value, end_value(RangeEnd::low)) < 0) return -1;
  if (shape_.compare_values(value, end_value(RangeEnd::high)) > 0) return 1;
  return 0;
}

std::string KeyRangeSource::position() { return store::position(file_, key_); }

void KeyRangeSource::reset(std::string_view position) {
  // Cancels a pending start at an end, which would otherwise replace this position in step.
  from_ends_ = false;
  store::reset(file_, key_, position);
}

bool KeyRangeSource::step(bool forward) {
  // Reading forward starts (or goes on from outside the range) at the low
  // end, backward at the high end.
  const RangeEnd from = forward ? RangeEnd::low : RangeEnd::high;
  const auto read = [&] {
    return reads_.record_read(file_, key_, forward ? store::next(file_) : store::previous(file_));
  };
  if (from_ends_) {
    from_ends_ = false;
    store::reset(file_, key_, end_position(from));
  }
  if (!read()) return false;
  int where = where_current();
  if (forward ? where < 0 : where > 0) {
    // Read on from outside the range on the side the read came from (a
    // record the form moved there): go straight to that end.
    store::reset(file_, key_, end_position(from));
    if (!read()) return false;
    where = where_current();
  }
  // An entry still outside after the one jump, as when the range is empty, also ends the list.
  return where == 0;
}

bool KeyRangeSource::next() { return step(true); }

bool KeyRangeSource::previous() { return step(false); }

void KeyRangeSource::set_start() {
  from_ends_ = true;
  store::set_key_order(file_, key_);
}

void KeyRangeSource::set_from_buffer() {
  from_ends_ = false;
  store::set_key_order_by_value(file_, key_);
}

void KeyRangeSource::hold_bounds(bool held) {
  bounds_held_ = held;
  low_.clear();
  high_.clear();
}

void KeyRangeSource::clear_current() { store::get(file_, store::RecordNumber{0}); }

}  // namespace vtl::ui
