/*
 * Checks typed access to named fields of a fixed-layout record by looking at the raw bytes as well
 * as the values read back. The fixture binds a file declaration to a 33-byte buffer and a
 * descriptor table, so a test writes through a field reference and then inspects the buffer
 * itself. The buffer starts out as 0xAA, which keeps a byte that a setter or a clear should have
 * left alone recognisable. Wrong types, unknown names and fields outside the buffer are expected
 * to throw std::logic_error, while decimal trouble comes back as a status.
 */
#include "store/fields.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <vector>

namespace vtl::store {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A layout with every value type and a group in the middle:
//   0 NAME(10) | 10 GRP: COUNT(4) SMALL(2) FLAG(1) AMOUNT(5,2) | 22 RATE(8) | 30 TAIL(3)
constexpr FieldDescriptor kFields[] = {
    {"T:NAME", FieldType::String, 0, 10, 0, {}},
    {"T:GRP", FieldType::Group, 10, 12, 0, {}},
    {"T:COUNT", FieldType::Long, 10, 4, 0, {}},
    {"T:SMALL", FieldType::Short, 14, 2, 0, {}},
    {"T:FLAG", FieldType::Byte, 16, 1, 0, {}},
    {"T:AMOUNT", FieldType::Decimal, 17, 5, 2, {}},
    {"T:RATE", FieldType::Real, 22, 8, 0, {}},
    {"T:TAIL", FieldType::String, 30, 3, 0, {}},
};

class FieldsTest : public ::testing::Test {
 protected:
  FieldsTest() {
    record.fill(0xAA);
    decl.label = "TEST";
    decl.label_length = 4;
    decl.record_length = record.size();
    decl.fields = kFields;
    decl.record = record;
  }
  // The range must lie inside the 33 bytes; nothing checks it here.
  Bytes bytes(std::size_t offset, std::size_t size) const {
    return Bytes(record.begin() + offset, record.begin() + offset + size);
  }

