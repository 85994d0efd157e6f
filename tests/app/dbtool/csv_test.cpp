/*
 * Checks that csv_row and CsvReader agree on quoting, line counting and malformed text. Rows are
 * pulled from a stream by repeated next() calls, which give an empty optional at the end, while
 * error() reports separately whether a row was well formed.
 */
#include "app/dbtool/csv.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vtl::dbtool {
namespace {

TEST(Csv, RowsReadBackAsWritten) {
  const std::vector<std::vector<std::string>> rows = {
      {"plain", "", "12.50"},
      {"comma, inside", "quote \" inside", "line\nbreak"},
      {" leading blank", "trailing blank ", "\r\n"},
      {""},
      {"\"starts with a quote", "ends with a quote\""},
  };
  std::string text;
  // csv_row adds no line break, so the CRLF that ends each row is joined on here.
  for (const auto& r : rows) text += csv_row(r) + "\r\n";
  std::istringstream in(text);
  CsvReader reader(in);
  for (const auto& expected : rows) {
    auto row = reader.next();
    ASSERT_TRUE(row.has_value());
    EXPECT_TRUE(reader.error().empty()) << reader.error();
    EXPECT_EQ(row->fields, expected) << csv_row(expected);
  }
  EXPECT_FALSE(reader.next().has_value());
}

TEST(Csv, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(csv_row({"a", "b c", "", "1"}), "a,b c,,1");
  EXPECT_EQ(csv_row({"a,b", "say \"hi\""}), "\"a,b\",\"say \"\"hi\"\"\"");
  // A leading blank forces quotes, though the inner blank of "b c" above does not.
  EXPECT_EQ(csv_row({" x"}), "\" x\"");
}

TEST(Csv, LineNumbersCountLinesInsideQuotes) {
  std::istringstream in("h1,h2\n\"two\nlines\",x\nlast,y");
  CsvReader reader(in);
  EXPECT_EQ(reader.next()->line, 1u);
  auto second = reader.next();
  EXPECT_EQ(second->line, 2u);
  EXPECT_EQ(second->fields[0], "two\nlines");
  auto third = reader.next();
  EXPECT_EQ(third->line, 4u);
  EXPECT_EQ(third->fields, (std::vector<std::string>{"last", "y"}));  // no final line break
}

TEST(Csv, MalformedRowsAreNamed) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"\"open,field\n", "a quoted field is not closed"},
      {"\"closed\"x,y\n", "text after a closing quote"},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    CsvReader reader(in);
    auto row = reader.next();
    // A malformed row still comes back as a value, so callers must check error() too.
    ASSERT_TRUE(row.has_value()) << c.text;
    EXPECT_EQ(reader.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace vtl::dbtool
