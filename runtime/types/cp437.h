// Code page 437, the character set of every text the data files hold, and
// its conversion to and from Unicode (UTF-8 outside the program).
//
// Two readings of the 256 bytes exist:
//   text form   0x00-0x7F are ASCII (control characters stay control
//               characters, so a line break in a note stays a line break);
//               0x80-0xFF are the accented letters, Greek letters, symbols
//               and box-drawing characters of the code page.
//   glyph form  what the byte shows as on a text screen: as the text form,
//               but 0x01-0x1F and 0x7F are the small pictures of the code
//               page (U+263A for 0x01 ... U+2302 for 0x7F) and 0x00 shows
//               as a blank.
// Converting back accepts both forms, so text that went out in either form
// comes back as the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vtl::rt {

// The Unicode character of a byte in the text form.
char32_t cp437_to_unicode(std::uint8_t byte);
// The Unicode character a byte shows as on a screen.
char32_t cp437_glyph(std::uint8_t byte);
// The byte for a Unicode character (text or glyph form, and a few look-alike
// letters such as U+03B2 for 0xE1); nullopt when the code page lacks it.
std::optional<std::uint8_t> unicode_to_cp437(char32_t c);

// Code page 437 bytes as UTF-8 (text form).
std::string cp437_to_utf8(std::string_view bytes);

// UTF-8 text with its control characters (U+0001-U+001F, U+007F) as the
// code page's pictures and NUL as a blank, as a screen shows them: for text
// from the files that leaves the program as UTF-8 (a csv report), so that no
// control character reaches a terminal raw. Malformed bytes pass unchanged.
std::string with_control_pictures(std::string_view utf8);
// Code page 437 bytes made safe for a printer or a terminal: a control byte
// (0x01-0x1F, 0x7F) is '?', the code page having no other byte for its
// picture, and NUL a blank; every other byte stays, and so does the width.
void mask_control_bytes(char* bytes, std::size_t size);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t c);
// Decodes one UTF-8 sequence at `at`; returns its length, or 0 when the bytes
// there are not a valid, shortest-form sequence.
std::size_t decode_utf8(std::string_view s, std::size_t at, char32_t& c);

// UTF-8 as code page 437 bytes. On failure returns false, leaves `out` with
// the bytes converted so far and tells why in `error`: malformed UTF-8, or
// the first character the code page lacks ("U+20AC has no code page 437
// form").
bool utf8_to_cp437(std::string_view utf8, std::string& out, std::string& error);

// The text of an environment setting as code page 437 bytes: UTF-8 text (as
// a terminal types it) converted, anything that is not UTF-8 taken as bytes
// already; nullopt for UTF-8 text with a character the code page lacks.
std::optional<std::string> cp437_from_setting(std::string_view setting);

}  // namespace vtl::rt
