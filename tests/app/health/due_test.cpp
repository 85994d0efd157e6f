/*
 * Tests the arithmetic on intervals, the parser of the rule text and the list of due items built
 * from both. Dates go in as day numbers made from a year, month and day, and mostly come back as
 * ISO text, so a failure shows a readable date. The last test joins the parts: parsed rules meet a
 * household made by hand, seen from a fixed day, so the results don't depend on the clock.
 */
#include "app/health/due.h"

#include <gtest/gtest.h>

#include "runtime/types/day_number.h"

namespace vtl::health {
namespace {

std::int32_t day(int y, int m, int d) { return rt::day_number_from_civil(y, m, d); }

// The ten characters of a date with a four-digit year and the closing zero fit in the 16 bytes,
// and snprintf cuts off what would not.
std::string iso(std::int32_t n) {
  const rt::CivilDate d = rt::civil_from_day_number(n);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

TEST(DueInterval, MonthEndsAndLeapDays) {
  struct Case {
    int y, m, d;
    Interval iv;
    const char* want;
  };
  // A day the target month lacks becomes that month's last day: 31 January 2024 plus a month gives
  // 29 February. A month's end is not carried along, though: 29 February plus six months is 29
  // August, not the 31st.
  const Case cases[] = {
      {2024, 1, 31, {1, Unit::months}, "2024-02-29"},   // leap February
      {2023, 1, 31, {1, Unit::months}, "2023-02-28"},
      {2024, 3, 31, {1, Unit::months}, "2024-04-30"},
      {2024, 8, 31, {6, Unit::months}, "2025-02-28"},
      {2024, 2, 29, {6, Unit::months}, "2024-08-29"},
      {2024, 2, 29, {1, Unit::years}, "2025-02-28"},
      {2024, 2, 29, {4, Unit::years}, "2028-02-29"},
      {2096, 2, 29, {4, Unit::years}, "2100-02-28"},    // 2100 is no leap year
      {1999, 12, 15, {1, Unit::months}, "2000-01-15"},  // over the year's end
      {2023, 11, 30, {3, Unit::months}, "2024-02-29"},
      {2024, 12, 31, {12, Unit::months}, "2025-12-31"},
      {2024, 2, 28, {1, Unit::days}, "2024-02-29"},
      {2023, 2, 28, {1, Unit::days}, "2023-03-01"},
      {2024, 12, 25, {2, Unit::weeks}, "2025-01-08"},
      {2015, 6, 1, {10, Unit::years}, "2025-06-01"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(iso(add_interval(day(c.y, c.m, c.d), c.iv)), c.want)
        << c.y << "-" << c.m << "-" << c.d << " + " << c.iv.count << " unit " << static_cast<int>(c.iv.unit);
}

TEST(DueRules, ReadsCategoriesDescriptionsAndUnits) {
  std::vector<DueRule> rules;
  std::string error;
  // One text mixes a byte order mark, a comment, an empty line, both kinds of line end and a last
  // line without one; none of these may end up in a category or a unit.
  ASSERT_TRUE(parse_due_rules("\xEF\xBB\xBF# intervals\r\n\nDental = 6 months\r\n  eye care=1 Year\n"
                              "Immunizations / Tetanus = 10 years\nBlood = 2 weeks",
                              rules, error))
      << error;
  // Stops the test here on a wrong count, since the lines below index the vector.
  ASSERT_EQ(rules.size(), 4u);
  EXPECT_EQ(rules[0].category, "Dental");
  EXPECT_EQ(rules[0].interval.count, 6);
  EXPECT_EQ(rules[0].interval.unit, Unit::months);
  // The blanks around the name are gone but its letter case stays as typed.
  EXPECT_EQ(rules[1].category, "eye care");
  EXPECT_EQ(rules[1].interval.unit, Unit::years);
  EXPECT_EQ(rules[2].category, "Immunizations");
  EXPECT_EQ(rules[2].description, "Tetanus");
  EXPECT_EQ(rules[2].line, 5);
  EXPECT_EQ(rules[3].interval.unit, Unit::weeks);
}

TEST(DueRules, AFaultIsNamedWithItsLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"Dental = 6 months\nEye Care 1 year\n", "line 2: \"Eye Care 1 year\" has no \"=\""},
      {"Dental = six months", "line 1: \"six months\" is not an interval"},
      {"Dental = 6 fortnights", "line 1: \"6 fortnights\" is not an interval"},
      {"Dental = 0 days", "line 1: \"0 days\" is not an interval"},
      {"Dental = 1001 years", "line 1: \"1001 years\" is not an interval"},
      {"Dental = 6", "line 1: \"6\" is not an interval"},
      {"# x\n = 6 months", "line 2: no category before \"=\""},
      {"Immunizations / = 1 year", "line 1: no description after \"/\""},
      {"A category name too long = 1 year", "line 1: the category is longer than 18 characters"},
      {"Dental = 1 year\nDENTAL = 2 years", "line 2: \"DENTAL\" is named on line 1 already"},
      {"Caf\xE2\x82\xAC = 1 year", "line 1: U+20AC has no code page 437 form"},
  };
  for (const Case& c : cases) {
    std::vector<DueRule> rules;
    std::string error;
    EXPECT_FALSE(parse_due_rules(c.text, rules, error)) << c.text;
    // rfind from position 0 finds the text only at the very start, so a message may go on after
    // the expected words.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave: " << error;
  }
}

TEST(DueItems, TheLastMatchingEntryPerMemberSortedByDueDate) {
  Household h;
  auto member = [](const char* last, const char* first, const char* id) {
    Member m;
    m.last = last;
    m.first = first;
    m.id = id;
    return m;
  };
  h.members = {member("Smith", "Anna", "00001"), member("Young", "Bob", "00002")};
  auto entry = [](const char* id, const char* cat, std::int32_t date, const char* what) {
    Entry e;
    e.person_id = id;
    e.category = cat;
    e.date = date;
    e.what = what;
    return e;
  };
  h.entries = {entry("00001", "Dental", day(2023, 1, 10), "Check"),
               entry("00001", "dental", day(2024, 2, 29), "Cleaning"),
               entry("00001", "Immunizations", day(2014, 5, 1), "Tetanus booster"),
               entry("00001", "Immunizations", day(2020, 5, 1), "Influenza"),
               entry("00002", "Dental", 0, "undated"),
               entry("00002", "Dental", day(2024, 12, 1), "Check")};
  std::vector<DueRule> rules;
  std::string error;
  ASSERT_TRUE(parse_due_rules("Dental = 6 months\nImmunizations / TETANUS = 10 years\n", rules, error));
  // The fourth argument is how many days ahead to look; with 0 only what is due by 4 January 2025
  // is listed.
  const auto items = due_items(h, rules, day(2025, 1, 4), 0, "");
  ASSERT_EQ(items.size(), 2u);
  // The tetanus booster of 2014 (not the influenza shot) falls due first.
  EXPECT_EQ(iso(items[0].due), "2024-05-01");
  // The rule's capitals still match "Tetanus booster", which is also longer than the description.
  // The newer influenza entry shares only the category, so ten years run from 1 May 2014.
  EXPECT_EQ(items[0].rule->description, "TETANUS");
  EXPECT_EQ(items[0].last->what, "Tetanus booster");
  // The later of Anna's dental entries, whatever the letter case of its
  // category; Bob's falls due in June and is not listed.
  EXPECT_EQ(iso(items[1].due), "2024-08-29");
  EXPECT_EQ(items[1].last->what, "Cleaning");
  // Days from 29 August 2024 to 4 January 2025: 2 + 30 + 31 + 30 + 31 + 4 = 128.
  EXPECT_EQ(items[1].overdue, 128);
  ASSERT_NE(items[1].member, nullptr);
  EXPECT_EQ(items[1].member->first, "Anna");
  // Looking 180 days ahead for Bob alone.
  const auto ahead = due_items(h, rules, day(2025, 1, 4), 180, "00002");
  ASSERT_EQ(ahead.size(), 1u);
  EXPECT_EQ(iso(ahead[0].due), "2025-06-01");
  // Not yet due counts below zero: 1 June 2025 is 148 days after 4 January, within the 180 asked
  // for.
  EXPECT_EQ(ahead[0].overdue, -148);
}

}  // namespace
}  // namespace vtl::health
