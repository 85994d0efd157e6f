/*
 * Checks exact decimal arithmetic and its two outside forms, text and packed digits with a leading
 * sign nibble. Most tests build operands from text with dec(), run one operation, then compare
 * either the text it gives back or the status it reports. Expected failures are checked as
 * DecimalStatus values, and the encoding tests also look at the output buffer, which must stay as
 * it was after a refusal. The tests share no state, so they can run in any order.
 */
#include "runtime/types/decimal.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vtl::rt {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Uses EXPECT because a fatal ASSERT cannot stand in a function that returns a value. After a
// failed parse the test therefore goes on with whatever value the result holds, and later failures
// may only be echoes of this one.
Decimal dec(std::string_view text) {
  const DecimalResult r = parse_decimal(text);
  EXPECT_TRUE(r.ok()) << "parse " << text << ": " << describe(r.status);
  return r.value;
}

// One money value in its 5-byte, 2-place stored form.
struct BcdCase {
  std::string_view text;
  Bytes bytes;
};

// Five bytes are ten nibbles: the sign (0 or 8) and nine digits, the last two of them decimal
// places. So -3.50 is 350 units, stored as 80 00 00 03 50, and 9999999.99 is the largest value
// that fits.
const BcdCase kBcdCases[] = {
    {"12.50", {0x00, 0x00, 0x00, 0x12, 0x50}},
    {"1234567.89", {0x01, 0x23, 0x45, 0x67, 0x89}},
    {"0.00", {0x00, 0x00, 0x00, 0x00, 0x00}},
    {"9999999.99", {0x09, 0x99, 0x99, 0x99, 0x99}},
    {"0.01", {0x00, 0x00, 0x00, 0x00, 0x01}},
    {"-3.50", {0x80, 0x00, 0x00, 0x03, 0x50}},
    {"-9999999.99", {0x89, 0x99, 0x99, 0x99, 0x99}},
};

TEST(DecimalBcd, EncodesAndDecodesMoney) {
  for (const BcdCase& c : kBcdCases) {
    // The 0xAA filling is not a digit pair, so a byte that to_bcd failed to write, leading zeros
    // included, shows in the comparison.
    Bytes out(5, 0xAA);
    EXPECT_EQ(to_bcd(dec(c.text), out, 2), DecimalStatus::Ok) << c.text;
    EXPECT_EQ(out, c.bytes) << c.text;
    const DecimalResult back = from_bcd(c.bytes, 2);
    ASSERT_TRUE(back.ok()) << c.text;
    EXPECT_EQ(back->to_string(), c.text);
  }
}

// The writer returns the end of the text, or null when it refuses the bytes; the length comes from
// that pointer, not from a terminator. The "(refused)" marker is the one the random test uses for
// a failed from_bcd, so two refusals compare equal.
std::string bcd_text(const Bytes& bytes, std::uint8_t places) {
  char buf[kMaxDecimalText];
  const char* end = write_bcd_text(buf, bytes, places);
  return end ? std::string(buf, static_cast<std::size_t>(end - buf)) : "(refused)";
}

// write_bcd_text gives from_bcd's value as to_string() writes it, and
// refuses what from_bcd refuses: every layout up to the widest, with digits
// of every kind, damaged nibbles and signs among them.
TEST(DecimalBcd, TextWrittenStraightFromTheDigits) {
  // The fixed seed makes each run repeat the same bytes. Zeros and nines are listed twice to come
  // up more often, and 8 serves both as a digit and as the minus sign.
  std::mt19937 random(14);
  const std::uint8_t nibbles[] = {0, 0, 1, 5, 9, 9, 0x8, 0xA, 0xF};
  // Size bytes hold 2 * size - 1 digits, so the places run up to two past what the layout can
  // hold, and size 0 and the 19 digits of size 10 are covered as well. Both functions must refuse
  // the same layouts.
  for (std::size_t size = 0; size <= 10; ++size) {
    for (std::uint8_t places = 0; places <= 2 * size + 1; ++places) {
      for (int round = 0; round < 300; ++round) {
        Bytes bytes(size);
        for (std::uint8_t& b : bytes) {
          auto nibble = [&] { return nibbles[random() % sizeof nibbles]; };
          b = static_cast<std::uint8_t>(nibble() << 4 | nibble());
        }
        if (round % 2 == 0 && size > 0) bytes[0] &= 0x8F;  // mostly a good sign
        const DecimalResult d = from_bcd(bytes, places);
        EXPECT_EQ(bcd_text(bytes, places), d.ok() ? d->to_string() : "(refused)")
            << size << " bytes, " << int{places} << " places";
      }
    }
  }
  EXPECT_EQ(bcd_text({0x80, 0, 0, 0, 0}, 2), "0.00");
  EXPECT_EQ(bcd_text({0x05}, 1), "0.5");
  EXPECT_EQ(bcd_text({0x80, 0x12, 0x50}, 2), "-12.50");
}

