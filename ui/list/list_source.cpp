/*
 * Passes the list operations straight to the store for one file and key, with no range limit. next
 * and previous share step, where record_read turns the store's error code into whether there is a
 * record to list.
 */
#include "ui/list/list_source.h"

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

void StoreListSource::clear_current() { store::get(file_, store::RecordNumber{0}); }

}  // namespace vtl::ui
