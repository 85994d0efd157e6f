/*
 * Turns a household's categories, members and history entries into one JSON Bundle, with a list of
 * warnings for values that had to be left out. export_bundle drives a single Writer in a fixed
 * order, categories, members, then entries, because writing a member records its URL, shown name
 * and coverage URL, which the entries look up afterwards. Finished resources pass through add,
 * which wraps them with their fullUrl and appends them to the bundle. Stored text goes out through
 * fhir_text and dates through fhir_date, which answers with an empty string for a date it cannot
 * write.
 */
#include "app/health/fhir_export.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>

#include "app/health/fhir_names.h"
#include "runtime/types/cp437.h"
#include "runtime/types/day_number.h"

namespace vtl::health {

namespace {

using json = nlohmann::ordered_json;
namespace f = fhir;

// An empty display is dropped rather than written, since FHIR does not allow empty strings.
json coding(std::string_view system, std::string_view code, std::string_view display = {}) {
  json c;
  c["system"] = system;
  c["code"] = code;
  if (!display.empty()) c["display"] = display;
  return c;
}

json concept_of(json coding_value, std::string_view text = {}) {
  json c;
  c["coding"] = json::array({std::move(coding_value)});
  if (!text.empty()) c["text"] = text;
  return c;
}

json text_concept(std::string_view text) {
  json c;
  c["text"] = text;
  return c;
}

json reference(const std::string& url, const std::string& display = {}) {
  json r;
  r["reference"] = url;
  if (!display.empty()) r["display"] = display;
  return r;
}

// The amount goes by way of its decimal text to the nearest double, so 12.50 leaves as the JSON
// number 12.5.
json money(const rt::Decimal& value, const std::string& currency) {
  json m;
  m["value"] = std::strtod(value.to_string().c_str(), nullptr);
  m["currency"] = currency;
  return m;
}

// The separating space is added only when something already stands before it: "ANN", "B", "LEE"
// give "ANN B. LEE", while a last name alone gives just "LEE". With all three empty the result is
// empty, and reference then writes no display.
std::string display_name(const Member& m) {
  std::string name = fhir_text(m.first);
  if (!m.middle.empty()) name += (name.empty() ? "" : " ") + fhir_text(m.middle) + ".";
  if (!m.last.empty()) name += (name.empty() ? "" : " ") + fhir_text(m.last);
  return name;
}

// Keeps references to the options and the result, so both must outlive it. It fills the result in
// place as its methods are called.
class Writer {
 public:
  Writer(const ExportOptions& options, ExportResult& out) : options_(options), out_(out) {
    out_.bundle["resourceType"] = "Bundle";
    out_.bundle["type"] = "collection";
    // Created up front so that a household with nothing in it still yields an empty entry list.
    out_.bundle["entry"] = json::array();
  }

  void categories(const std::vector<std::string>& names) {
    if (names.empty()) return;
    json cs;
    cs["resourceType"] = "CodeSystem";
    cs["id"] = "vtl-categories";
    cs["url"] = f::kCategorySystem;
    cs["name"] = "HouseholdCategories";
    cs["title"] = "The household's history categories";
    cs["status"] = "active";
    cs["content"] = "complete";
    cs["count"] = names.size();
    cs["concept"] = json::array();
    int n = 0;
    for (const std::string& c : names) {
      json term;
      // The code is just the position in the list (c1, c2, ...) and changes when the list is
      // reordered; the display is what carries the category's name.
      term["code"] = "c" + std::to_string(++n);
      term["display"] = c.empty() ? std::string("(blank)") : fhir_text(c);
      cs["concept"].push_back(std::move(term));
    }
    add(std::move(cs));
  }

