#include "app/dbtool/cell_writer.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "runtime/types/cp437.h"
#include "runtime/types/day_number.h"
#include "runtime/types/decimal.h"
#include "store/memo_file.h"

namespace vtl::dbtool {

namespace {

using store::FieldType;

// ---- Eight bytes at a time ----
// Texts are scanned a word at a time for the bytes that need more than a
// copy. A flag may also be raised in a byte above one that is truly
// flagged (a borrow), never in a word without one: a word with a flag is
// then gone through byte by byte.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

std::uint64_t load8(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  return x;
}
// Bytes below n (n at most 0x80), for bytes without their high bit.
constexpr std::uint64_t below(std::uint64_t x, std::uint8_t n) { return (x - kOnes * n) & ~x & kHighs; }
constexpr std::uint64_t equal(std::uint64_t x, std::uint8_t v) { return below(x ^ (kOnes * v), 1); }

bool is_control(std::uint8_t b) { return b < 0x20 || b == 0x7F; }
bool needs_csv_quotes(char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; }
// A NUL byte is written as a blank, which as the first or last character
// makes the cell quoted like any other blank.
bool blank_when_written(char c) { return c == ' ' || c == '\0'; }

// CSV: non-ASCII, control characters, commas and quotes.
bool csv_special(char ch) {
  const auto b = static_cast<std::uint8_t>(ch);
  return b >= 0x80 || is_control(b) || ch == ',' || ch == '"';
}
std::uint64_t csv_special(std::uint64_t x) {
  return (x & kHighs) | below(x, 0x20) | equal(x, 0x7F) | equal(x, ',') | equal(x, '"');
}
// JSON: non-ASCII, control characters but DEL, quotes and backslashes.
bool json_special(char ch) {
  const auto b = static_cast<std::uint8_t>(ch);
  return b >= 0x80 || b < 0x20 || ch == '"' || ch == '\\';
}
std::uint64_t json_special(std::uint64_t x) {
  return (x & kHighs) | below(x, 0x20) | equal(x, '"') | equal(x, '\\');
}

// The length of the run of bytes at the start of s[0, n) that are copied
// as they are.
template <bool Csv>
std::size_t plain_run(const char* s, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t x = load8(s + i);
    if (Csv ? csv_special(x) : json_special(x)) break;
  }
  for (; i < n; ++i)
    if (Csv ? csv_special(s[i]) : json_special(s[i])) break;
  return i;
}

// Length without trailing blanks.
std::size_t trimmed_length(const char* s, std::size_t n) {
  while (n >= 8 && load8(s + n - 8) == kOnes * ' ') n -= 8;
  while (n > 0 && s[n - 1] == ' ') --n;
  return n;
}

// ---- Code page 437 as UTF-8 ----
// The UTF-8 bytes of each code page byte, at most three, written as three
// (the room asked for covers it) and counted as `length`.
struct Utf8Char {
  char bytes[3] = {};
  std::uint8_t length = 0;
};
using Utf8Table = std::array<Utf8Char, 256>;

Utf8Char encode(char32_t c) {
  std::string s;
  rt::append_utf8(s, c);
  Utf8Char out;
  out.length = static_cast<std::uint8_t>(s.size());
  for (std::size_t i = 0; i < s.size() && i < 3; ++i) out.bytes[i] = s[i];
  return out;
}

// For CSV: the text form, but control characters other than a tab or a line
// break as their pictures, so that a dump never sends raw control bytes to
// a terminal (they load back as the same bytes; NUL's picture is a blank).
const Utf8Table& csv_table() {
  static const Utf8Table table = [] {
    Utf8Table t;
    for (unsigned b = 0; b < 256; ++b) {
      const auto byte = static_cast<std::uint8_t>(b);
      const bool picture = is_control(byte) && byte != '\t' && byte != '\r' && byte != '\n';
      t[b] = encode(picture ? rt::cp437_glyph(byte) : rt::cp437_to_unicode(byte));
    }
    return t;
  }();
  return table;
}

// For JSON: the text form of the bytes from 0x80 on.
const Utf8Table& text_table() {
  static const Utf8Table table = [] {
    Utf8Table t;
    for (unsigned b = 0; b < 256; ++b) t[b] = encode(rt::cp437_to_unicode(static_cast<std::uint8_t>(b)));
    return t;
  }();
  return table;
}

char* put(char* out, const Utf8Char& c) {
  std::memcpy(out, c.bytes, sizeof c.bytes);
  return out + c.length;
}

char* copy(char* out, const char* s, std::size_t n) {
  std::memcpy(out, s, n);
  return out + n;
}

// ---- Numbers and dates ----
constexpr std::size_t kMaxDateText = 16;  // "+5879610-07-11": the widest year a day number gives

char* write_iso_date(char* out, std::int32_t day) {
  const rt::CivilDate d = rt::civil_from_day_number(day);
  // A year outside 0 to 9999 (a day number far from today that a damaged
  // or foreign file may hold) with its sign and at least four digits.
  if (d.year < 0 || d.year > 9999) {
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%c%04d-%02d-%02d", d.year < 0 ? '-' : '+',
                                d.year < 0 ? -d.year : d.year, d.month, d.day);
    return copy(out, buf, std::min(static_cast<std::size_t>(n), kMaxDateText));
  }
  const int y = d.year;
  out[0] = static_cast<char>('0' + y / 1000);
  out[1] = static_cast<char>('0' + y / 100 % 10);
  out[2] = static_cast<char>('0' + y / 10 % 10);
  out[3] = static_cast<char>('0' + y % 10);
  out[4] = '-';
  out[5] = static_cast<char>('0' + d.month / 10);
  out[6] = static_cast<char>('0' + d.month % 10);
  out[7] = '-';
  out[8] = static_cast<char>('0' + d.day / 10);
  out[9] = static_cast<char>('0' + d.day % 10);
  return out + 10;
}

