/*
 * Runs the stop window and the fatal-error window against a scripted backend. Keys and checks are
 * queued first, because the window call blocks until the script closes it; a queued check
 * therefore runs while the window is still on display. An empty queue afterwards shows that the
 * window took the whole script.
 */
#include "runtime/screen/program_windows.h"

#include <gtest/gtest.h>

#include "runtime/program/program_control.h"
#include "runtime/screen/console.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/virtual_backend.h"

namespace vtl::screen {
namespace {

TEST(ProgramWindows, StopWindowShowsOneLinePerPartAndWaitsForOk) {
  VirtualBackend vb;
  Console con(vb);
  const CellGrid before = con.cells();
  // The text as the error report builds it: parts ended by LF CR, padded.
  std::string text = "Cause: MEDPERSON File could not be opened\n\rError: 73 - Memo File Missing\n\r";
  text.resize(180, ' ');
  vb.keys({'x', keys::f(5)});  // other keys do not close it
  vb.then([&] {
    const Snapshot s = vb.snapshot();
    const auto cause = s.find("Cause: MEDPERSON File could not be opened");
    const auto error = s.find("Error: 73 - Memo File Missing");
    ASSERT_TRUE(cause && error) << s.text();
    EXPECT_EQ(error->row, cause->row + 1);
    EXPECT_EQ(error->col, cause->col);
    EXPECT_TRUE(s.find(" Ok "));
  });
  vb.key(keys::kEnter);
  show_stop_window(con, text);
  // Had x or F5 closed the window, the check and the Enter queued behind it would still be
  // pending.
  EXPECT_EQ(vb.pending(), 0u);
  EXPECT_EQ(con.cells(), before) << "the window is gone";
}

TEST(ProgramWindows, InstalledHandlersDrawOnTheCurrentConsole) {
  VirtualBackend vb;
  Console con(vb);
  install_program_windows();
  // Swapping in null hands back the handler just installed, so the test can call it directly.
  rt::FatalHandler fatal = rt::set_fatal_handler(nullptr);
  rt::StopHandler stop = rt::set_stop_handler(nullptr);
  ASSERT_TRUE(fatal && stop);
  vb.then([&] {
    EXPECT_TRUE(vb.snapshot().find("Error 33: Record Not Available")) << vb.snapshot().text();
    EXPECT_TRUE(vb.snapshot().find(" Fatal error "));
  });
  vb.key(keys::kEsc);
  fatal(33, "Record Not Available");
  vb.then([&] { EXPECT_TRUE(vb.snapshot().find("going")); });
  vb.key('o');
  stop("going", 0);
  EXPECT_EQ(vb.pending(), 0u);
}

}  // namespace
}  // namespace vtl::screen
