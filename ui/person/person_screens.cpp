// The screens persontable, personform, secondpage and thirdpage: the person
// browse and the three pages of the member form.
#include "ui/person/person_screens.h"

#include <string>

#include "runtime/types/text.h"

namespace vtl::ui {

using namespace screen;

namespace {

// Shares 0x1F with kTitle, so the page number and the count, which are fields, look like part of
// the title text around them.
constexpr ColorSet kPageColors{0x1F, 0x07, 0x78, 0x1F, 0x07};
// 0x1E is also what make_personform paints on both sides of the action message, so a change here
// needs the same change there.
constexpr ColorSet kActionColors{0x1E, 0x07, 0x78, 0x1E, 0x07};
constexpr Attr kFrame = 0x1B;
constexpr Attr kTitle = 0x1F;
constexpr const char* kFormTitle = "Family Member Information Form  *  Page";

// The top line of a page: the frame's corner and bars around the title
// "... Page n of m", the page number at `page_col` and the count three
// columns after "of".
void top_line(ScreenDecl& d, int left_bars, int title_col, int page_col, int right_bars) {
  // The offsets take the page number to be one digit wide. With page_col 50, "of" fills columns 52
  // and 53 and the count stands in column 55. The kPage and kPageCount displays are placed by hand
  // in each make function and must stay at page_col and page_col + 5.
  const int of_col = page_col + 2;
  const int count_col = page_col + 5;
  // The bars start here and the corner lands in the last column: with 65 columns and 8 bars they
  // fill 57 to 64 and the corner is at 65. The bars meet the blank after the count only if
  // right_bars is cols - page_col - 7.
  const int right_col = d.cols - right_bars;
  d.decoration.push_back(Text{.row = 1, .col = 1, .text = "╔" + rt::repeat("═", left_bars), .attr = kFrame});
  // The title is 39 characters long, so page_col has to be title_col + 40 to leave one blank
  // before the number. In the same way left_bars has to be title_col - 3 to leave one blank after
  // the bars.
  d.decoration.push_back(Text{.row = 1, .col = title_col, .text = kFormTitle, .attr = kTitle});
  d.decoration.push_back(Text{.row = 1, .col = of_col, .text = "of", .attr = kTitle});
  d.decoration.push_back(
      Text{.row = 1, .col = right_col, .text = rt::repeat("═", right_bars) + "╗", .attr = kFrame});
  // The blanks between the pieces belong to none of the texts, so they get the title's attribute
  // here. For title_col 10 and page_col 50 they are columns 9, 49, 51, 54 and 56.
  for (int col : {title_col - 1, page_col - 1, page_col + 1, count_col - 1, count_col + 1})
    d.decoration.push_back(Paint{.row = 1, .col = col, .rows = 1, .cols = 1, .attr = kTitle});
}

// The sides and the bottom of a page's double frame, and the band of "▀"
// under the action message.
void frame_rest(ScreenDecl& d) {
  // The columns between the two sides. The size and the color of the declaration are read here and
  // in top_line, so a make function has to set them before it calls either.
  const int inner = d.cols - 2;
  // In 0x71 the upper half of each "▀" is blue and the lower half gray, which carries the blue of
  // the message row half a row further down.
  d.decoration.push_back(Text{.row = 3, .col = 2, .text = rt::repeat("▀", inner), .attr = d.color});
  // The sides leave out the first and the last row, which hold the corners: on a page of 24 rows
  // they cover rows 2 to 23.
  d.decoration.push_back(
      Fill{.row = 2, .col = 1, .rows = d.rows - 2, .cols = 1, .attr = kFrame, .ch = "║"});
  d.decoration.push_back(
      Fill{.row = 2, .col = d.cols, .rows = d.rows - 2, .cols = 1, .attr = kFrame, .ch = "║"});
  d.decoration.push_back(
      Text{.row = d.rows, .col = 1, .text = "╚" + rt::repeat("═", inner) + "╝", .attr = kFrame});
}

// A single-line box in 0x70 with its caption (in 0x30) set into the top row.
void captioned_box(ScreenDecl& d, int row, int col, int rows, int cols, int caption_col,
                   const std::string& caption) {
  // The box goes into the list ahead of the caption, which overlaps its top row.
  d.decoration.push_back(Box{.row = row, .col = col, .rows = rows, .cols = cols, .attr = 0x70});
  d.decoration.push_back(
      Fill{.row = row, .col = caption_col - 1, .rows = 1, .cols = 1, .attr = 0x30, .ch = " "});
  d.decoration.push_back(Text{.row = row, .col = caption_col, .text = caption, .attr = 0x30});
  // size() counts bytes, so the closing blank is in the right column only while captions are plain
  // ASCII. "Health Insurance Information" has 28 characters and starts at column 20, which puts
  // the blank at 48.
  const int after = caption_col + static_cast<int>(caption.size());
  d.decoration.push_back(Fill{.row = row, .col = after, .rows = 1, .cols = 1, .attr = 0x30, .ch = " "});
}

// The window takes screen rows 9 to 23 and columns 2 to 80. Positions inside a declaration count
// from 1 at the window's own corner.
ScreenDecl make_persontable() {
  ScreenDecl d;
  d.name = "persontable";
  d.row = 9;
  d.col = 2;
  d.rows = 15;
  d.cols = 79;
  d.color = 0x70;
  // The list starts at column 4, so the separators at line positions 8 and 63 fall in columns 11
  // and 66, where the marks in the frame are. The top edge has a mark only at 66, because the
  // first heading line has no separator at position 8. A change to the line layout has to be
  // repeated in these repeat counts.
  d.decoration = {
      Box{.row = 1, .col = 1, .rows = 15, .cols = 79, .attr = 0x4E, .chars = kSingleFrame},
      Fill{.row = 1, .col = 24, .rows = 1, .cols = 1, .attr = 0x4E, .ch = " "},
      Text{.row = 1, .col = 25, .text = "View/Update Your Family Members", .attr = 0x4E},
      Fill{.row = 1, .col = 56, .rows = 1, .cols = 1, .attr = 0x4E, .ch = " "},
      // The box around the list, with the marks over the column separators.
      Text{.row = 2, .col = 3, .text = "┌" + rt::repeat("─", 62) + "┬" + rt::repeat("─", 10) + "┐", .attr = 0x0E},
      Text{.row = 11,
           .col = 3,
           .text = "└" + rt::repeat("─", 7) + "┴" + rt::repeat("─", 54) + "┴" + rt::repeat("─", 10) + "┘",
           .attr = 0x0E},
      Fill{.row = 3, .col = 3, .rows = 8, .cols = 1, .attr = 0x0E, .ch = "│"},
  };
  // The exit and card buttons declare a key of their own; INS, ENTER and DEL appear only in the
  // button texts.
  d.fields = {
      ListBox{.number = persontable_fields::kList, .row = 3, .col = 4, .rows = 8, .cols = 74},
      Button{.number = persontable_fields::kAdd, .row = 13, .col = 6, .text = " INS = Add "},
      Button{.number = persontable_fields::kSelect, .row = 13, .col = 22, .text = " ENTER = Select "},
      Button{.number = persontable_fields::kDelete, .row = 13, .col = 43, .text = " DEL = Delete "},
      Button{.number = persontable_fields::kExit, .row = 13, .col = 62, .text = " ESC = Exit ", .key = keys::kEsc, .colors = colors::kExitButton},
      // On the list's status line: F2 from anywhere on the screen.
      Button{.number = persontable_fields::kCard, .row = 14, .col = 29, .text = " F2 = Emergency Card ", .key = keys::f(2)},
  };
  return d;
}

ScreenDecl make_personform() {
  ScreenDecl d;
  d.name = "personform";
  d.row = 1;
  d.col = 8;
  d.rows = 24;
  d.cols = 65;
  d.color = 0x71;
  // No button on this page carries Alt-2 or Alt-3, so they are declared as alert keys.
  d.alerts = {keys::alt('2'), keys::alt('3')};
  top_line(d, 7, 10, 50, 8);
  // These two strips and the 30-character message at columns 18 to 47 fill row 2 between the
  // sides: columns 2 to 17 and 48 to 64.
  d.decoration.push_back(Paint{.row = 2, .col = 2, .rows = 1, .cols = 16, .attr = 0x1E});
  d.decoration.push_back(Paint{.row = 2, .col = 48, .rows = 1, .cols = 17, .attr = 0x1E});
  frame_rest(d);
  // The box around the insurance fields.
  captioned_box(d, 16, 3, 5, 61, 20, "Health Insurance Information");
  d.decoration.push_back(Text{.row = 14, .col = 41, .text = "or", .attr = 0x71});
  // One prompt for each entry, in the order of the entries. The two phone numbers share one label,
  // so it is listed twice at the same place.
  d.prompts = {
      Prompt{.row = 4, .col = 4, .text = " Enter First Name: "},
      Prompt{.row = 4, .col = 44, .text = " Middle Initial: "},
      Prompt{.row = 6, .col = 11, .text = " Last Name: "},
      Prompt{.row = 8, .col = 4, .text = " Date of Birth: "},
      Prompt{.row = 8, .col = 30, .text = " Social Security #: "},
      Prompt{.row = 10, .col = 8, .text = " Blood Type: "},
      Prompt{.row = 10, .col = 31, .text = " Personal ID Number: "},
      Prompt{.row = 12, .col = 4, .text = " Parent/Guardian: "},
      Prompt{.row = 14, .col = 8, .text = " Emergency Phone: "},
      Prompt{.row = 14, .col = 8, .text = " Emergency Phone: "},
      Prompt{.row = 17, .col = 4, .text = " Medical Ins or Plan Name:  "},
      Prompt{.row = 18, .col = 15, .text = " Policy Number:  "},
      Prompt{.row = 19, .col = 15, .text = " Member Number:  "},
  };
  // F10 on the later pages sets the page to 1 and pushes the key again, so kOk has to keep F10 as
  // its key for that to work.
  d.fields = {
      Display{.number = personform_fields::kPage, .row = 1, .col = 50, .picture = "n1", .colors = kPageColors},
      Display{.number = personform_fields::kPageCount, .row = 1, .col = 55, .picture = "n1", .colors = kPageColors},
      Display{.number = personform_fields::kAction, .row = 2, .col = 18, .picture = "s30", .colors = kActionColors},
      Entry{.number = personform_fields::kFirstName, .row = 4, .col = 23, .picture = "s20", .options = kRequired | kUpperCase},
      Entry{.number = personform_fields::kMidInitial, .row = 4, .col = 61, .picture = "s1", .options = kUpperCase},
      Entry{.number = personform_fields::kLastName, .row = 6, .col = 23, .picture = "s30", .options = kRequired | kUpperCase},
      Entry{.number = personform_fields::kBirth, .row = 8, .col = 20, .picture = "d1", .options = kRequired | kPastDate},
      Entry{.number = personform_fields::kSocialSecurity, .row = 8, .col = 51, .picture = "P###-##-####P"},
      Entry{.number = personform_fields::kBloodType, .row = 10, .col = 21, .picture = "s5", .options = kUpperCase},
      Entry{.number = personform_fields::kPersonId, .row = 10, .col = 52, .picture = "s5", .options = kRequired | kUpperCase | kOverwrite},
      Entry{.number = personform_fields::kParentGuard, .row = 12, .col = 22, .picture = "s40", .options = kCapitalised},
      Entry{.number = personform_fields::kPhone1, .row = 14, .col = 26, .picture = "P(###)###-####P"},
      Entry{.number = personform_fields::kPhone2, .row = 14, .col = 45, .picture = "P(###)###-####P"},
      Entry{.number = personform_fields::kInsuranceCo, .row = 17, .col = 32, .picture = "s30", .options = kCapitalised},
      Entry{.number = personform_fields::kPolicy, .row = 18, .col = 32, .picture = "s20", .options = kUpperCase},
      Entry{.number = personform_fields::kMember, .row = 19, .col = 32, .picture = "s20", .options = kUpperCase},
      Button{.number = personform_fields::kOk, .row = 22, .col = 4, .text = " F-10 = Ok |", .key = keys::kF10, .required_check = true},
      Button{.number = personform_fields::kNextPage, .row = 22, .col = 21, .text = " PgDn for Second Page ", .key = keys::kPgDn},
      Button{.number = personform_fields::kEsc, .row = 22, .col = 49, .text = " ESC = Exit |", .key = keys::kEsc, .colors = colors::kExitButtonPlain},
  };
  return d;
}

ScreenDecl make_secondpage() {
  ScreenDecl d;
  d.name = "secondpage";
  d.row = 7;
  d.col = 2;
  d.rows = 17;
  d.cols = 77;
  d.color = 0x71;
  top_line(d, 13, 16, 56, 14);
  frame_rest(d);
  // The boxes touch without overlapping: Vision takes rows 4 to 9, Hearing rows 10 to 14, and the
  // buttons follow on row 15.
  captioned_box(d, 4, 3, 6, 73, 6, "Vision");
  captioned_box(d, 10, 5, 5, 68, 8, "Hearing");
  d.prompts = {
      Prompt{.row = 5, .col = 4, .text = " Left Eye: "},
      Prompt{.row = 7, .col = 4, .text = " Right eye: "},
      Prompt{.row = 11, .col = 6, .text = " Left ear: "},
      Prompt{.row = 13, .col = 6, .text = " Right ear: "},
  };
  // Both eyes get the same five choices from one place. The row passed in is the one below the
  // eye's prompt, while the hearing choices stand on the same row as theirs.
  auto vision = [](int number, int row) {
    return OptionGroup{.number = number, .buttons = {Radio{.row = row, .col = 4, .text = "Normal"},
                                   Radio{.row = row, .col = 15, .text = "Near sighted"},
                                   Radio{.row = row, .col = 32, .text = "Far sighted"},
                                   Radio{.row = row, .col = 48, .text = "Partial Blind"},
                                   Radio{.row = row, .col = 66, .text = "Blind"}}};
  };
  auto hearing = [](int number, int row) {
    return OptionGroup{.number = number, .buttons = {Radio{.row = row, .col = 20, .text = "Normal"},
                                   Radio{.row = row, .col = 35, .text = "Partial Loss"},
                                   Radio{.row = row, .col = 56, .text = "Total Loss"}}};
  };
  // Two buttons share each place, text and key; run_page tells them apart by field number. For a
  // delete request it disables all fields and then enables 8 to 11, so an editable field must not
  // be numbered among the buttons.
  d.fields = {
      Display{.number = secondpage_fields::kPage, .row = 1, .col = 56, .picture = "n1", .colors = kPageColors},
      Display{.number = secondpage_fields::kPageCount, .row = 1, .col = 61, .picture = "n1", .colors = kPageColors},
      Display{.number = secondpage_fields::kAction, .row = 2, .col = 24, .picture = "s30", .colors = kActionColors},
      vision(secondpage_fields::kVisionLeft, 6),
      vision(secondpage_fields::kVisionRight, 8),
      hearing(secondpage_fields::kHearingLeft, 11),
      hearing(secondpage_fields::kHearingRight, 13),
      Button{.number = secondpage_fields::kFirstPage, .row = 15, .col = 5, .text = " PageUp for Previous Page ", .key = keys::kPgUp},
      Button{.number = secondpage_fields::kPreviousPage, .row = 15, .col = 5, .text = " PageUp for Previous Page ", .key = keys::kPgUp},
      Button{.number = secondpage_fields::kNextPage, .row = 15, .col = 47, .text = " PageDown for Next Page ", .key = keys::kPgDn, .required_check = true},
      Button{.number = secondpage_fields::kLastPage, .row = 15, .col = 47, .text = " PageDown for Next Page ", .key = keys::kPgDn},
  };
  return d;
}

ScreenDecl make_thirdpage() {
  ScreenDecl d;
  d.name = "thirdpage";
  d.row = 9;
  d.col = 4;
  d.rows = 15;
  d.cols = 74;
  d.color = 0x71;
  top_line(d, 11, 14, 54, 13);
  frame_rest(d);
  // 0x30 is the caption attribute of captioned_box, used here for a prompt that heads the note
  // without a box.
  d.prompts = {Prompt{.row = 4,
                      .col = 3,
                      .text = " Disabilities / Hereditary Conditions: ",
                      .colors = {0x30, 0x1F, 0x78, 0x30, 0x1F}}};
  // The note is field 1 here, so the page, count and action fields are numbered one higher than on
  // the second page. PgDn is labeled for the first page because turn() wraps: from page 3 of 3, 4
  // exceeds the count and gives 1.
  d.fields = {
      TextBox{.number = thirdpage_fields::kNote, .row = 5, .col = 3, .rows = 7, .cols = 70, .help = "personnote"},
      Display{.number = thirdpage_fields::kPage, .row = 1, .col = 54, .picture = "n1", .colors = kPageColors},
      Display{.number = thirdpage_fields::kPageCount, .row = 1, .col = 59, .picture = "n1", .colors = kPageColors},
      Display{.number = thirdpage_fields::kAction, .row = 2, .col = 23, .picture = "s30", .colors = kActionColors},
      Button{.number = thirdpage_fields::kFirstPage, .row = 13, .col = 44, .text = " PageDown for First Page ", .key = keys::kPgDn},
      Button{.number = thirdpage_fields::kPreviousPage, .row = 13, .col = 6, .text = " PageUp for Previous Page ", .key = keys::kPgUp},
      Button{.number = thirdpage_fields::kNextPage, .row = 13, .col = 44, .text = " PageDown for First Page ", .key = keys::kPgDn, .required_check = true},
      Button{.number = thirdpage_fields::kSecondPreviousPage, .row = 13, .col = 6, .text = " PageUp for Previous Page ", .key = keys::kPgUp},
  };
  return d;
}

}  // namespace

// Each of these four functions builds its declaration on the first call and returns the same
// constant object from then on, so the reference stays valid while the program runs. Values that
// change belong in the Screen and its bindings.
const ScreenDecl& persontable_screen() {
  static const ScreenDecl decl = make_persontable();
  return decl;
}
const ScreenDecl& personform_screen() {
  static const ScreenDecl decl = make_personform();
  return decl;
}
const ScreenDecl& secondpage_screen() {
  static const ScreenDecl decl = make_secondpage();
  return decl;
}
const ScreenDecl& thirdpage_screen() {
  static const ScreenDecl decl = make_thirdpage();
  return decl;
}

}  // namespace vtl::ui
