// The screens of the reports: the date and selection screens, the
// destination screen, the report menu, the progress window and the viewer.
// Field numbers are named here once for the procedures and the tests.
#pragma once

#include "runtime/screen/screen.h"

namespace vtl::reports {

namespace askrptdate_fields {
inline constexpr int kStart = 1, kEnd = 2, kOk = 3, kCancel = 4;
}
namespace askcatdate_fields {
inline constexpr int kStart = 1, kEnd = 2, kList = 3, kOk = 4, kCancel = 5;
}
namespace askperdate_fields = askcatdate_fields;
namespace askcatfirst_fields {
inline constexpr int kList = 1, kOk = 2;
}
namespace rptwhere_fields {
inline constexpr int kChoice = 1, kFileName = 2, kOk = 3, kCancel = 4;
}
namespace reportmenu_fields {
inline constexpr int kAll = 1, kCategory = 2, kPerson = 3, kBoth = 4, kExit = 5;
}
namespace rptprogress_fields {
inline constexpr int kPage = 1, kLine = 2;
}
namespace viewreport_fields {
inline constexpr int kList = 1, kPort = 2, kStatus = 3, kVideo = 4, kPrint = 5, kExit = 6;
}

const screen::ScreenDecl& askrptdate_screen();
const screen::ScreenDecl& askcatdate_screen();
const screen::ScreenDecl& askperdate_screen();
const screen::ScreenDecl& askcatfirst_screen();
const screen::ScreenDecl& rptwhere_screen();
const screen::ScreenDecl& reportmenu_screen();
const screen::ScreenDecl& rptprogress_screen();
const screen::ScreenDecl& viewreport_screen();
// The same window on a tall display of `rows` rows: the list takes all but
// the three rows of the port choice, the buttons and the help line.
screen::ScreenDecl viewreport_screen_rows(int rows);
const screen::ScreenDecl& viewbackdrop_screen();

}  // namespace vtl::reports
