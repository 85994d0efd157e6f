// Pictures: how a value is shown in a field of fixed width and read back
// from what the user typed. The same pictures format report columns.
//
//   s30              text of 30 characters
//   d1               date as mm/dd/yy in 8 characters, the month's leading
//                    zero shown as a blank: 1 May 1994 -> " 5/01/94"; the
//                    value is a day number, 0 shows as 8 blanks
//   n9.2, n1, n6     number right-aligned in the width, comma between
//                    thousands, that many decimals: 1234.5 -> " 1,234.50";
//                    a value that does not fit shows as '#' in every cell
//   N05, n05         number with leading zeros, no commas: 42 -> "00042"
//   P###-##-####P    pattern: each # is one digit, every other character
//   P(###)###-####P  is shown as it stands and is stored with the value
//
// A typed date is m/d/yy or m/d/yyyy ("-" or "." also separate, and six or
// eight digits mmddyy[yy] work too), or yyyy-mm-dd (ISO 8601, the year
// first: 1994-05-01). A two-digit year means the year with those last two
// digits from 89 years before to 10 years after today's year;
// for a date that cannot lie ahead (YearWindow::kNotAfterToday, a date of
// birth) the latest year that does not put the date after today.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/types/decimal.h"

namespace vtl::screen {

// How a typed two-digit year is completed.
enum class YearWindow {
  kAroundToday,     // 89 years back to 10 years ahead of today's year
  kNotAfterToday,   // the date is today or before it
};

class Picture {
 public:
  enum class Kind { text, date, number, pattern };

  // nullopt for a picture this runtime does not know.
  static std::optional<Picture> parse(std::string_view picture);

  Kind kind() const { return kind_; }
  bool is_text() const { return kind_ == Kind::text || kind_ == Kind::pattern; }
  // Cells the picture takes on the screen or in a report line.
  int width() const { return width_; }
  int decimals() const { return decimals_; }
  std::string_view source() const { return source_; }
  // The pattern of a pattern picture, without the P delimiters.
  std::string_view pattern() const { return pattern_; }

  // Exactly width() bytes. Numbers and dates take format(Decimal) (a date is
  // the day number), texts and patterns format(text).
  std::string format(const rt::Decimal& value) const;
  std::string format(std::string_view text) const;
  std::string format_number(std::int64_t whole) const { return format(rt::Decimal::from_integer(whole)); }

  // What the user typed, read back. A blank text reads as 0 (numbers and
  // dates) or as all blanks (texts and patterns).
  struct Reading {
    bool ok = false;
    std::string error;   // why not, in words for the user
    rt::Decimal number;  // numbers, dates (day number)
    std::string text;    // texts, patterns (punctuation included)
  };
  Reading read(std::string_view typed, std::int32_t today,
               YearWindow window = YearWindow::kAroundToday) const;

 private:
  Kind kind_ = Kind::text;
  int width_ = 0;
  int decimals_ = 0;
  bool zero_fill_ = false;
  std::string source_;
  std::string pattern_;
};

// The d1 text of a day number, and its reading (0 for a blank text).
std::string format_date(std::int32_t day_number);
// n9.2 text of a money amount.
std::string format_money(const rt::Decimal& value);

// The two-digit year rule of typed dates.
int expand_two_digit_year(int yy, int today_year);

}  // namespace vtl::screen
