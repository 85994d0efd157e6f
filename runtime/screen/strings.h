// String helpers of the screen engine. Texts are code page 437 bytes.
#pragma once

#include <string>
#include <string_view>

namespace vtl::screen {

// The text without leading and trailing blanks, placed after
// (width - length + 1) / 2 blanks and padded with blanks to `width`; a text
// longer than the width is cut. A blank text gives `width` blanks.
std::string center(std::string_view text, std::size_t width);
// Cut to `width` or padded with blanks.
std::string fit(std::string_view text, std::size_t width);
std::string_view trim_right(std::string_view text);
std::string_view trim(std::string_view text);

// Letter case through the case table: by default the pairs A-Z / a-z;
// set_case_pairs gives other partners position by position (equal lengths;
// false and nothing changed otherwise).
char to_upper(char c);
char to_lower(char c);
std::string to_upper(std::string_view text);
bool set_case_pairs(std::string_view upper, std::string_view lower);
void reset_case_pairs();

}  // namespace vtl::screen
