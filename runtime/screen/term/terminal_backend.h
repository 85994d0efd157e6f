// The terminal backend (ncursesw): the 80 x 25 display at the top left of
// the terminal, every code page 437 byte drawn as its Unicode glyph, the 16
// PC colours on the terminal's 16 colours, keys and mouse read and turned
// into key codes. A terminal smaller than 80 x 25 shows a notice until it is
// made large enough; meanwhile only Esc reaches the program, and Ctrl+C ends
// it (exit code 130). Insert and overwrite show different cursor shapes.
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

class TerminalBackend : public Backend {
 public:
  // Takes over the terminal (the standard input and output); the
  // destructor, or the end of the program, gives it back.
  TerminalBackend();
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  void present(const CellGrid& grid, const CursorState& cursor) override;
  KeyEvent next_key() override;
  std::optional<KeyEvent> poll_key() override;
  void beep() override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vtl::screen::term
