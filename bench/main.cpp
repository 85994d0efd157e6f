// The benchmark program: our data store and SQLite side by side on the same
// rows, in the same run, printing one table with the ratio of their times
// (SQLite's time divided by ours: above 1 means the store is faster) and the
// target each ratio has to meet, then the peak memory of BUILD.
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

#include "core/dictionary.h"
#include "bench/engine.h"
#include "bench/workload.h"
#include "runtime/types/decimal.h"
#include "store/driver.h"
#include "store/fields.h"

namespace vtl::bench {

namespace {

namespace fs = std::filesystem;

double seconds_of(const std::function<void()>& work) {
  const auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Line {
  std::string workload;
  std::size_t n;
  double ours;
  double theirs;
  double target;  // the ratio to reach
};

std::string duration_text(double s) {
  char buf[32];
  if (s < 1e-3) {
    std::snprintf(buf, sizeof buf, "%.1f us", s * 1e6);
  } else if (s < 1.0) {
    std::snprintf(buf, sizeof buf, "%.2f ms", s * 1e3);
  } else {
    std::snprintf(buf, sizeof buf, "%.3f s", s);
  }
  return buf;
}

void print_line(const Line& l) {
  const double ratio = l.theirs / l.ours;
  std::printf("| %-34s | %9zu | %11s | %11s | %6.2fx | >= %.1fx | %-4s |\n", l.workload.c_str(), l.n,
              duration_text(l.ours).c_str(), duration_text(l.theirs).c_str(), ratio, l.target,
              ratio >= l.target ? "met" : "MISS");
  std::fflush(stdout);
}

void print_header() {
  std::printf("| %-34s | %9s | %11s | %11s | %7s | %7s | %-4s |\n", "workload", "N", "vitalogue",
              "SQLite", "ratio", "target", "");
  std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", std::string(36, '-').c_str(), std::string(11, '-').c_str(),
              std::string(13, '-').c_str(), std::string(13, '-').c_str(), std::string(9, '-').c_str(),
              std::string(9, '-').c_str(), std::string(6, '-').c_str());
}

// Runs `work` `reps` times (each after `prepare`, untimed) and keeps the best.
double best_of(int reps, const std::function<void()>& prepare, const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < reps; ++i) {
    prepare();
    best = std::min(best, seconds_of(work));
  }
  return best;
}

void require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("check failed: " + what);
}

struct Pair {
  std::unique_ptr<Engine> ours;
  std::unique_ptr<Engine> theirs;
};

Pair make_pair(const fs::path& dir) {
  fs::create_directories(dir / "store");
  fs::create_directories(dir / "sqlite");
  return {make_store_engine((dir / "store").string()), make_sqlite_engine((dir / "sqlite").string())};
}

// The workloads to time ("bulk", "get", "scan", "build"); empty: all. The
// bulk add always runs, since the others read what it wrote.
std::vector<std::string> g_only;
bool selected(const char* name) {
  return g_only.empty() || std::find(g_only.begin(), g_only.end(), name) != g_only.end();
}

