// Decimal: an exact fixed-point number for money, held as an integer count
// of units of 10^-places (12.50 with 2 places is 1250 units). No floating
// point anywhere. Also the packed BCD form in which DECIMAL fields are stored:
//
//   byte 0 high nibble   sign: 0 positive, 8 negative
//   remaining nibbles    2*N-1 digits, most significant first; the last
//                        `places` digits are the fraction
//
//   12.50      in 5 bytes, 2 places -> 00 00 00 12 50
//   1234567.89 in 5 bytes, 2 places -> 01 23 45 67 89
//   -3.50      in 5 bytes, 2 places -> 80 00 00 03 50
//
// Every operation that can fail (damaged bytes, overflow, bad text) returns
// a status instead of crashing or guessing.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vtl::rt {

enum class DecimalStatus : std::uint8_t {
  Ok = 0,
  Syntax,         // text is not a decimal number
  Overflow,       // more than kMaxDigits digits, or too large for the BCD width
  TooManyPlaces,  // nonzero digits would be lost at the requested places
  BadDigit,       // a BCD digit nibble above 9
  BadSign,        // a BCD sign nibble other than 0 or 8
  BadLayout,      // BCD width 0, too wide, or places beyond its digits
};

// A short English text for a status ("invalid BCD digit"...).
std::string_view describe(DecimalStatus status);

class Decimal {
 public:
  // At most 18 significant digits (fits a signed 64-bit count of units).
  static constexpr int kMaxDigits = 18;
  static constexpr int kMaxPlaces = 18;
  static constexpr std::int64_t kMaxUnits = 999'999'999'999'999'999;

  constexpr Decimal() = default;  // 0 with 0 places

  // units * 10^-places, unchecked: the caller guarantees |units| <=
  // kMaxUnits and places <= kMaxPlaces (make_decimal() checks both).
  static constexpr Decimal from_units(std::int64_t units, std::uint8_t places) {
    Decimal d;
    d.units_ = units;
    d.places_ = places;
    return d;
  }
  static constexpr Decimal from_integer(std::int64_t whole) { return from_units(whole, 0); }

  constexpr std::int64_t units() const { return units_; }
  constexpr std::uint8_t places() const { return places_; }
  constexpr bool is_zero() const { return units_ == 0; }
  constexpr bool is_negative() const { return units_ < 0; }

  // "12.50", "-3.5", "0.00"; exactly `places()` digits after the point,
  // no point when places() is 0.
  std::string to_string() const;

  // Value comparison: 12.5 == 12.50.
  friend bool operator==(const Decimal& a, const Decimal& b);
  friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);

 private:
  std::int64_t units_ = 0;
  std::uint8_t places_ = 0;
};

// A Decimal or the reason there is none.
struct DecimalResult {
  Decimal value;
  DecimalStatus status = DecimalStatus::Ok;

  bool ok() const { return status == DecimalStatus::Ok; }
  explicit operator bool() const { return ok(); }
  const Decimal& operator*() const { return value; }
  const Decimal* operator->() const { return &value; }
};

// Checked construction: fails with Overflow beyond kMaxUnits, BadLayout
// beyond kMaxPlaces.
DecimalResult make_decimal(std::int64_t units, std::uint8_t places);

// Text: optional blanks, optional sign, digits with at most one point
// (".5" and "5." are accepted), optional blanks. The result keeps as many
// places as the text gives. Anything else is Syntax; more than kMaxDigits
// digits (leading zeros not counted) is Overflow.
DecimalResult parse_decimal(std::string_view text);

// Exact arithmetic. The result has the larger number of places of the two
// operands; Overflow when it would exceed kMaxUnits.
DecimalResult add(const Decimal& a, const Decimal& b);
DecimalResult subtract(const Decimal& a, const Decimal& b);
DecimalResult multiply(const Decimal& a, std::int64_t factor);
DecimalResult negate(const Decimal& a);
// The total of a list; an empty list is 0 with `places` places.
DecimalResult sum(std::span<const Decimal> values, std::uint8_t places = 0);

// The same value with exactly `places` places: TooManyPlaces when nonzero
// digits would be dropped, Overflow when the digits would not fit.
DecimalResult rescale(const Decimal& value, std::uint8_t places);
// Like rescale but rounds dropped digits half away from zero.
DecimalResult rounded(const Decimal& value, std::uint8_t places);

// Packed BCD of bytes.size() bytes holding `places` fraction digits.
// Decoding reports damaged bytes (BadDigit, BadSign) and never throws.
// A negative zero (sign 8, all digits 0) reads as zero.
DecimalResult from_bcd(std::span<const std::uint8_t> bytes, std::uint8_t places);
// The longest text to_string() gives: a sign, 19 digits and a point.
inline constexpr std::size_t kMaxDecimalText = 21;
// Writes from_bcd(bytes, places)->to_string() at `out`, which has room for
// kMaxDecimalText characters, straight from the digits, and returns the end
// of what it wrote; nullptr (nothing written) where from_bcd fails.
char* write_bcd_text(char* out, std::span<const std::uint8_t> bytes, std::uint8_t places);
// Encodes value at `places` places into out. On any failure out is left
// untouched. Zero is always written as all zero bytes.
DecimalStatus to_bcd(const Decimal& value, std::span<std::uint8_t> out, std::uint8_t places);

// The number of digits a BCD field of `bytes` bytes holds (2*bytes-1).
constexpr int bcd_digits(std::size_t bytes) { return static_cast<int>(2 * bytes) - 1; }

}  // namespace vtl::rt
