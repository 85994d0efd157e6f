// The search of the lists and of `vitalogue search` over a history of N
// entries of 100 family members, against SQLite doing the same search in
// the same run: a text that no entry holds, so that every entry is read.
//
//   store, list     `/` and the text in `viewall` on the virtual screen (every
//                   entry in the range), from Enter to the "Not found" note;
//                   the record test of each entry as the list makes it
//                   (description, notes, category, member ID, and the IDs
//                   of the members whose names hold the text, read once)
//   store, command  `vitalogue search TEXT` in process (exit 1, no row)
//   SQLite LIKE     the same columns of the skilled set-up's table
//                   (bench/README.md): `what`, `notes`, `medcategory` and
//                   `personid` LIKE '%TEXT%', or `personid` among the members
//                   whose first or last name is LIKE it; count 0
//   SQLite FTS5     for information: an FTS5 index of the four columns (its
//                   build not timed) and a MATCH of the text; count 0
//
// Each figure is the best of several runs. Target: the store's searches
// under half a second at 1,000,000 entries.
//
//   vtl_search_bench [--sizes 1000000] [--dir DIR] [--keep]
#include <CLI/CLI.hpp>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "app/reportcli/search.h"
#include "bench/checks.h"
#include "bench/engine.h"
#include "bench/list_fixture.h"
#include "bench/workload.h"
#include "core/dictionary.h"
#include "core/globals.h"
#include "runtime/screen/console.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/virtual_backend.h"
#include "store/driver.h"
#include "store/fields.h"
#include "store/file_names.h"
#include "ui/history/history.h"
#include "ui/list/list_engine.h"

namespace vtl::bench {

namespace {

namespace fs = std::filesystem;
namespace keys = screen::keys;
namespace n = app::names;
using Clock = std::chrono::steady_clock;

constexpr int kMembers = 100;
constexpr int kRuns = 3;
// No entry, member or category holds it.
constexpr const char* kText = "zqxjv";

// One search in viewall on the virtual screen, from Enter on the search
// line to the list waiting again with the "Not found" note.
double list_search() {
  screen::VirtualBackend vb;
  screen::Console console(vb);
  console.set_today([] { return 60000; });
  Clock::time_point start;
  double took = 0;
  vb.key('/');
  vb.type(kText);
  vb.then([&] { start = Clock::now(); });
  vb.key(keys::kEnter);
  vb.then([&] {
    took = std::chrono::duration<double>(Clock::now() - start).count();
    require(vb.snapshot().find(std::string("Not found: ") + kText).has_value(), "the search found nothing");
  });
  vb.key(keys::kEsc);
  ui::initialize_list_module();
  ui::viewall();
  require(vb.pending() == 0, "the script ran to its end");
  return took;
}

double command_search() {
  std::ostringstream out, err;
  reportcli::SearchArgs args;
  args.text = kText;
  const auto t0 = Clock::now();
  const int status = reportcli::search_command(args, out, err);
  const double took = std::chrono::duration<double>(Clock::now() - t0).count();
  require(status == 1 && out.str().empty(), "the command found nothing (exit 1): " + err.str());
  return took;
}

class SqliteSearch {
 public:
  explicit SqliteSearch(const std::string& path) {
    require(sqlite3_open(path.c_str(), &db_) == SQLITE_OK, "SQLite opened");
    for (const std::string& p : sqlite_pragmas(SqliteMode::kSkilled, store_cache_kib())) exec(p);
    exec("CREATE TABLE IF NOT EXISTS person(personid TEXT COLLATE NOCASE, lastname TEXT, firstname TEXT)");
    exec("DELETE FROM person");
    for (int i = 0; i < kMembers; ++i)
      exec("INSERT INTO person VALUES('" + member_id(i) + "', 'Member " + std::to_string(1000 + i) + "', 'Pat')");
  }
  ~SqliteSearch() { sqlite3_close(db_); }

