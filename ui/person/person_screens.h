// The screens of the family member list and the three pages of the family
// member form.
#pragma once

#include "runtime/screen/screen.h"

namespace vtl::ui {

namespace persontable_fields {
inline constexpr int kList = 1;
inline constexpr int kAdd = 2;
inline constexpr int kSelect = 3;
inline constexpr int kDelete = 4;
inline constexpr int kExit = 5;
inline constexpr int kCard = 6;  // F2: the highlighted member's emergency card
}  // namespace persontable_fields

// The first page of the form.
namespace personform_fields {
inline constexpr int kPage = 1;
inline constexpr int kPageCount = 2;
inline constexpr int kAction = 3;
inline constexpr int kFirstName = 4;
inline constexpr int kMidInitial = 5;
inline constexpr int kLastName = 6;
inline constexpr int kBirth = 7;
inline constexpr int kSocialSecurity = 8;
inline constexpr int kBloodType = 9;
inline constexpr int kPersonId = 10;
inline constexpr int kParentGuard = 11;
inline constexpr int kPhone1 = 12;
inline constexpr int kPhone2 = 13;
inline constexpr int kInsuranceCo = 14;
inline constexpr int kPolicy = 15;
inline constexpr int kMember = 16;
inline constexpr int kOk = 17;
inline constexpr int kNextPage = 18;
inline constexpr int kEsc = 19;
}  // namespace personform_fields

namespace secondpage_fields {
inline constexpr int kPage = 1;
inline constexpr int kPageCount = 2;
inline constexpr int kAction = 3;
inline constexpr int kVisionLeft = 4;
inline constexpr int kVisionRight = 5;
inline constexpr int kHearingLeft = 6;
inline constexpr int kHearingRight = 7;
inline constexpr int kFirstPage = 8;     // PgUp: page 1
inline constexpr int kPreviousPage = 9;  // PgUp: page - 1
inline constexpr int kNextPage = 10;     // PgDn: page + 1, wrapping to 1
inline constexpr int kLastPage = 11;     // PgDn: the last page
}  // namespace secondpage_fields

namespace thirdpage_fields {
inline constexpr int kNote = 1;
inline constexpr int kPage = 2;
inline constexpr int kPageCount = 3;
inline constexpr int kAction = 4;
inline constexpr int kFirstPage = 5;     // PgDn: page 1
inline constexpr int kPreviousPage = 6;  // PgUp: page - 1
inline constexpr int kNextPage = 7;            // PgDn: page + 1, wrapping to 1
inline constexpr int kSecondPreviousPage = 8;  // PgUp: page - 1, as field 6
}  // namespace thirdpage_fields

const screen::ScreenDecl& persontable_screen();
const screen::ScreenDecl& personform_screen();
const screen::ScreenDecl& secondpage_screen();
const screen::ScreenDecl& thirdpage_screen();

}  // namespace vtl::ui
