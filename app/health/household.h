// The household as the health-record commands see it: every member with
// the note, every category and every history entry, read from the data
// folder the store points at, beside any program that writes the files.
//
// Texts are kept as the files hold them (code page 437, trailing blanks
// cut); the commands convert them where they leave the program. Entries
// come in the order of MHF:PERSIDORDER (member, date, then the order they
// were added), so that the entries one member has on one day in one
// category keep their order from one reading to the next.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/types/decimal.h"
#include "store/declarations.h"

namespace vtl::health {

struct Member {
  std::string last, first, middle, id, ssn;
  std::int32_t birth = 0;  // day number, 0: none
  std::string blood, guardian, phone1, phone2;
  std::string insurer, insurance_number, insured;
  std::string vision_left, vision_right, hearing_left, hearing_right;
  std::string note;
};

struct Entry {
  std::string person_id, category;
  std::int32_t date = 0;  // day number, 0: none
  std::string what;
  std::optional<rt::Decimal> cost;  // none when the stored digits are damaged
  std::string notes;
};

struct Household {
  std::vector<std::string> categories;  // in key order
  std::vector<Member> members;          // in ID order
  std::vector<Entry> entries;           // in member and date order
};

// The member's string fields by their names in the data file, so that the
// record and the struct are filled by one table.
struct MemberText {
  std::string_view field;
  std::string Member::*member;
};
extern const MemberText kMemberTexts[16];

// Reads every file that exists (a missing one holds nothing). False with
// `error` set when a file that exists cannot be read.
bool read_household(Household& out, std::string& error);

// The record buffers from a member or an entry (the buffer cleared first);
// false when a cost does not fit the field.
void member_to_record(const Member& m, store::FileDeclaration& medperson);
bool entry_to_record(const Entry& e, store::FileDeclaration& medhistory);

// Whether two texts name one thing to the keys (letter case aside).
bool same_text(std::string_view a, std::string_view b);

}  // namespace vtl::health
