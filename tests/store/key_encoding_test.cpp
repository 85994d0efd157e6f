/*
 * Checks how record fields become key bytes and how those bytes compare. Small helpers build a
 * one-field KeyShape and encode a stored value with it; the tests then compare the results as
 * values, as plain bytes or against literal bytes. Later tests put a collating sequence or a case
 * table in force through scoped objects and expect the defaults back when the scope ends.
 * Collation acts when values are compared, while the case table acts when NOCASE text is encoded,
 * so a test needs its scope open around the right call.
 */
#include "runtime/types/cp437.h"
#include "store/data/data_file.h"
#include "store/keys/key_encoding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/dictionary.h"

namespace vtl::store {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a shape of a single component at offset 0, so a record passed to it is just the field's
// own bytes. The check is an EXPECT because ASSERT cannot be used in a function that returns a
// value; a bad shape is reported and still returned.
KeyShape one(FieldType type, std::uint16_t size, std::uint16_t attributes = 0) {
  KeyShape s;
  const KeyComponent c{type, 0, size, 1};
  EXPECT_EQ(KeyShape::from_components({&c, 1}, attributes, s), err::kNone);
  return s;
}

// The output buffer is sized from key_length() before encode_value fills it, so results of one
// shape have equal length and can be passed to memcmp.
Bytes encode(const KeyShape& s, const Bytes& record) {
  Bytes out(s.key_length());
  s.encode_value(record, out);
  return out;
}

// The width of T decides the width of the field: le(-2.5) deduces double and gives the 8 bytes of
// a REAL, while a SHORT needs le<std::int16_t> spelled out, since a plain integer literal would
// give an int.
template <typename T>
Bytes le(T v) {
  Bytes b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);  // the test host is little-endian, as the files are
  return b;
}

// Each list is in ascending order; the encoded values must be too.
TEST(KeyEncoding, NumbersSortInValueOrder) {
  struct Case {
    const char* what;
    KeyShape shape;
    std::vector<Bytes> ascending;
  };
  // The decimals are packed digits with the sign in the top half of the first byte: 0x80 0x00 0x00
  // 0x12 0x50 is -12.50, and the same bytes starting with 0x00 are 12.50. As stored, negative
  // decimals would therefore sort after positive ones.
  const Case cases[] = {
      {"LONG", one(FieldType::Long, 4),
       {le<std::int32_t>(INT32_MIN), le<std::int32_t>(-70000), le<std::int32_t>(-1), le<std::int32_t>(0),
        le<std::int32_t>(1), le<std::int32_t>(36163), le<std::int32_t>(INT32_MAX)}},
      {"SHORT", one(FieldType::Short, 2),
       {le<std::int16_t>(-32768), le<std::int16_t>(-256), le<std::int16_t>(-1), le<std::int16_t>(0),
        le<std::int16_t>(255), le<std::int16_t>(256), le<std::int16_t>(32767)}},
      {"REAL", one(FieldType::Real, 8),
       {le(-1e300), le(-2.5), le(-0.5), le(0.0), le(1e-300), le(0.5), le(3.0), le(1e300)}},
      {"BYTE", one(FieldType::Byte, 1), {Bytes{0}, Bytes{1}, Bytes{0x7F}, Bytes{0x80}, Bytes{0xFF}}},
      {"DECIMAL(5,2)", one(FieldType::Decimal, 5),
       {Bytes{0x89, 0x99, 0x99, 0x99, 0x99}, Bytes{0x80, 0x00, 0x00, 0x12, 0x50},
        Bytes{0x80, 0x00, 0x00, 0x00, 0x01}, Bytes{0x00, 0x00, 0x00, 0x00, 0x00},
        Bytes{0x00, 0x00, 0x00, 0x00, 0x01}, Bytes{0x00, 0x00, 0x00, 0x12, 0x50},
        Bytes{0x01, 0x23, 0x45, 0x67, 0x89}}},
  };
  for (const Case& c : cases) {
    // Comparing neighbours is enough, because the order carries over from pair to pair.
    for (std::size_t i = 1; i < c.ascending.size(); ++i) {
      const Bytes a = encode(c.shape, c.ascending[i - 1]), b = encode(c.shape, c.ascending[i]);
      EXPECT_LT(c.shape.compare_values(a, b), 0) << c.what << " item " << i - 1 << " vs " << i;
      // The plain byte order must agree too, which is what the encoding has to achieve for signed
      // and floating values.
      EXPECT_LT(std::memcmp(a.data(), b.data(), a.size()), 0) << c.what << " plain bytes, item " << i;
    }
  }
}