  // Writes the Patient first, then a Coverage and up to five Observations that refer to it by the
  // same URL and shown name.
  void member(const Member& m) {
    const std::string pid = f::patient_id(m.id);
    json p;
    p["resourceType"] = "Patient";
    p["id"] = pid;
    if (!m.note.empty()) {
      json ext;
      ext["url"] = f::kNoteExtension;
      ext["valueString"] = fhir_text(m.note);
      p["extension"] = json::array({std::move(ext)});
    }
    // Identifiers are gathered apart so that the key is left out when there are none; FHIR allows
    // no empty lists. Names and contacts are handled the same way.
    json ids = json::array();
    if (!m.id.empty()) {
      json id;
      id["use"] = "usual";
      id["system"] = f::kMemberIdSystem;
      id["value"] = fhir_text(m.id);
      ids.push_back(std::move(id));
    }
    if (options_.with_ssn && !m.ssn.empty()) {
      json id;
      id["type"] = concept_of(coding(f::kIdentifierTypes, "SS", "Social Security number"));
      id["system"] = f::kSsnSystem;
      id["value"] = fhir_text(m.ssn);
      ids.push_back(std::move(id));
    }
    if (!ids.empty()) p["identifier"] = std::move(ids);
    if (!m.last.empty() || !m.first.empty() || !m.middle.empty()) {
      json name;
      name["use"] = "official";
      if (!m.last.empty()) name["family"] = fhir_text(m.last);
      // The middle initial follows the first name as a second given name.
      json given = json::array();
      if (!m.first.empty()) given.push_back(fhir_text(m.first));
      if (!m.middle.empty()) given.push_back(fhir_text(m.middle));
      if (!given.empty()) name["given"] = std::move(given);
      p["name"] = json::array({std::move(name)});
    }
    // Day 0 means no birth date and passes silently; a warning comes only for a recorded day that
    // fhir_date cannot write.
    if (m.birth != 0) {
      if (const std::string d = fhir_date(m.birth); !d.empty())
        p["birthDate"] = d;
      else
        warn("member " + fhir_text(m.id) + ": the birth date is outside the years FHIR writes; left out");
    }
    json contacts = json::array();
    if (!m.guardian.empty()) {
      json c;
      c["relationship"] = json::array({concept_of(coding(f::kRoleCodes, "GUARD", "guardian"), "Parent or guardian")});
      c["name"] = text_concept(fhir_text(m.guardian));
      contacts.push_back(std::move(c));
    }
    if (!m.phone1.empty() || !m.phone2.empty()) {
      json c;
      c["relationship"] = json::array({concept_of(coding(f::kContactRoles, "C", "Emergency Contact"))});
      json telecom = json::array();
      int rank = 0;
      for (const std::string* phone : {&m.phone1, &m.phone2}) {
        // The rank counts the two telephone slots, not the numbers written. With only the second
        // filled, it leaves with rank 2, and that rank is what lets the import put it back in the
        // second slot.
        ++rank;
        if (phone->empty()) continue;
        json t;
        t["system"] = "phone";
        t["value"] = fhir_text(*phone);
        t["rank"] = rank;
        telecom.push_back(std::move(t));
      }
      c["telecom"] = std::move(telecom);
      contacts.push_back(std::move(c));
    }
    if (!contacts.empty()) p["contact"] = std::move(contacts);
    const std::string url = f::full_url("Patient", pid);
    const std::string shown = display_name(m);
    // Keyed by the upper-cased ID so that an entry whose person ID differs only in case still
    // finds its member.
    patients_[f::upper(m.id)] = {url, shown};
    add(std::move(p));

    if (!m.insurer.empty() || !m.insurance_number.empty() || !m.insured.empty()) {
      json cov;
      const std::string cid = f::coverage_id(m.id);
      cov["resourceType"] = "Coverage";
      cov["id"] = cid;
      cov["status"] = "active";
      // A braced list made up of pairs that begin with a string becomes a JSON object, here
      // {"display": ...}, not an array.
      if (!m.insured.empty()) cov["subscriber"] = json{{"display", fhir_text(m.insured)}};
      if (!m.insurance_number.empty()) cov["subscriberId"] = fhir_text(m.insurance_number);
      cov["beneficiary"] = reference(url, shown);
      // A payor is required: without a company's name the member pays.
      cov["payor"] = json::array({m.insurer.empty() ? reference(url, shown)
                                                    : json{{"display", fhir_text(m.insurer)}}});
      // Kept for the Claims, which name this Coverage as their insurance.
      coverages_[f::upper(m.id)] = f::full_url("Coverage", cid);
      add(std::move(cov));
    }
    if (!m.blood.empty())
      observation(m, url, "abo", coding(f::kLoinc, f::kBloodTypeLoinc, "ABO and Rh group [Type] in Blood"),
                  "Blood type", m.blood, true);
    // The kind's code serves twice, as the observation's code and as the part of its ID that tells
    // a member's observations apart.
    const std::pair<const f::ObservationKind*, const std::string*> kinds[] = {
        {&f::kVisionLeft, &m.vision_left},
        {&f::kVisionRight, &m.vision_right},
        {&f::kHearingLeft, &m.hearing_left},
        {&f::kHearingRight, &m.hearing_right}};
    for (const auto& [kind, value] : kinds)
      if (!value->empty())
        observation(m, url, std::string(kind->code), coding(f::kObservationSystem, kind->code, kind->words),
                    kind->words, *value, false);
  }

