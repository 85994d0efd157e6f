/*
 * Turns the text of DUE.CTL into rules and applies them to the household's entries.
 * parse_due_rules checks each line and stops at the first wrong one; due_items then walks all
 * entries once per rule, keeps the latest match of each member and has add_interval work out the
 * due date from it. The entries must come grouped by member, because a change of ID is what closes
 * a member's group. The items returned hold pointers to the rules, entries and members passed in,
 * so those must outlive them.
 */
#include "app/health/due.h"

#include <algorithm>
#include <charconv>

#include "app/health/fhir_names.h"
#include "runtime/types/cp437.h"
#include "runtime/types/day_number.h"
#include "runtime/types/text.h"

namespace vtl::health {

namespace {

// The widths of the fields the names are compared with.
constexpr std::size_t kCategoryWidth = 18, kDescriptionWidth = 40;
// A bound that keeps every due date inside the years day numbers write.
constexpr int kMaxCount = 1000;

// Trimming the carriage return lets files with CR LF line ends parse like those with LF, since
// lines are split at LF.
std::string_view trim(std::string_view s) { return rt::trim(s, " \t\r"); }

// Leaves `unit` alone when the word is unknown. Number and word need not agree: "1 months" is
// taken as well as "1 month".
bool unit_of(std::string_view word, Unit& unit) {
  const std::string w = rt::ascii_lower(word);
  static const std::pair<const char*, Unit> kUnits[] = {
      {"day", Unit::days},     {"days", Unit::days},     {"week", Unit::weeks}, {"weeks", Unit::weeks},
      {"month", Unit::months}, {"months", Unit::months}, {"year", Unit::years}, {"years", Unit::years}};
  for (const auto& [name, u] : kUnits)
    if (w == name) {
      unit = u;
      return true;
    }
  return false;
}

bool days_in_month_ok(int y, int m, int d) { return rt::valid_civil_date(y, m, d); }

}  // namespace

// `rules` is emptied first; on failure it holds the rules of the lines before the wrong one, so a
// caller must not use it then. A text without any rule succeeds with an empty list.
bool parse_due_rules(std::string_view text, std::vector<DueRule>& rules, std::string& error) {
  rules.clear();
  int line_no = 0;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    ++line_no;
    // A byte order mark would otherwise become part of the first category's name, or hide the "#"
    // of a comment on the first line.
    if (line_no == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(line_no) + ": " + why;
      return false;
    };
    const std::string_view t = trim(line);
    if (t.empty() || t.front() == '#') {
      if (end == text.size()) break;
      continue;
    }
    // The first "=" splits the line, so a name cannot contain one. "A = B = 6 months" has the
    // value "B = 6 months", which is then refused as an interval.
    const std::size_t eq = t.find('=');
    if (eq == std::string_view::npos)
      return fail("\"" + std::string(t.substr(0, 40)) + "\" has no \"=\"; write CATEGORY = 6 months");
    const std::string_view name = trim(t.substr(0, eq));
    const std::string_view value = trim(t.substr(eq + 1));
    DueRule r;
    r.line = line_no;
    r.text = std::string(t);
    // The first slash splits the name, and further ones belong to the description: "A / B / C"
    // gives category "A" and description "B / C". Without a slash, substr(0, npos) takes the whole
    // name as the category.
    const std::size_t slash = name.find('/');
    const std::string_view cat = trim(name.substr(0, slash));
    const std::string_view what = slash == std::string_view::npos ? std::string_view() : trim(name.substr(slash + 1));
    std::string why;
    // Conversion comes before the width checks, so that they count characters as the fields hold
    // them: "é" is two bytes in UTF-8 but one in code page 437.
    if (!rt::utf8_to_cp437(cat, r.category, why) || !rt::utf8_to_cp437(what, r.description, why))
      return fail(why);
    if (r.category.empty()) return fail("no category before \"=\"");
    if (slash != std::string_view::npos && r.description.empty()) return fail("no description after \"/\"");
    if (r.category.size() > kCategoryWidth)
      return fail("the category is longer than " + std::to_string(kCategoryWidth) + " characters");
    if (r.description.size() > kDescriptionWidth)
      return fail("the description is longer than " + std::to_string(kDescriptionWidth) + " characters");
    const std::size_t blank = value.find_first_of(" \t");
    const std::string_view number = value.substr(0, blank);
    const std::string_view unit = blank == std::string_view::npos ? std::string_view() : trim(value.substr(blank));
    // The number must be digits up to the blank. "6months" stops at the "m" and is refused, as are
    // "+6", an empty value and a number too large for an int.
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), r.interval.count);
    if (ec != std::errc() || ptr != number.data() + number.size() || r.interval.count < 1 ||
        r.interval.count > kMaxCount || !unit_of(unit, r.interval.unit))
      return fail("\"" + std::string(value.substr(0, 40)) +
                  "\" is not an interval; write a number from 1 to 1000 and days, weeks, months or years");
    // Names that differ in letter case alone count as the same rule, while "Dental" and "Dental /
    // Cleaning" may stand side by side. The calendar UIDs are made from the same upper-cased
    // names, so a repeated pair would give two items one UID.
    for (const DueRule& other : rules)
      if (fhir::upper(other.category) == fhir::upper(r.category) &&
          fhir::upper(other.description) == fhir::upper(r.description))
        return fail("\"" + std::string(name) + "\" is named on line " + std::to_string(other.line) + " already");
    rules.push_back(std::move(r));
    if (end == text.size()) break;
  }
  return true;
}

