/*
 * Settles in the constructor whether a change or delete form may open on its record, and gives up
 * the hold in the destructor. The form learns the outcome from the state, which stays none when
 * the program is not shared, the request is another one or the file has no current record.
 */
#include "ui/common/record_hold.h"

#include <string>

#include "core/access_mode.h"
#include "core/message_box.h"
#include "store/driver.h"
#include "store/errors.h"
#include "ui/common/form_support.h"

namespace vtl::ui {

bool held_elsewhere_box(bool ask) {
  // "This record is being changed at another station", on two lines.
  if (ask) return app::askmessage("This record is being changed", "at another station", "View it read-only, or go back?", "&View");
  app::showmessage("This record is being changed", "at another station", "It cannot be saved or deleted here");
  return false;
}

RecordHold::RecordHold(store::FileDeclaration& file, int request) : file_(file) {
  if (!app::shared() || (request != kRequestChange && request != kRequestDelete)) return;
  const store::RecordNumber record = store::pointer(file_);
  if (record == 0) return;
  store::hold(file_, kHoldLimitTenths);
  switch (store::get(file_, record)) {
    case store::err::kNone:
      state_ = State::held;
      return;
    case store::err::kRecordAlreadyHeld:
      // The record is read again after the question, with no new HOLD; if that read fails, the
      // form goes back even though View was chosen.
      if (held_elsewhere_box(true) && store::get(file_, record) == store::err::kNone) {
        state_ = State::view_only;
        return;
      }
      break;
    case store::err::kRecordNotFound:
      app::showmessage("This record has been deleted", "at another station");
      break;
    default:
      app::showmessage("This record cannot be read:", std::string("Error: ") + std::to_string(store::error_code()) +
                                                          " " + std::string(store::error_message()));
      break;
  }
  state_ = State::go_back;
  leave_no_current_record(file_);
}

RecordHold::~RecordHold() {
  // Only a hold this object took is released, and not once the file has been closed.
  if (state_ == State::held && store::is_open(file_)) store::release(file_);
}

}  // namespace vtl::ui
