// The terminal backend (ncursesw): the 80 x 25 display in the middle of the
// terminal, every code page 437 byte drawn as its Unicode glyph, the 16 PC
// colours on the terminal's 16 colours, keys and mouse read and turned into
// key codes. A terminal smaller than 80 x 25 shows a notice until it is made
// large enough; meanwhile only Esc reaches the program, and Ctrl+C ends it
// (exit code 130). Insert and overwrite show different cursor shapes.
//
// Terminal manners:
//   - without colours (a monochrome terminal, or NO_COLOR set and not
//     empty) the cursor's field, the highlighted list line and the pressed
//     button are drawn in reverse video (mono_style below), bright colours
//     bold and dark grey dim;
//   - Ctrl+L draws the whole screen again; Ctrl+C is Esc (the terminal sends
//     no interrupt, so a write is never cut short); Ctrl+Z gives the
//     terminal back and stops the program's job, and the screen comes back
//     when the job goes on;
//   - Alt+1 is F1 and Alt+0 is F10, for terminals and desktops that keep
//     those keys for themselves;
//   - F1 to F10, the arrows, Home, End, Ins, Del, PgUp, PgDn and Shift+Tab
//     are known in the sequences the common terminals send, whatever the
//     terminal's description (TERM) names; an escape sequence nothing names
//     is dropped with a beep, never taken as Esc;
//   - Ctrl+Y and Ctrl+U are keys of their own (they clear an entry);
//   - the terminal is given back on every end, on SIGTERM, SIGHUP, SIGINT
//     and on a crash (terminal_restore.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "runtime/screen/backend.h"

namespace vtl::screen::term {

// Input translation, kept apart from the terminal so that it can be tested.
// A character typed on the terminal as its key code: the code page 437 byte
// for a printable character the code page has, keys::kNotInCodePage for one
// it lacks (U+20AC, an emoji), nullopt for a control character.
std::optional<int> key_for_typed(char32_t c);

// How a PC attribute is drawn without colours.
struct MonoStyle {
  bool reverse = false;
  bool bold = false;
  bool dim = false;
  friend bool operator==(const MonoStyle&, const MonoStyle&) = default;
};
// The attributes that mark where the user is (a field holding the cursor,
// the highlighted line of a list, the pressed button, the status line and
// the hot letters at rest, which share 0x1F) are reversed; the rest keeps
// the terminal's normal colours, bright foregrounds bold, dark grey dim.
MonoStyle mono_style(std::uint8_t attr);

// True when the NO_COLOR setting asks for no colours (set and not empty).
bool no_color_requested();

struct TerminalOptions {
  bool mouse = true;  // --no-mouse: the terminal keeps the mouse for itself
};

class TerminalBackend : public Backend {
 public:
  // Takes over the terminal (the standard input and output); the
  // destructor, or the end of the program, gives it back.
  explicit TerminalBackend(TerminalOptions options = {});
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  void present(const CellGrid& grid, const CursorState& cursor) override;
  KeyEvent next_key() override;
  std::optional<KeyEvent> poll_key() override;
  int device_rows() const override;
  void beep() override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vtl::screen::term
