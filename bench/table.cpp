/*
 * Writes the benchmark results to standard output as a Markdown table, the header once and then a
 * row for each workload. Ratios are SQLite's time over the store's, so above 1 the store is
 * faster. The column widths are repeated in both functions and must change together.
 */
#include "bench/table.h"

#include <cstdio>

namespace vtl::bench {

namespace {

// Picks the unit by size: 0.00025 gives "250.0 us", 0.001 gives "1.00 ms", 1.5 gives "1.500 s".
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

std::string peak_text(const Line& l) {
  // A negative peak means not measured and leaves the cell empty, even if a limit is set.
  if (l.peak_kib < 0) return "";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.1f MiB", l.peak_kib / 1024.0);
  std::string s = buf;
  if (l.peak_limit_kib >= 0) {
    std::snprintf(buf, sizeof buf, " (<= %ld)", l.peak_limit_kib / 1024);
    s += buf;
  }
  return s;
}

}  // namespace

void print_header() {
  std::printf("| %-35s | %8s | %10s | %10s | %6s | %7s | %-4s | %10s | %6s | %10s | %6s | %-18s |\n",
              "workload", "N", "vitalogue", "SQLite", "ratio", "target", "", "SQLite fair", "ratio",
              "SQLite dft", "ratio", "vitalogue peak");
  // Each rule is its column's width plus the two blanks around it, as 35 + 2 = 37.
  std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(37, '-').c_str(),
              std::string(10, '-').c_str(), std::string(12, '-').c_str(), std::string(12, '-').c_str(),
              std::string(8, '-').c_str(), std::string(9, '-').c_str(), std::string(6, '-').c_str(),
              std::string(13, '-').c_str(), std::string(8, '-').c_str(), std::string(12, '-').c_str(),
              std::string(8, '-').c_str(), std::string(20, '-').c_str());
}

void print_line(const Line& l) {
  const double ratio = l.skilled / l.ours;
  // A limit of -1 leaves the ratio alone to decide.
  const bool met = ratio >= l.target && (l.peak_limit_kib < 0 || l.peak_kib <= l.peak_limit_kib);
  char target[16] = "   none";  // a line for information
  if (l.target > 0) std::snprintf(target, sizeof target, ">= %.1fx", l.target);
  std::printf("| %-35s | %8zu | %10s | %10s | %5.2fx | %7s | %-4s | %11s | %5.2fx | %10s | %5.2fx | %-18s |\n",
              l.workload.c_str(), l.n, duration_text(l.ours).c_str(), duration_text(l.skilled).c_str(), ratio,
              target, l.target > 0 ? (met ? "met" : "MISS") : "", duration_text(l.fair).c_str(),
              l.fair / l.ours, duration_text(l.defaults).c_str(), l.defaults / l.ours, peak_text(l).c_str());
  // Shows each row at once, even through a pipe.
  std::fflush(stdout);
}

}  // namespace vtl::bench
