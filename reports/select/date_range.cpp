// askrptdate: the date range of a report of every entry.
#include "core/globals.h"
#include "reports/screens/report_screens.h"
#include "reports/select/selection.h"

namespace vtl::reports {

// Shows the date screen over the global dates until OK or Cancel completes; OK leaves rptcancel
// untouched, so a 1 from an earlier screen stays set.
void askrptdate() {
  namespace f = askrptdate_fields;
  screen::Screen scr(askrptdate_screen());
  scr.bind(f::kStart, screen::long_value(app::startdate));
  scr.bind(f::kEnd, screen::long_value(app::enddate));
  scr.open();
  for (;;) {
    // Set before the display so that today's date is seen; a start date of 0 stays 0.
    if (app::enddate == 0) app::enddate = screen::today();
    scr.display();
    scr.accept();
    if (scr.completed() == f::kOk) break;
    if (scr.completed() == f::kCancel) {
      app::rptcancel = 1;
      break;
    }
  }
  scr.close();
}

}  // namespace vtl::reports
