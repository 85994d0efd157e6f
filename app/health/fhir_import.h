// A FHIR Bundle, as a patient portal or a personal health record server
// exports it (or as `export fhir` writes it), turned into what the
// household's files add:
//
//   Patient        a member, matched by the program's member-ID identifier,
//                  else by last and first name and birth date (letter case
//                  aside), else added: with the ID of that identifier when
//                  it is free, else with the next free number. A matched
//                  member is left as it is.
//   Coverage, Observation (blood type, vision, hearing), the note
//                  extension: the fields of an added member
//   Encounter, Procedure, Immunization, Condition
//                  a history entry of the member its subject names: the
//                  date (the date part of the start as written), the
//                  category (Encounter: the type's text or display;
//                  Procedure: its category's; else "Immunizations",
//                  "Conditions", "Procedures", or "Visits" for an
//                  Encounter another program wrote), the description
//                  (the reason's or the code's text or display), the notes
//   Claim, ExplanationOfBenefit
//                  the cost of the entries whose Encounter an item names
//                  (the total, "submitted" for an ExplanationOfBenefit;
//                  one of those wins over a Claim of the same Encounter)
//   CodeSystem of the program's categories
//                  the categories it lists
//
// A category an entry names is added when the file lacks it. An entry is
// matched (not added again) while the files hold as many entries of that
// member, date, category and description as the Bundle gives, so that a
// second import of the same Bundle adds nothing. Resources of other kinds,
// and those entered in error, cancelled, planned or not done, are skipped
// and counted. Texts are cut to their fields' widths and characters the
// code page lacks become "?", each time with a note.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "app/health/household.h"

namespace vtl::health {

struct ImportPlan {
  std::vector<std::string> categories;  // to add
  std::vector<Member> members;          // to add
  std::vector<Entry> entries;           // to add
  std::vector<std::string> lines;       // what was added, matched, skipped and why
  int matched_members = 0, matched_entries = 0;
  int skipped = 0;    // resources of kinds the program keeps, left out
  int not_kept = 0;   // resources of kinds it does not keep
  bool troubled = false;  // something was left out or changed on the way in
};

// False with `error` set when the text is no Bundle (nothing is planned).
bool parse_bundle(std::string_view text, nlohmann::json& bundle, std::string& error);
// The part of parse_bundle that looks at the parsed text: a Bundle whose
// entries are resources.
bool bundle_shape(const nlohmann::json& bundle, std::string& error);
// Plans the import of a parsed Bundle into the household as it stands.
ImportPlan plan_import(const nlohmann::json& bundle, const Household& household);

}  // namespace vtl::health
