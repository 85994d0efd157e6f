// historymenu: the history menu, which chooses one of the four history lists.
#include "runtime/screen/screen.h"
#include "ui/history/history.h"
#include "ui/history/history_screens.h"

namespace vtl::ui {

void historymenu() {
  namespace f = historymenu_fields;
  screen::Screen menu(historymenu_screen());
  menu.open();
  for (;;) {
    menu.accept();
    switch (menu.completed()) {
      case f::kAll: viewall(); break;
      case f::kCategory: viewcategory(); break;
      case f::kMember: viewperson(); break;
      case f::kBoth: viewboth(); break;
      case f::kExit: menu.close(); return;
      default: break;
    }
  }
}

}  // namespace vtl::ui
