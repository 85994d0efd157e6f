/*
 * Checks the typed arguments, reads one store file from end to end in key order, and prints the
 * records that match as txt, csv or json. Each kind of search passes a callback to a shared
 * reading loop. The callback works on the record the loop has just read and appends a row of named
 * UTF-8 cells for a match. Formatting starts only after the whole file has been read, so a read
 * error leaves standard output empty. The column names tie the steps together: the writers treat
 * "cost", "date" and "birth" specially by name.
 */
#include "app/reportcli/search.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <ostream>
#include <vector>

#include "runtime/types/csv.h"
#include "app/reportcli/commands.h"
#include "app/reportcli/report_data.h"
#include "core/dictionary.h"
#include "core/record_search.h"
#include "runtime/clock/clock.h"
#include "runtime/types/cp437.h"
#include "runtime/types/text.h"
#include "runtime/types/text_search.h"
#include "runtime/fs/file_services.h"
#include "store/driver.h"
#include "store/file_names.h"
#include "store/fields.h"
#include "store/keys/key_encoding.h"

namespace vtl::reportcli {

namespace {

namespace n = app::names;

constexpr int kMatched = 0, kNoMatch = 1, kFailed = 2;

// One line of the output: its columns by name, in order (UTF-8 texts).
using Row = std::vector<std::pair<std::string, std::string>>;

// Trailing blanks go before the conversion, so a blank field becomes an empty string, which the
// name, padding and json null rules test for.
std::string utf8(std::string_view cp437) { return rt::cp437_to_utf8(rt::trim_right(cp437)); }
std::string text_of(store::FileDeclaration& f, std::string_view name) { return utf8(store::field(f, name).text()); }

// With one part missing the other stands alone without a comma: "Aaron" and "Pat" give "Aaron,
// Pat", "Aaron" and an empty first name give "Aaron".
std::string person_name(store::FileDeclaration& people) {
  const std::string last = text_of(people, n::kMpfLastname), first = text_of(people, n::kMpfFirstname);
  return last.empty() || first.empty() ? last + first : last + ", " + first;
}

std::string cannot_open(std::string_view label, store::ErrorCode e) {
  return std::string(label) + " cannot be opened: " + std::to_string(e) + " " + store::message_text(e);
}

// A file this process already has open counts as present without a look at the disk.
bool has_file(const store::FileDeclaration& file) {
  return store::is_open(file) || rt::file_system().exists(store::data_file_path(file).path);
}

// Reads `file` in the order of `key`; `visit` is called for every record.
bool read_all(store::FileDeclaration& file, std::string_view key, std::ostream& err,
              const std::function<void()>& visit) {
  if (!has_file(file)) return true;  // no file yet: nothing in it matches
  OpenForReading reading(file);
  if (!reading.usable()) {
    err << cannot_open(file.label_text(), reading.error()) << '\n';
    return false;
  }
  // The order has to be set before the first next(), which then walks the file along this key.
  store::KeyDeclaration& k = app::key(key);
  if (const store::ErrorCode e = store::set_key_order(file, k)) {
    err << file.label_text() << " cannot be read: " << e << " " << store::message_text(e) << '\n';
    return false;
  }
  for (;;) {
    const store::ErrorCode e = store::next(file);
    if (e == store::err::kNone) {
      visit();
      continue;
    }
    // Running out of records is the normal end and the one error that counts as success. After any
    // other error the rows visited so far are still in the caller's vector, and search_command
    // drops them.
    if (e == store::err::kRecordNotAvailable) return true;  // past the end
    err << file.label_text() << " cannot be read: " << e << " " << store::message_text(e) << '\n';
    return false;
  }
}

// Both days belong to the range. An unset person or category lets every entry through, which
// differs from one set to an empty text.
struct Filters {
  std::int32_t from = kFirstDay, to = kEverything;
  std::optional<std::string> person, category;  // code page 437
};

// Tests run from cheap to costly for each entry: date, person, category, then the text search. The
// member's name is looked up only for entries that passed them all.
bool search_history(const rt::TextMatcher& m, const Filters& f, std::vector<Row>& rows, std::ostream& err) {
  store::FileDeclaration& history = app::medhistory();
  store::FileDeclaration& people = app::medperson();
  // Held until the function returns, because name_of reads the members while the history is being
  // scanned. If the file is absent or does not open, the search goes on and the names stay empty.
  std::optional<OpenForReading> reading_people;
  if (has_file(people)) reading_people.emplace(people);
  const app::RecordSearch holds = app::record_search(history, m);
  std::map<std::string, std::string> known;  // member names by ID
  auto name_of = [&](const std::string& id) {
    // An empty name is remembered too, so an ID without a member record costs one lookup, however
    // many entries carry it.
    if (auto it = known.find(id); it != known.end()) return it->second;
    std::string name;
    if (store::is_open(people)) {
      // The key lookup takes its value from the record itself, so the record is cleared and the ID
      // set before get(), which on success fills in the names.
      store::clear_record(people);
      store::field(people, n::kMpfPersonid).set_string(id);
      if (store::get(people, app::key(n::kMpfNumberorder)) == store::err::kNone) name = person_name(people);
    }
    return known[id] = name;
  };
  // Every entry is read: its fields are looked up once.
  const store::FieldView date_field(store::field_descriptor(history, n::kMhfDate), history.record);
  // The views look into history.record, so they show whichever entry next() loaded last and need
  // no new lookup per entry.
  const store::FieldView id_field(store::field_descriptor(history, n::kMhfPersonid), history.record);
  const store::FieldView category_field(store::field_descriptor(history, n::kMhfMedcategory), history.record);
  return read_all(history, n::kMhfDateorder, err, [&] {
    const std::int32_t date = date_field.get_long();
    if (date < f.from || date > f.to) return;
    // Blanks around the typed value and after the stored one don't count, and the comparison is
    // the one for keys that ignore case.
    if (f.person && !store::same_in_nocase_key(rt::trim_right(id_field.text()), rt::trim(*f.person))) return;
    if (f.category && !store::same_in_nocase_key(rt::trim_right(category_field.text()), rt::trim(*f.category)))
      return;
    // Tests the entry now in the record. The result says where the text was found and becomes the
    // "matched" column; empty means no match.
    const std::string_view where = holds();
    if (where.empty()) return;
    const std::string id = id_field.trimmed();
    const auto cost = store::field(history, n::kMhfCost).get_decimal();
    // Names and order of these cells must agree with header_of: the CSV header comes from there
    // and the cells are written by position. An absent cost becomes an empty text, which json
    // shows as null.
    rows.push_back({{"date", iso_date(date)},
                    {"person_id", utf8(id)},
                    {"person_name", name_of(id)},
                    {"category", text_of(history, n::kMhfMedcategory)},
                    {"description", text_of(history, n::kMhfWhat)},
                    {"cost", cost ? cost->to_string() : std::string()},
                    {"matched", std::string(where)}});
  });
}

bool search_members(const rt::TextMatcher& m, std::vector<Row>& rows, std::ostream& err) {
  store::FileDeclaration& people = app::medperson();
  const app::RecordSearch holds = app::record_search(people, m);
  // Rows come out in name order because the file is read along that key; nothing sorts them later.
  return read_all(people, n::kMpfNameorder, err, [&] {
    const std::string_view where = holds();
    if (where.empty()) return;
    const std::int32_t dob = store::field(people, n::kMpfDob).get_long();
    rows.push_back({{"person_id", text_of(people, n::kMpfPersonid)},
                    {"person_name", person_name(people)},
                    {"birth", iso_date(dob)},
                    {"matched", std::string(where)}});
  });
}

bool search_categories(const rt::TextMatcher& m, std::vector<Row>& rows, std::ostream& err) {
  store::FileDeclaration& categories = app::medcategory();
  const app::RecordSearch holds = app::record_search(categories, m);
  return read_all(categories, n::kMcfMedcatorder, err, [&] {
    // Only whether something matched is used here, so these rows have no "matched" column.
    if (holds().empty()) return;
    rows.push_back({{"category", text_of(categories, n::kMcfMedcat)}});
  });
}

// Characters of a UTF-8 text, as a terminal lines them up.
std::size_t width(const std::string& s) {
  // Counts the bytes that do not continue a character. "é" is C3 A9: C3 counts, A9 (binary
  // 10xxxxxx) does not, so the width is 1.
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The texts of the files with their control bytes as the pictures the
// screens show: txt and csv go to terminals (json escapes them).
std::vector<Row> with_pictures(std::vector<Row> rows) {
  // Works on a copy, so the caller's rows keep their control bytes.
  for (Row& r : rows)
    for (auto& [name, value] : r) value = rt::with_control_pictures(value);
  return rows;
}

std::string txt_text(const std::vector<Row>& rows) {
  if (rows.empty()) return {};
  // The first row fixes the number of columns, so no row may have more cells than it.
  std::vector<std::size_t> widths(rows.front().size(), 0);
  for (const Row& r : rows)
    for (std::size_t i = 0; i < r.size(); ++i) widths[i] = std::max(widths[i], width(r[i].second));
  std::string t;
  for (const Row& r : rows) {
    std::string line;
    for (std::size_t i = 0; i < r.size(); ++i) {
      if (i > 0) line += "  ";
      const std::string& cell = r[i].second;
      // Cannot go below zero, as widths[i] is the largest width in the column. With costs "12.50"
      // and "7.00" the column is 5 wide and "7.00" gets one blank in front.
      const std::size_t pad = widths[i] - width(cell);
      // Money lines up on the right.
      if (r[i].first == "cost") line += std::string(pad, ' ') + cell;
      else line += cell + (i + 1 < r.size() ? std::string(pad, ' ') : std::string());
    }
    // An empty last cell would otherwise leave the two separating blanks at the end of the line.
    t += rt::trim_right(line);
    t += '\n';
  }
  return t;
}

std::string csv_text(const std::vector<Row>& rows, const Row& header) {
  std::vector<std::string> names;
  for (const auto& [name, value] : header) names.push_back(name);
  // The header is written even without rows, so a search that found nothing still gives a valid
  // table.
  std::string t = rt::csv_row(names) + "\r\n";
  for (const Row& r : rows) {
    std::vector<std::string> cells;
    for (const auto& [name, value] : r) cells.push_back(value);
    t += rt::csv_row(cells) + "\r\n";
  }
  return t;
}

std::string json_text(const std::vector<Row>& rows, const SearchArgs& a) {
  nlohmann::ordered_json j;
  j["search"] = a.text;
  j["in"] = a.in == SearchIn::history ? "history" : a.in == SearchIn::members ? "members" : "categories";
  j["matches"] = nlohmann::ordered_json::array();
  for (const Row& r : rows) {
    nlohmann::ordered_json e;
    for (const auto& [name, value] : r) {
      // Only these three columns turn an empty text into null; an empty name or description stays
      // "".
      const bool none = value.empty() && (name == "date" || name == "birth" || name == "cost");
      e[name] = none ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(value);
    }
    j["matches"].push_back(std::move(e));
  }
  // dump() throws on bytes that are not valid UTF-8, so record texts must go through utf8() before
  // they enter a row.
  return j.dump(2) + "\n";
}

// The columns of each kind, for the CSV header of no matches.
Row header_of(SearchIn in) {
  switch (in) {
    case SearchIn::history:
      return {{"date", ""}, {"person_id", ""}, {"person_name", ""}, {"category", ""},
              {"description", ""}, {"cost", ""}, {"matched", ""}};
    case SearchIn::members: return {{"person_id", ""}, {"person_name", ""}, {"birth", ""}, {"matched", ""}};
    case SearchIn::categories: return {{"category", ""}};
  }
  return {};
}

}  // namespace

// Arguments are checked before any record is searched, and the first bad one ends the command with
// status 2.
int search_command(const SearchArgs& a, std::ostream& out, std::ostream& err) {
  std::string typed;
  if (!cp437_argument("TEXT", a.text, typed, err)) return kFailed;
  const rt::TextMatcher matcher(typed);
  if (!matcher.searchable()) {
    err << "TEXT: give the text to look for\n";
    return kFailed;
  }
  Filters f;
  if (a.in != SearchIn::history && (!a.from.empty() || !a.to.empty() || a.person || a.category)) {
    err << "--from, --to, --person and --category choose history entries; --in history takes them\n";
    return kFailed;
  }
  if (!date_argument("--from", a.from, f.from, err) || !date_argument("--to", a.to, f.to, err)) return kFailed;
  // Equal dates pass and select a single day.
  if (f.from > f.to) {
    err << "--from: " << a.from << " is after --to " << a.to << '\n';
    return kFailed;
  }
  // emplace() makes the empty string that the conversion fills, so the filter is set exactly when
  // the option was given.
  if (a.person && !cp437_argument("--person", *a.person, f.person.emplace(), err)) return kFailed;
  if (a.category && !cp437_argument("--category", *a.category, f.category.emplace(), err)) return kFailed;
  // A member or category that neither its file nor the history holds is
  // refused as the reports refuse it: a typing slip, not "nothing matched".
  if (f.person || f.category) {
    reports::Selection chosen;
    chosen.kind = f.person && f.category ? reports::ReportKind::both
                  : f.person             ? reports::ReportKind::person
                                         : reports::ReportKind::category;
    // Trimmed as in the scan, so the check and the search judge the same value.
    if (f.person) chosen.person_id = std::string(rt::trim(*f.person));
    if (f.category) chosen.category = std::string(rt::trim(*f.category));
    if (const std::string unknown = unknown_selection(chosen); !unknown.empty()) {
      err << unknown << '\n';
      return kFailed;
    }
  }

  std::vector<Row> rows;
  bool read = false;
  switch (a.in) {
    case SearchIn::history: read = search_history(matcher, f, rows, err); break;
    case SearchIn::members: read = search_members(matcher, rows, err); break;
    case SearchIn::categories: read = search_categories(matcher, rows, err); break;
  }
  if (!read) return kFailed;
  std::string bytes;
  switch (a.format) {
    case SearchFormat::txt: bytes = txt_text(with_pictures(rows)); break;
    case SearchFormat::csv: bytes = csv_text(with_pictures(rows), header_of(a.in)); break;
    case SearchFormat::json: bytes = json_text(rows, a); break;
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing first brings out errors that buffering would hide, such as a full disk, so they end
  // in status 2.
  out.flush();
  if (!out) {
    err << "cannot write to standard output\n";
    return kFailed;
  }
  // Counts rows, not bytes, since csv and json print something even without a match.
  return rows.empty() ? kNoMatch : kMatched;
}

}  // namespace vtl::reportcli
