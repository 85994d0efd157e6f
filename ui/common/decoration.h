// Pieces of screen decoration that many screens draw the same way.
#pragma once

#include <string>
#include <string_view>

#include "runtime/screen/screen.h"

namespace vtl::ui {

// The bottom edge of a box `cols` wide that reads "└─Home" and "End─┘" at
// its ends (the keys that scroll a wide list sideways).
std::string home_end_edge(int cols);

// A single-line box in `attr` whose bottom edge is replaced by `bottom`
// (UTF-8, `cols` characters) when it is not empty.
void add_box(screen::ScreenDecl& d, int row, int col, int rows, int cols, screen::Attr attr,
             const std::string& bottom = {});

}  // namespace vtl::ui
