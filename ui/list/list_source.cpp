/*
 * Passes the list's reads and positioning on to the store driver for one file and key. Both read
 * directions go through step, where the error of each read is judged.
 */
#include "ui/list/list_source.h"

#include <cstdint>

#include "store/driver.h"

namespace vtl::ui {

std::string StoreListSource::position() { return store::position(file_, key_); }

void StoreListSource::reset(std::string_view position) { store::reset(file_, key_, position); }

bool StoreListSource::next() { return step(true); }

bool StoreListSource::previous() { return step(false); }

bool StoreListSource::step(bool forward) {
  return reads_.record_read(file_, key_, forward ? store::next(file_) : store::previous(file_));
}

void StoreListSource::set_start() { store::set_key_order(file_, key_); }

void StoreListSource::set_from_buffer() { store::set_key_order_by_value(file_, key_); }

// Record number 0 stands for no record, which is why find_moved refuses it.
void StoreListSource::clear_current() { store::get(file_, store::RecordNumber{0}); }

bool StoreListSource::find_moved(std::string_view position) {
  // A key position begins with the record number, four bytes from the
  // lowest.
  constexpr std::size_t kNumberBytes = 4;
  if (position.size() < kNumberBytes) return false;
  std::uint32_t number = 0;
  // The bytes 2C 01 00 00 give 300. The cast to unsigned char keeps bytes from 80 up from turning
  // negative and setting higher bits.
  for (std::size_t i = 0; i < kNumberBytes; ++i)
    number |= static_cast<std::uint32_t>(static_cast<unsigned char>(position[i])) << (8 * i);
  if (number == 0 || store::get(file_, store::RecordNumber{number}) != store::err::kNone) return false;
  return store::set_key_order_by_entry(file_, key_, number) == store::err::kNone;
}

}  // namespace vtl::ui
