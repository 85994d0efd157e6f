// The store tests' own declarations of three data files, laid out as the
// program's household files are (categories, history entries, family
// members with a note), so that the store is tested on real-sized records
// and keys without the application's dictionary.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "store/declarations.h"

namespace vtl::store::testing {

FileDeclaration& medcategory();
FileDeclaration& medhistory();
FileDeclaration& medperson();

// The three, in the order MEDCATEGORY, MEDHISTORY, MEDPERSON.
std::span<FileDeclaration* const> all_files();

// A key by its name ("MPF:NAMEORDER"), ASCII case aside. Throws
// std::logic_error for a name no file declares.
KeyDeclaration& key(std::string_view name);

namespace names {
inline constexpr std::string_view kMcfMedcat = "MCF:MEDCAT";
inline constexpr std::string_view kMcfMedcatorder = "MCF:MEDCATORDER";

inline constexpr std::string_view kMhfPersonid = "MHF:PERSONID";
inline constexpr std::string_view kMhfMedcategory = "MHF:MEDCATEGORY";
inline constexpr std::string_view kMhfDate = "MHF:DATE";
inline constexpr std::string_view kMhfWhat = "MHF:WHAT";
inline constexpr std::string_view kMhfCost = "MHF:COST";
inline constexpr std::string_view kMhfNotes = "MHF:NOTES";
inline constexpr std::string_view kMhfPersidorder = "MHF:PERSIDORDER";
inline constexpr std::string_view kMhfDateorder = "MHF:DATEORDER";
inline constexpr std::string_view kMhfCategoryorder = "MHF:CATEGORYORDER";

inline constexpr std::string_view kMpfLastname = "MPF:LASTNAME";
inline constexpr std::string_view kMpfFirstname = "MPF:FIRSTNAME";
inline constexpr std::string_view kMpfMidini = "MPF:MIDINI";
inline constexpr std::string_view kMpfPersonid = "MPF:PERSONID";
inline constexpr std::string_view kMpfPerssn = "MPF:PERSSN";
inline constexpr std::string_view kMpfDob = "MPF:DOB";
inline constexpr std::string_view kMpfBloodtype = "MPF:BLOODTYPE";
inline constexpr std::string_view kMpfParentguard = "MPF:PARENTGUARD";
inline constexpr std::string_view kMpfEmergencytx1 = "MPF:EMERGENCYTX1";
inline constexpr std::string_view kMpfEmergencytx2 = "MPF:EMERGENCYTX2";
inline constexpr std::string_view kMpfInsuranceco = "MPF:INSURANCECO";
inline constexpr std::string_view kMpfInsurancenumber = "MPF:INSURANCENUMBER";
inline constexpr std::string_view kMpfInsmember = "MPF:INSMEMBER";
inline constexpr std::string_view kMpfVisionlt = "MPF:VISIONLT";
inline constexpr std::string_view kMpfVisionrt = "MPF:VISIONRT";
inline constexpr std::string_view kMpfHearleft = "MPF:HEARLEFT";
inline constexpr std::string_view kMpfHearingright = "MPF:HEARINGRIGHT";
inline constexpr std::string_view kMpfMednote = "MPF:MEDNOTE";
inline constexpr std::string_view kMpfNameorder = "MPF:NAMEORDER";
inline constexpr std::string_view kMpfNumberorder = "MPF:NUMBERORDER";
}  // namespace names

}  // namespace vtl::store::testing
