/*
 * Implements the adapters between a screen field and program data: the factories at the end each
 * build one of the private classes and return it as a Value. Apart from the two built on
 * functions, the adapters hold a reference or a span, so the variable must outlive the ValuePtr.
 * Text going in is brought to the fixed width. Numbers going into a variable are first rescaled to
 * its decimal places and refused when a nonzero digit would be lost.
 */
#include "runtime/screen/value.h"

#include <algorithm>
#include <limits>

#include "runtime/types/text.h"

namespace vtl::screen {

// Tabs, NUL bytes and other control characters count as content. An empty text is blank, because
// all_of holds when there are no characters.
bool Value::blank() const {
  if (kind() == Kind::number) return get_number().is_zero();
  const std::string t = get_text();
  return std::all_of(t.begin(), t.end(), [](char c) { return c == ' '; });
}

namespace {

// Byte is char or std::uint8_t, so that buffers of either type share one class.
template <typename Byte>
class SpanText final : public Value {
 public:
  explicit SpanText(std::span<Byte> bytes) : bytes_(bytes) {}
  Kind kind() const override { return Kind::text; }
  std::size_t width() const override { return bytes_.size(); }
  std::string get_text() const override {
    return std::string(reinterpret_cast<const char*>(bytes_.data()), bytes_.size());
  }
  void set_text(std::string_view text) override {
    const std::size_t n = std::min(text.size(), bytes_.size());
    // Writes the whole span, so nothing of a longer old text is left: "AB" into four bytes gives
    // 'A', 'B' and two blanks.
    for (std::size_t i = 0; i < bytes_.size(); ++i)
      bytes_[i] = static_cast<Byte>(i < n ? text[i] : ' ');
  }

 private:
  std::span<Byte> bytes_;
};

class StringText final : public Value {
 public:
  // Resizes the bound string at once, so binding alone can change it: blanks are added or the tail
  // is cut.
  StringText(std::string& s, std::size_t width) : s_(s), width_(width) { s_.resize(width_, ' '); }
  Kind kind() const override { return Kind::text; }
  std::size_t width() const override { return width_; }
  // Fitted again on reading, since the program may have changed the string's length after binding.
  std::string get_text() const override { return rt::fit(s_, width_); }
  void set_text(std::string_view text) override { s_ = rt::fit(text, width_); }

 private:
  std::string& s_;
  std::size_t width_;
};

// A whole number held in an integer variable of type T.
template <typename T>
class Integer final : public Value {
 public:
  explicit Integer(T& v) : v_(v) {}
  Kind kind() const override { return Kind::number; }
  rt::Decimal get_number() const override { return rt::Decimal::from_integer(v_); }
  // Strips the decimal places one by one, and each must be 0: 12.00 is 1200 units with 2 places
  // and goes to 120, then 12, while 12.50 goes to 125 and fails on the 5. The range is checked
  // before the cast, so 256 is refused for a std::uint8_t instead of wrapping to 0.
  bool set_number(const rt::Decimal& d) override {
    std::int64_t units = d.units();
    for (int i = 0; i < d.places(); ++i) {
      if (units % 10 != 0) return false;  // a fraction does not fit a whole number
      units /= 10;
    }
    if (units < std::numeric_limits<T>::min() || units > std::numeric_limits<T>::max()) return false;
    v_ = static_cast<T>(units);
    return true;
  }

 private:
  T& v_;
};

// Rescales without losing digits; false when digits would be lost or the
// result would overflow.
bool rescale_units(const rt::Decimal& d, std::uint8_t places, std::int64_t& out) {
  std::int64_t units = d.units();
  int have = d.places();
  while (have > places) {
    if (units % 10 != 0) return false;
    units /= 10;
    --have;
  }
  // Going up appends zeros: 12.5 (125 units, 1 place) becomes 1250 for 2 places. The limit is
  // tested before the multiplication, because signed overflow is undefined.
  while (have < places) {
    if (units > rt::Decimal::kMaxUnits / 10 || units < -rt::Decimal::kMaxUnits / 10) return false;
    units *= 10;
    ++have;
  }
  out = units;
  return true;
}

class DecimalVar final : public Value {
 public:
  DecimalVar(rt::Decimal& v, std::uint8_t places) : v_(v), places_(places) {}
  Kind kind() const override { return Kind::number; }
  rt::Decimal get_number() const override { return v_; }
  bool set_number(const rt::Decimal& d) override {
    std::int64_t units = 0;
    if (!rescale_units(d, places_, units)) return false;
    // Stored with places_ decimals whatever the scale of d, so 5 with 0 places is kept as 500
    // units when places_ is 2.
    v_ = rt::Decimal::from_units(units, places_);
    return true;
  }

