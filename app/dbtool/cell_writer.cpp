#include "app/dbtool/cell_writer.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/types/csv.h"
#include "runtime/types/cp437.h"
#include "runtime/types/day_number.h"
#include "runtime/types/decimal.h"
#include "store/data/memo_file.h"

namespace vtl::dbtool {

namespace {

using store::FieldType;

bool is_control(std::uint8_t b) { return b < 0x20 || b == 0x7F; }
// A NUL byte is written as a blank, which as the first or last character
// makes the cell quoted like any other blank.
bool blank_when_written(char c) { return c == ' ' || c == '\0'; }

// CSV: non-ASCII, control characters, commas and quotes.
bool csv_special(char ch) {
  const auto b = static_cast<std::uint8_t>(ch);
  return b >= 0x80 || is_control(b) || ch == ',' || ch == '"';
}
// JSON: non-ASCII, control characters but DEL, quotes and backslashes.
bool json_special(char ch) {
  const auto b = static_cast<std::uint8_t>(ch);
  return b >= 0x80 || b < 0x20 || ch == '"' || ch == '\\';
}

#if defined(__SSE2__)
// Texts are scanned sixteen bytes at a time where the processor has the
// instructions for it (every x86-64 does), else a byte at a time. As
// signed bytes, those from 0x80 on are below 0x20 too.
int csv_special_mask(__m128i v) {
  const __m128i special = _mm_or_si128(
      _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F))),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')), _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))));
  return _mm_movemask_epi8(special);
}
int json_special_mask(__m128i v) {
  const __m128i special =
      _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                   _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
  return _mm_movemask_epi8(special);
}
__m128i load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
#endif

// The length of the run of bytes at the start of s[0, n) that are copied
// as they are. `readable` (at least n) bytes from s may be read: a text
// lies in a record or memo buffer, and a short tail is looked at sixteen
// bytes at once with the bytes past it masked off.
template <bool Csv>
std::size_t plain_run(const char* s, std::size_t n, std::size_t readable) {
  std::size_t i = 0;
#if defined(__SSE2__)
  auto special = [](const char* p) {
    return static_cast<unsigned>(Csv ? csv_special_mask(load16(p)) : json_special_mask(load16(p)));
  };
  for (; i + 16 <= n; i += 16)
    if (const unsigned mask = special(s + i); mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  if (i == n) return n;
  const std::size_t tail = n - i;  // 1 to 15
  unsigned mask = 0;
  if (readable - i >= 16) {
    mask = special(s + i) & ((1u << tail) - 1);
  } else if (n >= 16) {
    mask = special(s + n - 16) >> (16 - tail);
  } else {
    for (; i < n; ++i)
      if (Csv ? csv_special(s[i]) : json_special(s[i])) return i;
    return n;
  }
  return mask != 0 ? i + static_cast<std::size_t>(__builtin_ctz(mask)) : n;
#else
  (void)readable;
  for (; i < n; ++i)
    if (Csv ? csv_special(s[i]) : json_special(s[i])) break;
  return i;
#endif
}

// Length of s[0, n) without trailing blanks; `readable` as above.
std::size_t trimmed_length(const char* s, std::size_t n, std::size_t readable) {
#if defined(__SSE2__)
  auto blanks = [](const char* p) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(p), _mm_set1_epi8(' '))));
  };
  // The last byte that is not a blank ends the text.
  auto end_of = [](std::size_t start, unsigned others) {
    return start + static_cast<std::size_t>(32 - __builtin_clz(others));
  };
  while (n >= 16) {
    if (const unsigned others = ~blanks(s + n - 16) & 0xFFFF; others != 0) return end_of(n - 16, others);
    n -= 16;
  }
  if (n == 0) return 0;
  if (readable >= 16) {
    const unsigned others = ~blanks(s) & ((1u << n) - 1);
    return others != 0 ? end_of(0, others) : 0;
  }
#else
  (void)readable;
