// The four expense reports over a fixture loaded with the data tool,
// compared byte for byte with report files written from the page layouts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "app/dbtool/commands.h"
#include "core/dictionary.h"
#include "reports/expense/expense_report.h"
#include "runtime/clock/clock.h"
#include "store/driver.h"
#include "store/file_names.h"

namespace vtl::reports {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the CR LF pairs as they are. A file that cannot be opened gives an empty
// string.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The parse result is used unchecked, so pass valid dates only.
std::int32_t day(const char* iso) { return *rt::parse_iso_date(iso); }
// Leaves report_date alone; run() fills it in.
Selection sel(ReportKind kind, const char* from, const char* to, std::string category = "",
              std::string person = "") {
  Selection s;
  s.kind = kind;
  s.start = day(from);
  s.end = day(to);
  s.category = std::move(category);
  s.person_id = std::move(person);
  return s;
}

// The history is loaded once for the whole suite, since the reports only read it; each test opens
// and closes the file for itself.
class ExpenseGolden : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("vtl-golden-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ifstream in(fs::path(VTL_GOLDEN_DIR) / "history.jsonl");
    std::ostringstream out, err;
    ASSERT_EQ(dbtool::load_command(dir_.string(), "MEDHISTORY", dbtool::Format::Jsonl, in, out, err), 0) << err.str();
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  void SetUp() override {
    // Must come before open, which looks for the file in this directory.
    store::set_data_directory(dir_.string());
    ASSERT_EQ(store::open(app::medhistory()), store::err::kNone);
  }
  void TearDown() override {
    store::close(app::medhistory());
    store::set_data_directory("");
  }

  // Runs the report into a file and returns the file's bytes.
  std::string run(Selection sel, Outcome* outcome = nullptr, std::int16_t* pages = nullptr) {
    // A fixed date, because the report files compared against cannot follow the day of the test
    // run.
    sel.report_date = day("1997-01-02");
    ExpenseReport r(sel);
    std::int16_t page = 0;
    std::uint8_t line = 0;
    // The engine counts in these two locals through the pointers, so they must stay alive until it
    // is closed; page is handed out after that.
    r.engine().bind_counters(&page, &line);
    const fs::path out = dir_ / "report.txt";
    EXPECT_EQ(r.engine().open(out.string()).status, rt::report::OpenOutcome::Status::as_asked);
    // The callback is asked after an entry whether to go on; true runs the report to its end.
    const Outcome o = r.run([] { return true; });
    EXPECT_TRUE(o.error.empty()) << o.error;
    // Closing comes before reading, so that output still held back reaches the file.
    EXPECT_TRUE(r.engine().close());
    if (outcome) *outcome = o;
    if (pages) *pages = page;
    return read_file(out);
  }
  static std::string golden(const char* name) { return read_file(fs::path(VTL_GOLDEN_DIR) / name); }

  static inline fs::path dir_;
};

TEST_F(ExpenseGolden, EveryReportMatchesItsFileByteForByte) {
  const struct {
    const char* file;
    Selection sel;
    const char* total;
  } cases[] = {
      {"all_one.txt", sel(ReportKind::all, "1994-05-01", "1994-05-01"), "12.50"},
      {"all_none.txt", sel(ReportKind::all, "1990-01-01", "1990-12-31"), "0.00"},
      {"all_overflow.txt", sel(ReportKind::all, "1996-01-01", "1996-12-31"), "110000.00"},
      {"category_ends.txt", sel(ReportKind::category, "1994-05-01", "1994-05-31", "Dental"), "367.75"},
      {"person_pages.txt", sel(ReportKind::person, "1995-01-01", "1995-12-31", "", "00002"), "500.00"},
      {"both_blank.txt", sel(ReportKind::both, "1994-01-01", "1994-12-31", "", "00001"), "3.99"},
  };
  for (const auto& c : cases) {
    Outcome o;
    EXPECT_EQ(run(c.sel, &o), golden(c.file)) << c.file;
    EXPECT_TRUE(o.finished) << c.file;
    EXPECT_EQ(o.total.to_string(), c.total) << c.file;
  }
}

TEST_F(ExpenseGolden, SecondPageCountsAndStoppingAfterAnEntry) {
  std::int16_t pages = 0;
  run({ReportKind::person, day("1995-01-01"), day("1995-12-31"), "", "00002"}, nullptr, &pages);
  EXPECT_EQ(pages, 2);

  // Stopped after the third entry: no totals block, the last page filled.
  Selection sel{ReportKind::person, day("1995-01-01"), day("1995-12-31"), "", "00002", day("1997-01-02")};
  // Built here and not through run(), whose callback never stops a report; the report date is
  // therefore given in the selection itself.
  ExpenseReport r(sel);
  const fs::path out = dir_ / "stopped.txt";
  ASSERT_TRUE(r.engine().open(out.string()).ok());
  int left = 3;
  // left goes 3, 2, 1, 0, so the answer is yes after the first two entries and no after the third.
  const Outcome o = r.run([&] { return --left > 0; });
  ASSERT_TRUE(r.engine().close());
  EXPECT_TRUE(o.stopped);
  EXPECT_FALSE(o.finished);
  EXPECT_EQ(o.entries, 3);
  // The sum so far is available from the report although the totals block was not printed.
  EXPECT_EQ(r.total_text(), "    75.00");
  const std::string want = golden("person_pages.txt");
  const std::string got = read_file(out);
  // The header and three entries as in the full report, then empty lines.
  const std::size_t head = 7 + 3 * 3;
  std::size_t at = 0;
  for (std::size_t i = 0; i < head; ++i) at = want.find("\r\n", at) + 2;
  EXPECT_EQ(got.substr(0, at), want.substr(0, at));
  std::string rest;
  for (std::size_t i = head; i < 59; ++i) rest += "\r\n";
  EXPECT_EQ(got.substr(at), rest);
}

}  // namespace
}  // namespace vtl::reports
