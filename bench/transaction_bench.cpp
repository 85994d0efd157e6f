// The cost of the transaction log: a PUT inside LOGOUT/COMMIT against a
// plain PUT (both durable: every write committed), and the rename of a
// category used by 10,000 history entries as the category form does it,
// against SQLite doing the same work (WAL, synchronous=FULL: an UPDATE in
// autocommit, in BEGIN/COMMIT, and one UPDATE of every entry in one
// transaction). Every result is checked.
//
//   vtl_txn_bench [--puts 300] [--entries 10000] [--dir DIR]
#include <CLI/CLI.hpp>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "bench/checks.h"
#include "core/dictionary.h"
#include "store/driver.h"
#include "store/fields.h"
#include "store/file_names.h"
#include "store/share/transaction.h"
#include "ui/related/related_records.h"

namespace {

namespace fs = std::filesystem;
namespace n = vtl::app::names;
using namespace vtl;
using bench::require;
using bench::seconds_of;

// Cycles through 200 IDs: 0 gives "00001", 199 gives "00200" and 200 gives "00001" again. Both
// engines are filled through it, so their rows match.
std::string person_of(int i) {
  char b[8];
  std::snprintf(b, sizeof b, "%05d", i % 200 + 1);
  return b;
}

// --- the store -----------------------------------------------------------------

struct StoreRun {
  // Seconds for each whole workload, not for a single write; run_store and run_sqlite fill the
  // same three so that main can compare them.
  double plain = 0, logged = 0, rename = 0;
};

// Creates both files and fills them with two categories and their history. The fifth of extra
// entries under "Dental" is there for the rename to leave alone: 10,000 entries make 12,000
// records, of which the first 10,000 are "Flu".
void store_fill(int entries) {
  store::FileDeclaration& h = app::medhistory();
  store::FileDeclaration& c = app::medcategory();
  for (store::FileDeclaration* f : {&h, &c}) {
    require(store::create(*f) == 0, "CREATE");
    require(store::open(*f) == 0, "OPEN");
  }
  // "Flu" has to be added first, because run_store later fetches category record 1 as the one to
  // rename.
  for (const char* name : {"Flu", "Dental"}) {
    store::clear_record(c);
    store::field(c, n::kMcfMedcat).set_string(name);
    require(store::add(c) == 0, "ADD category");
  }
  store::stream(h);
  for (int i = 0; i < entries + entries / 5; ++i) {
    store::clear_record(h);
    store::field(h, n::kMhfPersonid).set_string(person_of(i));
    store::field(h, n::kMhfMedcategory).set_string(i < entries ? "Flu" : "Dental");
    store::field(h, n::kMhfDate).set_long(70000 + i % 3000);
    store::field(h, n::kMhfWhat).set_string("visit");
    require(store::add(h) == 0, "ADD");
  }
  // Ends the bulk adding begun with stream() before any timing starts, so its cost does not fall
  // on the first PUTs.
  require(store::flush(h) == 0, "FLUSH");
}

StoreRun run_store(const std::string& dir, int puts, int entries) {
  store::set_data_directory(dir);
  store_fill(entries);
  store::FileDeclaration& h = app::medhistory();
  auto put_one = [&](int i) {
    // Steps of 37 spread the writes over the file, and the remainder keeps the number within 1 to
    // entries, which are all "Flu" records. With 10,000 entries, i = 1 gets record 38 and i = 300
    // gets 1101.
    require(store::get(h, static_cast<store::RecordNumber>(1 + (i * 37) % entries)) == 0, "GET");
    store::field(h, n::kMhfWhat).set_string("changed " + std::to_string(i));
    require(store::put(h) == 0, "PUT");
  };
  StoreRun r;
  r.plain = seconds_of([&] {
    for (int i = 0; i < puts; ++i) put_one(i);
  });
  store::FileDeclaration* files[] = {&h};
  r.logged = seconds_of([&] {
    for (int i = 0; i < puts; ++i) {
      require(store::logout(2, files) == 0, "LOGOUT");
      // Numbering goes on from the plain run, so with 300 puts the first logged one writes
      // "changed 300" and no text from the plain run is used again.
      put_one(i + puts);
      require(store::commit_transaction() == 0, "COMMIT");
    }
  });
  store::FileDeclaration& c = app::medcategory();
  require(store::get(c, store::RecordNumber{1}) == 0, "GET category");
  // Only the record buffer changes here. The new name reaches the file when change_with_references
  // calls the lambda that puts c, so that write is part of the timed work.
  store::field(c, n::kMcfMedcat).set_string("Cold");
  ui::ChangeOutcome out;
  r.rename = seconds_of([&] {
    out = ui::change_with_references(ui::category_rule(), "Flu", "Cold", [&] { return store::put(c); });
  });
  // The exact count shows that no "Flu" entry was missed and that the "Dental" ones were not
  // counted.
  require(out.end == ui::ChangeEnd::done && out.renamed == entries, "every entry renamed");
  require(!fs::exists(fs::path(dir) / "MEDHISTO.LOG"), "no log left");
  for (store::FileDeclaration* f : {&h, &c}) store::close(*f);
  store::set_data_directory("");
  return r;
}

// --- SQLite ----------------------------------------------------------------------

struct Sqlite {
  sqlite3* db = nullptr;
  explicit Sqlite(const std::string& path) {
    require(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "sqlite open");
    // In WAL mode, synchronous=FULL syncs the log at every commit, which makes each autocommit
    // UPDATE durable like the PUT it is compared with.
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
  }
  ~Sqlite() { sqlite3_close(db); }
  void exec(const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
      // The message belongs to SQLite and must be released with sqlite3_free, so it is copied
      // before the throw.
      std::string m = msg ? msg : "?";
      sqlite3_free(msg);
      throw std::runtime_error(std::string(sql) + ": " + m);
    }
  }
};

