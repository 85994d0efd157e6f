/*
 * Checks the sources of date and time: the system clock, the VTL_TODAY and VTL_TIME variables, and
 * values set inside the process, which win over the variables. Those settings outlive a single
 * test, so the fixture clears them all after each one. The parsers and the monotonic clock are
 * tested without it.
 */
#include "runtime/clock/clock.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "runtime/types/day_number.h"

namespace vtl::rt {
namespace {

class ClockTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ::unsetenv("VTL_TODAY");
    ::unsetenv("VTL_TIME");
    set_fixed_today(std::nullopt);
    set_fixed_clock_time(std::nullopt);
  }
};

// Works out today's day number apart from the clock under test; tm counts years from 1900 and
// months from 0.
std::int32_t local_today() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return day_number_from_civil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

TEST_F(ClockTest, TodayFromLocalDateEnvironmentOrSetting) {
  // The local date looked at before and after: a run across midnight sees
  // one of the two.
  const std::int32_t before = local_today();
  const std::int32_t real = today();
  const std::int32_t after = local_today();
  EXPECT_TRUE(real == before || real == after) << real << " is neither " << before << " nor " << after;
  ::setenv("VTL_TODAY", "1994-05-01", 1);
  EXPECT_EQ(today(), 70616);
  set_fixed_today(70496);  // an in-process setting wins
  EXPECT_EQ(today(), 70496);
  // Cleared first, or the fixed day would hide what the next variable value does.
  set_fixed_today(std::nullopt);
  ::setenv("VTL_TODAY", "1994-02-30", 1);  // not a date: ignored
  const std::int32_t ignored_before = local_today();
  const std::int32_t ignored = today();
  EXPECT_TRUE(ignored == ignored_before || ignored == local_today()) << ignored;
}

TEST_F(ClockTest, TimeOfDay) {
  const std::int32_t t = clock_time();
  EXPECT_GE(t, 0);
  // A day has 24 * 60 * 60 * 100 = 8,640,000 hundredths of a second, so the last valid value is
  // one less.
  EXPECT_LT(t, 8640000);
  ::setenv("VTL_TIME", "13:45:10.25", 1);
  EXPECT_EQ(clock_time(), ((13 * 60 + 45) * 60 + 10) * 100 + 25);
  set_fixed_clock_time(100);
  EXPECT_EQ(clock_time(), 100);
}

TEST(ClockParse, DatesAndTimes) {
  EXPECT_EQ(parse_iso_date("1801-01-01"), 4);
  EXPECT_EQ(parse_iso_date("2000-02-29"), 72746);
  for (const char* bad : {"", "1994-5-01", "1994-05-01x", "1994/05/01", "1900-02-29", "abcd-ef-gh"}) {
    EXPECT_EQ(parse_iso_date(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(parse_clock_time("00:00"), 0);
  EXPECT_EQ(parse_clock_time("23:59:59.99"), 8639999);
  EXPECT_EQ(parse_clock_time("01:02:03"), 372300);
  for (const char* bad : {"24:00", "12:60", "12:00:60", "1:00", "12:00:0", "12:00:00.5", "12-00"}) {
    EXPECT_EQ(parse_clock_time(bad), std::nullopt) << bad;
  }
}

TEST(Monotonic, TicksAndManualTime) {
  EXPECT_EQ(ticks_from_ms(1000), 18u);
  EXPECT_EQ(ticks_from_ms(10000), 182u);
  // The rate above would give about 36 ticks for 2 seconds, so the two conversions are not
  // interchangeable.
  EXPECT_EQ(ticks_from_tenths(20), 40u);  // a limit of 2 seconds
  EXPECT_EQ(ticks_from_ms(ms_from_ticks(40)), 40u);

  const std::uint64_t a = monotonic_ms();
  sleep_ms(5);
  EXPECT_GE(monotonic_ms(), a + 5);
  {
    ManualTime manual(1000, 1);
    EXPECT_EQ(monotonic_ms(), 1000u);
    EXPECT_EQ(monotonic_ms(), 1001u);  // each reading moves it by the step
    sleep_ms(2000);                    // no real wait
    EXPECT_EQ(monotonic_ms(), 3002u);
    manual.advance(998);
    // The reading of 3002 moved the time to 3003, and 998 more makes 4001.
    EXPECT_EQ(monotonic_ticks(), ticks_from_ms(4001));
  }
  EXPECT_GE(monotonic_ms(), a + 5);  // the real source is back
}

}  // namespace
}  // namespace vtl::rt
