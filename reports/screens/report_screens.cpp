// The screens of askrptdate, askcatdate, askperdate, askcatfirst, rptwhere,
// reportmenu, the progress window and viewreport.
#include "reports/screens/report_screens.h"

#include <string>

#include "runtime/types/text.h"

namespace vtl::reports {

using namespace screen;

namespace {

// Frames of solid blocks on every side.
constexpr FrameChars kSolidFrame{0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB};
// Attributes are PC text mode bytes, background in the high digit and foreground in the low one:
// 0x71 is blue on light grey, 0x70 black on light grey, 0x17 light grey on blue and 0x74 red on
// light grey.
constexpr Attr kFrameAttr = 0x71;
constexpr Attr kBoxAttr = 0x70;

// Positions inside a screen count from 1 at its own top left corner, so the box at 1,1 with the
// window's 9 by 37 size frames the window. The entries start right after their prompts: 16
// characters from column 7 lead to 23, and 14 from column 8 lead to 22. Changing a prompt's text
// means moving its entry. The title has solid blocks for its blanks, so the frame's pattern goes
// on between the words.
ScreenDecl make_askrptdate() {
  return ScreenDecl{
      .name = "askrptdate",
      .row = 14, .col = 40, .rows = 9, .cols = 37, .color = 0x70,
      .decoration = {Box{.row = 1, .col = 1, .rows = 9, .cols = 37, .attr = kFrameAttr, .chars = kSolidFrame},
                     Text{.row = 1, .col = 5, .text = "Enter█search█dates█for█report", .attr = 0x17}},
      .prompts = {Prompt{.row = 3, .col = 7, .text = " Starting Date: "},
                  Prompt{.row = 5, .col = 8, .text = " Ending Date: "}},
      .fields = {Entry{.number = askrptdate_fields::kStart, .row = 3, .col = 23, .picture = "d1"},
                 Entry{.number = askrptdate_fields::kEnd, .row = 5, .col = 22, .picture = "d1"},
                 Button{.number = askrptdate_fields::kOk, .row = 7, .col = 4, .text = " F-10 = OK ", .key = keys::kF10},
                 Button{.number = askrptdate_fields::kCancel, .row = 7, .col = 20, .text = " ESC = Cancel ", .key = keys::kEsc, .colors = colors::kExitButton}}};
}

// The two prompts are set to end together at column 28 (15 plus 14 characters, 17 plus 12), with
// both entries at column 30. The list's 10 rows fill the inside of its 12-row box, rows 8 to 17.
// Its 20 columns run from 4 to 23, so the last one lies on the box's right side. The action box
// starts at column 24, directly beside it; widening the list would run into that box.
ScreenDecl make_askcatdate() {
  return ScreenDecl{
      .name = "askcatdate",
      .row = 5, .col = 33, .rows = 19, .cols = 44, .color = 0x70,
      .decoration = {Box{.row = 1, .col = 1, .rows = 19, .cols = 44, .attr = kFrameAttr, .chars = kSolidFrame},
                     Text{.row = 1, .col = 11, .text = "Select Dates and Category", .attr = 0x17},
                     Box{.row = 2, .col = 2, .rows = 4, .cols = 42, .attr = kBoxAttr},
                     Text{.row = 3, .col = 8, .text = "Select"},
                     Text{.row = 4, .col = 15, .text = "&"},
                     Text{.row = 6, .col = 4, .text = "then"},
                     Text{.row = 6, .col = 10, .text = "Highlight", .attr = 0x74},
                     Text{.row = 6, .col = 21, .text = "the desired Category"},
                     Box{.row = 7, .col = 3, .rows = 12, .cols = 21, .attr = kBoxAttr},
                     Box{.row = 12, .col = 24, .rows = 7, .cols = 20, .attr = kBoxAttr},
                     Text{.row = 12, .col = 27, .text = "Select Action"}},
      .prompts = {Prompt{.row = 3, .col = 15, .text = "Starting Date:"},
                  Prompt{.row = 4, .col = 17, .text = "Ending Date:"}},
      .fields = {Entry{.number = askcatdate_fields::kStart, .row = 3, .col = 30, .picture = "d1"},
                 Entry{.number = askcatdate_fields::kEnd, .row = 4, .col = 30, .picture = "d1"},
                 ListBox{.number = askcatdate_fields::kList, .row = 8, .col = 4, .rows = 10, .cols = 20},
                 Button{.number = askcatdate_fields::kOk, .row = 14, .col = 28, .text = " F10 = OK ", .key = keys::kF10},
                 Button{.number = askcatdate_fields::kCancel, .row = 16, .col = 26, .text = " ESCape = CANCEL", .key = keys::kEsc, .colors = colors::kExitButton}}};
}

// Both dates share row 3 here, which leaves the width of the window to the member list. The list
// covers rows 7 to 14 inside the box of rows 6 to 15, and columns 3 to 64, the last being the
// box's right side as on askcatdate. Row 16 reads as one sentence made of texts and buttons: "then
// press >>", F10, "or", ESCape. Moving one of them breaks the sentence.
ScreenDecl make_askperdate() {
  return ScreenDecl{
      .name = "askperdate",
      .row = 6, .col = 14, .rows = 18, .cols = 65, .color = 0x70,
      .decoration = {Box{.row = 1, .col = 1, .rows = 18, .cols = 65, .attr = kFrameAttr, .chars = kSolidFrame},
                     Text{.row = 1, .col = 22, .text = "Select Dates and Person", .attr = 0x17},
                     Box{.row = 2, .col = 2, .rows = 3, .cols = 63, .attr = kBoxAttr},
                     Text{.row = 3, .col = 6, .text = "Enter"},
                     Text{.row = 3, .col = 37, .text = "&"},
                     Text{.row = 5, .col = 16, .text = "then"},
                     Text{.row = 5, .col = 22, .text = "HIGHLIGHT", .attr = 0x74},
                     Text{.row = 5, .col = 33, .text = "the desired person"},
                     Box{.row = 6, .col = 2, .rows = 10, .cols = 63, .attr = kBoxAttr},
                     Text{.row = 16, .col = 6, .text = "then press >>"},
                     Text{.row = 16, .col = 37, .text = "or"}},
      .prompts = {Prompt{.row = 3, .col = 12, .text = "Starting Date:"},
                  Prompt{.row = 3, .col = 40, .text = "Ending Date:"}},
      .fields = {Entry{.number = askperdate_fields::kStart, .row = 3, .col = 27, .picture = "d1"},
                 Entry{.number = askperdate_fields::kEnd, .row = 3, .col = 53, .picture = "d1"},
                 ListBox{.number = askperdate_fields::kList, .row = 7, .col = 3, .rows = 8, .cols = 62},
                 Button{.number = askperdate_fields::kOk, .row = 16, .col = 22, .text = " F10 = OK ", .key = keys::kF10},
                 Button{.number = askperdate_fields::kCancel, .row = 16, .col = 44, .text = " ESCape = CANCEL", .key = keys::kEsc, .colors = colors::kExitButton}}};
}

// The first of the two screens rptboth runs. It has no date entries, because the dates are entered
// on askperdate, which follows. F10 is its one button, and no cancel button is declared. The list
// has the same 10 by 20 size as on askcatdate, in a box of 12 by 21.
ScreenDecl make_askcatfirst() {
  return ScreenDecl{
      .name = "askcatfirst",
      .row = 8, .col = 42, .rows = 16, .cols = 34, .color = 0x70,
      .decoration = {Box{.row = 1, .col = 1, .rows = 16, .cols = 34, .attr = kFrameAttr, .chars = kSolidFrame},
                     Text{.row = 1, .col = 5, .text = "Highlight Desired Category", .attr = 0x17},
                     Box{.row = 2, .col = 7, .rows = 12, .cols = 21, .attr = kBoxAttr}},
      .fields = {ListBox{.number = askcatfirst_fields::kList, .row = 3, .col = 8, .rows = 10, .cols = 20},
                 Button{.number = askcatfirst_fields::kOk, .row = 14, .col = 4, .text = " and press F10 to continue ", .key = keys::kF10}}};
}

// Each Radio gives its row, its column and its label, spaced 10 columns apart. The port labels and
// SCREEN are spelled as resolve_destination tests them, so a changed label must be checked against
// that function. FILE is no destination to it; the name typed below is what it would need. The s32
// entry runs from column 14 to 45 and stays inside the 48-column frame, while rptdest itself has
// room for 64 characters.
ScreenDecl make_rptwhere() {
  return ScreenDecl{
      .name = "rptwhere",
      .row = 9, .col = 28, .rows = 13, .cols = 48, .color = 0x70,
      .decoration = {Box{.row = 1, .col = 1, .rows = 13, .cols = 48, .attr = kFrameAttr, .chars = kSolidFrame},
                     Text{.row = 1, .col = 11, .text = " Select Report Destination ", .attr = 0x17},
                     Box{.row = 2, .col = 3, .rows = 6, .cols = 44, .attr = kBoxAttr},
                     Text{.row = 6, .col = 5, .text = "& press ENTER or Double Click the Mouse"}},
      .prompts = {Prompt{.row = 9, .col = 4, .text = "Filename:"}},
      .fields = {OptionGroup{.number = rptwhere_fields::kChoice, .buttons = {Radio{3, 6, "LPT1"}, Radio{3, 16, "LPT2"}, Radio{3, 26, "LPT3"},
                                         Radio{3, 36, "LPT4"}, Radio{4, 6, "COM1"}, Radio{4, 16, "COM2"},
                                         Radio{4, 26, "COM3"}, Radio{4, 36, "COM4"}, Radio{5, 6, "FILE"},
                                         Radio{5, 16, "SCREEN"}}},
                 Entry{.number = rptwhere_fields::kFileName, .row = 9, .col = 14, .picture = "s32"},
                 Button{.number = rptwhere_fields::kOk, .row = 11, .col = 4, .text = " F10 = Ok  ", .key = keys::kF10},
                 Button{.number = rptwhere_fields::kCancel, .row = 11, .col = 26, .text = " ESCape = Cancel ", .key = keys::kEsc, .colors = colors::kExitButton}}};
}

// The bracket around "or only the records for a selected..." is put together from pieces that must
// stay in line. The top and bottom are 17 characters wide (a corner, 15 dashes, a corner) from
// column 4 to 20, the Fill draws the left side in rows 7 to 9, and the three texts at column 20
// draw the right side. Its two arrows end at column 22, just before the Category and Family Member
// buttons at 23. The rule under the heading is 39 wide, the window's 41 less the frame. reportmenu
// switches on these field numbers, so a new button also needs a case there.
ScreenDecl make_reportmenu() {
  return ScreenDecl{
      .name = "reportmenu",
      .row = 9, .col = 38, .rows = 15, .cols = 41, .color = 0x70,
      .decoration = {Box{.row = 1, .col = 1, .rows = 15, .cols = 41, .attr = 0x70, .chars = kDoubleFrame},
                     Text{.row = 2, .col = 7, .text = "MEDICAL HISTORY REPORTS MENU", .attr = 0x74},
                     Text{.row = 3, .col = 2, .text = rt::repeat("▀", 39)},
                     Text{.row = 4, .col = 5, .text = "Report on........"},
                     Text{.row = 6, .col = 4, .text = "┌" + rt::repeat("─", 15) + "┐"},
                     Fill{.row = 7, .col = 4, .rows = 3, .cols = 1, .ch = "│"},
                     Text{.row = 10, .col = 4, .text = "└" + rt::repeat("─", 15) + "┘"},
                     Text{.row = 7, .col = 6, .text = "or only the"},
                     Text{.row = 8, .col = 6, .text = "records for a"},
                     Text{.row = 9, .col = 6, .text = "selected..."},
                     Text{.row = 7, .col = 20, .text = "├─►"},
                     Text{.row = 8, .col = 20, .text = "│"},
                     Text{.row = 9, .col = 20, .text = "├─►"},
                     Text{.row = 11, .col = 3, .text = "or"}},
      .fields = {Button{.number = reportmenu_fields::kAll, .row = 4, .col = 23, .text = " &All Records "},
                 Button{.number = reportmenu_fields::kCategory, .row = 7, .col = 23, .text = " &Category "},
                 Button{.number = reportmenu_fields::kPerson, .row = 9, .col = 23, .text = " &Family Member"},
                 Button{.number = reportmenu_fields::kBoth, .row = 11, .col = 6, .text = " &Both Category and Family Member "},
                 Button{.number = reportmenu_fields::kExit, .row = 13, .col = 27, .text = " ESC = Exit ", .key = keys::kEsc, .colors = colors::kExitButton}}};
}

// run_report binds its page and line counters to the two displays. Both end at column 16: n6 from
// column 11 and n3 from column 14. Three digits are enough for the line, a byte of at most 255,
// and six for the 16-bit page. "Press ESCape" is plain text, not a button; the key is read by the
// callback that run_report passes to the report.
ScreenDecl make_rptprogress() {
  // The same attribute in all five places keeps the numbers looking alike whichever of them is
  // used.
  constexpr ColorSet kShown{0x70, 0x70, 0x70, 0x70, 0x70};
  return ScreenDecl{
      .name = "rptprogress",
      .row = 9, .col = 30, .rows = 9, .cols = 21, .color = 0x70,
      .decoration = {Box{.row = 1, .col = 1, .rows = 9, .cols = 21, .attr = 0x70, .chars = kBlockFrame},
                     Text{.row = 2, .col = 3, .text = "Generating Report"},
                     Text{.row = 7, .col = 5, .text = "Press ESCape"},
                     Text{.row = 8, .col = 6, .text = "to Cancel."}},
      .prompts = {Prompt{.row = 4, .col = 6, .text = "Page:", .colors = {0x70, 0x70, 0x70, 0x70, 0x70}},
                  Prompt{.row = 5, .col = 6, .text = "Line:", .colors = {0x70, 0x70, 0x70, 0x70, 0x70}}},
      .fields = {Display{.number = rptprogress_fields::kPage, .row = 4, .col = 11, .picture = "n6", .colors = kShown},
                 Display{.number = rptprogress_fields::kLine, .row = 5, .col = 14, .picture = "n3", .colors = kShown}}};
}

// The viewer's window over `rows` display rows: the list above the port
// choice, the status line, the buttons and the help line at the bottom.
ScreenDecl make_viewreport_rows(int rows) {
  // The three bottom rows are counted from the window's height and the list gets the rest. With 25
  // rows the list has rows 1 to 22, the ports row 23, the buttons row 24 and the help line row 25,
  // so the height must be above 3. The status display lies on the port row and is 80 columns wide:
  // text shown there covers the prompt and the port choice.
  const int port = rows - 2, buttons = rows - 1;
  return ScreenDecl{
      .name = "viewreport",
      .row = 1, .col = 1, .rows = rows, .cols = 80, .color = 0x71,
      .decoration = {Text{.row = rows, .col = 3, .text = "F-1 for Help", .attr = 0x71}},
      .prompts = {Prompt{.row = port, .col = 7, .text = " Print to >"}},
      .fields = {ListBox{.number = viewreport_fields::kList, .row = 1, .col = 1, .rows = rows - 3, .cols = 80},
                 OptionGroup{.number = viewreport_fields::kPort, .buttons = {Radio{port, 17, "LPT1"}, Radio{port, 27, "LPT2"}, Radio{port, 37, "LPT3"},
                                         Radio{port, 47, "LPT4"}, Radio{port, 57, "COM1"}, Radio{port, 67, "COM2"}}},
                 Display{.number = viewreport_fields::kStatus, .row = port, .col = 1, .picture = "s80", .colors = {0x71, 0x71, 0x71, 0x71, 0x71}},
                 Button{.number = viewreport_fields::kVideo, .row = buttons, .col = 20, .text = " &Change Video Mode "},
                 Button{.number = viewreport_fields::kPrint, .row = buttons, .col = 44, .text = " &Print Report "},
                 Button{.number = viewreport_fields::kExit, .row = buttons, .col = 63, .text = " ESCape = EXIT ", .key = keys::kEsc, .colors = colors::kExitButton}},
      // Home and End: the first and the last line (the viewer moves there).
      .alerts = {keys::kHome, keys::kEnd}};
}

// Fixes the height at kRows, because VTL_SCREEN calls its maker without arguments.
ScreenDecl make_viewreport() { return make_viewreport_rows(kRows); }

// An empty window of 25 by 80 in light grey on black, without texts or fields. It carries the same
// name as the viewer's own screen, so the name alone does not tell the two apart.
ScreenDecl make_viewbackdrop() {
  return ScreenDecl{.name = "viewreport", .row = 1, .col = 1, .rows = 25, .cols = 80, .color = 0x07};
}

}  // namespace

// Builds a new declaration at each call and returns it by value, since the height can differ from
// call to call. The functions below return a reference to one that is kept.
ScreenDecl viewreport_screen_rows(int rows) { return make_viewreport_rows(rows); }

// Each function builds its declaration on the first call and returns the same object from then on.
// Building at first use also means that the keys and colours taken from elsewhere are not read
// during the start-up of static objects, whose order across source files is not fixed. The
// references stay valid until the program ends, and being const they can be shared by every
// caller.
#define VTL_SCREEN(fn, make)          \
  const ScreenDecl& fn() {            \
    static const ScreenDecl d = make(); \
    return d;                         \
  }
// The first name is the function other code calls, such as rptprogress_screen in run_report; the
// second is its maker above. A new screen needs its maker and a line here, before the macro is
// undefined.
VTL_SCREEN(askrptdate_screen, make_askrptdate)
VTL_SCREEN(askcatdate_screen, make_askcatdate)
VTL_SCREEN(askperdate_screen, make_askperdate)
VTL_SCREEN(askcatfirst_screen, make_askcatfirst)
VTL_SCREEN(rptwhere_screen, make_rptwhere)
VTL_SCREEN(reportmenu_screen, make_reportmenu)
VTL_SCREEN(rptprogress_screen, make_rptprogress)
VTL_SCREEN(viewreport_screen, make_viewreport)
VTL_SCREEN(viewbackdrop_screen, make_viewbackdrop)
#undef VTL_SCREEN

}  // namespace vtl::reports
