// Comma-separated values as the data tool and the report command read and
// write them: fields separated by commas, rows ended by a line break (LF or
// CR LF), a field quoted with double quotes when it holds a comma, a quote,
// a line break or leading/trailing blanks, and a quote inside a quoted
// field doubled.
#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vtl::rt {

// A character that makes its field quoted (besides a leading or trailing blank).
inline bool csv_quotes_for(char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; }

// One field, quoted when it must be, appended to `out`.
void append_csv_field(std::string& out, std::string_view field);

// One row as text, without the line break.
std::string csv_row(const std::vector<std::string>& fields);

// Reads rows one at a time and remembers the line each row starts on (a
// quoted field may span lines).
class CsvReader {
 public:
  // Bounds of a row: far beyond what any record holds.
  static constexpr std::size_t kMaxValueBytes = std::size_t{1} << 16;
  static constexpr std::size_t kMaxValues = 1024;

  explicit CsvReader(std::istream& in) : in_(in), buf_(in.rdbuf()) {}
  CsvReader(const CsvReader&) = delete;
  CsvReader& operator=(const CsvReader&) = delete;

  struct Row {
    std::vector<std::string> fields;
    std::size_t line = 0;  // 1-based line the row starts on
  };

  // The next row; nullopt at the end of the input. A row with an unclosed
  // quote, text after a closing quote, a NUL byte, or a value or number of
  // values beyond the bounds sets error() and still returns what it read
  // (within the bounds), so that the caller can name the line.
  std::optional<Row> next();
  // Why the last row is malformed; empty when it is well formed.
  const std::string& error() const { return error_; }

 private:
  bool get(char& c);
  int peek();
  // The input is taken from the stream's buffer a chunk at a time; false
  // at its end.
  bool fill();
  // Appends to field the run of characters from the chunk that need no
  // look of their own (stop[c] false), within the value bound.
  void take_run(const bool (&stop)[256], std::string& field);
  std::istream& in_;
  std::streambuf* buf_;
  std::vector<char> chunk_;
  std::size_t at_ = 0, end_ = 0;
  std::size_t line_ = 1;
  std::size_t values_seen_ = 0;  // values of the last row, to make room for the next
  std::string error_;
};

}  // namespace vtl::rt
