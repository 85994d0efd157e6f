/*
 * Reads a regular file in blocks and cuts it into lines at '\n', dropping one '\r' before it. A
 * line that ends in the block it began in is returned as a view into buf_; one that crosses blocks
 * is gathered in carry_. Either way the view must be used before the next call that reads, rewinds
 * or closes.
 */
#include "runtime/text/text_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vtl::rt::text {

namespace {
constexpr std::size_t kBlock = 1 << 20;
}

TextReader::~TextReader() { close(); }

bool TextReader::open(const std::string& path) {
  close();
  error_.clear();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  struct stat st{};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    error_ = ::fstat(fd_, &st) != 0 ? std::strerror(errno) : "not a regular file";
    close();
    return false;
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  rewind();
  return true;
}

void TextReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buf_.clear();
  buf_.shrink_to_fit();
}

void TextReader::rewind() {
  at_ = end_ = 0;
  buf_pos_ = 0;
  eof_ = false;
  carry_.clear();
  if (fd_ >= 0) ::lseek(fd_, 0, SEEK_SET);
}

bool TextReader::fill() {
  if (eof_ || fd_ < 0) return false;
  buf_.resize(kBlock);
  // Here end_ is still the length of the old block; it must be added before it is reset, or
  // line_pos_ would go wrong.
  buf_pos_ += end_;
  at_ = end_ = 0;
  for (;;) {
    const ssize_t n = ::read(fd_, buf_.data(), buf_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = std::strerror(errno);
      // An error ends the reading too; error_ tells it from the true end.
      eof_ = true;
      return false;
    }
    if (n == 0) {
      eof_ = true;
      return false;
    }
    end_ = static_cast<std::size_t>(n);
    return true;
  }
}

bool TextReader::next(std::string_view& line) {
  carry_.clear();
  bool carrying = false;
  std::uint64_t start = buf_pos_ + at_;
  for (;;) {
    if (at_ == end_) {
      if (!fill()) {
        // Nothing gathered means the file ended right after a '\n': "a\n" is one line, with no
        // empty one after it.
        if (!carrying || !error_.empty()) return false;
        // The last line has no end.
        line_pos_ = start;
        if (!carry_.empty() && carry_.back() == '\r') carry_.pop_back();
        line = carry_;
        return true;
      }
    }
    const char* from = buf_.data() + at_;
    const void* nl = std::memchr(from, '\n', end_ - at_);
    if (nl == nullptr) {
      carry_.append(from, end_ - at_);
      carrying = true;
      at_ = end_;
      continue;
    }
    const std::size_t len = static_cast<std::size_t>(static_cast<const char*>(nl) - from);
    at_ += len + 1;
    line_pos_ = start;
    if (carrying) {
      carry_.append(from, len);
      // The '\r' may be the last byte of one block and the '\n' the first of the next, so it is
      // looked for in carry_, not in the new bytes.
      if (!carry_.empty() && carry_.back() == '\r') carry_.pop_back();
      line = carry_;
    } else {
      line = std::string_view(from, len);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    return true;
  }
}

}  // namespace vtl::rt::text
