/*
 * Saves, blanks, draws on and gives back a rectangle of the console's cells. Opening copies the
 * covered cells before blanking them; drawing calls turn window positions into display positions,
 * with (1, 1) at (row_, col_); closing hands the saved cells back. When windows close out of
 * order, the console's window list decides where a cell goes: to the display, or into the save of
 * a window opened later.
 */
#include "runtime/screen/window.h"

#include <algorithm>

#include "runtime/screen/console.h"

namespace vtl::screen {

Window::Window(Console& console, int row, int col, int rows, int cols, Attr color)
    : console_(console), row_(row), col_(col), rows_(rows), cols_(cols), color_(color) {
  saved_.reserve(static_cast<std::size_t>(std::max(0, rows)) * static_cast<std::size_t>(std::max(0, cols)));
  // Row by row and without the cells off the display: saved_at computes its index from this order.
  for (int r = row; r < row + rows; ++r)
    for (int c = col; c < col + cols; ++c)
      if (console_.cells().inside(r, c)) saved_.push_back(console_.cells().at(r, c));
  console_.push_window(this);
  clear();
}

// Returns null for a cell outside the window or the display. Example: a window at row 3, column
// 79, 5 columns wide, saves columns 79 and 80, so display cell (4, 80) is at index (4 - 3) * 2 + 1
// = 3.
Cell* Window::saved_at(int r, int c) {
  if (r < row_ || c < col_ || r >= row_ + rows_ || c >= col_ + cols_ || !console_.cells().inside(r, c)) return nullptr;
  // saved_ holds the covered cells that lie on the display, row by row.
  const int c0 = std::max(col_, 1), c1 = std::min(col_ + cols_ - 1, kCols);
  const int r0 = std::max(row_, 1);
  return &saved_[static_cast<std::size_t>((r - r0) * (c1 - c0 + 1) + (c - c0))];
}

Window::~Window() {
  // Windows opened after this one and still open keep what they cover: a
  // cell under one of them goes into the save of the lowest such window, so
  // that it comes back when that one closes.
  const auto& stack = console_.windows_;
  const auto self = std::find(stack.begin(), stack.end(), this);
  for (int r = row_; r < row_ + rows_; ++r)
    for (int c = col_; c < col_ + cols_; ++c) {
      Cell* mine = saved_at(r, c);
      if (!mine) continue;
      Cell* above = nullptr;
      for (auto it = self == stack.end() ? stack.end() : self + 1; it != stack.end() && !above; ++it)
        above = (*it)->saved_at(r, c);
      if (above)
        *above = *mine;
      else
        console_.put_cell(r, c, mine->ch, mine->attr);
    }
  // Comes last, as the search above needs this window's place in the list.
  console_.pop_window(this);
}

// Cuts the area to the window in place: row -1 with 4 rows becomes row 1 with 2 rows. False means
// nothing is left, and the arguments are then unchanged.
bool Window::clip(int& row, int& col, int& rows, int& cols) const {
  const int r0 = std::max(row, 1), c0 = std::max(col, 1);
  const int r1 = std::min(row + rows - 1, rows_), c1 = std::min(col + cols - 1, cols_);
  if (r0 > r1 || c0 > c1) return false;
  row = r0, col = c0, rows = r1 - r0 + 1, cols = c1 - c0 + 1;
  return true;
}

void Window::put(int row, int col, std::string_view cp437, Attr attr) {
  for (std::size_t i = 0; i < cp437.size(); ++i)
    put_cell(row, col + static_cast<int>(i), static_cast<std::uint8_t>(cp437[i]), attr);
}

void Window::put_cell(int row, int col, std::uint8_t ch, Attr attr) {
  if (row < 1 || col < 1 || row > rows_ || col > cols_) return;
  console_.put_cell(row_ + row - 1, col_ + col - 1, ch, attr);
}

void Window::fill(int row, int col, int rows, int cols, std::uint8_t ch, Attr attr) {
  if (!clip(row, col, rows, cols)) return;
  console_.fill(row_ + row - 1, col_ + col - 1, rows, cols, ch, attr);
}

void Window::paint(int row, int col, int rows, int cols, Attr attr) {
  if (!clip(row, col, rows, cols)) return;
  console_.paint(row_ + row - 1, col_ + col - 1, rows, cols, attr);
}

// Draws cell by cell through put_cell, so a frame partly outside the window shows just the part
// inside.
void Window::frame(int row, int col, int rows, int cols, const FrameChars& f, Attr attr) {
  if (rows < 2 || cols < 2) return;
  const int bottom = row + rows - 1, right = col + cols - 1;
  put_cell(row, col, f.top_left, attr);
  put_cell(row, right, f.top_right, attr);
  put_cell(bottom, col, f.bottom_left, attr);
  put_cell(bottom, right, f.bottom_right, attr);
  for (int c = col + 1; c < right; ++c) {
    put_cell(row, c, f.top, attr);
    put_cell(bottom, c, f.bottom, attr);
  }
  for (int r = row + 1; r < bottom; ++r) {
    put_cell(r, col, f.left, attr);
    put_cell(r, right, f.right, attr);
  }
}

}  // namespace vtl::screen
