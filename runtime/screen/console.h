// The console: the one display of the program (25 x 80 cells), the window
// stack over it, the keyboard with its buffer and the current key code, the
// help provider and today's date. The program makes one Console over a
// backend at start-up; it is then reached as Console::current() (or through
// the free functions below, which procedures call without arguments).
//
//   term::TerminalBackend terminal;        // or VirtualBackend in tests
//   Console console(terminal);             // installs itself as current
//   console.blank(0x07);
//   ... Screen s(kMainMenu); s.open(); s.accept(); ...
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/screen/backend.h"
#include "runtime/screen/cell.h"

namespace vtl::screen {

// Help texts are the application's: it installs a provider that gives the
// text of a topic (a screen's help topic, its lower-case name). Lines are
// UTF-8; a character code page 437 lacks shows as '?'.
struct HelpText {
  std::string title{};
  std::vector<std::string> lines{};
};
using HelpProvider = std::function<std::optional<HelpText>(std::string_view topic)>;

class Window;

class Console {
 public:
  explicit Console(Backend& backend);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // The console made last (and not yet destroyed). Calling it with none is
  // a programming error: the message says so and the program aborts.
  static Console& current();
  static bool has_current();

  // --- display: absolute rows and columns, clipped to the display ---
  const CellGrid& cells() const { return grid_; }
  void put(int row, int col, std::string_view cp437, Attr attr);
  void put_cell(int row, int col, std::uint8_t ch, Attr attr);
  void fill(int row, int col, int rows, int cols, std::uint8_t ch, Attr attr);
  void paint(int row, int col, int rows, int cols, Attr attr);  // attributes only
  // Blanks the whole display in `attr`, or in the override when one is set.
  void blank(Attr attr = 0x07);
  void set_attribute_override(Attr attr) { override_ = attr; }
  void cancel_attribute_override() { override_.reset(); }
  void show_cursor(int row, int col);
  void hide_cursor();
  void set_insert_mode(bool on) { cursor_.insert = on; }
  bool insert_mode() const { return cursor_.insert; }
  // Hands the display to the backend (the engine calls it before each wait).
  void refresh();
  void beep() { backend_.beep(); }
  // The display's rows: 25, or more while a viewer uses a tall display
  // (which needs a device of that many rows: 50, or all a terminal has). Windows open on the display
  // keep what they saved; switch with none open over the rows that change.
  int rows() const { return grid_.rows(); }
  void set_rows(int rows) { grid_.set_rows(rows); }
  int device_rows() const { return backend_.device_rows(); }

  // --- keyboard ---
  // Next key: from the keyboard buffer first, then the backend. Sets the
  // current key code.
  KeyEvent read_key();
  int key_code() const { return key_code_; }
  void set_key_code(int code) { key_code_ = code; }
  void push_key(int code);
  void push_key(const KeyEvent& ev);
  // Each byte of the (code page 437) text as a typed character.
  void push_string(std::string_view cp437);
  bool key_waiting() const { return !buffer_.empty(); }
  // The keyboard test of long runs (report output, loading a file): true
  // when a key is in the buffer or the user has pressed one (it is then
  // put in the buffer for read_key). Never waits.
  bool key_pressed();

  // --- help and today ---
  void set_help_provider(HelpProvider p) { help_ = std::move(p); }
  // Shows the topic in a help window until Esc (or Enter) closes it.
  void show_help(std::string_view topic);
  // Today's day number: the installed function, else the system date.
  void set_today(std::function<std::int32_t()> fn) { today_ = std::move(fn); }
  std::int32_t today() const;

  // --- windows (see window.h) ---
  int window_depth() const { return static_cast<int>(windows_.size()); }

 private:
  friend class Window;
  void push_window(Window* w) { windows_.push_back(w); }
  void pop_window(Window* w);

  Backend& backend_;
  CellGrid grid_;
  CursorState cursor_;
  std::optional<Attr> override_;
  std::deque<KeyEvent> buffer_;
  int key_code_ = 0;
  HelpProvider help_;
  std::function<std::int32_t()> today_;
  std::vector<Window*> windows_;
  Console* previous_ = nullptr;
};

// The same operations on the current console, for procedures.
int key_code();
void set_key_code(int code);
void push_key(int code);
void push_string(std::string_view cp437);
std::int32_t today();

}  // namespace vtl::screen
