#include "ui/list/list_source.h"

#include "store/driver.h"

namespace vtl::ui {

std::string StoreListSource::position() { return store::position(file_, key_); }

void StoreListSource::reset(std::string_view position) { store::reset(file_, key_, position); }

bool StoreListSource::next() { return store::next(file_) == store::err::kNone; }

bool StoreListSource::previous() { return store::previous(file_) == store::err::kNone; }

void StoreListSource::set_start() { store::set_key_order(file_, key_); }

void StoreListSource::set_from_buffer() { store::set_key_order_by_value(file_, key_); }

void StoreListSource::clear_current() { store::get(file_, store::RecordNumber{0}); }

}  // namespace vtl::ui
