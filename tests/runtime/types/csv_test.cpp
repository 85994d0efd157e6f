/*
 * Checks that csv_row and CsvReader agree: rows written by one and joined with CR LF must come
 * back field for field from the other, whether the input is a string stream or a buffer that
 * yields one character at a time. Fixed texts then pin down which values get quotes, the line
 * number a row carries and the messages for malformed input. A row is handed back even when there
 * is an error to report, so the tests look at next() and error() separately.
 */
#include "runtime/types/csv.h"

#include <gtest/gtest.h>

#include <sstream>

namespace vtl::rt {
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
  // csv_row ends without a line break, so one is added between rows here.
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

// Input that arrives one character at a time (a pipe, a terminal): every
// value crosses the reader's chunks, and a row is returned without waiting
// for input past it.
class OneAtATime : public std::streambuf {
 public:
  explicit OneAtATime(std::string text) : text_(std::move(text)) {}
  std::size_t taken() const { return at_; }

 protected:
  // The get area is a single character inside text_, so the stream must come back here for each
  // one, and at_ counts what it has been given, including a character only peeked at.
  int_type underflow() override {
    if (gptr() != nullptr && gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (at_ == text_.size()) return traits_type::eof();
    char* c = &text_[at_++];
    setg(c, c, c + 1);
    return traits_type::to_int_type(*c);
  }

 private:
  std::string text_;
  std::size_t at_ = 0;
};

TEST(Csv, InputArrivingInPiecesReadsTheSame) {
  const std::vector<std::vector<std::string>> rows = {
      {"plain text of some length", "", "12.50"},
      {"comma, inside", "quote \" inside", "line\nbreak"},
      {"\"starts with a quote", "ends with a quote\""},
  };
  std::string text;
  for (const auto& r : rows) text += csv_row(r) + "\r\n";
  OneAtATime buf(text);
  std::istream in(&buf);
  CsvReader reader(in);
  std::size_t row_end = 0;
  for (const auto& expected : rows) {
    auto row = reader.next();
    ASSERT_TRUE(row.has_value());
    EXPECT_TRUE(reader.error().empty()) << reader.error();
    EXPECT_EQ(row->fields, expected) << csv_row(expected);
    row_end += csv_row(expected).size() + 2;
    // The first row is 32 characters plus CR LF, so at most 35 may be taken when it is returned.
    EXPECT_LE(buf.taken(), row_end + 1);  // at most the look at what follows
  }
  EXPECT_FALSE(reader.next().has_value());

  // The bound of a value holds across pieces too.
  OneAtATime big(std::string(CsvReader::kMaxValueBytes + 10, 'x') + ",y\n");
  std::istream big_in(&big);
  CsvReader big_reader(big_in);
  auto row = big_reader.next();
  ASSERT_TRUE(row.has_value());
  // The ten characters over the limit are dropped, but reading goes on to the comma, so the next
  // field is still whole.
  EXPECT_EQ(row->fields[0].size(), CsvReader::kMaxValueBytes);
  EXPECT_EQ(row->fields[1], "y");
  EXPECT_NE(big_reader.error().find("a value longer than"), std::string::npos);
}

TEST(Csv, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(csv_row({"a", "b c", "", "1"}), "a,b c,,1");
  EXPECT_EQ(csv_row({"a,b", "say \"hi\""}), "\"a,b\",\"say \"\"hi\"\"\"");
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
    ASSERT_TRUE(row.has_value()) << c.text;
    EXPECT_EQ(reader.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace vtl::rt
