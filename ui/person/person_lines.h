// The lines of the member list: two headings, then one line per member:
//
//   " ID #    Last Name                       First Name           │ Birthday"
//   " ----- │ ------------------------------, -------------------- │ --------"
//   " 00001 │ SMITH                         , JOHN                 │  5/01/94"
//
// The separators at positions 8 and 63 fall under the marks of the box drawn
// around the list. Lines are code page 437 (│ is 0xB3), 74 characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "store/declarations.h"

namespace vtl::ui {

inline constexpr std::size_t kPersonLineWidth = 74;

inline constexpr std::string_view kPersonHeading1 =
    " ID #    Last Name                       First Name           \xB3 Birthday";
inline constexpr std::string_view kPersonHeading2 =
    " ----- \xB3 ------------------------------, -------------------- \xB3 --------";

// The line of the member in the record buffer.
std::string person_line(const store::FileDeclaration& file);

}  // namespace vtl::ui
