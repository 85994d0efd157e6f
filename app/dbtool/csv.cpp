#include "app/dbtool/csv.h"

namespace vtl::dbtool {

namespace {

bool needs_quotes(std::string_view f) {
  if (f.empty()) return false;
  if (f.front() == ' ' || f.back() == ' ') return true;
  for (char c : f)
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  return false;
}

}  // namespace

std::string csv_row(const std::vector<std::string>& fields) {
  std::string out;
  std::size_t length = fields.size();
  for (const std::string& f : fields) length += f.size();
  out.reserve(length + 8);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& f = fields[i];
    if (!needs_quotes(f)) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

// The characters come straight from the stream's buffer: the formatted
// get() and peek() of the stream cost a sentry each.
int CsvReader::peek() { return buf_ ? buf_->sgetc() : std::char_traits<char>::eof(); }

bool CsvReader::get(char& c) {
  const int ch = buf_ ? buf_->sbumpc() : std::char_traits<char>::eof();
  if (ch == std::char_traits<char>::eof()) {
    in_.setstate(std::ios::eofbit);
    return false;
  }
  c = static_cast<char>(ch);
  if (c == '\n') ++line_;
  return true;
}

std::optional<CsvReader::Row> CsvReader::next() {
  error_.clear();
  if (peek() == std::char_traits<char>::eof()) return std::nullopt;
  Row row;
  row.line = line_;
  std::string field;
  bool quoted = false;      // inside a quoted field
  bool was_quoted = false;  // the current field began with a quote
  bool after_quote = false; // a quoted field closed, only , or EOL may follow
  // A value or a row beyond any record's size keeps only what the bounds
  // allow, so that input of any size costs little memory; the row is then
  // malformed.
  auto put = [&](char ch) {
    if (ch == '\0' && error_.empty()) error_ = "a NUL byte in the row";
    if (field.size() < kMaxValueBytes) {
      field += ch;
    } else if (error_.empty()) {
      error_ = "a value longer than " + std::to_string(kMaxValueBytes) + " bytes";
    }
  };
  auto end_field = [&] {
    if (row.fields.size() < kMaxValues) {
      row.fields.push_back(std::move(field));
    } else if (error_.empty()) {
      error_ = "more than " + std::to_string(kMaxValues) + " values";
    }
    field.clear();
  };
  char c;
  while (get(c)) {
    if (quoted) {
      if (c == '"') {
        if (peek() == '"') {
          get(c);
          put('"');
        } else {
          quoted = false;
          after_quote = true;
        }
      } else {
        put(c);
      }
      continue;
    }
    if (c == ',') {
      end_field();
      was_quoted = after_quote = false;
      continue;
    }
    if (c == '\r' && peek() == '\n') continue;
    if (c == '\n') {
      end_field();
      return row;
    }
    if (c == '"' && field.empty() && !was_quoted) {
      quoted = was_quoted = true;
      continue;
    }
    if (after_quote && error_.empty()) error_ = "text after a closing quote";
    put(c);
  }
  if (quoted) error_ = "a quoted field is not closed";
  end_field();
  return row;
}

}  // namespace vtl::dbtool