  // The slot number separates entries that share person, date and category. Encounter and Claim
  // build their IDs from the same values and differ in the leading letter.
  void entry(const Entry& e, int slot) {
    const std::string eid = f::entry_id('e', e.person_id, e.date, e.category, slot);
    const std::string url = f::full_url("Encounter", eid);
    const json subject = subject_of(e.person_id);
    json enc;
    enc["resourceType"] = "Encounter";
    enc["id"] = eid;
    if (!e.notes.empty()) {
      json ext;
      ext["url"] = f::kEntryNotesExtension;
      ext["valueAnnotation"] = json{{"text", fhir_text(e.notes)}};
      enc["extension"] = json::array({std::move(ext)});
    }
    enc["identifier"] = json::array({json{{"system", f::kEntryIdSystem}, {"value", eid}}});
    enc["status"] = "finished";
    enc["class"] = coding(f::kActCodes, "AMB", "ambulatory");
    if (!e.category.empty()) enc["type"] = json::array({text_concept(fhir_text(e.category))});
    enc["subject"] = subject;
    // Empty both for an entry without a date and for one that cannot be written; the second case
    // alone brings a warning. The Claim below uses the same value.
    const std::string day = e.date == 0 ? std::string() : fhir_date(e.date);
    if (!day.empty()) {
      enc["period"] = json{{"start", day}, {"end", day}};
    } else if (e.date != 0) {
      warn("entry " + eid + ": the date is outside the years FHIR writes; left out");
    }
    if (!e.what.empty()) enc["reasonCode"] = json::array({text_concept(fhir_text(e.what))});
    add(std::move(enc), url);

    // By now the Encounter is in the bundle, so a damaged cost loses the Claim but not the entry.
    if (!e.cost) {
      warn("entry " + eid + ": the cost's stored digits are damaged; no Claim written (see `vitalogue db verify`)");
      return;
    }
    if (e.cost->is_zero()) return;
    json claim;
    const std::string cid = f::entry_id('c', e.person_id, e.date, e.category, slot);
    claim["resourceType"] = "Claim";
    claim["id"] = cid;
    claim["status"] = "active";
    claim["type"] = concept_of(coding(f::kClaimTypes, "professional", "Professional"));
    claim["use"] = "claim";
    claim["patient"] = subject;
    if (!day.empty()) claim["billablePeriod"] = json{{"start", day}, {"end", day}};
    // A Claim must have a creation date, so an entry without a usable one borrows the day given in
    // the options.
    claim["created"] = day.empty() ? fhir_date(options_.today) : day;
    claim["provider"] = json{{"display", "Not recorded"}};
    claim["priority"] = concept_of(coding(f::kPriorities, "normal", "Normal"));
    json insurance;
    insurance["sequence"] = 1;
    insurance["focal"] = true;
    const auto cov = coverages_.find(f::upper(e.person_id));
    // A person with no Coverage written above, including one who is no longer a member, is shown
    // as paying for themselves.
    insurance["coverage"] = cov != coverages_.end() ? reference(cov->second) : json{{"display", "Self-pay"}};
    claim["insurance"] = json::array({std::move(insurance)});
    json item;
    item["sequence"] = 1;
    // FHIR requires a product or service on the item, so the description is tried first, then the
    // category, then fixed words.
    const std::string product = !e.what.empty() ? fhir_text(e.what)
                                : !e.category.empty() ? fhir_text(e.category)
                                                      : std::string("Health care");
    item["productOrService"] = text_concept(product);
    // This link ties the amount to its entry; the import finds the cost's entry through it.
    item["encounter"] = json::array({reference(url)});
    item["net"] = money(*e.cost, options_.currency);
    claim["item"] = json::array({std::move(item)});
    claim["total"] = money(*e.cost, options_.currency);
    add(std::move(claim));
  }

