#include "ui/list/list_source.h"

#include <string>

#include "core/globals.h"
#include "core/message_box.h"
#include "store/driver.h"
#include "store/errors.h"
#include "runtime/types/fixed_string.h"

namespace vtl::ui {

std::string StoreListSource::position() { return store::position(file_, key_); }

void StoreListSource::reset(std::string_view position) { store::reset(file_, key_, position); }

bool StoreListSource::next() { return step(true); }

bool StoreListSource::previous() { return step(false); }

bool StoreListSource::step(bool forward) {
  const store::ErrorCode e = forward ? store::next(file_) : store::previous(file_);
  if (e == store::err::kNone) return true;
  if (e == store::err::kRecordNotAvailable) return false;  // the end of the file
  const std::string message(rt::trim_right(store::error_message()));
  // The record stays current when only its note could not be read.
  const bool read = !store::position(file_, key_).empty();
  report(e, message);
  return read;
}

void StoreListSource::report(int code, const std::string& message) {
  if (*reported_ == code) return;
  *reported_ = code;
  const std::string name = rt::ascii_lower(file_.label_text());
  app::msgline1 = "Error reading the file: " + name;
  app::msgline2 = "Code:" + std::to_string(code) + ": " + message;
  app::msgline3 = "Run vitalogue db verify to check the files";
  app::showmessage();
}

void StoreListSource::set_start() { store::set_key_order(file_, key_); }

void StoreListSource::set_from_buffer() { store::set_key_order_by_value(file_, key_); }

void StoreListSource::clear_current() { store::get(file_, store::RecordNumber{0}); }

}  // namespace vtl::ui
