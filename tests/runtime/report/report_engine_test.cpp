#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/report/report.h"
#include "runtime/screen/picture.h"

namespace vtl::rt::report {
namespace {

// Keeps what the engine writes.
class Captured : public device::Output {
 public:
  // Holds a reference because the report takes ownership of the device, while the test still needs
  // the bytes after close.
  explicit Captured(std::string& into) : into_(into) {}
  bool write(std::string_view b) override {
    into_ += b;
    return true;
  }
  bool close() override { return true; }
  std::string where() const override { return "memory"; }

 private:
  std::string& into_;
};

std::vector<std::string> lines_of(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto e = bytes.find("\r\n", at);
    EXPECT_NE(e, std::string::npos) << "every line ends with CR LF";
    // Without this break, npos + 2 would wrap round to 1 and the loop would start over.
    if (e == std::string::npos) break;
    out.push_back(bytes.substr(at, e - at));
    at = e + 2;
  }
  return out;
}

// A header of 2 rows (title with the bound page counter, an empty row), a 3-row
// detail with the given need, a 1-row total.
ReportDecl small_report(int page_length, int need, const std::int16_t* counter) {
  using rt::Decimal;
  // Columns count from 1: TITLE at 3 follows two blanks, and the n3 counter fills columns 10 to
  // 12. The counter is read through its pointer when the header is printed, so the page number
  // must be current by then.
  return ReportDecl{
      .page_length = page_length,
      .header = 1,
      .blocks = {Block{.rows = {{text(3, "TITLE"), number(10, "n3", [counter] { return Decimal::from_integer(*counter); })},
                                {}}},
                 Block{.rows = {{text(1, "a")}, {text(2, "b")}, {text(3, "c")}}, .need = need},
                 Block{.rows = {{text(5, "TOTAL")}}}}};
}

TEST(ReportEngine, PageBreakKeepsBlocksWholeAndFillsEveryPage) {
  std::string bytes;
  // Starts at -1 so that the 0 expected after open proves that open wrote to the bound counter.
  std::int16_t page = -1;
  std::uint8_t line = 0;
  Report r(small_report(10, 2, &page));
  r.bind_counters(&page, &line);
  ASSERT_TRUE(r.open(std::make_unique<Captured>(bytes)).ok());
  EXPECT_EQ(page, 0);
  EXPECT_EQ(line, 1);
  // 2 header lines + 2 blocks of 3 = 8 lines; the third block does not fit
  // in 10 and starts page 2.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(r.print(2));
  EXPECT_EQ(page, 2);
  // Page 2 holds two header lines and one block of three, hence 5.
  EXPECT_EQ(line, 5);
  ASSERT_TRUE(r.print(3));
  ASSERT_TRUE(r.close());
  const std::vector<std::string> want = {
      "  TITLE    1", "", "a", " b", "  c", "a", " b", "  c", "", "",        // page 1, 10 lines
      "  TITLE    2", "", "a", " b", "  c", "    TOTAL", "", "", "", ""};  // page 2 filled
  EXPECT_EQ(lines_of(bytes), want);
}

TEST(ReportEngine, NeedLargerThanTheBlockBreaksEarlier) {
  std::string bytes;
  std::int16_t n = 1;
  // No counters are bound here, so n stays 1 in both titles and the page number is asked from the
  // report itself.
  Report r(small_report(10, 6, &n));
  ASSERT_TRUE(r.open(std::make_unique<Captured>(bytes)).ok());
  ASSERT_TRUE(r.print(2));  // lines 3-5
  // The block's three lines would fit, as 5 + 3 = 8, but its need of 6 decides the break.
  ASSERT_TRUE(r.print(2));  // 5 + 6 > 10: new page
  EXPECT_EQ(r.page(), 2);
  ASSERT_TRUE(r.close());
  EXPECT_EQ(lines_of(bytes).size(), 20u);
}

TEST(ReportEngine, FooterEndsEveryPageAndAnEmptyReportPrintsOnlyTheFooter) {
  // The field reads this string by reference at print time, so it must be set before each print
  // and outlive the reports.
  std::string line_text;
  ReportDecl d{.page_length = 4,
               .footer = 2,
               .blocks = {Block{.rows = {{string(1, "s80", [&] { return std::string_view(line_text); })}}},
                          Block{.rows = {{control(1, "FORMFEED")}}}}};
  std::string empty;
  {
    Report r(d);
    ASSERT_TRUE(r.open(std::make_unique<Captured>(empty)).ok());
    ASSERT_TRUE(r.close());
  }
  // With nothing printed, close does not pad the page to its four lines.
  EXPECT_EQ(empty, "\f\r\n");

  std::string bytes;
  Report r(d);
  ASSERT_TRUE(r.open(std::make_unique<Captured>(bytes)).ok());
  for (const char* t : {"one", "two", "three", "four"}) {
    line_text = t;
    ASSERT_TRUE(r.print(1));
  }
  ASSERT_TRUE(r.close());
  EXPECT_EQ(bytes, "one\r\ntwo\r\nthree\r\n\f\r\nfour\r\n\r\n\r\n\f\r\n");
}

// To a printer every page is followed by the printer type's FORMFEED, raw
// after the page's last line end, whatever the pages hold; a file gets the
// same pages without it; an empty print to a printer is one form feed.
TEST(ReportEngine, PagesToAPrinterEndWithItsFormFeed) {
  std::string parse_error;
  const auto controls = PrinterControls::parse("[GENERIC PRINTER]\nFORMFEED = \\f\\r\n", parse_error);
  ASSERT_TRUE(controls) << parse_error;
  std::int16_t page = 0;
  const struct {
    bool printer;
    int blocks;
    std::string pages_end;  // after the 10 lines of each page
  } cases[] = {{true, 3, "\f\r"}, {false, 3, ""}};
  for (const auto& c : cases) {
    std::string bytes;
    Report r(small_report(10, 2, &page), *controls);
    r.bind_counters(&page, nullptr);
    ASSERT_TRUE(r.open(std::make_unique<Captured>(bytes), c.printer).ok());
    for (int i = 0; i < c.blocks; ++i) ASSERT_TRUE(r.print(2));
    ASSERT_TRUE(r.print(3));
    ASSERT_TRUE(r.close());
    std::string want;
    for (const char* p : {"  TITLE    1\r\n\r\na\r\n b\r\n  c\r\na\r\n b\r\n  c\r\n\r\n\r\n",
                          "  TITLE    2\r\n\r\na\r\n b\r\n  c\r\n    TOTAL\r\n\r\n\r\n\r\n\r\n"})
      want += p + c.pages_end;
    EXPECT_EQ(bytes, want) << "printer " << c.printer;
  }
  std::string empty;
  Report r(ReportDecl{.blocks = {Block{.rows = {{text(1, "x")}}}}}, *controls);
  ASSERT_TRUE(r.open(std::make_unique<Captured>(empty), true).ok());
  ASSERT_TRUE(r.close());
  EXPECT_EQ(empty, "\f\r");
}

TEST(ReportEngine, FieldsInTheirPicturesAndTheOverflowMark) {
  std::string bytes;
  rt::Decimal v = rt::Decimal::from_units(125000, 2);
  ReportDecl d{.page_length = 3,
               .blocks = {Block{.rows = {{number(1, "n9.2", [&] { return v; }), string(11, "s5", [] { return std::string_view("ABCDEFG"); }),
                                          number(17, "d1", [] { return rt::Decimal::from_integer(70496); })}}}}};
  Report r(d);
  ASSERT_TRUE(r.open(std::make_unique<Captured>(bytes)).ok());
  ASSERT_TRUE(r.print(1));
  v = rt::Decimal::from_units(10000000, 2);  // 100,000.00 does not fit n9.2
  ASSERT_TRUE(r.print(1));
  ASSERT_TRUE(r.close());
  const auto lines = lines_of(bytes);
  // Two lines are printed; the third is the padding up to the page length.
  ASSERT_EQ(lines.size(), 3u);
  // The fields take columns 1-9, 11-15 and 17 onwards, so the single blanks between them are the
  // unused columns 10 and 16.
  EXPECT_EQ(lines[0], " 1,250.00 ABCDE " + screen::format_date(70496));
  EXPECT_EQ(lines[1].substr(0, 9), "#########");
}

// A text field's control bytes never reach the printer raw (ESC would be
// its command): '?' in their place, NUL a blank; the printer type's own
// controls go out as they are.
TEST(ReportEngine, ControlBytesOfATextFieldArePrintedAsQuestionMarks) {
  std::string bytes;
  ReportDecl d{.page_length = 2,
               .footer = 2,
               .blocks = {Block{.rows = {{string(1, "s12", [] { return std::string_view("a\x1b[2J\a\r\0b\x7f", 10); })}}},
                          Block{.rows = {{control(1, std::string(kFormFeed))}}}}};
  Report r(d);
  ASSERT_TRUE(r.open(std::make_unique<Captured>(bytes)).ok());
  ASSERT_TRUE(r.print(1));
  ASSERT_TRUE(r.close());
  const std::string feed = printer_controls().control(kGenericPrinter, kFormFeed).value_or("");
  EXPECT_EQ(bytes, "a?[2J?? b?\r\n" + feed + "\r\n");
}

TEST(ReportEngine, UnopenableDeviceFallsBackToPrnOrFails) {
  // PRN mapped to a file, the asked-for file in a folder that does not exist.
  const std::string dir = ::testing::TempDir();
  const std::string prn = dir + "/vtl_prn_fallback.prn";
  ::setenv("VTL_PRN", ("file:" + prn).c_str(), 1);
  {
    Report r(ReportDecl{.page_length = 2, .blocks = {Block{.rows = {{text(1, "x")}}}}});
    const OpenOutcome o = r.open("/no/such/folder/out.txt");
    ASSERT_EQ(o.status, OpenOutcome::Status::fell_back);
    // The reason names the path asked for, while where names the file that PRN is mapped to.
    EXPECT_NE(o.reason.find("/no/such/folder/out.txt"), std::string::npos);
    EXPECT_NE(o.where.find(prn), std::string::npos);
    ASSERT_TRUE(r.print(1));
    ASSERT_TRUE(r.close());
  }
  ::setenv("VTL_PRN", "file:/no/such/folder/prn.prn", 1);
  {
    Report r(ReportDecl{.page_length = 2, .blocks = {Block{.rows = {{text(1, "x")}}}}});
    const OpenOutcome o = r.open("/no/such/folder/out.txt");
    EXPECT_EQ(o.status, OpenOutcome::Status::failed);
    // After a failed open, print reports failure through its result.
    EXPECT_FALSE(r.print(1));
  }
  ::unsetenv("VTL_PRN");
}

}  // namespace
}  // namespace vtl::rt::report