 private:
  void warn(std::string text) { out_.warnings.push_back(std::move(text)); }

  // Without a URL, one is built from the resource's type and ID, so both must be set before the
  // call. They are read before the resource is moved into its wrapper.
  void add(json resource, std::string url = {}) {
    if (url.empty()) url = f::full_url(resource["resourceType"].get<std::string>(), resource["id"].get<std::string>());
    json e;
    e["fullUrl"] = std::move(url);
    e["resource"] = std::move(resource);
    out_.bundle["entry"].push_back(std::move(e));
  }

  // A member the files hold is referred to in the Bundle; one they lack
  // (an entry of a member since deleted) by the member ID alone.
  json subject_of(const std::string& member_id) const {
    json r;
    if (auto it = patients_.find(f::upper(member_id)); it != patients_.end()) {
      r = reference(it->second.first, it->second.second);
    } else {
      r["identifier"] = json{{"system", f::kMemberIdSystem}, {"value", fhir_text(member_id)}};
    }
    return r;
  }

  // The ID is made from the member's ID and `what`, so each kind of observation needs its own
  // `what`.
  void observation(const Member& m, const std::string& patient_url, const std::string& what, json code_coding,
                   std::string_view text, const std::string& value, bool coded_value) {
    json o;
    o["resourceType"] = "Observation";
    o["id"] = f::observation_id(m.id, what);
    o["status"] = "final";
    o["code"] = concept_of(std::move(code_coding), text);
    o["subject"] = reference(patient_url, display_name(m));
    if (coded_value)
      o["valueCodeableConcept"] = text_concept(fhir_text(value));
    else
      o["valueString"] = fhir_text(value);
    add(std::move(o));
  }

  const ExportOptions& options_;
  ExportResult& out_;
  std::map<std::string, std::pair<std::string, std::string>> patients_;  // upper ID: url, name
  std::map<std::string, std::string> coverages_;                          // upper ID: url
};

}  // namespace

// Each byte becomes one character, which may take several bytes in UTF-8: 0x82 becomes "é", two
// bytes, and the control byte 0x01 becomes its picture "☺", three bytes. Results can therefore be
// longer than the stored field.
std::string fhir_text(std::string_view cp437) {
  std::string out;
  for (unsigned char c : cp437) {
    const bool control = (c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F;
    rt::append_utf8(out, control ? rt::cp437_glyph(c) : rt::cp437_to_unicode(c));
  }
  return out;
}

std::string fhir_date(std::int32_t day) {
  if (day == 0) return {};
  const rt::CivilDate d = rt::civil_from_day_number(day);
  // Keeps the year to four digits, as %04d pads a short year (33 becomes 0033) but would not
  // shorten a longer one.
  if (d.year < 1 || d.year > 9999) return {};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

ExportResult export_bundle(const Household& household, const ExportOptions& options) {
  ExportResult out;
  Writer w(options, out);
  w.categories(household.categories);
  for (const Member& m : household.members) w.member(m);
  std::map<std::tuple<std::string, std::int32_t, std::string>, int> slots;
  // Counting starts at 1: two entries of one person, day and category get slots 1 and 2, and
  // "Visits" and "VISITS" share a counter. Among such entries the IDs follow their order in the
  // household, so reordering them exchanges their IDs.
  for (const Entry& e : household.entries)
    w.entry(e, ++slots[{f::upper(e.person_id), e.date, f::upper(e.category)}]);
  return out;
}

}  // namespace vtl::health
