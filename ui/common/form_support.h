// What the forms share: the request a form learns from the key code it is
// called with, the action message, and the update error box.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "runtime/screen/screen.h"
#include "runtime/types/fixed_string.h"
#include "store/declarations.h"

namespace vtl::ui {

// The request of a form.
inline constexpr int kRequestNone = 0;
inline constexpr int kRequestAdd = 1;
inline constexpr int kRequestChange = 2;
inline constexpr int kRequestDelete = 3;
inline constexpr int kRequestVerify = 4;  // the person form's pages only

using ActionMessage = rt::FixedString<30>;

// Ins adds, Enter or a mouse selection changes, Del deletes; any other key
// code is no request.
int request_from_key(int key_code);

// The text centred in the 30 characters of the action message.
ActionMessage centred_action(std::string_view text);

// The box after a failed write: "Error attempting to ADD Record" (CHANGE,
// DELETE by request), the form's file line ("The file: medperson could not
// be updated") and "Code:" with the current error's code and message.
void update_error_box(int request, std::string_view file_line);

// The state of a form after an error box: every field disabled but the Esc
// button, which gets the cursor; the user can only leave.
void only_esc(screen::Screen& form, int esc_button);

// A form's texts in its action message, by request.
struct ActionTexts {
  std::string_view add;
  std::string_view change;
  std::string_view del;
};

// The request from the current key code, with the action message set to its
// text centred (left blank for no request).
int start_request(int key_code, ActionMessage& action, const ActionTexts& texts);

// A form opened for delete: every field disabled but these.
void delete_mode(screen::Screen& form, std::initializer_list<int> left_enabled);

// What a form does once its screen has been completed.
enum class FormOutcome { close, stay };

// The update error box for the request, then only Esc left.
FormOutcome update_failed(screen::Screen& form, int request, std::string_view file_line,
                          int esc_button);

// The loop every form runs between opening and closing its window:
//   - when the screen has been completed, `act` runs; FormOutcome::close
//     ends the loop; started with --read-only, the box that says the files
//     are open for reading only is shown instead and only Esc is left;
//   - Esc on any field but the Esc button moves to the Esc button and
//     presses it;
//   - the OK button selects `first` and completes the screen (the required
//     check);
//   - the Esc button cancels: the file is left with no current record.
// The window stays open; the caller closes it.
struct FormLoop {
  screen::Screen& form;
  store::FileDeclaration& file;
  int first = 1;
  int ok = 0;
  int esc = 0;
  std::function<FormOutcome()> act{};
  // Before every accept (a default put back into a blanked entry...).
  std::function<void()> before_accept{};
  // After an accept that was not Esc: true when the form has handled the
  // event itself (another button, an entry with a look-up...).
  std::function<bool(int completed, int key)> on_event{};
  // The OK button was pressed, before the screen is completed; false keeps
  // the form from completing (the cursor has been sent somewhere).
  std::function<bool()> on_ok{};
  // Another station holds the record (ui/common/record_hold.h): the form
  // is looked at only; completing it shows the box that says so.
  bool view_only = false;

  void run();
};

// Clears the record buffer and, for a file with a memo, the memo.
void clear_record_and_memo(store::FileDeclaration& file);

// GET by record number 0: the file is left with no current record, which
// tells the list under the form that nothing was written.
void leave_no_current_record(store::FileDeclaration& file);

}  // namespace vtl::ui
