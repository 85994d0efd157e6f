// Key codes: every key the user presses reaches the program as one int.
// Printable characters are their code page 437 byte (32..126 and 128..255);
// everything else has a code of its own.
#pragma once

#include "runtime/types/text.h"

namespace vtl::screen::keys {

inline constexpr int kEsc = 256;
inline constexpr int kEnter = 257;
inline constexpr int kBackspace = 258;
inline constexpr int kTab = 259;
inline constexpr int kBackTab = 260;  // Shift+Tab, where the terminal reports it
inline constexpr int kHome = 261;
inline constexpr int kUp = 262;
inline constexpr int kPgUp = 263;
inline constexpr int kLeft = 265;
inline constexpr int kRight = 266;
inline constexpr int kEnd = 268;
inline constexpr int kDown = 269;
inline constexpr int kPgDn = 270;
inline constexpr int kIns = 271;
inline constexpr int kDel = 272;
inline constexpr int kCtrlPgUp = 284;
inline constexpr int kCtrlPgDn = 288;

inline constexpr int kF1 = 2049;
inline constexpr int kF10 = 2058;
constexpr int f(int n) { return kF1 + n - 1; }  // f(1)..f(10)
inline constexpr int kShiftF3 = 2307;  // Shift+F3 (search backward)
inline constexpr int kCtrlF = 3006;    // Ctrl+F (search)

// Alt+letter is 1024 plus the upper-case letter (Alt+N is 1102); Alt+1..9
// and Alt+0 are 1024 plus the digit's character (1073..1081, 1072).
inline constexpr int kAltBase = 1024;
constexpr int alt(char c) { return kAltBase + static_cast<unsigned char>(rt::ascii_upper(c)); }
constexpr bool is_alt(int code) {
  const int c = code - kAltBase;
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
// The letter or digit of an Alt key code ('N' for 1102).
constexpr char alt_char(int code) { return static_cast<char>(code - kAltBase); }

// Ctrl+letter is 512 plus the upper-case letter (Ctrl+Y is 601). Ctrl+Y
// and Ctrl+U clear the text of the entry or text field holding the cursor.
inline constexpr int kCtrlBase = 512;
constexpr int ctrl(char c) { return kCtrlBase + static_cast<unsigned char>(rt::ascii_upper(c)); }
inline constexpr int kCtrlY = kCtrlBase + 'Y';
inline constexpr int kCtrlU = kCtrlBase + 'U';
constexpr bool clears_entry(int code) { return code == kCtrlY || code == kCtrlU; }

// A character typed that code page 437 lacks (the euro sign, an emoji):
// nothing can store it, and accept says so instead of dropping it unseen.
inline constexpr int kNotInCodePage = 3000;

inline constexpr int kMouseClick = 4000;
inline constexpr int kMouseSelect = 4002;  // double click on a list line
// The mouse wheel turned up or down: the list holding the cursor scrolls
// three lines (as Up or Down pressed three times); elsewhere nothing.
inline constexpr int kWheelUp = 4004;
inline constexpr int kWheelDown = 4005;
constexpr bool is_wheel(int code) { return code == kWheelUp || code == kWheelDown; }
constexpr bool is_mouse(int code) { return code >= 4000 && code <= 4010; }

// A typed character (code page 437 byte) rather than a command key.
constexpr bool is_char(int code) { return code >= 32 && code <= 255 && code != 127; }

}  // namespace vtl::screen::keys
