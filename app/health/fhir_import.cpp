/*
 * Reads a FHIR Bundle and works out which members, categories and history entries to add, which
 * are already held and which to skip, reporting its decisions as text lines; the household itself
 * is not changed. parse_bundle and bundle_shape turn away input that is no Bundle, and plan_import
 * then runs a Planner over the rest. The Planner takes Patients first, then the resources that
 * refer to them, then the costs, and last compares the entries with those held. Its maps are keyed
 * by the addresses of JSON nodes, so the Bundle must stay in place and unchanged meanwhile.
 */
#include "app/health/fhir_import.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "app/health/fhir_names.h"
#include "app/reportcli/report_data.h"
#include "core/dictionary.h"
#include "runtime/clock/clock.h"
#include "runtime/types/cp437.h"
#include "runtime/types/text.h"
#include "store/fields.h"

namespace vtl::health {

namespace {

using json = nlohmann::json;
namespace f = fhir;
namespace n = app::names;

// A Bundle's resources nest a dozen deep; deeper input is refused before
// the parser builds any of it.
constexpr std::size_t kMaxDepth = 64;

// Null stands for a missing name and for a value that is no object, so lookups can be chained
// through input of the wrong shape. The pointer leads into j and lasts only as long as j does.
const json* member_of(const json& j, const char* name) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(name);
  return it == j.end() ? nullptr : &*it;
}

// A value of another type reads as missing; asking the library for a string from a number would
// throw.
std::string string_of(const json& j, const char* name) {
  const json* v = member_of(j, name);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

const json& array_of(const json& j, const char* name) {
  // A shared static, so that callers may keep the returned reference and loop over it even when
  // the list is missing.
  static const json kEmpty = json::array();
  const json* v = member_of(j, name);
  return v != nullptr && v->is_array() ? *v : kEmpty;
}

// The text of a CodeableConcept: its text, else its first coding's display.
std::string concept_text(const json* c) {
  if (c == nullptr) return {};
  if (std::string t = string_of(*c, "text"); !t.empty()) return t;
  for (const json& coding : array_of(*c, "coding"))
    if (std::string d = string_of(coding, "display"); !d.empty()) return d;
  return {};
}

// System and code must match within the same coding; a system from one coding and a code from
// another do not count.
bool has_code(const json* term, std::string_view system, std::string_view code) {
  if (term == nullptr) return false;
  for (const json& coding : array_of(*term, "coding"))
    if (string_of(coding, "system") == system && string_of(coding, "code") == code) return true;
  return false;
}

// The width is compared with bytes, so the text must already be in the code page, where one byte
// is one character.
std::string field_width_cut(std::string text, std::size_t width, const std::string& what,
                            std::vector<std::string>& notes) {
  if (text.size() > width) {
    notes.push_back(what + " cut to " + std::to_string(width) + " characters");
    text.resize(width);
  }
  return text;
}

// UTF-8 as code page 437, a character it lacks as "?".
std::string cp437_of(std::string_view utf8, const std::string& what, std::vector<std::string>& notes) {
  std::string out;
  bool lossy = false;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c = 0;
    const std::size_t len = rt::decode_utf8(utf8, i, c);
    if (len == 0) {
      out.push_back('?');
      lossy = true;
      // A malformed byte costs one "?" and one step forward, so decoding picks up again at the
      // next byte and the loop cannot stall.
      ++i;
      continue;
    }
    i += len;
    if (const auto b = rt::unicode_to_cp437(c)) {
      out.push_back(static_cast<char>(*b));
    } else {
      out.push_back('?');
      lossy = true;
    }
  }
  // One note covers the whole text, however many characters were replaced.
  if (lossy) notes.push_back(what + ": characters the code page lacks written as \"?\"");
  return std::string(rt::trim_right(out));
}

// Limits come from the file's own declaration, so they follow the field if its size there changes.
std::size_t width_of(store::FileDeclaration& decl, std::string_view field) {
  return store::field_descriptor(decl, field).size;
}

// A FHIR date or dateTime: the day it names as written; 0 with `partial`
// set for a year or a month alone.
std::int32_t day_of(const std::string& text, bool& partial) {
  partial = false;
  if (text.empty()) return 0;
  // Only the first ten characters count, with no shift between time zones:
  // "2024-05-17T23:30:00-05:00" is 17 May. "2024-05" falls through and sets `partial`, while an
  // empty text has returned 0 without it.
  if (text.size() >= 10 && text[4] == '-' && text[7] == '-') {
    if (auto d = rt::parse_iso_date(text.substr(0, 10))) return *d;
  }
  partial = true;
  return 0;
}

std::string digits_of(std::string_view s) {
  std::string d;
  for (char c : s)
    if (std::isdigit(static_cast<unsigned char>(c))) d.push_back(c);
  return d;
}

// "(555)123-4567" from any writing of ten digits (eleven with a leading 1);
// empty for anything else.
std::string phone_pattern(std::string_view text) {
  // "+1 555 123 4567" has eleven digits, loses the leading 1 and becomes "(555)123-4567". A number
  // with an extension, such as "555-123-4567 x12", counts twelve digits and is refused.
  std::string d = digits_of(text);
  if (d.size() == 11 && d[0] == '1') d.erase(0, 1);
  if (d.size() != 10) return {};
  return "(" + d.substr(0, 3) + ")" + d.substr(3, 3) + "-" + d.substr(6);
}

std::string ssn_pattern(std::string_view text) {
  const std::string d = digits_of(text);
  if (d.size() != 9) return {};
  return d.substr(0, 3) + "-" + d.substr(3, 2) + "-" + d.substr(5);
}

// A blood type as the field holds it ("A+", "AB-", "0+"), from what a portal
// writes ("A positive", "O Rh(D) negative"); the text itself when it fits.
std::string blood_type(std::string text) {
  // Five bytes or fewer pass without being parsed, so "A pos" stays as written. Longer text has to
  // yield both a group and a sign below.
  if (text.size() <= 5) return text;
  std::string up = rt::ascii_upper(text);
  std::string group;
  for (const char* g : {"AB", "A", "B", "O", "0"}) {
    const std::size_t at = up.find(g);
    const std::size_t len = std::char_traits<char>::length(g);
    // The group must stand alone, with no letter on either side. In "O Rh(D) negative" the A
    // inside "NEGATIVE" is passed over, the O before the space is taken, and the result is "O-".
    if (at != std::string::npos && (at + len == up.size() || !std::isalpha(static_cast<unsigned char>(up[at + len]))) &&
        (at == 0 || !std::isalpha(static_cast<unsigned char>(up[at - 1])))) {
      group = g;
      break;
    }
  }
  const bool positive = up.find("POS") != std::string::npos || up.find('+') != std::string::npos;
  const bool negative = up.find("NEG") != std::string::npos || up.find('-') != std::string::npos;
  // Signs of both kinds, or of neither, leave the type undecided, and an empty result is returned
  // instead of a guess.
  if (group.empty() || positive == negative) return {};
  return group + (positive ? "+" : "-");
}

// An amount of Money as exact cents; nullopt when it has none.
std::optional<rt::Decimal> amount_of(const json* money) {
  const json* v = money == nullptr ? nullptr : member_of(*money, "value");
  if (v == nullptr || !v->is_number()) return std::nullopt;
  rt::DecimalResult d;
  // Tested before the integer case because the library reports unsigned numbers as integers too.
  // The limit is checked while the value is still unsigned, so the cast to a signed type cannot
  // turn it negative.
  if (v->is_number_unsigned()) {
    if (v->get<std::uint64_t>() > static_cast<std::uint64_t>(rt::Decimal::kMaxUnits)) return std::nullopt;
    d = rt::make_decimal(static_cast<std::int64_t>(v->get<std::uint64_t>()), 0);
  } else if (v->is_number_integer()) {
    d = rt::make_decimal(v->get<std::int64_t>(), 0);
  } else {
    const double x = v->get<double>();
    // Turns away infinities and NaN and bounds the printed length: 1e15 with six decimals takes 23
    // characters, well inside the buffer.
    if (!std::isfinite(x) || std::fabs(x) > 1e15) return std::nullopt;
    char buf[64];
    // Printing six decimals and then rounding to two removes the double's binary error: 19.99
    // prints as "19.990000" and ends as exactly 19.99.
    std::snprintf(buf, sizeof buf, "%.6f", x);
    d = rt::parse_decimal(buf);
  }
  if (!d) return std::nullopt;
  const rt::DecimalResult cents = rt::rounded(*d, 2);
  if (!cents) return std::nullopt;
  return *cents;
}

// Lives for one import. It reads the Bundle through pointers, keeps its own growing copy of the
// member list, and writes its findings into the plan it was given.
class Planner {
 public:
  Planner(const json& bundle, const Household& household, ImportPlan& plan)
      : household_(household), plan_(plan) {
    for (const json& e : array_of(bundle, "entry")) {
      const json* r = member_of(e, "resource");
      if (r == nullptr || !r->is_object()) continue;
      resources_.push_back(r);
      // A resource can be found by its fullUrl and by "Type/id", the two ways references are
      // written. Where two share a key, the later one takes it.
      if (std::string url = string_of(e, "fullUrl"); !url.empty()) by_url_[url] = r;
      const std::string type = string_of(*r, "resourceType"), id = string_of(*r, "id");
      if (!type.empty() && !id.empty()) by_url_[type + "/" + id] = r;
    }
    // The household's members come first, so an index below the household's count is a held member
    // and one at or above it was added here.
    for (const Member& m : household_.members) members_.push_back(m);
  }

