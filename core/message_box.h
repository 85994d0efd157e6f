// The program's message box and its error reports.
//
// showmessage: a caller fills msgline1..msgline3 (core/globals.h) and
// calls it; the box shows the three lines centred, waits for Ok and clears
// the lines again.
//
// reporterror: the current error of the store (code, message, and the file
// name when the error carries one) in the stop window, after the caller's
// cause.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/screen/screen.h"

namespace vtl::app {

// Width of a message line.
inline constexpr std::size_t kMessageWidth = 45;
// Width of the text handed to the stop window.
inline constexpr std::size_t kStopTextWidth = 180;

// The box's screen: 9 x 53, centred on the display.
const screen::ScreenDecl& showmessage_screen();

void showmessage();
// The same with these lines filled in first.
void showmessage(std::string_view line1, std::string_view line2 = {}, std::string_view line3 = {});
// The same box asking a question, with two buttons: `yes` (its & letter
// presses it) and Cancel, which holds the cursor at first; Esc is Cancel.
// True when `yes` was pressed.
bool askmessage(std::string_view line1, std::string_view line2, std::string_view line3, std::string_view yes);

// The last kMessageWidth characters of a longer text, so that a line shows
// the end of a long file name.
std::string message_tail(std::string_view s);

// The stop text of the current error: "Cause: " and the cause, "File : " and
// the error's file name (when it has one), "Error: " with the code, " - " and
// the message; each part ends with line feed and carriage return. Exactly
// kStopTextWidth characters (cut, or padded with blanks).
std::string stop_text(std::optional<std::string_view> cause);

// False (and nothing shown) when the current error code is 0; otherwise
// shows stop_text(cause) in the stop window and returns true once the user
// has closed it.
bool reporterror(std::optional<std::string_view> cause = std::nullopt);

}  // namespace vtl::app
