// rptwhere: the report destination screen, a port, a file or the screen.
#include "core/globals.h"
#include "reports/screens/report_screens.h"
#include "reports/select/selection.h"
#include "runtime/types/fixed_string.h"

namespace vtl::reports {

void rptwhere() {
  namespace f = rptwhere_fields;
  rt::FixedString<6> choice;
  rt::FixedString<64> file_name;
  screen::Screen scr(rptwhere_screen());
  scr.bind(f::kChoice, screen::text_value(choice));
  scr.bind(f::kFileName, screen::text_value(file_name));
  scr.open();
  for (;;) {
    scr.accept();
    switch (scr.completed()) {
      case f::kChoice:
        if (choice == "FILE") {
          scr.enable(f::kFileName);
          scr.select(f::kFileName);
        } else if (!choice.blank()) {
          scr.disable(f::kFileName);
          app::rptdest = choice.view();
        }
        break;
      case f::kFileName: app::rptdest = file_name.view(); break;
      case f::kOk: scr.close(); return;
      case f::kCancel:
        app::rptdest = "CANCEL";
        scr.close();
        return;
      default: break;
    }
  }
}

}  // namespace vtl::reports
