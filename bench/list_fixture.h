// The household the lists' benchmarks page and search through: the same
// history rows in the store (as bulk ADD leaves them) and in SQLite, and
// the members the history names, with the date range covering every entry.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "bench/engine.h"
#include "bench/workload.h"

namespace vtl::bench {

// `members` members M0000 ... in MEDPERSON of the store's data folder, last
// names "Member 1000" ...; member `first_by_name` (when not -1) is "Aaron",
// so that it sorts first in name order.
void add_members(int members, int first_by_name = -1);

// DIR/store and DIR/sqlite (SQLite set up as `mode`) filled with `count`
// rows given to `members` members in turn; the store's data folder is
// DIR/store with its members added, and startdate..enddate covers every
// row. The rows are returned.
std::vector<HistoryRow> make_list_household(const std::filesystem::path& dir, std::size_t count, int members,
                                            SqliteMode mode, int first_by_name = -1);

}  // namespace vtl::bench