  void run() {
    std::map<std::string, int> not_kept;
    // All Patients go first, wherever they stand in the Bundle, since the later resources look up
    // their person in patients_.
    for (const json* r : resources_) {
      const std::string type = string_of(*r, "resourceType");
      if (type == "Patient") patient(*r);
    }
    for (const json* r : resources_) {
      const std::string type = string_of(*r, "resourceType");
      // Claims and ExplanationOfBenefits wait for costs(), which needs all the history items to
      // exist.
      if (type == "Patient" || type == "Claim" || type == "ExplanationOfBenefit") continue;
      if (type == "CodeSystem") code_system(*r);
      else if (type == "Coverage") coverage(*r);
      else if (type == "Observation") observation(*r);
      else if (type == "Encounter" || type == "Procedure" || type == "Immunization" || type == "Condition")
        history(*r, type);
      else
        ++not_kept[type.empty() ? std::string("(no resourceType)") : type];
    }
    // Costs must be settled before finish_entries copies them into the entries and checks that
    // they fit.
    costs();
    finish_entries();
    // Unknown types are counted and reported once per type, so 300 resources of one kind give a
    // single line. They go into not_kept, not skipped, and do not mark the plan as troubled.
    for (const auto& [type, count] : not_kept) {
      plan_.not_kept += count;
      plan_.lines.push_back("skipped " + std::to_string(count) + " " + type +
                            (count == 1 ? "" : "s") + ": the program keeps no such records");
    }
  }

