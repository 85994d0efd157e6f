// The procedures the main menu runs, filled at start-up (tests put their
// own in their place).
#pragma once

#include <functional>
#include <string_view>

namespace vtl::app {

struct MenuChoices {
  std::function<void()> history_menu;     // "Medical History Files"
  std::function<void()> person_browse;    // "Family Members File"
  std::function<void()> category_browse;  // "History Categories"
  std::function<void()> report_menu;      // "Reports Menu"
};

MenuChoices& menu_choices();

// Fills the table with the procedures this build has.
void register_menu_choices();

}  // namespace vtl::app
