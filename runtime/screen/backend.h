// The one small interface between the screen engine and a device: cells go
// out, keys come in. Two implementations: the terminal (ncursesw, in
// runtime/screen/term) and the virtual backend of the tests.
#pragma once

#include <optional>

#include "runtime/screen/cell.h"

namespace vtl::screen {

struct KeyEvent {
  int code = 0;  // a key code of keys.h
  int row = 0;   // display cell of a mouse event (1-based), else 0
  int col = 0;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Makes the device show `grid` with the cursor as given.
  virtual void present(const CellGrid& grid, const CursorState& cursor) = 0;
  // Waits for the next key and returns it.
  virtual KeyEvent next_key() = 0;
  // A key the user has already pressed, without waiting; nullopt when none.
  virtual std::optional<KeyEvent> poll_key() { return std::nullopt; }
  // Rows the device can show (a display of 50 rows needs as many).
  virtual int device_rows() const { return kRows; }
  // A short audible or visible signal for a refused key.
  virtual void beep() {}
};

}  // namespace vtl::screen
