// The household as one FHIR R4 Bundle of type collection (fhir_names.h
// names its ids and systems):
//
//   CodeSystem   the household's categories, so that a category no entry
//                uses yet is carried too
//   Patient      per member: the member ID as an identifier of the
//                program's own system, the SSN only when asked, name,
//                birth date, the guardian and the two emergency
//                telephones (rank 1 and 2) as contacts, the note as an
//                extension
//   Coverage     the insurance (payor, subscriberId, subscriber), when any
//                of it is filled
//   Observation  the blood type (LOINC 882-1), vision and hearing per side
//   Encounter    per history entry: finished, the date as the period, the
//                category as the type's text, the description as the
//                reason's text, the notes as an extension, the member as
//                the subject
//   Claim        per entry with a cost other than zero: its total in the
//                household's currency, its item naming the Encounter
//
// Texts leave in UTF-8; a control character other than tab, CR and LF
// (which FHIR strings may not hold) leaves as the code page's picture of
// it, which comes back as the same byte. What FHIR cannot carry (a date
// outside the years 1 to 9999, a damaged cost) is left out and told in
// the warnings.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "app/health/household.h"

namespace vtl::health {

struct ExportOptions {
  bool with_ssn = false;
  std::string currency = "USD";
  std::int32_t today = 0;  // the date of a Claim whose entry has none
};

struct ExportResult {
  nlohmann::ordered_json bundle;
  std::vector<std::string> warnings;
};

ExportResult export_bundle(const Household& household, const ExportOptions& options);

// Code page 437 text as a FHIR string (see above).
std::string fhir_text(std::string_view cp437);
// A day number as a FHIR date; empty outside the years FHIR can write.
std::string fhir_date(std::int32_t day);

}  // namespace vtl::health
