// One engine under test: the same logical work done by our data store and by
// SQLite. Every read workload returns what it saw, so that the driver can
// check that both engines did the whole job (a lookup that found nothing, or
// a scan out of order, fails the run instead of looking fast).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/workload.h"

namespace vtl::bench {

struct ScanResult {
  std::uint64_t rows = 0;
  bool ordered = true;  // dates (then categories) never went down
};

class Engine {
 public:
  virtual ~Engine() = default;
  virtual std::string name() const = 0;

  // A fresh, empty history in the engine's directory with its three keys.
  virtual void create() = 0;
  // Every row added in one go: our STREAM + ADD + FLUSH; SQLite one
  // transaction of inserts.
  virtual void bulk_add(std::span<const HistoryRow> rows) = 0;
  // Every row durable on disk before the next is written.
  virtual void durable_add(std::span<const HistoryRow> rows) = 0;
  // Looks every sampled row up by person and date (the first key); returns
  // how many lookups found a record with that person and date.
  virtual std::uint64_t random_get(std::span<const HistoryRow> rows,
                                   std::span<const std::size_t> picks) = 0;
  // Every record in date order (the second key).
  virtual ScanResult ordered_scan() = 0;
  // Drops the three keys (not timed), then builds them again (timed by the
  // caller around build_keys()).
  virtual void drop_keys() = 0;
  virtual void build_keys() = 0;
  // Entries each of the three keys holds (persidorder, dateorder,
  // categoryorder), read from the files, and the records the file holds.
  virtual std::array<std::uint64_t, 3> key_entries() = 0;
  virtual std::uint64_t row_count() = 0;
  // Releases handles so that the next workload starts from the files.
  virtual void close() = 0;
};

// How SQLite is set up. kDefaults: as it comes (its default locking mode
// takes and drops the file lock and re-reads its header around every
// statement). kExclusive: the fair peer of a store that opens its files
// deny-write and keeps its headers in memory: exclusive locking mode and a
// page cache of `cache_kib`. kSkilled: what a skilled user would set up for
// each job, against which the targets are set: kExclusive, and reads through
// a map of the whole file (`PRAGMA mmap_size`, as the store reads its
// deny-write files); a bulk insert into an empty table loads the bare table
// and then creates the indexes; CREATE INDEX runs with the default cache
// size, with which SQLite builds fastest.
enum class SqliteMode { kDefaults, kExclusive, kSkilled };

// The statements that turn the mode on, for the sqlite3 shell as well.
std::vector<std::string> sqlite_pragmas(SqliteMode mode, std::size_t cache_kib);

// The history table and its three indexes, as SQL statements.
extern const char* const kSqliteTable;
extern const char* const kSqliteIndexes[3];

// The most memory the store's caches may take for MEDHISTORY (its key
// page caches and the slot read-ahead), in KiB: the fair peer's cache.
std::size_t store_cache_kib();

std::unique_ptr<Engine> make_sqlite_engine(const std::string& dir, SqliteMode mode,
                                           std::size_t cache_kib);
std::unique_ptr<Engine> make_store_engine(const std::string& dir);

}  // namespace vtl::bench