std::int32_t add_interval(std::int32_t day, const Interval& iv) {
  switch (iv.unit) {
    case Unit::days: return day + iv.count;
    case Unit::weeks: return day + 7 * iv.count;
    case Unit::months:
    case Unit::years: {
      const rt::CivilDate d = rt::civil_from_day_number(day);
      const int months = iv.unit == Unit::years ? 12 * iv.count : iv.count;
      // Months are counted from zero so that division and remainder carry into the year. For 31
      // August 2023 plus 6 months, total is 2023 * 12 + 7 + 6 = 24289, which gives year 2024 and
      // month 2; the day then goes down from 31 to 29. It need not go below 28, a day that every
      // month has.
      const int total = d.year * 12 + (d.month - 1) + months;
      const int y = total / 12, m = total % 12 + 1;
      int dd = d.day;
      while (dd > 28 && !days_in_month_ok(y, m, dd)) --dd;
      return rt::day_number_from_civil(y, m, dd);
    }
  }
  return day;
}

std::vector<DueItem> due_items(const Household& h, const std::vector<DueRule>& rules, std::int32_t as_of,
                               int within, std::string_view person) {
  std::vector<DueItem> out;
  // The entries per member, in date order already (member, date).
  for (const DueRule& rule : rules) {
    const std::string cat = fhir::upper(rule.category), what = fhir::upper(rule.description);
    const Entry* last = nullptr;
    // Ends the group of one member: makes the item from `last`, keeps it if it is due in time, and
    // resets `last` so that nothing is listed twice. With a due date of 10 July and as_of 5 July,
    // overdue is -5; the item is kept when `within` is 5 or more.
    auto flush = [&] {
      if (last == nullptr) return;
      DueItem item;
      item.person_id = last->person_id;
      item.rule = &rule;
      item.last = last;
      item.due = add_interval(last->date, rule.interval);
      item.overdue = as_of - item.due;
      // When no member matches, item.member stays null and the item is still listed.
      for (const Member& m : h.members)
        if (same_text(m.id, last->person_id)) item.member = &m;
      if (item.due <= as_of + within) out.push_back(item);
      last = nullptr;
    };
    for (const Entry& e : h.entries) {
      // The former member's group must be closed before `last` is compared below, or a newer entry
      // of the next member would take its place.
      if (last != nullptr && !same_text(last->person_id, e.person_id)) flush();
      if (!person.empty() && !same_text(e.person_id, person)) continue;
      if (e.date == 0 || fhir::upper(e.category) != cat) continue;
      // A rule without a description takes every dated entry of its category, including those that
      // a rule with a description matches too.
      if (!what.empty() && fhir::upper(e.what).find(what) == std::string::npos) continue;
      // Of two entries on the same date the later one in the list wins.
      if (last == nullptr || e.date >= last->date) last = &e;
    }
    flush();
  }
  // Items of one member with the same due date and category, from rules that differ in the
  // description, stay in the order of DUE.CTL, because `out` was filled rule by rule and the sort
  // is stable.
  std::stable_sort(out.begin(), out.end(), [](const DueItem& a, const DueItem& b) {
    if (a.due != b.due) return a.due < b.due;
    if (a.person_id != b.person_id) return fhir::upper(a.person_id) < fhir::upper(b.person_id);
    return fhir::upper(a.rule->category) < fhir::upper(b.rule->category);
  });
  return out;
}

}  // namespace vtl::health