  double like() {
    return count_query(
        "SELECT count(*) FROM history WHERE what LIKE ?1 OR notes LIKE ?1 OR medcategory LIKE ?1 OR personid LIKE ?1"
        " OR personid IN (SELECT personid FROM person WHERE firstname LIKE ?1 OR lastname LIKE ?1)",
        std::string("%") + kText + "%");
  }
  double fts() {
    if (!fts_built_) {
      exec("DROP TABLE IF EXISTS history_fts");
      exec("CREATE VIRTUAL TABLE history_fts USING fts5(what, notes, medcategory, personid, content='history',"
           " content_rowid='rowid')");
      exec("INSERT INTO history_fts(history_fts) VALUES('rebuild')");
      fts_built_ = true;
    }
    return count_query("SELECT count(*) FROM history_fts WHERE history_fts MATCH ?1", std::string("\"") + kText + "\"");
  }

 private:
  void exec(const std::string& sql) {
    require(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, sql + ": " + sqlite3_errmsg(db_));
  }
  double count_query(const std::string& sql, const std::string& arg) {
    sqlite3_stmt* s = nullptr;
    require(sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) == SQLITE_OK, sql);
    sqlite3_bind_text(s, 1, arg.c_str(), -1, SQLITE_TRANSIENT);
    const auto t0 = Clock::now();
    require(sqlite3_step(s) == SQLITE_ROW, "a count");
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    require(sqlite3_column_int64(s, 0) == 0, "SQLite found nothing");
    sqlite3_finalize(s);
    return took;
  }

  sqlite3* db_ = nullptr;
  bool fts_built_ = false;
};

double best_of(const std::function<double()>& run) {
  double best = 1e300;
  for (int i = 0; i < kRuns; ++i) best = std::min(best, run());
  return best;
}

bool g_list_only = false;  // --list-only: the list's search alone (for profiling)

void run_size(const fs::path& root, std::size_t count) {
  const fs::path dir = root / ("n" + std::to_string(count));
  const std::vector<HistoryRow> rows = make_list_household(dir, count, kMembers, SqliteMode::kSkilled);
  const double list = best_of(list_search);
  if (g_list_only) {
    std::printf("%-15s %9zu %10.1f ms\n", "list search", count, list * 1e3);
    return;
  }
  for (store::FileDeclaration* f : app::all_files())
    if (store::is_open(*f)) store::close(*f);
  const double command = best_of(command_search);
  SqliteSearch peer((dir / "sqlite" / "history.db").string());
  const double like = best_of([&] { return peer.like(); });
  const double fts = best_of([&] { return peer.fts(); });
  auto line = [&](const char* what, double ours) {
    std::printf("%-15s %9zu %10.1f ms %10.1f ms %7.2f %s\n", what, count, ours * 1e3, like * 1e3, like / ours,
                ours < 0.5 ? "ok" : "OVER 0.5 s");
  };
  line("list search", list);
  line("search command", command);
  std::printf("%-15s %9zu %10s    %10.1f ms  (SQLite FTS5 MATCH, for information)\n", "", count, "", fts * 1e3);
}

}  // namespace

}  // namespace vtl::bench

int main(int argc, char** argv) {
  using namespace vtl::bench;
  CLI::App cli{"The lists' search and vitalogue search against SQLite's LIKE"};
  std::vector<std::size_t> sizes{1'000'000};
  std::string dir;
  bool keep = false;
  cli.add_option("--sizes", sizes, "entry counts")->delimiter(',');
  cli.add_option("--dir", dir, "where the files go");
  cli.add_flag("--keep", keep, "keep the files");
  cli.add_flag("--list-only", g_list_only, "time the list's search alone (for profiling)");
  CLI11_PARSE(cli, argc, argv);
  const fs::path root = dir.empty() ? fs::temp_directory_path() / ("vtl-search-bench-" + std::to_string(getpid()))
                                    : fs::path(dir);
  try {
    vtl::app::initialize_globals();
    std::printf("%-15s %9s %13s %13s %7s\n", "search", "entries", "vitalogue", "SQLite LIKE", "ratio");
    for (std::size_t count : sizes) run_size(root, count);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vtl_search_bench: %s\n", e.what());
    if (!keep) fs::remove_all(root);
    return 1;
  }
  if (!keep) fs::remove_all(root);
  return 0;
}