 private:
  rt::Decimal& v_;
  std::uint8_t places_;
};

class Bcd final : public Value {
 public:
  Bcd(std::span<std::uint8_t> bytes, std::uint8_t places) : bytes_(bytes), places_(places) {}
  Kind kind() const override { return Kind::number; }
  rt::Decimal get_number() const override {
    const rt::DecimalResult r = rt::from_bcd(bytes_, places_);
    // Unreadable bytes read as 0 here; damaged() tests the same conversion, so a caller can tell
    // this 0 from a stored one.
    return r.ok() ? r.value : rt::Decimal::from_units(0, places_);
  }
  bool damaged() const override { return !rt::from_bcd(bytes_, places_).ok(); }
  bool set_number(const rt::Decimal& d) override {
    std::int64_t units = 0;
    if (!rescale_units(d, places_, units)) return false;
    return rt::to_bcd(rt::Decimal::from_units(units, places_), bytes_, places_) == rt::DecimalStatus::Ok;
  }

 private:
  std::span<std::uint8_t> bytes_;
  std::uint8_t places_;
};

class NumberFn final : public Value {
 public:
  NumberFn(std::function<rt::Decimal()> get, std::function<bool(const rt::Decimal&)> set)
      : get_(std::move(get)), set_(std::move(set)) {}
  Kind kind() const override { return Kind::number; }
  rt::Decimal get_number() const override { return get_(); }
  bool set_number(const rt::Decimal& d) override { return set_(d); }

 private:
  std::function<rt::Decimal()> get_;
  std::function<bool(const rt::Decimal&)> set_;
};

class TextFn final : public Value {
 public:
  TextFn(std::size_t width, std::function<std::string()> get, std::function<void(std::string_view)> set)
      : width_(width), get_(std::move(get)), set_(std::move(set)) {}
  Kind kind() const override { return Kind::text; }
  std::size_t width() const override { return width_; }
  // Both directions pass through rt::fit, so the get function need not return exactly width_
  // bytes, and the set function receives text already fitted.
  std::string get_text() const override { return rt::fit(get_(), width_); }
  void set_text(std::string_view text) override { set_(rt::fit(text, width_)); }

 private:
  std::size_t width_;
  std::function<std::string()> get_;
  std::function<void(std::string_view)> set_;
};

}  // namespace

ValuePtr text_value(std::span<char> bytes) { return std::make_unique<SpanText<char>>(bytes); }
ValuePtr text_value(std::span<std::uint8_t> bytes) { return std::make_unique<SpanText<std::uint8_t>>(bytes); }
ValuePtr text_value(std::string& s, std::size_t width) { return std::make_unique<StringText>(s, width); }
ValuePtr long_value(std::int32_t& v) { return std::make_unique<Integer<std::int32_t>>(v); }
ValuePtr byte_value(std::uint8_t& v) { return std::make_unique<Integer<std::uint8_t>>(v); }
ValuePtr short_value(std::int16_t& v) { return std::make_unique<Integer<std::int16_t>>(v); }
ValuePtr decimal_value(rt::Decimal& v, std::uint8_t places) { return std::make_unique<DecimalVar>(v, places); }
ValuePtr bcd_value(std::span<std::uint8_t> bytes, std::uint8_t places) {
  return std::make_unique<Bcd>(bytes, places);
}
ValuePtr number_value(std::function<rt::Decimal()> get, std::function<bool(const rt::Decimal&)> set) {
  return std::make_unique<NumberFn>(std::move(get), std::move(set));
}
ValuePtr text_value(std::size_t width, std::function<std::string()> get,
                    std::function<void(std::string_view)> set) {
  return std::make_unique<TextFn>(width, std::move(get), std::move(set));
}

}  // namespace vtl::screen
