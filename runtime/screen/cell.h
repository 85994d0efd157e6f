// The text display: 25 rows of 80 cells, each a code page 437 byte and a PC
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

struct Cell {
  std::uint8_t ch = ' ';
  Attr attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

class CellGrid {
 public:
  static bool inside(int row, int col) { return row >= 1 && row <= kRows && col >= 1 && col <= kCols; }
  // Callers check inside() first; the engine clips everything it draws.
  Cell& at(int row, int col) { return cells_[index(row, col)]; }
  const Cell& at(int row, int col) const { return cells_[index(row, col)]; }
  void fill(Cell c) { cells_.fill(c); }
  friend bool operator==(const CellGrid&, const CellGrid&) = default;

 private:
  static std::size_t index(int row, int col) {
    return static_cast<std::size_t>((row - 1) * kCols + (col - 1));
  }
  std::array<Cell, kRows * kCols> cells_{};
};

// Where the cursor is shown; row 0 hides it.
struct CursorState {
  int row = 0;
  int col = 0;
  bool insert = true;  // typing inserts (an underline cursor) or overwrites (a block)
  friend bool operator==(const CursorState&, const CursorState&) = default;
};

}  // namespace vtl::screen
