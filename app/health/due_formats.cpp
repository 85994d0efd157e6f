/*
 * Writes the list of due check-ups as plain text, CSV, JSON or an iCalendar file, each built as
 * one string for the caller to deliver. Names, categories and descriptions are in code page 437
 * and go through utf8(), while the rule's own text is UTF-8 already and is used as it is. The
 * functions follow the `rule` and `last` pointers of each item unchecked, so both must be set;
 * `member` may be null. For iCalendar, free text is escaped by ics_text first and the whole line
 * is then folded by ics_line.
 */
#include "app/health/due_formats.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "runtime/types/csv.h"
#include "app/health/fhir_names.h"
#include "app/reportcli/report_data.h"
#include "runtime/types/cp437.h"
#include "runtime/types/day_number.h"

namespace vtl::health {

namespace {

// Texts of the files in UTF-8, their control bytes as the pictures the
// screens show (txt and csv go to terminals; json escapes them anyway).
std::string utf8(std::string_view cp437) { return rt::with_control_pictures(rt::cp437_to_utf8(cp437)); }

// Empty when the member is missing or has neither name, so callers must cope with an empty name.
// The blank is added just when both names are there.
std::string name_of(const DueItem& i) {
  if (i.member == nullptr) return {};
  const Member& m = *i.member;
  if (m.first.empty()) return utf8(m.last);
  return utf8(m.first) + (m.last.empty() ? "" : " " + utf8(m.last));
}

std::string checkup(const DueItem& i) {
  return utf8(i.rule->category) + (i.rule->description.empty() ? "" : " / " + utf8(i.rule->description));
}

std::string plural_days(std::int32_t n) { return std::to_string(n) + (n == 1 ? " day" : " days"); }

// The first `width` characters of a UTF-8 text.
std::string cut(const std::string& s, std::size_t width) {
  std::size_t chars = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted. With width 2, "néx" is
  // cut at the start of "x", after three bytes but two characters.
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && chars++ == width) return s.substr(0, i);
  return s;
}

// Columns are counted in characters, not bytes.
std::string pad(const std::string& s, std::size_t width) {
  std::size_t chars = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++chars;
  // A text that fills its column still gets one blank, so columns never run together; the result
  // is then wider than `width`.
  return chars >= width ? s + " " : s + std::string(width - chars, ' ');
}

std::string compact_date(std::int32_t day) {
  const rt::CivilDate d = rt::civil_from_day_number(day);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.year, d.month, d.day);
  return buf;
}

// TEXT as RFC 5545 writes it: backslash, semicolon, comma and line breaks
// escaped.
std::string ics_text(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\' || c == ';' || c == ',') {
      out += '\\';
      out += c;
    } else if (c == '\r') {
      // CR LF is one line break and must give one "\n" in the output, so the LF is skipped here.
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
      out += "\\n";
    } else if (c == '\n') {
      // The cast matters: where char is signed, the bytes of a UTF-8 character above 0x7F would be
      // negative and each would be replaced by a blank.
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// A content line folded at 75 octets, never inside a UTF-8 character.
void ics_line(std::string& out, const std::string& line) {
  std::size_t at = 0, limit = 75;
  // A line of 200 ASCII characters comes out as 75, 74 and 51, the last two after a blank.
  // Stepping back from a continuation byte relies on `line` being valid UTF-8, where a character
  // has four bytes at most, so `cut` moves back three at most and stays beyond `at`.
  while (line.size() - at > limit) {
    std::size_t cut = at + limit;
    while (cut > at && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    out.append(line, at, cut - at);
    out += "\r\n ";
    at = cut;
    limit = 74;  // the blank that starts the next line counts
  }
  out.append(line, at);
  out += "\r\n";
}

std::string uid_of(const DueItem& i) {
  // The separator keeps the parts apart, so that "AB" with "C" differs from "A" with "BC".
  // Upper-casing keeps the UID when just the letter case changes in DUE.CTL or the files. The
  // interval is left out, so changing 6 months to 1 year moves the existing calendar item instead
  // of adding one.
  const std::string name = fhir::upper(i.person_id) + "\x1F" + fhir::upper(i.rule->category) + "\x1F" +
                           fhir::upper(i.rule->description);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(fhir::fnv1a(name)));
  return std::string("due-") + buf + "-" + fhir::hex(fhir::upper(i.person_id)) + "@vitalogue";
}

}  // namespace

