// Page times of the history lists: from a key to the finished page of
// `viewall` and `viewperson`, run on the virtual screen over a history of N
// entries of 100 family members, and the same pages as SQLite queries of
// the fair set-up (bench/README.md) in the same run.
//
// A page is: the first page (from the key that opens the list), PgDn (a
// page further on), Ctrl+PgDn (the last page) and Ctrl+PgUp (the first page
// again). Each figure is the best of several runs of the whole sequence;
// PgDn is the mean of the page turns in a run. Every page is checked to be
// full and, for `viewperson`, to belong to the chosen member.
//
//   vtl_page_bench [--sizes 10000,1000000] [--dir DIR] [--keep]
#include <CLI/CLI.hpp>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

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
#include "runtime/screen/strings.h"
#include "ui/common/browse.h"
#include "ui/history/history.h"
#include "ui/history/history_lines.h"
#include "ui/history/history_screens.h"
#include "ui/list/line_list.h"
#include "ui/list/list_engine.h"
#include "ui/list/list_source.h"

namespace vtl::bench {

namespace {

namespace fs = std::filesystem;
namespace keys = screen::keys;
namespace n = app::names;
using Clock = std::chrono::steady_clock;

constexpr int kMembers = 100;
constexpr int kChosen = 50;  // the member viewperson shows, in the middle of the key
constexpr int kPageTurns = 5;
constexpr int kRuns = 5;
constexpr int kEntryLines = 8;  // entry lines of a page of either list

struct PageTimes {
  double first = 1e300, down = 1e300, last = 1e300, top = 1e300;  // seconds, best run
  void keep_best(const PageTimes& run) {
    first = std::min(first, run.first);
    down = std::min(down, run.down);
    last = std::min(last, run.last);
    top = std::min(top, run.top);
  }
};

// Entry lines the snapshot shows from `row` at column `col`.
int lines_shown(const screen::Snapshot& s, int row, int col) {
  int count = 0;
  for (int r = row; r < row + kEntryLines; ++r)
    if (s.text(r, col, 8).find('/') != std::string::npos) ++count;
  return count;
}

// One run of a list on the virtual screen. `open_key` is the key whose page
// is the first one (0: the list's start is).
PageTimes run_list(const std::function<void()>& list, int open_key, int first_row, int col,
                   const std::function<void(const screen::Snapshot&)>& check) {
  screen::VirtualBackend vb;
  screen::Console console(vb);
  console.set_today([] { return 60000; });
  PageTimes t;
  Clock::time_point start;
  auto mark = [&] { start = Clock::now(); };
  auto took = [&](double& into, bool add = false) {
    vb.then([&, add] {
      const double s = std::chrono::duration<double>(Clock::now() - start).count();
      into = add ? into + s : s;
      const screen::Snapshot page = vb.snapshot();
      require(lines_shown(page, first_row, col) == kEntryLines, "a full page");
      check(page);
    });
  };
  if (open_key != 0) {
    vb.then(mark);
    vb.key(open_key);
  }
  took(t.first);
  vb.key(keys::kPgDn);  // the highlight to the last line; reads nothing
  t.down = 0;
  for (int i = 0; i < kPageTurns; ++i) {
    vb.then(mark);
    vb.key(keys::kPgDn);
    took(t.down, true);
  }
  vb.then(mark);
  vb.key(keys::kCtrlPgDn);
  took(t.last);
  vb.then(mark);
  vb.key(keys::kCtrlPgUp);
  took(t.top);
  vb.key(keys::kEsc);
  ui::initialize_list_module();
  if (open_key == 0) mark();
  list();
  require(vb.pending() == 0, "the script ran to its end");
  t.down /= kPageTurns;
  return t;
}

PageTimes store_pages(bool person) {
  PageTimes best;
  for (int run = 0; run < kRuns; ++run) {
    if (person) {
      // viewperson's window is at row 3, column 2: entry lines from row 11,
      // the member's ID at row 5, column 70.
      best.keep_best(run_list(ui::viewperson, keys::kEnter, 11, 5, [](const screen::Snapshot& s) {
        require(s.text(5, 70, 5) == member_id(kChosen), "the chosen member's entries");
      }));
    } else {
      // viewall's window is at row 4, column 2: entry lines from row 11.
      best.keep_best(run_list(ui::viewall, 0, 11, 5, [](const screen::Snapshot&) {}));
    }
  }
  return best;
}

// For comparison: the first page of the chosen member read from the start
// of MHF:PERSIDORDER, every entry before the member's read and skipped (as
// a list without a key range would).
double whole_key_first_page() {
  screen::VirtualBackend vb;
  screen::Console console(vb);
  store::FileDeclaration& history = app::medhistory();
  ui::LineList lines(ui::history_layout(ui::HistoryList::person).width);
  screen::Screen scr(ui::viewperson_screen());
  scr.bind_list(ui::viewperson_fields::kList, lines.lines);
  scr.open();
  for (std::string_view h : ui::history_layout(ui::HistoryList::person).headings) lines.add(h);
  ui::StoreListSource source(history, app::key(n::kMhfPersidorder));
  ui::Browse browse(scr, {.list = ui::viewperson_fields::kList, .exit = ui::viewperson_fields::kExit}, lines,
                    source);
  const std::string id = member_id(kChosen);
  browse.accept_record = [&] {
    return screen::trim_right(store::field(history, n::kMhfPersonid).text()) == id;
  };
  browse.format = [&] { lines.buffer = ui::history_line(ui::HistoryList::person, history); };
  browse.act = [](int) { return true; };
  browse.empty = [] { return true; };
  Clock::time_point start = Clock::now();
  double took = 0;
  vb.then([&] {
    took = std::chrono::duration<double>(Clock::now() - start).count();
    require(lines_shown(vb.snapshot(), 11, 5) == kEntryLines, "a full page read from the start of the key");
  });
  vb.key(keys::kEsc);
  ui::initialize_list_module();
  scr.select(ui::viewperson_fields::kList);
  browse.run();
  return took;
}

// The same pages in SQLite: 8 rows a page, the next page after the last
// row shown (keyset paging), the last page in descending order.
class SqlitePages {
 public:
  explicit SqlitePages(const std::string& path) {
    require(sqlite3_open(path.c_str(), &db_) == SQLITE_OK, "SQLite opened");
    for (const std::string& p : sqlite_pragmas(SqliteMode::kExclusive, store_cache_kib())) exec(p);
  }
  ~SqlitePages() { sqlite3_close(db_); }

