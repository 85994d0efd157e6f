#include "app/menu/choices.h"

#include <string>

#include "app/core/globals.h"
#include "app/core/message_box.h"

namespace vtl::app {

MenuChoices& menu_choices() {
  static MenuChoices choices;
  return choices;
}

void register_menu_choices() {
  MenuChoices& c = menu_choices();
  c = MenuChoices{};
}

void run_choice(const std::function<void()>& procedure, std::string_view title) {
  if (procedure) {
    procedure();
    return;
  }
  msgline1 = title;
  msgline2 = "is not available yet";
  showmessage();
}

}  // namespace vtl::app
