/*
 * Keeps a fixed table of absolute paths that an exit handler and a signal handler can unlink
 * without allocating memory. Constructing a ScratchFile claims a slot, copies the path in and only
 * then marks it live; remove() and keep() free the slot again. The handlers go by the slot's state
 * alone, so the order of those steps matters.
 */
#include "runtime/program/scratch_files.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace vtl::rt {

namespace {

// A slot is free, being filled, or live (its path is complete and is
// removed by the handlers).
enum : int { kFree = 0, kFilling = 1, kLive = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX] = {};
};
std::array<Slot, kScratchSlots> g_slots;

constexpr std::array<int, 4> kSignals = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// Entry i is the action kSignals[i] had before install(), so the two arrays share one order.
std::array<struct sigaction, kSignals.size()> g_previous{};
std::once_flag g_installed;

void remove_live_files() {
  for (Slot& s : g_slots)
    if (s.state.load() == kLive) ::unlink(s.path);
}

void on_signal(int sig) {
  const int saved_errno = errno;
  remove_live_files();
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (kSignals[i] != sig) continue;
    // What the signal did before: a handler installed earlier (the
    // terminal's) runs next, or the default ends the program.
    ::sigaction(sig, &g_previous[i], nullptr);
    // A signal is blocked while its own handler runs; unless it is unblocked, the raise() below
    // would stay pending until this handler returned.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
  }
  errno = saved_errno;
}

void install() {
  std::atexit(remove_live_files);
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    struct sigaction now {};
    if (::sigaction(kSignals[i], nullptr, &now) != 0) continue;
    if (!(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    ::sigaction(kSignals[i], &sa, &g_previous[i]);
  }
}

std::string absolute(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

}  // namespace

ScratchFile::ScratchFile(const std::string& path) : path_(path) {
  std::call_once(g_installed, install);
  const std::string full = absolute(path);
  // A path that does not fit with its ending null byte takes no slot: slot_ stays -1 and the
  // handlers do not know the file.
  if (full.size() >= PATH_MAX) return;
  for (std::size_t i = 0; i < g_slots.size(); ++i) {
    int expected = kFree;
    // The exchange lets one thread alone take a free slot, and the handlers pass over it while it
    // is being filled.
    if (!g_slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(g_slots[i].path, full.c_str(), full.size() + 1);
    g_slots[i].state.store(kLive);
    slot_ = static_cast<int>(i);
    return;
  }
}

ScratchFile::~ScratchFile() {
  if (!path_.empty()) remove();
}

ScratchFile::ScratchFile(ScratchFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), slot_(std::exchange(other.slot_, -1)) {}

ScratchFile& ScratchFile::operator=(ScratchFile&& other) noexcept {
  if (this != &other) {
    if (!path_.empty()) remove();
    path_ = std::exchange(other.path_, {});
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

void ScratchFile::release_slot() {
  if (slot_ >= 0) g_slots[static_cast<std::size_t>(slot_)].state.store(kFree);
  slot_ = -1;
}

bool ScratchFile::remove() {
  if (path_.empty()) return true;
  const bool gone = ::unlink(path_.c_str()) == 0 || errno == ENOENT;
  // The caller reads errno as the reason for a false result, so the clean-up must not disturb it.
  const int saved = errno;
  release_slot();
  path_.clear();
  errno = saved;
  return gone;
}

void ScratchFile::keep() {
  release_slot();
  path_.clear();
}

std::size_t scratch_files_named() {
  std::size_t n = 0;
  for (const Slot& s : g_slots)
    if (s.state.load() == kLive) ++n;
  return n;
}

}  // namespace vtl::rt
