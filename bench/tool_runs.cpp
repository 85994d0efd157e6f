/*
 * Times whole runs of the vitalogue program against the sqlite3 shell on the same n records, for
 * loading CSV, dumping in date order and verifying, and appends one result line for each of the
 * three. run_tools first dumps the store to rows.csv, which both loads then read; the dump and
 * verify parts work on the store and databases named in ToolFiles. Each timed command goes through
 * best_run, whose check reads the shared output file before the next run reuses it.
 */
#include "bench/checks.h"
#include "bench/tool_runs.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "bench/engine.h"
#include "bench/process.h"

namespace vtl::bench {

namespace {

namespace fs = std::filesystem;

std::string vitalogue() { return sibling_path("vitalogue"); }

std::vector<std::string> sqlite3_shell(SqliteMode mode, std::size_t cache_kib, const std::string& db) {
  // The pragmas' answers are not part of the output.
  std::vector<std::string> argv{"sqlite3", "-bail", "-cmd", ".output /dev/null"};
  for (const std::string& p : sqlite_pragmas(mode, cache_kib)) {
    argv.push_back("-cmd");
    argv.push_back(p);
  }
  argv.push_back("-cmd");
  argv.push_back(".output");
  argv.push_back(db);
  return argv;
}

// Counts newline bytes, so a last line without one is not counted. A file that cannot be opened
// gives 0, which then fails the callers' n + 1 checks.
std::size_t lines_in(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::size_t n = 0;
  char buf[1 << 16];
  // The last block is usually short: read() then fails although gcount() still holds its bytes, so
  // these are counted before the loop ends.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    n += static_cast<std::size_t>(std::count(buf, buf + in.gcount(), '\n'));
    if (!in) break;
  }
  return n;
}

std::string text_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs `argv` `reps` times (each after `prepare`, untimed), checks every
// run with `check`, keeps the best time and the highest peak.
ProcessRun best_run(int reps, const std::function<void()>& prepare,
                    const std::vector<std::string>& argv, const std::string& in,
                    const std::string& out, const std::function<void(const ProcessRun&)>& check) {
  ProcessRun best;
  // Higher than any real time, so the first run replaces it. Of the result only seconds and
  // peak_kib are filled from the runs, and the two may come from different runs.
  best.seconds = 1e300;
  for (int i = 0; i < reps; ++i) {
    prepare();
    const ProcessRun r = run_measured(argv, in, out);
    // Checked before the figures are taken, so a run that failed or wrote the wrong output cannot
    // become the best time.
    check(r);
    best.peak_kib = std::max(best.peak_kib, r.peak_kib);
    best.seconds = std::min(best.seconds, r.seconds);
  }
  return best;
}

void require_ok(const ProcessRun& r, const std::string& what) {
  require(r.status == 0, what + " exits 0 (status " + std::to_string(r.status) + ": " + r.err + ")");
}

void require_full(Engine& e, std::size_t n, const std::string& what) {
  require(e.row_count() == n, what + " holds every row");
  // An index can miss rows that the table has, so each key's entry count is compared with n as
  // well.
  for (std::uint64_t entries : e.key_entries()) require(entries == n, what + " has every row in each key");
  e.close();
}

}  // namespace

