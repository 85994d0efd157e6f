// Our data store doing the benchmark work through the file driver entry,
// on MEDHISTORY in the engine's directory of the host file system.
#include <stdexcept>
#include <string>

#include "core/dictionary.h"
#include "bench/engine.h"
#include "runtime/fs/file_services.h"
#include "runtime/types/decimal.h"
#include "store/driver.h"
#include "store/fields.h"
#include "store/file_names.h"
#include "store/keys/key_file.h"
#include "store/data/slot_cache.h"

namespace vtl::bench {

namespace {

namespace n = app::names;

// Turns a store error code into an exception, so a failed step ends the run instead of being timed
// as if it had worked; the message joins the step's name, the number and the store's text.
void check(store::ErrorCode e, const char* what) {
  if (e != store::err::kNone)
    throw std::runtime_error(std::string("store: ") + what + ": " + std::to_string(e) + " " +
                             store::message_text(e));
}

class StoreEngine final : public Engine {
 public:
  explicit StoreEngine(std::string dir)
      : dir_(std::move(dir)),
        f_(app::medhistory()),
        person_(store::field(f_, n::kMhfPersonid)),
        category_(store::field(f_, n::kMhfMedcategory)),
        date_(store::field(f_, n::kMhfDate)),
        what_(store::field(f_, n::kMhfWhat)),
        cost_(store::field(f_, n::kMhfCost)),
        notes_(store::field(f_, n::kMhfNotes)),
        by_person_(app::key(n::kMhfPersidorder)),
        by_date_(app::key(n::kMhfDateorder)),
        by_category_(app::key(n::kMhfCategoryorder)) {}
  ~StoreEngine() override { close(); }

  std::string name() const override { return "vitalogue"; }

  void create() override {
    close();
    store::set_data_directory(dir_);
    check(store::create(f_), "CREATE");
  }

  // Unlike durable_add(), the rows go in between a STREAM and a closing FLUSH, so the batch is
  // complete only once the flush has returned without error.
  void bulk_add(std::span<const HistoryRow> rows) override {
    open();
    check(store::stream(f_), "STREAM");
    for (const HistoryRow& r : rows) {
      fill(r);
      check(store::add(f_), "ADD");
    }
    check(store::flush(f_), "FLUSH");
  }

  void durable_add(std::span<const HistoryRow> rows) override {
    open();
    for (const HistoryRow& r : rows) {
      fill(r);
      check(store::add(f_), "ADD");
    }
  }

  std::uint64_t random_get(std::span<const HistoryRow> rows,
                           std::span<const std::size_t> picks) override {
    open();
    std::uint64_t found = 0;
    for (std::size_t i : picks) {
      const HistoryRow& r = rows[i];
      person_.set_string(r.person_text());
      date_.set_long(r.date);
      // The two fields set above are the search values, and the get overwrites the same record.
      // Success alone is not counted: the date read back must equal the one asked for. A failed
      // get leaves the count short and does not throw.
      if (store::get(f_, by_person_) == store::err::kNone && date_.get_long() == r.date) ++found;
    }
    return found;
  }

  ScanResult ordered_scan() override {
    open();
    ScanResult res;
    // The lowest value lets the first row pass whatever its date. Equal dates are in order too: 5,
    // 5, 4 clears the flag only at the 4.
    std::int32_t last = INT32_MIN;
    check(store::set_key_order(f_, by_date_), "SET");
    // The first code other than kNone ends the scan, so res.rows tells how far it got.
    while (store::next(f_) == store::err::kNone) {
      const std::int32_t d = date_.get_long();
      if (d < last) res.ordered = false;
      last = d;
      ++res.rows;
    }
    return res;
  }

  void drop_keys() override {}  // BUILD starts every key file afresh

  void build_keys() override {
    // BUILD runs on the closed file. As open() is bypassed here, the directory has to be set by
    // hand.
    close();
    store::set_data_directory(dir_);
    check(store::build(f_), "BUILD");
  }

  // Person, date, category: the same order as the SQLite engine's counts, so the two arrays can be
  // compared place by place.
  std::array<std::uint64_t, 3> key_entries() override {
    open();
    return {store::records(f_, by_person_), store::records(f_, by_date_),
            store::records(f_, by_category_)};
  }

  std::uint64_t row_count() override {
    open();
    return store::records(f_);
  }

  void close() override {
    if (store::is_open(f_)) check(store::close(f_), "CLOSE");
  }

 private:
  // Does nothing when the file is already open, so each operation can call it first and none
  // depends on an earlier one.
  void open() {
    if (store::is_open(f_)) return;
    store::set_data_directory(dir_);
    check(store::open(f_), "OPEN");
  }

  // Sets all six fields, so nothing of the previous row is left in the shared record. The cost
  // comes as whole cents: 1234 with two decimals is 12.34.
  void fill(const HistoryRow& r) {
    person_.set_string(r.person_text());
    category_.set_string(r.category_text());
    date_.set_long(r.date);
    what_.set_string(r.what_text());
    cost_.set_decimal(rt::Decimal::from_units(r.cost_cents, 2));
    notes_.set_string(r.notes_text());
  }

  std::string dir_;
  // Must stay ahead of the fields: members are initialised in declaration order, and the field
  // references are made from f_.
  store::FileDeclaration& f_;
  store::FieldRef person_, category_, date_, what_, cost_, notes_;
  store::KeyDeclaration& by_person_;
  store::KeyDeclaration& by_date_;
  store::KeyDeclaration& by_category_;
};

}  // namespace

// Adds the page caches of all the keys to the slot cache, in KiB rounded down. The search
// benchmark hands the figure to sqlite_pragmas(), which gives SQLite the same cache memory.
std::size_t store_cache_kib() {
  const std::size_t keys = app::medhistory().keys.size();
  const std::size_t bytes = keys * store::KeyFile::kCachePages * store::keyfmt::kPageSize +
                            store::SlotCache::kPlaces * store::SlotCache::kBlockBytes;
  return bytes / 1024;
}

std::unique_ptr<Engine> make_store_engine(const std::string& dir) {
  return std::make_unique<StoreEngine>(dir);
}

}  // namespace vtl::bench
