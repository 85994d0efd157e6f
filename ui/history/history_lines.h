// The lines of the history lists, the pick lists and the select lists, and
// their heading lines. Lines are code page 437 ("│" is 0xB3); each list
// cuts or pads its lines to its own width.
//
//   viewall       " 5/01/94  │ Dental               │ AB123 │ Check-up ..."
//   viewcategory  " 5/01/94  │ AB123 │ Check-up ..."
//   viewperson    " 5/01/94  │ Dental               │ Check-up ..."
//   viewboth      " 5/01/94   │  Check-up ..."
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "store/declarations.h"

namespace vtl::ui {

// The four history lists.
enum class HistoryList { all, category, person, both };

struct HistoryLayout {
  std::size_t width;
  std::span<const std::string_view> headings;
};
HistoryLayout history_layout(HistoryList list);

// The line of the entry in the MEDHISTORY record buffer.
std::string history_line(HistoryList list, const store::FileDeclaration& medhistory);

// askcategory, selectcategory: a blank and the category name.
inline constexpr std::size_t kAskCategoryWidth = 20;
inline constexpr std::size_t kSelectCategoryWidth = 21;
std::string category_pick_line(const store::FileDeclaration& medcategory);

// askperson: first name, last name and ID number.
inline constexpr std::size_t kAskPersonWidth = 65;
extern const std::string_view kAskPersonHeadings[2];
std::string ask_person_line(const store::FileDeclaration& medperson);

// selectperson: ID number, names, birthday and social security number.
inline constexpr std::size_t kSelectPersonWidth = 85;
extern const std::string_view kSelectPersonHeadings[3];
std::string select_person_line(const store::FileDeclaration& medperson);

}  // namespace vtl::ui
