// reportmenu: the report menu, which runs one of the four expense reports.
#include "reports/reports.h"
#include "reports/screens/report_screens.h"

namespace vtl::reports {

void reportmenu() {
  namespace f = reportmenu_fields;
  screen::Screen menu(reportmenu_screen());
  menu.open();
  for (;;) {
    menu.display();
    menu.accept();
    switch (menu.completed()) {
      case f::kAll: rptall(); break;
      case f::kCategory: rptcategory(); break;
      case f::kPerson: rptperson(); break;
      case f::kBoth: rptboth(); break;
      case f::kExit: menu.close(); return;
      default: break;
    }
  }
}

}  // namespace vtl::reports
