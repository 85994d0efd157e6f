// Output gathered in one buffer and handed to the stream in large chunks,
// so that writing a row costs a few stores into memory, not a trip through
// the stream per value.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>
#include <string_view>

namespace vtl::dbtool {

class ChunkedOutput {
 public:
  static constexpr std::size_t kChunk = std::size_t{256} << 10;

  explicit ChunkedOutput(std::ostream& out) : out_(out) {}
  ChunkedOutput(const ChunkedOutput&) = delete;
  ChunkedOutput& operator=(const ChunkedOutput&) = delete;

  // Room for `n` more bytes after what is gathered; what the buffer holds
  // goes out first once it is a chunk or the room is not there.
  char* room(std::size_t n) {
    if (size_ >= kChunk || n > capacity_ - size_) write_out();
    if (n > capacity_) {
      capacity_ = n + kChunk;
      data_ = std::make_unique_for_overwrite<char[]>(capacity_);
    }
    return data_.get() + size_;
  }
  // The bytes written from the last room() up to `end` belong to the output.
  void commit(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
  void append(std::string_view text) {
    char* p = room(text.size());
    std::memcpy(p, text.data(), text.size());
    commit(p + text.size());
  }
  // False once the stream refused a chunk.
  bool ok() const { return ok_; }
  // Everything out and the stream flushed; false when the output failed.
  bool finish() {
    write_out();
    if (ok_ && !out_.flush()) ok_ = false;
    return ok_;
  }

 private:
  void write_out() {
    if (size_ > 0 && ok_ && !out_.write(data_.get(), static_cast<std::streamsize>(size_))) ok_ = false;
    size_ = 0;
  }

  std::ostream& out_;
  bool ok_ = true;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  std::unique_ptr<char[]> data_;
};

}  // namespace vtl::dbtool
