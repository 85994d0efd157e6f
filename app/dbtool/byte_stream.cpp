/*
 * Moves bytes through a file descriptor, repeating short or interrupted system calls until the
 * whole span is done, the input ends or an error is kept.
 */
#include "app/dbtool/byte_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vtl::dbtool {

bool FdSink::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A zero count sets no errno, so it is reported as EIO instead of looping.
    if (n <= 0) {
      error_ = std::string("cannot write: ") + std::strerror(n < 0 ? errno : EIO);
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

std::ptrdiff_t FdSource::read(std::span<std::uint8_t> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd_, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = std::string("cannot read: ") + std::strerror(errno);
      return -1;
    }
    // Bytes gathered before the end are still returned; the next call gives 0.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<std::ptrdiff_t>(got);
}

}  // namespace vtl::dbtool
