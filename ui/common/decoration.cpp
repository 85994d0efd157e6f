/*
 * Adds boxes to a screen declaration's decoration list, with an optional text pushed after the box
 * for its bottom row.
 */
#include "ui/common/decoration.h"

#include "runtime/types/text.h"

namespace vtl::ui {

// The ends take 6 and 5 characters, so 80 columns leave 69 dashes.
std::string home_end_edge(int cols) { return "└─Home" + rt::repeat("─", cols - 11) + "End─┘"; }

void add_box(screen::ScreenDecl& d, int row, int col, int rows, int cols, screen::Attr attr,
             const std::string& bottom) {
  d.decoration.push_back(screen::Box{.row = row, .col = col, .rows = rows, .cols = cols, .attr = attr});
  if (!bottom.empty())
    d.decoration.push_back(screen::Text{.row = row + rows - 1, .col = col, .text = bottom, .attr = attr});
}

}  // namespace vtl::ui
