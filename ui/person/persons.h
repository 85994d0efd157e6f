// The family members: the list of all members (persontable) and the member
// form over three pages (personform, secondpage, thirdpage).
#pragma once

#include <cstdint>
#include <functional>

#include "ui/common/form_support.h"

namespace vtl::ui {

// The member list, from the main menu. Opens MEDPERSON. F2 runs the card
// action on the highlighted member (in the record buffer), when one is set.
void persontable();

// What F2 in the member list does: the program sets the emergency card
// (which lives with the reports, above this layer).
void set_person_card_action(std::function<void()> action);

// The member form. Its request comes from the current key code: Ins adds
// (the caller has cleared the record and the note), Enter or a mouse
// selection changes, Del deletes the member in the record buffer. When it
// returns MEDPERSON has a current record exactly when the form wrote one.
void personform();

// The second (vision, hearing) and third (note) pages. `page` is set to the
// page to show next; the action message is shown read-only.
void secondpage(int request, std::uint8_t& page, std::uint8_t page_count, const ActionMessage& action);
void thirdpage(int request, std::uint8_t& page, std::uint8_t page_count, const ActionMessage& action);

}  // namespace vtl::ui
