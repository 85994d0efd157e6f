/*
 * Does exact arithmetic on 64-bit counts of units and converts them to and from text and packed
 * BCD. Operands are brought to a common number of places with a table of powers of ten, and new
 * counts are tested against the 18-digit limit before they are returned. A failed operation
 * carries a zero value beside its status, so callers must test the status before using the number.
 * BCD is read by two routes, one to a number and one straight to text, which must accept the same
 * bytes and agree on the result.
 */
#include "runtime/types/decimal.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace vtl::rt {
namespace {

// 10^0 .. 10^18; 10^18 still fits a signed 64-bit integer.
constexpr std::array<std::int64_t, 19> kPow10 = [] {
  std::array<std::int64_t, 19> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

constexpr std::uint8_t kSignNegative = 0x8;

// The range is the same on both sides of zero, so negating a count within it cannot overflow.
bool in_range(std::int64_t units) { return units >= -Decimal::kMaxUnits && units <= Decimal::kMaxUnits; }

DecimalResult fail(DecimalStatus s) { return {Decimal{}, s}; }

DecimalResult checked(std::int64_t units, std::uint8_t places) {
  if (!in_range(units)) return fail(DecimalStatus::Overflow);
  return {Decimal::from_units(units, places), DecimalStatus::Ok};
}

// units scaled up by 10^extra places, or false on overflow.
bool scale_up(std::int64_t units, int extra, std::int64_t& out) {
  if (extra == 0) {
    out = units;
    return true;
  }
  // Keeps the index inside the power table; zero stays zero at any scale.
  if (extra > Decimal::kMaxPlaces) return units == 0 ? (out = 0, true) : false;
  std::int64_t r = 0;
  if (__builtin_mul_overflow(units, kPow10[static_cast<std::size_t>(extra)], &r)) return false;
  // A product can fit 64 bits and still be too long: 5 scaled by 18 places is 5 * 10^18, which has
  // 19 digits.
  if (!in_range(r)) return false;
  out = r;
  return true;
}

}  // namespace

std::string_view describe(DecimalStatus status) {
  switch (status) {
    case DecimalStatus::Ok: return "ok";
    case DecimalStatus::Syntax: return "not a decimal number";
    case DecimalStatus::Overflow: return "decimal value too large";
    case DecimalStatus::TooManyPlaces: return "too many decimal places";
    case DecimalStatus::BadDigit: return "invalid BCD digit";
    case DecimalStatus::BadSign: return "invalid BCD sign";
    case DecimalStatus::BadLayout: return "invalid decimal layout";
  }
  // Reached only when the status holds a value outside the enumerators.
  return "unknown decimal status";
}

std::string Decimal::to_string() const {
  // Magnitude as digits, at least places+1 of them so there is a leading 0.
  std::uint64_t mag = units_ < 0 ? static_cast<std::uint64_t>(-units_) : static_cast<std::uint64_t>(units_);
  std::string digits;
  // The loop runs at least once, so zero still yields one digit.
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + mag % 10));
    mag /= 10;
  } while (mag != 0);
  // 5 units with 2 places give "5", padded to "005", which the split below turns into "0.05".
  if (digits.size() < static_cast<std::size_t>(places_) + 1)
    digits.insert(0, static_cast<std::size_t>(places_) + 1 - digits.size(), '0');
  std::string out;
  if (units_ < 0) out += '-';
  out.append(digits, 0, digits.size() - places_);
  if (places_ > 0) {
    out += '.';
    out.append(digits, digits.size() - places_, places_);
  }
  return out;
}

// Compares by whole part, then by the fraction brought to 18 places; both
// parts carry the value's sign, so the pair orders like the value.
std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
  // Splitting avoids scaling the whole value to 18 places, which could overflow. 12.5 and 12.50
  // both become 12 and 5 * 10^17, so they compare equal.
  auto split = [](const Decimal& d) {
    const std::int64_t p = kPow10[d.places_];
    const std::int64_t whole = d.units_ / p;
    const std::int64_t frac = (d.units_ % p) * kPow10[static_cast<std::size_t>(Decimal::kMaxPlaces - d.places_)];
    return std::pair{whole, frac};
  };
  const auto [aw, af] = split(a);
  const auto [bw, bf] = split(b);
  if (auto c = aw <=> bw; c != 0) return c;
  return af <=> bf;
}

bool operator==(const Decimal& a, const Decimal& b) { return (a <=> b) == 0; }

DecimalResult make_decimal(std::int64_t units, std::uint8_t places) {
  if (places > Decimal::kMaxPlaces) return fail(DecimalStatus::BadLayout);
  return checked(units, places);
}