 private:
  // Holds an index rather than a pointer because members_ may move its contents as further
  // Patients are added.
  struct Planned {
    std::size_t member;  // index in members_
    bool added;
  };
  // The cost is kept apart from entry.cost and stays unset until a bill names this item, so that
  // "no bill" and "a bill of zero" remain distinct until finish_entries joins them.
  struct HistoryItem {
    Entry entry;
    std::string label;  // "Encounter e1"
    std::vector<std::string> notes;
    std::optional<rt::Decimal> cost;
    bool from_eob = false;
  };

  std::string label(const json& r) const {
    const std::string id = string_of(r, "id");
    return string_of(r, "resourceType") + (id.empty() ? std::string() : " " + id);
  }

  // Any note marks the plan as troubled, so notes are for data that was lost or altered, not for
  // plain information.
  void say(std::string line, const std::vector<std::string>& notes = {}) {
    for (const std::string& note : notes) {
      line += "; " + note;
      plan_.troubled = true;
    }
    plan_.lines.push_back(std::move(line));
  }

  // Pass false for `trouble` when leaving the resource out is expected, as with records the
  // program has no place for.
  void skip(const json& r, const std::string& why, bool trouble = true) {
    say("skipped " + label(r) + ": " + why);
    ++plan_.skipped;
    if (trouble) plan_.troubled = true;
  }

  // The reference is tried as written, then by its last two parts: "base/Patient/7/_history/2"
  // loses its version and is looked up as "Patient/7". Null means that it leads to nothing in the
  // Bundle.
  const json* resolve(const json* ref) const {
    if (ref == nullptr) return nullptr;
    std::string url = string_of(*ref, "reference");
    if (url.empty()) return nullptr;
    if (auto it = by_url_.find(url); it != by_url_.end()) return it->second;
    // An absolute or versioned reference: its type and id.
    if (const std::size_t h = url.find("/_history/"); h != std::string::npos) url.resize(h);
    const std::size_t slash = url.rfind('/');
    // A slash at position 0 has to stop here, as the search below starts at slash - 1.
    if (slash == std::string::npos || slash == 0) return nullptr;
    const std::size_t before = url.rfind('/', slash - 1);
    const std::string tail = url.substr(before == std::string::npos ? 0 : before + 1);
    if (auto it = by_url_.find(tail); it != by_url_.end()) return it->second;
    return nullptr;
  }

  // The member a reference names: a Patient of the Bundle, or an
  // identifier of the program's own system.
  std::optional<std::string> member_id_of(const json* ref) const {
    // Once the reference leads to a resource, that resource decides. If it is a skipped Patient or
    // not a Patient at all, the answer is none, even when an identifier is present.
    if (const json* p = resolve(ref)) {
      if (auto it = patients_.find(p); it != patients_.end()) return members_[it->second.member].id;
      return std::nullopt;
    }
    if (ref != nullptr) {
      if (const json* id = member_of(*ref, "identifier"); id != nullptr && string_of(*id, "system") == f::kMemberIdSystem) {
        // A member the files no longer hold, by the ID its entries keep.
        std::vector<std::string> notes;
        const std::string value = cp437_of(string_of(*id, "value"), "ID", notes);
        const std::size_t width = width_of(app::medperson(), n::kMpfPersonid);
        // The ID must come through conversion unaltered and fit the field, because a cut or
        // replaced character could turn it into another member's ID.
        if (!value.empty() && notes.empty() && value.size() <= width) return value;
      }
    }
    return std::nullopt;
  }

