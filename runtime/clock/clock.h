// The clock: today's date as a day number, the time of day, and a monotonic
// time source for waits.
//
// Tests fix "today" with set_fixed_today or the environment variable
// VTL_TODAY=YYYY-MM-DD, and the time of day with set_fixed_clock_time or
// VTL_TIME=HH:MM[:SS[.hh]]; an in-process setting wins over the variable. A
// variable that does not hold a valid value is ignored, with one warning on
// standard error. ManualTime replaces the monotonic source so that lock waits
// can be tested without waiting.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vtl::rt {

// Today's day number (see runtime/types/day_number.h) from the local date.
std::int32_t today();
// Time of day in hundredths of a second since local midnight, 0..8639999.
std::int32_t clock_time();

void set_fixed_today(std::optional<std::int32_t> day_number);
void set_fixed_clock_time(std::optional<std::int32_t> hundredths);

// "YYYY-MM-DD" to a day number; nullopt when it is not a valid date.
std::optional<std::int32_t> parse_iso_date(std::string_view text);
// "HH:MM", "HH:MM:SS" or "HH:MM:SS.hh" to hundredths since midnight.
std::optional<std::int32_t> parse_clock_time(std::string_view text);

// Milliseconds from an arbitrary start; never goes back.
std::uint64_t monotonic_ms();
// The same time counted in ticks of the PC timer, 18.2 a second.
std::uint64_t monotonic_ticks();
inline constexpr std::uint64_t ticks_from_ms(std::uint64_t ms) { return ms * 91 / 5000; }
inline constexpr std::uint64_t ms_from_ticks(std::uint64_t ticks) { return (ticks * 5000 + 90) / 91; }
// Waits (limits of locks and holds) are given in tenths of a second.
inline constexpr std::uint64_t ticks_from_tenths(std::uint64_t tenths) { return tenths * 2; }
// Pauses the caller; with ManualTime installed it only moves the time on.
void sleep_ms(std::uint64_t ms);

// Installs a monotonic time that moves only when told to (and by `step_ms`
// on every reading, so that busy loops that watch the clock still end).
class ManualTime {
 public:
  explicit ManualTime(std::uint64_t start_ms = 1000, std::uint64_t step_ms = 0);
  ~ManualTime();
  ManualTime(const ManualTime&) = delete;
  ManualTime& operator=(const ManualTime&) = delete;

  void advance(std::uint64_t ms) { now_ += ms; }
  std::uint64_t now() const { return now_; }

 private:
  friend std::uint64_t monotonic_ms();
  friend void sleep_ms(std::uint64_t ms);
  std::uint64_t now_;
  std::uint64_t step_;
  ManualTime* previous_;
};

}  // namespace vtl::rt
