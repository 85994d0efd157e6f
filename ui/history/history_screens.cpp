// The screens of historymenu, viewall, viewcategory, viewperson, viewboth,
// askcategory, askperson, historyform, selectperson and selectcategory.
#include "ui/history/history_screens.h"

#include <string>

#include "runtime/types/text.h"
#include "ui/common/decoration.h"

namespace vtl::ui {

using namespace screen;

namespace {

constexpr Attr kListFrame = 0x4E;  // the frame of the lists' windows
constexpr Attr kListBox = 0x0E;    // the box around a list
constexpr Attr kPickFrame = 0x40;  // the frame of the pick and select lists
constexpr Attr kPickTitle = 0x0F;
constexpr Attr kHeading = 0x71;    // texts at the top of the lists
constexpr ColorSet kNameColors{0x70, 0x07, 0x78, 0x70, 0x07};

// Row and col place the window on the display, while the positions given later count from 1 inside
// it: viewall begins at column 2 and is 79 wide, so it ends at column 80.
ScreenDecl window(std::string name, int row, int col, int rows, int cols) {
  ScreenDecl d;
  d.name = std::move(name);
  d.row = row;
  d.col = col;
  d.rows = rows;
  d.cols = cols;
  d.color = 0x70;
  return d;
}

// Copies d.rows and d.cols into the box, so the window's size must be final before the call. The
// box is appended: assigning d.decoration as a whole afterwards would drop it, so callers push
// their texts.
void frame(ScreenDecl& d, Attr attr) {
  d.decoration.push_back(Box{.row = 1, .col = 1, .rows = d.rows, .cols = d.cols, .attr = attr});
}

// The four lists pass kRequired for the ending date only; the starting date keeps the default 0
// and is not marked as required.
Entry date_entry(int number, int row, int col, unsigned options = 0) {
  return Entry{.number = number, .row = row, .col = col, .picture = "d1", .options = options};
}
// The number is a parameter because the exit button's number depends on the screen: 7 in viewall,
// 9 in viewperson, 10 in viewboth.
Button exit_button(int number, int row, int col) {
  return Button{.number = number, .row = row, .col = col, .text = " ESC = Exit ", .key = keys::kEsc,
                .colors = colors::kExitButton};
}

// The columns are worked out by hand. In row 2 the first paint covers columns 2 to 10, the 20
// characters of the title 11 to 30 and the second paint 31 to 40, which fills the 39 columns
// inside the frame. The small box below has its right side at column 20, where arrows leave it in
// rows 7 and 9, level with the Category and Family Member buttons.
ScreenDecl make_historymenu() {
  ScreenDecl d = window("historymenu", 8, 37, 15, 41);
  constexpr Attr kFrame = 0x1B, kTitle = 0x1F;
  d.decoration = {
      Box{.row = 1, .col = 1, .rows = 15, .cols = 41, .attr = kFrame, .chars = kDoubleFrame},
      Paint{.row = 2, .col = 2, .rows = 1, .cols = 9, .attr = kTitle},
      Text{.row = 2, .col = 11, .text = "MEDICAL HISTORY MENU", .attr = kTitle},
      Paint{.row = 2, .col = 31, .rows = 1, .cols = 10, .attr = kTitle},
      Text{.row = 3, .col = 2, .text = rt::repeat("▀", 39), .attr = 0x71},
      Text{.row = 6, .col = 4, .text = "┌" + rt::repeat("─", 15) + "┐"},
      Text{.row = 10, .col = 4, .text = "└" + rt::repeat("─", 15) + "┘"},
      Fill{.row = 7, .col = 4, .rows = 3, .cols = 1, .ch = "│"},
      Text{.row = 7, .col = 20, .text = "├─►"},
      Text{.row = 8, .col = 20, .text = "│"},
      Text{.row = 9, .col = 20, .text = "├─►"},
      Text{.row = 7, .col = 6, .text = "or only the"},
      Text{.row = 8, .col = 6, .text = "records for a"},
      Text{.row = 9, .col = 6, .text = "selected..."},
      Text{.row = 11, .col = 3, .text = "or"},
  };
  // These numbers are what the switch in historymenu() tests, so a new button needs a case there
  // too; without one it falls to the default and the menu just waits again.
  d.fields = {
      Button{.number = historymenu_fields::kAll, .row = 4, .col = 4, .text = " &Add New/View/Update All Records "},
      Button{.number = historymenu_fields::kCategory, .row = 7, .col = 24, .text = " &Category "},
      Button{.number = historymenu_fields::kMember, .row = 9, .col = 24, .text = " &Family Member"},
      Button{.number = historymenu_fields::kBoth, .row = 11, .col = 6, .text = " &Both Category and Family Member "},
      Button{.number = historymenu_fields::kExit, .row = 13, .col = 27, .text = " ESC = Exit ", .key = keys::kEsc, .colors = colors::kExitButtonPlain},
  };
  return d;
}

// The list is 2 rows lower and 1 column narrower than its box. Here the box covers rows 4 to 17
// and columns 3 to 77, the list rows 5 to 16 and columns 4 to 77, so the list's last column lies
// on the box's right side. The other screens with a list keep this relation, so resize box and
// list together.
ScreenDecl make_viewall() {
  ScreenDecl d = window("viewall", 4, 2, 21, 79);
  frame(d, kListFrame);
  d.decoration.push_back(
      Text{.row = 2, .col = 14, .text = "Search for and Display all records between two dates.", .attr = kHeading});
  add_box(d, 4, 3, 14, 75, kListBox, home_end_edge(75));
  // Each prompt ends in the column before its entry: 33 characters from column 3 end at 35 and the
  // date starts at 36; 25 characters from column 45 end at 69, before the date at 70.
  d.prompts = {Prompt{.row = 3, .col = 3, .text = " Enter Starting Date for Search: "},
               Prompt{.row = 3, .col = 45, .text = " Ending Date for Search: "}};
  d.fields = {
      date_entry(viewall_fields::kStart, 3, 36),
      date_entry(viewall_fields::kEnd, 3, 70, kRequired),
      ListBox{.number = viewall_fields::kList, .row = 5, .col = 4, .rows = 12, .cols = 74},
      Button{.number = viewall_fields::kAdd, .row = 19, .col = 6, .text = " INS = Add "},
      Button{.number = viewall_fields::kSelect, .row = 19, .col = 22, .text = " ENTER = Select "},
      Button{.number = viewall_fields::kDelete, .row = 19, .col = 43, .text = " DEL = Delete "},
      exit_button(viewall_fields::kExit, 19, 62),
  };
  return d;
}

// The category is a Display, not an Entry, and as field 1 it moves the dates and the list up by
// one against viewall. There is no Add button, which brings Select, Delete and Exit back to 5, 6
// and 7.
ScreenDecl make_viewcategory() {
  ScreenDecl d = window("viewcategory", 4, 3, 21, 75);
  frame(d, kListFrame);
  d.decoration.push_back(
      Text{.row = 2, .col = 5, .text = "Search for and Display all records in", .attr = kHeading});
  add_box(d, 4, 7, 14, 63, kListBox);
  d.prompts = {Prompt{.row = 2, .col = 42, .text = " Category: "},
               Prompt{.row = 3, .col = 3, .text = " Starting Date for Search: "},
               Prompt{.row = 3, .col = 40, .text = " Ending Date for Search: "}};
  d.fields = {
      Display{.number = viewcategory_fields::kCategory, .row = 2, .col = 53, .picture = "s18", .colors = {0x70, 0x70, 0x78, 0x70, 0x70}},
      date_entry(viewcategory_fields::kStart, 3, 30),
      date_entry(viewcategory_fields::kEnd, 3, 65, kRequired),
      ListBox{.number = viewcategory_fields::kList, .row = 5, .col = 8, .rows = 12, .cols = 62},
      Button{.number = viewcategory_fields::kSelect, .row = 19, .col = 7, .text = " ENTER = Select "},
      Button{.number = viewcategory_fields::kDelete, .row = 19, .col = 33, .text = " DEL = Delete "},
      exit_button(viewcategory_fields::kExit, 19, 57),
  };
  return d;
}

// The member's names and ID number at the top of viewperson and viewboth.
void member_line(ScreenDecl& d, Attr text_attr) {
  d.decoration.push_back(Text{.row = 3, .col = 3, .text = ">>"});
  d.decoration.push_back(Text{.row = 3, .col = 58, .text = "(ID Number", .attr = text_attr});
  d.decoration.push_back(Text{.row = 3, .col = 74, .text = ")", .attr = text_attr});
  // The same fields 1 to 3 of both lists.
  static_assert(viewperson_fields::kFirstName == viewboth_fields::kFirstName &&
                viewperson_fields::kLastName == viewboth_fields::kLastName &&
                viewperson_fields::kPersonId == viewboth_fields::kPersonId);
  namespace f = viewperson_fields;
  // The widths fill the line exactly: s20 from column 6 ends at 25, s30 from 27 ends at 56, and s5
  // from 69 ends at 73, just before the closing bracket at 74.
  d.fields.push_back(Display{.number = f::kFirstName, .row = 3, .col = 6, .picture = "s20", .colors = kNameColors});
  d.fields.push_back(Display{.number = f::kLastName, .row = 3, .col = 27, .picture = "s30", .colors = kNameColors});
  d.fields.push_back(Display{.number = f::kPersonId, .row = 3, .col = 69, .picture = "s5", .colors = kNameColors});
}

ScreenDecl make_viewperson() {
  ScreenDecl d = window("viewperson", 3, 2, 22, 79);
  frame(d, kListFrame);
  d.decoration.push_back(
      Text{.row = 2, .col = 21, .text = "Search for and Display all records for", .attr = kHeading});
  add_box(d, 5, 3, 14, 75, kListBox, home_end_edge(75));
  // This appends fields 1 to 3, so the rest must be added with push_back; assigning d.fields a
  // whole list, as viewall does, would lose the member. The member's line also moves the dates to
  // row 4 and the box to row 5.
  member_line(d, 0x70);
  d.prompts = {Prompt{.row = 4, .col = 5, .text = " Starting Date for Search: "},
               Prompt{.row = 4, .col = 42, .text = " Ending Date for Search: "}};
  d.fields.push_back(date_entry(viewperson_fields::kStart, 4, 32));
  d.fields.push_back(date_entry(viewperson_fields::kEnd, 4, 67, kRequired));
  d.fields.push_back(ListBox{.number = viewperson_fields::kList, .row = 6, .col = 4, .rows = 12, .cols = 74});
  d.fields.push_back(Button{.number = viewperson_fields::kSelect, .row = 20, .col = 3, .text = " ENTER = Select "});
  d.fields.push_back(Button{.number = viewperson_fields::kDelete, .row = 20, .col = 35, .text = " DEL = Delete "});
  d.fields.push_back(exit_button(viewperson_fields::kExit, 20, 65));
  return d;
}

// Three rows come before the box: the member in row 3, the category in row 4 and the dates in row
// 5. The box therefore starts at row 6 and the list has 10 rows, not the 12 of the other history
// lists.
ScreenDecl make_viewboth() {
  ScreenDecl d = window("viewboth", 4, 2, 21, 79);
  frame(d, kListFrame);
  d.decoration.push_back(
      Text{.row = 2, .col = 21, .text = "Search for and Display all Records for", .attr = kHeading});
  d.decoration.push_back(Text{.row = 4, .col = 18, .text = "and for medical category:", .attr = kHeading});
  add_box(d, 6, 11, 12, 58, kListBox);
  member_line(d, kHeading);
  d.prompts = {Prompt{.row = 5, .col = 3, .text = " Enter Starting Date for Search: "},
               Prompt{.row = 5, .col = 45, .text = " Ending Date for Search: "}};
  d.fields.push_back(Display{.number = viewboth_fields::kCategory, .row = 4, .col = 44, .picture = "s18", .colors = kNameColors});
  d.fields.push_back(date_entry(viewboth_fields::kStart, 5, 36));
  d.fields.push_back(date_entry(viewboth_fields::kEnd, 5, 70, kRequired));
  d.fields.push_back(ListBox{.number = viewboth_fields::kList, .row = 7, .col = 12, .rows = 10, .cols = 57});
  d.fields.push_back(Button{.number = viewboth_fields::kSelect, .row = 19, .col = 11, .text = " ENTER = Select "});
  d.fields.push_back(Button{.number = viewboth_fields::kDelete, .row = 19, .col = 35, .text = " DEL = Delete "});
  d.fields.push_back(exit_button(viewboth_fields::kExit, 19, 56));
  return d;
}

// The frame of a pick or select list with its title set into the top row.
void pick_frame(ScreenDecl& d, int title_col, const std::string& title) {
  // The title shares row 1 with the frame, so it is pushed after it. The caller works out
  // title_col: in askcategory 26 characters from column 11 end at 36, which leaves 10 of the 46
  // columns on each side.
  frame(d, kPickFrame);
  d.decoration.push_back(Text{.row = 1, .col = title_col, .text = title, .attr = kPickTitle});
}

Button pick_select(int number, int row, int col) {
  return Button{.number = number, .row = row, .col = col, .text = " ENTER = SELECT ", .key = keys::kEnter};
}
Button pick_cancel(int number, int row, int col) {
  return Button{.number = number, .row = row, .col = col, .text = " ESCape = CANCEL", .key = keys::kEsc,
                .colors = colors::kExitButtonPlain};
}

ScreenDecl make_askcategory() {
  ScreenDecl d = window("askcategory", 5, 33, 19, 46);
  pick_frame(d, 11, "Highlight Desired Category");
  add_box(d, 2, 3, 17, 21, d.color);
  d.fields = {
      ListBox{.number = pick_fields::kList, .row = 3, .col = 4, .rows = 15, .cols = 20},
      pick_select(pick_fields::kSelect, 6, 27),
      pick_cancel(pick_fields::kCancel, 13, 27),
  };
  return d;
}

ScreenDecl make_askperson() {
  ScreenDecl d = window("askperson", 10, 14, 14, 66);
  pick_frame(d, 23, "Highlight Desired Name");
  // The bottom edge is spelled out and must be as long as the box is wide: 1 + 53 + 1 + 7 + 1 =
  // 63. Its ┴ falls on window column 56.
  add_box(d, 2, 2, 10, 63, d.color, "└" + rt::repeat("─", 53) + "┴" + rt::repeat("─", 7) + "┘");
  d.fields = {
      ListBox{.number = pick_fields::kList, .row = 3, .col = 3, .rows = 8, .cols = 62},
      pick_select(pick_fields::kSelect, 12, 7),
      pick_cancel(pick_fields::kCancel, 12, 44),
  };
  return d;
}

ScreenDecl make_historyform() {
  ScreenDecl d = window("historyform", 6, 5, 17, 73);
  constexpr Attr kFrame = 0x1F;
  // The top of the frame is put together from pieces because the kAction field stands in it.
  // Columns 1 and 2 hold the left corner, 4 to 35 the title, 37 to 39 a piece of line, 41 to 70
  // the s30 field and 72 to 73 the right corner; the one-cell paints color the gaps at 3, 36, 40
  // and 71.
  d.decoration = {
      Text{.row = 1, .col = 1, .text = "╔═", .attr = kFrame},
      Text{.row = 1, .col = 4, .text = "Medical History Information Form", .attr = kFrame},
      Text{.row = 1, .col = 37, .text = "═══", .attr = kFrame},
      Text{.row = 1, .col = 72, .text = "═╗", .attr = kFrame},
      Fill{.row = 2, .col = 1, .rows = 15, .cols = 1, .attr = kFrame, .ch = "║"},
      Fill{.row = 2, .col = 73, .rows = 15, .cols = 1, .attr = kFrame, .ch = "║"},
      Text{.row = 17, .col = 1, .text = "╚" + rt::repeat("═", 71) + "╝", .attr = kFrame},
      Paint{.row = 1, .col = 3, .rows = 1, .cols = 1, .attr = kFrame},
      Paint{.row = 1, .col = 36, .rows = 1, .cols = 1, .attr = kFrame},
      Paint{.row = 1, .col = 40, .rows = 1, .cols = 1, .attr = kFrame},
      Paint{.row = 1, .col = 71, .rows = 1, .cols = 1, .attr = kFrame},
      Text{.row = 2, .col = 2, .text = rt::repeat("▀", 71), .attr = 0x71},
  };
  d.prompts = {
      Prompt{.row = 3, .col = 8, .text = " Date: "},
      Prompt{.row = 3, .col = 40, .text = " What Family Member? "},
      Prompt{.row = 5, .col = 19, .text = " Enter Category: "},
      Prompt{.row = 7, .col = 4, .text = "Enter Condition/Description:"},
      Prompt{.row = 8, .col = 54, .text = " Cost: $"},
      Prompt{.row = 10, .col = 3, .text = " Notes: "},
  };
  // The member is s5 and the category s18, as in the Display fields of the lists, so changing
  // either width concerns those screens too. Neither is marked kRequired, unlike the date and the
  // description.
  d.fields = {
      Display{.number = historyform_fields::kAction, .row = 1, .col = 41, .picture = "s30", .colors = {0x1E, 0x07, 0x78, 0x1E, 0x07}},
      Entry{.number = historyform_fields::kDate, .row = 3, .col = 15, .picture = "d1", .options = kRequired},
      Entry{.number = historyform_fields::kMember, .row = 3, .col = 61, .picture = "s5", .options = kCapitalised},
      Entry{.number = historyform_fields::kCategory, .row = 5, .col = 36, .picture = "s18", .options = kCapitalised},
      Entry{.number = historyform_fields::kWhat, .row = 8, .col = 4, .picture = "s40", .options = kRequired | kCapitalised},
      Entry{.number = historyform_fields::kCost, .row = 8, .col = 62, .picture = "n9.2", .options = kOverwrite},
      TextBox{.number = historyform_fields::kNotes, .row = 10, .col = 11, .rows = 4, .cols = 60},
      Button{.number = historyform_fields::kOk, .row = 15, .col = 9, .text = " F10 = OK ", .key = keys::kF10, .required_check = true},
      exit_button(historyform_fields::kEsc, 15, 52),
  };
  return d;
}

ScreenDecl make_selectperson() {
  ScreenDecl d = window("viewperson", 8, 4, 16, 75);
  pick_frame(d, 26, "Highlight Desired Person");
  // The two paints give the frame cells beside the title its color: 24 characters from column 26
  // end at 49, so the cells are 25 and 50. They must move with the title.
  d.decoration.push_back(Paint{.row = 1, .col = 25, .rows = 1, .cols = 1, .attr = kPickTitle});
  d.decoration.push_back(Paint{.row = 1, .col = 50, .rows = 1, .cols = 1, .attr = kPickTitle});
  add_box(d, 2, 3, 12, 71, d.color, home_end_edge(71));
  // There is no Cancel button: select_record handles Esc in the list and goes back to the form. It
  // also acts on Enter and Ins there, as these buttons set no key of their own.
  d.fields = {
      ListBox{.number = select_fields::kList, .row = 3, .col = 4, .rows = 10, .cols = 70},
      Button{.number = select_fields::kSelect, .row = 14, .col = 14, .text = " ENTER = Select"},
      Button{.number = select_fields::kAdd, .row = 14, .col = 50, .text = " INS = Add "},
  };
  return d;
}

ScreenDecl make_selectcategory() {
  ScreenDecl d = window("viewcategory", 7, 34, 16, 43);
  pick_frame(d, 9, "Highlight Desired Category");
  d.decoration.push_back(Paint{.row = 1, .col = 8, .rows = 1, .cols = 1, .attr = kPickTitle});
  d.decoration.push_back(Paint{.row = 1, .col = 35, .rows = 1, .cols = 1, .attr = kPickTitle});
  add_box(d, 2, 3, 14, 22, d.color);
  // The numbers must stay those of selectperson, because select_record drives both screens through
  // select_fields.
  d.fields = {
      ListBox{.number = select_fields::kList, .row = 3, .col = 4, .rows = 12, .cols = 21},
      Button{.number = select_fields::kSelect, .row = 6, .col = 26, .text = " ENTER = Select"},
      Button{.number = select_fields::kAdd, .row = 10, .col = 26, .text = " INS = Add "},
  };
  return d;
}

}  // namespace

// Each declaration is built on the first call of its function and kept until the program ends, so
// callers may hold the reference. Being a local static, it does not depend on the order in which
// files initialize their globals, and the language makes its first construction thread-safe.
#define VTL_SCREEN(name)                              \
  const ScreenDecl& name##_screen() {                 \
    static const ScreenDecl decl = make_##name();     \
    return decl;                                      \
  }
// The name must have a make_ function above and a matching _screen declaration in the header.
// These lines stand outside the unnamed namespace so that other files can link to the functions.
VTL_SCREEN(historymenu)
VTL_SCREEN(viewall)
VTL_SCREEN(viewcategory)
VTL_SCREEN(viewperson)
VTL_SCREEN(viewboth)
VTL_SCREEN(askcategory)
VTL_SCREEN(askperson)
VTL_SCREEN(historyform)
VTL_SCREEN(selectperson)
VTL_SCREEN(selectcategory)
#undef VTL_SCREEN

}  // namespace vtl::ui
