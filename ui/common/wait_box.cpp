/*
 * Times a wait from construction and, on each call between two tries, redraws the seconds waited
 * and looks for Esc.
 */
#include "ui/common/wait_box.h"

#include <string>

#include "runtime/clock/clock.h"
#include "runtime/screen/console.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/strings.h"

namespace vtl::ui {

namespace {
constexpr int kRows = 6, kCols = 46;
constexpr screen::Attr kColor = 0x4F;  // white on red
constexpr std::uint64_t kQuietMs = 300;
}  // namespace

WaitBox::WaitBox() : start_ms_(rt::monotonic_ms()) {}

bool WaitBox::keep_waiting() {
  screen::Console& con = screen::Console::current();
  const std::uint64_t waited = rt::monotonic_ms() - start_ms_;
  if (waited >= kQuietMs) {
    if (!box_) {
      // Centred, counting from 1: on 25 rows the top is (25 - 6) / 2 + 1 = 10, and the left column
      // is (80 - 46) / 2 + 1 = 18.
      box_.emplace(con, (con.rows() - kRows) / 2 + 1, (80 - kCols) / 2 + 1, kRows, kCols, kColor);
      box_->frame(1, 1, kRows, kCols, screen::kDoubleFrame, kColor);
      box_->put(2, 3, screen::center("Waiting for another station", kCols - 4), kColor);
    }
    box_->put(3, 3, screen::center("Waited: " + std::to_string(waited / 1000) + " s", kCols - 4), kColor);
    box_->put(5, 3, screen::center("Press Esc to give up", kCols - 4), kColor);
    con.refresh();
  }
  // All waiting keys are read, so an Esc counts wherever it stands among them; the other keys are
  // dropped.
  bool esc = false;
  while (con.key_pressed()) esc = con.read_key().code == screen::keys::kEsc || esc;
  return !esc;
}

}  // namespace vtl::ui