#endif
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
char* write_iso_date(char* out, std::int32_t day) {
  const rt::CivilDate d = rt::civil_from_day_number(day);
  // A year outside 0 to 9999 (a day number far from today that a damaged
  // or foreign file may hold) with its sign and at least four digits.
  if (d.year < 0 || d.year > 9999) {
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%c%04d-%02d-%02d", d.year < 0 ? '-' : '+',
                                d.year < 0 ? -d.year : d.year, d.month, d.day);
    return copy(out, buf, std::min(static_cast<std::size_t>(n), CellWriter::kMaxDateText));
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

// Code page 437 bytes as a CSV cell in UTF-8: control bytes but tab and
// line breaks as their pictures (NUL as a blank, noted in `nul`), quoted
// when the cell holds a comma, a quote or a line break or begins or ends
// with a blank. `out` has room for 3 bytes a byte and 2 more.
char* write_csv_text(char* out, std::string_view text, std::size_t readable, bool& nul) {
  const char* s = text.data();
  const std::size_t n = text.size();
  std::size_t i = plain_run<true>(s, n, readable);
  bool quotes = n > 0 && (blank_when_written(s[0]) || blank_when_written(s[n - 1]));
  if (i == n && !quotes) return copy(out, s, n);  // nearly every text
  for (std::size_t j = i; j < n && !quotes; ++j) quotes = rt::csv_quotes_for(s[j]);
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
    i = from + plain_run<true>(s + from, n - from, readable - from);
  }
  if (quotes) *out++ = '"';
  return out;
}

// Code page 437 bytes as a JSON string in UTF-8, with its quotes. `out` has
// room for 6 bytes a byte and 2 more.
char* write_json_text(char* out, std::string_view text, std::size_t readable) {
  const char* s = text.data();
  const std::size_t n = text.size();
  *out++ = '"';
  const Utf8Table& table = text_table();
  std::size_t from = 0;
  while (true) {
    const std::size_t i = from + plain_run<false>(s + from, n - from, readable - from);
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

}  // namespace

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

CellWriter::Text CellWriter::text(std::span<const std::uint8_t> record, std::string_view memo) const {
  if (kind_ == Kind::Memo) {
    // What the store keeps of the buffer: trailing white space is not stored.
    const std::string_view kept = memo.substr(0, store::stored_memo_length(memo, memo_kind_));
    return {kept, memo.size(), kept.size() <= size_};
  }
  if (offset_ + size_ > record.size()) return {};
  const char* s = reinterpret_cast<const char*>(record.data()) + offset_;
  const std::size_t readable = record.size() - offset_;
  return {{s, trimmed_length(s, size_, readable)}, readable, true};
}

char* CellWriter::date(char* out, std::int32_t day) {
  if (day != cached_day_) {
    cached_length_ = static_cast<std::uint8_t>(write_iso_date(cached_date_, day) - cached_date_);
    cached_day_ = day;
  }
  return copy(out, cached_date_, cached_length_);
}

char* CellWriter::csv(char* out, std::span<const std::uint8_t> record, std::string_view memo,
                      bool& nul) {
  if (kind_ == Kind::Text || kind_ == Kind::Memo) {
    const Text t = text(record, memo);
    return t.ok ? write_csv_text(out, t.bytes, t.readable, nul) : nullptr;
  }
  if (kind_ == Kind::General || offset_ + size_ > record.size()) return nullptr;
  const std::uint8_t* field = record.data() + offset_;
  switch (kind_) {
    case Kind::Date: {
      const auto day = static_cast<std::int32_t>(read_le(field, 4));
      return day == 0 ? out : date(out, day);
    }
    case Kind::Decimal:  // damaged digits: the general path names the problem
      return rt::write_bcd_text(out, std::span(field, size_), places_);
    case Kind::Byte:
      return std::to_chars(out, out + csv_bound_, field[0]).ptr;
    case Kind::Short:
      return std::to_chars(out, out + csv_bound_, static_cast<std::int16_t>(read_le(field, 2))).ptr;
    default:
      return nullptr;
  }
}

char* CellWriter::json(char* out, std::span<const std::uint8_t> record, std::string_view memo) {
  if (kind_ == Kind::Text || kind_ == Kind::Memo) {
    const Text t = text(record, memo);
    return t.ok ? write_json_text(out, t.bytes, t.readable) : nullptr;
  }
  if (kind_ == Kind::General || offset_ + size_ > record.size()) return nullptr;
  const std::uint8_t* field = record.data() + offset_;
  switch (kind_) {
    case Kind::Date: {
      const auto day = static_cast<std::int32_t>(read_le(field, 4));
      if (day == 0) return copy(out, "null", 4);
      *out++ = '"';
      out = date(out, day);
      *out++ = '"';
      return out;
    }
    case Kind::Decimal: {
      char* end = rt::write_bcd_text(out + 1, std::span(field, size_), places_);
      if (end == nullptr) return nullptr;
      *out = '"';
      *end++ = '"';
      return end;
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
