// Reading a text file line by line: lines end with CR LF (a lone LF ends a
// line too, and a last line without an end counts). For each line the
// reader gives its text, its length and the 1-based byte position in the
// file where it starts. The file is opened for reading only; the reader
// buffers large blocks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vtl::rt::text {

class TextReader {
 public:
  TextReader() = default;
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // False (error() says why) when the file cannot be opened.
  bool open(const std::string& path);
  void close();
  bool is_open() const { return fd_ >= 0; }
  std::uint64_t file_size() const { return size_; }

  // Back to the first line.
  void rewind();
  // The next line without its end; false at the end of the file or when a
  // read fails (error() is then set).
  bool next(std::string_view& line);
  // 1-based byte position of the line last read.
  std::uint64_t position() const { return line_pos_ + 1; }
  const std::string& error() const { return error_; }

 private:
  bool fill();

  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::vector<char> buf_;
  std::size_t at_ = 0, end_ = 0;
  std::uint64_t buf_pos_ = 0;   // file offset of buf_[0]
  std::uint64_t line_pos_ = 0;  // file offset of the last line
  bool eof_ = false;
  std::string carry_;           // a line that crosses a block boundary
  std::string error_;
};

}  // namespace vtl::rt::text
