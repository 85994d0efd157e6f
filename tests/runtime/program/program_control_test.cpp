/*
 * Checks how the program ends by running the ending calls in child processes and comparing exit
 * code and standard error. Hooks and handlers set inside an EXPECT_EXIT statement live in that
 * child, so they do not reach other tests. The last test stays in this process and gets out of the
 * fatal call by an exception.
 */
#include "runtime/program/program_control.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace vtl::rt {
namespace {

// The end hooks write to standard error so that the death tests can see
// that they ran, and in which order.
void add_end_markers() {
  // Registered first and expected last: the patterns below want hook 2 before hook 1.
  at_program_end([] { std::fputs("[hook 1]", stderr); });
  at_program_end([] { std::fputs("[hook 2]", stderr); });
}

TEST(ProgramControlDeathTest, DefaultStopPrintsTextAfterHooksAndExitsWithCode) {
  EXPECT_EXIT(
      {
        add_end_markers();
        stop_program("Error: 73 - Memo File Missing", 3);
      },
      ::testing::ExitedWithCode(3), "\\[hook 2\\]\\[hook 1\\]Error: 73 - Memo File Missing");
}

TEST(ProgramControlDeathTest, DefaultFatalPrintsCodeAndMessageAndExitsWithOne) {
  EXPECT_EXIT(
      {
        add_end_markers();
        fatal_error(48, "UNABLE TO START LOG");
      },
      ::testing::ExitedWithCode(1), "\\[hook 2\\]\\[hook 1\\]Error: 48 - UNABLE TO START LOG");
}

TEST(ProgramControlDeathTest, EndRunsHooksOnce) {
  EXPECT_EXIT(
      {
        at_program_end([] { std::fputs("[outer]", stderr); });
        at_program_end([] {
          std::fputs("[inner]", stderr);
          // The nested call's code 5 wins over the outer 0, and the hook still waiting runs once.
          end_program(5);  // ending again from a hook does not run it twice
        });
        end_program(0);
      },
      ::testing::ExitedWithCode(5), "^\\[inner\\]\\[outer\\]$");
}

TEST(ProgramControlDeathTest, InstalledHandlerThatReturnsStillEndsTheProgram) {
  EXPECT_EXIT(
      {
        set_stop_handler([](std::string_view text, int code) { std::fprintf(stderr, "window:%s/%d", std::string(text).c_str(), code); });
        stop_program("Cause: x", 7);
      },
      ::testing::ExitedWithCode(7), "^window:Cause: x/7$");
}

TEST(ProgramControl, HandlersThatThrowLetTestsObserve) {
  // The exception leaves fatal_error before the process ends, carrying both arguments as text.
  const FatalHandler previous = set_fatal_handler([](int code, std::string_view message) {
    throw std::runtime_error(std::to_string(code) + " " + std::string(message));
  });
  try {
    fatal_error(65, "ERROR FROM ROLLBACK");
    FAIL() << "fatal_error returned";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "65 ERROR FROM ROLLBACK");
  }
  // Setting a handler returns the one it replaces; restoring the empty previous one keeps the
  // throwing handler out of later tests.
  const FatalHandler mine = set_fatal_handler(previous);
  EXPECT_TRUE(static_cast<bool>(mine));
  EXPECT_FALSE(static_cast<bool>(previous));
}

}  // namespace
}  // namespace vtl::rt