TEST(KeyEncoding, ExactBytesOfStoredValues) {
  struct Case {
    const char* what;
    KeyShape shape;
    Bytes stored, encoded;
  };
  // Integers are turned to high byte first with the sign bit flipped: 70496 is 0x00011360 and
  // becomes 80 01 13 60, and -1 becomes 7F FF FF FF. A positive REAL or DECIMAL gets its top bit
  // set, a negative one has every bit inverted, so larger magnitudes sort lower: 80 00 00 12 50
  // becomes 7F FF FF ED AF.
  const Case cases[] = {
      {"LONG 1", one(FieldType::Long, 4), le<std::int32_t>(1), {0x80, 0, 0, 1}},
      {"LONG -1", one(FieldType::Long, 4), le<std::int32_t>(-1), {0x7F, 0xFF, 0xFF, 0xFF}},
      {"LONG 70496", one(FieldType::Long, 4), le<std::int32_t>(70496), {0x80, 0x01, 0x13, 0x60}},
      {"SHORT -2", one(FieldType::Short, 2), le<std::int16_t>(-2), {0x7F, 0xFE}},
      {"REAL 1.0", one(FieldType::Real, 8), le(1.0), {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}},
      {"REAL -1.0", one(FieldType::Real, 8), le(-1.0), {0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"DECIMAL 12.50", one(FieldType::Decimal, 5), {0, 0, 0, 0x12, 0x50}, {0x80, 0, 0, 0x12, 0x50}},
      {"DECIMAL -12.50", one(FieldType::Decimal, 5), {0x80, 0, 0, 0x12, 0x50}, {0x7F, 0xFF, 0xFF, 0xED, 0xAF}},
      {"STRING NOCASE", one(FieldType::String, 6, keyattr::kNoCase), {'S', 'm', 'i', 't', 'h', '1'},
       {'S', 'M', 'I', 'T', 'H', '1'}},
      {"STRING exact", one(FieldType::String, 3), {'a', 'B', 'c'}, {'a', 'B', 'c'}},
      {"GROUP NOCASE", one(FieldType::Group, 3, keyattr::kNoCase), {'x', 0x01, 'y'}, {'X', 0x01, 'Y'}},
  };
  for (const Case& c : cases) EXPECT_EQ(encode(c.shape, c.stored), c.encoded) << c.what;
}

TEST(KeyEncoding, PersonNameKeyFromTheDictionary) {
  FileDeclaration& person = app::medperson();
  KeyShape name;
  ASSERT_EQ(KeyShape::from_declaration(person, app::key(app::names::kMpfNameorder), name), err::kNone);
  EXPECT_EQ(name.key_length(), 55u);
  EXPECT_EQ(name.capacity(), 8u);
  EXPECT_EQ(name.file_flags(), 0x60);

  // Both records are blank apart from the text copied to offsets 0, 30 and 51, so they differ in
  // letter case alone and must give equal key values.
  Bytes a(224, ' '), b(224, ' ');
  std::memcpy(a.data(), "Smith", 5);
  std::memcpy(a.data() + 30, "John", 4);
  std::memcpy(a.data() + 51, "00007", 5);
  std::memcpy(b.data(), "SMITH", 5);
  std::memcpy(b.data() + 30, "JOHN", 4);
  std::memcpy(b.data() + 51, "00007", 5);
  const KeyEntry ea = name.build_entry(a, 1), eb = name.build_entry(b, 2);
  EXPECT_EQ(name.compare_values(ea.value(), eb.value()), 0);
  EXPECT_LT(name.compare_entries(ea.bytes(), eb.bytes()), 0);  // equal values: by record number
  EXPECT_EQ(ea.record(), 1u);
  // The name was stored as "John"; the entry holds it in upper case, at the same offset as in the
  // record.
  EXPECT_EQ(std::string(ea.value().begin() + 30, ea.value().begin() + 34), "JOHN");

  // A different number sorts them.
  std::memcpy(b.data() + 51, "00006", 5);
  // Record 1 now compares higher although its number is lower, because the value ends in 7 against
  // 6.
  EXPECT_GT(name.compare_values(ea.value(), name.build_entry(b, 2).value()), 0);
}

TEST(KeyEncoding, FlagsAndDeclarationErrors) {
  EXPECT_EQ(one(FieldType::Long, 4, keyattr::kDup | keyattr::kNoCase).file_flags(), 0x70);
  EXPECT_EQ(one(FieldType::Long, 4, keyattr::kOpt).file_flags(), 0x00);
  EXPECT_EQ(one(FieldType::Long, 4, keyattr::kIndex).file_flags(), 0x41);
  const std::uint16_t one_field[] = {1};
  // For the same attribute the descriptor flags carry 0x10 more than the file flags of the line
  // before.
  EXPECT_EQ(key_descriptor_flags(KeyDeclaration{"X", keyattr::kIndex, one_field}), 0x51);

  struct Case {
    const char* what;
    std::vector<KeyComponent> parts;
    ErrorCode want;
  };
  // The longest key value accepted is 245 bytes, summed over the components (200 + 45). A key
  // without components gives the same error as one that is too long.
  const Case cases[] = {
      {"no components", {}, err::kInvalidKeyLength},
      {"246 bytes", {{FieldType::String, 0, 200, 1}, {FieldType::String, 200, 46, 2}}, err::kInvalidKeyLength},
      {"245 bytes", {{FieldType::String, 0, 200, 1}, {FieldType::String, 200, 45, 2}}, err::kNone},
      {"LONG of 3 bytes", {{FieldType::Long, 0, 3, 1}}, err::kInvalidFieldTypeDescriptor},
      {"unknown type", {{static_cast<FieldType>(99), 0, 4, 1}}, err::kInvalidFieldTypeDescriptor},
  };
  for (const Case& c : cases) {
    KeyShape s;
    EXPECT_EQ(KeyShape::from_components(c.parts, 0, s), c.want) << c.what;
  }
  KeyShape s;
  EXPECT_EQ(s.key_length(), 0u);
  const std::uint16_t bad_position[] = {2};
  KeyDeclaration k{"MCF:BAD", 0, bad_position};
  EXPECT_EQ(KeyShape::from_declaration(app::medcategory(), k, s), err::kInvalidFieldTypeDescriptor);
}

TEST(KeyEncoding, EmptyComponentsForOpt) {
  KeyShape s;
  // The three parts lie one after the other in a 9-byte record: text in bytes 0 to 2, the LONG in
  // 3 to 6, the DECIMAL in 7 and 8.
  const KeyComponent parts[] = {{FieldType::String, 0, 3, 1}, {FieldType::Long, 3, 4, 2},
                                {FieldType::Decimal, 7, 2, 3}};
  ASSERT_EQ(KeyShape::from_components(parts, keyattr::kOpt, s), err::kNone);
  struct Case {
    const char* what;
    Bytes record;
    bool empty;
  };
  // A single part that is set keeps the record in the key. A decimal with a sign but no digits
  // still counts as empty, so 0x80 0x00 is left out while 0x00 0x10 is not.
  const Case cases[] = {
      {"blanks and zeros", {' ', ' ', ' ', 0, 0, 0, 0, 0, 0}, true},
      {"negative zero decimal", {' ', ' ', ' ', 0, 0, 0, 0, 0x80, 0}, true},
      {"text set", {' ', 'A', ' ', 0, 0, 0, 0, 0, 0}, false},
      {"number set", {' ', ' ', ' ', 1, 0, 0, 0, 0, 0}, false},
      {"decimal set", {' ', ' ', ' ', 0, 0, 0, 0, 0, 0x10}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.all_empty(c.record), c.empty) << c.what;
    EXPECT_EQ(s.leaves_out(c.record), c.empty) << c.what;
  }
  // Without OPT nothing is left out.
  EXPECT_FALSE(one(FieldType::String, 3).leaves_out(Bytes{' ', ' ', ' '}));
}

// A collating sequence with the printable characters in reverse order.
std::string reversed_sequence() {
  // The sequence has 95 printable characters and 127 high bytes, 222 in all; 0x7F and 0xFF are not
  // part of it. A character's place gives its weight, starting at 0x20.
  std::string s;
  for (int c = 0x7E; c >= 0x20; --c) s += static_cast<char>(c);
  for (int c = 0x80; c <= 0xFE; ++c) s += static_cast<char>(c);
  return s;
}

TEST(KeyCollation, SequenceWeighsTextOnly) {
  const std::string seq = reversed_sequence();
  ASSERT_EQ(seq.size(), 222u);
  // Both shapes are built before a sequence is in force, and the same text shape later gives
  // opposite results inside and outside the scope.
  KeyShape text = one(FieldType::String, 1);
  KeyShape number = one(FieldType::Long, 4);
  {
    ScopedCollation use(Collation::from_setting(seq));
    // In the reversed sequence A weighs 0x5D and B weighs 0x5C.
    EXPECT_GT(text.compare_values(Bytes{'A'}, Bytes{'B'}), 0);
    EXPECT_EQ(collation().weight('~'), 0x20);
    EXPECT_EQ(collation().weight(0x80), 0x80);
    EXPECT_EQ(collation().weight(0x05), 0x05);  // control bytes keep their value
    // Numbers keep their order whatever the sequence.
    EXPECT_LT(number.compare_values(encode(number, le<std::int32_t>(-1)), encode(number, le<std::int32_t>(1))), 0);
    // The last bytes, 0x41 and 0x42, are the codes of A and B, whose order the sequence reverses;
    // weighing a number's bytes as text would turn this result round.
    EXPECT_LT(number.compare_values(encode(number, le<std::int32_t>(0x41)), encode(number, le<std::int32_t>(0x42))),
              0);
  }
  EXPECT_LT(text.compare_values(Bytes{'A'}, Bytes{'B'}), 0);  // back to the default
  {
    ScopedCollation use(Collation::from_setting(seq.substr(1)));  // 221: ignored
    EXPECT_FALSE(collation().weighted());
    EXPECT_LT(text.compare_values(Bytes{'A'}, Bytes{'B'}), 0);
  }
}

// Texts found equal outside the keys (the related-record rules, the report
// filters) are exactly those a NOCASE key takes for one value, also under a
// sequence that gives a control byte the weight of B.
TEST(KeyCollation, SameInNocaseKeyIsTheKeysOwnEquality) {
  KeyShape s = one(FieldType::String, 3, keyattr::kNoCase);
  // Pads both texts with blanks to the key's 3 bytes, as a stored field would be; the texts must
  // not be longer than that.
  auto key_equal = [&](std::string_view a, std::string_view b) {
    Bytes x(3, ' '), y(3, ' ');
    std::copy(a.begin(), a.end(), x.begin());
    std::copy(b.begin(), b.end(), y.begin());
    return s.compare_values(encode(s, x), encode(s, y)) == 0;
  };
  // The usual order, except that 0x05 stands in the place of B. The length stays 222, so the
  // setting is accepted.
  std::string seq;
  for (int c = 0x20; c <= 0x7E; ++c) seq += static_cast<char>(c == 'B' ? 0x05 : c);
  for (int c = 0x80; c <= 0xFE; ++c) seq += static_cast<char>(c);
  // The literals are split after \x05 because a following c would be read as another hex digit.
  // The table gives no expected answers: the two ways of comparing merely have to agree.
  const std::pair<std::string_view, std::string_view> pairs[] = {
      {"abc", "ABC"}, {"ab ", "AB"}, {"ab", "abc"}, {"a\x05" "c", "ABC"}, {"a\x05" "c", "A C"}, {"", "   "},
  };
  for (const bool weighted : {false, true}) {
    // The optional lets the sequence be in force for the second round only, and ends it with that
    // round.
    std::optional<ScopedCollation> use;
    if (weighted) use.emplace(Collation::from_setting(seq));
    for (const auto& [a, b] : pairs)
      EXPECT_EQ(same_in_nocase_key(a, b), key_equal(a, b)) << '"' << a << "\" \"" << b << "\" weighted " << weighted;
  }
  {
    ScopedCollation use(Collation::from_setting(seq));
    // Agreement alone would not show that the sequence matters, so this pair is pinned down: equal
    // while 0x05 weighs the same as B, different once the scope has ended.
    EXPECT_TRUE(same_in_nocase_key("a\x05" "c", "ABC"));
  }
  EXPECT_FALSE(same_in_nocase_key("a\x05" "c", "ABC"));
}

TEST(KeyCollation, CaseTableSetting) {
  KeyShape s = one(FieldType::String, 3, keyattr::kNoCase);
  // Code page 437: 0x8E/0x84 are A and a with diaeresis, 0x99/0x94 O and o.
  const std::string setting = "\x8E\x99,\x84\x94";
  {
    rt::ScopedCaseTable use(*rt::CaseTable::from_setting(setting));
    EXPECT_EQ(encode(s, Bytes{0x84, 0x94, 'a'}), (Bytes{0x8E, 0x99, 'a'}));  // replaces A-Z/a-z
  }
  struct Case {
    const char* what;
    std::string setting;
    Bytes in, out;
  };
  // A usable setting has an odd length with a comma exactly in the middle, so ",X,,x" pairs the
  // comma with itself and X with x. In "AB,Bb" the B is listed on both sides and is not turned
  // into A, while b still becomes B.
  const Case cases[] = {
      {"even length is ignored", "AB,ab,", {'a', 'b', 'c'}, {'A', 'B', 'C'}},
      {"no comma in the middle", "AB;ab", {'a', 'b', 'c'}, {'A', 'B', 'C'}},
      {"comma as a letter", ",X,,x", {',', 'x', 'a'}, {',', 'X', 'a'}},
      {"a lower that is also upper stays", "AB,Bb", {'B', 'b', 'a'}, {'B', 'B', 'a'}},
  };
  for (const Case& c : cases) {
    // A setting that is refused yields no table, and the default one takes its place; hence the
    // first two cases expect plain A-Z.
    rt::ScopedCaseTable use(rt::CaseTable::from_setting(c.setting).value_or(rt::CaseTable()));
    EXPECT_EQ(encode(s, c.in), c.out) << c.what;
  }
}

TEST(KeyCollation, ReadFromTheEnvironment) {
  ::setenv("VTLCASE", "Q,z", 1);
  ::setenv("VTLCOLSEQ", reversed_sequence().c_str(), 1);
  // Both objects are read while the variables are set and are used after these are removed.
  const Collation c = Collation::from_environment();
  const rt::CaseTable cases = rt::CaseTable::from_environment();
  ::unsetenv("VTLCASE");
  ::unsetenv("VTLCOLSEQ");
  EXPECT_EQ(cases.upper('z'), 'Q');
  EXPECT_EQ(cases.upper('a'), 'a');
  EXPECT_TRUE(c.weighted());
  EXPECT_EQ(c.weight('}'), 0x21);
  // The same sequence written as UTF-8 text, as a terminal types it.
  ::setenv("VTLCOLSEQ", rt::cp437_to_utf8(reversed_sequence()).c_str(), 1);
  // Bytes from 0x80 up take several bytes each in UTF-8, so the text is longer than 222 bytes and
  // has to be converted back before it can give the same weights.
  const Collation u = Collation::from_environment();
  ::unsetenv("VTLCOLSEQ");
  EXPECT_TRUE(u.weighted());
  EXPECT_EQ(u.weight('}'), 0x21);
  EXPECT_EQ(u.weight(0xFE), c.weight(0xFE));
  // With both variables gone the defaults return: no weights, and a goes to A again.
  const Collation d = Collation::from_environment();
  EXPECT_FALSE(d.weighted());
  EXPECT_EQ(rt::CaseTable::from_environment().upper('a'), 'A');
}

}  // namespace
}  // namespace vtl::store
