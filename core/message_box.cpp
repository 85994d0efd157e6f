/*
 * Shows the three shared message lines in a centred box, either with Ok alone or as a question
 * with two buttons, and lays out the store's current error for the stop window. Both kinds of box
 * run through ask, which centres the lines in place, waits for an accepted button and clears the
 * lines, so a caller has to set the text again before each call. Error reports use neither the box
 * nor the message lines: reporterror tests the error code and stop_text builds the text.
 */
#include "core/message_box.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "core/globals.h"
#include "runtime/screen/console.h"
#include "runtime/screen/program_windows.h"
#include "runtime/screen/strings.h"
#include "runtime/types/fixed_string.h"
#include "store/errors.h"

namespace vtl::app {

namespace {

// The Ok button is the box's fourth field, after the three lines.
constexpr int kOkButton = 4;
constexpr int kBoxRows = 9;
constexpr int kBoxCols = 53;

// Line feed, then carriage return, after each part of the stop text.
constexpr std::string_view kStopLineEnd = "\x0A\x0D";

screen::ScreenDecl make_box(std::vector<screen::Field> buttons) {
  using namespace screen;
  // The lines are display-only and drawn in the window colour whatever the
  // cursor does.
  constexpr ColorSet kLineColors{0x70, 0x70, 0x70, 0x70, 0x70};
  // On a display of 25 rows by 80 columns, for example, this gives row (25 - 9) / 2 + 1 = 9 and
  // column (80 - 53) / 2 + 1 = 14.
  ScreenDecl decl{
      .name = "showmessage",
      .row = (kRows - kBoxRows) / 2 + 1,
      .col = (kCols - kBoxCols) / 2 + 1,
      .rows = kBoxRows,
      .cols = kBoxCols,
      .color = 0x70,
      .decoration = {Box{.row = 1, .col = 1, .rows = kBoxRows, .cols = kBoxCols, .attr = 0x74,
                         .chars = kBlockFrame}},
      .fields = {Display{.row = 3, .col = 5, .picture = "s45", .colors = kLineColors},
                 Display{.row = 4, .col = 5, .picture = "s45", .colors = kLineColors},
                 Display{.row = 5, .col = 5, .picture = "s45", .colors = kLineColors}}};
  // The buttons go in after the three lines, so the first is field 4 and the second field 5; ask
  // compares these numbers with its answers.
  decl.fields.insert(decl.fields.end(), buttons.begin(), buttons.end());
  return decl;
}

screen::ScreenDecl make_showmessage_screen() {
  using namespace screen;
  // Esc closes the box as Ok does.
  return make_box({Button{.row = 7, .col = 24, .text = "  &Ok  |", .key = keys::kEsc}});
}

// The question's buttons: the answer at 5, Cancel at 6.
constexpr int kYesButton = 4, kCancelButton = 5;

screen::ScreenDecl make_askmessage_screen(std::string_view yes) {
  using namespace screen;
  return make_box({Button{.row = 7, .col = 8, .text = " " + std::string(yes) + " "},
                   Button{.row = 7, .col = 34, .text = " &Cancel ", .key = keys::kEsc, .colors = colors::kExitButton}});
}

}  // namespace

const screen::ScreenDecl& showmessage_screen() {
  static const screen::ScreenDecl decl = make_showmessage_screen();
  return decl;
}

void showmessage(std::string_view line1, std::string_view line2, std::string_view line3) {
  msgline1 = line1;
  msgline2 = line2;
  msgline3 = line3;
  showmessage();
}

std::string message_tail(std::string_view s) {
  // Of 50 characters the first 5 are dropped; a text of 45 or fewer comes back whole.
  return std::string(s.size() > kMessageWidth ? s.substr(s.size() - kMessageWidth) : s);
}

namespace {

// Shows the message lines in the box until one of `answers` is pressed.
int ask(const screen::ScreenDecl& decl, std::initializer_list<int> answers, int first) {
  for (MessageLine* line : {&msgline1, &msgline2, &msgline3})
    *line = screen::center(line->view(), kMessageWidth);

  screen::Screen box(decl);
  box.bind(1, screen::text_value(msgline1));
  box.bind(2, screen::text_value(msgline2));
  box.bind(3, screen::text_value(msgline3));
  box.open();
  box.display();
  box.select(first);
  int answer = 0;
  do {
    box.accept();
    // A completed field that is not among the answers only starts another accept, so the box
    // cannot close without one.
    answer = box.completed();
  } while (std::find(answers.begin(), answers.end(), answer) == answers.end());
  msggroup.clear();
  box.close();
  return answer;
}

}  // namespace

void showmessage() { ask(showmessage_screen(), {kOkButton}, kOkButton); }

bool askmessage(std::string_view line1, std::string_view line2, std::string_view line3, std::string_view yes) {
  msgline1 = line1;
  msgline2 = line2;
  msgline3 = line3;
  // The screen is built anew for each question because the text of its button varies; the
  // temporary lives until ask has returned.
  return ask(make_askmessage_screen(yes), {kYesButton, kCancelButton}, kCancelButton) == kYesButton;
}

std::string stop_text(std::optional<std::string_view> cause) {
  rt::FixedString<kStopTextWidth> text;
  if (cause) text = std::string("Cause: ").append(*cause).append(kStopLineEnd);
  if (const std::string_view file = store::error_file(); !file.empty()) {
    // A fixed string is padded with blanks to its full width, so the padding is trimmed before
    // each part is added; otherwise the new part would start past character 180 and be cut off. A
    // long cause can still push the later parts out.
    text = std::string(text.trimmed()).append("File : ").append(file).append(kStopLineEnd);
  }
  text = std::string(text.trimmed()).append(store::error_stop_text()).append(kStopLineEnd);
  return text.str();
}

bool reporterror(std::optional<std::string_view> cause) {
  if (store::error_code() == store::err::kNone) return false;
  screen::show_stop_window(screen::Console::current(), stop_text(cause));
  return true;
}

}  // namespace vtl::app
