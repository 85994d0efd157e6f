// Code page 437 text on the screen and UTF-8 around it (the table itself is
// runtime/types/cp437.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/types/cp437.h"

namespace vtl::screen {

// How the bytes look on the screen, as UTF-8: every byte its glyph (control
// bytes as the code page's small pictures, 0x00 as a blank).
std::string glyphs_utf8(std::string_view cp437);
using rt::append_utf8;
using rt::decode_utf8;

// UTF-8 to code page 437 for program texts: nullopt (and `error` says why)
// when a character is malformed or missing from the code page.
std::optional<std::string> cp437_from_utf8(std::string_view utf8, std::string* error = nullptr);
// The same for texts only shown (help): what cannot be converted shows as
// `replacement`.
std::string cp437_from_utf8_lenient(std::string_view utf8, char replacement = '?');

}  // namespace vtl::screen
