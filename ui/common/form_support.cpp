#include "ui/common/form_support.h"

#include <string>

#include "core/globals.h"
#include "core/message_box.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/strings.h"
#include "store/driver.h"
#include "store/errors.h"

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
                  std::string(rt::trim_trailing_blanks(store::error_message()));
  app::showmessage();
}

void only_esc(screen::Screen& form, int esc_button) {
  form.disable(1, form.last_field());
  form.enable(esc_button);
  form.select(esc_button);
  form.display();
}

void leave_no_current_record(store::FileDeclaration& file) { store::get(file, store::RecordNumber{0}); }

}  // namespace vtl::ui
