/*
 * Describes the full-screen menu as data and runs it as a loop. Each turn refreshes the date,
 * displays the screen, waits for the user and calls the entry of the shared choices table that
 * belongs to the completed field. The screen description is built on the first request and reused
 * afterwards. The table has to be filled before the loop starts, because entries are called
 * without a check.
 */
#include "app/menu/main_menu.h"

#include <cstdint>

#include "app/menu/choices.h"
#include "runtime/screen/console.h"
#include "runtime/screen/keys.h"

namespace vtl::app {

namespace {

// Field numbers of the menu.
enum Field : int {
  // These values have to equal the .number of the fields in the screen below: the binding of the
  // date and the switch in mainmenu find a field by them alone.
  kDate = 1,
  kHistory = 2,
  kPersons = 3,
  kCategories = 4,
  kReports = 5,
  kExit = 6,
};

constexpr std::string_view kTitle = "VITALOGUE HEALTH FILES Version 1.1";
constexpr std::string_view kStatus =
    "F-1 for HELP                                   Vitalogue Health Files V1.1";
// Starting in column 4, 74 characters end in column 77, inside the 80-column line; a space lost
// from or added to the literal stops the build.
static_assert(kStatus.size() == 74);

screen::ScreenDecl make_mainmenu_screen() {
  using namespace screen;
  constexpr Attr kShade = 0x79, kFrame = 0x1B, kBand = 0x4F, kTitleAttr = 0x4E, kStatusAttr = 0x1F;
  constexpr ColorSet kDateColors{0x1F, 0x1F, 0x1F, 0x1F, 0x1F};
  return ScreenDecl{
      .name = "mainmenu",
      .row = 1,
      .col = 1,
      .rows = 25,
      .cols = 80,
      .color = 0x70,
      .decoration =
          {
              // The shade (CP437 0xB2) everywhere the panels leave free.
              Fill{.row = 1, .col = 1, .rows = 25, .cols = 80, .attr = kShade, .ch = "▓"},
              // Title panel, rows 2-6, columns 3-78, with the band on row 3.
              Fill{.row = 3, .col = 4, .rows = 3, .cols = 74, .attr = kFrame, .ch = " "},
              Box{.row = 2, .col = 3, .rows = 5, .cols = 76, .attr = kFrame, .chars = kDoubleFrame},
              Fill{.row = 3, .col = 4, .rows = 1, .cols = 74, .attr = kBand, .ch = " "},
              Text{.row = 3, .col = 24, .text = std::string(kTitle), .attr = kTitleAttr},
              // Button panel, rows 9-22, columns 48-77.
              Fill{.row = 10, .col = 49, .rows = 12, .cols = 28, .attr = kFrame, .ch = " "},
              Box{.row = 9, .col = 48, .rows = 14, .cols = 30, .attr = kFrame, .chars = kDoubleFrame},
              // Status line.
              Fill{.row = 25, .col = 1, .rows = 1, .cols = 80, .attr = kStatusAttr, .ch = " "},
              Text{.row = 25, .col = 4, .text = std::string(kStatus), .attr = kStatusAttr},
          },
      .fields = {
          Display{.number = 1, .row = 5, .col = 5, .picture = "d1", .colors = kDateColors},
          Button{.number = 2, .row = 12, .col = 51, .text = " &Medical History Files "},
          Button{.number = 3, .row = 14, .col = 52, .text = " &Family Members File "},
          Button{.number = 4, .row = 16, .col = 52, .text = " History &Categories "},
          Button{.number = 5, .row = 18, .col = 62, .text = " &Reports Menu"},
          Button{.number = 6, .row = 20, .col = 63, .text = " ESC = Exit ", .key = keys::kEsc,
                 .colors = colors::kExitButtonPlain},
      }};
}

}  // namespace

const screen::ScreenDecl& mainmenu_screen() {
  static const screen::ScreenDecl decl = make_mainmenu_screen();
  return decl;
}

void mainmenu() {
  // Declared before the screen, so that it outlives the binding to it; the loop only assigns this
  // variable and the next display shows the new value.
  std::int32_t date = 0;
  screen::Screen menu(mainmenu_screen());
  menu.bind(kDate, screen::long_value(date));
  menu.open();
  const MenuChoices& choices = menu_choices();
  for (;;) {
    // Read again every time the menu has control back, so that it is right
    // after a procedure that ran past midnight.
    date = screen::today();
    menu.display();
    menu.accept();
    switch (menu.completed()) {
      case kHistory: choices.history_menu(); break;
      case kPersons: choices.person_browse(); break;
      case kCategories: choices.category_browse(); break;
      case kReports: choices.report_menu(); break;
      // The Exit button carries the Esc key, so pressing the key and choosing the button both end
      // here, the only way out of the loop.
      case kExit: menu.close(); return;
      default: break;  // the date, or nothing: wait again
    }
  }
}

}  // namespace vtl::app
