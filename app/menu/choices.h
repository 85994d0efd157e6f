// The procedures the main menu runs. The program fills the table at start-up
// with the screens it has; a choice left empty shows a message box saying
// that the function is not available yet.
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

// Runs `procedure`, or, when it is empty, tells the user in the message box
// that `title` is not available yet.
void run_choice(const std::function<void()>& procedure, std::string_view title);

}  // namespace vtl::app