  PageTimes pages(bool person) {
    const std::string where = person ? "personid = ?3 AND date BETWEEN ?1 AND ?2" : "date BETWEEN ?1 AND ?2";
    const std::string order = person ? "date" : "date, medcategory";
    const std::string order_desc = person ? "date DESC" : "date DESC, medcategory DESC";
    const std::string after = person ? "(date, rowid) > (?4, ?6)" : "(date, medcategory, rowid) > (?4, ?5, ?6)";
    const std::string cols = "SELECT date, medcategory, personid, what, rowid FROM history WHERE ";
    sqlite3_stmt* first = prepare(cols + where + " ORDER BY " + order + " LIMIT 8");
    sqlite3_stmt* next = prepare(cols + where + " AND " + after + " ORDER BY " + order + ", rowid LIMIT 8");
    sqlite3_stmt* last = prepare(cols + where + " ORDER BY " + order_desc + " LIMIT 8");
    PageTimes best;
    for (int run = 0; run < kRuns; ++run) {
      PageTimes t;
      t.first = timed([&] { page(first, person); });
      t.down = 0;
      for (int i = 0; i < kPageTurns; ++i) t.down += timed([&] { page(next, person); });
      t.down /= kPageTurns;
      t.last = timed([&] { page(last, person); });
      t.top = timed([&] { page(first, person); });
      best.keep_best(t);
    }
    for (sqlite3_stmt* s : {first, next, last}) sqlite3_finalize(s);
    return best;
  }

