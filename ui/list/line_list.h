// The visible lines of a list: a queue of fixed-width text lines owned by the
// procedure that shows the list and bound to the list field of its screen,
// with the one-line buffer through which lines are added. Heading lines are
// put in before the list starts and stay at the top.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/types/text.h"

namespace vtl::ui {

struct LineList {
  explicit LineList(std::size_t line_width) : width(line_width), buffer(line_width, ' ') {}

  std::size_t width;
  std::string buffer;               // the line being formatted
  std::vector<std::string> lines;   // what the list field shows

  // The text cut to the width and padded with blanks.
  std::string fit(std::string_view text) const { return rt::fit(text, width); }
  void clear_buffer() { buffer.assign(width, ' '); }
  // Appends the text as one line (a heading line, before the list starts).
  void add(std::string_view text) { lines.push_back(fit(text)); }
  void clear() { lines.clear(); }
  std::size_t size() const { return lines.size(); }
};

}  // namespace vtl::ui
