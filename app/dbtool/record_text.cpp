/*
 * Converts between the bytes of a record or memo and the text or JSON a user sees. columns_of
 * lists what can be read or set, and find_column picks one by name. Values go out through
 * json_cell, from which csv_text makes plain text, with text_cell as a shorter way to the same
 * text. They come in through set_from_json, which hands its value as text to set_from_text, so
 * both input formats obey one set of rules. The setters return an empty string on success,
 * otherwise the reason, and a refused value leaves its field or memo unwritten.
 */
#include "app/dbtool/record_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "runtime/types/shown_text.h"
#include "runtime/types/cp437.h"
#include "runtime/types/day_number.h"
#include "runtime/types/decimal.h"
#include "runtime/types/fixed_string.h"
#include "runtime/types/text.h"
#include "store/fields.h"
#include "store/data/memo_file.h"

namespace vtl::dbtool {

namespace {

using store::FieldType;

// The kind of a JSON value, for messages (never the value itself, which
// may be of any size).
std::string kind_of(const nlohmann::json& v) {
  if (v.is_object()) return "an object";
  if (v.is_array()) return "an array";
  if (v.is_boolean()) return "true or false";
  if (v.is_number()) return "a number";
  return "a " + std::string(v.type_name());
}

// "YYYY-MM-DD"; a year outside 0 to 9999 (a day number far from today that
// a damaged or foreign file may hold) with its sign and at least four
// digits, as ISO 8601 writes expanded years ("-0044-03-15", "+12345-01-01").
std::string iso_date(std::int32_t day) {
  const rt::CivilDate d = rt::civil_from_day_number(day);
  // The sign is printed apart from the year so that %04d pads the digits alone: year -44 gives
  // "-0044", where the number itself would give "-044".
  if (d.year < 0 || d.year > 9999) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%c%04d-%02d-%02d", d.year < 0 ? '-' : '+',
                  d.year < 0 ? -d.year : d.year, d.month, d.day);
    return buf;
  }
  std::string out = "0000-00-00";
  // Fills the four year digits from the right: 2026 puts down 6, 2, 0, 2 at places 3 to 0.
  for (int i = 3, y = d.year; i >= 0; --i, y /= 10) out[static_cast<std::size_t>(i)] = static_cast<char>('0' + y % 10);
  out[5] = static_cast<char>('0' + d.month / 10);
  out[6] = static_cast<char>('0' + d.month % 10);
  out[8] = static_cast<char>('0' + d.day / 10);
  out[9] = static_cast<char>('0' + d.day % 10);
  return out;
}

// A date as iso_date writes it, with a real calendar date that has a day
// number, as that day number.
bool parse_iso_date(std::string_view s, std::int32_t& day) {
  bool negative = false;
  std::size_t year_digits = 4;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
    const std::size_t dash = s.find('-');
    // Only a signed year may have more than four digits, and seven at most, which keeps it well
    // inside an int. In "+12345-01-01" the dash is at 5 once the sign is gone.
    if (dash == std::string_view::npos || dash < 4 || dash > 7) return false;
    year_digits = dash;
  }
  // After the year come six characters, "-MM-DD". This length test also makes the fixed positions
  // read below valid.
  if (s.size() != year_digits + 6 || s[year_digits] != '-' || s[year_digits + 3] != '-') return false;
  int y = 0, m = 0, d = 0;
  auto num = [&](std::size_t at, std::size_t len, int& out) {
    // from_chars would take a minus sign, so "2026--3-15" would have month -3 without this test of
    // the first character.
    if (s[at] < '0' || s[at] > '9') return false;
    auto r = std::from_chars(s.data() + at, s.data() + at + len, out);
    // The end must be reached as well, or "1x" would pass as 1.
    return r.ec == std::errc() && r.ptr == s.data() + at + len;
  };
  if (!num(0, year_digits, y) || !num(year_digits + 1, 2, m) || !num(year_digits + 4, 2, d)) return false;
  if (negative) y = -y;
  // Checked before the conversion, so that a day number is made only from a date that exists.
  if (!rt::valid_civil_date(y, m, d)) return false;
  day = rt::day_number_from_civil(y, m, d);
  return true;
}

// Bytes 0A and FF give "0A FF"; the blank is left out before the first pair only. buf has room for
// the blank, two digits and the closing zero.
std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  char buf[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", b);
    out += buf;
  }
  return out;
}

