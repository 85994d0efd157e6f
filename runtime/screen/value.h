// Value adapters: how a field reaches the program variable it is bound to.
// A field never knows the variable's type; it asks the adapter for a text
// (strings, pattern pictures, option groups, text fields) or a number (day
// numbers, bytes, money). Numbers travel as rt::Decimal so that money keeps
// its exact cents; whole numbers are Decimals with 0 places.
//
//   rt::FixedString<30> last;        std::int32_t dob = 0;
//   screen.bind(6, text_value(last));
//   screen.bind(7, long_value(dob));
//   screen.bind(8, text_value(field_bytes));   // std::span<std::uint8_t>
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "runtime/types/decimal.h"
#include "runtime/types/fixed_string.h"

namespace vtl::screen {

class Value {
 public:
  enum class Kind { text, number };
  virtual ~Value() = default;
  virtual Kind kind() const = 0;

  // Text values: the variable's bytes (code page 437), width() of them.
  virtual std::size_t width() const { return 0; }
  virtual std::string get_text() const { return {}; }
  // Stores the text cut to width() or padded with blanks.
  virtual void set_text(std::string_view) {}

  // Number values.
  virtual rt::Decimal get_number() const { return {}; }
  // False when the number does not fit the variable; it is then unchanged.
  virtual bool set_number(const rt::Decimal&) { return false; }

  // True when the variable's bytes cannot be read (damaged packed decimal):
  // the field then shows '?' in every cell instead of a wrong number.
  virtual bool damaged() const { return false; }

  // Blank for the required check: only blanks, or the number 0.
  bool blank() const;
};

using ValuePtr = std::unique_ptr<Value>;

// Fixed-width text in caller-owned bytes (a record field, a memo buffer).
ValuePtr text_value(std::span<char> bytes);
ValuePtr text_value(std::span<std::uint8_t> bytes);
template <std::size_t N>
ValuePtr text_value(rt::FixedString<N>& s) {
  return text_value(std::span<char>(s.data(), N));
}
// A std::string kept at exactly `width` bytes.
ValuePtr text_value(std::string& s, std::size_t width);

// LONG (day numbers and counts), BYTE, SHORT.
ValuePtr long_value(std::int32_t& v);
ValuePtr byte_value(std::uint8_t& v);
ValuePtr short_value(std::int16_t& v);
// A Decimal variable kept at `places` decimals (money: 2).
ValuePtr decimal_value(rt::Decimal& v, std::uint8_t places);

// A packed-decimal (BCD) field in caller-owned bytes with `places` decimals,
// as the data files store money. A number that does not fit is refused.
ValuePtr bcd_value(std::span<std::uint8_t> bytes, std::uint8_t places);

// Anything else through two functions.
ValuePtr number_value(std::function<rt::Decimal()> get, std::function<bool(const rt::Decimal&)> set);
ValuePtr text_value(std::size_t width, std::function<std::string()> get,
                    std::function<void(std::string_view)> set);

}  // namespace vtl::screen
