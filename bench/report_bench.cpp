// The expense reports against SQLite: All Records and one family member's
// report written to a file over the same generated history, the store's
// report reading MEDHISTORY in key order, SQLite selecting the same rows in
// the same order and writing the same lines through the same page layout.
// Both files must be equal byte for byte. Then the viewer's load of the All
// Records file: its time and the memory the lines take against the file's
// size.
//
//   vtl_report_bench [--rows 1000000] [--reps 3] [--dir DIR] [--keep]
#include <CLI/CLI.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>

#include "bench/checks.h"
#include "bench/engine.h"
#include "bench/workload.h"
#include "core/dictionary.h"
#include "reports/expense/expense_report.h"
#include "runtime/screen/picture.h"
#include "runtime/text/line_store.h"
#include "runtime/text/text_reader.h"
#include "store/driver.h"
#include "store/fields.h"
#include "store/file_names.h"

namespace vtl::bench {
namespace {

namespace fs = std::filesystem;
namespace n = app::names;

// Binary mode keeps every byte as written, which the byte-for-byte comparison in run depends on. A
// file that cannot be opened reads as an empty string.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// `field` must carry its colon, since the number is parsed from whatever follows it: for "VmHWM:
// 5120 kB" stol skips the blanks, stops at the unit and gives 5120. A field that is not found
// gives 0.
long rss_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return 0;
}

// The store's report, as the report menu runs it (without its screens).
reports::Outcome store_report(const reports::Selection& sel, const fs::path& out) {
  reports::ExpenseReport r(sel);
  require(r.engine().open(out.string()).status == rt::report::OpenOutcome::Status::as_asked, "open " + out.string());
  const reports::Outcome o = r.run({});
  // close comes first in the condition, so the report file is closed even when the run did not
  // finish; either failure ends the benchmark with the report's own error text.
  require(r.engine().close() && o.finished, "store report " + o.error);
  return o;
}

// The same report from SQLite: the rows selected in the report's order, each
// put into the record buffer the page layout prints from.
std::uint64_t sqlite_report(sqlite3* db, const reports::Selection& sel, const fs::path& out) {
  // The layout receives this string before there is a total. The loop rewrites it ahead of each
  // print, and with no rows it stays nine blanks. Declared before the engine, it is also destroyed
  // after it.
  std::string total_text(9, ' ');
  rt::report::Report engine(reports::expense_layout(sel, total_text));
  require(engine.open(out.string()).ok(), "open " + out.string());
  // Both queries return the same five columns in the same order, because the loop below reads them
  // by position. BETWEEN includes both end dates.
  const char* sql = sel.kind == reports::ReportKind::person
                        ? "SELECT personid, medcategory, date, what, cost FROM history "
                          "WHERE personid = ?3 AND date BETWEEN ?1 AND ?2 ORDER BY personid, date"
                        : "SELECT personid, medcategory, date, what, cost FROM history "
                          "WHERE date BETWEEN ?1 AND ?2 ORDER BY date, medcategory";
  sqlite3_stmt* st = nullptr;
  require(sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK, sqlite3_errmsg(db));
  sqlite3_bind_int(st, 1, sel.start);
  sqlite3_bind_int(st, 2, sel.end);
  // SQLITE_STATIC means SQLite keeps the pointer without copying the text, so sel.person_id must
  // stay unchanged until the statement is finalized.
  if (sel.kind == reports::ReportKind::person) sqlite3_bind_text(st, 3, sel.person_id.c_str(), -1, SQLITE_STATIC);
  // The rows go through MEDHISTORY's own record buffer, so the file's declaration is shared with
  // store_report and its contents are overwritten row by row. Nothing here writes the record to
  // the file.
  store::FileDeclaration& h = app::medhistory();
  store::FieldRef person = store::field(h, n::kMhfPersonid), category = store::field(h, n::kMhfMedcategory),
                  date = store::field(h, n::kMhfDate), what = store::field(h, n::kMhfWhat),
                  cost = store::field(h, n::kMhfCost);
  // Summed in whole cents, so no rounding builds up: 1250 and 399 make 1649, shown as 16.49.
  std::int64_t total = 0;
  std::uint64_t rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    // The view points into SQLite's memory and is good only until the next step, so each one is
    // handed to its field at once.
    auto text = [&](int c) {
      return std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                              static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
    };
    person.set_string(text(0));
    category.set_string(text(1));
    date.set_long(sqlite3_column_int(st, 2));
    what.set_string(text(3));
    const std::int64_t cents = sqlite3_column_int64(st, 4);
    cost.set_decimal(rt::Decimal::from_units(cents, 2));
    total += cents;
    total_text = screen::format_money(rt::Decimal::from_units(total, 2));
    require(engine.print(reports::kEntryBlock), "print");
    ++rows;
  }
  sqlite3_finalize(st);
  require(engine.print(reports::kTotalsBlock) && engine.close(), "sqlite report");
  return rows;
}

