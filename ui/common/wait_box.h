// Waiting for another station (--shared): between two tries of a lock that
// another station keeps, keep_waiting() shows a box with the time waited
// and reads the keyboard; Esc gives up. The box shows only once a wait has
// lasted a moment, and closes with the object.
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/screen/window.h"

namespace vtl::ui {

class WaitBox {
 public:
  WaitBox();
  // False once the user has pressed Esc.
  bool keep_waiting();
  // The wait is over: the box goes.
  void close() { box_.reset(); }

 private:
  std::uint64_t start_ms_;
  std::optional<screen::Window> box_;
};

}  // namespace vtl::ui
