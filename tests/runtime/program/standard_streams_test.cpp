#include "runtime/program/standard_streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vtl::rt {
namespace {

bool is_dev_null(int fd) {
  struct stat st{}, null{};
  return ::fstat(fd, &st) == 0 && ::stat("/dev/null", &null) == 0 && S_ISCHR(st.st_mode) &&
         st.st_rdev == null.st_rdev;
}

// In a child: close the streams named by the bits of `closed`, then check
// that afterwards the streams are open on /dev/null and a file opened next
// does not take one of their numbers. The exit code tells what failed.
int run_with_closed(unsigned closed) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (int fd = 0; fd < 3; ++fd)
      if (closed & (1u << fd)) ::close(fd);
    if (!ensure_standard_streams()) ::_exit(10);
    for (int fd = 0; fd < 3; ++fd) {
      if (::fcntl(fd, F_GETFD) < 0) ::_exit(20 + fd);
      if ((closed & (1u << fd)) && !is_dev_null(fd)) ::_exit(30 + fd);
    }
    const int data = ::open("/dev/zero", O_RDONLY);
    ::_exit(data > 2 ? 0 : 40);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StandardStreams, ClosedStreamsAreOpenedOnTheNullDevice) {
  for (unsigned closed : {0b001u, 0b010u, 0b100u, 0b101u, 0b111u, 0b000u}) {
    EXPECT_EQ(run_with_closed(closed), 0) << "closed mask " << closed;
  }
}

}  // namespace
}  // namespace vtl::rt
