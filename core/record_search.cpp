/*
 * Builds, for one file, a test that tells which field of the record now in the buffer holds the
 * searched text. The fields are looked up once, when the test is made, and each call only reads
 * the buffer through them. A history entry carries just the member's ID, so its test first
 * collects the IDs of all members whose names match, in one pass over the member file, and later
 * compares IDs instead of reading that file for every entry. KeptMember puts the member file back
 * after that pass.
 */
#include "core/record_search.h"

#include <vector>

#include "core/dictionary.h"
#include "runtime/types/text.h"
#include "store/driver.h"
#include "store/fields.h"

namespace vtl::app {

namespace n = names;

namespace {

// The labels a match is reported by.
constexpr std::string_view kDescription = "description";
constexpr std::string_view kNotes = "notes";
constexpr std::string_view kCategory = "category";
constexpr std::string_view kMemberId = "member ID";
constexpr std::string_view kFirstName = "first name";
constexpr std::string_view kLastName = "last name";
constexpr std::string_view kNote = "note";

// The member's text fields by what a reader calls them.
constexpr std::pair<std::string_view, std::string_view> kMemberLabels[] = {
    {n::kMpfLastname, kLastName},
    {n::kMpfFirstname, kFirstName},
    {n::kMpfMidini, "middle initial"},
    {n::kMpfPersonid, kMemberId},
    {n::kMpfPerssn, "social security number"},
    {n::kMpfBloodtype, "blood type"},
    {n::kMpfParentguard, "parent or guardian"},
    {n::kMpfEmergencytx1, "emergency telephone 1"},
    {n::kMpfEmergencytx2, "emergency telephone 2"},
    {n::kMpfInsuranceco, "insurance company"},
    {n::kMpfInsurancenumber, "insurance number"},
    {n::kMpfInsmember, "insured member"},
    {n::kMpfVisionlt, "vision left"},
    {n::kMpfVisionrt, "vision right"},
    {n::kMpfHearleft, "hearing left"},
    {n::kMpfHearingright, "hearing right"},
};

std::string_view member_label(std::string_view field) {
  for (const auto& [name, label] : kMemberLabels)
    if (name == field) return label;
  // A field without a label goes by its own name; the result then points into the caller's text,
  // which must outlive it.
  return field;
}

bool holds(const rt::TextMatcher& m, store::FileDeclaration& file, std::string_view field) {
  return m.found_in(store::field(file, field).text());
}

// The member file's buffer, memo and current record, put back when it goes.
class KeptMember {
 public:
  KeptMember() : file_(app::medperson()), record_(file_.record.begin(), file_.record.end()) {
    if (file_.memo()) memo_ = file_.memo()->buffer;
    current_ = store::pointer(file_);
  }
  ~KeptMember() {
    // The order matters: get moves the file back to its record and may refill the buffer, so the
    // saved bytes and memo are copied in last. Otherwise changes typed into the buffer but not yet
    // stored would be lost.
    store::get(file_, current_);  // 0 leaves no current record
    std::copy(record_.begin(), record_.end(), file_.record.begin());
    if (file_.memo()) file_.memo()->buffer = memo_;
  }
  KeptMember(const KeptMember&) = delete;
  KeptMember& operator=(const KeptMember&) = delete;

 private:
  store::FileDeclaration& file_;
  std::vector<std::uint8_t> record_;
  std::string memo_;
  store::RecordNumber current_{};
};

}  // namespace

namespace {

// A field of a file's record buffer, looked up once, and what it is called.
struct SearchedField {
  store::FieldView view;
  std::string_view label;
};

SearchedField searched(store::FileDeclaration& file, std::string_view name, std::string_view label) {
  // The view is laid over the file's own record buffer, not over a copy, so a test made once sees
  // whichever record is read later.
  return {store::FieldView(store::field_descriptor(file, name), file.record), label};
}

std::string_view first_holding(const rt::TextMatcher& m, const std::vector<SearchedField>& fields) {
  // The order of the list decides which label is reported when several fields hold the text.
  for (const SearchedField& f : fields)
    if (m.found_in(f.view.text())) return f.label;
  return {};
}

RecordSearch history_search(const rt::TextMatcher& m) {
  store::FileDeclaration& file = medhistory();
  std::vector<SearchedField> fields{searched(file, n::kMhfWhat, kDescription),
                                    searched(file, n::kMhfNotes, kNotes),
                                    searched(file, n::kMhfMedcategory, kCategory),
                                    searched(file, n::kMhfPersonid, kMemberId)};
  // The member ID has to stay last in the list above, since back() picks it here. The view is
  // taken before the list is moved into the test.
  const store::FieldView id = fields.back().view;
  // The matching IDs are fixed at this point: a member renamed afterwards is not noticed until a
  // new test is made.
  return [&m, fields = std::move(fields), id, names = members_named(m)]() -> std::string_view {
    if (const std::string_view where = first_holding(m, fields); !where.empty()) return where;
    if (names.first_names.empty() && names.last_names.empty()) return {};
    // The sets hold trimmed IDs, so the entry's ID is trimmed too; with its padding it would not
    // be found. When both names match, the first name is reported.
    const std::string key = id.trimmed();
    if (names.first_names.contains(key)) return kFirstName;
    if (names.last_names.contains(key)) return kLastName;
    return {};
  };
}

RecordSearch person_search(const rt::TextMatcher& m) {
  store::FileDeclaration& file = medperson();
  std::vector<SearchedField> fields;
  // Only string fields are searched, in the order of the declaration; the memo comes after them
  // all.
  for (const store::FieldDescriptor& f : file.fields)
    if (f.type == store::FieldType::String) fields.push_back(searched(file, f.name, member_label(f.name)));
  return [&m, fields = std::move(fields), &file]() -> std::string_view {
    if (const std::string_view where = first_holding(m, fields); !where.empty()) return where;
    if (file.memo() && m.found_in(file.memo()->buffer)) return kNote;
    return {};
  };
}

}  // namespace

NameMatches members_named(const rt::TextMatcher& m) {
  NameMatches out;
  store::FileDeclaration& file = medperson();
  if (!store::is_open(file)) return out;
  // Made only once the file is known to be open, and before the pass moves it; every return below
  // restores the member file.
  KeptMember kept;
  if (store::set_record_order(file) != store::err::kNone) return out;
  // Any error ends the pass, the end of the file included, and the IDs found so far are returned.
  while (store::next(file) == store::err::kNone) {
    if (holds(m, file, n::kMpfFirstname)) out.first_names.insert(store::field(file, n::kMpfPersonid).trimmed());
    if (holds(m, file, n::kMpfLastname)) out.last_names.insert(store::field(file, n::kMpfPersonid).trimmed());
  }
  return out;
}

RecordSearch record_search(store::FileDeclaration& file, const rt::TextMatcher& matcher) {
  // Files are told apart by the address of their declaration; whatever is neither of these two
  // gets the category test.
  if (&file == &medhistory()) return history_search(matcher);
  if (&file == &medperson()) return person_search(matcher);
  std::vector<SearchedField> fields{searched(medcategory(), n::kMcfMedcat, kCategory)};
  return [&matcher, fields = std::move(fields)] { return first_holding(matcher, fields); };
}

}  // namespace vtl::app
