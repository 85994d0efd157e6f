// The text display: 25 rows (or, switched for a viewer, up to the rows the
// terminal has) of 80 cells, each a code page 437 byte and a PC
// text attribute (high nibble background, low nibble foreground, the 16 PC
// colours each: 0x70 is black on grey, 0x1F bright white on blue). Rows and
// columns are counted from 1.
#pragma once

#include <array>
#include <cstdint>

namespace vtl::screen {

using Attr = std::uint8_t;

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;
// The tall display a viewer may switch to (rows 26 to 50 exist only then).
inline constexpr int kTallRows = 50;
// The most rows a display can be switched to (a viewer on a tall terminal).
inline constexpr int kMaxRows = 200;

struct Cell {
  std::uint8_t ch = ' ';
  Attr attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

class CellGrid {
 public:
  bool inside(int row, int col) const { return row >= 1 && row <= rows_ && col >= 1 && col <= kCols; }
  // 25 to kMaxRows rows; rows added or dropped are blanked.
  int rows() const { return rows_; }
  void set_rows(int rows) {
    rows_ = rows < kRows ? kRows : rows > kMaxRows ? kMaxRows : rows;
    for (std::size_t i = static_cast<std::size_t>(rows_ * kCols); i < cells_.size(); ++i) cells_[i] = Cell{};
  }
  // Callers check inside() first; the engine clips everything it draws.
  Cell& at(int row, int col) { return cells_[index(row, col)]; }
  const Cell& at(int row, int col) const { return cells_[index(row, col)]; }
  void fill(Cell c) { cells_.fill(c); }
  friend bool operator==(const CellGrid&, const CellGrid&) = default;

 private:
  static std::size_t index(int row, int col) {
    return static_cast<std::size_t>((row - 1) * kCols + (col - 1));
  }
  std::array<Cell, kMaxRows * kCols> cells_{};
  int rows_ = kRows;
};

// Where the cursor is shown; row 0 hides it.
struct CursorState {
  int row = 0;
  int col = 0;
  bool insert = true;  // typing inserts (an underline cursor) or overwrites (a block)
  friend bool operator==(const CursorState&, const CursorState&) = default;
};

}  // namespace vtl::screen
