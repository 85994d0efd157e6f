// The emergency card of one family member: one page of plain text (CP437,
// CR LF line ends, 59 lines) with what a doctor or a rescuer needs first:
// name, date of birth, blood type, parent or guardian, both emergency
// telephones, the insurance company with policy and member numbers,
// vision and hearing, and the note.
#pragma once

#include <string>

namespace vtl::reports {

// The card of the member with that ID, from MEDPERSON in the store's data
// folder (opened for reading beside any writer when not open). False with
// `error` set when the member cannot be found or the file read.
bool emergency_card(const std::string& person_id, std::string& card, std::string& error);

// The card of the member in the MEDPERSON record buffer (and its memo).
std::string card_of_buffer();
// The member's name as the card gives it ("Anna M. Smith"), code page 437.
std::string card_name_of_buffer();

// personcard: the card of the member in the MEDPERSON record buffer (the
// person browse's highlighted line) through the destination screen: to a
// port, a file or the screen's viewer, as the reports go.
void personcard();

}  // namespace vtl::reports
