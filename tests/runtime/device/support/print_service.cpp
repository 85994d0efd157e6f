/*
 * Runs a private print scheduler and a loopback listener, so tests can print for real without
 * touching the host's own queues. The scheduler is a child process with its configuration, spool
 * and socket in one temporary folder, and the command-line tools find it through CUPS_SERVER. A
 * queue sends its jobs to the listener's port, where a background thread gathers the bytes under a
 * mutex for the test to wait for and compare.
 */
#include "print_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vtl::test {

namespace fs = std::filesystem;

namespace {
constexpr const char* kScheduler = "/usr/sbin/cupsd";
}

bool print_scheduler_installed() { return ::access(kScheduler, X_OK) == 0; }

PrintService::PrintService() {
  // The process id keeps test programs running at the same time in separate folders; whatever an
  // earlier process with the same id left is removed first.
  dir_ = (fs::temp_directory_path() / ("vtl-cups-" + std::to_string(::getpid()))).string();
  fs::remove_all(dir_);
  for (const char* d : {"etc", "spool", "cache", "state", "log", "tmp"}) fs::create_directories(fs::path(dir_) / d);
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const std::string sock = dir_ + "/cups.sock";
  std::ofstream(dir_ + "/etc/cupsd.conf") << "Listen " << sock
                                          << "\nLogLevel warn\nWebInterface No\nBrowsing No\n"
                                             "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n";
  std::ofstream(dir_ + "/etc/cups-files.conf")
      << "ServerRoot " << dir_ << "/etc\nRequestRoot " << dir_ << "/spool\nCacheDir " << dir_
      << "/cache\nStateDir " << dir_ << "/state\nTempDir " << dir_ << "/tmp\nErrorLog " << dir_
      << "/log/error_log\nAccessLog " << dir_ << "/log/access_log\nPageLog " << dir_
      << "/log/page_log\nSandboxing Relaxed\n";
  const pid_t pid = ::fork();
  // The -f option keeps the scheduler in the foreground, so the forked pid stays the one to watch
  // and stop. If the exec fails, _exit ends the child without running the exit handlers it
  // inherited from the test program.
  if (pid == 0) {
    const std::string c = dir_ + "/etc/cupsd.conf", s = dir_ + "/etc/cups-files.conf";
    ::execl(kScheduler, kScheduler, "-f", "-c", c.c_str(), "-s", s.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0) {
    error_ = "cannot start the print scheduler";
    return;
  }
  pid_ = pid;
  ::setenv("CUPS_SERVER", sock.c_str(), 1);
  // A minute at most: the scheduler starts slowly on a small, busy machine.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    // The socket file can exist before the scheduler answers, so a real query must succeed as
    // well.
    if (fs::exists(sock) && run("lpstat -r >/dev/null 2>&1")) return;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child has been reaped, so its pid may be reused; clearing it makes ok() false and
      // keeps the destructor from signalling it.
      pid_ = -1;
      error_ = "the print scheduler ended at once (see " + dir_ + "/log/error_log)";
      return;
    }
    ::usleep(100000);
  }
  error_ = "the print scheduler did not answer";
}

PrintService::~PrintService() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // The wait lets the scheduler finish with its files before their folder is removed.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  ::unsetenv("CUPS_SERVER");
  // With an error code the removal does not throw on a file system error, which would end the
  // program in a destructor.
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

// The command goes through the shell, so redirections work, and only exit status 0 counts as
// success.
bool PrintService::run(const std::string& command) {
  const std::string full = "CUPS_SERVER='" + dir_ + "/cups.sock' " + command;
  return std::system(full.c_str()) == 0;
}

bool PrintService::add_queue(const std::string& name, int port, bool make_default) {
  // Placed after -p, the -E option enables the queue and makes it accept jobs.
  if (!run("lpadmin -p " + name + " -E -v socket://127.0.0.1:" + std::to_string(port) + " >/dev/null 2>&1"))
    return false;
  return !make_default || run("lpadmin -d " + name + " >/dev/null 2>&1");
}

ByteSink::ByteSink() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname then reads back. If any step fails,
  // port_ stays 0 and no thread is started.
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 4) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return;
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { serve(); });
}

// The thread must be joined before the socket is closed, because serve() still polls it until it
// sees stop_.
ByteSink::~ByteSink() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

void ByteSink::serve() {
  // Bounded: it ends with the test (stop_), and never runs past ten minutes.
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (!stop_ && std::chrono::steady_clock::now() < until) {
    pollfd p{fd_, POLLIN, 0};
    // The short timeout lets the loop notice stop_ within about a tenth of a second, even when
    // nobody connects.
    if (::poll(&p, 1, 100) <= 0) continue;
    const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    char buf[65536];
    while (!stop_) {
      pollfd q{c, POLLIN, 0};
      if (::poll(&q, 1, 100) <= 0) continue;
      const ssize_t n = ::read(c, buf, sizeof buf);
      // The sender closed the connection or the read failed. Bytes already kept stay, so jobs on
      // later connections are appended until clear() is called.
      if (n <= 0) break;
      std::lock_guard<std::mutex> l(mu_);
      bytes_.append(buf, static_cast<std::size_t>(n));
    }
    ::close(c);
  }
}

std::string ByteSink::wait_for(std::size_t size, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    {
      // The lock is released before sleeping, or serve() could not add the bytes being waited for.
      std::lock_guard<std::mutex> l(mu_);
      if (bytes_.size() >= size || std::chrono::steady_clock::now() > until) break;
    }
    ::usleep(50000);
  }
  ::usleep(300000);
  std::lock_guard<std::mutex> l(mu_);
  return bytes_;
}

void ByteSink::clear() {
  std::lock_guard<std::mutex> l(mu_);
  bytes_.clear();
}

}  // namespace vtl::test