std::uint32_t read_le(const std::uint8_t* p, std::size_t n) {
  std::uint32_t v = 0;
  for (std::size_t i = n; i-- > 0;) v = (v << 8) | p[i];
  return v;
}

}  // namespace

char* write_csv_text(char* out, std::string_view text, bool& nul) {
  const char* s = text.data();
  const std::size_t n = text.size();
  std::size_t i = plain_run<true>(s, n);
  bool quotes = n > 0 && (blank_when_written(s[0]) || blank_when_written(s[n - 1]));
  if (i == n && !quotes) return copy(out, s, n);  // nearly every text
  for (std::size_t j = i; j < n && !quotes; ++j) quotes = needs_csv_quotes(s[j]);
  if (quotes) *out++ = '"';
  const Utf8Table& table = csv_table();
  std::size_t from = 0;
  while (true) {
    out = copy(out, s + from, i - from);
    if (i == n) break;
    const char ch = s[i];
    if (ch == '\0') nul = true;
    if (ch == '"') *out++ = '"';
    out = put(out, table[static_cast<std::uint8_t>(ch)]);
    from = i + 1;
    i = from + plain_run<true>(s + from, n - from);
  }
  if (quotes) *out++ = '"';
  return out;
}

char* write_json_text(char* out, std::string_view text) {
  const char* s = text.data();
  const std::size_t n = text.size();
  *out++ = '"';
  const Utf8Table& table = text_table();
  std::size_t from = 0;
  while (true) {
    const std::size_t i = from + plain_run<false>(s + from, n - from);
    out = copy(out, s + from, i - from);
    if (i == n) break;
    from = i + 1;
    const auto b = static_cast<std::uint8_t>(s[i]);
    if (b >= 0x80) {
      out = put(out, table[b]);
      continue;
    }
    // The escapes JSON has names for, else \u00XX in lower case.
    char escape = 0;
    switch (b) {
      case '"': escape = '"'; break;
      case '\\': escape = '\\'; break;
      case '\b': escape = 'b'; break;
      case '\t': escape = 't'; break;
      case '\n': escape = 'n'; break;
      case '\f': escape = 'f'; break;
      case '\r': escape = 'r'; break;
      default: break;
    }
    *out++ = '\\';
    if (escape != 0) {
      *out++ = escape;
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out = copy(out, "u00", 3);
      *out++ = kHex[b >> 4];
      *out++ = kHex[b & 0x0F];
    }
  }
  *out++ = '"';
  return out;
}

void append_csv_field(std::string& out, std::string_view text) {
  bool quotes = !text.empty() && (text.front() == ' ' || text.back() == ' ');
  for (char ch : text)
    if (needs_csv_quotes(ch)) quotes = true;
  if (!quotes) {
    out.append(text);
    return;
  }
  out += '"';
  for (char ch : text) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
}

