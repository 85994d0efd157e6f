#include "runtime/report/cells.h"

#include <algorithm>
#include <cstring>

#include "runtime/types/cp437.h"
#include "runtime/types/day_number.h"

namespace vtl::rt::report {

namespace {

// Text longer than the cells loses its right end.
void copy_padded(std::string_view s, std::span<char> cells) {
  const std::size_t n = std::min(s.size(), cells.size());
  std::memcpy(cells.data(), s.data(), n);
  std::memset(cells.data() + n, ' ', cells.size() - n);
}

// A date in d1: " 5/01/94"; blank outside the day numbers a date can have.
bool put_d1(std::int64_t day, std::span<char> cells) {
  // False leaves the cells untouched, so put_number can still fall back to format().
  if (cells.size() != 8) return false;
  if (day <= 0 || day > 3'000'000) {
    std::memset(cells.data(), ' ', 8);
    return true;
  }
  const rt::CivilDate c = rt::civil_from_day_number(static_cast<std::int32_t>(day));
  char* o = cells.data();
  o[0] = c.month < 10 ? ' ' : static_cast<char>('0' + c.month / 10);
  o[1] = static_cast<char>('0' + c.month % 10);
  o[2] = '/';
  o[3] = static_cast<char>('0' + c.day / 10);
  o[4] = static_cast<char>('0' + c.day % 10);
  o[5] = '/';
  // The second remainder keeps the result in 0..99 for a negative year: -5 gives -5, then 95.
  const int yy = ((c.year % 100) + 100) % 100;
  o[6] = static_cast<char>('0' + yy / 10);
  o[7] = static_cast<char>('0' + yy % 10);
  return true;
}

// A number that is not negative, in a picture with commas and no leading
// zeros, given in units of exactly its decimals.
void put_plain(std::int64_t units, int decimals, std::span<char> cells) {
  // Filled from the right. With units 123456 and 2 decimals: 6, 5, the point, 4, 3, 2, a comma,
  // then 1, giving "1,234.56". The do loop runs at least once, so zero gives "0.00".
  char buf[40];
  int at = sizeof buf;
  for (int i = 0; i < decimals; ++i) {
    buf[--at] = static_cast<char>('0' + units % 10);
    units /= 10;
  }
  if (decimals > 0) buf[--at] = '.';
  int digits = 0;
  do {
    if (digits > 0 && digits % 3 == 0) buf[--at] = ',';
    buf[--at] = static_cast<char>('0' + units % 10);
    units /= 10;
    ++digits;
  } while (units > 0);
  const std::size_t len = sizeof buf - static_cast<std::size_t>(at);
  // A number that does not fit shows as all '#', never as a part of its digits.
  if (len > cells.size()) {
    std::memset(cells.data(), '#', cells.size());
    return;
  }
  std::memset(cells.data(), ' ', cells.size() - len);
  std::memcpy(cells.data() + cells.size() - len, buf + at, len);
}

}  // namespace

void put_number(const screen::Picture& p, const rt::Decimal& value, std::span<char> cells) {
  if (p.kind() == screen::Picture::Kind::date && value.places() == 0 && put_d1(value.units(), cells)) return;
  const std::string_view src = p.source();
  const bool plain = p.kind() == screen::Picture::Kind::number && src.size() > 1 && src[0] == 'n' && src[1] != '0';
  // put_plain does not rescale, so the decimals must match: 1.5 held as 15 with one place would
  // come out as 0.15 in a two-decimal picture.
  if (plain && !value.is_negative() && value.places() == p.decimals()) {
    put_plain(value.units(), p.decimals(), cells);
    return;
  }
  copy_padded(p.format(value), cells);
}

void put_text(const screen::Picture& p, std::string_view text, std::span<char> cells) {
  copy_padded(p.kind() == screen::Picture::Kind::text ? text : std::string_view(p.format(text)), cells);
  // A text from the files goes to printers and terminals: no control byte
  // of it reaches them raw (ESC would be a printer's command).
  rt::mask_control_bytes(cells.data(), cells.size());
}

}  // namespace vtl::rt::report
