// The stop window and the fatal-error window, drawn on the current console,
// and their installation as the handlers of program control.
#pragma once

#include <string_view>

namespace vtl::screen {

class Console;

// Shows `text` broken into lines at its line-feed and carriage-return bytes
// (trailing blanks dropped) in a window with an Ok button; returns when the
// user presses Enter, Esc, O or clicks Ok.
void show_stop_window(Console& console, std::string_view text);
// "Fatal error" window with the code and the message; returns after a key.
void show_fatal_window(Console& console, int code, std::string_view message);

// Makes program control draw its stop and fatal-error windows on the current
// console (when there is one; otherwise its default text output applies).
void install_program_windows();

}  // namespace vtl::screen
