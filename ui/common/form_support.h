// What the forms share: the request a form learns from the key code it is
// called with, the action message, and the update error box.
#pragma once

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

// GET by record number 0: the file is left with no current record, which
// tells the list under the form that nothing was written.
void leave_no_current_record(store::FileDeclaration& file);

}  // namespace vtl::ui
