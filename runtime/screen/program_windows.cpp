/*
 * Draws a modal message box on the console and makes it the way program control reports a stop or
 * a fatal error. A text is first broken into lines that fit the frame; the box is then sized from
 * those lines, centred and drawn, and a key loop holds the caller until Ok is pressed. The
 * installed handlers look for a current console when they are called, not when installed, and
 * write to stderr if there is none.
 */
#include "runtime/screen/program_windows.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/program/program_control.h"
#include "runtime/screen/console.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/strings.h"
#include "runtime/screen/window.h"

namespace vtl::screen {

namespace {

// show_box adds 6 columns to the longest line, so a line of this length gives a box of kCols - 2
// columns.
constexpr int kMaxText = kCols - 8;  // text columns inside the frame and margins

// Lines of a text broken at line feeds (carriage returns dropped), long
// lines cut into pieces, trailing blanks and trailing empty lines dropped.
std::vector<std::string> break_lines(std::string_view text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n')
      lines.emplace_back();
    else if (c != '\r')
      lines.back() += c;
  }
  std::vector<std::string> out;
  for (auto& l : lines) {
    std::string t(trim_right(l));
    // A blank line inside the text is kept as an empty entry; the cutting loop below would add
    // nothing for it.
    if (t.empty()) out.emplace_back();
    while (!t.empty()) {
      out.push_back(t.substr(0, kMaxText));
      t.erase(0, std::min<std::size_t>(t.size(), kMaxText));
    }
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  if (out.empty()) out.emplace_back();
  return out;
}

// A framed window with the lines, a title and an Ok button; waits for the
// user to press the button.
void show_box(Console& console, const std::string& title, const std::vector<std::string>& lines, Attr color,
              Attr frame) {
  std::size_t longest = title.size() + 4;
  for (const auto& l : lines) longest = std::max(longest, l.size());
  const int cols = static_cast<int>(std::max<std::size_t>(longest, 24)) + 6;
  // The 6 extra rows are two of frame, one blank above the text, two blank below it and the
  // button's. One line of text gives 7 rows, with the button on row 6.
  const int body = std::min(static_cast<int>(lines.size()), kRows - 6);
  const int rows = body + 6;
  const int row = (kRows - rows) / 2 + 1, col = (kCols - cols) / 2 + 1;
  console.hide_cursor();
  Window w(console, row, col, rows, cols, color);
  w.frame(1, 1, rows, cols, kDoubleFrame, frame);
  const std::string head = " " + title + " ";
  w.put(1, (cols - static_cast<int>(head.size())) / 2 + 1, head, frame);
  for (int i = 0; i < body; ++i) w.put(3 + i, 4, lines[static_cast<std::size_t>(i)], color);
  const std::string ok = "  Ok  ";
  const int ok_col = (cols - static_cast<int>(ok.size())) / 2 + 1;
  w.put(rows - 1, ok_col, ok, 0x1F);
  w.put_cell(rows - 1, ok_col + 2, 'O', 0x1E);
  for (;;) {
    const KeyEvent ev = console.read_key();
    switch (ev.code) {
      case keys::kEnter:
      case keys::kEsc:
      case 'O':
      case 'o':
      case keys::alt('O'):
        return;
      case keys::kMouseClick:
      case keys::kMouseSelect:
        // Mouse events carry screen positions and the button was placed in window positions
        // counted from 1, so window row rows - 1 is screen row row + rows - 2.
        if (ev.row == row + rows - 2 && ev.col >= col + ok_col - 1 && ev.col < col + ok_col - 1 + static_cast<int>(ok.size()))
          return;
        break;
      default:
        break;
    }
  }
}

}  // namespace

void show_stop_window(Console& console, std::string_view text) {
  show_box(console, "Stop", break_lines(text), 0x4F, 0x4E);
}

void show_fatal_window(Console& console, int code, std::string_view message) {
  std::vector<std::string> lines = break_lines("Error " + std::to_string(code) + ": " + std::string(message));
  // Added after break_lines, which would drop a trailing empty line.
  lines.emplace_back();
  lines.emplace_back("The program cannot go on and will end.");
  show_box(console, "Fatal error", lines, 0x4F, 0x4E);
}

void install_program_windows() {
  // The length goes to fprintf because a string_view need not end in a zero byte.
  rt::set_stop_handler([](std::string_view text, int) {
    if (Console::has_current())
      show_stop_window(Console::current(), text);
    else
      std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  });
  rt::set_fatal_handler([](int code, std::string_view message) {
    if (Console::has_current())
      show_fatal_window(Console::current(), code, message);
    else
      std::fprintf(stderr, "Error: %d - %.*s\n", code, static_cast<int>(message.size()), message.data());
  });
}

}  // namespace vtl::screen