// 12.5 has one place, and the field's two places turn it into 1250 units. Zero is stored with a
// plus sign even when the text had a minus, so equal zeros give equal bytes.
TEST(DecimalBcd, RescalesToTheFieldPlacesAndWritesZeroWithoutSign) {
  Bytes out(5, 0xAA);
  ASSERT_EQ(to_bcd(dec("12.5"), out, 2), DecimalStatus::Ok);
  EXPECT_EQ(out, (Bytes{0x00, 0x00, 0x00, 0x12, 0x50}));
  ASSERT_EQ(to_bcd(dec("-0.00"), out, 2), DecimalStatus::Ok);
  EXPECT_EQ(out, Bytes(5, 0x00));
  // A negative zero on disk reads as plain zero.
  const DecimalResult z = from_bcd(Bytes{0x80, 0, 0, 0, 0}, 2);
  ASSERT_TRUE(z.ok());
  EXPECT_TRUE(z->is_zero());
  EXPECT_EQ(z->to_string(), "0.00");
}

// With two places the field has seven digits before the point, so 10000000.00 is one digit too
// long. 1.005 would lose its last 5, and to_bcd refuses it rather than rounding.
TEST(DecimalBcd, RefusedValuesLeaveTheBytesUntouched) {
  struct Case {
    std::string_view text;
    DecimalStatus status;
  };
  const Case cases[] = {
      {"10000000.00", DecimalStatus::Overflow},
      {"-10000000", DecimalStatus::Overflow},
      {"1.005", DecimalStatus::TooManyPlaces},
  };
  for (const Case& c : cases) {
    Bytes out(5, 0xAA);
    EXPECT_EQ(to_bcd(dec(c.text), out, 2), c.status) << c.text;
    EXPECT_EQ(out, Bytes(5, 0xAA)) << c.text;
  }
  Bytes wide(10, 0xAA);  // 19 digits: more than a Decimal holds
  EXPECT_EQ(to_bcd(dec("1"), wide, 2), DecimalStatus::BadLayout);
  EXPECT_EQ(wide, Bytes(10, 0xAA));
}

// The high nibble of the first byte must be 0 or 8, and the nibbles after it must be 0 to 9. In
// 0x0C the sign is good but the first digit is not, hence BadDigit, while 0x10 and 0xF0 fail as
// BadSign.
TEST(DecimalBcd, DamagedBytesAreReportedNotDecoded) {
  struct Case {
    Bytes bytes;
    std::uint8_t places;
    DecimalStatus status;
  };
  const Case cases[] = {
      {{0x00, 0x00, 0x00, 0x1A, 0x50}, 2, DecimalStatus::BadDigit},  // low nibble A
      {{0x00, 0x00, 0x00, 0x12, 0xF0}, 2, DecimalStatus::BadDigit},  // high nibble F
      {{0x0C, 0x00, 0x00, 0x00, 0x00}, 2, DecimalStatus::BadDigit},  // first digit nibble
      {{0x10, 0x00, 0x00, 0x12, 0x50}, 2, DecimalStatus::BadSign},
      {{0xF0, 0x00, 0x00, 0x12, 0x50}, 2, DecimalStatus::BadSign},
      {{}, 0, DecimalStatus::BadLayout},
      {Bytes(10, 0x00), 2, DecimalStatus::BadLayout},
      {{0x00, 0x12}, 4, DecimalStatus::BadLayout},  // 3 digits, 4 places
  };
  for (const Case& c : cases) {
    const DecimalResult r = from_bcd(c.bytes, c.places);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.status, c.status) << "bytes of size " << c.bytes.size() << ": " << describe(r.status);
  }
}

// The places typed are kept, so 0.000 stays 0.000, while an outer blank, a plus sign, a bare
// trailing point and the minus of a zero disappear.
TEST(DecimalText, ParsesAndFormatsExactly) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"12.50", "12.50"}, {"-3.5", "-3.5"},   {" +7 ", "7"},       {".5", "0.5"},
      {"5.", "5"},        {"-0", "0"},        {"-0.05", "-0.05"},  {"0.000", "0.000"},
      {"0000000000000000000001", "1"},  // leading zeros are not digits that count
      {"999999999999999999", "999999999999999999"},
  };
  for (const Case& c : cases) {
    const DecimalResult r = parse_decimal(c.in);
    ASSERT_TRUE(r.ok()) << "'" << c.in << "': " << describe(r.status);
    EXPECT_EQ(r->to_string(), c.out) << "'" << c.in << "'";
  }
}

