// The windows of the category and family member screens as the user sees
// them when they open: texts and colours of the decoration, prompts, radio
// buttons and buttons at their places, cell by cell.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/screen/screen.h"
#include "runtime/screen/virtual_backend.h"
#include "tests/ui/support/ui_fixture.h"
#include "ui/category/category_screens.h"
#include "ui/person/person_screens.h"

namespace vtl::ui {
namespace {

using testing::UiTest;

// Appends the whole UTF-8 string n times, so a frame character of several bytes can be repeated,
// which std::string(n, ch) cannot do. Zero or a negative n gives an empty string.
std::string times(const char* utf8, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += utf8;
  return s;
}

// A text at a place of the window (rows and columns counted from 1 inside
// it), every cell of it in one colour.
struct Cell {
  int row, col;
  // May hold multi-byte characters, so its length in bytes is not its width: "┌" and seven "─"
  // take 24 bytes but 8 cells. The test counts the cells itself.
  std::string text;
  int attr;
};

// One window under test. The reference must stay valid for as long as the table is used; the
// category screens meet this by returning function-local statics.
struct Layout {
  const char* name;
  const screen::ScreenDecl& decl;
  // Counted from 1, so the window's cell 1,1 falls exactly here. The place is written out again
  // instead of being read from decl: moving a window means changing both.
  int top, left;  // the window's place on the display
  std::vector<Cell> cells;
};

class ScreenLayoutTest : public UiTest {};

// Calls open() but never display(), binds no variables and opens no data file, so it checks what
// opening alone paints. Fields therefore appear as blank areas in their colours, such as the 20
// columns of 0x30 in the category list.
TEST_F(ScreenLayoutTest, WindowsOpenWithTheirDecorationPromptsAndButtons) {
  // The entries are samples, and a cell that none of them covers is not checked: a long side of a
  // frame is usually tested at one or two rows. A row is split where its colour changes. Row 1 of
  // categorylookup is columns 1 to 8 in 0x4E, the title in 9 to 35 in 0x4F, and 36 to 44 in 0x4E
  // again, which adds up to the window's 44 columns.
  const std::vector<Layout> layouts{
      {"categorylookup", categorylookup_screen(), 8, 34,
       {{1, 1, "┌" + times("─", 7), 0x4E},
        {1, 9, " Medical History Categories", 0x4F},
        {1, 36, " " + times("─", 7) + "┐", 0x4E},
        {2, 1, "│", 0x4E},
        {15, 44, "│", 0x4E},
        {16, 1, "└" + times("─", 42) + "┘", 0x4E},
        {2, 3, "┌" + times("─", 19) + "┐", 0x0E},
        {3, 3, "│", 0x0E},
        {14, 3, "│", 0x0E},
        {15, 3, "└" + times("─", 19) + "┘", 0x0E},
        {3, 4, times(" ", 20), 0x30},
        {14, 4, times(" ", 20), 0x30},
        {4, 26, " INS = Add ", 0x17},
        {7, 26, " ENTER = Select ", 0x17},
        {10, 26, " DEL = Delete ", 0x17},
        {13, 26, " ESC = Exit ", 0x4E}}},
      {"medcatform", medcatform_screen(), 13, 39,
       {{1, 1, "╔═ Medical History Category Form  ═╗", 0x1F},
        {2, 1, "║", 0x1F},
        {2, 2, times(" ", 34), 0x1E},
        {2, 36, "║", 0x1F},
        {3, 2, times("▀", 34), 0x71},
        {4, 3, " Enter Medical History Category ", 0x71},
        {6, 10, times(" ", 18), 0x70},
        {8, 4, " F10 = OK ", 0x17},
        {8, 21, " ESC = Exit ", 0x4E},
        {10, 1, "╚" + times("═", 34) + "╝", 0x1F}}},
      {"persontable", persontable_screen(), 9, 2,
       {{1, 1, "┌" + times("─", 22) + " View/Update Your Family Members " + times("─", 22) + "┐", 0x4E},
        {2, 1, "│", 0x4E},
        {14, 79, "│", 0x4E},
        {15, 1, "└" + times("─", 77) + "┘", 0x4E},
        {2, 3, "┌" + times("─", 62) + "┬" + times("─", 10) + "┐", 0x0E},
        {3, 3, "│", 0x0E},
        {10, 3, "│", 0x0E},
        {11, 3, "└" + times("─", 7) + "┴" + times("─", 54) + "┴" + times("─", 10) + "┘", 0x0E},
        {3, 4, times(" ", 74), 0x30},
        {13, 6, " INS = Add ", 0x17},
        {13, 22, " ENTER = Select ", 0x17},
        {13, 43, " DEL = Delete ", 0x17},
        {13, 62, " ESC = Exit ", 0x4E}}},
      {"personform", personform_screen(), 1, 8,
       {{1, 1, "╔" + times("═", 7), 0x1B},
        {1, 9, " Family Member Information Form  *  Page  ", 0x1F},
        {1, 51, " of  ", 0x1F},
        {1, 56, " ", 0x1F},
        {1, 57, times("═", 8) + "╗", 0x1B},
        {2, 1, "║", 0x1B},
        {2, 2, times(" ", 63), 0x1E},
        {2, 65, "║", 0x1B},
        {3, 2, times("▀", 63), 0x71},
        {4, 4, " Enter First Name: ", 0x71},
        {4, 23, times(" ", 20), 0x70},
        {4, 44, " Middle Initial: ", 0x71},
        {4, 61, " ", 0x70},
        {6, 11, " Last Name: ", 0x71},
        {6, 23, times(" ", 30), 0x70},
        {8, 4, " Date of Birth: ", 0x71},
        {8, 30, " Social Security #: ", 0x71},
        {10, 8, " Blood Type: ", 0x71},
        {10, 31, " Personal ID Number: ", 0x71},
        {10, 52, times(" ", 5), 0x70},
        {12, 4, " Parent/Guardian: ", 0x71},
        {14, 8, " Emergency Phone: ", 0x71},
        {14, 41, "or", 0x71},
        {16, 3, "┌" + times("─", 15), 0x70},
        {16, 19, " Health Insurance Information ", 0x30},
        {16, 49, times("─", 14) + "┐", 0x70},
        {17, 3, "│", 0x70},
        {19, 63, "│", 0x70},
        {20, 3, "└" + times("─", 59) + "┘", 0x70},
        {17, 4, " Medical Ins or Plan Name:  ", 0x71},
        {17, 32, times(" ", 30), 0x70},
        {18, 15, " Policy Number:  ", 0x71},
        {19, 15, " Member Number:  ", 0x71},
        {22, 4, " F-10 = Ok |", 0x17},
        {22, 21, " PgDn for Second Page ", 0x17},
        {22, 49, " ESC = Exit |", 0x4E},
        {24, 1, "╚" + times("═", 63) + "╝", 0x1B}}},
      {"secondpage", secondpage_screen(), 7, 2,
       {{1, 1, "╔" + times("═", 13), 0x1B},
        {1, 15, " Family Member Information Form  *  Page  ", 0x1F},
        {1, 57, " of  ", 0x1F},
        {1, 63, times("═", 14) + "╗", 0x1B},
        {2, 24, times(" ", 30), 0x1E},
        {3, 2, times("▀", 75), 0x71},
        {4, 3, "┌─", 0x70},
        {4, 5, " Vision ", 0x30},
        {4, 75, "┐", 0x70},
        {9, 3, "└" + times("─", 71) + "┘", 0x70},
        {5, 4, " Left Eye: ", 0x71},
        {7, 4, " Right eye: ", 0x71},
        {6, 4, "( ) Normal", 0x71},
        {6, 15, "( ) Near sighted", 0x71},
        {6, 32, "( ) Far sighted", 0x71},
        {6, 48, "( ) Partial Blind", 0x71},
        {8, 66, "( ) Blind", 0x71},
        {10, 5, "┌─", 0x70},
        {10, 7, " Hearing ", 0x30},
        {14, 5, "└" + times("─", 66) + "┘", 0x70},
        {11, 6, " Left ear: ", 0x71},
        {13, 6, " Right ear: ", 0x71},
        {11, 20, "( ) Normal", 0x71},
        {11, 35, "( ) Partial Loss", 0x71},
        {13, 56, "( ) Total Loss", 0x71},
        {15, 5, " PageUp for Previous Page ", 0x17},
        {15, 47, " PageDown for Next Page ", 0x17},
        {2, 77, "║", 0x1B},
        {17, 1, "╚" + times("═", 75) + "╝", 0x1B}}},
      {"thirdpage", thirdpage_screen(), 9, 4,
       {{1, 1, "╔" + times("═", 11), 0x1B},
        {1, 13, " Family Member Information Form  *  Page  ", 0x1F},
        {1, 55, " of  ", 0x1F},
        {1, 61, times("═", 13) + "╗", 0x1B},
        {2, 23, times(" ", 30), 0x1E},
        {3, 2, times("▀", 72), 0x71},
        {4, 3, " Disabilities / Hereditary Conditions: ", 0x30},
        {5, 3, times(" ", 70), 0x70},
        {11, 3, times(" ", 70), 0x70},
        {13, 6, " PageUp for Previous Page ", 0x17},
        {13, 44, " PageDown for First Page ", 0x17},
        {2, 74, "║", 0x1B},
        {15, 1, "╚" + times("═", 72) + "╝", 0x1B}}},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    // Takes the fixture's console explicitly, because the cells compared below are read from that
    // same console.
    screen::Screen scr(console_, l.decl);
    scr.open();
    // Must come after open(), or the window would not be in the cells yet. The cursor is not
    // compared, so a default state is enough.
    const screen::Snapshot shown(console_.cells(), screen::CursorState{});
    for (const Cell& c : l.cells) {
      // Both places count from 1, so one is taken off the sum. The name entry of medcatform at
      // 6,10 in a window at 13,39 is display row 18, column 48.
      const int row = l.top + c.row - 1, col = l.left + c.col - 1;
      int cells = 0;  // UTF-8 characters, one cell each
      // Counts the bytes that do not have the form 10xxxxxx, which are the ones that start a
      // character. "─" is E2 94 80 and counts once. This equals the width only while the table
      // holds no double-width or combining characters.
      for (char ch : c.text)
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++cells;
      EXPECT_EQ(shown.text(row, col, cells), c.text) << "at " << c.row << "," << c.col;
      // Colours are compared apart from the text, so a cell with the right character and the wrong
      // attribute still fails.
      for (int i = 0; i < cells; ++i) {
        if (shown.attr(row, col + i) == c.attr) continue;
        // The place is written before std::hex and stays decimal, while both attributes print in
        // hex. Only the first wrong cell of an entry is reported; otherwise one wrong 79-column
        // border would give 79 failures.
        ADD_FAILURE() << "at " << c.row << "," << c.col + i << ": attribute " << std::hex
                      << int{shown.attr(row, col + i)} << ", expected " << c.attr;
        break;
      }
    }
    // The checks above do not leave the loop on a failure, so this is reached and the next window
    // opens after this one has closed.
    scr.close();
  }
}

}  // namespace
}  // namespace vtl::ui