CellWriter::CellWriter(const Column& c, std::size_t record_length) {
  if (c.memo != nullptr) {
    if (c.memo->kind == store::memofmt::kKindBinary) return;
    kind_ = Kind::Memo;
    size_ = c.memo->length;
    memo_kind_ = c.memo->kind;
    csv_bound_ = 3 * size_ + 8;
    json_bound_ = 6 * size_ + 8;
    return;
  }
  // A field outside the record takes the general path, which refuses it.
  if (c.field == nullptr || std::size_t{c.field->offset} + c.field->size > record_length) return;
  offset_ = c.field->offset;
  size_ = c.field->size;
  places_ = c.field->places;
  switch (c.field->type) {
    case FieldType::String:
      kind_ = Kind::Text;
      csv_bound_ = 3 * size_ + 8;
      json_bound_ = 6 * size_ + 8;
      break;
    case FieldType::Long:
      if (size_ != 4) break;
      kind_ = Kind::Date;
      csv_bound_ = kMaxDateText;
      json_bound_ = kMaxDateText + 2;
      break;
    case FieldType::Decimal:
      kind_ = Kind::Decimal;
      csv_bound_ = rt::kMaxDecimalText;
      json_bound_ = rt::kMaxDecimalText + 2;
      break;
    case FieldType::Byte:
      if (size_ != 1) break;
      kind_ = Kind::Byte;
      csv_bound_ = json_bound_ = 3;
      break;
    case FieldType::Short:
      if (size_ != 2) break;
      kind_ = Kind::Short;
      csv_bound_ = json_bound_ = 6;
      break;
    default:
      break;
  }
}

std::string_view CellWriter::bytes(std::span<const std::uint8_t> record, std::string_view memo,
                                   bool& ok) const {
  if (kind_ == Kind::Memo) {
    // What the store keeps of the buffer: trailing white space is not stored.
    const std::string_view kept = memo.substr(0, store::stored_memo_length(memo, memo_kind_));
    ok = kept.size() <= size_;
    return kept;
  }
  ok = offset_ + size_ <= record.size();
  if (!ok) return {};
  const char* s = reinterpret_cast<const char*>(record.data()) + offset_;
  return {s, trimmed_length(s, size_)};
}

char* CellWriter::csv(char* out, std::span<const std::uint8_t> record, std::string_view memo,
                      bool& nul) const {
  if (kind_ == Kind::Text || kind_ == Kind::Memo) {
    bool ok = false;
    const std::string_view text = bytes(record, memo, ok);
    return ok ? write_csv_text(out, text, nul) : nullptr;
  }
  if (kind_ == Kind::General || offset_ + size_ > record.size()) return nullptr;
  const std::uint8_t* field = record.data() + offset_;
  switch (kind_) {
    case Kind::Date: {
      const auto day = static_cast<std::int32_t>(read_le(field, 4));
      return day == 0 ? out : write_iso_date(out, day);
    }
    case Kind::Decimal: {
      const rt::DecimalResult d = rt::from_bcd(std::span(field, size_), places_);
      return d ? rt::write_decimal(out, *d) : nullptr;  // the general path names the problem
    }
    case Kind::Byte:
      return std::to_chars(out, out + csv_bound_, field[0]).ptr;
    case Kind::Short:
      return std::to_chars(out, out + csv_bound_, static_cast<std::int16_t>(read_le(field, 2))).ptr;
    default:
      return nullptr;
  }
}

char* CellWriter::json(char* out, std::span<const std::uint8_t> record, std::string_view memo) const {
  if (kind_ == Kind::Text || kind_ == Kind::Memo) {
    bool ok = false;
    const std::string_view text = bytes(record, memo, ok);
    return ok ? write_json_text(out, text) : nullptr;
  }
  if (kind_ == Kind::General || offset_ + size_ > record.size()) return nullptr;
  const std::uint8_t* field = record.data() + offset_;
  switch (kind_) {
    case Kind::Date: {
      const auto day = static_cast<std::int32_t>(read_le(field, 4));
      if (day == 0) return copy(out, "null", 4);
      *out++ = '"';
      out = write_iso_date(out, day);
      *out++ = '"';
      return out;
    }
    case Kind::Decimal: {
      const rt::DecimalResult d = rt::from_bcd(std::span(field, size_), places_);
      if (!d) return nullptr;
      *out++ = '"';
      out = rt::write_decimal(out, *d);
      *out++ = '"';
      return out;
    }
    case Kind::Byte:
      return std::to_chars(out, out + json_bound_, field[0]).ptr;
    case Kind::Short:
      return std::to_chars(out, out + json_bound_, static_cast<std::int16_t>(read_le(field, 2))).ptr;
    default:
      return nullptr;
  }
}

}  // namespace vtl::dbtool
