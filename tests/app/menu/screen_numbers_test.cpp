// Every screen of the program gives each field its number, the constant
// its procedure names the field by, and loads: a number that does not match
// the field's place (two constants swapped) stops the screen from loading.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/menu/main_menu.h"
#include "reports/screens/report_screens.h"
#include "runtime/screen/console.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/virtual_backend.h"
#include "ui/category/category_screens.h"
#include "ui/history/history_screens.h"
#include "ui/person/person_screens.h"

namespace vtl::app {
namespace {

using screen::ScreenDecl;

std::vector<ScreenDecl> every_screen() {
  return {ui::categorylookup_screen(),   ui::medcatform_screen(),     ui::persontable_screen(),
          ui::personform_screen(),       ui::secondpage_screen(),     ui::thirdpage_screen(),
          ui::historymenu_screen(),      ui::viewall_screen(),        ui::viewcategory_screen(),
          ui::viewperson_screen(),       ui::viewboth_screen(),       ui::askcategory_screen(),
          ui::askperson_screen(),        ui::historyform_screen(),    ui::selectperson_screen(),
          ui::selectcategory_screen(),   reports::askrptdate_screen(), reports::askcatdate_screen(),
          reports::askperdate_screen(),  reports::askcatfirst_screen(), reports::rptwhere_screen(),
          reports::reportmenu_screen(),  reports::rptprogress_screen(), reports::viewreport_screen(),
          reports::viewreport_screen_rows(screen::kTallRows), reports::viewbackdrop_screen(),
          mainmenu_screen()};
}

int declared(const screen::Field& f) {
  return std::visit([](const auto& field) { return field.number; }, f);
}

TEST(ScreenNumbers, EveryFieldOfEveryScreenGivesItsNumberAndTheScreensLoad) {
  screen::VirtualBackend vb;
  screen::Console console(vb);
  for (const ScreenDecl& d : every_screen()) {
    SCOPED_TRACE(d.name);
    for (std::size_t i = 0; i < d.fields.size(); ++i)
      EXPECT_EQ(declared(d.fields[i]), static_cast<int>(i) + 1) << "field " << i + 1 << " gives no number, or another";
    EXPECT_NO_THROW(screen::Screen(console, d));
  }
}

// Two fields' numbers swapped (as two constants swapped would swap them):
// the screen does not load, and the error names the screen and the field.
TEST(ScreenNumbers, SwappedNumbersStopTheScreenFromLoading) {
  screen::VirtualBackend vb;
  screen::Console console(vb);
  for (ScreenDecl d : every_screen()) {
    if (d.fields.size() < 2) continue;
    SCOPED_TRACE(d.name);
    auto number = [](screen::Field& f) -> int& { return std::visit([](auto& field) -> int& { return field.number; }, f); };
    std::swap(number(d.fields[0]), number(d.fields[1]));
    try {
      screen::Screen s(console, d);
      ADD_FAILURE() << "the screen loaded";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("\"" + d.name + "\""), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("field 1 is declared as field 2"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace vtl::app
