// The screens categorylookup and medcatform: the category browse and form.
#include "ui/category/category_screens.h"

#include <string>

#include "runtime/types/text.h"

namespace vtl::ui {

using namespace screen;

namespace {

// Positions inside the window count from 1 at its own top left corner, while row and col place the
// window on the screen. From row 8 with 16 rows it ends at screen row 23; from column 34 with 44
// columns it ends at 77.
ScreenDecl make_categorylookup() {
  ScreenDecl d;
  d.name = "categorylookup";
  d.row = 8;
  d.col = 34;
  d.rows = 16;
  d.cols = 44;
  d.color = 0x70;
  // The title's 26 characters fill columns 10 to 35, so the blanks at 9 and 36 set it off from the
  // frame line; a new title text means moving the right blank. The list box spans columns 3 to 23,
  // and its left bar covers rows 3 to 14, the same rows as the list.
  d.decoration = {
      // The frame around the window, with the title set into its top row.
      Box{.row = 1, .col = 1, .rows = 16, .cols = 44, .attr = 0x4E, .chars = kSingleFrame},
      Fill{.row = 1, .col = 9, .rows = 1, .cols = 1, .attr = 0x4F, .ch = " "},
      Text{.row = 1, .col = 10, .text = "Medical History Categories", .attr = 0x4F},
      Fill{.row = 1, .col = 36, .rows = 1, .cols = 1, .attr = 0x4E, .ch = " "},
      // The box around the list: top and bottom, and a bar on the left.
      Text{.row = 2, .col = 3, .text = "┌" + rt::repeat("─", 19) + "┐", .attr = 0x0E},
      Text{.row = 15, .col = 3, .text = "└" + rt::repeat("─", 19) + "┘", .attr = 0x0E},
      Fill{.row = 3, .col = 3, .rows = 12, .cols = 1, .attr = 0x0E, .ch = "│"},
  };
  // Only Exit declares a key. Ins, Enter and Del complete the list field instead, and the browse
  // tells them apart by key code. The list's 20 columns match the line width the browse uses.
  d.fields = {
      ListBox{.number = categorylookup_fields::kList, .row = 3, .col = 4, .rows = 12, .cols = 20},
      Button{.number = categorylookup_fields::kAdd, .row = 4, .col = 26, .text = " INS = Add "},
      Button{.number = categorylookup_fields::kSelect, .row = 7, .col = 26, .text = " ENTER = Select "},
      Button{.number = categorylookup_fields::kDelete, .row = 10, .col = 26, .text = " DEL = Delete "},
      Button{.number = categorylookup_fields::kExit, .row = 13, .col = 26, .text = " ESC = Exit ", .key = keys::kEsc, .colors = colors::kExitButton},
  };
  return d;
}

// The title's 29 characters fill columns 4 to 32 between the blanks at 3 and 33. The rule in row 3
// is 34 wide, which is the 36 columns less the two sides of the frame.
ScreenDecl make_medcatform() {
  ScreenDecl d;
  d.name = "medcatform";
  d.row = 13;
  d.col = 39;
  d.rows = 10;
  d.cols = 36;
  d.color = 0x70;
  d.decoration = {
      Box{.row = 1, .col = 1, .rows = 10, .cols = 36, .attr = 0x1F, .chars = kDoubleFrame},
      Fill{.row = 1, .col = 3, .rows = 1, .cols = 1, .attr = 0x1F, .ch = " "},
      Text{.row = 1, .col = 4, .text = "Medical History Category Form", .attr = 0x1F},
      Fill{.row = 1, .col = 33, .rows = 1, .cols = 2, .attr = 0x1F, .ch = " "},
      Paint{.row = 2, .col = 2, .rows = 1, .cols = 2, .attr = 0x1E},
      Paint{.row = 2, .col = 34, .rows = 1, .cols = 2, .attr = 0x1E},
      Text{.row = 3, .col = 2, .text = rt::repeat("▀", 34), .attr = 0x71},
  };
  d.prompts = {Prompt{.row = 4, .col = 3, .text = " Enter Medical History Category "}};
  // The action message takes columns 4 to 33, and the two Paint items colour 2 to 3 and 34 to 35
  // alike, so row 2 reads as one bar. The name picture of 18 matches the length of the saved name
  // in the form.
  d.fields = {
      Display{.number = medcatform_fields::kAction, .row = 2, .col = 4, .picture = "s30", .colors = {0x1E, 0x07, 0x78, 0x1E, 0x07}},
      Entry{.number = medcatform_fields::kName, .row = 6, .col = 10, .picture = "s18", .options = kRequired | kCapitalised},
      Button{.number = medcatform_fields::kOk, .row = 8, .col = 4, .text = " F10 = OK ", .key = keys::kF10, .required_check = true},
      Button{.number = medcatform_fields::kEsc, .row = 8, .col = 21, .text = " ESC = Exit ", .key = keys::kEsc, .colors = colors::kExitButton},
  };
  return d;
}

}  // namespace

// Built on the first call and kept until the program ends, so the returned reference stays valid
// for every screen made from it.
const ScreenDecl& categorylookup_screen() {
  static const ScreenDecl decl = make_categorylookup();
  return decl;
}

const ScreenDecl& medcatform_screen() {
  static const ScreenDecl decl = make_medcatform();
  return decl;
}

}  // namespace vtl::ui
