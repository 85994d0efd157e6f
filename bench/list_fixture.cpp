/*
 * Builds one household twice from the same generated rows, in the store and in SQLite, then adds
 * the members to the store alone. It leaves global state behind: the data folder, an open
 * MEDPERSON and the date range.
 */
#include "bench/list_fixture.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "bench/checks.h"
#include "core/dictionary.h"
#include "core/globals.h"
#include "store/driver.h"
#include "store/fields.h"
#include "store/file_names.h"

namespace vtl::bench {

namespace n = app::names;

void add_members(int members, int first_by_name) {
  store::FileDeclaration& f = app::medperson();
  require(store::create(f) == 0 && store::open(f) == 0, "MEDPERSON created");
  for (int i = 0; i < members; ++i) {
    store::clear_record(f);
    // Numbers from 1000 keep four digits for up to 9000 members, so name order follows member
    // order, with "Aaron" before them all.
    store::field(f, n::kMpfLastname).set_string(i == first_by_name ? "Aaron" : "Member " + std::to_string(1000 + i));
    store::field(f, n::kMpfFirstname).set_string("Pat");
    store::field(f, n::kMpfPersonid).set_string(member_id(i));
    require(store::add(f) == 0, "member added");
  }
}

std::vector<HistoryRow> make_list_household(const std::filesystem::path& dir, std::size_t count, int members,
                                            SqliteMode mode, int first_by_name) {
  std::filesystem::create_directories(dir / "store");
  std::filesystem::create_directories(dir / "sqlite");
  std::vector<HistoryRow> rows = make_member_rows(count, members);
  {
    auto store_engine = make_store_engine((dir / "store").string());
    store_engine->create();
    store_engine->bulk_add(rows);
    store_engine->close();
    auto sqlite_engine = make_sqlite_engine((dir / "sqlite").string(), mode, store_cache_kib());
    sqlite_engine->create();
    sqlite_engine->bulk_add(rows);
    sqlite_engine->close();
  }
  // Must come before add_members, which creates MEDPERSON in the current data folder.
  store::set_data_directory((dir / "store").string());
  add_members(members, first_by_name);
  // The range starts crossed so that the first row sets both ends: dates 5, 9, 3 end as 3..9.
  // Without rows it stays crossed.
  app::startdate = std::numeric_limits<std::int32_t>::max();
  app::enddate = std::numeric_limits<std::int32_t>::min();
  for (const HistoryRow& r : rows) {
    app::startdate = std::min(app::startdate, r.date);
    app::enddate = std::max(app::enddate, r.date);
  }
  return rows;
}

}  // namespace vtl::bench
