#include "runtime/screen/window.h"

#include <gtest/gtest.h>

#include "runtime/screen/console.h"
#include "runtime/screen/virtual_backend.h"

namespace vtl::screen {
namespace {

// A display full of distinct cells, so that any cell put back wrongly shows.
void paint_pattern(Console& con) {
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c)
      con.put_cell(r, c, static_cast<std::uint8_t>('!' + (r * 7 + c) % 90), static_cast<Attr>(r * 16 + c));
}

TEST(Window, NestedWindowsRestoreExactlyWhatTheyCovered) {
  VirtualBackend vb;
  Console con(vb);
  paint_pattern(con);
  const CellGrid before = con.cells();
  {
    Window outer(con, 3, 5, 10, 40, 0x70);
    outer.frame(1, 1, 10, 40, kDoubleFrame, 0x1B);
    outer.put(2, 2, "outer", 0x70);
    const CellGrid with_outer = con.cells();
    EXPECT_EQ(con.cells().at(3, 5).ch, 0xC9);
    {
      // Overlaps the outer window and the edge of the display.
      Window inner(con, 8, 30, 30, 60, 0x1F);
      inner.put(1, 1, "inner", 0x1F);
      EXPECT_EQ(con.cells().at(8, 30).ch, 'i');
      EXPECT_EQ(con.window_depth(), 2);
    }
    EXPECT_EQ(con.cells(), with_outer);
  }
  EXPECT_EQ(con.cells(), before);
  EXPECT_EQ(con.window_depth(), 0);
}

TEST(Window, ClosingAnUnderlyingWindowFirstStillRestoresTheDisplay) {
  VirtualBackend vb;
  Console con(vb);
  paint_pattern(con);
  const CellGrid before = con.cells();
  auto lower = std::make_unique<Window>(con, 2, 2, 10, 20, 0x70);
  lower->put(1, 1, "lower", 0x70);
  auto upper = std::make_unique<Window>(con, 5, 10, 10, 20, 0x1F);
  upper->put(1, 1, "upper", 0x1F);
  const Cell upper_cell = con.cells().at(5, 10);
  lower.reset();
  // The part of the lower window under the upper one stays hidden...
  EXPECT_EQ(con.cells().at(5, 10), upper_cell);
  // ...its visible part is back to the display as it was...
  EXPECT_EQ(con.cells().at(2, 2), before.at(2, 2));
  upper.reset();
  // ...and the upper one puts back what was under both.
  EXPECT_EQ(con.cells(), before);
}

TEST(Window, DrawingIsClippedToTheWindow) {
  VirtualBackend vb;
  Console con(vb);
  const CellGrid before = con.cells();
  Window w(con, 10, 10, 3, 5, 0x70);
  w.put(2, 4, "abcdef", 0x1F);  // only "ab" fits
  w.fill(0, 0, 99, 99, 0xB2, 0x79);
  EXPECT_EQ(con.cells().at(10, 9), before.at(10, 9));
  EXPECT_EQ(con.cells().at(10, 15), before.at(10, 15));
  EXPECT_EQ(con.cells().at(13, 10), before.at(13, 10));
  EXPECT_EQ(con.cells().at(12, 14).ch, 0xB2);
}

}  // namespace
}  // namespace vtl::screen