// Nineteen significant digits are one too many on either side of the point. That is Overflow, kept
// apart from Syntax, which covers text that is no number at all.
TEST(DecimalText, RejectsJunkAndOverflow) {
  struct Case {
    std::string_view in;
    DecimalStatus status;
  };
  const Case cases[] = {
      {"", DecimalStatus::Syntax},       {"   ", DecimalStatus::Syntax},
      {"-", DecimalStatus::Syntax},      {".", DecimalStatus::Syntax},
      {"1.2.3", DecimalStatus::Syntax},  {"12,50", DecimalStatus::Syntax},
      {"1e5", DecimalStatus::Syntax},    {"abc", DecimalStatus::Syntax},
      {"12 50", DecimalStatus::Syntax},  {"--1", DecimalStatus::Syntax},
      {"1-", DecimalStatus::Syntax},     {"$5", DecimalStatus::Syntax},
      {"1234567890123456789", DecimalStatus::Overflow},
      {"0.1234567890123456789", DecimalStatus::Overflow},
  };
  for (const Case& c : cases) {
    const DecimalResult r = parse_decimal(c.in);
    EXPECT_EQ(r.status, c.status) << "'" << c.in << "'";
  }
}

// A sum or difference takes the larger number of places of its operands: 12.50 + 0.5 gives 13.00.
// Multiplying by an integer keeps the places, and rescale may drop only zeros. A half rounds away
// from zero, so -1.005 becomes -1.01 and not -1.00.
TEST(DecimalArithmetic, IsExactAcrossPlaces) {
  struct Case {
    DecimalResult result;
    std::string_view expected;
  };
  const Case cases[] = {
      {add(dec("12.50"), dec("0.5")), "13.00"},
      {add(dec("0.10"), dec("0.20")), "0.30"},  // exact where binary floating point is not
      {subtract(dec("1.5"), dec("2.25")), "-0.75"},
      {multiply(dec("12.50"), 3), "37.50"},
      {multiply(dec("12.50"), -2), "-25.00"},
      {negate(dec("-3.50")), "3.50"},
      {rescale(dec("1.50"), 1), "1.5"},
      {rescale(dec("1.5"), 3), "1.500"},
      {rounded(dec("1.005"), 2), "1.01"},
      {rounded(dec("-1.005"), 2), "-1.01"},
      {rounded(dec("1.004"), 2), "1.00"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.result.ok()) << c.expected << ": " << describe(c.result.status);
    EXPECT_EQ(c.result->to_string(), c.expected);
  }
}

// The second argument sets the places of the total, which is why an empty list gives 0.00 rather
// than 0.
TEST(DecimalArithmetic, SumsAList) {
  const std::array values{dec("12.50"), dec("1234567.89"), dec("-3.50"), dec("0.1")};
  const DecimalResult total = sum(values, 2);
  ASSERT_TRUE(total.ok());
  EXPECT_EQ(total->to_string(), "1234576.99");
  const DecimalResult empty = sum({}, 2);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty->to_string(), "0.00");
}

// The limit is the same on both sides of zero, and Overflow must also come back where plain 64-bit
// arithmetic would wrap, as in 2 * INT64_MAX.
TEST(DecimalArithmetic, OverflowIsReported) {
  const Decimal max = Decimal::from_units(Decimal::kMaxUnits, 2);
  EXPECT_EQ(add(max, dec("0.01")).status, DecimalStatus::Overflow);
  EXPECT_EQ(subtract(negate(max).value, dec("0.01")).status, DecimalStatus::Overflow);
  EXPECT_EQ(multiply(dec("2"), INT64_MAX).status, DecimalStatus::Overflow);
  EXPECT_EQ(multiply(max, 2).status, DecimalStatus::Overflow);
  // Bringing a whole number up to 18 places would need more digits.
  EXPECT_EQ(add(dec("10"), Decimal::from_units(1, 18)).status, DecimalStatus::Overflow);
  const std::array many{max, max};
  EXPECT_EQ(sum(many).status, DecimalStatus::Overflow);
  EXPECT_EQ(rescale(dec("1.55"), 1).status, DecimalStatus::TooManyPlaces);
  EXPECT_EQ(make_decimal(Decimal::kMaxUnits + 1, 0).status, DecimalStatus::Overflow);
  EXPECT_EQ(make_decimal(1, 19).status, DecimalStatus::BadLayout);
}

// Comparison has to work where add would overflow: bringing 1 to the 18 places of
// 0.999999999999999999 takes 19 digits, more than a Decimal holds.
TEST(DecimalCompare, ComparesValuesNotRepresentations) {
  EXPECT_EQ(dec("12.5"), dec("12.50"));
  EXPECT_EQ(dec("-0"), dec("0.00"));
  EXPECT_NE(dec("12.5"), dec("12.05"));
  // Each pair in ascending order.
  const std::pair<std::string_view, std::string_view> ascending[] = {
      {"-1.5", "-1.2"}, {"-1.2", "-0.5"}, {"-0.5", "0.5"}, {"1", "1.01"},
      {"0.999999999999999999", "1"}, {"-999999999999999999", "-0.000000000000000001"},
      {"99999.99", "100000"},
  };
  for (const auto& [lo, hi] : ascending) {
    EXPECT_LT(dec(lo), dec(hi)) << lo << " < " << hi;
    EXPECT_GT(dec(hi), dec(lo)) << hi << " > " << lo;
  }
}

}  // namespace
}  // namespace vtl::rt
