/*
 * Runs the expense report with its output caught in memory and turns the result into rows,
 * subtotals and a total for the output formats. run_report opens the history, or makes an empty
 * one in memory, and lets the report call back for each entry it prints. That callback copies the
 * record buffer into a row, and subtotals_of then groups the rows. The store's file declarations,
 * with their record buffers and reading positions, are shared state, so a lookup here overwrites
 * the buffer of the file it searches. The other functions check a chosen category or member and
 * word store failures for the command line.
 */
#include "app/reportcli/report_data.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>

#include "core/dictionary.h"
#include "runtime/clock/clock.h"
#include "runtime/device/output.h"
#include "runtime/fs/file_services.h"
#include "runtime/fs/mem_file_system.h"
#include "runtime/types/case_table.h"
#include "runtime/types/cp437.h"
#include "runtime/types/day_number.h"
#include "runtime/types/text.h"
#include "store/driver.h"
#include "store/fields.h"
#include "store/keys/key_encoding.h"

namespace vtl::reportcli {

namespace {

namespace n = app::names;

// The report's bytes, kept in memory.
class TextOutput final : public rt::device::Output {
 public:
  // Keeps a reference, not a copy, so the string must outlive the report that writes to it. In
  // run_report it is the caller's own out.text.
  explicit TextOutput(std::string& text) : text_(text) {}
  bool write(std::string_view bytes) override {
    text_.append(bytes);
    return true;
  }
  bool close() override { return true; }
  std::string where() const override { return "memory"; }

 private:
  std::string& text_;
};

// Trims before converting, so a field holding only padding comes out empty and the tests for an
// empty name or category work.
std::string utf8(std::string_view cp437) { return rt::cp437_to_utf8(rt::trim_right(cp437)); }

// A text as a key that ignores case sees it (store::same_in_nocase_key):
// its stored bytes, each letter through the case table and each byte by its
// weight in the key order. Two categories the key holds for one ("Dental"
// and "DENTAL", or "Émail" and "éMAIL" when the table pairs É with é) have
// one image, and images sort as the key does.
std::string nocase_image(const std::string& text) {
  std::string bytes, error;
  // A text that has no CP437 form keeps its UTF-8 bytes, so it still gets an image and groups with
  // equal texts.
  if (!rt::utf8_to_cp437(text, bytes, error)) bytes = text;
  const store::Collation& order = store::collation();
  const rt::CaseTable& cases = rt::case_table();
  // The case table comes first, then the weight: "a" and "A" must be one letter before they are
  // weighed, or they could give two images.
  for (char& c : bytes) c = static_cast<char>(order.weight(cases.upper(static_cast<std::uint8_t>(c))));
  return bytes;
}

// Member names by ID, looked up once each.
class Names {
 public:
  // people_ holds MEDPERSON open for as long as this object lives, so a run opens it once and not
  // for each entry.
  Names() : people_(app::medperson()) {}
  std::string of(const std::string& id) {
    // Empty names are cached too, so an ID without a member is searched for only once.
    if (auto it = cache_.find(id); it != cache_.end()) return it->second;
    std::string name;
    store::FileDeclaration& f = app::medperson();
    // When MEDPERSON cannot be opened every name stays empty and the report still runs; rows then
    // carry the ID alone.
    if (people_.usable()) {
      // The key is read from the record buffer, so the buffer is cleared and the ID set before the
      // get.
      store::clear_record(f);
      store::field(f, n::kMpfPersonid).set_string(id);
      if (store::get(f, app::key(n::kMpfNumberorder)) == store::err::kNone) {
        const std::string last = utf8(store::field(f, n::kMpfLastname).str());
        const std::string first = utf8(store::field(f, n::kMpfFirstname).str());
        // The comma appears only between two names: "Smith" and "Ann" give "Smith, Ann", while
        // "Smith" alone stays "Smith".
        name = last.empty() || first.empty() ? last + first : last + ", " + first;
      }
    }
    cache_[id] = name;
    return name;
  }

