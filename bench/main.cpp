// The benchmark program: our data store and SQLite side by side on the same
// rows, in the same run, printing one table with the ratio of their times
// (SQLite's time divided by ours: above 1 means the store is faster) and the
// target each ratio has to meet, then the peak memory of BUILD and of the
// data tool's verify.
//
// SQLite runs three times: as a skilled user would set it up for each job
// (the peer against which the targets are set, SqliteMode::kSkilled), in
// exclusive locking mode with a page cache as large as the store's caches
// may grow (the fair peer, for information), and with its defaults (for
// information).
//
//   vtl_bench [--sizes 10000,100000,1000000] [--durable 2000]
//             [--memory 1000000,10000000] [--dir DIR] [--keep]
#include <CLI/CLI.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/checks.h"
#include "bench/engine.h"
#include "bench/process.h"
#include "bench/table.h"
#include "bench/tool_runs.h"
#include "bench/workload.h"
#include "core/dictionary.h"
#include "runtime/types/decimal.h"
#include "store/driver.h"
#include "store/fields.h"

namespace vtl::bench {

namespace {

namespace fs = std::filesystem;

// Runs `work` `reps` times (each after `prepare`, untimed) and keeps the best.
double best_of(int reps, const std::function<void()>& prepare, const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < reps; ++i) {
    prepare();
    best = std::min(best, seconds_of(work));
  }
  return best;
}

// The folders of the four engines under a run's folder, in engine order.
constexpr int kEngines = 4;
constexpr const char* kEngineFolders[kEngines] = {"store", "sqlite", "sqlite-fair", "sqlite-defaults"};

// Engine e (0 the store, 1 the skilled SQLite, 2 the fair one, 3 SQLite
// with its defaults) on the files of `dir`.
std::unique_ptr<Engine> make_engine(int e, const fs::path& dir) {
  switch (e) {
    case 0: return make_store_engine(dir.string());
    case 1: return make_sqlite_engine(dir.string(), SqliteMode::kSkilled, store_cache_kib());
    case 2: return make_sqlite_engine(dir.string(), SqliteMode::kExclusive, store_cache_kib());
    default: return make_sqlite_engine(dir.string(), SqliteMode::kDefaults, 0);
  }
}

// The store and the three SQLite set-ups, each in a folder of its own
// under `dir`.
struct Engines {
  fs::path dir;
  std::unique_ptr<Engine> all[kEngines];
  fs::path folder(int e) const { return dir / kEngineFolders[e]; }
  std::string store_dir() const { return folder(0).string(); }
  std::string db(int i) const { return (folder(i) / "history.db").string(); }
};

Engines make_engines(const fs::path& dir) {
  Engines p{dir, {}};
  for (int e = 0; e < kEngines; ++e) {
    fs::create_directories(p.folder(e));
    p.all[e] = make_engine(e, p.folder(e));
  }
  return p;
}

Line line_of(std::string workload, std::size_t n, const double (&t)[kEngines], double target) {
  return {std::move(workload), n, t[0], t[1], t[2], t[3], target, -1, -1};
}

// The workloads to time ("bulk", "get", "scan", "build", "tools", "more");
// empty: all. The bulk add always runs, since the others read what it
// wrote.
std::vector<std::string> g_only;
bool selected(const char* name) {
  return g_only.empty() || std::find(g_only.begin(), g_only.end(), name) != g_only.end();
}

// A tenth more rows added in one go to a copy of the files bulk ADD made
// (the copy not timed): on the store a STREAM on a file that holds records,
// whose ADDs insert their key entries one by one. For information: no target.
void run_more(const Engines& p, std::size_t n, int reps, std::vector<Line>& lines) {
  const std::vector<HistoryRow> more = make_rows(std::max<std::size_t>(n / 10, 1), 4242);
  const fs::path copies = p.dir / "more";
  double t[kEngines] = {0, 0, 0, 0};
  for (int e = 0; e < kEngines; ++e) {
    const fs::path copy = copies / std::to_string(e);
    std::unique_ptr<Engine> en;
    auto fresh_copy = [&] {
      en.reset();
      fs::remove_all(copy);
      fs::create_directories(copy.parent_path());
      fs::copy(p.folder(e), copy, fs::copy_options::recursive);
      en = make_engine(e, copy);
    };
    t[e] = best_of(reps, fresh_copy, [&] { en->bulk_add(more); en->close(); });
    require(en->row_count() == n + more.size(), en->name() + " bulk ADD into the copy holds every row");
    en.reset();
  }
  fs::remove_all(copies);
  lines.push_back(line_of("bulk ADD (STREAM) of N/10 more", n, t, 0));
  print_line(lines.back());
}

void run_size(const fs::path& root, std::size_t n, std::vector<Line>& lines) {
  const std::vector<HistoryRow> rows = make_rows(n);
  const std::vector<std::size_t> picks = sample_indexes(n, std::min<std::size_t>(n, 100'000));
  const int reps = n <= 10'000 ? 5 : n <= 100'000 ? 3 : 1;
  Engines p = make_engines(root / ("n" + std::to_string(n)));
  double t[kEngines] = {0, 0, 0, 0};

  for (int e = 0; e < kEngines; ++e) {
    Engine& en = *p.all[e];
    t[e] = best_of(reps, [&] { en.create(); }, [&] { en.bulk_add(rows); en.close(); });
    require(en.row_count() == n, en.name() + " bulk ADD holds every row");
    en.close();
  }
  lines.push_back(line_of("bulk ADD (STREAM) / 1 txn", n, t, 2.0));
  if (selected("bulk")) print_line(lines.back());

  for (int e = 0; e < kEngines && selected("get"); ++e) {
    Engine& en = *p.all[e];
    std::uint64_t found = 0;
    t[e] = best_of(reps, [] {}, [&] { found = en.random_get(rows, picks); });
    require(found == picks.size(), en.name() + " random GET found every row");
  }
  lines.push_back(line_of("random GET by key (" + std::to_string(picks.size()) + ")", n, t, 4.0));
  if (selected("get")) print_line(lines.back());

  for (int e = 0; e < kEngines && selected("scan"); ++e) {
    Engine& en = *p.all[e];
    ScanResult r;
    t[e] = best_of(reps, [] {}, [&] { r = en.ordered_scan(); });
    require(r.rows == n && r.ordered, en.name() + " ordered scan read every row in order");
    en.close();
  }
  lines.push_back(line_of("ordered scan SET+NEXT DATEORDER", n, t, 8.0));
  if (selected("scan")) print_line(lines.back());

  for (int e = 0; e < kEngines && selected("build"); ++e) {
    Engine& en = *p.all[e];
    t[e] = best_of(
        reps, [&] { en.drop_keys(); en.close(); }, [&] { en.build_keys(); en.close(); });
    for (std::uint64_t entries : en.key_entries())
      require(entries == n, en.name() + " BUILD put every record in each key");
    en.close();
  }
  lines.push_back(line_of("BUILD of the three keys", n, t, 5.0));
  if (selected("build")) print_line(lines.back());

  if (selected("tools")) {
    for (auto& en : p.all) en->close();
    const std::size_t first = lines.size();
    run_tools({p.dir, p.store_dir(), {p.db(1), p.db(2), p.db(3)}, store_cache_kib()}, n, reps, lines);
    for (std::size_t i = first; i < lines.size(); ++i) print_line(lines[i]);
  }

  if (selected("more")) {
    for (auto& en : p.all) en->close();
    run_more(p, n, reps, lines);
  }
}

void run_durable(const fs::path& root, std::size_t n, std::vector<Line>& lines) {
  const std::vector<HistoryRow> rows = make_rows(n, 42);
  std::vector<std::size_t> every(n);
  for (std::size_t i = 0; i < n; ++i) every[i] = i;
  Engines p = make_engines(root / "durable");
  double t[kEngines] = {0, 0, 0, 0};
  // Disk flushes vary most from run to run: the best of three.
  for (int e = 0; e < kEngines; ++e) {
    Engine& en = *p.all[e];
    t[e] = best_of(
        3, [&] { en.create(); en.close(); }, [&] { en.durable_add(rows); en.close(); });
    // Read back from the files after the last run.
    require(en.row_count() == n && en.random_get(rows, every) == n,
            en.name() + " durable ADD reads back every row after a reopen");
    en.close();
  }
  lines.push_back(line_of("durable ADD / WAL FULL autocommit", n, t, 1.0));
  print_line(lines.back());
}

// --- peak memory of BUILD, in a child process of its own ---------------------

// Fills dir/store with n history records (APPEND, no keys yet), in chunks
// so that the rows never all sit in memory.
void make_unkeyed_file(const fs::path& dir, std::size_t n) {
  fs::create_directories(dir);
  store::set_data_directory(dir.string());
  store::FileDeclaration& f = app::medhistory();
  auto check = [](store::ErrorCode e, const char* what) {
    if (e) throw std::runtime_error(std::string("store: ") + what + ": " + std::to_string(e));
  };
  check(store::create(f), "CREATE");
  check(store::open(f), "OPEN");
  check(store::stream(f), "STREAM");
  constexpr std::size_t kChunk = 200'000;
  for (std::size_t done = 0; done < n; done += kChunk) {
    const std::vector<HistoryRow> rows = make_rows(std::min(kChunk, n - done), 1000 + done);
    for (const HistoryRow& r : rows) {
      store::field(f, app::names::kMhfPersonid).set_string(r.person_text());
      store::field(f, app::names::kMhfMedcategory).set_string(r.category_text());
      store::field(f, app::names::kMhfDate).set_long(r.date);
      store::field(f, app::names::kMhfWhat).set_string(r.what_text());
      store::field(f, app::names::kMhfCost).set_decimal(rt::Decimal::from_units(r.cost_cents, 2));
      store::field(f, app::names::kMhfNotes).set_string(r.notes_text());
      check(store::append(f), "APPEND");
    }
  }
  check(store::flush(f), "FLUSH");
  check(store::close(f), "CLOSE");
}

int child_build(const std::string& dir) {
  store::set_data_directory(dir);
  store::FileDeclaration& f = app::medhistory();
  if (store::ErrorCode e = store::build(f)) {
    std::fprintf(stderr, "BUILD failed: %u\n", e);
    return 1;
  }
  if (store::ErrorCode e = store::open(f)) {
    std::fprintf(stderr, "OPEN after BUILD failed: %u\n", e);
    return 1;
  }
  const std::uint32_t live = store::records(f);
  for (store::KeyDeclaration& k : f.keys)
    if (store::records(f, k) != live) {
      std::fprintf(stderr, "%s holds %u entries for %u records\n", std::string(k.name).c_str(),
                   store::records(f, k), live);
      return 1;
    }
  store::close(f);
  std::printf("peak %ld\n", peak_rss_kib());
  return 0;
}

// The peak of `db verify` in the first memory run, against which the later
// (larger) ones are held: flat means at most kFlatSlackKib more.
long g_first_verify_kib = -1;
constexpr long kFlatSlackKib = 8 * 1024;

void run_memory(const fs::path& root, std::size_t n) {
  const fs::path dir = root / ("mem" + std::to_string(n)) / "store";
  const double made = seconds_of([&] { make_unkeyed_file(dir, n); });
  const auto idle = run_self({"--child-idle"});
  const auto built = run_self({"--child-build", dir.string()});
  const long verify_kib = verify_peak_kib(dir.string());
  if (g_first_verify_kib < 0) g_first_verify_kib = verify_kib;
  const double mib = built.first / 1024.0;
  const double verify_mib = verify_kib / 1024.0;
  const bool verify_met = verify_mib <= 64.0 && verify_kib <= g_first_verify_kib + kFlatSlackKib;
  std::printf("| %9zu | %8.1f MiB | %8.1f MiB | %8.2f s | %8.1f s | <= 64 MiB | %-4s | %8.1f MiB | %-4s |\n",
              n, mib, idle.first / 1024.0, built.second, made, mib <= 64.0 ? "met" : "MISS", verify_mib,
              verify_met ? "met" : "MISS");
  std::fflush(stdout);
  std::error_code ec;
  fs::remove_all(dir.parent_path(), ec);
}

std::vector<std::size_t> parse_sizes(const std::string& s) {
  std::vector<std::size_t> out;
  std::size_t at = 0;
  while (at < s.size()) {
    std::size_t comma = s.find(',', at);
    if (comma == std::string::npos) comma = s.size();
    if (comma > at) out.push_back(std::stoull(s.substr(at, comma - at)));
    at = comma + 1;
  }
  return out;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--child-idle") {
    std::printf("peak %ld\n", peak_rss_kib());
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--child-build") return child_build(argv[2]);
  if (argc >= 2 && std::string(argv[1]) == "--child-measure") return child_measure(argc, argv);

  CLI::App cli{"Benchmarks of the data store against SQLite on the same history records"};
  std::string sizes = "10000,100000,1000000";
  std::size_t durable = 2000;
  std::string memory = "1000000";
  std::string dir;
  bool keep = false;
  cli.add_option("--sizes", sizes, "Record counts of the main workloads")->capture_default_str();
  cli.add_option("--durable", durable, "Records of the durable ADD workload (0 skips)")->capture_default_str();
  cli.add_option("--memory", memory, "Record counts of the BUILD memory runs (empty skips)")->capture_default_str();
  cli.add_option("--dir", dir, "Working directory (default: a new one under the temp directory)");
  cli.add_flag("--keep", keep, "Keep the working directory");
  cli.add_option("--only", g_only, "Time only these workloads: bulk, get, scan, build, tools, more (for profiling)")
      ->check(CLI::IsMember({"bulk", "get", "scan", "build", "tools", "more"}));
  CLI11_PARSE(cli, argc, argv);

  fs::path root = dir.empty() ? fs::temp_directory_path() / ("vtl-bench-" + std::to_string(getpid()))
                              : fs::path(dir);
  fs::create_directories(root);
  int status = 0;
  try {
    std::vector<Line> lines;
    print_header();
    for (std::size_t n : parse_sizes(sizes)) {
      run_size(root, n, lines);
      if (!keep) fs::remove_all(root / ("n" + std::to_string(n)));
    }
    if (durable > 0) run_durable(root, durable, lines);
    const std::vector<std::size_t> memory_sizes = parse_sizes(memory);
    if (!memory_sizes.empty()) {
      std::printf("\n| %9s | %12s | %12s | %10s | %10s | %9s | %-4s | %12s | %-4s |\n", "BUILD of N",
                  "peak RSS", "idle process", "BUILD time", "file made", "target", "",
                  "verify peak", "flat");
      std::printf(
          "|-----------|--------------|--------------|------------|------------|-----------|------|"
          "--------------|------|\n");
    }
    for (std::size_t n : memory_sizes) run_memory(root, n);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vtl_bench: %s\n", e.what());
    status = 1;
  }
  if (!keep) {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  return status;
}

}  // namespace vtl::bench

int main(int argc, char** argv) { return vtl::bench::run(argc, argv); }
