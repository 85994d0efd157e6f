// The bars of `report ... --by ... --chart`: exact subtotals beside bars
// scaled to the line's width, in eighths of a column with block elements
// or whole columns of '#', labels cut to their column in characters.
#include "app/reportcli/chart.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/reportcli/commands.h"

namespace vtl::reportcli {
namespace {

Subtotal group(const char* label, std::int64_t cents) {
  Subtotal s;
  s.key = s.label = label;
  s.cost = rt::Decimal::from_units(cents, 2);
  s.entries = 1;
  return s;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    out.push_back(text.substr(at, end - at));
  EXPECT_EQ(at, text.size()) << "a line without CR LF";
  return out;
}

TEST(Chart, BarsScaleToTheLargestSubtotalAndTheWidth) {
  ReportData d;
  d.by = GroupBy::category;
  d.subtotals = {group("Dental", 100000), group("Eye Care", 25000), group("Refunds", -50000),
                 group("Free", 0)};
  // 80 columns: 2 + 24 label + 14 amount + 2 leave 37 for the longest bar.
  const std::vector<std::string> ascii = lines(chart_text(d, {80, false}));
  ASSERT_EQ(ascii.size(), 5u);
  EXPECT_EQ(ascii[0], "");
  EXPECT_EQ(ascii[1], "  Dental                        1,000.00  " + std::string(37, '#'));
  EXPECT_EQ(ascii[2], "  Eye Care                        250.00  " + std::string(9, '#'));  // 9.25
  EXPECT_EQ(ascii[3], "  Refunds                        -500.00  " + std::string(19, '#'));  // 18.5
  EXPECT_EQ(ascii[4], "  Free                              0.00  ");
  // Unicode: the same lengths in eighths.
  const std::vector<std::string> blocks = lines(chart_text(d, {80, true}));
  std::string full;
  for (int i = 0; i < 9; ++i) full += "\u2588";
  EXPECT_EQ(blocks[2], "  Eye Care                        250.00  " + full + "\u258E");  // 9 2/8
  std::string longest;
  for (int i = 0; i < 37; ++i) longest += "\u2588";
  EXPECT_EQ(blocks[1].substr(blocks[1].size() - longest.size()), longest);
  // A narrow terminal keeps bars of ten columns.
  EXPECT_EQ(lines(chart_text(d, {30, false}))[1], "  Dental                        1,000.00  " + std::string(10, '#'));
}

TEST(Chart, LabelsAreCutInCharacters) {
  ReportData d;
  d.by = GroupBy::person;
  d.subtotals = {group("Ångström-Öberg, Ümit SStraße xx", 100)};
  const std::string line = lines(chart_text(d, {60, true}))[1];
  EXPECT_EQ(line.substr(0, 2 + 28), "  Ångström-Öberg, Ümit SSt");  // 24 characters, 28 bytes
  EXPECT_EQ(line.substr(30, 14), "          1.00");
  // In the report's code page without Unicode: one byte a character.
  const std::string cp = lines(chart_text(d, {60, false}))[1];
  EXPECT_EQ(cp.substr(2, 24 + 14), "\x8F" "ngstr\x94m-\x99" "berg, \x9Amit SSt          1.00");
  ReportData none;
  EXPECT_EQ(chart_text(none, {80, true}), "");
}

TEST(Chart, OnlyForTheSubtotalsOfATxtReport) {
  for (const auto& [by, format] : {std::pair{GroupBy::none, Format::txt}, std::pair{GroupBy::month, Format::csv},
                                   std::pair{GroupBy::year, Format::json}}) {
    ReportArgs a;
    a.by = by;
    a.format = format;
    a.chart = true;
    std::ostringstream out, err;
    EXPECT_EQ(report_command(a, out, err), 2);
    EXPECT_NE(err.str().find("--chart: draws the subtotals of a txt report"), std::string::npos) << err.str();
    EXPECT_EQ(out.str(), "");
  }
}

}  // namespace
}  // namespace vtl::reportcli