  // Null for members the household already holds, which keeps Coverages and Observations from
  // overwriting their data. The pointer stays valid only while members_ does not grow, which holds
  // once the Patient pass is over.
  Member* added_member_of(const json* ref) {
    const json* p = resolve(ref);
    if (p == nullptr) return nullptr;
    auto it = patients_.find(p);
    if (it == patients_.end() || !it->second.added) return nullptr;
    return &members_[it->second.member];
  }

  // Conversion comes before the cut because the width counts code page bytes: "é" is two bytes in
  // UTF-8 but one in the field.
  std::string text(const std::string& utf8, store::FileDeclaration& decl, std::string_view field,
                   const std::string& what, std::vector<std::string>& notes) {
    return field_width_cut(cp437_of(utf8, what, notes), width_of(decl, field), what, notes);
  }

  // Takes the number after the highest all-digit ID: with 00007 and A12 present, the next is
  // 00008.
  std::string free_id() const {
    long next = 1;
    for (const Member& m : members_) {
      const std::string& id = m.id;
      if (!id.empty() && id.find_first_not_of("0123456789") == std::string::npos) next = std::max(next, std::stol(id) + 1);
    }
    // Past 99999 the numbers start again from 1, for a gap.
    for (long tries = 0; tries < 100000; ++tries, ++next) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%05ld", next % 100000);
      if (!id_taken(buf)) return buf;
    }
    return {};
  }

  bool id_taken(const std::string& id) const {
    // The list includes members added earlier in this import, so two new Patients cannot be given
    // the same number.
    for (const Member& m : members_)
      if (same_text(m.id, id)) return true;
    return false;
  }

  // Builds a complete Member before looking for a match. When one is found, the built member is
  // dropped along with its notes, and only the link from the Patient to the held member is kept.
  void patient(const json& r) {
    store::FileDeclaration& people = app::medperson();
    std::vector<std::string> notes;
    Member m;
    std::string own_id;
    for (const json& id : array_of(r, "identifier")) {
      const std::string system = string_of(id, "system");
      if (system == f::kMemberIdSystem) own_id = text(string_of(id, "value"), people, n::kMpfPersonid, "ID", notes);
      if (system == f::kSsnSystem) {
        const std::string ssn = ssn_pattern(string_of(id, "value"));
        if (ssn.empty())
          notes.push_back("the SSN is not nine digits; left out");
        else
          m.ssn = ssn;
      }
    }
    // The official name, else the first.
    const json* name = nullptr;
    // The first name is kept as a fallback; an official one replaces it and ends the search.
    for (const json& nm : array_of(r, "name"))
      if (name == nullptr || string_of(nm, "use") == "official") {
        name = &nm;
        if (string_of(nm, "use") == "official") break;
      }
    if (name != nullptr) {
      m.last = text(string_of(*name, "family"), people, n::kMpfLastname, "last name", notes);
      const json& given = array_of(*name, "given");
      if (!given.empty() && given[0].is_string())
        m.first = text(given[0].get<std::string>(), people, n::kMpfFirstname, "first name", notes);
      if (given.size() > 1 && given[1].is_string())
        m.middle = cp437_of(given[1].get<std::string>(), "middle initial", notes).substr(0, 1);
      // With neither family nor given names, the whole written name goes into the last name rather
      // than being split by guesswork.
      if (m.last.empty() && m.first.empty() && !string_of(*name, "text").empty())
        m.last = text(string_of(*name, "text"), people, n::kMpfLastname, "name", notes);
    }
    bool partial = false;
    m.birth = day_of(string_of(r, "birthDate"), partial);
    if (partial) notes.push_back("the birth date " + string_of(r, "birthDate") + " is not a whole date; left out");
    for (const json& ext : array_of(r, "extension"))
      if (string_of(ext, "url") == f::kNoteExtension) {
        const std::size_t width = people.memo() ? people.memo()->length : 490;
        m.note = field_width_cut(cp437_of(string_of(ext, "valueString"), "note", notes), width, "note", notes);
      }
    for (const json& c : array_of(r, "contact")) contact(c, m, notes);

    // Report lines are UTF-8 while the member's fields are in the code page, hence the conversion
    // back.
    const std::string shown = rt::cp437_to_utf8(m.last) + (m.first.empty() ? "" : ", " + rt::cp437_to_utf8(m.first));
    // Matched: by the program's ID, else by name and birth date.
    for (std::size_t i = 0; i < members_.size(); ++i) {
      const Member& have = members_[i];
      const bool by_id = !own_id.empty() && same_text(have.id, own_id);
      // Names count only when the Patient brings no ID of the program. One with an unknown ID is
      // added as new even if name and birth date equal a held member's. Two missing birth dates
      // (both 0) count as equal.
      const bool by_name = own_id.empty() && !m.last.empty() && same_text(have.last, m.last) &&
                           same_text(have.first, m.first) && have.birth == m.birth;
      if (!by_id && !by_name) continue;
      // A second Patient for someone added earlier in this import leads to that same new member
      // and keeps the added mark, so its Coverages and Observations are still taken.
      patients_[&r] = {i, i >= household_.members.size() && added_[i]};
      if (i < household_.members.size()) ++plan_.matched_members;
      say("matched " + label(r) + " with member " + rt::cp437_to_utf8(have.id) + " (" + shown + ") by " +
          (by_id ? "ID" : "name and birth date"));
      return;
    }
    if (m.last.empty() && m.first.empty() && own_id.empty()) {
      skip(r, "it has neither a name nor a member ID");
      return;
    }
    // An ID from the Bundle can be used as it stands, since the loop above would have matched it
    // had any member held it.
    m.id = own_id.empty() ? free_id() : own_id;
    if (m.id.empty()) return skip(r, "every member ID is taken");
    members_.push_back(m);
    added_[members_.size() - 1] = true;
    patients_[&r] = {members_.size() - 1, true};
    say("added member " + rt::cp437_to_utf8(m.id) + " (" + shown + ") from " + label(r), notes);
  }