DecimalResult parse_decimal(std::string_view text) {
  std::size_t i = 0, n = text.size();
  while (i < n && text[i] == ' ') ++i;
  while (n > i && text[n - 1] == ' ') --n;
  bool negative = false;
  if (i < n && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  std::int64_t units = 0;
  int significant = 0, places = 0, digit_count = 0;
  bool point = false;
  for (; i < n; ++i) {
    const char c = text[i];
    if (c == '.') {
      if (point) return fail(DecimalStatus::Syntax);
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return fail(DecimalStatus::Syntax);
    ++digit_count;
    if (point) {
      // A 19th digit after the point is refused even when it is zero.
      if (places == Decimal::kMaxPlaces) return fail(DecimalStatus::Overflow);
      ++places;
    }
    // Zeros before the first nonzero digit do not count, on either side of the point: "0.05" has
    // one significant digit, 5 units and 2 places.
    if (units != 0 || c != '0') ++significant;
    // Tested before the multiplication, so `units` stays within 18 digits and cannot overflow.
    if (significant > Decimal::kMaxDigits) return fail(DecimalStatus::Overflow);
    units = units * 10 + (c - '0');
  }
  // Catches empty or blank text, a lone sign and a lone point.
  if (digit_count == 0) return fail(DecimalStatus::Syntax);
  return checked(negative ? -units : units, static_cast<std::uint8_t>(places));
}

DecimalResult rescale(const Decimal& value, std::uint8_t places) {
  if (places > Decimal::kMaxPlaces) return fail(DecimalStatus::BadLayout);
  if (places >= value.places()) {
    std::int64_t out = 0;
    if (!scale_up(value.units(), places - value.places(), out)) return fail(DecimalStatus::Overflow);
    return {Decimal::from_units(out, places), DecimalStatus::Ok};
  }
  const std::int64_t div = kPow10[value.places() - places];
  // 12.50 passes to 1 place, since 1250 % 10 is 0 and the result is 125 units; 12.55 leaves 5 and
  // fails.
  if (value.units() % div != 0) return fail(DecimalStatus::TooManyPlaces);
  return {Decimal::from_units(value.units() / div, places), DecimalStatus::Ok};
}

DecimalResult rounded(const Decimal& value, std::uint8_t places) {
  if (places >= value.places()) return rescale(value, places);
  const std::int64_t div = kPow10[value.places() - places];
  std::int64_t q = value.units() / div;
  const std::int64_t r = value.units() % div;
  // Division cuts toward zero, so rounding up in size means one step away from zero. For -2.5 at 0
  // places, q is -2 and r is -5; 5 * 2 reaches 10, and q becomes -3.
  if (std::llabs(r) * 2 >= div) q += value.units() < 0 ? -1 : 1;
  return {Decimal::from_units(q, places), DecimalStatus::Ok};
}

namespace {
DecimalResult add_units(const Decimal& a, const Decimal& b, bool minus) {
  // The larger number of places lets both operands scale up without losing digits: 1.5 + 0.25 is
  // 150 + 25 = 175 units at 2 places.
  const std::uint8_t places = a.places() > b.places() ? a.places() : b.places();
  std::int64_t x = 0, y = 0;
  if (!scale_up(a.units(), places - a.places(), x) || !scale_up(b.units(), places - b.places(), y))
    return fail(DecimalStatus::Overflow);
  // Both operands are within +-kMaxUnits, so the sum cannot overflow int64.
  return checked(minus ? x - y : x + y, places);
}
}  // namespace

DecimalResult add(const Decimal& a, const Decimal& b) { return add_units(a, b, false); }
DecimalResult subtract(const Decimal& a, const Decimal& b) { return add_units(a, b, true); }

DecimalResult multiply(const Decimal& a, std::int64_t factor) {
  std::int64_t r = 0;
  // This catches products beyond 64 bits; checked() then refuses those that fit but exceed the
  // digit limit.
  if (__builtin_mul_overflow(a.units(), factor, &r)) return fail(DecimalStatus::Overflow);
  return checked(r, a.places());
}

DecimalResult negate(const Decimal& a) { return checked(-a.units(), a.places()); }

DecimalResult sum(std::span<const Decimal> values, std::uint8_t places) {
  DecimalResult total = make_decimal(0, places);
  for (const Decimal& v : values) {
    // An overflow on the way ends the sum, even if later values would have brought it back into
    // range.
    if (!total) break;
    total = add(total.value, v);
  }
  return total;
}

DecimalResult from_bcd(std::span<const std::uint8_t> bytes, std::uint8_t places) {
  const int digits = bcd_digits(bytes.size());
  // The digit count is odd, so 9 bytes with 17 digits is the widest field accepted; 10 bytes would
  // hold 19. That also keeps `units` below from overflowing.
  if (bytes.empty() || digits > Decimal::kMaxDigits || places > digits) return fail(DecimalStatus::BadLayout);
  const std::uint8_t sign = bytes[0] >> 4;
  if (sign != 0 && sign != kSignNegative) return fail(DecimalStatus::BadSign);
  std::int64_t units = 0;
  // Nibble 0 is the sign, so digits start at 1, and even nibbles are the high halves. 80 03 50
  // gives the digits 0, 0, 3, 5, 0, which is -3.50 at 2 places.
  for (std::size_t nib = 1; nib < 2 * bytes.size(); ++nib) {
    const std::uint8_t b = bytes[nib / 2];
    const std::uint8_t d = (nib % 2 == 0) ? (b >> 4) : (b & 0x0F);
    if (d > 9) return fail(DecimalStatus::BadDigit);
    units = units * 10 + d;
  }
  return {Decimal::from_units(sign == kSignNegative ? -units : units, places), DecimalStatus::Ok};
}

char* write_bcd_text(char* out, std::span<const std::uint8_t> bytes, std::uint8_t places) {
  const int digits = bcd_digits(bytes.size());
  if (bytes.empty() || digits > Decimal::kMaxDigits || places > digits) return nullptr;
  const std::uint8_t sign = bytes[0] >> 4;
  if (sign != 0 && sign != kSignNegative) return nullptr;
  // A byte at a time: a nibble above 9 carries into bit 4 when 6 is added.
  char text[Decimal::kMaxDigits + 1];
  unsigned bad = (bytes[0] & 0x0Fu) + 6;
  unsigned any = bytes[0] & 0x0Fu;
  text[0] = static_cast<char>('0' + (bytes[0] & 0x0F));
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    const unsigned hi = bytes[i] >> 4, lo = bytes[i] & 0x0Fu;
    // Bad digits are only collected here and tested once after the loop: 9 + 6 is 15 and leaves
    // bit 4 clear, 10 + 6 is 16 and sets it.
    bad |= (hi + 6) | (lo + 6);
    any |= bytes[i];
    // Byte 0 supplies just one digit, so byte i fills positions 2i-1 and 2i.
    text[2 * i - 1] = static_cast<char>('0' + hi);
    text[2 * i] = static_cast<char>('0' + lo);
  }
  // Nothing has been written to `out` up to this point, which is what keeps it untouched on
  // failure.
  if (bad & 0x10u) return nullptr;
  const bool nonzero = any != 0;
  // Leading zeros go, but one is kept before the point; a negative zero
  // is plain zero.
  const auto n = static_cast<std::size_t>(digits);
  // 00 00 00 12 50 at 2 places has 9 digits, 7 of them whole; `first` stops at 5, giving "12" and
  // then ".50".
  const std::size_t whole = n - places;
  std::size_t first = 0;
  while (first + 1 < whole && text[first] == '0') ++first;
  if (sign == kSignNegative && nonzero) *out++ = '-';
  // With every digit in the fraction there is no stored zero to keep, so one is added: the byte 05
  // at 1 place reads "0.5".
  if (whole == 0) *out++ = '0';
  std::memcpy(out, text + first, whole - first);
  out += whole - first;
  if (places > 0) {
    *out++ = '.';
    std::memcpy(out, text + whole, places);
    out += places;
  }
  // No terminating null is written; the returned pointer is the only mark of the end.
  return out;
}

DecimalStatus to_bcd(const Decimal& value, std::span<std::uint8_t> out, std::uint8_t places) {
  const int digits = bcd_digits(out.size());
  if (out.empty() || digits > Decimal::kMaxDigits || places > digits) return DecimalStatus::BadLayout;
  // Digits that do not fit the places are refused, not rounded; a caller who wants rounding calls
  // rounded() first.
  const DecimalResult scaled = rescale(value, places);
  if (!scaled) return scaled.status;
  const std::int64_t units = scaled->units();
  std::uint64_t mag = units < 0 ? static_cast<std::uint64_t>(-units) : static_cast<std::uint64_t>(units);
  // Three bytes hold 5 digits, so 999.99 at 2 places fits and 1000.00, with 100000 units, does
  // not.
  if (mag > static_cast<std::uint64_t>(kPow10[static_cast<std::size_t>(digits)] - 1)) return DecimalStatus::Overflow;

  // Fill from the last nibble backwards; the first nibble is the sign.
  std::array<std::uint8_t, 9> buf{};
  // Stops before nibble 0, which is left for the sign. For -3.50 in 3 bytes the digits 0, 5, 3
  // fill nibbles 5, 4, 3, and the sign makes it 80 03 50.
  for (std::size_t nib = 2 * out.size() - 1; nib >= 1; --nib) {
    const auto d = static_cast<std::uint8_t>(mag % 10);
    mag /= 10;
    buf[nib / 2] |= (nib % 2 == 0) ? static_cast<std::uint8_t>(d << 4) : d;
  }
  if (units < 0) buf[0] |= kSignNegative << 4;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = buf[i];
  return DecimalStatus::Ok;
}

}  // namespace vtl::rt
