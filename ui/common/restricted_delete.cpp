/*
 * Runs a form's delete only when the history lock is taken and check_delete finds nothing against
 * it.
 */
#include "ui/common/restricted_delete.h"

#include "ui/common/wait_box.h"

namespace vtl::ui {

FormOutcome restricted_delete(screen::Screen& form, int esc_button, const ReferenceRule& rule,
                              std::string_view value, const std::function<FormOutcome()>& erase) {
  WaitBox wait;
  const HistoryLock lock([&wait] { return wait.keep_waiting(); });
  wait.close();
  if (!lock.taken()) {
    show_boxes({HistoryLock::not_taken_box()});
    only_esc(form, esc_button);
    return FormOutcome::stay;
  }
  const DeleteCheck check = check_delete(rule, value);
  if (check.restricted) {
    show_boxes(check.boxes);
    only_esc(form, esc_button);
    return FormOutcome::stay;
  }
  // The lock is a local that lasts until the return, so erase finishes before it is destroyed.
  return erase();
}

}  // namespace vtl::ui
