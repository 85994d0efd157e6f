// The names a FHIR Bundle of the household uses: the program's own code
// systems and extension, the standard systems and codes, and the stable
// ids of the resources.
//
// A resource id is made from what names the record, so that the next
// export of the same record gives the same id (and a server that takes the
// Bundle updates the resource instead of adding a second one):
//
//   Patient              vtl-p-HEX           HEX: the member ID's bytes in
//                                            upper case, as hexadecimal
//   Coverage             vtl-v-HEX
//   Observation          vtl-o-HEX-WHAT      abo, vision-left, ...
//   Encounter, Claim     vtl-e-HEX-DATE-CAT-SLOT, vtl-c-...
//                                            DATE yyyymmdd (0: none), CAT
//                                            a 64-bit FNV-1a hash of the
//                                            category in upper case, SLOT
//                                            the entry's place among the
//                                            member's entries of that day
//                                            and category, from 1
//   CodeSystem           vtl-categories      the household's categories
//
// Each entry's fullUrl is "urn:uuid:" and a UUID (version 8, RFC 9562)
// made from the resource type and id in the same way, and references
// inside the Bundle use it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vtl::health::fhir {

inline constexpr std::string_view kMemberIdSystem = "urn:vitalogue:member-id";
inline constexpr std::string_view kCategorySystem = "urn:vitalogue:categories";
inline constexpr std::string_view kObservationSystem = "urn:vitalogue:observation";
inline constexpr std::string_view kNoteExtension = "urn:vitalogue:member-note";
inline constexpr std::string_view kEntryNotesExtension = "urn:vitalogue:entry-notes";
// The Encounter's own id as its identifier: an entry this program wrote,
// whose blank category stays blank when it comes back.
inline constexpr std::string_view kEntryIdSystem = "urn:vitalogue:entry-id";

inline constexpr std::string_view kSsnSystem = "http://hl7.org/fhir/sid/us-ssn";
inline constexpr std::string_view kLoinc = "http://loinc.org";
inline constexpr std::string_view kBloodTypeLoinc = "882-1";
inline constexpr std::string_view kIdentifierTypes = "http://terminology.hl7.org/CodeSystem/v2-0203";
inline constexpr std::string_view kContactRoles = "http://terminology.hl7.org/CodeSystem/v2-0131";
inline constexpr std::string_view kRoleCodes = "http://terminology.hl7.org/CodeSystem/v3-RoleCode";
inline constexpr std::string_view kActCodes = "http://terminology.hl7.org/CodeSystem/v3-ActCode";
inline constexpr std::string_view kClaimTypes = "http://terminology.hl7.org/CodeSystem/claim-type";
inline constexpr std::string_view kPriorities = "http://terminology.hl7.org/CodeSystem/processpriority";

// The member's observations the program keeps beside the blood type: its
// code in kObservationSystem and its words.
struct ObservationKind {
  std::string_view code;
  std::string_view words;
};
inline constexpr ObservationKind kVisionLeft{"vision-left", "Vision, left eye"};
inline constexpr ObservationKind kVisionRight{"vision-right", "Vision, right eye"};
inline constexpr ObservationKind kHearingLeft{"hearing-left", "Hearing, left ear"};
inline constexpr ObservationKind kHearingRight{"hearing-right", "Hearing, right ear"};

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t basis = 0xcbf29ce484222325ULL);
// Bytes as lower-case hexadecimal.
std::string hex(std::string_view bytes);
// Code page 437 text in upper case through the case table the keys use.
std::string upper(std::string_view cp437);

std::string patient_id(std::string_view member_id);
std::string coverage_id(std::string_view member_id);
std::string observation_id(std::string_view member_id, std::string_view what);
// "vtl-e-..." for kind 'e', "vtl-c-..." for kind 'c'.
std::string entry_id(char kind, std::string_view member_id, std::int32_t date, std::string_view category,
                     int slot);
// "urn:uuid:..." for the resource.
std::string full_url(std::string_view resource_type, std::string_view id);

}  // namespace vtl::health::fhir
