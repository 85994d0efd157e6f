// The screens of the medical history: the history menu, the four history
// lists, the two pick lists that choose a category or a member first, the
// history form and its two select lists.
#pragma once

#include "runtime/screen/screen.h"

namespace vtl::ui {

namespace historymenu_fields {
inline constexpr int kAll = 1;
inline constexpr int kCategory = 2;
inline constexpr int kMember = 3;
inline constexpr int kBoth = 4;
inline constexpr int kExit = 5;
}  // namespace historymenu_fields

namespace viewall_fields {
inline constexpr int kStart = 1;
inline constexpr int kEnd = 2;
inline constexpr int kList = 3;
inline constexpr int kAdd = 4;
inline constexpr int kSelect = 5;
inline constexpr int kDelete = 6;
inline constexpr int kExit = 7;
}  // namespace viewall_fields

namespace viewcategory_fields {
inline constexpr int kCategory = 1;
inline constexpr int kStart = 2;
inline constexpr int kEnd = 3;
inline constexpr int kList = 4;
inline constexpr int kSelect = 5;
inline constexpr int kDelete = 6;
inline constexpr int kExit = 7;
}  // namespace viewcategory_fields

namespace viewperson_fields {
inline constexpr int kFirstName = 1;
inline constexpr int kLastName = 2;
inline constexpr int kPersonId = 3;
inline constexpr int kStart = 4;
inline constexpr int kEnd = 5;
inline constexpr int kList = 6;
inline constexpr int kSelect = 7;
inline constexpr int kDelete = 8;
inline constexpr int kExit = 9;
}  // namespace viewperson_fields

namespace viewboth_fields {
inline constexpr int kFirstName = 1;
inline constexpr int kLastName = 2;
inline constexpr int kPersonId = 3;
inline constexpr int kCategory = 4;
inline constexpr int kStart = 5;
inline constexpr int kEnd = 6;
inline constexpr int kList = 7;
inline constexpr int kSelect = 8;
inline constexpr int kDelete = 9;
inline constexpr int kExit = 10;
}  // namespace viewboth_fields

// askcategory and askperson.
namespace pick_fields {
inline constexpr int kList = 1;
inline constexpr int kSelect = 2;
inline constexpr int kCancel = 3;
}  // namespace pick_fields

namespace historyform_fields {
inline constexpr int kAction = 1;
inline constexpr int kDate = 2;
inline constexpr int kMember = 3;
inline constexpr int kCategory = 4;
inline constexpr int kWhat = 5;
inline constexpr int kCost = 6;
inline constexpr int kNotes = 7;
inline constexpr int kOk = 8;
inline constexpr int kEsc = 9;
}  // namespace historyform_fields

// selectperson and selectcategory.
namespace select_fields {
inline constexpr int kList = 1;
inline constexpr int kSelect = 2;
inline constexpr int kAdd = 3;
}  // namespace select_fields

const screen::ScreenDecl& historymenu_screen();
const screen::ScreenDecl& viewall_screen();
const screen::ScreenDecl& viewcategory_screen();
const screen::ScreenDecl& viewperson_screen();
const screen::ScreenDecl& viewboth_screen();
const screen::ScreenDecl& askcategory_screen();
const screen::ScreenDecl& askperson_screen();
const screen::ScreenDecl& historyform_screen();
const screen::ScreenDecl& selectperson_screen();
const screen::ScreenDecl& selectcategory_screen();

}  // namespace vtl::ui
