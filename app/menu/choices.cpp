/*
 * Keeps the one table of procedures behind the main menu and fills it at start-up; until then its
 * entries are empty, and calling an empty std::function throws std::bad_function_call.
 */
#include "app/menu/choices.h"

#include <string>

#include "reports/card/card.h"
#include "reports/reports.h"
#include "ui/category/categories.h"
#include "ui/history/history.h"
#include "ui/person/persons.h"

namespace vtl::app {

MenuChoices& menu_choices() {
  static MenuChoices choices;
  return choices;
}

void register_menu_choices() {
  MenuChoices& c = menu_choices();
  c = MenuChoices{};
  c.history_menu = ui::historymenu;
  c.person_browse = ui::persontable;
  c.category_browse = ui::categorylookup;
  c.report_menu = reports::reportmenu;
  ui::set_person_card_action(reports::personcard);
}

}  // namespace vtl::app