  // One contact may be both guardian and emergency contact, so the two roles are found separately
  // and each is then handled.
  void contact(const json& c, Member& m, std::vector<std::string>& notes) {
    store::FileDeclaration& people = app::medperson();
    bool guardian = false, emergency = false;
    for (const json& rel : array_of(c, "relationship")) {
      if (has_code(&rel, f::kRoleCodes, "GUARD") || has_code(&rel, f::kRoleCodes, "PRN") ||
          has_code(&rel, f::kRoleCodes, "MTH") || has_code(&rel, f::kRoleCodes, "FTH"))
        guardian = true;
      if (has_code(&rel, f::kContactRoles, "C") || has_code(&rel, f::kContactRoles, "EP")) emergency = true;
      // The words are searched as well as the codes, for Bundles that describe the relationship in
      // text only; "Parent or guardian" marks a guardian this way.
      const std::string words = rt::ascii_lower(concept_text(&rel));
      if (words.find("guardian") != std::string::npos || words.find("parent") != std::string::npos) guardian = true;
      if (words.find("emergency") != std::string::npos) emergency = true;
    }
    // The first guardian found stays; later ones do not replace it.
    if (guardian && m.guardian.empty()) {
      const json* nm = member_of(c, "name");
      std::string who = nm ? string_of(*nm, "text") : std::string();
      if (who.empty() && nm != nullptr) {
        for (const json& g : array_of(*nm, "given"))
          if (g.is_string()) who += g.get<std::string>() + " ";
        // Each given name was followed by a space, so a missing family name leaves one at the end,
        // which the trim below removes.
        who += string_of(*nm, "family");
      }
      m.guardian = text(std::string(rt::trim(who)), people, n::kMpfParentguard, "guardian", notes);
    }
    if (!emergency) return;
    for (const json& t : array_of(c, "telecom")) {
      if (string_of(t, "system") != "phone") continue;
      const std::string phone = phone_pattern(string_of(t, "value"));
      if (phone.empty()) {
        notes.push_back("the telephone " + string_of(t, "value") + " is not ten digits; left out");
        continue;
      }
      const json* rank = member_of(t, "rank");
      const bool second = rank != nullptr && rank->is_number_integer() && rank->get<int>() == 2;
      // Rank 2 goes to the second slot even while the first is empty; other numbers take the first
      // slot, or the second once the first is filled. A filled slot keeps its number, so further
      // telephones change nothing.
      std::string& slot = second || !m.phone1.empty() ? m.phone2 : m.phone1;
      if (slot.empty()) slot = phone;
    }
  }

  void code_system(const json& r) {
    if (string_of(r, "url") != f::kCategorySystem) {
      skip(r, "the program keeps no code systems but its own categories", false);
      return;
    }
    for (const json& c : array_of(r, "concept")) {
      std::vector<std::string> notes;
      const std::string name = text(string_of(c, "display"), app::medcategory(), n::kMcfMedcat, "category", notes);
      want_category(name, notes);
    }
  }

  // Looks through both the household's categories and those already planned, so a name wanted by
  // several entries is added once. A blank name is added only when the household has no categories
  // at all.
  void want_category(const std::string& name, const std::vector<std::string>& notes = {}) {
    for (const std::string& c : household_.categories)
      if (same_text(c, name)) return;
    for (const std::string& c : plan_.categories)
      if (same_text(c, name)) return;
    if (name.empty() && !household_.categories.empty()) return;
    plan_.categories.push_back(name);
    say("added category " + rt::cp437_to_utf8(name), notes);
  }

