/*
 * Makes text fit for a message line: shown() escapes and shortens one value, and ShownMessages
 * takes the place of a stream's buffer to filter what the stream prints. It sets up no put area,
 * so each byte reaches overflow(), which tracks the line width in column_ and passes the result to
 * the former buffer through put().
 */
#include "runtime/types/shown_text.h"

#include <cstdio>

namespace vtl::rt {

std::string shown(std::string_view text, std::size_t max) {
  std::size_t keep = text.size();
  if (keep > max) {
    // A UTF-8 sequence that straddles the cut is dropped whole: with max 40 and a two-byte letter
    // at 39 and 40, keep becomes 39.
    keep = max;
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  }
  std::string out;
  out.reserve(keep + 16);
  for (std::size_t i = 0; i < keep; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  if (keep < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

ShownMessages::ShownMessages(std::ostream& stream) : stream_(stream), target_(stream.rdbuf()) { stream_.rdbuf(this); }

ShownMessages::~ShownMessages() {
  // A failed write stays told: putting the buffer back clears the state.
  const std::ios::iostate state = stream_.rdstate();
  stream_.rdbuf(target_);
  stream_.setstate(state);
  if (target_->pubsync() != 0) stream_.setstate(std::ios::badbit);
}

bool ShownMessages::put(std::string_view bytes) {
  return target_->sputn(bytes.data(), static_cast<std::streamsize>(bytes.size())) ==
         static_cast<std::streamsize>(bytes.size());
}

ShownMessages::int_type ShownMessages::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const auto byte = static_cast<unsigned char>(traits_type::to_char_type(c));
  if (byte == '\n') {
    column_ = 0;
    return put("\n") ? c : traits_type::eof();
  }
  const std::string text = byte < 0x20 || byte == 0x7F ? shown(std::string_view(reinterpret_cast<const char*>(&byte), 1))
                                                       : std::string(1, static_cast<char>(byte));
  const std::size_t before = column_;
  column_ += text.size();
  // The width counts escaped text, so an escape is never split: four characters at column 1022
  // give 1026, and the marker goes out instead. Later bytes of the line are dropped but still
  // reported as written, or the stream would fail.
  if (column_ <= kShownLineBytes) return put(text) ? c : traits_type::eof();
  if (before <= kShownLineBytes) return put(" ...") ? c : traits_type::eof();
  return c;
}

int ShownMessages::sync() { return target_->pubsync(); }

}  // namespace vtl::rt
