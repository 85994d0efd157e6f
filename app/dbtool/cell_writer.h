// The values of a record written straight into an output buffer, for
// `db dump`: the same text as csv_row() of text_cell() and as
// json_cell().dump() (record_text.h), without a string or a JSON value of
// its own per cell. The column's layout is worked out once for the dump.
// Cells the fast writers leave to record_text: REAL fields, damaged
// decimals and memos of raw bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app/dbtool/record_text.h"

namespace vtl::dbtool {

class CellWriter {
 public:
  // "+5879610-07-11": the widest year a day number gives.
  static constexpr std::size_t kMaxDateText = 16;

  // `record_length` is the length of the record images the writer is given.
  CellWriter(const Column& column, std::size_t record_length);

  // The most bytes csv() or json() writes for this column.
  std::size_t max_csv_bytes() const { return csv_bound_; }
  std::size_t max_json_bytes() const { return json_bound_; }

  // Writes the cell at `out`, which has room for max_csv_bytes() (or
  // max_json_bytes()), and returns the end of what it wrote; nullptr when
  // it wrote nothing and the cell takes record_text's general path.
  // `nul` is set when a CSV text held a NUL byte (written as a blank).
  char* csv(char* out, std::span<const std::uint8_t> record, std::string_view memo, bool& nul);
  char* json(char* out, std::span<const std::uint8_t> record, std::string_view memo);

 private:
  enum class Kind : std::uint8_t { Text, Memo, Date, Decimal, Byte, Short, General };
  // A text field without its trailing blanks, or the kept part of a memo;
  // `readable` bytes from its start lie in the buffer.
  struct Text {
    std::string_view bytes;
    std::size_t readable = 0;
    bool ok = false;  // false: the cell takes the general path
  };
  Text text(std::span<const std::uint8_t> record, std::string_view memo) const;
  // The ISO text of a day, kept for the next row (in date order many rows
  // share a day).
  char* date(char* out, std::int32_t day);

  Kind kind_ = Kind::General;
  std::size_t offset_ = 0;
  std::size_t size_ = 0;  // of the field, or of the memo
  std::uint8_t places_ = 0;
  std::uint8_t memo_kind_ = 0;
  std::size_t csv_bound_ = 0;
  std::size_t json_bound_ = 0;
  std::int32_t cached_day_ = 0;  // 0: nothing kept
  std::uint8_t cached_length_ = 0;
  char cached_date_[kMaxDateText] = {};
};

}  // namespace vtl::dbtool