// The viewer's load in a process of its own (`--load FILE`): the lines of
// the file held as the viewer holds them; prints the seconds, the lines, the
// bytes the list holds and the peak resident set before and after.
int load_child(const std::string& file) {
  // Read before the line list exists. VmHWM is a high-water mark that never falls, so the later
  // reading minus this one is the growth caused by the load.
  const long base = rss_kib("VmHWM:");
  rt::text::LineStore lines;
  rt::text::TextReader reader;
  const double t = seconds_of([&] {
    require(reader.open(file), "open the report file");
    // Room is reserved up front from the file size, taking one line per 40 bytes: a 100 MB file
    // reserves for 2.5 million lines.
    lines.reserve(static_cast<std::size_t>(reader.file_size()), static_cast<std::size_t>(reader.file_size() / 40));
    std::string_view l;
    while (reader.next(l)) require(lines.add(l), "memory for a line");
  });
  std::size_t total_len = 0;
  const double scroll = seconds_of([&] {
    for (std::size_t i = 0; i < lines.size(); ++i) total_len += lines.line(i).size();
  });
  // run reads these six values back with fscanf, so their order and types must match there, and
  // nothing else may go to standard output before them.
  std::printf("%.6f %zu %zu %ld %ld %.6f\n", t, lines.size(), lines.memory(), base, rss_kib("VmHWM:"), scroll);
  return 0;
}

