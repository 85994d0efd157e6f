/*
 * Builds the two functions that hand out a passphrase, one reading a key file and one asking at
 * the terminal. Nothing is read when they are built; each call opens the file or the terminal anew
 * and reports a failure on err. At the terminal, Tty holds the descriptor and switches echo off
 * for one line at a time, and a second answer is compared with the first when confirmation is
 * wanted.
 */
#include "app/dbtool/passphrase.h"

#include "app/dbtool/sodium_library.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>

namespace vtl::dbtool {

namespace {

void wipe(std::string& s) {
  // clear() alone would leave the characters in memory, so they are overwritten first. The call is
  // qualified because this function's own name hides the one taking a pointer and a size.
  if (!s.empty()) ::vtl::dbtool::wipe(s.data(), s.size());
  s.clear();
}

// The terminal, closed again on every way out.
class Tty {
 public:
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
      // ECHONL still shows the line end, so that the cursor moves on after the unseen answer.
      quiet.c_lflag |= ECHONL;
      ::tcsetattr(fd_, TCSAFLUSH, &quiet);
    }
    std::string line;
    bool ended = false;
    for (;;) {
      char c = 0;
      const ssize_t n = ::read(fd_, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ended = true;
        break;
      }
      if (c == '\n' || c == '\r') break;
      line.push_back(c);
    }
    // TCSAFLUSH also drops input not yet read, so that it is not taken for the next answer.
    if (is_term) ::tcsetattr(fd_, TCSAFLUSH, &saved);
    // Input that ends in mid-line still counts as an answer.
    if (ended && line.empty()) return std::nullopt;
    return line;
  }

 private:
  int fd_;
};

}  // namespace

PassphraseSource passphrase_from_file(std::string path) {
  return [path](bool, std::ostream& err) -> std::optional<std::string> {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      err << "cannot read the key file \"" << path << "\": " << std::strerror(errno) << '\n';
      return std::nullopt;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The line feed goes first, then the carriage return: "abc\r\n" gives "abc", while "abc\n\n"
    // keeps one line feed.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty()) {
      err << "the key file \"" << path << "\" is empty\n";
      return std::nullopt;
    }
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
      // The end of input at the second prompt counts as a difference.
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