// A text in UTF-8 as code page 437 bytes without trailing blanks that must
// fit `width` bytes.
std::string text_to_cp437(std::string_view utf8, std::size_t width, std::string& bytes) {
  std::string why;
  // Converted first, so that the width counts code page bytes: an e with an acute accent is two
  // bytes in UTF-8 but one here.
  if (!rt::utf8_to_cp437(utf8, bytes, why)) return why;
  // Trailing blanks do not count against the width: "AB  " fits a field of 3.
  bytes.resize(rt::trim_right(bytes).size());
  if (bytes.size() > width)
    return "text too long: " + std::to_string(bytes.size()) + " characters, at most " +
           std::to_string(width);
  return {};
}

// Hex digit pairs separated by blanks, as a memo of raw bytes is shown.
std::string hex_to_bytes(std::string_view text, std::size_t width, std::string& bytes) {
  bytes.clear();
  std::size_t i = 0;
  auto digit = [](char ch) -> int {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
  };
  // Blanks may stand between pairs but are not required: "0A ff" and "0Aff" give the same two
  // bytes, while "0 A" is refused because a blank splits the pair.
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    const int hi = digit(text[i]);
    // A lone last digit has no partner and becomes -1, which refuses the text.
    const int lo = i + 1 < text.size() ? digit(text[i + 1]) : -1;
    if (hi < 0 || lo < 0) return "not hex digit pairs: " + rt::quoted(text);
    bytes += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  if (bytes.size() > width)
    return "too long: " + std::to_string(bytes.size()) + " bytes, at most " + std::to_string(width);
  return {};
}

std::string set_memo(const Column& c, std::string_view utf8, std::string& memo) {
  std::string bytes;
  // The bytes are built apart from the memo, so a refused text leaves the buffer as it was.
  std::string why = c.memo->kind == store::memofmt::kKindBinary ? hex_to_bytes(utf8, c.memo->length, bytes)
                                      : text_to_cp437(utf8, c.memo->length, bytes);
  if (!why.empty()) return why;
  // The buffer is brought to its full declared length in blanks before the bytes go in at the
  // front, so nothing of a longer earlier memo stays behind.
  memo.assign(c.memo->length, ' ');
  memo.replace(0, bytes.size(), bytes);
  return {};
}

std::string set_decimal(const store::FieldRef& f, std::string_view text) {
  const std::uint8_t places = f.descriptor().places;
  // Counts the digits on both sides of the decimal point; limit() subtracts the places to get
  // those before it.
  const std::size_t digits = static_cast<std::size_t>(rt::bcd_digits(f.descriptor().size));
  auto limit = [&] {
    // The largest value, for the messages: 7 digits with 2 places give "99999.99".
    std::string nines(digits - places, '9');
    if (places > 0) nines += "." + std::string(places, '9');
    return nines;
  };
  // Blank text clears the field and is not a fault; the parser never sees it.
  if (rt::trim_right(text).empty()) {
    f.clear();
    return {};
  }
  rt::DecimalResult d = rt::parse_decimal(text);
  if (!d) return "not a decimal number: " + rt::quoted(text);
  // Brought to the field's number of places before storing, so that too many decimals and too
  // large a value get different messages.
  rt::DecimalResult scaled = rt::rescale(*d, places);
  if (scaled.status == rt::DecimalStatus::TooManyPlaces)
    return "more than " + std::to_string(places) + " decimals: " + rt::quoted(text);
  if (!scaled) return "too large: " + rt::quoted(text) + ", at most " + limit();
  // Storing has its own limits and can still refuse a value that was rescaled without trouble, so
  // its status is reported too.
  switch (f.set_decimal(*scaled)) {
    case rt::DecimalStatus::Ok:
      return {};
    case rt::DecimalStatus::TooManyPlaces:
      return "more than " + std::to_string(places) + " decimals: " + rt::quoted(text);
    default:
      return "too large: " + rt::quoted(text) + ", at most " + limit();
  }
}

template <typename T>
std::string set_integer(std::string_view text, T& out) {
  // Parsed in a wider type than the field's, so that 300 for a byte is seen as out of range and
  // not cut to 44. from_chars takes no leading blank or plus sign, and the test of r.ptr refuses
  // anything after the digits.
  long long v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size())
    return "not a whole number: " + rt::quoted(text);
  if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
    return "out of range: " + rt::quoted(text);
  out = static_cast<T>(v);
  return {};
}

