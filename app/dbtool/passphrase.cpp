/*
 * Supplies a passphrase from a key file or from the terminal. Each factory only returns a
 * function; nothing is opened or read until that function is called, and each call opens its
 * source anew. Both ways end in a text that is not empty, or in nullopt after a message on `err`.
 * Buffers and answers that are not handed on are wiped first; wiping the returned string is left
 * to the caller.
 */
#include "app/dbtool/passphrase.h"

#include "runtime/types/shown_text.h"
#include "app/dbtool/sodium_library.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <array>
#include <ostream>

namespace vtl::dbtool {

namespace {

// The call inside is qualified because this function's own name hides the outer one that takes a
// pointer and a size.
void wipe(std::string& s) {
  if (!s.empty()) ::vtl::dbtool::wipe(s.data(), s.size());
  s.clear();
}

// The terminal, closed again on every way out.
class Tty {
 public:
  // /dev/tty reaches the user even when standard input is redirected. O_NOCTTY keeps the open from
  // changing the controlling terminal, and O_CLOEXEC keeps the descriptor out of programs started
  // later.
  Tty() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  ~Tty() {
    if (fd_ >= 0) ::close(fd_);
  }
  Tty(const Tty&) = delete;
  Tty& operator=(const Tty&) = delete;
  bool ok() const { return fd_ >= 0; }

  // A prompt that cannot be shown still lets the answer be typed.
  void say(const std::string& text) const {
    const ssize_t shown = ::write(fd_, text.data(), text.size());
    static_cast<void>(shown);
  }

  // One line typed with echo off; nullopt at the end of input.
  std::optional<std::string> ask(const std::string& prompt) const {
    say(prompt);
    termios saved{};
    const bool is_term = ::tcgetattr(fd_, &saved) == 0;
    if (is_term) {
      termios quiet = saved;
      quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
      // ECHONL still shows the line feed, so the next prompt or message starts on a line of its
      // own.
      quiet.c_lflag |= ECHONL;
      ::tcsetattr(fd_, TCSAFLUSH, &quiet);
    }
    std::string line;
    bool ended = false;
    for (;;) {
      char c = 0;
      const ssize_t n = ::read(fd_, &c, 1);
      // A read interrupted by a signal is tried again and does not count as the end of input.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ended = true;
        break;
      }
      if (c == '\n' || c == '\r') break;
      line.push_back(c);
    }
    // The saved settings go back before either return below; TCSAFLUSH also drops what was typed
    // but not read.
    if (is_term) ::tcsetattr(fd_, TCSAFLUSH, &saved);
    // Input that ends after some characters still counts as a line: "abc" without a line end gives
    // "abc".
    if (ended && line.empty()) return std::nullopt;
    return line;
  }

 private:
  int fd_;
};

}  // namespace

PassphraseSource passphrase_from_file(std::string path) {
  return [path](bool, std::ostream& err) -> std::optional<std::string> {
    const std::string shown_path = "\"" + rt::shown_argument(path) + "\"";
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      err << "cannot read the key file " << shown_path << ": " << std::strerror(errno) << '\n';
      return std::nullopt;
    }
    // One line of at most kMaxKeyFileLine bytes: a device that never ends
    // (/dev/urandom) is read no further, and a read that fails is a message.
    std::array<char, kMaxKeyFileLine + 3> buffer{};
    // The three spare bytes hold a CR, an LF and one byte too many. A line of 4096 bytes with CR
    // LF makes 4098 and passes; a longer file fills all 4099 and is refused below.
    std::size_t got = 0;
    int failed = 0;
    while (got < buffer.size()) {
      const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
      if (n < 0 && errno == EINTR) continue;
      // errno is kept at once, because close() may change it before the message is written.
      if (n < 0) failed = errno;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    std::size_t length = got;
    // One line end is dropped, LF before CR: "abc\r\n" goes from 5 bytes to 3. Of "abc\n\n" one LF
    // remains, and memchr finds it and refuses the file.
    if (length > 0 && buffer[length - 1] == '\n') --length;
    if (length > 0 && buffer[length - 1] == '\r') --length;
    std::optional<std::string> text;
    if (failed != 0) {
      err << "cannot read the key file " << shown_path << ": " << std::strerror(failed) << '\n';
    } else if (length > kMaxKeyFileLine || std::memchr(buffer.data(), '\n', length) != nullptr) {
      err << "the key file " << shown_path << " is not one line of at most " << kMaxKeyFileLine
          << " bytes; give a file that holds the passphrase alone\n";
    } else if (length == 0) {
      err << "the key file " << shown_path << " is empty\n";
    } else {
      text.emplace(buffer.data(), length);
    }
    // The bytes read are wiped as a typed passphrase is.
    ::vtl::dbtool::wipe(buffer.data(), buffer.size());
    return text;
  };
}

PassphraseSource passphrase_from_terminal() {
  return [](bool confirm, std::ostream& err) -> std::optional<std::string> {
    Tty tty;
    if (!tty.ok()) {
      err << "there is no terminal to ask for the passphrase on; give it in a file with "
             "--key-file FILE\n";
      return std::nullopt;
    }
    std::optional<std::string> first = tty.ask("Passphrase: ");
    if (!first || first->empty()) {
      err << "no passphrase was given\n";
      return std::nullopt;
    }
    if (confirm) {
      std::optional<std::string> again = tty.ask("The same passphrase again: ");
      // An end of input at the second prompt counts as a difference too.
      const bool same = again && *again == *first;
      if (again) wipe(*again);
      if (!same) {
        wipe(*first);
        err << "the two passphrases differ; nothing was written\n";
        return std::nullopt;
      }
    }
    return first;
  };
}

}  // namespace vtl::dbtool
