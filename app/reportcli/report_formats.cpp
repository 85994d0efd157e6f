/*
 * Turns a finished ReportData into txt, csv or json text. Nothing here reads the data files: each
 * writer walks the rows, subtotals and total that run_report left and returns one string. Amounts
 * are written from their decimal text and never pass through floating point. The txt form stays in
 * CP437 like the report it extends, while csv and json are UTF-8.
 */
#include "app/reportcli/report_formats.h"

#include <nlohmann/json.hpp>

#include "runtime/types/csv.h"
#include "runtime/screen/picture.h"
#include "runtime/types/cp437.h"

namespace vtl::reportcli {

namespace {

// A damaged cost gives an empty text, which keeps it apart from a cost of zero.
std::string cost_text(const std::optional<rt::Decimal>& c) { return c ? c->to_string() : ""; }

const char* group_title(GroupBy by) {
  switch (by) {
    case GroupBy::category: return "Subtotals by category";
    case GroupBy::person: return "Subtotals by family member";
    case GroupBy::month: return "Subtotals by month";
    case GroupBy::year: return "Subtotals by year";
    default: return "";
  }
}

}  // namespace

std::string money_column(const rt::Decimal& d) {
  std::string t = d.to_string();
  // Thousands marked as the reports mark them; every digit kept.
  const std::size_t dot = t.find('.');
  // Skipping the minus sign keeps a comma from following it: "-123456.00" becomes "-123,456.00",
  // not "-,123,456.00".
  std::size_t start = (!t.empty() && t[0] == '-') ? 1 : 0;
  // Works leftwards from the point, so an insertion never shifts the places still to come:
  // "1234567.50" becomes "1234,567.50", then "1,234,567.50".
  for (std::size_t i = (dot == std::string::npos ? t.size() : dot); i > start + 3; i -= 3) t.insert(i - 3, ",");
  // A longer amount is not cut; it pushes its line wider instead.
  if (t.size() < 14) t.insert(0, 14 - t.size(), ' ');
  return t;
}

namespace {

// Fills up but never cuts, so callers shorten the text first. It counts bytes, which are columns
// only in a one-byte code page such as CP437.
std::string pad(std::string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), ' ');
  return s;
}

}  // namespace

const char* kind_name(reports::ReportKind kind) {
  switch (kind) {
    case reports::ReportKind::all: return "all";
    case reports::ReportKind::category: return "category";
    case reports::ReportKind::person: return "person";
    case reports::ReportKind::both: return "both";
  }
  return "all";
}

std::string txt_text(const ReportData& d) {
  std::string t = d.text;
  // Without a grouping the report's bytes go out unchanged.
  if (d.by == GroupBy::none) return t;
  t += "\r\n";
  t += group_title(d.by);
  t += "\r\n\r\n";
  for (const Subtotal& s : d.subtotals) {
    // The group's text in the report's code page, cut to keep the columns.
    std::string label;
    std::string why;
    if (!rt::utf8_to_cp437(s.label, label, why)) label = s.key;
    // Done after the conversion and in place, so the label keeps its length and a control byte in
    // a name cannot break the line.
    rt::mask_control_bytes(label.data(), label.size());
    t += "  " + pad(label.substr(0, 40), 40) + money_column(s.cost) + "  " +
         std::to_string(s.entries) + (s.entries == 1 ? " entry" : " entries") + "\r\n";
  }
  // Uses the same indent and widths as the group lines, so the total stands under their amounts.
  t += "\r\n  " + pad("Total", 40) + money_column(d.total) + "\r\n";
  return t;
}

std::string csv_text(const ReportData& d) {
  std::string t;
  // Texts of the files with their control characters as pictures, as the
  // screens show them: the csv goes to terminals too.
  auto row = [&t](std::vector<std::string> cells) {
    for (std::string& c : cells) c = rt::with_control_pictures(c);
    t += rt::csv_row(cells) + "\r\n";
  };
  // Every row below fills these same eight cells, leaving empty those that do not apply to its
  // type.
  row({"type", "date", "person_id", "person_name", "category", "description", "cost", "entries"});
  for (const EntryRow& r : d.rows)
    row({"entry", iso_date(r.date), r.person_id, r.person_name, r.category, r.description,
         cost_text(r.cost), ""});
  for (const Subtotal& s : d.subtotals) {
    switch (d.by) {
      case GroupBy::category: row({"subtotal", "", "", "", s.key, "", s.cost.to_string(), std::to_string(s.entries)}); break;
      case GroupBy::person:
        row({"subtotal", "", s.key, s.label == s.key ? "" : s.label, "", "", s.cost.to_string(),
             std::to_string(s.entries)});
        break;
      // Months and years share the date column, as "1994-05" or "1994".
      default: row({"subtotal", s.key, "", "", "", "", s.cost.to_string(), std::to_string(s.entries)}); break;
    }
  }
  row({"total", "", "", "", "", "", d.total.to_string(), std::to_string(d.rows.size())});
  return t;
}

std::string json_text(const ReportData& d) {
  // The ordered type keeps members in the order they are assigned, so moving an assignment moves
  // the member in the output.
  nlohmann::ordered_json j;
  const reports::Selection& s = d.selection;
  j["report"] = kind_name(s.kind);
  // An open end of the range is written as null, so a reader never meets the limiting day numbers
  // as if they were dates.
  j["from"] = s.start <= kFirstDay ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(iso_date(s.start));
  j["to"] = s.end >= kEverything ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(iso_date(s.end));
  using reports::ReportKind;
  // The selection holds CP437 and JSON must be UTF-8, so it is converted here; the texts of the
  // rows already are.
  if (s.kind == ReportKind::category || s.kind == ReportKind::both) j["category"] = rt::cp437_to_utf8(s.category);
  if (s.kind == ReportKind::person || s.kind == ReportKind::both) j["person"] = rt::cp437_to_utf8(s.person_id);
  j["entries"] = nlohmann::ordered_json::array();
  for (const EntryRow& r : d.rows) {
    nlohmann::ordered_json e;
    e["date"] = r.date == 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(iso_date(r.date));
    e["person_id"] = r.person_id;
    e["person_name"] = r.person_name;
    e["category"] = r.category;
    e["description"] = r.description;
    // Written as a string because many JSON readers turn numbers into floating point and would
    // lose the exact cents.
    e["cost"] = r.cost ? nlohmann::ordered_json(r.cost->to_string()) : nlohmann::ordered_json(nullptr);
    j["entries"].push_back(std::move(e));
  }
  if (d.by != GroupBy::none) {
    j["subtotals"]["by"] = group_name(d.by);
    j["subtotals"]["groups"] = nlohmann::ordered_json::array();
    for (const Subtotal& g : d.subtotals) {
      nlohmann::ordered_json e;
      e["key"] = g.key;
      // An unknown member's label is only the ID again, so the name is left empty rather than
      // repeating it.
      if (d.by == GroupBy::person) e["name"] = g.label == g.key ? "" : g.label;
      e["cost"] = g.cost.to_string();
      e["entries"] = g.entries;
      j["subtotals"]["groups"].push_back(std::move(e));
    }
  }
  j["total"] = d.total.to_string();
  j["entry_count"] = d.rows.size();
  // The member is present only when some cost was damaged; a reader must take its absence as none.
  if (d.damaged_costs > 0) j["damaged_costs"] = d.damaged_costs;
  return j.dump(1) + "\n";
}

}  // namespace vtl::reportcli
