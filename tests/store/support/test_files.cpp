/*
 * Builds, at namespace scope, the three file declarations that the store tests share. Field
 * tables, key orders, memo and record buffers come first, because each declaration at the end
 * refers to them. The field tables are checked at compile time against the record lengths. The
 * accessors hand out references to the same mutable objects on every call, so open state and
 * buffer contents carry over from one user to the next until the file is closed or the buffer
 * refilled.
 */
#include "tests/store/test_files.h"

#include <stdexcept>
#include <string>

#include "runtime/types/text.h"

namespace vtl::store::testing {
namespace {

namespace n = names;

constexpr std::uint16_t kMedCategoryLength = 18;
constexpr std::uint16_t kMedHistoryLength = 312;
constexpr std::uint16_t kMedPersonLength = 224;
// Length of the memo, which is declared apart from the fields and is not counted in the 224 bytes
// of the person record.
constexpr std::uint16_t kMedNoteLength = 490;

// Without the outer P's the pattern is 11 characters long, the size of the field that uses it; the
// phone pattern likewise gives 13.
constexpr std::string_view kSsnPattern = "P###-##-####P";
constexpr std::string_view kPhonePattern = "P(###)###-####P";

// ---- record layouts (field position = index + 1) ----

constexpr FieldDescriptor text(std::string_view name, std::uint16_t offset, std::uint16_t size,
                               std::string_view pattern = {}) {
  return {name, FieldType::String, offset, size, 0, pattern};
}
constexpr FieldDescriptor long_int(std::string_view name, std::uint16_t offset) {
  return {name, FieldType::Long, offset, 4, 0, {}};
}
constexpr FieldDescriptor decimal(std::string_view name, std::uint16_t offset, std::uint16_t size,
                                  std::uint8_t places) {
  return {name, FieldType::Decimal, offset, size, places, {}};
}

constexpr FieldDescriptor kMedCategoryFields[] = {
    text(n::kMcfMedcat, 0, 18),
};

constexpr FieldDescriptor kMedHistoryFields[] = {
    text(n::kMhfPersonid, 0, 5),
    text(n::kMhfMedcategory, 5, 18),
    long_int(n::kMhfDate, 23),
    text(n::kMhfWhat, 27, 40),
    decimal(n::kMhfCost, 67, 5, 2),
    text(n::kMhfNotes, 72, 240),
};

constexpr FieldDescriptor kMedPersonFields[] = {
    text(n::kMpfLastname, 0, 30),
    text(n::kMpfFirstname, 30, 20),
    text(n::kMpfMidini, 50, 1),
    text(n::kMpfPersonid, 51, 5),
    text(n::kMpfPerssn, 56, 11, kSsnPattern),
    long_int(n::kMpfDob, 67),
    text(n::kMpfBloodtype, 71, 5),
    text(n::kMpfParentguard, 76, 40),
    text(n::kMpfEmergencytx1, 116, 13, kPhonePattern),
    text(n::kMpfEmergencytx2, 129, 13, kPhonePattern),
    text(n::kMpfInsuranceco, 142, 30),
    text(n::kMpfInsurancenumber, 172, 20),
    text(n::kMpfInsmember, 192, 20),
    text(n::kMpfVisionlt, 212, 3),
    text(n::kMpfVisionrt, 215, 3),
    text(n::kMpfHearleft, 218, 3),
    text(n::kMpfHearingright, 221, 3),
};

// True when the fields follow one another without gap or overlap and end
// exactly at the record length.
template <std::size_t N>
constexpr bool tiles(const FieldDescriptor (&fields)[N], std::uint16_t length) {
  // Running end of the fields so far, 32 bits wide so that adding 16-bit sizes does not wrap. For
  // the history fields it goes 5, 23, 27, 67, 72, 312.
  std::uint32_t at = 0;
  for (const FieldDescriptor& f : fields) {
    // Fields must be listed in offset order: a gap, an overlap or a swapped pair all show up here
    // as a wrong offset.
    if (f.offset != at) return false;
    at += f.size;
  }
  return at == length;
}
// A changed size or offset stops the build here unless the later offsets and the length constant
// change with it.
static_assert(tiles(kMedCategoryFields, kMedCategoryLength));
static_assert(tiles(kMedHistoryFields, kMedHistoryLength));
static_assert(tiles(kMedPersonFields, kMedPersonLength));

// ---- keys: components are field positions, in key order ----

constexpr std::uint16_t kMedCatOrder[] = {1};                 // MCF:MEDCAT
constexpr std::uint16_t kPersIdOrder[] = {1, 3};              // MHF:PERSONID, MHF:DATE
constexpr std::uint16_t kDateOrder[] = {3, 2};                // MHF:DATE, MHF:MEDCATEGORY
constexpr std::uint16_t kCategoryOrder[] = {2, 3, 1};         // MHF:MEDCATEGORY, MHF:DATE, MHF:PERSONID
// The person id comes last so that two people with the same name still get different keys in a key
// without kDup.
constexpr std::uint16_t kNameOrder[] = {1, 2, 4};             // MPF:LASTNAME, MPF:FIRSTNAME, MPF:PERSONID
constexpr std::uint16_t kNumberOrder[] = {4};                 // MPF:PERSONID

constexpr std::uint16_t kUniqueNoCase = keyattr::kNoCase;                       // 0x0004
// The history keys need kDup: the large-file transaction test adds entries equal to earlier ones
// in person, category and date, and expects each add to succeed.
constexpr std::uint16_t kDupNoCase = keyattr::kNoCase | keyattr::kDup;  // 0x0005

KeyDeclaration medcategory_keys[] = {
    {n::kMcfMedcatorder, kUniqueNoCase, kMedCatOrder, nullptr},
};
KeyDeclaration medhistory_keys[] = {
    {n::kMhfPersidorder, kDupNoCase, kPersIdOrder, nullptr},
    {n::kMhfDateorder, kDupNoCase, kDateOrder, nullptr},
    {n::kMhfCategoryorder, kDupNoCase, kCategoryOrder, nullptr},
};
KeyDeclaration medperson_keys[] = {
    {n::kMpfNameorder, kUniqueNoCase, kNameOrder, nullptr},
    {n::kMpfNumberorder, kUniqueNoCase, kNumberOrder, nullptr},
};

constexpr std::uint8_t kTextMemo = 1;
MemoDeclaration medperson_memos[] = {
    {n::kMpfMednote, kMedNoteLength, kTextMemo, std::string()},
};

// ---- the record buffers, one per file ----

std::uint8_t medcategory_record[kMedCategoryLength];
std::uint8_t medhistory_record[kMedHistoryLength];
std::uint8_t medperson_record[kMedPersonLength];

// Labels carry their length (positive length field); no options, no owner;
// every file may be created.
constexpr char kMedCategoryLabel[] = "MEDCATEGORY";
constexpr char kMedHistoryLabel[] = "MEDHISTORY";
constexpr char kMedPersonLabel[] = "MEDPERSON";

template <std::size_t N>
constexpr std::int16_t label_length(const char (&)[N]) {
  // N counts the terminating zero, so "MEDPERSON" has N = 10 and length 9.
  return static_cast<std::int16_t>(N - 1);
}

FileDeclaration medcategory_file{
    kMedCategoryLabel, label_length(kMedCategoryLabel), {}, {}, fileattr::kCreate,
    kMedCategoryLength, kMedCategoryFields, medcategory_keys, {}, medcategory_record, nullptr};
FileDeclaration medhistory_file{
    kMedHistoryLabel, label_length(kMedHistoryLabel), {}, {}, fileattr::kCreate,
    kMedHistoryLength, kMedHistoryFields, medhistory_keys, {}, medhistory_record, nullptr};
FileDeclaration medperson_file{
    kMedPersonLabel, label_length(kMedPersonLabel), {}, {}, fileattr::kCreate,
    kMedPersonLength, kMedPersonFields, medperson_keys, medperson_memos, medperson_record, nullptr};

// The order is the one the header promises for all_files(), and also the order in which key()
// searches.
FileDeclaration* const files[] = {&medcategory_file, &medhistory_file, &medperson_file};

}  // namespace

FileDeclaration& medcategory() { return medcategory_file; }
FileDeclaration& medhistory() { return medhistory_file; }
FileDeclaration& medperson() { return medperson_file; }

std::span<FileDeclaration* const> all_files() { return files; }

// Returns the first match as a reference into the static key arrays, so it stays valid for the
// whole run. "mhf:dateorder" passes over the category key and matches the second history key.
KeyDeclaration& key(std::string_view name) {
  for (FileDeclaration* f : files)
    for (KeyDeclaration& k : f->keys)
      if (rt::equal_ascii_nocase(k.name, name)) return k;
  throw std::logic_error("no key " + std::string(name) + " is declared");
}

}  // namespace vtl::store::testing