 private:
  OpenForReading people_;
  std::map<std::string, std::string> cache_;
};

}  // namespace

// opened_ records who opened the file. One that was open already is left untouched here and by the
// destructor, with error_ still 0.
OpenForReading::OpenForReading(store::FileDeclaration& f) : f_(f) {
  if (!store::is_open(f_)) {
    error_ = store::open(f_, rt::mode::kRead | rt::mode::kDenyNone);
    opened_ = error_ == store::err::kNone;
  }
}

OpenForReading::~OpenForReading() {
  if (opened_) store::close(f_);
}

// Asks the store rather than error_, so a file opened earlier by someone else counts as usable.
bool OpenForReading::usable() const { return store::is_open(f_); }

std::string data_folder_shown() {
  const std::string dir = store::data_directory();
  if (dir.empty()) return ".";
  // Quoted for the shell when it holds anything but plain path characters.
  for (char c : dir)
    if (!std::isalnum(static_cast<unsigned char>(c)) && std::string_view("/._-+,:@").find(c) == std::string_view::npos)
      return "'" + dir + "'";
  return dir;
}

std::string file_failure(const store::FileDeclaration& file, std::string_view what, store::ErrorCode e) {
  const store::FileNameResult path = store::data_file_path(file);
  // When the store can give no path for the file, its label stands in for the file name.
  const std::string name = path ? std::filesystem::path(path.path).filename().string() : std::string(file.label_text());
  const std::string dir = data_folder_shown();
  return name + " in " + dir + " " + std::string(what) + ": " + std::to_string(e) + " " + store::message_text(e) +
         "; `vitalogue db verify " + dir + "` names the fault and the command that mends it";
}

namespace {

// Whether `file` holds a record whose `field` equals `value` as `key`
// compares it: the record buffer set to the value, the key read from there.
bool holds(store::FileDeclaration& file, std::string_view key, std::string_view field, const std::string& value) {
  // A data file that is neither open nor on the disk holds nothing, so no open is tried and no
  // error arises.
  if (!store::is_open(file) && !rt::file_system().exists(store::data_file_path(file).path)) return false;
  OpenForReading reading(file);
  if (!reading.usable()) return false;
  store::clear_record(file);
  store::field(file, field).set_string(value);
  if (store::set_key_order_by_value(file, app::key(key)) != store::err::kNone) return false;
  // The search starts at the value's place in the key, and the record read there may already
  // belong to a later value. The comparison below decides, so reading a record is not yet a match.
  if (store::next(file) != store::err::kNone) return false;
  return store::same_in_nocase_key(store::field(file, field).text(), value);
}

}  // namespace

// Each chosen value is sought in its own file first and in the history only if that fails, so a
// category deleted from the list but still used by old entries passes. With both chosen, the
// category is tested first and only the first failure is told.
std::string unknown_selection(const reports::Selection& s) {
  using reports::ReportKind;
  const std::string dir = data_folder_shown();
  if ((s.kind == ReportKind::category || s.kind == ReportKind::both) &&
      !holds(app::medcategory(), n::kMcfMedcatorder, n::kMcfMedcat, s.category) &&
      !holds(app::medhistory(), n::kMhfCategoryorder, n::kMhfMedcategory, s.category))
    return "--category: no category \"" + rt::cp437_to_utf8(s.category) +
           "\" is in MEDCATEG.DAT or the history; `vitalogue db dump " + dir +
           " MEDCATEGORY --format csv` lists the categories";
  if ((s.kind == ReportKind::person || s.kind == ReportKind::both) &&
      !holds(app::medperson(), n::kMpfNumberorder, n::kMpfPersonid, s.person_id) &&
      !holds(app::medhistory(), n::kMhfPersidorder, n::kMhfPersonid, s.person_id))
    return "--person: no family member has the ID number \"" + rt::cp437_to_utf8(s.person_id) +
           "\" in MEDPERSO.DAT or the history; `vitalogue db dump " + dir +
           " MEDPERSON --format csv` lists the members";
  return {};
}

std::string iso_date(std::int32_t day) {
  if (day == 0) return {};
  const rt::CivilDate d = rt::civil_from_day_number(day);
  char buf[16];
  // The fixed widths matter to subtotals_of, which cuts this text: of "1994-05-17" the first 7
  // characters give the month "1994-05", the first 4 the year "1994".
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

const char* group_name(GroupBy by) {
  switch (by) {
    case GroupBy::category: return "category";
    case GroupBy::person: return "person";
    case GroupBy::month: return "month";
    case GroupBy::year: return "year";
    default: return "none";
  }
}

std::vector<Subtotal> subtotals_of(const std::vector<EntryRow>& rows, GroupBy by) {
  // The map's order is the order of the result: categories as their key sorts, members by ID and
  // not by name, months and years by date. "no date" follows them, since "n" sorts after the
  // digits.
  std::map<std::string, Subtotal> groups;
  if (by == GroupBy::none) return {};
  for (const EntryRow& r : rows) {
    std::string key, label;
    switch (by) {
      case GroupBy::category:
        key = nocase_image(r.category);
        label = r.category.empty() ? "(no category)" : r.category;
        break;
      case GroupBy::person:
        key = r.person_id;
        label = r.person_name.empty() ? r.person_id : r.person_name;
        break;
      case GroupBy::month: key = label = r.date == 0 ? "no date" : iso_date(r.date).substr(0, 7); break;
      case GroupBy::year: key = label = r.date == 0 ? "no date" : iso_date(r.date).substr(0, 4); break;
      case GroupBy::none: break;
    }
    // A new key creates a group with no entries, which is how the next test knows the first entry
    // of a group.
    Subtotal& s = groups[key];
    if (s.entries == 0) {
      // The group is named as its first entry writes it.
      s.key = by == GroupBy::category ? r.category : key;
      s.label = label;
    }
    // Counted before the cost is looked at: entries of 10.00, a damaged cost and 5.00 give 3
    // entries and 15.00.
    ++s.entries;
    if (r.cost) {
      if (auto sum = rt::add(s.cost, *r.cost)) s.cost = *sum;
    }
  }
  std::vector<Subtotal> out;
  for (auto& [k, s] : groups) out.push_back(std::move(s));
  return out;
}

bool run_report(const reports::Selection& selection, GroupBy by, ReportData& out, std::string& error) {
  // Clears whatever an earlier run left in `out`, as the text and rows below are only appended to.
  out = ReportData{};
  out.selection = selection;
  out.by = by;
  store::FileDeclaration& history = app::medhistory();
  // No history file yet: the report of no entries, run over an empty file
  // made in memory (nothing is created in the folder).
  std::optional<rt::MemFileSystem> empty;
  // Declared after `empty` and before `reading`, because destruction runs backwards: the history
  // is closed first, then the former file system returns, and only then does the one in memory go.
  std::optional<rt::ScopedFileSystem> in_memory;
  if (!store::is_open(history) && !rt::file_system().exists(store::data_file_path(history).path)) {
    empty.emplace();
    in_memory.emplace(*empty);
    if (store::ErrorCode e = store::create(history)) {
      error = file_failure(history, "cannot be made in memory", e);
      return false;
    }
  }
  OpenForReading reading(history);
  if (!reading.usable()) {
    error = file_failure(history, "cannot be opened", reading.error());
    return false;
  }
  Names names;
  reports::ExpenseReport report(selection);
  // The engine needs its output before run is called; from here the report's bytes collect in
  // out.text.
  if (!report.engine().open(std::make_unique<TextOutput>(out.text)).ok()) {
    error = "the report cannot be started";
    return false;
  }
  // Called while the history's record buffer holds the entry, so each field must be copied out
  // now.
  const reports::Outcome o = report.run([&] {
    EntryRow r;
    r.date = store::field(history, n::kMhfDate).get_long();
    // The row gets the converted text, but the name lookup below takes the stored bytes, since the
    // key of MEDPERSON is searched with them.
    r.person_id = utf8(store::field(history, n::kMhfPersonid).str());
    r.category = utf8(store::field(history, n::kMhfMedcategory).str());
    r.description = utf8(store::field(history, n::kMhfWhat).str());
    // Damaged digits give no value, and r.cost then stays empty rather than becoming zero.
    if (const auto cost = store::field(history, n::kMhfCost).get_decimal()) r.cost = *cost;
    // The name lookup moves MEDPERSON only; MEDHISTORY keeps its place.
    r.person_name = names.of(store::field(history, n::kMhfPersonid).str());
    out.rows.push_back(std::move(r));
    return true;
  });
  // The close stands first in the test so that it happens after a failed run too. Its own failure
  // is reported only when the run had none, which would be the earlier cause.
  if (!report.engine().close() && o.error.empty()) {
    error = report.engine().error();
    return false;
  }
  if (!o.error.empty()) {
    // A store error code gets the full message with file and folder; without one the report's own
    // wording is passed on.
    error = store::error_code() != store::err::kNone ? file_failure(history, "cannot be read", store::error_code())
                                                      : o.error;
    return false;
  }
  // The total and the count of damaged costs come from the report itself and are not summed again
  // from the rows.
  out.total = o.total;
  out.damaged_costs = o.damaged_costs;
  out.subtotals = subtotals_of(out.rows, by);
  return true;
}

}  // namespace vtl::reportcli