void run_size(const fs::path& root, std::size_t n, std::vector<Line>& lines) {
  const std::vector<HistoryRow> rows = make_rows(n);
  const std::vector<std::size_t> picks = sample_indexes(n, std::min<std::size_t>(n, 100'000));
  const int reps = n <= 10'000 ? 5 : n <= 100'000 ? 3 : 1;
  Pair p = make_pair(root / ("n" + std::to_string(n)));
  Engine* engines[2] = {p.ours.get(), p.theirs.get()};
  double t[2] = {0, 0};

  for (int e = 0; e < 2; ++e)
    t[e] = best_of(
        reps, [&] { engines[e]->create(); }, [&] { engines[e]->bulk_add(rows); engines[e]->close(); });
  lines.push_back({"bulk ADD (STREAM) / 1 txn", n, t[0], t[1], 1.0});
  if (selected("bulk")) print_line(lines.back());

  for (int e = 0; e < 2 && selected("get"); ++e) {
    std::uint64_t found = 0;
    t[e] = best_of(reps, [] {}, [&] { found = engines[e]->random_get(rows, picks); });
    require(found == picks.size(), engines[e]->name() + " random GET found every row");
  }
  lines.push_back({"random GET by key (" + std::to_string(picks.size()) + ")", n, t[0], t[1], 2.0});
  if (selected("get")) print_line(lines.back());

  for (int e = 0; e < 2 && selected("scan"); ++e) {
    ScanResult r;
    t[e] = best_of(reps, [] {}, [&] { r = engines[e]->ordered_scan(); });
    require(r.rows == n && r.ordered, engines[e]->name() + " ordered scan read every row in order");
    engines[e]->close();
  }
  lines.push_back({"ordered scan SET+NEXT DATEORDER", n, t[0], t[1], 2.0});
  if (selected("scan")) print_line(lines.back());

  for (int e = 0; e < 2 && selected("build"); ++e)
    t[e] = best_of(
        reps, [&] { engines[e]->drop_keys(); engines[e]->close(); },
        [&] { engines[e]->build_keys(); engines[e]->close(); });
  lines.push_back({"BUILD of the three keys", n, t[0], t[1], 2.0});
  if (selected("build")) print_line(lines.back());
}

void run_durable(const fs::path& root, std::size_t n, std::vector<Line>& lines) {
  const std::vector<HistoryRow> rows = make_rows(n, 42);
  Pair p = make_pair(root / "durable");
  Engine* engines[2] = {p.ours.get(), p.theirs.get()};
  double t[2] = {0, 0};
  // Disk flushes vary most from run to run: the best of three.
  for (int e = 0; e < 2; ++e)
    t[e] = best_of(
        3, [&] { engines[e]->create(); engines[e]->close(); },
        [&] { engines[e]->durable_add(rows); engines[e]->close(); });
  lines.push_back({"durable ADD / WAL FULL autocommit", n, t[0], t[1], 0.5});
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

// This process's peak resident set in KiB (VmHWM): the high-water mark of
// its own address space, so that a child started by exec does not count
// the pages of the parent it was forked from (the rusage figure would).
long peak_rss_kib() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(f);
  return kib;
}

// Runs this program again with `args`; the child reports its peak resident
// set on its standard output. Returns it in KiB, with the child's wall time.
std::pair<long, double> run_child(const std::vector<std::string>& args) {
  char self[4096];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) throw std::runtime_error("cannot find this program");
  self[len] = 0;
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> copy = args;
  std::vector<char*> argv{self};
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execv(self, argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) throw std::runtime_error("waitpid failed");
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("child " + args.front() + " failed");
  long kib = -1;
  if (std::sscanf(text.c_str(), "peak %ld", &kib) != 1) throw std::runtime_error("child gave no peak");
  return {kib, secs};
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

void run_memory(const fs::path& root, std::size_t n) {
  const fs::path dir = root / ("mem" + std::to_string(n)) / "store";
  const double made = seconds_of([&] { make_unkeyed_file(dir, n); });
  const auto idle = run_child({"--child-idle"});
  const auto built = run_child({"--child-build", dir.string()});
  const double mib = built.first / 1024.0;
  std::printf("| %9zu | %8.1f MiB | %8.1f MiB | %8.2f s | %8.1f s | <= 64 MiB | %-4s |\n", n, mib,
              idle.first / 1024.0, built.second, made, mib <= 64.0 ? "met" : "MISS");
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
  cli.add_option("--only", g_only, "Time only these workloads: bulk, get, scan, build (for profiling)")
      ->check(CLI::IsMember({"bulk", "get", "scan", "build"}));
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
      std::printf("\n| %9s | %12s | %12s | %10s | %10s | %9s | %-4s |\n", "BUILD of N", "peak RSS",
                  "idle process", "BUILD time", "file made", "target", "");
      std::printf("|-----------|--------------|--------------|------------|------------|-----------|------|\n");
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
