// Filling report cells: a value in its picture written straight into the
// cells of a line, without building strings on the way. Dates and plain
// numbers take a short path; everything else goes through the picture's own
// format(), so the two always agree (the tests compare them).
#pragma once

#include <span>
#include <string_view>

#include "runtime/screen/picture.h"
#include "runtime/types/decimal.h"

namespace vtl::rt::report {

// Exactly picture.width() cells (cells.size() must be that).
void put_number(const screen::Picture& picture, const rt::Decimal& value, std::span<char> cells);
void put_text(const screen::Picture& picture, std::string_view text, std::span<char> cells);

}  // namespace vtl::rt::report
