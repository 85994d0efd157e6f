// Program control: ending the program, the stop window and the fatal-error
// window. The screen layer installs handlers that draw the windows; without
// them the texts go to standard error. Tests install handlers that throw, so
// that a fatal condition can be observed without ending the test program.
#pragma once

#include <functional>
#include <string_view>

namespace vtl::rt {

// Shows the stop window with the text and ends the program with the code.
[[noreturn]] void stop_program(std::string_view text, int exit_code);
// A fatal condition: the fatal-error window with the code and its message,
// then the program ends with a non-zero exit code.
[[noreturn]] void fatal_error(int code, std::string_view message);
// Ends the program normally.
[[noreturn]] void end_program(int exit_code);

using StopHandler = std::function<void(std::string_view text, int exit_code)>;
using FatalHandler = std::function<void(int code, std::string_view message)>;
// Sees the exit code whenever the program is about to end (end_program,
// stop_program after its stop handler, fatal_error after its fatal handler).
using EndHandler = std::function<void(int exit_code)>;
// A handler may return (the default action then follows) or throw.
StopHandler set_stop_handler(StopHandler h);
FatalHandler set_fatal_handler(FatalHandler h);
EndHandler set_end_handler(EndHandler h);
// Runs before the process exits (the terminal backend restores the screen).
void at_program_end(std::function<void()> fn);

}  // namespace vtl::rt
