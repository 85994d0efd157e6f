/*
 * Turns the key code a form is opened with into a request and carries the form on until it closes
 * or is cancelled. start_request sets the request and the action message; FormLoop::run then
 * repeats accept, handing completed fields to the form's callbacks, until act returns close or the
 * Esc button is pressed. A failed write goes through update_failed, which shows the error and
 * leaves only Esc enabled, so the loop keeps running until the user cancels.
 */
#include "ui/common/form_support.h"

#include <string>

#include "core/access_mode.h"
#include "core/globals.h"
#include "core/message_box.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/strings.h"
#include "store/driver.h"
#include "store/errors.h"
#include "store/fields.h"
#include "ui/common/record_hold.h"

namespace vtl::ui {

int request_from_key(int key_code) {
  switch (key_code) {
    case screen::keys::kIns: return kRequestAdd;
    case screen::keys::kEnter:
    case screen::keys::kMouseSelect: return kRequestChange;
    case screen::keys::kDel: return kRequestDelete;
    default: return kRequestNone;
  }
}

ActionMessage centred_action(std::string_view text) {
  return ActionMessage(screen::center(text, ActionMessage::size()));
}

void update_error_box(int request, std::string_view file_line) {
  switch (request) {
    case kRequestAdd: app::msgline1 = "Error attempting to ADD Record"; break;
    case kRequestChange: app::msgline1 = "Error attempting to CHANGE Record"; break;
    default: app::msgline1 = "Error attempting to DELETE Record"; break;
  }
  app::msgline2 = file_line;
  app::msgline3 = "Code:" + std::to_string(store::error_code()) + ": " +
                  std::string(rt::trim_right(store::error_message()));
  // A file opened for reading only refuses every write with 5.
  if (app::read_only() && store::error_code() == store::err::kAccessDenied)
    app::msgline3 = app::kReadOnlyLine;
  app::showmessage();
}

void only_esc(screen::Screen& form, int esc_button) {
  // The range takes in the Esc button too, so the button is enabled again before the cursor is
  // sent to it.
  form.disable(1, form.last_field());
  form.enable(esc_button);
  form.select(esc_button);
  form.display();
}

// With no request the message keeps the text it had, so the caller clears it first.
int start_request(int key_code, ActionMessage& action, const ActionTexts& texts) {
  const int request = request_from_key(key_code);
  switch (request) {
    case kRequestAdd: action = centred_action(texts.add); break;
    case kRequestChange: action = centred_action(texts.change); break;
    case kRequestDelete: action = centred_action(texts.del); break;
    default: break;
  }
  return request;
}

void delete_mode(screen::Screen& form, std::initializer_list<int> left_enabled) {
  form.disable(1, form.last_field());
  for (int field : left_enabled) form.enable(field);
}

FormOutcome update_failed(screen::Screen& form, int request, std::string_view file_line,
                          int esc_button) {
  update_error_box(request, file_line);
  only_esc(form, esc_button);
  return FormOutcome::stay;
}

void FormLoop::run() {
  for (;;) {
    if (before_accept) before_accept();
    if (form.next_field() == 0) {
      // Read only, the form can be looked at and left, never saved.
      if (app::refuse_write_if_read_only() || (view_only && !held_elsewhere_box(false))) {
        // A view-only form gets here as well: held_elsewhere_box(false) always returns false and
        // is called for the box it shows.
        only_esc(form, esc);
        continue;
      }
      if (act() == FormOutcome::close) return;
      continue;
    }
    form.accept();
    const int completed = form.completed();
    const int key = form.console().key_code();
    // Esc on the button itself falls through to the cancel below. On another field the button is
    // selected and the pushed Enter presses it on the next pass, so on_event does not see this
    // Esc.
    if (key == screen::keys::kEsc && completed != esc) {
      form.select(esc);
      form.console().push_key(screen::keys::kEnter);
      continue;
    }
    if (on_event && on_event(completed, key)) continue;
    if (completed == ok) {
      if (on_ok && !on_ok()) continue;
      form.select(first);
      form.select(0);
    } else if (completed == esc) {
      leave_no_current_record(file);
      return;
    }
  }
}

void clear_record_and_memo(store::FileDeclaration& file) {
  store::clear_record(file);
  // The memo is filled with blanks to its full length, so no text of an earlier record stays
  // behind.
  if (store::MemoDeclaration* memo = file.memo()) memo->buffer.assign(memo->length, ' ');
}

void leave_no_current_record(store::FileDeclaration& file) { store::get(file, store::RecordNumber{0}); }

}  // namespace vtl::ui