  void coverage(const json& r) {
    Member* m = added_member_of(member_of(r, "beneficiary"));
    if (m == nullptr) {
      skip(r, "its beneficiary is no member added by this import", false);
      return;
    }
    store::FileDeclaration& people = app::medperson();
    std::vector<std::string> notes;
    for (const json& payor : array_of(r, "payor"))
      if (std::string d = string_of(payor, "display"); !d.empty() && resolve(&payor) == nullptr) {
        m->insurer = text(d, people, n::kMpfInsuranceco, "insurance company", notes);
        break;
      }
    m->insurance_number = text(string_of(r, "subscriberId"), people, n::kMpfInsurancenumber, "insurance number", notes);
    if (const json* s = member_of(r, "subscriber"))
      m->insured = text(string_of(*s, "display"), people, n::kMpfInsmember, "insured member", notes);
    say("added the insurance of " + label(r) + " to member " + rt::cp437_to_utf8(m->id), notes);
  }

  void observation(const json& r) {
    Member* m = added_member_of(member_of(r, "subject"));
    const json* code = member_of(r, "code");
    struct Kind {
      std::string_view system, code;
      // A pointer to the Member field, so that one table row ties a code to both the field it
      // fills and the declaration that sets its width.
      std::string Member::*field;
      std::string_view name;
    };
    static const Kind kinds[] = {
        {f::kLoinc, f::kBloodTypeLoinc, &Member::blood, n::kMpfBloodtype},
        {f::kObservationSystem, f::kVisionLeft.code, &Member::vision_left, n::kMpfVisionlt},
        {f::kObservationSystem, f::kVisionRight.code, &Member::vision_right, n::kMpfVisionrt},
        {f::kObservationSystem, f::kHearingLeft.code, &Member::hearing_left, n::kMpfHearleft},
        {f::kObservationSystem, f::kHearingRight.code, &Member::hearing_right, n::kMpfHearingright},
    };
    const Kind* kind = nullptr;
    for (const Kind& k : kinds)
      if (has_code(code, k.system, k.code)) kind = &k;
    // Checked before the member, so an observation of a foreign kind is reported as such whoever
    // its subject is.
    if (kind == nullptr) {
      skip(r, "the program keeps no observations but blood type, vision and hearing", false);
      return;
    }
    if (m == nullptr) {
      skip(r, "its subject is no member added by this import", false);
      return;
    }
    // The export writes blood types as a concept and the other kinds as a string; both forms are
    // accepted here for any kind.
    std::string value = string_of(r, "valueString");
    if (value.empty()) value = concept_text(member_of(r, "valueCodeableConcept"));
    std::vector<std::string> notes;
    if (kind->field == &Member::blood) {
      std::string typed = blood_type(value);
      if (typed.empty()) {
        notes.push_back("the blood type \"" + value + "\" is not one the field holds; left out");
        value.clear();
      } else {
        value = typed;
      }
    }
    // The -> binds tighter than ->*, so this assigns to the field of m that kind->field selects.
    m->*kind->field = text(value, app::medperson(), kind->name, std::string(kind->name), notes);
    say("added " + label(r) + " to member " + rt::cp437_to_utf8(m->id), notes);
  }

  // Brings four resource types down to one Entry: each branch finds the start date, category and
  // description in its own elements, and the shared part below converts and cuts them. The item
  // waits in items_order_ for its cost and for the comparison with held entries.
  void history(const json& r, const std::string& type) {
    const std::string status = string_of(r, "status");
    // These statuses mark events that did not take place or were recorded by mistake, so they do
    // not belong in a history.
    for (const char* gone : {"entered-in-error", "cancelled", "planned", "not-done"})
      if (status == gone) return skip(r, "its status is " + status, false);
    if (has_code(member_of(r, "verificationStatus"),
                 "http://terminology.hl7.org/CodeSystem/condition-ver-status", "entered-in-error") ||
        has_code(member_of(r, "verificationStatus"),
                 "http://terminology.hl7.org/CodeSystem/condition-ver-status", "refuted"))
      return skip(r, "it is refuted or entered in error", false);
    const json* subject = member_of(r, type == "Immunization" ? "patient" : "subject");
    const std::optional<std::string> who = member_id_of(subject);
    if (!who) return skip(r, "its subject is not a Patient of the Bundle");

    store::FileDeclaration& hist = app::medhistory();
    HistoryItem item;
    item.label = label(r);
    std::string start, category, what;
    if (type == "Encounter") {
      if (const json* p = member_of(r, "period")) start = string_of(*p, "start");
      const json& types = array_of(r, "type");
      if (!types.empty()) category = concept_text(&types[0]);
      if (category.empty()) category = concept_text(member_of(r, "serviceType"));
      // An Encounter that carries the program's own identifier keeps a blank category, as the
      // entry it came from had none; one from elsewhere is filed under "Visits".
      bool ours = false;
      for (const json& id : array_of(r, "identifier")) ours = ours || string_of(id, "system") == f::kEntryIdSystem;
      if (category.empty() && !ours) category = "Visits";
      const json& reasons = array_of(r, "reasonCode");
      if (!reasons.empty()) what = concept_text(&reasons[0]);
    } else if (type == "Procedure") {
      start = string_of(r, "performedDateTime");
      if (const json* p = member_of(r, "performedPeriod"); start.empty() && p) start = string_of(*p, "start");
      category = concept_text(member_of(r, "category"));
      if (category.empty()) category = "Procedures";
      what = concept_text(member_of(r, "code"));
    } else if (type == "Immunization") {
      start = string_of(r, "occurrenceDateTime");
      category = "Immunizations";
      what = concept_text(member_of(r, "vaccineCode"));
    } else {
      start = string_of(r, "onsetDateTime");
      if (start.empty()) start = string_of(r, "recordedDate");
      category = "Conditions";
      what = concept_text(member_of(r, "code"));
    }
    bool partial = false;
    item.entry.person_id = *who;
    item.entry.date = day_of(start, partial);
    if (partial) item.notes.push_back("the date " + start + " is not a whole date; the entry has none");
    item.entry.category = text(category, hist, n::kMhfMedcategory, "category", item.notes);
    item.entry.what = text(what, hist, n::kMhfWhat, "description", item.notes);
    std::string notes;
    // The program's own extension is read first; the resource's ordinary notes are then joined on
    // with single spaces, and the whole is cut to the field.
    for (const json& ext : array_of(r, "extension"))
      if (string_of(ext, "url") == f::kEntryNotesExtension) {
        if (const json* a = member_of(ext, "valueAnnotation")) notes = string_of(*a, "text");
        if (notes.empty()) notes = string_of(ext, "valueString");
      }
    for (const json& note : array_of(r, "note"))
      if (std::string t = string_of(note, "text"); !t.empty()) notes += (notes.empty() ? "" : " ") + t;
    item.entry.notes = text(notes, hist, n::kMhfNotes, "notes", item.notes);
    // Starts at a valid zero because an absent cost is what the export treats as damaged digits.
    item.entry.cost = rt::Decimal::from_units(0, 2);
    items_[&r] = items_order_.size();
    items_order_.push_back(std::move(item));
  }

