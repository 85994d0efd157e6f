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

std::string_view category_holds(const rt::TextMatcher& m) {
  return holds(m, medcategory(), n::kMcfMedcat) ? kCategory : std::string_view{};
}

std::string_view person_holds(const rt::TextMatcher& m) {
  store::FileDeclaration& file = medperson();
  for (const store::FieldDescriptor& f : file.fields) {
    if (f.type != store::FieldType::String) continue;
    if (m.found_in(store::field(file, f.name).text())) return member_label(f.name);
  }
  if (file.memo() && m.found_in(file.memo()->buffer)) return kNote;
  return {};
}

std::string_view history_holds(const rt::TextMatcher& m, const std::unordered_set<std::string>& first_names,
                               const std::unordered_set<std::string>& last_names) {
  store::FileDeclaration& file = medhistory();
  if (holds(m, file, n::kMhfWhat)) return kDescription;
  if (holds(m, file, n::kMhfNotes)) return kNotes;
  if (holds(m, file, n::kMhfMedcategory)) return kCategory;
  if (holds(m, file, n::kMhfPersonid)) return kMemberId;
  if (first_names.empty() && last_names.empty()) return {};
  const std::string id = store::field(file, n::kMhfPersonid).trimmed();
  if (first_names.contains(id)) return kFirstName;
  if (last_names.contains(id)) return kLastName;
  return {};
}

NameMatches members_named(const rt::TextMatcher& m) {
  NameMatches out;
  store::FileDeclaration& file = medperson();
  if (!store::is_open(file)) return out;
  KeptMember kept;
  if (store::set_record_order(file) != store::err::kNone) return out;
  while (store::next(file) == store::err::kNone) {
    if (holds(m, file, n::kMpfFirstname)) out.first_names.insert(store::field(file, n::kMpfPersonid).trimmed());
    if (holds(m, file, n::kMpfLastname)) out.last_names.insert(store::field(file, n::kMpfPersonid).trimmed());
  }
  return out;
}

RecordSearch record_search(store::FileDeclaration& file, const rt::TextMatcher& matcher) {
  if (&file == &medhistory()) {
    return [&matcher, names = members_named(matcher)] {
      return history_holds(matcher, names.first_names, names.last_names);
    };
  }
  if (&file == &medperson()) return [&matcher] { return person_holds(matcher); };
  return [&matcher] { return category_holds(matcher); };
}

}  // namespace vtl::app
