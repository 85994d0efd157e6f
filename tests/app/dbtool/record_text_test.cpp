/*
 * Checks the conversion between text or JSON and the bytes of a record or memo. set_from_text and
 * set_from_json write a value through a Column and return an empty string, or the reason for
 * refusing it; json_cell reads the bytes back as JSON, with a problem text when they are damaged.
 * The usual path is to write a value, compare the stored bytes and read it back. Cases within one
 * test share the fixture's record, so later ones write over earlier ones.
 */
#include "app/dbtool/record_text.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/dictionary.h"
#include "runtime/types/cp437.h"
#include "store/fields.h"

namespace vtl::dbtool {
namespace {

using Bytes = std::vector<std::uint8_t>;

// googletest builds a new fixture for each test, so record starts out blank every time. Members
// are initialised in the order declared: the column lists and the record length need history and
// person to be bound first.
class RecordText : public ::testing::Test {
 protected:
  store::FileDeclaration& history = app::medhistory();
  store::FileDeclaration& person = app::medperson();
  std::vector<Column> history_columns = columns_of(history);
  std::vector<Column> person_columns = columns_of(person);
  Bytes record = Bytes(history.record_length, ' ');
  std::string memo;

  const Column& column(const std::vector<Column>& cols, std::string_view name) {
    const Column* c = find_column(cols, name);
    EXPECT_NE(c, nullptr) << name;
    return *c;
  }
  Bytes field_bytes(std::string_view name) {
    store::FieldView f = store::field_view(history, record, name);
    return Bytes(f.bytes().begin(), f.bytes().end());
  }
};

TEST_F(RecordText, ColumnsFollowTheDeclarationThenTheMemo) {
  std::vector<std::string> names;
  for (const Column& c : person_columns) names.push_back(c.name);
  ASSERT_EQ(names.size(), 18u);
  EXPECT_EQ(names.front(), "MPF:LASTNAME");
  EXPECT_EQ(names[5], "MPF:DOB");
  EXPECT_EQ(names.back(), "MPF:MEDNOTE");
  // Names match without regard to case, and the result points at the element of the vector itself,
  // so it is good only as long as that vector is.
  EXPECT_EQ(find_column(person_columns, "mpf:lastname"), &person_columns.front());
  EXPECT_EQ(find_column(person_columns, "MPF:NOSUCH"), nullptr);
}

TEST_F(RecordText, CostsAreExactDecimalTextBothWays) {
  // A cost takes five bytes, two half bytes in each: the first holds the sign, 8 in the negative
  // case, and the other nine hold digits, the last two after the point. So -3.5 becomes the digits
  // 000000350 and is stored as 80 00 00 03 50. Empty text stores zero.
  const Column& cost = column(history_columns, "MHF:COST");
  struct Case {
    std::string in;
    Bytes bytes;
    std::string out;
  } cases[] = {
      {"12.50", {0x00, 0x00, 0x00, 0x12, 0x50}, "12.50"},
      {"12.5", {0x00, 0x00, 0x00, 0x12, 0x50}, "12.50"},
      {"1234567.89", {0x01, 0x23, 0x45, 0x67, 0x89}, "1234567.89"},
      {"-3.5", {0x80, 0x00, 0x00, 0x03, 0x50}, "-3.50"},
      {"9999999.99", {0x09, 0x99, 0x99, 0x99, 0x99}, "9999999.99"},
      {"", {0, 0, 0, 0, 0}, "0.00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(set_from_text(cost, c.in, record, memo), "") << c.in;
    EXPECT_EQ(field_bytes("MHF:COST"), c.bytes) << c.in;
    EXPECT_EQ(json_cell(cost, record, memo).json, c.out) << c.in;
  }
  // A JSON number is taken by its shortest text, so 12.5 is 12.50 exactly.
  EXPECT_EQ(set_from_json(cost, nlohmann::json::parse("12.5"), record, memo), "");
  EXPECT_EQ(field_bytes("MHF:COST"), (Bytes{0, 0, 0, 0x12, 0x50}));
}

TEST_F(RecordText, BadCostsAreRefusedWithTheReason) {
  // Nine digits with two decimals leave seven before the point, so 9999999.99 fits and 10000000
  // does not. A third decimal is refused, not rounded.
  const Column& cost = column(history_columns, "MHF:COST");
  struct Case {
    const char* in;
    const char* reason;
  } cases[] = {
      {"12.345", "more than 2 decimals"},
      {"10000000", "too large"},
      {"twelve", "not a decimal number"},
      {"1.2.3", "not a decimal number"},
  };
  for (const Case& c : cases) {
    const std::string why = set_from_text(cost, c.in, record, memo);
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.in << " -> " << why;
  }
  EXPECT_NE(set_from_json(cost, nlohmann::json::parse("true"), record, memo), "");
}

TEST_F(RecordText, DamagedCostDigitsAreReportedNotGuessed) {
  const Column& cost = column(history_columns, "MHF:COST");
  // Byte 67 lies within MHF:COST. The value comes out null and the problem quotes the damage in
  // hex, hence the search for 0A.
  record[67] = 0x0A;  // a digit nibble above 9
  CellOut cell = json_cell(cost, record, memo);
  EXPECT_TRUE(cell.json.is_null());
  EXPECT_NE(cell.problem.find("0A"), std::string::npos) << cell.problem;
}

TEST_F(RecordText, DatesAreIsoTextAndNullForNoDate) {
  // Day 4 is 1801-01-01, so day 0 falls on 1800-12-28. Zero stands for no date, which is why that
  // one day is refused below.
  const Column& date = column(history_columns, "MHF:DATE");
  struct Case {
    std::string in;
    std::int32_t day;
  } cases[] = {{"1994-01-01", 70496}, {"1900-01-01", 36163}, {"1801-01-01", 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(set_from_text(date, c.in, record, memo), "") << c.in;
    EXPECT_EQ(store::field_view(history, record, "MHF:DATE").get_long(), c.day);
    EXPECT_EQ(json_cell(date, record, memo).json, c.in);
  }
  EXPECT_NE(set_from_text(date, "1800-12-28", record, memo).find("day 0"), std::string::npos);
  // JSON null clears the date left by the last case, which then reads as null in JSON and as an
  // empty CSV cell.
  EXPECT_EQ(set_from_json(date, nullptr, record, memo), "");
  EXPECT_TRUE(json_cell(date, record, memo).json.is_null());
  EXPECT_EQ(csv_text(json_cell(date, record, memo)), "");
  for (const char* bad : {"1994-02-30", "1994-13-01", "94-01-01", "1994/01/01", "1994-1-1"})
    EXPECT_NE(set_from_text(date, bad, record, memo).find("not a date"), std::string::npos) << bad;
  EXPECT_NE(set_from_json(date, nlohmann::json(70496), record, memo), "");
}

// Any day number a file may hold dumps as a date that loads back as the
// same day: years outside 0-9999 with their sign, as ISO 8601 expands them.
TEST_F(RecordText, EveryDayNumberDumpsAsADateThatLoadsBack) {
  // Year 0 is a leap year, so -657433 is its last day and 367 days earlier, at -657800, comes
  // -0001-12-30. The INT32 limits check that the arithmetic holds at both ends.
  const Column& date = column(history_columns, "MHF:DATE");
  struct Case {
    std::int32_t day;
    const char* text;  // nullptr: not checked
  } cases[] = {{1, "1800-12-29"},           {-657433, "0000-12-31"},       {-657800, "-0001-12-30"},
               {3000000, "+10014-09-17"},    {INT32_MAX, nullptr},           {INT32_MIN, nullptr},
               {-1, "1800-12-27"},          {2994, "1809-03-10"}};
  for (const Case& c : cases) {
    store::field(history, std::span<std::uint8_t>(record), "MHF:DATE").set_long(c.day);
    const nlohmann::ordered_json out = json_cell(date, record, memo).json;
    ASSERT_TRUE(out.is_string()) << c.day;
    if (c.text != nullptr) {
      EXPECT_EQ(out, c.text) << c.day;
    }
    // Zero is written first so that the day found after loading can only come from set_from_text,
    // not from the set_long above.
    store::field(history, std::span<std::uint8_t>(record), "MHF:DATE").set_long(0);
    EXPECT_EQ(set_from_text(date, out.get<std::string>(), record, memo), "") << out;
    EXPECT_EQ(store::field_view(history, record, "MHF:DATE").get_long(), c.day) << out;
  }
  // A signed year needs at least four digits, and a five-digit year needs a sign. Year 99999999
  // lies far past the roughly 5.9 million years a 32-bit day number can reach.
  for (const char* bad : {"+94-01-01", "12345-01-01", "-1994-1-01", "+99999999-01-01", "--001-01-01"})
    EXPECT_NE(set_from_text(date, bad, record, memo).find("not a date"), std::string::npos) << bad;
}

// Messages quote what was given as a short prefix with control bytes
// escaped, and name the kind of a value instead of writing it out.
TEST_F(RecordText, MessagesShowAShortEscapedPrefixAndTheKindOfAValue) {
  const Column& cost = column(history_columns, "MHF:COST");
  // The escape sequence is 5 bytes, the nines 100000 and the x 1, which gives the 100006 in the
  // message. The x makes the text no number at all instead of one that is too large.
  const std::string why = set_from_text(cost, "\x1b[31m" + std::string(100000, '9') + "x", record, memo);
  EXPECT_LT(why.size(), 120u) << why;
  EXPECT_NE(why.find("\"\\x1B[31m999"), std::string::npos) << why;
  EXPECT_NE(why.find("(100006 bytes)"), std::string::npos) << why;
  EXPECT_EQ(why.find('\x1b'), std::string::npos);
  const Column& what = column(history_columns, "MHF:WHAT");
  EXPECT_EQ(set_from_json(what, nlohmann::json::array({1, 2, 3}), record, memo),
            "a text must be given as a JSON string, not an array");
  EXPECT_EQ(set_from_json(what, nlohmann::json::object({{"a", std::string(5000, 'x')}}), record, memo),
            "a text must be given as a JSON string, not an object");
}

TEST_F(RecordText, TextsAreCodePage437OnDiskAndUtf8Outside) {
  const Column& what = column(history_columns, "MHF:WHAT");
  // The text is 11 bytes in the code page, so byte 11 is already padding. Trailing blanks look the
  // same as padding and are dropped on reading.
  EXPECT_EQ(set_from_text(what, "Café ½ dose   ", record, memo), "");
  const Bytes stored = field_bytes("MHF:WHAT");
  EXPECT_EQ(stored[3], 0x82);  // é
  EXPECT_EQ(stored[5], 0xAB);  // ½
  EXPECT_EQ(stored[11], ' ');
  EXPECT_EQ(json_cell(what, record, memo).json, "Café ½ dose");

  // The width counts code page bytes, not UTF-8 bytes: 40 é fit, 41 do not.
  std::string forty;
  for (int i = 0; i < 40; ++i) forty += "é";
  EXPECT_EQ(set_from_text(what, forty, record, memo), "");
  EXPECT_NE(set_from_text(what, forty + "é", record, memo).find("text too long: 41"), std::string::npos);
  EXPECT_NE(set_from_text(what, "price €5", record, memo).find("U+20AC"), std::string::npos);
  EXPECT_NE(set_from_text(what, "\xC3", record, memo).find("malformed UTF-8"), std::string::npos);
  EXPECT_NE(set_from_json(what, nlohmann::json(5), record, memo), "");
}

TEST_F(RecordText, MemoKeepsLineBreaksAndItsOwnLimit) {
  const Column& note = column(person_columns, "MPF:MEDNOTE");
  std::string buffer(490, ' ');
  // A shorter text is padded with blanks, so the buffer keeps its 490 bytes.
  EXPECT_EQ(set_from_text(note, "line one\r\nline two", record, buffer), "");
  EXPECT_EQ(buffer.size(), 490u);
  EXPECT_EQ(json_cell(note, record, buffer).json, "line one\r\nline two");
  EXPECT_EQ(set_from_text(note, std::string(490, 'x'), record, buffer), "");
  EXPECT_NE(set_from_text(note, std::string(491, 'x'), record, buffer), "");
}

TEST_F(RecordText, RawMemoIsHexBothWays) {
  store::MemoDeclaration raw{"XXF:DATA", 8, 2, {}};
  const Column c{"XXF:DATA", nullptr, &raw};
  std::string buffer(8, ' ');
  EXPECT_EQ(set_from_text(c, "00 ff 41", record, buffer), "");
  // The literal is split because the A would otherwise be read as part of the hex escape, and the
  // length is given because the text starts with a zero byte. Reading back drops the blank
  // padding.
  EXPECT_EQ(buffer, std::string("\x00\xFF" "A     ", 8));
  EXPECT_EQ(json_cell(c, record, buffer).json, "00 FF 41");
  EXPECT_NE(set_from_text(c, "0g", record, buffer), "");
  EXPECT_NE(set_from_text(c, "00 01 02 03 04 05 06 07 08", record, buffer).find("too long"), std::string::npos);
}

TEST(Cp437, EveryByteSurvivesTheTripThroughUtf8) {
  std::string all;
  // Byte 0 is included, so the conversions must go by length and not stop at a terminator.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string back, why;
  ASSERT_TRUE(rt::utf8_to_cp437(rt::cp437_to_utf8(all), back, why)) << why;
  EXPECT_EQ(back, all);
  // The screen pictures of the control bytes come back as those bytes.
  for (int b = 1; b < 32; ++b) {
    // More than one character may map to the same byte, so going from bytes to characters and back
    // is exact, but the other way round need not be.
    auto again = rt::unicode_to_cp437(rt::cp437_glyph(static_cast<std::uint8_t>(b)));
    ASSERT_TRUE(again.has_value()) << b;
    EXPECT_EQ(*again, b);
  }
  EXPECT_EQ(rt::unicode_to_cp437(U'\u03B2'), 0xE1);  // beta typed for sharp s
  EXPECT_FALSE(rt::unicode_to_cp437(U'\u20AC').has_value());
}

}  // namespace
}  // namespace vtl::dbtool