  void costs() {
    for (const json* r : resources_) {
      const std::string type = string_of(*r, "resourceType");
      const bool eob = type == "ExplanationOfBenefit";
      if (!eob && type != "Claim") continue;
      // An ordered set of item indexes: an Encounter named by several lines of one bill counts
      // once, and the first element is the earliest entry in Bundle order.
      std::set<std::size_t> named;
      for (const json& it : array_of(*r, "item"))
        for (const json& ref : array_of(it, "encounter"))
          if (const json* enc = resolve(&ref)) {
            if (auto found = items_.find(enc); found != items_.end()) named.insert(found->second);
          }
      if (named.empty()) {
        skip(*r, "it names no Encounter of the Bundle", false);
        continue;
      }
      std::optional<rt::Decimal> amount;
      if (eob) {
        const json& totals = array_of(*r, "total");
        for (const json& t : totals)
          if (has_code(member_of(t, "category"), "http://terminology.hl7.org/CodeSystem/adjudication", "submitted"))
            amount = amount_of(member_of(t, "amount"));
        // With no readable "submitted" total, the first total listed stands in for it.
        if (!amount && !totals.empty()) amount = amount_of(member_of(totals[0], "amount"));
      } else {
        amount = amount_of(member_of(*r, "total"));
      }
      // The last resort is the sum of the items' net amounts: 40.00 and 12.50 give 52.50. `any`
      // tells a sum of zero from there being no amounts at all.
      if (!amount) {
        rt::Decimal sum = rt::Decimal::from_units(0, 2);
        bool any = false;
        for (const json& it : array_of(*r, "item"))
          if (auto net = amount_of(member_of(it, "net"))) {
            if (auto s = rt::add(sum, *net)) sum = *s, any = true;
          }
        if (any) amount = sum;
      }
      if (!amount) {
        skip(*r, "it has no total the program can read");
        continue;
      }
      // The whole amount goes to the first entry it names.
      HistoryItem& item = items_order_[*named.begin()];
      // Both resource types can bill the same service, so adding them would count it twice. After
      // a Claim of 80.00, an ExplanationOfBenefit of 80.00 clears the cost first and leaves 80.00,
      // not 160.00.
      if (eob && !item.from_eob && item.cost) {
        say("skipped the Claims of " + item.label + ": an ExplanationOfBenefit gives its cost");
        item.cost.reset();
      }
      if (!eob && item.from_eob) {
        skip(*r, "an ExplanationOfBenefit gives the cost of " + item.label, false);
        continue;
      }
      item.from_eob = eob;
      // Bills of the same type for one entry add up.
      rt::Decimal base = item.cost.value_or(rt::Decimal::from_units(0, 2));
      if (auto s = rt::add(base, *amount)) item.cost = *s;
    }
  }

