/*
 * Carries out the three health commands, export, import and due, from checked arguments to the
 * finished output and exit status. Export and due read the household, build their whole result in
 * memory and hand it to reportcli::deliver. Import first parses the Bundle, then opens the
 * existing files for writing, reads the household, makes a plan by comparing the two and adds what
 * the plan holds in one transaction. Each command returns at its first failing step, so the order
 * of the steps decides which complaint the user sees and what has been touched by then.
 */
#include "app/health/commands.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <istream>
#include <sstream>
#include <ostream>

#include "runtime/types/shown_text.h"
#include "app/dbtool/tool_support.h"
#include "app/health/due.h"
#include "app/health/due_formats.h"
#include "app/health/fhir_export.h"
#include "app/health/fhir_import.h"
#include "app/health/input.h"
#include "app/reportcli/commands.h"
#include "core/dictionary.h"
#include "runtime/clock/clock.h"
#include "runtime/fs/file_services.h"
#include "runtime/types/cp437.h"
#include "runtime/types/text.h"
#include "store/file_names.h"
#include "store/driver.h"
#include "store/fields.h"
#include "store/share/transaction.h"

namespace vtl::health {

namespace {

// Export returns kFound when it has warnings and import when the plan is troubled, although the
// output or the records are written in both cases. The due command gives kOk even when its list is
// empty.
constexpr int kOk = 0, kFound = 1, kFailed = 2;

// The wait limit of LOGOUT, in tenths of a second, as the forms use.
constexpr std::uint16_t kLogoutLimit = 2;

void tell_warnings(const std::vector<std::string>& warnings, std::ostream& err) {
  for (const std::string& w : warnings) err << w << '\n';
}

// One takes the singular and everything else the plural, zero included: "1 entry", "0 entries".
std::string plural(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The files an import writes: opened for writing (others denied) when they
// exist, created when the plan adds to them, closed on every way out.
class WriteSet {
 public:
  // Closes what this object opened itself, on early returns too. In import_fhir_command that comes
  // after apply has committed or rolled back, because the set outlives the call.
  ~WriteSet() {
    for (store::FileDeclaration* f : opened_) store::close(*f);
  }
  // False after telling `err` when an existing file cannot be opened.
  bool open_existing(std::ostream& err) {
    // A missing file is passed over here, as the plan may not need it; ensure creates it later if
    // it does. When one file cannot be opened, those opened before it stay in opened_ for the
    // destructor to close.
    for (store::FileDeclaration* f : app::all_files()) {
      if (!rt::file_system().exists(dbtool::data_path(*f))) continue;
      if (!open(*f, err)) return false;
    }
    return true;
  }
  bool ensure(store::FileDeclaration& f, std::ostream& err) {
    // A file that open_existing took is in opened_ already. Opening it again would list it twice,
    // and it would then be passed to logout twice and closed twice.
    if (store::is_open(f)) return true;
    if (const store::ErrorCode e = store::create(f)) {
      err << dbtool::data_path(f) << ": cannot create: " << dbtool::error_text(e) << '\n';
      return false;
    }
    // A created file goes through open like the others, which puts it in opened_ and so into the
    // transaction.
    return open(f, err);
  }
  // The list is handed to store::logout as the files of the transaction, so every ensure call must
  // come before apply.
  std::vector<store::FileDeclaration*>& files() { return opened_; }

 private:
  bool open(store::FileDeclaration& f, std::ostream& err) {
    if (const store::ErrorCode e = store::open(f)) {
      err << dbtool::data_path(f) << ": cannot open: " << dbtool::error_text(e) << '\n';
      err << dbtool::open_advice(e, store::data_directory(), f.label_text());
      return false;
    }
    opened_.push_back(&f);
    return true;
  }
  std::vector<store::FileDeclaration*> opened_;
};

// Adds what the plan holds inside one transaction; on any failure every
// change is undone. Empty when done, else why not.
std::string apply(const ImportPlan& plan, WriteSet& files) {
  if (store::logout(kLogoutLimit, files.files()) != store::err::kNone) {
    // The error text is taken before the rollback, so that it tells of the failed step whatever
    // the rollback does to store::error_code(). The lambda below keeps the same order.
    const std::string why = dbtool::error_text(store::error_code());
    store::rollback_transaction();
    return "the transaction cannot be started: " + why;
  }
  auto failed = [](const std::string& what) {
    const std::string why = what + ": " + dbtool::error_text(store::error_code());
    store::rollback_transaction();
    return why + "; nothing was changed";
  };
  // An entry carries a member ID and a category, so categories and members are added before the
  // entries that may name them. A file whose list in the plan is empty may not be open at all; its
  // loop then runs no add.
  store::FileDeclaration& cats = app::medcategory();
  for (const std::string& c : plan.categories) {
    // The record buffer is shared by all the adds to this file, so it is cleared before each one
    // and nothing is carried over from the record before.
    store::clear_record(cats);
    store::field(cats, app::names::kMcfMedcat).set_string(c);
    if (store::add(cats) != store::err::kNone) return failed("a category cannot be added");
  }
  store::FileDeclaration& people = app::medperson();
  for (const Member& m : plan.members) {
    member_to_record(m, people);
    if (store::add(people) != store::err::kNone) return failed("a member cannot be added");
  }
  store::FileDeclaration& history = app::medhistory();
  for (const Entry& e : plan.entries) {
    entry_to_record(e, history);
    if (store::add(history) != store::err::kNone) return failed("an entry cannot be added");
  }
  if (store::commit_transaction() != store::err::kNone)
    return "the changes cannot be made durable: " + dbtool::error_text(store::error_code()) +
           "; nothing was changed";
  return {};
}

}  // namespace

int export_fhir_command(const ExportArgs& a, std::ostream& out, std::ostream& err) {
  ExportOptions options;
  options.with_ssn = a.with_ssn;
  // Upper-casing comes before the check, so "eur" is accepted and exported as EUR. The check looks
  // at the form alone: three letters from A to Z pass, whether or not such a currency exists.
  options.currency = rt::ascii_upper(a.currency);
  if (options.currency.size() != 3 || options.currency.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos) {
    err << "--currency: \"" << a.currency << "\" is not a currency code of three letters (USD, EUR)\n";
    return kFailed;
  }
  options.today = rt::today();
  Household household;
  std::string error;
  if (!read_household(household, error)) {
    err << error << '\n';
    return kFailed;
  }
  const ExportResult r = export_bundle(household, options);
  // The Bundle goes out before the warnings are told. If it cannot be delivered, the command ends
  // with kFailed and the warnings are not shown.
  if (!reportcli::deliver(r.bundle.dump(1) + "\n", a.output, out, err)) return kFailed;
  tell_warnings(r.warnings, err);
  return r.warnings.empty() ? kOk : kFound;
}

int import_fhir_command(const std::string& source, std::istream& in, std::ostream& out, std::ostream& err) {
  // The messages quote the Bundle's texts: no control byte goes out raw.
  rt::ShownMessages shown_out(out);
  std::string text, error;
  if (!read_input(source, in, text, error)) {
    err << (source == "-" ? std::string("standard input") : rt::shown_argument(source)) << ": " << error << '\n';
    return kFailed;
  }
  nlohmann::json bundle;
  if (!parse_bundle(text, bundle, error)) {
    err << (source == "-" ? std::string("standard input") : rt::shown_argument(source)) << ": " << error
        << "; nothing imported\n";
    return kFailed;
  }
  WriteSet files;
  // The existing files are held for writing before the household is read, so the plan is made from
  // records that other programs cannot change before apply adds to them. It also means that a file
  // in use stops the import even when the Bundle would add nothing.
  if (!files.open_existing(err)) return kFailed;
  Household household;
  if (!read_household(household, error)) {
    err << error << '\n';
    return kFailed;
  }
  const ImportPlan plan = plan_import(bundle, household);
  // The plan's lines are shown before anything is written, so they tell what was intended; if a
  // later step fails, the message on `err` and the status kFailed say that it was not done.
  for (const std::string& line : plan.lines) out << line << '\n';
  // With nothing to add, no file is created and no transaction started, and the summary below is
  // still written. Otherwise a file is created just when the plan has records for it.
  if (!plan.categories.empty() || !plan.members.empty() || !plan.entries.empty()) {
    if ((!plan.categories.empty() && !files.ensure(app::medcategory(), err)) ||
        (!plan.members.empty() && !files.ensure(app::medperson(), err)) ||
        (!plan.entries.empty() && !files.ensure(app::medhistory(), err)))
      return kFailed;
    if (std::string why = apply(plan, files); !why.empty()) {
      err << why << '\n';
      return kFailed;
    }
  }
  // The counts come from the plan, not from the store. They hold because this point is reached
  // when apply succeeded or there was nothing to add.
  out << "added " << plural(plan.members.size(), "member", "members") << ", "
      << plural(plan.entries.size(), "entry", "entries") << ", "
      << plural(plan.categories.size(), "category", "categories") << "; matched "
      << plural(plan.matched_members, "member", "members") << ", "
      << plural(plan.matched_entries, "entry", "entries") << "; skipped "
      << plural(plan.skipped + plan.not_kept, "resource", "resources") << '\n';
  return plan.troubled ? kFound : kOk;
}

int due_command(const DueArgs& a, std::ostream& out, std::ostream& err) {
  std::int32_t as_of = rt::today();
  if (!a.as_of.empty()) {
    const auto d = rt::parse_iso_date(a.as_of);
    if (!d) {
      err << "--as-of: \"" << a.as_of << "\" is not a date; give it as YYYY-MM-DD (1994-05-01)\n";
      return kFailed;
    }
    as_of = *d;
  }
  // The options are checked before any file is read, so a wrong option is reported even where
  // DUE.CTL is missing.
  if (a.events && a.format != DueFormat::ics) {
    err << "--events: only the ics format takes it\n";
    return kFailed;
  }
  if (a.within < 0 || a.within > 3660) {
    err << "--within: give a number of days from 0 to 3660\n";
    return kFailed;
  }
  std::string person, why;
  // Member IDs are kept in code page 437, so the ID from the command line is converted before it
  // is compared. The messages quote a.person as it was typed.
  if (!rt::utf8_to_cp437(a.person, person, why)) {
    err << "--person: " << why << '\n';
    return kFailed;
  }
  const std::string dir = store::data_directory();
  // Without a data directory the bare name is used, which means the current folder.
  const std::string control = (dir.empty() ? std::string() : dir + "/") + "DUE.CTL";
  std::string text, error;
  // The path ends in DUE.CTL and so is never "-". The empty stream just fills the parameter for
  // standard input.
  std::istringstream no_input;
  if (!read_input(control, no_input, text, error, false)) {
    err << rt::shown_argument(control) << ": " << error
        << "\nDUE.CTL names the intervals of the check-ups, a line each, for instance:\n"
           "  Dental = 6 months\n  Eye Care = 1 year\n  Immunizations / Tetanus = 10 years\n";
    return kFailed;
  }
  std::vector<DueRule> rules;
  if (!parse_due_rules(text, rules, error)) {
    err << rt::shown_argument(control) << " " << error << '\n';
    return kFailed;
  }
  Household household;
  if (!read_household(household, error)) {
    err << error << '\n';
    return kFailed;
  }
  // An unknown ID is refused, as an empty list would read as if nothing were due for that member.
  // The ID must be in the member file; entries under it are not enough.
  if (!person.empty()) {
    bool known = false;
    for (const Member& m : household.members) known = known || same_text(m.id, person);
    if (!known) {
      err << "--person: no member has the ID \"" << a.person << "\"\n";
      return kFailed;
    }
  }
  // The items point into `household` and `rules`, so both must stay alive and unchanged until the
  // bytes are made.
  const std::vector<DueItem> items = due_items(household, rules, as_of, a.within, person);
  std::string bytes;
  switch (a.format) {
    case DueFormat::txt: bytes = due_txt(items, as_of); break;
    case DueFormat::csv: bytes = due_csv(items); break;
    case DueFormat::json: bytes = due_json(items, as_of); break;
    case DueFormat::ics: {
      // DTSTAMP is the real time of the run in UTC, also when --as-of asks about another day. With
      // a four-digit year it takes 16 characters and the closing null.
      const std::time_t now = std::time(nullptr);
      std::tm utc{};
      gmtime_r(&now, &utc);
      char stamp[32];
      std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
      bytes = due_ics(items, a.events, stamp);
      break;
    }
  }
  return reportcli::deliver(bytes, a.output, out, err) ? kOk : kFailed;
}

}  // namespace vtl::health