std::string set_field_text(const Column& c, std::string_view text, std::span<std::uint8_t> record) {
  // Writes straight into the caller's record bytes, at the place the field descriptor gives.
  const store::FieldRef f(*c.field, record);
  switch (c.field->type) {
    case FieldType::String: {
      std::string bytes;
      std::string why = text_to_cp437(text, c.field->size, bytes);
      if (!why.empty()) return why;
      f.set_string(bytes);
      return {};
    }
    case FieldType::Long: {
      // Empty text stores day 0, which json_cell shows as null.
      if (text.empty()) {
        f.set_long(0);
        return {};
      }
      std::int32_t day = 0;
      if (!parse_iso_date(text, day))
        return "not a date (YYYY-MM-DD): " + rt::quoted(text);
      // A real date that falls on day 0 would read back as no date, so it is refused and not
      // silently lost.
      if (day == 0) return rt::quoted(text) + " is day 0, which stands for no date";
      f.set_long(day);
      return {};
    }
    case FieldType::Decimal:
      return set_decimal(f, text);
    case FieldType::Byte: {
      std::uint8_t v = 0;
      // Empty text keeps the 0 that v starts with. The field is written only when there is no
      // complaint.
      std::string why = text.empty() ? std::string() : set_integer(text, v);
      if (why.empty()) f.set_byte(v);
      return why;
    }
    case FieldType::Short: {
      std::int16_t v = 0;
      std::string why = text.empty() ? std::string() : set_integer(text, v);
      if (why.empty()) f.set_short(v);
      return why;
    }
    case FieldType::Real: {
      if (text.empty()) {
        f.set_real(0);
        return {};
      }
      double v = 0;
      auto r = std::from_chars(text.data(), text.data() + text.size(), v);
      // from_chars accepts "inf" and "nan", which JSON cannot write as numbers; isfinite refuses
      // them.
      if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v))
        return "not a number: " + rt::quoted(text);
      f.set_real(v);
      return {};
    }
    case FieldType::Group:
      break;
  }
  return "this field cannot be given a value";
}

}  // namespace

// Each column points at either a field or a memo, and the other pointer is null. The pointers lead
// into decl, so it must outlive the columns and its lists must not grow or move meanwhile. Groups
// are left out, as they take no value of their own.
std::vector<Column> columns_of(const store::FileDeclaration& decl) {
  std::vector<Column> out;
  for (const store::FieldDescriptor& f : decl.fields) {
    if (f.type == FieldType::Group) continue;
    out.push_back({std::string(f.name), &f, nullptr});
  }
  for (const store::MemoDeclaration& m : decl.memos) out.push_back({std::string(m.name), nullptr, &m});
  return out;
}

// The first match wins. The result points into `columns` and is good only while that vector stays
// unchanged; null means no such name.
const Column* find_column(const std::vector<Column>& columns, std::string_view name) {
  for (const Column& c : columns)
    if (rt::equal_ascii_nocase(c.name, name)) return &c;
  return nullptr;
}

// A stored value that cannot be shown does not stop the caller: it comes out as null, with the
// reason and, for decimals and reals, the raw bytes in `problem`.
CellOut json_cell(const Column& c, std::span<const std::uint8_t> record, std::string_view memo) {
  CellOut out;
  if (c.memo != nullptr) {
    // What the store keeps of the buffer: trailing white space is not stored.
    const std::string_view kept = memo.substr(0, store::stored_memo_length(memo, c.memo->kind));
    if (c.memo->kind == store::memofmt::kKindBinary) {
      out.json = hex(std::span(reinterpret_cast<const std::uint8_t*>(kept.data()), kept.size()));
    } else {
      out.json = rt::cp437_to_utf8(kept);
    }
    return out;
  }
  const store::FieldView f(*c.field, record);
  switch (c.field->type) {
    case FieldType::String:
      out.json = rt::cp437_to_utf8(f.trimmed());
      break;
    case FieldType::Long: {
      const std::int32_t day = f.get_long();
      // Both arms are wrapped because the two sides of ?: need one common type.
      out.json = day == 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(iso_date(day));
      break;
    }
    case FieldType::Decimal: {
      rt::DecimalResult d = f.get_decimal();
      if (d) {
        // Given as text, so that the decimal digits do not pass through a binary floating-point
        // number.
        out.json = d->to_string();
      } else {
        out.json = nullptr;
        out.problem = std::string(rt::describe(d.status)) + " (bytes " + hex(f.bytes()) + ")";
      }
      break;
    }
    case FieldType::Byte:
      out.json = f.get_byte();
      break;
    case FieldType::Short:
      out.json = f.get_short();
      break;
    case FieldType::Real: {
      const double v = f.get_real();
      // JSON has no form for infinity or NaN, so these become null with a problem beside it.
      if (std::isfinite(v)) {
        out.json = v;
      } else {
        out.json = nullptr;
        out.problem = "not a finite number (bytes " + hex(f.bytes()) + ")";
      }
      break;
    }
    case FieldType::Group:
      out.json = nullptr;
      break;
  }
  return out;
}

