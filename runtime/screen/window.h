// A window: a rectangle of the display that saves the cells it covers when
// it opens and puts them back, exactly, when it closes. Windows nest; close
// them in the reverse order of opening (destruction does that by itself).
// Rows and columns of the drawing calls count from 1 inside the window and
// are clipped to it.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "runtime/screen/cell.h"

namespace vtl::screen {

class Console;

// Frame characters, code page 437: corners, top, bottom, sides.
struct FrameChars {
  std::uint8_t top_left, top, top_right, left, right, bottom_left, bottom, bottom_right;
};
inline constexpr FrameChars kSingleFrame{0xDA, 0xC4, 0xBF, 0xB3, 0xB3, 0xC0, 0xC4, 0xD9};
inline constexpr FrameChars kDoubleFrame{0xC9, 0xCD, 0xBB, 0xBA, 0xBA, 0xC8, 0xCD, 0xBC};
// Full block sides, upper half blocks on top, lower half blocks below.
inline constexpr FrameChars kBlockFrame{0xDB, 0xDF, 0xDB, 0xDB, 0xDB, 0xDB, 0xDC, 0xDB};

class Window {
 public:
  // Opens at once: saves what the rectangle covers and fills it with blanks
  // in `color`. The rectangle is clipped to the display.
  Window(Console& console, int row, int col, int rows, int cols, Attr color);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  int row() const { return row_; }
  int col() const { return col_; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  Attr color() const { return color_; }
  Console& console() { return console_; }

  void put(int row, int col, std::string_view cp437, Attr attr);
  void put_cell(int row, int col, std::uint8_t ch, Attr attr);
  void fill(int row, int col, int rows, int cols, std::uint8_t ch, Attr attr);
  void paint(int row, int col, int rows, int cols, Attr attr);
  void frame(int row, int col, int rows, int cols, const FrameChars& chars, Attr attr);
  void clear() { fill(1, 1, rows_, cols_, ' ', color_); }

 private:
  bool clip(int& row, int& col, int& rows, int& cols) const;
  Cell* saved_at(int display_row, int display_col);

  Console& console_;
  int row_, col_, rows_, cols_;
  Attr color_;
  std::vector<Cell> saved_;
};

}  // namespace vtl::screen