std::string due_txt(const std::vector<DueItem>& items, std::int32_t as_of) {
  std::string t = "Check-ups due by " + reportcli::iso_date(as_of) + "\n\n";
  if (items.empty()) return t + "Nothing is due.\n";
  // Eighty columns: the due date, how late, the member, the check-up; the
  // last entry below.
  t += pad("Due", 12) + pad("Overdue", 14) + pad("Member", 24) + "Check-up\n";
  for (const DueItem& i : items) {
    // Counted from as_of, so "today" means the day asked about: 0 gives "today", 1 "1 day" and -5
    // "in 5 days".
    const std::string late = i.overdue == 0 ? "today"
                             : i.overdue > 0 ? plural_days(i.overdue)
                                             : "in " + plural_days(-i.overdue);
    // The ID and name are cut to 23 characters so that the column of 24 keeps its closing blank
    // and the check-up starts at the same place on every line.
    t += pad(reportcli::iso_date(i.due), 12) + pad(late, 14) +
         pad(cut(utf8(i.person_id) + " " + name_of(i), 23), 24) + checkup(i) + "\n";
    t += std::string(12, ' ') + "last entry " + reportcli::iso_date(i.last->date) +
         (i.last->what.empty() ? "" : ": " + utf8(i.last->what)) + "\n";
  }
  return t;
}

std::string due_csv(const std::vector<DueItem>& items) {
  std::string t = rt::csv_row({"person_id", "person_name", "category", "description", "last_date",
                                   "last_description", "due_date", "days_overdue"}) +
                  "\r\n";
  // With no items the header row still goes out alone, so a reader finds the columns either way.
  for (const DueItem& i : items)
    t += rt::csv_row({utf8(i.person_id), name_of(i), utf8(i.rule->category), utf8(i.rule->description),
                          reportcli::iso_date(i.last->date), utf8(i.last->what), reportcli::iso_date(i.due),
                          std::to_string(i.overdue)}) +
         "\r\n";
  return t;
}

std::string due_json(const std::vector<DueItem>& items, std::int32_t as_of) {
  // The ordered type writes the members in the order they are set here; the plain json type would
  // sort them by name.
  nlohmann::ordered_json j;
  j["as_of"] = reportcli::iso_date(as_of);
  // Set before the loop, so that an empty list is written as [] instead of the member being
  // absent.
  j["due"] = nlohmann::ordered_json::array();
  for (const DueItem& i : items) {
    nlohmann::ordered_json e;
    e["person_id"] = utf8(i.person_id);
    e["person_name"] = name_of(i);
    e["category"] = utf8(i.rule->category);
    e["description"] = utf8(i.rule->description);
    e["interval"] = i.rule->text;
    e["last_date"] = reportcli::iso_date(i.last->date);
    e["last_description"] = utf8(i.last->what);
    e["due_date"] = reportcli::iso_date(i.due);
    // A JSON number, negative while the due date is still ahead.
    e["days_overdue"] = i.overdue;
    j["due"].push_back(std::move(e));
  }
  return j.dump(1) + "\n";
}

std::string due_ics(const std::vector<DueItem>& items, bool events, const std::string& stamp) {
  std::string t;
  ics_line(t, "BEGIN:VCALENDAR");
  ics_line(t, "VERSION:2.0");
  ics_line(t, "PRODID:-//Vitalogue//Health Files//EN");
  ics_line(t, "CALSCALE:GREGORIAN");
  ics_line(t, "X-WR-CALNAME:Check-ups due");
  for (const DueItem& i : items) {
    // The summary needs somebody to name, so the ID stands in when there is no name.
    const std::string who = name_of(i).empty() ? utf8(i.person_id) : name_of(i);
    ics_line(t, events ? "BEGIN:VEVENT" : "BEGIN:VTODO");
    ics_line(t, "UID:" + uid_of(i));
    ics_line(t, "DTSTAMP:" + stamp);
    ics_line(t, "SUMMARY:" + ics_text(checkup(i) + " due for " + who));
    std::string about = "Last entry " + reportcli::iso_date(i.last->date);
    if (!i.last->what.empty()) about += ": " + utf8(i.last->what);
    // The line break put in here is raw; ics_text turns it into the escaped form. The rule's text
    // must not go through utf8(), which would read its bytes as code page 437.
    about += "\n" + i.rule->text;
    ics_line(t, "DESCRIPTION:" + ics_text(about));
    if (events) {
      ics_line(t, "DTSTART;VALUE=DATE:" + compact_date(i.due));
      // DTEND is the first day after the event, so an all-day event on 10 July ends on 11 July.
      // Adding to the day number also carries over the end of a month or year.
      ics_line(t, "DTEND;VALUE=DATE:" + compact_date(i.due + 1));
      // Keeps the event from marking the day as busy.
      ics_line(t, "TRANSP:TRANSPARENT");
      ics_line(t, "END:VEVENT");
    } else {
      ics_line(t, "DUE;VALUE=DATE:" + compact_date(i.due));
      ics_line(t, "STATUS:NEEDS-ACTION");
      ics_line(t, "END:VTODO");
    }
  }
  ics_line(t, "END:VCALENDAR");
  return t;
}

}  // namespace vtl::health
