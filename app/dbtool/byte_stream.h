// Byte streams between the archive library and a file: a sink that takes
// bytes in order and a source that hands them out in order, so that the
// sealing layer can sit between the two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vtl::dbtool {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // False after a failure, with error() telling it.
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
  // Writes whatever is still held back; false after a failure.
  virtual bool finish() = 0;
  const std::string& error() const { return error_; }

 protected:
  std::string error_;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Bytes read into `out` (fewer only at the end), 0 at the end, -1 after a
  // failure with error() telling it.
  virtual std::ptrdiff_t read(std::span<std::uint8_t> out) = 0;
  const std::string& error() const { return error_; }

 protected:
  std::string error_;
};

// Writes to an open file descriptor (not closed here).
class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  bool write(std::span<const std::uint8_t> bytes) override;
  bool finish() override { return error_.empty(); }

 private:
  int fd_;
};

// Reads from an open file descriptor (not closed here).
class FdSource final : public ByteSource {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  std::ptrdiff_t read(std::span<std::uint8_t> out) override;

 private:
  int fd_;
};

}  // namespace vtl::dbtool