void run_tools(const ToolFiles& files, std::size_t n, int reps, std::vector<Line>& lines) {
  const fs::path csv = files.work / "rows.csv";
  const std::string out = (files.work / "out").string();
  const std::string vtl = vitalogue();
  require(fs::exists(vtl), vtl + " is built (bench/run.sh builds it)");

  // The input of both loads: the records as the data tool writes them.
  const ProcessRun dumped =
      run_measured({vtl, "db", "dump", files.store_dir, "MEDHISTORY", "--format", "csv"}, "", csv.string());
  require_ok(dumped, "db dump of the rows to load");
  // One line for each record plus the CSV header: 1,000 records give 1,001 lines.
  require(lines_in(csv.string()) == n + 1, "the rows to load are every record and a header");

  // --- load -------------------------------------------------------------
  const fs::path load_store = files.work / "load-store";
  const ProcessRun ours_load = best_run(
      reps,
      [&] {
        // Every repetition loads into an empty folder; otherwise the second would add to the
        // records of the first and the row count after the loop would not be n.
        fs::remove_all(load_store);
        fs::create_directories(load_store);
      },
      {vtl, "db", "load", load_store.string(), "MEDHISTORY", "--format", "csv"}, csv.string(), out,
      [&](const ProcessRun& r) {
        require_ok(r, "db load");
        require(text_of(out).find("added " + std::to_string(n) + " records") != std::string::npos,
                "db load added every row");
      });
  require_full(*make_store_engine(load_store.string()), n, "the loaded store");

  // The skilled set-up imports into the bare table and indexes it after.
  double theirs_load[3] = {0, 0, 0};
  // The order matters: index m also selects files.dbs[m] in the later parts and the column of the
  // result line.
  const SqliteMode modes[3] = {SqliteMode::kSkilled, SqliteMode::kExclusive, SqliteMode::kDefaults};
  for (int m = 0; m < 3; ++m) {
    const fs::path dir = files.work / ("load-sqlite" + std::to_string(m));
    fs::create_directories(dir);
    auto engine = make_sqlite_engine(dir.string(), modes[m], files.cache_kib);
    std::vector<std::string> argv = sqlite3_shell(modes[m], files.cache_kib, (dir / "history.db").string());
    // The table already exists when the shell starts, so .import would take the CSV header for a
    // row of data; --skip 1 drops it.
    argv.push_back(".import --csv --skip 1 " + csv.string() + " history");
    // These run after the import within the same process, so the skilled time includes building
    // the indexes.
    if (modes[m] == SqliteMode::kSkilled)
      for (const char* sql : kSqliteIndexes) argv.emplace_back(sql);
    theirs_load[m] = best_run(
                         reps, [&] { engine->create(); engine->close(); }, argv, "", out,
                         [&](const ProcessRun& r) {
                           require_ok(r, "sqlite3 .import");
                           // The shell can report a rejected row on stderr and carry on, so the
                           // exit status alone does not prove that every row went in.
                           require(r.err.empty(), "sqlite3 .import took every row: " + r.err);
                         })
                         .seconds;
    require_full(*engine, n, "the imported database");
    fs::remove_all(dir);
  }
  fs::remove_all(load_store);
  lines.push_back({"db load (CSV) / sqlite3 .import", n, ours_load.seconds, theirs_load[0], theirs_load[1],
                   theirs_load[2], 2.0, ours_load.peak_kib, -1});

  // --- dump in date order ------------------------------------------------
  const ProcessRun ours_dump = best_run(
      reps, [] {},
      {vtl, "db", "dump", files.store_dir, "MEDHISTORY", "--key", "MHF:DATEORDER", "--format", "csv"}, "",
      out, [&](const ProcessRun& r) {
        require_ok(r, "db dump");
        require(lines_in(out) == n + 1, "db dump wrote every record");
      });
  double theirs_dump[3] = {0, 0, 0};
  for (int m = 0; m < 3; ++m) {
    std::vector<std::string> argv = sqlite3_shell(modes[m], files.cache_kib, files.dbs[m]);
    // Goes in right after "sqlite3" and "-bail", among the options and ahead of the database name.
    // With -header the shell's output has n + 1 lines, like the data tool's dump.
    argv.insert(argv.begin() + 2, {"-csv", "-header"});
    argv.push_back("SELECT * FROM history ORDER BY date, medcategory");
    theirs_dump[m] = best_run(reps, [] {}, argv, "", out, [&](const ProcessRun& r) {
                       require_ok(r, "sqlite3 SELECT");
                       require(lines_in(out) == n + 1, "sqlite3 wrote every row");
                     }).seconds;
  }
  lines.push_back({"db dump --key DATEORDER / ORDER BY", n, ours_dump.seconds, theirs_dump[0],
                   theirs_dump[1], theirs_dump[2], 2.0, ours_dump.peak_kib, -1});

  // --- verify --------------------------------------------------------------
  const ProcessRun ours_verify =
      best_run(reps, [] {}, {vtl, "db", "verify", files.store_dir}, "", out, [&](const ProcessRun& r) {
        require_ok(r, "db verify");
        require(text_of(out).find("MEDHISTORY: no problems") != std::string::npos,
                "db verify found no problems: " + text_of(out));
      });
  double theirs_verify[3] = {0, 0, 0};
  for (int m = 0; m < 3; ++m) {
    std::vector<std::string> argv = sqlite3_shell(modes[m], files.cache_kib, files.dbs[m]);
    argv.push_back("PRAGMA integrity_check");
    theirs_verify[m] = best_run(reps, [] {}, argv, "", out, [&](const ProcessRun& r) {
                         require_ok(r, "sqlite3 integrity_check");
                         const std::string text = text_of(out);
                         require(text == "ok\n",
                                 "integrity_check says ok: " + text);
                       }).seconds;
  }
  lines.push_back({"db verify / PRAGMA integrity_check", n, ours_verify.seconds, theirs_verify[0],
                   theirs_verify[1], theirs_verify[2], 1.5, ours_verify.peak_kib, 64 * 1024});
  fs::remove(csv);
  fs::remove(out);
  // Running a command with an output file also leaves a file of that name with ".err" added, so
  // both are removed.
  fs::remove(out + ".err");
}

long verify_peak_kib(const std::string& dir) {
  // Lands in the parent of dir, so the output file is not created inside the data directory being
  // verified.
  const std::string out = dir + "/../verify.out";
  const ProcessRun r = run_measured({vitalogue(), "db", "verify", dir}, "", out);
  require_ok(r, "db verify");
  require(text_of(out).find("MEDHISTORY: no problems") != std::string::npos,
          "db verify found no problems: " + text_of(out));
  fs::remove(out);
  fs::remove(out + ".err");
  return r.peak_kib;
}

}  // namespace vtl::bench
