// The medical history: the history menu, the four lists of history entries
// (all entries of a date range, or those of one category, one member, or
// both), the pick lists that choose the category or member first, the
// history form, and the select lists that check the member and category
// typed into the form.
#pragma once

#include <string_view>

#include "runtime/screen/screen.h"
#include "store/declarations.h"

namespace vtl::ui {

// From the main menu.
void historymenu();

// The lists. Each shows the date range (startdate, enddate) above its list.
void viewall();
void viewcategory();
void viewperson();
void viewboth();

// Pick lists: the chosen category (member) is left in the MEDCATEGORY
// (MEDPERSON) record buffer, which is cleared when the user cancels or the
// file is empty.
void askcategory();
void askperson();

// The history form. Its request comes from the current key code: Ins adds
// (the caller has cleared the record), Enter or a mouse selection changes,
// Del deletes the entry in the record buffer. When it returns MEDHISTORY has
// a current record exactly when the form wrote one (an add or a change).
void historyform();

// Checks the member ID (category name) the form holds in the entry bound to
// `field` of `form`. When a member (category) has it, whatever its letter
// case, the entry takes the record's own spelling and nothing else
// happens. Otherwise the member (category) list lets the user choose one,
// or add one through the member (category) form; a choice is typed back
// into the field, followed by Tab. True when a choice was typed back.
bool selectperson(screen::Screen& form, int field);
bool selectcategory(screen::Screen& form, int field);

// Looks up the history entry's field `entry_value` as the record field
// `value` in `key` of `file` (an open file). A record found (the key
// ignores letter case) gives the entry its own spelling, so that the exact
// comparisons of the lists and reports find the entry under its member or
// category. False when no record has it.
bool take_record_spelling(store::FileDeclaration& file, std::string_view key, std::string_view value,
                          std::string_view entry_value);

}  // namespace vtl::ui
