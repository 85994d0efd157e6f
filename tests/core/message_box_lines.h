// Reads the message box back from the screen: its three lines, without the
// blanks that centre them. The box stands where showmessage puts it.
#pragma once

#include <string>
#include <vector>

#include "runtime/screen/strings.h"
#include "runtime/screen/virtual_backend.h"

namespace vtl::app::testing_support {

inline constexpr int kBoxTop = 9;
inline constexpr int kBoxLeft = 14;

// {"<no message box>"} when the frame is not there.
inline std::vector<std::string> message_box_lines(const screen::Snapshot& s) {
  if (s.byte(kBoxTop, kBoxLeft) != 0xDB || s.byte(kBoxTop, kBoxLeft + 1) != 0xDF ||
      s.byte(kBoxTop + 8, kBoxLeft + 52) != 0xDB)
    return {"<no message box>"};
  std::vector<std::string> lines;
  for (int r = kBoxTop + 2; r <= kBoxTop + 4; ++r)
    lines.emplace_back(screen::trim(s.text(r, kBoxLeft + 4, 45)));
  return lines;
}

}  // namespace vtl::app::testing_support
