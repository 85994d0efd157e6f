#include "app/health/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <istream>

namespace vtl::health {

namespace {

bool too_large(std::string& error) {
  error = "larger than " + std::to_string(kMaxInputBytes >> 20) + " MiB";
  return false;
}

}  // namespace

bool read_input(const std::string& source, std::istream& in, std::string& text, std::string& error,
                bool pipes) {
  text.clear();
  if (source == "-") {
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
      text.append(buf, static_cast<std::size_t>(in.gcount()));
      if (text.size() > kMaxInputBytes) return too_large(error);
    }
    if (in.bad()) {
      error = "cannot be read";
      return false;
    }
    return true;
  }
  // A named pipe is opened as `cat` opens it, waiting for its writer (one
  // open only: closing it again would leave a writer that came meanwhile
  // without a reader); anything else without waiting, and only a regular
  // file is read.
  struct stat st {};
  const bool pipe = pipes && ::stat(source.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  int fd;
  do {
    fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (pipe ? 0 : O_NONBLOCK));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || (pipes && S_ISFIFO(st.st_mode)))) {
    ::close(fd);
    error = S_ISDIR(st.st_mode) ? "is a folder, not a file" : "is not a file";
    return false;
  }
  if (!S_ISFIFO(st.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  char buf[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buf, sizeof buf);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      ::close(fd);
      return false;
    }
    text.append(buf, static_cast<std::size_t>(got));
    if (text.size() > kMaxInputBytes) {
      ::close(fd);
      return too_large(error);
    }
  }
  ::close(fd);
  return true;
}

}  // namespace vtl::health
