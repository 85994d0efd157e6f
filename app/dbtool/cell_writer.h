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
  // `record_length` is the length of the record images the writer is given.
  CellWriter(const Column& column, std::size_t record_length);

  // The most bytes csv() or json() writes for this column.
  std::size_t max_csv_bytes() const { return csv_bound_; }
  std::size_t max_json_bytes() const { return json_bound_; }

  // Writes the cell at `out`, which has room for max_csv_bytes() (or
  // max_json_bytes()), and returns the end of what it wrote; nullptr when
  // it wrote nothing and the cell takes record_text's general path.
  // `nul` is set when a CSV text held a NUL byte (written as a blank).
  char* csv(char* out, std::span<const std::uint8_t> record, std::string_view memo, bool& nul) const;
  char* json(char* out, std::span<const std::uint8_t> record, std::string_view memo) const;

 private:
  enum class Kind : std::uint8_t { Text, Memo, Date, Decimal, Byte, Short, General };
  std::string_view bytes(std::span<const std::uint8_t> record, std::string_view memo, bool& ok) const;

  Kind kind_ = Kind::General;
  std::size_t offset_ = 0;
  std::size_t size_ = 0;  // of the field, or of the memo
  std::uint8_t places_ = 0;
  std::uint8_t memo_kind_ = 0;
  std::size_t csv_bound_ = 0;
  std::size_t json_bound_ = 0;
};

// Code page 437 bytes as a CSV cell in UTF-8: control bytes but tab and
// line breaks as their pictures (NUL as a blank, noted in `nul`), quoted
// when the cell holds a comma, a quote or a line break or begins or ends
// with a blank. `out` has room for 3 bytes a byte and 2 more.
char* write_csv_text(char* out, std::string_view cp437, bool& nul);
// Code page 437 bytes as a JSON string in UTF-8, with its quotes. `out` has
// room for 6 bytes a byte and 2 more.
char* write_json_text(char* out, std::string_view cp437);
// UTF-8 text as a CSV cell, quoted as write_csv_text quotes (nothing else
// changed).
void append_csv_field(std::string& out, std::string_view utf8);

}  // namespace vtl::dbtool
