// One line of the results table: a workload timed on the store and on the
// three SQLite set-ups, the ratio to reach against the skilled one, and for
// the data tool's runs the store's peak memory.
#pragma once

#include <cstddef>
#include <string>

namespace vtl::bench {

struct Line {
  std::string workload;
  std::size_t n = 0;
  double ours = 0;      // seconds
  double skilled = 0;   // SQLite as a skilled user sets it up for the job
  double fair = 0;      // SQLite, exclusive locking mode and the same cache memory (for information)
  double defaults = 0;  // SQLite with its defaults (for information)
  double target = 1;    // skilled / ours to reach; 0: none (for information)
  long peak_kib = -1;   // the store's peak resident set, when measured
  long peak_limit_kib = -1;
};

void print_header();
void print_line(const Line& l);

}  // namespace vtl::bench
