/*
 * Turns values into fixed-width text and typed text back into values, both steered by a picture
 * that parse() checks once. format() fills the picture's width, with '#' in place of a number that
 * does not fit. read() returns a Reading that holds either a value or an error message for the
 * user. For numbers the two are tied together: read() formats what it has read and refuses it when
 * '#' appears, so an accepted number can be shown again.
 */
#include "runtime/screen/picture.h"

#include <cctype>
#include <cstdio>

#include "runtime/screen/strings.h"
#include "runtime/types/day_number.h"

namespace vtl::screen {

namespace {

// Empty text counts as no digits, which is how missing parts of a picture or date are refused.
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Expects text that has passed all_digits(); other characters would give a meaningless number.
int to_int(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

// The value as a count of units of 10^-places, rounded half away from zero
// when it has more places than the picture shows.
std::int64_t units_at(const rt::Decimal& d, int places, bool& overflow) {
  overflow = false;
  std::int64_t u = d.units();
  int have = d.places();
  while (have > places) {
    // The remainder has the sign of u, hence the two tests: -15 gives q = -1 and r = -5 and
    // becomes -2.
    const std::int64_t q = u / 10, r = u % 10;
    u = q + (r >= 5 ? 1 : r <= -5 ? -1 : 0);
    --have;
  }
  while (have < places) {
    // Tested before multiplying, since signed overflow would be undefined.
    if (u > rt::Decimal::kMaxUnits / 10 || u < -rt::Decimal::kMaxUnits / 10) {
      overflow = true;
      return 0;
    }
    u *= 10;
    ++have;
  }
  return u;
}

// Keeps the last two digits, so 1994 gives "94" and 5 gives "05".
std::string two(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v % 100);
  return buf;
}

// Year, month and day of an ISO date typed as yyyy-m-d (four digits of
// year, "-" between the parts).
bool iso_date_parts(std::string_view t, std::string& y, std::string& m, std::string& d) {
  const auto a = t.find('-');
  // Checks just where the dashes are; whether the parts are digits is left to read().
  if (a != 4) return false;
  const auto b = t.find('-', a + 1);
  if (b == std::string_view::npos || t.find('-', b + 1) != std::string_view::npos) return false;
  y = std::string(t.substr(0, a));
  m = std::string(t.substr(a + 1, b - a - 1));
  d = std::string(t.substr(b + 1));
  return !m.empty() && !d.empty();
}

constexpr const char* kDateHelp = "Not a date: type month/day/year, as 5/1/94, or 1994-05-01";

}  // namespace

// Picks the year with these last two digits in the hundred years that end ten years after
// today_year. In 1994 the top is 2004: 4 gives 2004, 5 gives 1905 and 94 gives 1994.
int expand_two_digit_year(int yy, int today_year) {
  const int top = today_year + 10;
  return top - (((top - yy) % 100) + 100) % 100;
}

// The letters s and n may be in either case, while d1 and the P around a pattern must be written
// exactly so. Whatever fits no form, or is out of range, gives nullopt.
std::optional<Picture> Picture::parse(std::string_view pic) {
  Picture p;
  p.source_ = std::string(pic);
  if (pic.size() >= 2 && (pic[0] == 's' || pic[0] == 'S') && all_digits(pic.substr(1))) {
    p.kind_ = Kind::text;
    p.width_ = to_int(pic.substr(1));
    if (p.width_ < 1 || p.width_ > 4096) return std::nullopt;
    return p;
  }
  if (pic == "d1") {
    p.kind_ = Kind::date;
    p.width_ = 8;
    return p;
  }
  if (pic.size() >= 2 && (pic[0] == 'n' || pic[0] == 'N')) {
    std::string_view rest = pic.substr(1);
    p.kind_ = Kind::number;
    // A leading 0 asks for zero filling and is not part of the width: "n06" is six wide with
    // zeros. "n0" is too short for this branch and fails below as width 0.
    if (rest.size() >= 2 && rest[0] == '0') {
      p.zero_fill_ = true;
      rest.remove_prefix(1);
    }
    const auto dot = rest.find('.');
    const std::string_view w = rest.substr(0, dot);
    if (!all_digits(w)) return std::nullopt;
    p.width_ = to_int(w);
    if (dot != std::string_view::npos) {
      const std::string_view d = rest.substr(dot + 1);
      if (!all_digits(d)) return std::nullopt;
      p.decimals_ = to_int(d);
    }
    if (p.width_ < 1 || p.width_ > 30 || p.decimals_ > 18) return std::nullopt;
    // The decimals need a point and at least one digit before them: n4.2 is taken, n3.2 is
    // refused.
    if (p.decimals_ > 0 && p.decimals_ + 2 > p.width_) return std::nullopt;
    return p;
  }
  if (pic.size() >= 3 && pic.front() == 'P' && pic.back() == 'P') {
    // The width is that of the text between the two P's, punctuation included: P###-####P is 8
    // wide. Without a '#' there would be nothing to fill in.
    p.kind_ = Kind::pattern;
    p.pattern_ = std::string(pic.substr(1, pic.size() - 2));
    p.width_ = static_cast<int>(p.pattern_.size());
    if (p.pattern_.find('#') == std::string::npos) return std::nullopt;
    return p;
  }
  return std::nullopt;
}

std::string Picture::format(const rt::Decimal& value) const {
  const auto w = static_cast<std::size_t>(width_);
  switch (kind_) {
    case Kind::text:
    case Kind::pattern:
      return format(value.to_string());
    case Kind::date: {
      bool overflow = false;
      const std::int64_t day = units_at(value, 0, overflow);
      // A day number of zero or less prints as blanks. The upper limit also keeps the cast to 32
      // bits in range.
      if (overflow || day <= 0 || day > 3'000'000) return std::string(w, ' ');
      const rt::CivilDate c = rt::civil_from_day_number(static_cast<std::int32_t>(day));
      // The month is padded with a blank and the day with a zero, which makes eight cells: "
      // 5/01/94".
      std::string out = c.month < 10 ? " " + std::to_string(c.month) : std::to_string(c.month);
      return out + "/" + two(c.day) + "/" + two(c.year);
    }
    case Kind::number:
      break;
  }
  bool overflow = false;
  const std::int64_t units = units_at(value, decimals_, overflow);
  if (overflow) return std::string(w, '#');
  const bool negative = units < 0;
  std::string digits = std::to_string(negative ? -units : units);
  // Gives small values a digit before the point: 5 units with two decimals become "005", split
  // into "0" and "05".
  if (static_cast<int>(digits.size()) <= decimals_)
    digits.insert(0, static_cast<std::size_t>(decimals_ + 1) - digits.size(), '0');
  const std::string whole = digits.substr(0, digits.size() - static_cast<std::size_t>(decimals_));
  const std::string frac = digits.substr(whole.size());
  std::string out;
  if (zero_fill_) {
    out = whole;
    if (decimals_ > 0) out += "." + frac;
    // The sign takes its cell before the zeros are added, so -42 in n06 prints as "-00042".
    // Zero-filled numbers have no commas.
    const std::size_t room = w - (negative ? 1 : 0);
    if (out.size() > room) return std::string(w, '#');
    out.insert(0, room - out.size(), '0');
    if (negative) out.insert(0, 1, '-');
    return out;
  }
  for (std::size_t i = 0; i < whole.size(); ++i) {
    // A comma goes where a multiple of three digits remains, but not at the front: 1234567 becomes
    // 1,234,567.
    if (i > 0 && (whole.size() - i) % 3 == 0) out += ',';
    out += whole[i];
  }
  if (decimals_ > 0) out += "." + frac;
  if (negative) out.insert(0, 1, '-');
  // Commas, point and sign count towards the width: n9.2 holds 99,999.99, but 100,000.00 needs ten
  // cells and prints as '#'.
  if (out.size() > w) return std::string(w, '#');
  return std::string(w - out.size(), ' ') + out;
}

// Text in a number or date picture gives blanks. In a pattern it is tried as blank, as already
// punctuated and as bare digits, in that order, before it is shown as it stands.
std::string Picture::format(std::string_view text) const {
  const auto w = static_cast<std::size_t>(width_);
  if (kind_ == Kind::text) return fit(text, w);
  if (kind_ != Kind::pattern) return std::string(w, ' ');
  // The punctuation stays visible for an empty value, so the blanks show where digits belong.
  if (trim(text).empty()) {
    std::string out = pattern_;
    for (char& c : out)
      if (c == '#') c = ' ';
    return out;
  }
  // Stored with its punctuation, as it should be: shown as it stands.
  bool in_place = text.size() >= w;
  // Just the punctuation is compared; a '#' position accepts whatever character is stored there.
  for (std::size_t i = 0; in_place && i < w; ++i)
    if (pattern_[i] != '#' && text[i] != pattern_[i]) in_place = false;
  if (in_place) return std::string(text.substr(0, w));
  // Digits without punctuation (older or imported data) are placed in it.
  std::string digits;
  for (char c : text)
    if (c >= '0' && c <= '9') digits += c;
  std::size_t slots = 0;
  for (char c : pattern_) slots += c == '#';
  // The second test demands that the trimmed text is nothing but those digits. With ###-####,
  // 5551234 shows as 555-1234, while text with other characters mixed in is left alone.
  if (digits.size() == slots && trim(text).size() == slots) {
    std::string out = pattern_;
    std::size_t k = 0;
    for (char& c : out)
      if (c == '#') c = digits[k++];
    return out;
  }
  return fit(text, w);
}

// Blank input is accepted for every kind. On failure ok stays false and error holds the message.
// The arguments today and window matter just for dates with a two-digit year.
Picture::Reading Picture::read(std::string_view typed, std::int32_t today, YearWindow window) const {
  Reading r;
  const std::string_view t = trim(typed);
  switch (kind_) {
    case Kind::text:
      r.ok = true;
      // Leading blanks are kept as typed; trailing ones are dropped.
      r.text = std::string(trim_right(typed));
      return r;
    case Kind::pattern: {
      std::size_t slots = 0;
      for (char c : pattern_) slots += c == '#';
      std::string digits;
      for (char c : typed) {
        if (c >= '0' && c <= '9') {
          digits += c;
        } else if (c != ' ' && pattern_.find(c) == std::string::npos) {
          r.error = "Only digits can be typed here";
          return r;
        }
      }
      if (digits.empty()) {
        r.ok = true;
        r.text = std::string(static_cast<std::size_t>(width_), ' ');
        return r;
      }
      // Either no digits or the full number of them. The filling loop below relies on this, as it
      // takes one digit for each '#'.
      if (digits.size() != slots) {
        r.error = "Type all " + std::to_string(slots) + " digits of " + pattern_;
        return r;
      }
      r.text = pattern_;
      std::size_t k = 0;
      for (char& c : r.text)
        if (c == '#') c = digits[k++];
      r.ok = true;
      return r;
    }
    case Kind::date: {
      if (t.empty()) {
        r.ok = true;
        return r;
      }
      std::string s(t);
      for (char& c : s)
        if (c == '-' || c == '.') c = '/';
      std::string m, d, y;
      if (const std::string iso(trim(t)); iso_date_parts(iso, y, m, d)) {
        // 1994-05-01: the year first, as typed.
      } else if (s.find('/') != std::string::npos) {
        const auto a = s.find('/');
        const auto b = s.find('/', a + 1);
        if (b == std::string::npos || s.find('/', b + 1) != std::string::npos) {
          r.error = kDateHelp;
          return r;
        }
        m = std::string(trim(s.substr(0, a)));
        d = std::string(trim(s.substr(a + 1, b - a - 1)));
        y = std::string(trim(s.substr(b + 1)));
      } else if (all_digits(s) && (s.size() == 6 || s.size() == 8)) {
        m = s.substr(0, 2);
        d = s.substr(2, 2);
        y = s.substr(4);
      }
      // Also catches input that matched none of the forms, since the parts are then still empty. A
      // year of three digits is refused.
      if (!all_digits(m) || !all_digits(d) || !all_digits(y) || m.size() > 2 || d.size() > 2 ||
          (y.size() != 2 && y.size() != 4)) {
        r.error = kDateHelp;
        return r;
      }
      int year = to_int(y);
      const int month = to_int(m), day = to_int(d);
      if (y.size() == 2) {
        // Without a usable today the year 2000 is the base, so two-digit years fall in 1911 to
        // 2010.
        const int today_year = today > 0 ? rt::civil_from_day_number(today).year : 2000;
        if (window == YearWindow::kNotAfterToday && today > 0) {
          // The latest year with these digits that is not after this year; a date still to come
          // this year then goes back a century. On 5/1/94, 5/1/94 is 1994, 5/2/94 is 1894 and 95
          // gives 1895.
          year = today_year - ((today_year - year) % 100 + 100) % 100;
          // Comparing month and day alone: 29 February is read in the year
          // it falls in, and checked below.
          const rt::CivilDate now = rt::civil_from_day_number(today);
          if (year == today_year && (month > now.month || (month == now.month && day > now.day))) year -= 100;
        } else {
          year = expand_two_digit_year(year, today_year);
        }
      }
      // Checked after the century is settled, because whether 2/29 exists depends on the full
      // year.
      if (year < 1801 || !rt::valid_civil_date(year, month, day)) {
        r.error = "No such date: " + std::string(t);
        return r;
      }
      r.number = rt::Decimal::from_integer(rt::day_number_from_civil(year, month, day));
      r.ok = true;
      return r;
    }
    case Kind::number:
      break;
  }
  std::string s;
  for (char c : t)
    if (c != ',' && c != ' ') s += c;
  if (s.empty()) {
    r.ok = true;
    return r;
  }
  bool negative = false;
  std::size_t i = 0;
  // A sign is accepted in front; later in the text it ends in the error below.
  if (s[0] == '-' || s[0] == '+') {
    negative = s[0] == '-';
    i = 1;
  }
  std::string whole, frac;
  bool point = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      (point ? frac : whole) += c;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      r.error = "Not a number: " + std::string(t);
      return r;
    }
  }
  if (whole.empty() && frac.empty()) {
    r.error = "Not a number: " + std::string(t);
    return r;
  }
  // Surplus zeros are dropped but other digits are not rounded away: with two decimals 1.500 is
  // taken and 1.505 refused.
  while (static_cast<int>(frac.size()) > decimals_) {
    if (frac.back() != '0') {
      r.error = decimals_ == 0 ? std::string("Type a whole number")
                               : "At most " + std::to_string(decimals_) + " decimals";
      return r;
    }
    frac.pop_back();
  }
  // Padding to the full number of decimals makes whole and frac together the count of units: 1.5
  // in n9.2 becomes 150.
  frac.resize(static_cast<std::size_t>(decimals_), '0');
  std::string digits = whole + frac;
  const auto first = digits.find_first_not_of('0');
  // Leading zeros must go first so that they do not count towards the limit of 18 digits. That
  // many fit in 64 bits, so stoll cannot overflow.
  digits = first == std::string::npos ? "0" : digits.substr(first);
  if (digits.size() > 18) {
    r.error = "Too large for this field";
    return r;
  }
  std::int64_t units = std::stoll(digits);
  if (negative) units = -units;
  r.number = rt::Decimal::from_units(units, static_cast<std::uint8_t>(decimals_));
  // Formatting is the test of size, so commas and sign are counted just as they will be shown.
  if (format(r.number).find('#') != std::string::npos) {
    // The largest value the picture shows, for the message.
    std::int64_t nines = 0;
    // Tries 9, 99, 999 and so on as units until one no longer fits. For n9.2 the last that fits is
    // 9999999, and the message says 99,999.99.
    for (int k = 1; k <= 18; ++k) {
      const std::int64_t next = nines * 10 + 9;
      if (format(rt::Decimal::from_units(next, static_cast<std::uint8_t>(decimals_))).find('#') !=
          std::string::npos)
        break;
      nines = next;
    }
    r.error = "Too large: at most " +
              std::string(trim(format(rt::Decimal::from_units(nines, static_cast<std::uint8_t>(decimals_)))));
    // A refused value must not remain in the Reading beside its error.
    r.number = {};
    return r;
  }
  r.ok = true;
  return r;
}

std::string format_date(std::int32_t day_number) {
  // Parsed at the first call and kept. The dereference is sound because "d1" is a picture parse()
  // accepts.
  static const Picture p = *Picture::parse("d1");
  return p.format(rt::Decimal::from_integer(day_number));
}

// Nine cells with two decimals: 1234.5 gives " 1,234.50", and 100,000 or more gives a row of '#'.
std::string format_money(const rt::Decimal& value) {
  static const Picture p = *Picture::parse("n9.2");
  return p.format(value);
}

}  // namespace vtl::screen
