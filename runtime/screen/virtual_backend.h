// A backend without a terminal, for tests: keys come from a script, and
// what the engine presents is kept as a snapshot to look at.
//
//   VirtualBackend vb;
//   Console console(vb);
//   vb.type("smith");                 // typed characters
//   vb.keys({keys::kTab, keys::kF10});
//   vb.then([&] { EXPECT_TRUE(vb.snapshot().find("Ok")); });  // runs when reached
//   screen.accept();
//
// When the script is used up while the engine waits for a key, next_key()
// throws ScriptExhausted, so a test that forgot a key fails instead of
// hanging.
#pragma once

#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/screen/backend.h"

namespace vtl::screen {

struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the key script is used up while a key is awaited") {}
};

struct Position {
  int row = 0;
  int col = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

// What the display showed at one moment.
class Snapshot {
 public:
  Snapshot() = default;
  Snapshot(const CellGrid& grid, const CursorState& cursor) : grid_(grid), cursor_(cursor) {}

  // A row as UTF-8 (the glyphs the terminal would show), all 80 cells.
  std::string row_text(int row) const;
  // `length` cells from (row, col) as UTF-8.
  std::string text(int row, int col, int length) const;
  // All 25 rows joined with '\n'.
  std::string text() const;
  // The first cell (row by row) where the UTF-8 text starts, if shown.
  std::optional<Position> find(std::string_view utf8) const;
  Attr attr(int row, int col) const { return grid_.at(row, col).attr; }
  std::uint8_t byte(int row, int col) const { return grid_.at(row, col).ch; }
  const CellGrid& grid() const { return grid_; }
  const CursorState& cursor() const { return cursor_; }

 private:
  CellGrid grid_;
  CursorState cursor_;
};

class VirtualBackend : public Backend {
 public:
  void present(const CellGrid& grid, const CursorState& cursor) override;
  KeyEvent next_key() override;
  std::optional<KeyEvent> poll_key() override;
  void beep() override { ++beeps_; }

  // --- the script ---
  void key(int code) { script_.emplace_back(KeyEvent{code}); }
  // A key the user has pressed ahead: the keyboard test (poll_key) finds
  // it; otherwise the next wait for a key takes it before the script.
  void press_ahead(int code) { ahead_.push_back(KeyEvent{code}); }
  // The rows the device offers (25 unless a test gives a taller one).
  void set_device_rows(int rows) { device_rows_ = rows; }
  int device_rows() const override { return device_rows_; }
  void keys(std::initializer_list<int> codes);
  // Each character of the UTF-8 text as the key the terminal would report
  // (its code page 437 byte). Throws std::invalid_argument for a character
  // the code page lacks; script such input as key(keys::kNotInCodePage),
  // which is what the terminal reports for it.
  void type(std::string_view utf8);
  void click(int row, int col) { script_.emplace_back(KeyEvent{4000, row, col}); }
  void double_click(int row, int col) { script_.emplace_back(KeyEvent{4002, row, col}); }
  // Runs `fn` when the engine asks for the key at this point of the script.
  void then(std::function<void()> fn) { script_.emplace_back(std::move(fn)); }
  std::size_t pending() const { return script_.size(); }

  // --- what was shown ---
  Snapshot snapshot() const { return Snapshot(grid_, cursor_); }
  int presents() const { return presents_; }
  int beeps() const { return beeps_; }

 private:
  std::deque<std::variant<KeyEvent, std::function<void()>>> script_;
  std::deque<KeyEvent> ahead_;
  int device_rows_ = kRows;
  CellGrid grid_;
  CursorState cursor_;
  int presents_ = 0;
  int beeps_ = 0;
};

}  // namespace vtl::screen
