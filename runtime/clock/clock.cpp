/*
 * Supplies the date, the time of day and a monotonic count for waits. Date and time each try an
 * in-process setting first, then an environment variable, then the host's local time. Monotonic
 * readings and sleeps go to the installed manual source while there is one, and to the host's
 * clock otherwise. The settings and the installed source are process-wide, so a test that changes
 * them affects every later caller until they are put back.
 */
#include "runtime/clock/clock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "runtime/types/day_number.h"

namespace vtl::rt {
namespace {

std::optional<std::int32_t> g_fixed_today;
std::optional<std::int32_t> g_fixed_time;
ManualTime* g_manual = nullptr;

// Reads exactly n decimal digits from pos and leaves out untouched on failure. Signs and blanks
// are refused, which a library conversion might let through.
bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

// Reads an override from the environment; a bad value is reported once.
template <typename Parse>
std::optional<std::int32_t> from_env(const char* name, Parse parse, bool& warned) {
  const char* v = std::getenv(name);
  // An empty variable counts as unset and brings no warning.
  if (v == nullptr || *v == '\0') return std::nullopt;
  const auto parsed = parse(std::string_view(v));
  if (!parsed && !warned) {
    warned = true;
    std::fprintf(stderr, "%s=\"%s\" is not valid and is ignored\n", name, v);
  }
  return parsed;
}

// The local time of a second since the epoch. Record writes stamp their
// file with the date and time, many in one second: the conversion of the
// last second asked for is kept (per thread) and used again.
std::tm local_at(std::time_t t) {
  thread_local std::time_t last_t = 0;
  thread_local std::tm last_tm{};
  thread_local bool known = false;
  // The known flag is needed because second 0 is a valid time and equals the initial last_t.
  if (!known || t != last_t) {
    localtime_r(&t, &last_tm);
    last_t = t;
    known = true;
  }
  return last_tm;
}

std::tm local_now() { return local_at(std::time(nullptr)); }

}  // namespace

std::optional<std::int32_t> parse_iso_date(std::string_view text) {
  int y = 0, m = 0, d = 0;
  // The length test comes first, so that indexing positions 4 and 7 stays inside the text.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !digits(text, 0, 4, y) || !digits(text, 5, 2, m) ||
      !digits(text, 8, 2, d) || !valid_civil_date(y, m, d)) {
    return std::nullopt;
  }
  return day_number_from_civil(y, m, d);
}

std::optional<std::int32_t> parse_clock_time(std::string_view text) {
  int h = 0, m = 0, s = 0, c = 0;
  if (text.size() < 5 || text[2] != ':' || !digits(text, 0, 2, h) || !digits(text, 3, 2, m)) return std::nullopt;
  if (text.size() > 5) {
    if (text.size() < 8 || text[5] != ':' || !digits(text, 6, 2, s)) return std::nullopt;
    if (text.size() > 8 && (text.size() != 11 || text[8] != '.' || !digits(text, 9, 2, c))) return std::nullopt;
  }
  if (h > 23 || m > 59 || s > 59) return std::nullopt;
  // Example: "12:34:56.78" gives ((12*60+34)*60+56)*100+78 = 4529678; parts left out count as
  // zero.
  return ((h * 60 + m) * 60 + s) * 100 + c;
}

std::int32_t today() {
  if (g_fixed_today) return *g_fixed_today;
  // One flag for this variable; the variable itself is read again on each call that has no fixed
  // date.
  static bool warned = false;
  if (const auto env = from_env("VTL_TODAY", parse_iso_date, warned)) return *env;
  const std::tm tm = local_now();
  return day_number_from_civil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::int32_t clock_time() {
  if (g_fixed_time) return *g_fixed_time;
  static bool warned = false;
  if (const auto env = from_env("VTL_TIME", parse_clock_time, warned)) return *env;
  timespec ts{};
  // One reading gives both the second and its fraction, so the hundredths belong to that same
  // second.
  clock_gettime(CLOCK_REALTIME, &ts);
  const std::tm tm = local_at(ts.tv_sec);
  const int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second stays in the day
  return ((tm.tm_hour * 60 + tm.tm_min) * 60 + sec) * 100 + static_cast<std::int32_t>(ts.tv_nsec / 10'000'000);
}

void set_fixed_today(std::optional<std::int32_t> day_number) { g_fixed_today = day_number; }
void set_fixed_clock_time(std::optional<std::int32_t> hundredths) { g_fixed_time = hundredths; }

std::uint64_t monotonic_ms() {
  if (g_manual != nullptr) {
    // The reading is taken before the step: with start 1000 and step 5, successive calls give
    // 1000, 1005, 1010.
    const std::uint64_t now = g_manual->now_;
    g_manual->now_ += g_manual->step_;
    return now;
  }
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::uint64_t monotonic_ticks() { return ticks_from_ms(monotonic_ms()); }

void sleep_ms(std::uint64_t ms) {
  if (g_manual != nullptr) {
    g_manual->now_ += ms;
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Remembers the source it replaces, so instances can nest but must be destroyed in reverse order.
ManualTime::ManualTime(std::uint64_t start_ms, std::uint64_t step_ms)
    : now_(start_ms), step_(step_ms), previous_(g_manual) {
  g_manual = this;
}

ManualTime::~ManualTime() { g_manual = previous_; }

}  // namespace vtl::rt