StoreRun run_sqlite(const std::string& dir, int puts, int entries) {
  Sqlite s((fs::path(dir) / "history.db").string());
  s.exec("CREATE TABLE category(name TEXT COLLATE NOCASE UNIQUE)");
  s.exec("CREATE TABLE history(personid TEXT, medcategory TEXT COLLATE NOCASE, date INTEGER, what TEXT)");
  s.exec("CREATE INDEX persidorder ON history(personid, date)");
  s.exec("CREATE INDEX dateorder ON history(date, medcategory)");
  // The column what is in none of the three indexes, so the single-row updates change only the
  // table, while the rename also has to move entries in dateorder and categoryorder.
  s.exec("CREATE INDEX categoryorder ON history(medcategory, date, personid)");
  s.exec("INSERT INTO category VALUES('Flu'), ('Dental')");
  // One transaction around the whole fill; in autocommit each row would be a commit with its own
  // sync.
  s.exec("BEGIN");
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(s.db, "INSERT INTO history VALUES(?1, ?2, ?3, 'visit')", -1, &ins, nullptr);
  for (int i = 0; i < entries + entries / 5; ++i) {
    const std::string p = person_of(i);
    // SQLITE_TRANSIENT makes SQLite copy the text, since p is gone after this pass. The category
    // names are literals and need no copy.
    sqlite3_bind_text(ins, 1, p.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(ins, 2, i < entries ? "Flu" : "Dental", -1, SQLITE_STATIC);
    sqlite3_bind_int(ins, 3, 70000 + i % 3000);
    require(sqlite3_step(ins) == SQLITE_DONE, "insert");
    sqlite3_reset(ins);
  }
  sqlite3_finalize(ins);
  s.exec("COMMIT");
  sqlite3_stmt* up = nullptr;
  // The rows went into an empty table one by one, so rowids run from 1 in insertion order and
  // match the record numbers used in run_store.
  sqlite3_prepare_v2(s.db, "UPDATE history SET what = ?1 WHERE rowid = ?2", -1, &up, nullptr);
  auto put_one = [&](int i) {
    const std::string w = "changed " + std::to_string(i);
    sqlite3_bind_text(up, 1, w.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(up, 2, 1 + (i * 37) % entries);
    // An UPDATE that matches no row also ends in SQLITE_DONE, so the change count has to prove
    // that one row was written.
    require(sqlite3_step(up) == SQLITE_DONE && sqlite3_changes(s.db) == 1, "update");
    sqlite3_reset(up);
  };
  StoreRun r;
  r.plain = seconds_of([&] {
    for (int i = 0; i < puts; ++i) put_one(i);
  });
  r.logged = seconds_of([&] {
    for (int i = 0; i < puts; ++i) {
      s.exec("BEGIN");
      put_one(i + puts);
      s.exec("COMMIT");
    }
  });
  // Must come before the Sqlite destructor, as sqlite3_close refuses to close a connection that
  // still has prepared statements.
  sqlite3_finalize(up);
  int renamed = 0;
  r.rename = seconds_of([&] {
    s.exec("BEGIN");
    s.exec("UPDATE history SET medcategory = 'Cold' WHERE medcategory = 'Flu'");
    // Read before the next UPDATE, which would replace the count with that of the category table.
    renamed = sqlite3_changes(s.db);
    s.exec("UPDATE category SET name = 'Cold' WHERE name = 'Flu'");
    s.exec("COMMIT");
  });
  require(renamed == entries, "every row renamed");
  return r;
}

// The ratio is SQLite's time over the store's, so above 1 the store is faster: 0.5 s against 1.0 s
// prints 2.00.
void line(const char* what, double ours, double theirs) {
  std::printf("| %-44s | %10.4f s | %10.4f s | %6.2f |\n", what, ours, theirs, theirs / ours);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"The transaction log's cost against SQLite"};
  int puts = 300, entries = 10000;
  std::string dir;
  cli.add_option("--puts", puts, "PUTs of each kind")->capture_default_str();
  cli.add_option("--entries", entries, "History entries the renamed category has")->capture_default_str();
  cli.add_option("--dir", dir, "Where the files go (default: a new temporary folder)");
  CLI11_PARSE(cli, argc, argv);
  // The process ID keeps runs at the same time apart. Only this temporary folder is deleted at the
  // end, after success or failure; one given with --dir stays with its files.
  const fs::path root = dir.empty() ? fs::temp_directory_path() / ("vtl-txn-bench-" + std::to_string(::getpid()))
                                    : fs::path(dir);
  fs::create_directories(root / "store");
  fs::create_directories(root / "sqlite");
  try {
    const StoreRun ours = run_store((root / "store").string(), puts, entries);
    const StoreRun theirs = run_sqlite((root / "sqlite").string(), puts, entries);
    std::printf("| %-44s | %12s | %12s | %6s |\n", "workload", "store", "SQLite", "ratio");
    // Each rule is its column's width plus the two spaces around it: 44 + 2, 12 + 2 and 6 + 2.
    std::printf("|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(14, '-').c_str(),
                std::string(14, '-').c_str(), std::string(8, '-').c_str());
    const std::string p = std::to_string(puts);
    line((p + " durable PUTs / autocommit UPDATEs").c_str(), ours.plain, theirs.plain);
    line((p + " PUTs in LOGOUT/COMMIT / BEGIN..COMMIT").c_str(), ours.logged, theirs.logged);
    line(("rename over " + std::to_string(entries) + " entries").c_str(), ours.rename, theirs.rename);
    std::printf("logged PUT costs %.2f times a plain one (SQLite: %.2f)\n", ours.logged / ours.plain,
                theirs.logged / theirs.plain);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vtl_txn_bench: %s\n", e.what());
    if (dir.empty()) fs::remove_all(root);
    return 1;
  }
  if (dir.empty()) fs::remove_all(root);
  return 0;
}
