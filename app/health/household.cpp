/*
 * Moves records between the store's record buffers and plain structs. Reading walks each file in
 * key order through each_record and copies every record out with its trailing blanks cut. Writing
 * goes the other way, but only fills the buffer: adding the record to the file is left to the
 * caller. Both directions use the file declarations' shared buffers, so a filled buffer holds only
 * until the next record is read or built.
 */
#include "app/health/household.h"

#include "app/reportcli/report_data.h"
#include "core/dictionary.h"
#include "runtime/fs/file_services.h"
#include "runtime/types/text.h"
#include "store/driver.h"
#include "store/fields.h"
#include "store/keys/key_encoding.h"

namespace vtl::health {

namespace n = app::names;

// Reading and writing both loop over this table, so a string field added here is handled in both
// directions. The count must agree with the declaration in the header. Birth date and note are no
// string fields and are handled separately.
const MemberText kMemberTexts[16] = {
    {n::kMpfLastname, &Member::last},          {n::kMpfFirstname, &Member::first},
    {n::kMpfMidini, &Member::middle},          {n::kMpfPersonid, &Member::id},
    {n::kMpfPerssn, &Member::ssn},             {n::kMpfBloodtype, &Member::blood},
    {n::kMpfParentguard, &Member::guardian},   {n::kMpfEmergencytx1, &Member::phone1},
    {n::kMpfEmergencytx2, &Member::phone2},    {n::kMpfInsuranceco, &Member::insurer},
    {n::kMpfInsurancenumber, &Member::insurance_number},
    {n::kMpfInsmember, &Member::insured},      {n::kMpfVisionlt, &Member::vision_left},
    {n::kMpfVisionrt, &Member::vision_right},  {n::kMpfHearleft, &Member::hearing_left},
    {n::kMpfHearingright, &Member::hearing_right},
};

namespace {

std::string trimmed(std::string_view s) { return std::string(rt::trim_right(s)); }

// Every record of the file in the key's order, each handed to `take`.
bool each_record(store::FileDeclaration& f, std::string_view key, std::string& error,
                 const auto& take) {
  // A file not made yet holds nothing.
  if (!store::is_open(f) && !rt::file_system().exists(store::data_file_path(f).path)) return true;
  reportcli::OpenForReading reading(f);
  if (!reading.usable()) {
    error = reportcli::file_failure(f, "cannot be opened", reading.error());
    return false;
  }
  // A failure here skips the loop and is judged by the same tests as a failed read.
  store::ErrorCode e = store::set_key_order(f, app::key(key));
  while (e == store::err::kNone) {
    e = store::next(f);
    if (e == store::err::kNone) take();
  }
  if (e == store::err::kRecordNotAvailable) return true;
  error = reportcli::file_failure(f, "cannot be read", e);
  return false;
}

}  // namespace

// The result is emptied first and the reading stops at the first file that fails, so after false
// it may be partly filled and should not be used.
bool read_household(Household& out, std::string& error) {
  out = Household{};
  store::FileDeclaration& cats = app::medcategory();
  store::FileDeclaration& people = app::medperson();
  store::FileDeclaration& history = app::medhistory();
  if (!each_record(cats, n::kMcfMedcatorder, error, [&] {
        out.categories.push_back(trimmed(store::field(cats, n::kMcfMedcat).text()));
      }))
    return false;
  if (!each_record(people, n::kMpfNumberorder, error, [&] {
        Member m;
        for (const MemberText& t : kMemberTexts) m.*t.member = trimmed(store::field(people, t.field).text());
        m.birth = store::field(people, n::kMpfDob).get_long();
        if (const store::MemoDeclaration* memo = people.memo()) m.note = trimmed(memo->buffer);
        out.members.push_back(std::move(m));
      }))
    return false;
  return each_record(history, n::kMhfPersidorder, error, [&] {
    Entry e;
    e.person_id = trimmed(store::field(history, n::kMhfPersonid).text());
    e.category = trimmed(store::field(history, n::kMhfMedcategory).text());
    e.date = store::field(history, n::kMhfDate).get_long();
    e.what = trimmed(store::field(history, n::kMhfWhat).text());
    // Digits that give no decimal leave the cost unset instead of zero, and the entry is still
    // kept.
    if (const auto cost = store::field(history, n::kMhfCost).get_decimal()) e.cost = *cost;
    e.notes = trimmed(store::field(history, n::kMhfNotes).text());
    out.entries.push_back(std::move(e));
  });
}

void member_to_record(const Member& m, store::FileDeclaration& medperson) {
  // Without clearing, fields not set below would carry over from the record last held in the
  // buffer.
  store::clear_record(medperson);
  for (const MemberText& t : kMemberTexts) store::field(medperson, t.field).set_string(m.*t.member);
  store::field(medperson, n::kMpfDob).set_long(m.birth);
  if (store::MemoDeclaration* memo = medperson.memo()) {
    // The buffer must keep exactly the memo's length. With a length of 10, a note of 3 characters
    // replaces 3 blanks and leaves 7; one of 12 is cut to its first 10.
    memo->buffer.assign(memo->length, ' ');
    memo->buffer.replace(0, std::min<std::size_t>(m.note.size(), memo->length), m.note, 0, memo->length);
  }
}

bool entry_to_record(const Entry& e, store::FileDeclaration& medhistory) {
  store::clear_record(medhistory);
  store::field(medhistory, n::kMhfPersonid).set_string(e.person_id);
  store::field(medhistory, n::kMhfMedcategory).set_string(e.category);
  store::field(medhistory, n::kMhfDate).set_long(e.date);
  store::field(medhistory, n::kMhfWhat).set_string(e.what);
  store::field(medhistory, n::kMhfNotes).set_string(e.notes);
  // With no cost the field stays as clearing left it, which counts as success. On false the other
  // fields are already filled, so the caller must not store the record.
  if (!e.cost) return true;
  return store::field(medhistory, n::kMhfCost).set_decimal(*e.cost) == rt::DecimalStatus::Ok;
}

bool same_text(std::string_view a, std::string_view b) { return store::same_in_nocase_key(a, b); }

}  // namespace vtl::health
