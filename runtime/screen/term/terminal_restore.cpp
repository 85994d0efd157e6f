/*
 * Keeps a copy of the terminal's modes and reset bytes in static memory and plays them back once.
 * save_terminal_modes comes first, since arm_terminal_restore does nothing without a saved fd;
 * after that g_armed decides whether a restore, from a signal or a direct call, has work to do.
 */
#include "runtime/screen/term/terminal_restore.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>

namespace vtl::screen::term {

namespace {

constexpr std::array<int, 9> kSignals = {SIGTERM, SIGHUP, SIGINT,  SIGQUIT, SIGSEGV,
                                         SIGBUS,  SIGFPE, SIGILL, SIGABRT};

// Prepared before the handlers are installed, never changed while armed.
struct Saved {
  int fd = -1;
  bool have_modes = false;
  termios modes{};
  char sequences[512] = {};
  std::size_t length = 0;
};
Saved g_saved;
std::atomic<bool> g_armed{false};
bool g_installed = false;

void on_signal(int sig) {
  restore_terminal_now();
  // The signal's own ending: exit status or core as without the handler.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  // The signal is blocked while its own handler runs, so without this raise would leave it pending
  // until the handler returns.
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

}  // namespace

void save_terminal_modes(int fd) {
  g_armed = false;
  g_saved.fd = fd;
  g_saved.have_modes = tcgetattr(fd, &g_saved.modes) == 0;
}

void arm_terminal_restore(std::string reset_sequences) {
  // Disarmed while g_saved changes, so that a signal arriving here does not write a half-copied
  // sequence.
  g_armed = false;
  if (g_saved.fd < 0) return;
  g_saved.length = std::min(reset_sequences.size(), sizeof g_saved.sequences);
  std::memcpy(g_saved.sequences, reset_sequences.data(), g_saved.length);
  g_armed = true;
  if (g_installed) return;
  g_installed = true;
  for (int sig : kSignals) {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    sigaction(sig, &sa, nullptr);
  }
}

void disarm_terminal_restore() { g_armed = false; }

void restore_terminal_now() {
  // The exchange hands the work to one caller: a second call, or a signal landing in the middle of
  // the first, returns here.
  if (!g_armed.exchange(false)) return;
  if (g_saved.length > 0) {
    const char* p = g_saved.sequences;
    std::size_t left = g_saved.length;
    while (left > 0) {
      const ssize_t n = ::write(STDOUT_FILENO, p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }
  if (g_saved.have_modes) tcsetattr(g_saved.fd, TCSANOW, &g_saved.modes);
}

}  // namespace vtl::screen::term