std::string csv_text(const CellOut& cell) {
  // Null becomes an empty cell, which set_from_text reads back as no value.
  if (cell.json.is_null()) return {};
  if (!cell.json.is_string()) return cell.json.dump();
  // CSV has no escapes: a control character other than a tab or a line
  // break is written as the picture the code page shows for it, which
  // loads back as the same byte, so that a dump never sends raw control
  // bytes to a terminal.
  const std::string& text = cell.json.get_ref<const std::string&>();
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<std::uint8_t>(c);
    // Testing single bytes cannot split a character: every byte of a longer UTF-8 sequence is 0x80
    // or above.
    if ((b < 0x20 && c != '\t' && c != '\r' && c != '\n') || b == 0x7F) {
      rt::append_utf8(out, rt::cp437_glyph(b));
    } else {
      out += c;
    }
  }
  return out;
}

// Handles the common field types without building a JSON value. Each short way must give the same
// text as csv_text(json_cell(...)), so a change to one belongs in the other too. Memos, reals, and
// values that need a picture or a problem text fall through to the end.
CellText text_cell(const Column& c, std::span<const std::uint8_t> record, std::string_view memo) {
  if (c.memo == nullptr && c.field != nullptr) {
    const store::FieldView f(*c.field, record);
    switch (c.field->type) {
      case FieldType::String: {
        // Control bytes take the JSON path, which writes their pictures.
        const std::string text = f.trimmed();
        const bool plain = std::none_of(text.begin(), text.end(), [](char ch) {
          const auto b = static_cast<std::uint8_t>(ch);
          return b < 0x20 || b == 0x7F;
        });
        if (plain) return {rt::cp437_to_utf8(text), {}, false};
        break;
      }
      case FieldType::Long: {
        const std::int32_t day = f.get_long();
        return {day == 0 ? std::string() : iso_date(day), {}, false};
      }
      case FieldType::Decimal:
        if (rt::DecimalResult d = f.get_decimal()) return {d->to_string(), {}, false};
        break;  // the JSON path names the problem
      case FieldType::Byte: return {std::to_string(f.get_byte()), {}, false};
      case FieldType::Short: return {std::to_string(f.get_short()), {}, false};
      default: break;
    }
  }
  CellOut cell = json_cell(c, record, memo);
  // Looked for in the JSON text, because csv_text rewrites control characters and the flag must
  // tell of the value as stored.
  const bool nul = cell.json.is_string() && cell.json.get_ref<const std::string&>().find('\0') != std::string::npos;
  return {csv_text(cell), std::move(cell.problem), nul};
}

std::string set_from_text(const Column& c, std::string_view text, std::span<std::uint8_t> record,
                          std::string& memo) {
  // The memo test must come first, since a memo column has no field descriptor to follow.
  if (c.memo != nullptr) return set_memo(c, text, memo);
  return set_field_text(c, text, record);
}

std::string set_from_json(const Column& c, const nlohmann::json& v, std::span<std::uint8_t> record,
                          std::string& memo) {
  // Null acts as empty text: blanks for a string or memo, 0 for a number, no date for a date.
  if (v.is_null()) return set_from_text(c, "", record, memo);
  if (v.is_string()) return set_from_text(c, v.get_ref<const std::string&>(), record, memo);
  const bool numeric_field =
      c.field != nullptr && (c.field->type == FieldType::Decimal || c.field->type == FieldType::Byte ||
                             c.field->type == FieldType::Short || c.field->type == FieldType::Real);
  // Going through text applies the same checks as CSV. 5 for a byte field becomes "5" and is
  // stored; 5.0 becomes "5.0" and is refused as not a whole number.
  if (v.is_number() && numeric_field) {
    // The shortest text that reads back as the same number: what was typed.
    return set_from_text(c, v.dump(), record, memo);
  }
  // Reached by values that are neither null nor text. A plain number is refused for a date, so a
  // raw day number cannot slip in.
  if (c.field != nullptr && c.field->type == FieldType::Long)
    return "a date must be given as text (\"YYYY-MM-DD\") or null, not " + kind_of(v);
  if (numeric_field) return "a number must be given as a number or text, not " + kind_of(v);
  // String fields and memos end here: the number 12 is refused where the text "12" is taken.
  return "a text must be given as a JSON string, not " + kind_of(v);
}

}  // namespace vtl::dbtool
