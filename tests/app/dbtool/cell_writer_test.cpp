#include "app/dbtool/cell_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "runtime/types/csv.h"
#include "core/dictionary.h"
#include "runtime/types/day_number.h"
#include "store/fields.h"
#include "store/data/memo_file.h"

namespace vtl::dbtool {
namespace {

using Bytes = std::vector<std::uint8_t>;

class CellWriterTest : public ::testing::Test {
 protected:
  store::FileDeclaration& history = app::medhistory();
  std::vector<Column> columns = columns_of(history);
  std::vector<Column> person_columns = columns_of(app::medperson());
  Bytes record = Bytes(history.record_length, ' ');
  std::string memo;

  const Column& column(const std::vector<Column>& cols, std::string_view name) {
    const Column* c = find_column(cols, name);
    EXPECT_NE(c, nullptr) << name;
    return *c;
  }
  void set_field(std::string_view name, std::string_view bytes) {
    const store::FieldView f = store::field_view(history, record, name);
    const std::size_t at = f.descriptor().offset;
    for (std::size_t i = 0; i < f.bytes().size(); ++i)
      record[at + i] = i < bytes.size() ? static_cast<std::uint8_t>(bytes[i]) : ' ';
  }

  // What the writer gives, in a buffer of exactly the room it asks for (so
  // that a sanitizer sees a byte written past it); "(general)" when it
  // leaves the cell to record_text.
  std::string csv(const Column& c, bool& nul) {
    CellWriter w(c, record.size());
    auto buf = std::make_unique<char[]>(w.max_csv_bytes());
    const char* end = w.csv(buf.get(), record, memo, nul);
    return end ? std::string(static_cast<const char*>(buf.get()), end) : "(general)";
  }
  std::string json(const Column& c) {
    CellWriter w(c, record.size());
    auto buf = std::make_unique<char[]>(w.max_json_bytes());
    const char* end = w.json(buf.get(), record, memo);
    return end ? std::string(static_cast<const char*>(buf.get()), end) : "(general)";
  }
  // The same cell the way the rest of the data tool writes it.
  std::string reference_csv(const Column& c, bool& nul) {
    const CellText cell = text_cell(c, record, memo);
    nul = cell.nul;
    return rt::csv_row({cell.text});
  }
  std::string reference_json(const Column& c) { return json_cell(c, record, memo).json.dump(); }
};

TEST_F(CellWriterTest, TextCells) {
  const Column& what = column(columns, "MHF:WHAT");
  struct Case {
    std::string_view bytes;  // code page 437, blank-padded to the field
    std::string_view csv;
    std::string_view json;
    bool nul = false;
  } cases[] = {
      {"Filling", "Filling", R"("Filling")"},
      {"", "", R"("")"},
      {"Caf\x82 \xAB dose \xC9\xCD\xBB", "Café ½ dose ╔═╗", R"("Café ½ dose ╔═╗")"},
      {"a,b", R"("a,b")", R"("a,b")"},
      {R"(say "hi")", R"("say ""hi""")", R"("say \"hi\"")"},
      {"  lead", R"("  lead")", R"("  lead")"},
      {"line\r\nnext", "\"line\r\nnext\"", R"("line\r\nnext")"},
      {"tab\there", "tab\there", R"("tab\there")"},
      {"\x01\x1B[31m\x7F", "☺←[31m⌂", "\"\\u0001\\u001b[31m\x7F\""},
      {"x\x08\x0C\x1F", "x◘♀▼", R"("x\b\f\u001f")"},
      {"back\\slash", "back\\slash", R"("back\\slash")"},
      {std::string_view("\0x", 2), R"(" x")", R"("\u0000x")", true},
      {std::string_view("ab\0", 3), R"("ab ")", R"("ab\u0000")", true},
      // Past the first eight bytes, and filling the field to its last byte.
      {"0123456789abcdef,", R"("0123456789abcdef,")", R"("0123456789abcdef,")"},
      {"0123456789abcdef\x81", "0123456789abcdefü", R"("0123456789abcdefü")"},
      {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"", R"("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx""")",
       R"("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\"")"},
  };
  for (const Case& c : cases) {
    set_field("MHF:WHAT", c.bytes);
    bool nul = false;
    EXPECT_EQ(csv(what, nul), c.csv) << c.csv;
    EXPECT_EQ(nul, c.nul) << c.csv;
    EXPECT_EQ(json(what), c.json) << c.json;
  }
}

// Every byte at the start, inside and at the end of a text, and beside a
// blank tail longer than a word: as the general path writes it.
TEST_F(CellWriterTest, EveryByteAsTheGeneralPathWritesIt) {
  const Column& what = column(columns, "MHF:WHAT");
  for (int b = 0; b < 256; ++b) {
    const char ch = static_cast<char>(b);
    for (const std::string& text :
         {std::string(1, ch), std::string("abcdefghi") + ch + "jk", std::string("abcdefghijklmnop") + ch,
          std::string(20, 'b') + ch, std::string(33, 'a') + ch + "a", ch + std::string(30, ' ') + "z",
          std::string(40, ch)}) {
      set_field("MHF:WHAT", text);
      bool nul = false, reference_nul = false;
      EXPECT_EQ(csv(what, nul), reference_csv(what, reference_nul)) << "byte " << b;
      EXPECT_EQ(nul, reference_nul) << "byte " << b;
      EXPECT_EQ(json(what), reference_json(what)) << "byte " << b;
    }
    // Memos, up to the end of their buffer: of the person file's 490 bytes
    // and of one shorter than a block of the scan.
    const Column& note = column(person_columns, "MPF:MEDNOTE");
    store::MemoDeclaration small{"XXF:NOTE", 9, store::memofmt::kKindText, {}};
    const Column small_note{"XXF:NOTE", nullptr, &small};
    for (const auto& [c, text] :
         {std::pair{&note, std::string(484, 'm') + ch + "  "}, std::pair{&note, std::string(489, 'm') + ch},
          std::pair{&note, std::string(17, 'm') + ch}, std::pair{&small_note, std::string("ab") + ch + "c"},
          std::pair{&small_note, std::string(8, 'x') + ch}}) {
      const std::size_t size = c->memo->length;
      memo = text.substr(0, size) + std::string(size - std::min(size, text.size()), ' ');
      bool nul = false, reference_nul = false;
      EXPECT_EQ(csv(*c, nul), reference_csv(*c, reference_nul)) << "byte " << b;
      EXPECT_EQ(nul, reference_nul) << "byte " << b;
      EXPECT_EQ(json(*c), reference_json(*c)) << "byte " << b;
    }
  }
}

TEST_F(CellWriterTest, DatesCostsAndMemos) {
  const Column& date = column(columns, "MHF:DATE");
  const Column& cost = column(columns, "MHF:COST");
  bool nul = false;
  auto set_day = [&](std::int32_t day) {
    store::FieldRef(*date.field, record).set_long(day);
  };
  struct DateCase {
    std::int32_t day;
    std::string_view csv;
  } dates[] = {
      {rt::day_number_from_civil(1994, 5, 1), "1994-05-01"},
      {rt::day_number_from_civil(12345, 1, 1), "+12345-01-01"},
      {rt::day_number_from_civil(-44, 3, 15), "-0044-03-15"},
      {rt::day_number_from_civil(5, 12, 31), "0005-12-31"},
  };
  for (const DateCase& c : dates) {
    set_day(c.day);
    EXPECT_EQ(csv(date, nul), c.csv);
    EXPECT_EQ(json(date), "\"" + std::string(c.csv) + "\"");
    EXPECT_EQ(json(date), reference_json(date));
  }
  for (std::int32_t day : {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()}) {
    set_day(day);
    EXPECT_EQ(csv(date, nul), reference_csv(date, nul)) << day;
    EXPECT_EQ(json(date), reference_json(date)) << day;
  }
  // One writer for many rows, as in a dump: each row gets its own day.
  CellWriter writer(date, record.size());
  for (const DateCase* c : {&dates[0], &dates[0], &dates[1], &dates[0], &dates[3], &dates[3]}) {
    set_day(c->day);
    char buf[CellWriter::kMaxDateText];
    const char* end = writer.csv(buf, record, memo, nul);
    EXPECT_EQ(std::string_view(buf, static_cast<std::size_t>(end - buf)), c->csv);
  }
  set_day(0);  // no date
  EXPECT_EQ(csv(date, nul), "");
  EXPECT_EQ(json(date), "null");

  const store::FieldRef f(*cost.field, record);
  ASSERT_EQ(f.set_decimal(*rt::parse_decimal("-3.5")), rt::DecimalStatus::Ok);
  EXPECT_EQ(csv(cost, nul), "-3.50");
  EXPECT_EQ(json(cost), R"("-3.50")");
  f.clear();
  EXPECT_EQ(csv(cost, nul), "0.00");
  // Damaged digits are left to the general path, which names the problem.
  f.mutable_bytes()[4] = 0xAA;
  EXPECT_EQ(csv(cost, nul), "(general)");
  EXPECT_EQ(json(cost), "(general)");

  const Column& note = column(person_columns, "MPF:MEDNOTE");
  memo = std::string("line one\r\n\"two\"\x01", 16) + std::string(474, ' ');
  EXPECT_EQ(csv(note, nul), "\"line one\r\n\"\"two\"\"☺\"");
  EXPECT_EQ(json(note), R"("line one\r\n\"two\"\u0001")");
  EXPECT_EQ(json(note), reference_json(note));
  memo.assign(490, ' ');
  EXPECT_EQ(csv(note, nul), "");
  // A memo of raw bytes takes the general path (hex pairs).
  store::MemoDeclaration raw{"XXF:DATA", 8, 2, {}};
  const Column raw_column{"XXF:DATA", nullptr, &raw};
  EXPECT_EQ(json(raw_column), "(general)");
}

}  // namespace
}  // namespace vtl::dbtool
