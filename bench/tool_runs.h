// The data tool (`vitalogue db load`, `dump`, `verify`) against the sqlite3
// shell (`.import`, a SELECT ... ORDER BY, PRAGMA integrity_check), each a
// whole process, on the files the engine workloads left behind.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "bench/table.h"

namespace vtl::bench {

struct ToolFiles {
  std::filesystem::path work;     // scratch room for this size
  std::string store_dir;          // MEDHISTORY with its three keys
  std::string dbs[3];  // the skilled, the fair and the default SQLite's database
  std::size_t cache_kib = 0;
};

void run_tools(const ToolFiles& files, std::size_t n, int reps, std::vector<Line>& lines);

// Peak memory of `db verify` on the data directory `dir` holding `n`
// records; throws when it finds anything wrong.
long verify_peak_kib(const std::string& dir);

}  // namespace vtl::bench
