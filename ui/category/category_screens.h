// The screens of the category list and the category form.
#pragma once

#include "runtime/screen/screen.h"

namespace vtl::ui {

// categorylookup: the list of category names with Add, Select, Delete, Exit.
namespace categorylookup_fields {
inline constexpr int kList = 1;
inline constexpr int kAdd = 2;
inline constexpr int kSelect = 3;
inline constexpr int kDelete = 4;
inline constexpr int kExit = 5;
}  // namespace categorylookup_fields

// medcatform: the action message, the name, OK and Esc.
namespace medcatform_fields {
inline constexpr int kAction = 1;
inline constexpr int kName = 2;
inline constexpr int kOk = 3;
inline constexpr int kEsc = 4;
}  // namespace medcatform_fields

const screen::ScreenDecl& categorylookup_screen();
const screen::ScreenDecl& medcatform_screen();

}  // namespace vtl::ui
