#include "runtime/types/csv.h"

#include <algorithm>

namespace vtl::rt {

void append_csv_field(std::string& out, std::string_view field) {
  bool quotes = !field.empty() && (field.front() == ' ' || field.back() == ' ');
  for (char c : field)
    if (csv_quotes_for(c)) quotes = true;
  if (!quotes) {
    out.append(field);
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string csv_row(const std::vector<std::string>& fields) {
  std::string out;
  std::size_t length = fields.size();
  for (const std::string& f : fields) length += f.size();
  out.reserve(length + 8);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    append_csv_field(out, fields[i]);
  }
  return out;
}

// The characters come from the stream's buffer a chunk at a time: the
// formatted get() and peek() of the stream cost a sentry each, and plain
// text between the characters that matter is copied in runs.
namespace {
constexpr std::size_t kChunk = std::size_t{1} << 16;

struct StopTable {
  bool unquoted[256] = {};  // ends a run outside quotes
  bool quoted[256] = {};    // ends a run inside quotes
  constexpr StopTable() {
    for (unsigned char c : {',', '\n', '\r', '"', '\0'}) unquoted[c] = true;
    for (unsigned char c : {'"', '\n', '\0'}) quoted[c] = true;
  }
};
constexpr StopTable kStops;
}  // namespace

bool CsvReader::fill() {
  if (at_ < end_) return true;
  if (buf_ == nullptr) return false;
  // What the buffer holds once it has at least one character: a read
  // never waits for more input than a row needs (input typed or piped).
  if (buf_->sgetc() == std::char_traits<char>::eof()) return false;
  const std::streamsize ready = std::max<std::streamsize>(buf_->in_avail(), 1);
  chunk_.resize(kChunk);
  const std::streamsize got =
      buf_->sgetn(chunk_.data(), std::min(ready, static_cast<std::streamsize>(chunk_.size())));
  at_ = 0;
  end_ = got > 0 ? static_cast<std::size_t>(got) : 0;
  return end_ != 0;
}

int CsvReader::peek() {
  if (!fill()) return std::char_traits<char>::eof();
  return static_cast<unsigned char>(chunk_[at_]);
}

bool CsvReader::get(char& c) {
  if (!fill()) {
    in_.setstate(std::ios::eofbit);
    return false;
  }
  c = chunk_[at_++];
  if (c == '\n') ++line_;
  return true;
}

void CsvReader::take_run(const bool (&stop)[256], std::string& field) {
  std::size_t run = at_;
  while (run < end_ && !stop[static_cast<unsigned char>(chunk_[run])]) ++run;
  const std::size_t n = run - at_;
  if (n == 0) return;
  const std::size_t room = field.size() < kMaxValueBytes ? kMaxValueBytes - field.size() : 0;
  field.append(chunk_.data() + at_, std::min(n, room));
  if (n > room && error_.empty())
    error_ = "a value longer than " + std::to_string(kMaxValueBytes) + " bytes";
  at_ = run;
}

std::optional<CsvReader::Row> CsvReader::next() {
  error_.clear();
  if (peek() == std::char_traits<char>::eof()) return std::nullopt;
  Row row;
  row.line = line_;
  row.fields.reserve(values_seen_);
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
      row.fields.push_back(field);  // field keeps its room for the next value
    } else if (error_.empty()) {
      error_ = "more than " + std::to_string(kMaxValues) + " values";
    }
    field.clear();
  };
  char c;
  for (;;) {
    // Plain text up to the next character that means something here.
    if (quoted) {
      take_run(kStops.quoted, field);
    } else if (!after_quote) {
      take_run(kStops.unquoted, field);
    }
    if (!get(c)) break;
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
      values_seen_ = row.fields.size();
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

}  // namespace vtl::rt