  void finish_entries() {
    using Key = std::tuple<std::string, std::int32_t, std::string, std::string>;
    auto key_of = [](const Entry& e) {
      return Key{f::upper(e.person_id), e.date, f::upper(e.category), f::upper(e.what)};
    };
    // Counts copies instead of noting mere presence: if the household holds two equal entries and
    // the Bundle brings three, two are matched and one is added.
    std::map<Key, int> have;
    for (const Entry& e : household_.entries) ++have[key_of(e)];
    for (HistoryItem& item : items_order_) {
      Entry& e = item.entry;
      // Done before the comparison, but cost and notes are not part of the key: an entry that
      // differs from a held one only in these is matched, and the held one stays as it is.
      if (item.cost) e.cost = *item.cost;
      const std::string shown = rt::cp437_to_utf8(e.person_id) + " " +
                                (e.date ? reportcli::iso_date(e.date) : std::string("(no date)")) + " " +
                                rt::cp437_to_utf8(e.category) +
                                (e.what.empty() ? "" : ": " + rt::cp437_to_utf8(e.what));
      int& left = have[key_of(e)];
      if (left > 0) {
        --left;
        ++plan_.matched_entries;
        say("matched " + item.label + " with the entry " + shown);
        continue;
      }
      const store::FieldDescriptor& cost = store::field_descriptor(app::medhistory(), n::kMhfCost);
      std::uint8_t bcd[16] = {};
      // A trial encoding into a scratch buffer, where only the status matters. The size test must
      // come first, since the span may not reach past the buffer.
      if (e.cost && (cost.size > sizeof bcd ||
                     rt::to_bcd(*e.cost, std::span(bcd, cost.size), cost.places) != rt::DecimalStatus::Ok)) {
        item.notes.push_back("the cost " + e.cost->to_string() + " does not fit the field; left out");
        e.cost = rt::Decimal::from_units(0, 2);
      }
      // Reached only for entries really added, so a matched entry does not bring its category
      // along.
      if (!e.category.empty()) want_category(e.category);
      say("added entry " + shown + (e.cost && !e.cost->is_zero() ? " (" + e.cost->to_string() + ")" : "") +
              " from " + item.label,
          item.notes);
      plan_.entries.push_back(e);
    }
    // Left to the end because Coverages and Observations go on filling the new members after the
    // Patient pass.
    for (std::size_t i = household_.members.size(); i < members_.size(); ++i) plan_.members.push_back(members_[i]);
  }

  const Household& household_;
  ImportPlan& plan_;
  std::vector<const json*> resources_;
  std::map<std::string, const json*> by_url_;
  std::vector<Member> members_;         // the household's, then those added
  std::map<std::size_t, bool> added_;   // index in members_: added by this import
  std::map<const json*, Planned> patients_;
  std::map<const json*, std::size_t> items_;  // Encounter ...: index in items_order_
  std::vector<HistoryItem> items_order_;
};

}  // namespace

bool parse_bundle(std::string_view text, nlohmann::json& bundle, std::string& error) {
  bool too_deep = false;
  // Called as the parser goes along. The flag stays set once the limit is passed, so everything
  // after that is refused too.
  const auto depth_check = [&](int depth, json::parse_event_t, json&) {
    if (static_cast<std::size_t>(depth) > kMaxDepth) too_deep = true;
    return !too_deep;
  };
  // The last argument turns exceptions off; a syntax error then shows as a discarded value.
  bundle = json::parse(text, depth_check, false);
  // Asked before the discarded test, as refusing values in the callback can itself leave a
  // discarded result, which would be reported as invalid JSON.
  if (too_deep) {
    error = "values nested more than " + std::to_string(kMaxDepth) + " deep";
    return false;
  }
  if (bundle.is_discarded()) {
    error = "not valid JSON";
    return false;
  }
  return bundle_shape(bundle, error);
}

bool bundle_shape(const nlohmann::json& bundle, std::string& error) {
  if (!bundle.is_object() || string_of(bundle, "resourceType") != "Bundle") {
    error = "not a FHIR Bundle (its resourceType is not \"Bundle\")";
    return false;
  }
  // A Bundle without an entry list is accepted as empty, but a list of the wrong type is refused
  // here, since array_of would silently read it as empty.
  if (const json* e = member_of(bundle, "entry"); e != nullptr && !e->is_array()) {
    error = "the Bundle's entry is not a list";
    return false;
  }
  std::size_t i = 0;
  for (const json& e : array_of(bundle, "entry")) {
    ++i;
    const json* r = member_of(e, "resource");
    // An entry that is an object without a resource passes; the Planner steps over it. The number
    // in the message counts from 1.
    if (!e.is_object() || (r != nullptr && !r->is_object())) {
      error = "entry " + std::to_string(i) + " is not a resource";
      return false;
    }
  }
  return true;
}

// The Planner and its pointers into the Bundle last only for this call; the plan is declared first
// because the Planner writes into it by reference.
ImportPlan plan_import(const nlohmann::json& bundle, const Household& household) {
  ImportPlan plan;
  Planner p(bundle, household, plan);
  p.run();
  return plan;
}

}  // namespace vtl::health