 private:
  void exec(const std::string& sql) {
    require(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, sql);
  }
  sqlite3_stmt* prepare(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    require(sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) == SQLITE_OK, sql);
    return s;
  }
  static double timed(const std::function<void()>& work) {
    const auto t0 = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - t0).count();
  }
  // Runs a page query and formats its rows as the list does; the last row
  // becomes the start of the next page.
  void page(sqlite3_stmt* s, bool person) {
    sqlite3_bind_int(s, 1, app::startdate);
    sqlite3_bind_int(s, 2, app::enddate);
    const std::string id = member_id(kChosen);
    if (person) sqlite3_bind_text(s, 3, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(s, 4, last_date_);
    sqlite3_bind_text(s, 5, last_category_.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 6, last_rowid_);
    int rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::string line = std::to_string(sqlite3_column_int(s, 0));
      for (int c = 1; c <= 3; ++c) line += reinterpret_cast<const char*>(sqlite3_column_text(s, c));
      last_date_ = sqlite3_column_int(s, 0);
      last_category_ = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
      last_rowid_ = sqlite3_column_int64(s, 4);
      lines_.push_back(std::move(line));
      ++rows;
    }
    sqlite3_reset(s);
    require(rows == kEntryLines, "SQLite: a full page");
    lines_.clear();
  }

  sqlite3* db_ = nullptr;
  std::int32_t last_date_ = 0;
  std::string last_category_;
  std::int64_t last_rowid_ = 0;
  std::vector<std::string> lines_;
};

void print(const char* list, std::size_t n, const char* page, double ours, double sqlite) {
  std::printf("%-11s %9zu  %-10s %9.3f ms %9.3f ms %7.2f %s\n", list, n, page, ours * 1e3, sqlite * 1e3,
              sqlite / ours, ours < 0.002 ? "ok" : "OVER 2 ms");
}

void run_size(const fs::path& root, std::size_t count) {
  const fs::path dir = root / ("n" + std::to_string(count));
  const std::vector<HistoryRow> rows = make_list_household(dir, count, kMembers, SqliteMode::kExclusive, kChosen);

  for (bool person : {false, true}) {
    const PageTimes ours = store_pages(person);
    SqlitePages peer((dir / "sqlite" / "history.db").string());
    const PageTimes theirs = peer.pages(person);
    const char* name = person ? "viewperson" : "viewall";
    print(name, count, "first", ours.first, theirs.first);
    print(name, count, "PgDn", ours.down, theirs.down);
    print(name, count, "Ctrl+PgDn", ours.last, theirs.last);
    print(name, count, "Ctrl+PgUp", ours.top, theirs.top);
  }
  double whole = 1e300;
  for (int run = 0; run < kRuns; ++run) whole = std::min(whole, whole_key_first_page());
  std::printf("%-11s %9zu  %-10s %9.3f ms   (the member's first page read from the start of the key)\n",
              "viewperson", count, "first", whole * 1e3);
  for (store::FileDeclaration* f : app::all_files())
    if (store::is_open(*f)) store::close(*f);
}

}  // namespace

}  // namespace vtl::bench

int main(int argc, char** argv) {
  using namespace vtl::bench;
  CLI::App cli{"Page times of the history lists against SQLite"};
  std::vector<std::size_t> sizes{10'000, 1'000'000};
  std::string dir;
  bool keep = false;
  cli.add_option("--sizes", sizes, "entry counts")->delimiter(',');
  cli.add_option("--dir", dir, "where the files go");
  cli.add_flag("--keep", keep, "keep the files");
  CLI11_PARSE(cli, argc, argv);
  const fs::path root = dir.empty() ? fs::temp_directory_path() / ("vtl-page-bench-" + std::to_string(getpid()))
                                    : fs::path(dir);
  try {
    vtl::app::initialize_globals();
    std::printf("%-11s %9s  %-10s %12s %12s %7s\n", "list", "entries", "page", "vitalogue", "SQLite", "ratio");
    for (std::size_t count : sizes) run_size(root, count);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vtl_page_bench: %s\n", e.what());
    if (!keep) fs::remove_all(root);
    return 1;
  }
  if (!keep) fs::remove_all(root);
  return 0;
}
