// The restricted delete of a form whose record the history refers to (a
// category by its name, a member by the ID number): the check and the
// DELETE run under the lock of the history, so that no station adds a
// reference between them.
#pragma once

#include <functional>
#include <string_view>

#include "runtime/screen/screen.h"
#include "ui/common/form_support.h"
#include "ui/related/related_records.h"

namespace vtl::ui {

// Takes the history's lock (a wait box while another station keeps it),
// then runs `erase` (the form's DELETE and what it does after) while the
// lock is held, unless an entry refers to `value`. When the lock is not
// taken or the record is referred to, the boxes say why, only the Esc
// button is left and the form stays.
FormOutcome restricted_delete(screen::Screen& form, int esc_button, const ReferenceRule& rule,
                              std::string_view value, const std::function<FormOutcome()>& erase);

}  // namespace vtl::ui