int run(int argc, char** argv) {
  // Handled before the option parser, which does not know --load.
  if (argc == 3 && std::string(argv[1]) == "--load") return load_child(argv[2]);
  CLI::App cli{"Expense reports against SQLite"};
  std::size_t rows_n = 1000000;
  int reps = 3;
  std::string dir_arg;
  bool keep = false;
  cli.add_option("--rows", rows_n, "history entries");
  cli.add_option("--reps", reps, "runs of each report (the best counts)");
  cli.add_option("--dir", dir_arg, "where the files go");
  cli.add_flag("--keep", keep, "keep the files");
  CLI11_PARSE(cli, argc, argv);

  const fs::path dir = dir_arg.empty() ? fs::temp_directory_path() / ("vtl-report-bench-" + std::to_string(::getpid()))
                                       : fs::path(dir_arg);
  fs::create_directories(dir / "store");
  fs::create_directories(dir / "sqlite");
  std::cout << "generating " << rows_n << " entries in " << dir << "\n";
  const auto rows = make_rows(rows_n);
  {
    // Both engines are closed and destroyed at the end of this block, before the same files are
    // opened again for the reports.
    auto s = make_store_engine((dir / "store").string());
    s->create();
    s->bulk_add(rows);
    s->close();
    auto q = make_sqlite_engine((dir / "sqlite").string(), SqliteMode::kSkilled, store_cache_kib());
    q->create();
    q->bulk_add(rows);
    q->close();
  }
  std::map<std::string, int> per_person;
  // Starting from the opposite extremes lets the first row set both. The range lo to hi then takes
  // in every generated entry.
  std::int32_t lo = INT32_MAX, hi = INT32_MIN;
  for (const auto& r : rows) {
    ++per_person[std::string(r.person_text())];
    lo = std::min(lo, r.date);
    hi = std::max(hi, r.date);
  }
  // The member with the most entries gives the longest single-member report; on a tie the lowest
  // ID wins, as the map is in ID order.
  const auto busiest = std::max_element(per_person.begin(), per_person.end(),
                                        [](auto& a, auto& b) { return a.second < b.second; });

  store::set_data_directory((dir / "store").string());
  require(store::open(app::medhistory()) == store::err::kNone, "open MEDHISTORY");
  sqlite3* db = nullptr;
  require(sqlite3_open((dir / "sqlite" / "history.db").string().c_str(), &db) == SQLITE_OK, "open sqlite");
  for (const auto& p : sqlite_pragmas(SqliteMode::kSkilled, store_cache_kib()))
    require(sqlite3_exec(db, p.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, p);

  std::printf("\n%-28s %10s %12s %12s %8s\n", "report", "entries", "store s", "SQLite s", "ratio");
  const struct {
    const char* name;
    reports::Selection sel;
  } cases[] = {
      {"rptall, every entry", {reports::ReportKind::all, lo, hi, "", "", 70496}},
      {"rptperson, one member", {reports::ReportKind::person, lo, hi, "", busiest->first, 70496}},
  };
  for (const auto& c : cases) {
    double ours = 1e300, theirs = 1e300;
    reports::Outcome o;
    std::uint64_t peer_rows = 0;
    // One member's report covers only part of the entries, so it is repeated ten times as often:
    // 30 runs for the default 3.
    const int times = c.sel.kind == reports::ReportKind::person ? reps * 10 : reps;
    for (int i = 0; i < times; ++i) {
      ours = std::min(ours, seconds_of([&] { o = store_report(c.sel, dir / "store.txt"); }));
      theirs = std::min(theirs, seconds_of([&] { peer_rows = sqlite_report(db, c.sel, dir / "sqlite.txt"); }));
    }
    require(static_cast<std::uint64_t>(o.entries) == peer_rows, "same number of entries");
    require(read_all(dir / "store.txt") == read_all(dir / "sqlite.txt"), "both report files equal");
    // The ratio is SQLite's time over the store's, so above 1 the store is faster: 0.5 s against
    // 1.0 s prints 2.00.
    std::printf("%-28s %10d %12.3f %12.3f %8.2f\n", c.name, o.entries, ours, theirs, theirs / ours);
  }
  // Keep the All Records file for the viewer's load.
  store_report(cases[0].sel, dir / "all.txt");
  store::close(app::medhistory());
  sqlite3_close(db);

  const std::uint64_t file_size = fs::file_size(dir / "all.txt");
  // The link is resolved here because inside the shell that popen starts, /proc/self would be
  // another process. A new process is needed since this one still holds all generated rows, which
  // would hide the memory the lines take.
  const std::string cmd = "'" + fs::read_symlink("/proc/self/exe").string() + "' --load '" + (dir / "all.txt").string() + "'";
  FILE* child = ::popen(cmd.c_str(), "r");
  require(child != nullptr, "start the load");
  double load = 0, scroll = 0;
  std::size_t nlines = 0, held = 0;
  long base = 0, peak = 0;
  require(std::fscanf(child, "%lf %zu %zu %ld %ld %lf", &load, &nlines, &held, &base, &peak, &scroll) == 6, "load results");
  // pclose waits for the child and returns its status, so a failure after the figures were printed
  // is noticed too.
  require(::pclose(child) == 0, "the load ran");
  const double mb = static_cast<double>(file_size) / 1e6;
  std::printf("\nviewer load of the rptall file (a process of its own): %zu lines, %.1f MB file, %.3f s\n", nlines, mb, load);
  // The peaks are in KiB and the file size in bytes: 10,000 KiB times 1.024e-3 is 10.24 MB. The
  // last ratio counts only the growth over the starting peak.
  std::printf("lines held: %.1f MB (%.2f x the file); peak resident set %.1f MB over %.1f MB at start: %.2f x the file\n",
              static_cast<double>(held) / 1e6, static_cast<double>(held) / static_cast<double>(file_size),
              static_cast<double>(peak) * 1.024e-3, static_cast<double>(base) * 1.024e-3,
              static_cast<double>(peak - base) * 1024.0 / static_cast<double>(file_size));
  std::printf("every line read back (scrolling end to end): %.3f s\n", scroll);
  // Without --keep the whole directory is removed, including one named with --dir.
  if (!keep) fs::remove_all(dir);
  return 0;
}

}  // namespace
}  // namespace vtl::bench

int main(int argc, char** argv) {
  // The --load child passes through here as well, so its errors become exit status 1, which the
  // parent sees from pclose.
  try {
    return vtl::bench::run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "vtl_report_bench: " << e.what() << "\n";
    return 1;
  }
}
