/*
 * Keeps the display as a grid of cells in memory and passes keys from the backend to the program.
 * Drawing calls change the grid; the device sees it when refresh() hands over grid and cursor,
 * which read_key() does before it waits. Keys pushed by the program or found by key_pressed() go
 * through one first-in, first-out buffer that read_key() empties before it asks the backend.
 * Consoles stack: making one puts it in front of the current one, and destroying it brings the
 * former back. The help window is built on these same drawing and key calls.
 */
#include "runtime/screen/console.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "runtime/clock/clock.h"
#include "runtime/screen/glyphs.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/strings.h"
#include "runtime/screen/window.h"

namespace vtl::screen {

namespace {
Console* g_current = nullptr;
}

// previous_ must take g_current before the body overwrites it. The backend is held by reference,
// so it has to outlive the console.
Console::Console(Backend& backend) : backend_(backend), previous_(g_current) {
  grid_.fill(Cell{' ', 0x07});
  g_current = this;
}

// Steps back when this console is the current one; destroy nested consoles in the reverse order of
// their making.
Console::~Console() {
  if (g_current == this) g_current = previous_;
}

Console& Console::current() {
  if (!g_current) {
    std::fputs("screen engine used before a Console was made\n", stderr);
    std::abort();
  }
  return *g_current;
}

bool Console::has_current() { return g_current != nullptr; }

// Text beyond the right edge is cut, not wrapped: from column 78, five characters leave three on
// the display.
void Console::put(int row, int col, std::string_view cp437, Attr attr) {
  for (std::size_t i = 0; i < cp437.size(); ++i)
    put_cell(row, col + static_cast<int>(i), static_cast<std::uint8_t>(cp437[i]), attr);
}

// The clipping for put() and fill() is here, because at() does no range check of its own.
void Console::put_cell(int row, int col, std::uint8_t ch, Attr attr) {
  if (grid_.inside(row, col)) grid_.at(row, col) = Cell{ch, attr};
}

void Console::fill(int row, int col, int rows, int cols, std::uint8_t ch, Attr attr) {
  for (int r = row; r < row + rows; ++r)
    for (int c = col; c < col + cols; ++c) put_cell(r, c, ch, attr);
}

// Characters stay as they are, so a highlight can be moved without drawing the text again.
void Console::paint(int row, int col, int rows, int cols, Attr attr) {
  for (int r = row; r < row + rows; ++r)
    for (int c = col; c < col + cols; ++c)
      if (grid_.inside(r, c)) grid_.at(r, c).attr = attr;
}

// An override wins over the attribute passed in. The fill also covers the rows beyond 25 while
// they are not shown.
void Console::blank(Attr attr) { grid_.fill(Cell{' ', override_.value_or(attr)}); }

void Console::show_cursor(int row, int col) {
  cursor_.row = row;
  cursor_.col = col;
}

void Console::hide_cursor() { cursor_.row = cursor_.col = 0; }

void Console::refresh() { backend_.present(grid_, cursor_); }

// The display is refreshed just when the program has to wait, so a run of pushed keys is worked
// off without showing the states between.
KeyEvent Console::read_key() {
  KeyEvent ev;
  if (!buffer_.empty()) {
    ev = buffer_.front();
    buffer_.pop_front();
  } else {
    refresh();
    ev = backend_.next_key();
  }
  key_code_ = ev.code;
  return ev;
}

bool Console::key_pressed() {
  if (!buffer_.empty()) return true;
  // The buffer is empty here, so a polled key cannot overtake an earlier one. key_code_ stays
  // unchanged until read_key() takes the key.
  if (auto ev = backend_.poll_key()) {
    buffer_.push_back(*ev);
    return true;
  }
  return false;
}

void Console::push_key(int code) { buffer_.push_back(KeyEvent{code}); }
void Console::push_key(const KeyEvent& ev) { buffer_.push_back(ev); }

void Console::push_string(std::string_view cp437) {
  // Without the cast, bytes above 127 would become negative codes where char is signed; 0x81 has
  // to arrive as 129.
  for (char c : cp437) buffer_.push_back(KeyEvent{static_cast<unsigned char>(c)});
}

std::int32_t Console::today() const { return today_ ? today_() : rt::today(); }

// Removes the window wherever it stands in the stack; one that is not there is ignored.
void Console::pop_window(Window* w) {
  auto it = std::find(windows_.begin(), windows_.end(), w);
  if (it != windows_.end()) windows_.erase(it);
}

void Console::show_help(std::string_view topic) {
  HelpText text;
  // With no provider installed help_ is empty and calling it would throw, so it is tested first.
  // An unknown topic gets the same built-in text.
  if (auto t = help_ ? help_(topic) : std::nullopt) {
    text = std::move(*t);
  } else {
    text.title = "Help";
    text.lines = {"No help is available for this screen.", "", "Press Esc to go back."};
  }
  std::vector<std::string> lines;
  lines.reserve(text.lines.size());
  for (const auto& l : text.lines) lines.push_back(cp437_from_utf8_lenient(l));
  // Some terminals and desktops keep F1 and F10 for themselves.
  lines.emplace_back();
  lines.emplace_back("Alt+1 does what F1 does, Alt+0 what F10 does.");
  const std::string title = cp437_from_utf8_lenient(text.title.empty() ? std::string("Help") : text.title);

  // Wide enough for the longest line (within the display), tall enough for
  // all lines up to 20 of them; more scroll.
  std::size_t longest = title.size() + 4;
  for (const auto& l : lines) longest = std::max(longest, trim_right(l).size());
  // Two cells on either side go to frame and margin. The Alt+1 line alone has 45 characters, so
  // the window is at least 49 wide; at most it is 78.
  const int cols = static_cast<int>(std::clamp<std::size_t>(longest + 4, 40, kCols - 2));
  const int body = std::clamp(static_cast<int>(lines.size()), 1, 19);
  // The four extra rows are the frame's top and bottom, the footer and an empty row above it. With
  // 19 body rows the window has 23 rows and starts at row 2.
  const int rows = body + 4;
  const int row = (kRows - rows) / 2 + 1, col = (kCols - cols) / 2 + 1;
  constexpr Attr kColor = 0x1F, kFrame = 0x1B, kFooter = 0x1E;

  // Taken before hide_cursor() clears the position, and put back when the help is closed.
  const CursorState saved_cursor = cursor_;
  hide_cursor();
  Window w(*this, row, col, rows, cols, kColor);
  // The last top line that still fills the body: 30 lines in a body of 19 scroll from 0 to 11.
  const int top_max = std::max(0, static_cast<int>(lines.size()) - body);
  int top = 0;
  for (;;) {
    w.clear();
    w.frame(1, 1, rows, cols, kDoubleFrame, kFrame);
    const std::string head = " " + title + " ";
    w.put(1, (cols - static_cast<int>(head.size())) / 2 + 1, head, kFrame);
    for (int i = 0; i < body; ++i) {
      const std::size_t n = static_cast<std::size_t>(top + i);
      if (n < lines.size()) w.put(2 + i, 3, std::string_view(lines[n]).substr(0, static_cast<std::size_t>(cols - 4)), kColor);
    }
    const std::string foot = top_max > 0 ? " Esc = Close   \x18\x19 PgUp PgDn = Scroll " : " Esc = Close ";
    w.put(rows - 1, (cols - static_cast<int>(foot.size())) / 2 + 1, foot, kFooter);
    // This also sets the current key code, so after the help it is that of the closing key.
    const KeyEvent ev = read_key();
    switch (ev.code) {
      case keys::kEsc:
      case keys::kEnter:
      case keys::kF1:
        cursor_ = saved_cursor;
        return;
      case keys::kUp: top = std::max(0, top - 1); break;
      case keys::kDown: top = std::min(top_max, top + 1); break;
      case keys::kPgUp: top = std::max(0, top - body); break;
      case keys::kPgDn: top = std::min(top_max, top + body); break;
      case keys::kHome: case keys::kCtrlPgUp: top = 0; break;
      case keys::kEnd: case keys::kCtrlPgDn: top = top_max; break;
      default: break;
    }
  }
}

// These go through Console::current() and therefore abort when no console exists.
int key_code() { return Console::current().key_code(); }
void set_key_code(int code) { Console::current().set_key_code(code); }
void push_key(int code) { Console::current().push_key(code); }
void push_string(std::string_view cp437) { Console::current().push_string(cp437); }
std::int32_t today() { return Console::current().today(); }

}  // namespace vtl::screen
