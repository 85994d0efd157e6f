// SQLite doing the same work as the store, in one of three set-ups (see
// SqliteMode), and otherwise with its default settings except where a
// workload names one (WAL and synchronous=FULL for durable adds). The query
// plans the workloads rely on are asserted with EXPLAIN QUERY PLAN, so that
// a lookup that scans the table, or an ordered scan that sorts, stops the
// run instead of being timed.
// Texts are stored without their trailing blanks and compared NOCASE, like
// the store's keys; the cost is an exact integer count of cents.
#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/engine.h"

namespace vtl::bench {

namespace {

class SqliteEngine final : public Engine {
 public:
  SqliteEngine(std::string dir, SqliteMode mode, std::size_t cache_kib)
      : path_(std::move(dir) + "/history.db"), mode_(mode), pragmas_(sqlite_pragmas(mode, cache_kib)) {}
  ~SqliteEngine() override { close(); }

  std::string name() const override { return "SQLite"; }
  const std::string& path() const { return path_; }

  void create() override {
    close();
    std::filesystem::remove(path_);
    std::filesystem::remove(path_ + "-wal");
    std::filesystem::remove(path_ + "-shm");
    std::filesystem::remove(path_ + "-journal");
    open();
    exec(kSqliteTable);
    // The skilled set-up fills an empty table bare and indexes it after.
    bare_ = mode_ == SqliteMode::kSkilled;
    if (!bare_) create_indexes();
  }

  void bulk_add(std::span<const HistoryRow> rows) override {
    open();
    exec("BEGIN");
    insert_all(rows);
    if (bare_) create_indexes();
    exec("COMMIT");
  }

  void durable_add(std::span<const HistoryRow> rows) override {
    open();
    if (bare_) create_indexes();
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    insert_all(rows);
  }

  // Each pick is an index into rows, and that row's member and date are looked up. The result
  // equals picks.size() when every lookup finds its row.
  std::uint64_t random_get(std::span<const HistoryRow> rows,
                           std::span<const std::size_t> picks) override {
    open();
    static constexpr const char* kLookup =
        "SELECT personid, medcategory, date, what, cost, notes FROM history"
        " WHERE personid = ?1 AND date = ?2 LIMIT 1";
    // The plan is checked once, before the loop, so it adds nothing to the single lookups.
    require_plan(kLookup, "SEARCH history USING INDEX persidorder (personid=? AND date=?)");
    sqlite3_stmt* st = prepare(kLookup);
    std::uint64_t found = 0;
    for (std::size_t i : picks) {
      const HistoryRow& r = rows[i];
      sqlite3_bind_text(st, 1, r.person, r.person_len, SQLITE_STATIC);
      sqlite3_bind_int(st, 2, r.date);
      if (sqlite3_step(st) == SQLITE_ROW) {
        touch_row(st);
        if (sqlite3_column_int(st, 2) == r.date) ++found;
      }
      // A statement that has been stepped must be reset before new values can be bound to it.
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    return found;
  }

  ScanResult ordered_scan() override {
    open();
    static constexpr const char* kScan =
        "SELECT personid, medcategory, date, what, cost, notes FROM history"
        " ORDER BY date, medcategory";
    require_plan(kScan, "SCAN history USING INDEX dateorder");
    sqlite3_stmt* st = prepare(kScan);
    ScanResult res;
    // Starts at the lowest value so that the first row cannot count as out of order. Only the date
    // is compared; equal dates are in order whatever their category.
    std::int64_t last = INT64_MIN;
    while (sqlite3_step(st) == SQLITE_ROW) {
      touch_row(st);
      std::int64_t d = sqlite3_column_int64(st, 2);
      if (d < last) res.ordered = false;
      last = d;
      ++res.rows;
    }
    sqlite3_finalize(st);
    return res;
  }

  // IF EXISTS lets this run when the indexes are already gone.
  void drop_keys() override {
    open();
    exec("DROP INDEX IF EXISTS persidorder");
    exec("DROP INDEX IF EXISTS dateorder");
    exec("DROP INDEX IF EXISTS categoryorder");
  }

  void build_keys() override {
    open();
    if (mode_ == SqliteMode::kSkilled) exec("PRAGMA cache_size=-2000");  // SQLite's default
    create_indexes();
    if (mode_ == SqliteMode::kSkilled) exec(pragmas_[1].c_str());
  }

  std::array<std::uint64_t, 3> key_entries() override {
    open();
    std::array<std::uint64_t, 3> out{};
    // The results come in the order member, date, category, the same as in the store's engine.
    // Each column must be the first one of the index beside it.
    const char* names[3] = {"persidorder", "dateorder", "categoryorder"};
    const char* first_column[3] = {"personid", "date", "medcategory"};
    for (int i = 0; i < 3; ++i) {
      // Counted from the index itself (count(*) would take the smallest
      // index whatever is named); no column is ever NULL.
      const std::string sql = std::string("SELECT count(") + first_column[i] + ") FROM history INDEXED BY " +
                              names[i];
      require_plan(sql.c_str(), std::string("SCAN history USING COVERING INDEX ") + names[i]);
      out[static_cast<std::size_t>(i)] = count_of(sql.c_str());
    }
    return out;
  }

  std::uint64_t row_count() override {
    open();
    // NOT INDEXED makes SQLite count in the table itself, so the result is independent of the
    // indexes counted by key_entries().
    return count_of("SELECT count(*) FROM history NOT INDEXED");
  }

  void close() override {
    if (db_ != nullptr) {
      // The kept insert statement has to be finalized first, as sqlite3_close refuses with
      // SQLITE_BUSY while a statement is left. Clearing both pointers lets close() be called
      // again, as the destructor does.
      sqlite3_finalize(insert_);
      insert_ = nullptr;
      sqlite3_close(db_);
      db_ = nullptr;
    }
  }

 private:
  void open() {
    if (db_ != nullptr) return;
    if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK)
      throw std::runtime_error("sqlite: cannot open " + path_);
    // Locking mode and cache size belong to the connection and are not stored in the file, so they
    // are set at each open.
    for (const std::string& p : pragmas_) exec(p.c_str());
  }