  std::array<std::uint8_t, 33> record{};
  FileDeclaration decl{};
};

// A lookup yields an address inside the table, and a position counts from 1 so that 0 can mean not
// found: T:COUNT at index 2 is position 3. T:NAM fails because a prefix is no match.
TEST_F(FieldsTest, FindsFieldsByNameWithoutRegardToCase) {
  EXPECT_EQ(find_field(kFields, "t:amount"), &kFields[5]);
  EXPECT_EQ(find_field(kFields, "T:NOPE"), nullptr);
  EXPECT_EQ(find_field(kFields, "T:NAM"), nullptr);
  EXPECT_EQ(field_position(kFields, "T:Count"), 3);
  EXPECT_EQ(field_position(kFields, "T:NOPE"), 0);
  try {
    field(decl, "T:NOPE");
    FAIL() << "unknown field accepted";
  } catch (const std::logic_error& e) {
    EXPECT_NE(std::string(e.what()).find("T:NOPE"), std::string::npos) << e.what();
  }
}

TEST_F(FieldsTest, StringsArePaddedAndCutToWidth) {
  auto name = field(decl, "T:NAME");
  name.set_string("Smith");
  EXPECT_EQ(bytes(0, 10), Bytes({'S', 'm', 'i', 't', 'h', ' ', ' ', ' ', ' ', ' '}));
  EXPECT_EQ(name.text(), "Smith     ");
  EXPECT_EQ(name.trimmed(), "Smith");
  name.set_string("ABCDEFGHIJKLMNOP");
  EXPECT_EQ(name.str(), "ABCDEFGHIJ");
  EXPECT_EQ(record[10], 0xAA);  // the next field is untouched
}

TEST_F(FieldsTest, NumbersAreLittleEndian) {
  field(decl, "T:COUNT").set_long(-2);
  EXPECT_EQ(bytes(10, 4), Bytes({0xFE, 0xFF, 0xFF, 0xFF}));
  field(decl, "T:SMALL").set_short(0x1234);
  EXPECT_EQ(bytes(14, 2), Bytes({0x34, 0x12}));
  field(decl, "T:FLAG").set_byte(200);
  field(decl, "T:RATE").set_real(1.5);
  // The eight bytes are an IEEE double stored low byte first: 1.5 is 0x3FF8000000000000, so F8 3F
  // end the field.
  EXPECT_EQ(bytes(22, 8), Bytes({0, 0, 0, 0, 0, 0, 0xF8, 0x3F}));

  const FileDeclaration& ro = decl;
  EXPECT_EQ(field(ro, "T:COUNT").get_long(), -2);
  EXPECT_EQ(field(ro, "T:SMALL").get_short(), 0x1234);
  EXPECT_EQ(field(ro, "T:FLAG").get_byte(), 200);
  EXPECT_EQ(field(ro, "T:RATE").get_real(), 1.5);
}

// Five packed bytes hold a sign digit and nine decimal digits, two of them after the point, so
// 12.5 is stored as 00 00 00 12 50. Seven digits remain before the point, which is why the eight
// digits of 10000000 overflow.
TEST_F(FieldsTest, DecimalsGoThroughPackedBcd) {
  auto amount = field(decl, "T:AMOUNT");
  EXPECT_EQ(amount.set_decimal(rt::parse_decimal("12.5").value), rt::DecimalStatus::Ok);
  EXPECT_EQ(bytes(17, 5), Bytes({0x00, 0x00, 0x00, 0x12, 0x50}));
  ASSERT_TRUE(amount.get_decimal().ok());
  EXPECT_EQ(amount.get_decimal()->to_string(), "12.50");

  // Too large: refused, the stored value stays.
  EXPECT_EQ(amount.set_decimal(rt::parse_decimal("10000000").value), rt::DecimalStatus::Overflow);
  EXPECT_EQ(bytes(17, 5), Bytes({0x00, 0x00, 0x00, 0x12, 0x50}));

  // Damaged bytes are reported.
  record[20] = 0x1C;
  // Byte 20 is the fourth of the field; its low half is now C, which is no decimal digit.
  EXPECT_EQ(amount.get_decimal().status, rt::DecimalStatus::BadDigit);
}

TEST_F(FieldsTest, AccessOfTheWrongTypeIsRefused) {
  EXPECT_THROW(field(decl, "T:NAME").get_long(), std::logic_error);
  EXPECT_THROW(field(decl, "T:COUNT").set_string("x"), std::logic_error);
  EXPECT_THROW(field(decl, "T:AMOUNT").set_real(1.0), std::logic_error);
  EXPECT_THROW(field(decl, "T:RATE").get_decimal(), std::logic_error);
}

TEST_F(FieldsTest, ASavedCopyIsAccessedWithoutTouchingTheBuffer) {
  std::array<std::uint8_t, 33> copy{};
  field(decl, copy, "T:TAIL").set_string("XY");
  EXPECT_EQ(bytes(30, 3), Bytes(3, 0xAA));
  EXPECT_EQ(field_view(decl, copy, "T:TAIL").text(), "XY ");
  // TAIL occupies bytes 30 to 32, beyond the 20 bytes given.
  std::array<std::uint8_t, 20> short_copy{};
  EXPECT_THROW(field(decl, short_copy, "T:TAIL"), std::logic_error);  // outside the record
}

TEST_F(FieldsTest, ClearingAGroupClearsEachMemberByItsType) {
  clear_group(decl, "T:GRP");
  EXPECT_EQ(bytes(0, 10), Bytes(10, 0xAA));   // before the group: untouched
  EXPECT_EQ(bytes(10, 12), Bytes(12, 0x00));  // LONG, SHORT, BYTE, DECIMAL all zero
  EXPECT_EQ(bytes(22, 11), Bytes(11, 0xAA));  // after the group: untouched

  // The same through a FieldRef of the group.
  record.fill(0xAA);
  field(decl, "T:GRP").clear();
  EXPECT_EQ(bytes(10, 12), Bytes(12, 0x00));
  EXPECT_EQ(record[9], 0xAA);
  EXPECT_EQ(record[22], 0xAA);
}

TEST_F(FieldsTest, ClearingFieldsAndRecords) {
  field(decl, "T:TAIL").clear();
  EXPECT_EQ(bytes(30, 3), Bytes(3, ' '));
  EXPECT_EQ(record[29], 0xAA);
  EXPECT_TRUE(field(decl, "T:TAIL").is_blank());
  EXPECT_FALSE(field(decl, "T:NAME").is_blank());

  clear_record(decl);
  EXPECT_EQ(bytes(0, 10), Bytes(10, ' '));
  // The 20 zero bytes are the 12 of the group's members and the 8 of RATE.
  EXPECT_EQ(bytes(10, 20), Bytes(20, 0x00));
  EXPECT_EQ(bytes(30, 3), Bytes(3, ' '));
  for (const FieldDescriptor& f : kFields) {
    if (f.type == FieldType::Group) continue;
    EXPECT_TRUE(field(decl, f.name).is_blank()) << f.name;
  }
}

}  // namespace
}  // namespace vtl::store