  std::uint64_t count_of(const char* sql) {
    sqlite3_stmt* st = prepare(sql);
    if (sqlite3_step(st) != SQLITE_ROW) {
      sqlite3_finalize(st);
      throw std::runtime_error(std::string("sqlite: ") + sql + ": no row");
    }
    const auto n = static_cast<std::uint64_t>(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    return n;
  }

  // The plan's lines must hold `want` and no sort of their own.
  void require_plan(const char* sql, const std::string& want) {
    // EXPLAIN QUERY PLAN describes the query without running it. Column 3 of each row holds the
    // readable text, and SQLite names a sort there as "USE TEMP B-TREE".
    sqlite3_stmt* st = prepare((std::string("EXPLAIN QUERY PLAN ") + sql).c_str());
    std::string plan;
    while (sqlite3_step(st) == SQLITE_ROW) {
      const unsigned char* detail = sqlite3_column_text(st, 3);
      plan += detail ? reinterpret_cast<const char*>(detail) : "";
      plan += '\n';
    }
    sqlite3_finalize(st);
    if (plan.find(want) == std::string::npos || plan.find("TEMP B-TREE") != std::string::npos)
      throw std::runtime_error(std::string("sqlite plan of ") + sql + " is\n" + plan +
                               "expected: " + want);
  }

  void exec(const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) != SQLITE_OK) {
      // The message belongs to SQLite, so it is copied into text before it is freed and the
      // exception thrown.
      std::string text = std::string("sqlite: ") + sql + ": " + (msg ? msg : "?");
      sqlite3_free(msg);
      throw std::runtime_error(text);
    }
  }

  // The caller owns the statement and must finalize it.
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sqlite: ") + sql + ": " + sqlite3_errmsg(db_));
    return st;
  }

  void create_indexes() {
    for (const char* sql : kSqliteIndexes) exec(sql);
    bare_ = false;
  }

  // The statement is prepared on the first call and kept until close(), so later batches skip the
  // parsing. The texts are bound without a copy; the pointers stay bound after the return, but
  // each row binds all six values again before the next step.
  void insert_all(std::span<const HistoryRow> rows) {
    if (insert_ == nullptr)
      insert_ = prepare(
          "INSERT INTO history(personid, medcategory, date, what, cost, notes)"
          " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    for (const HistoryRow& r : rows) {
      sqlite3_bind_text(insert_, 1, r.person, r.person_len, SQLITE_STATIC);
      sqlite3_bind_text(insert_, 2, r.category, r.category_len, SQLITE_STATIC);
      sqlite3_bind_int(insert_, 3, r.date);
      sqlite3_bind_text(insert_, 4, r.what, r.what_len, SQLITE_STATIC);
      sqlite3_bind_int64(insert_, 5, r.cost_cents);
      sqlite3_bind_text(insert_, 6, r.notes, r.notes_len, SQLITE_STATIC);
      if (sqlite3_step(insert_) != SQLITE_DONE)
        throw std::runtime_error(std::string("sqlite insert: ") + sqlite3_errmsg(db_));
      sqlite3_reset(insert_);
    }
  }

  // Reads every column, as a caller filling its record would.
  static void touch_row(sqlite3_stmt* st) {
    // volatile keeps the compiler from dropping the reads whose results nobody uses. Columns 2 and
    // 4, date and cost, are the integers; the others are texts.
    volatile std::size_t sink = 0;
    for (int c = 0; c < 6; ++c) {
      if (c == 2 || c == 4) {
        sink = sink + static_cast<std::size_t>(sqlite3_column_int64(st, c));
      } else {
        const unsigned char* t = sqlite3_column_text(st, c);
        sink = sink + static_cast<std::size_t>(sqlite3_column_bytes(st, c)) + (t ? t[0] : 0);
      }
    }
  }

  std::string path_;
  SqliteMode mode_;
  std::vector<std::string> pragmas_;
  bool bare_ = false;  // the table made by create() has no indexes yet
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

}  // namespace

const char* const kSqliteTable =
    "CREATE TABLE history(personid TEXT COLLATE NOCASE, medcategory TEXT COLLATE NOCASE,"
    " date INTEGER, what TEXT, cost INTEGER, notes TEXT)";
const char* const kSqliteIndexes[3] = {
    "CREATE INDEX persidorder ON history(personid, date)",
    "CREATE INDEX dateorder ON history(date, medcategory)",
    "CREATE INDEX categoryorder ON history(medcategory, date, personid)",
};

std::vector<std::string> sqlite_pragmas(SqliteMode mode, std::size_t cache_kib) {
  if (mode == SqliteMode::kDefaults) return {};
  // A negative cache size is in KiB.
  std::vector<std::string> out{"PRAGMA locking_mode=EXCLUSIVE", "PRAGMA cache_size=-" + std::to_string(cache_kib)};
  // A map as large as SQLite allows (it caps the figure at its build's
  // limit): every file of the benchmark lies inside it.
  if (mode == SqliteMode::kSkilled) out.emplace_back("PRAGMA mmap_size=1099511627776");
  return out;
}

std::unique_ptr<Engine> make_sqlite_engine(const std::string& dir, SqliteMode mode,
                                           std::size_t cache_kib) {
  return std::make_unique<SqliteEngine>(dir, mode, cache_kib);
}

}  // namespace vtl::bench
