/*
 * Generates the benchmarks' history rows and lookup positions from a seeded generator, so equal
 * arguments give equal data. make_rows draws each field in turn from one Rng, so adding, removing
 * or reordering a draw changes everything that follows it. make_member_rows builds on those rows
 * and replaces only the person.
 */
#include "bench/workload.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace vtl::bench {

namespace {

// splitmix64: small, fast and good enough to spread the rows.
struct Rng {
  std::uint64_t s;
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n is the divisor and must not be 0.
  std::uint64_t below(std::uint64_t n) { return next() % n; }
};

constexpr std::array<std::string_view, 24> kCategories = {
    "Dental",     "Vision",       "Hearing",      "Immunization", "Allergy",   "Cardiology",
    "dermatology", "ORTHOPEDICS", "Pediatrics",   "Surgery",      "Laboratory", "Radiology",
    "Pharmacy",   "Physiotherapy", "Checkup",     "Emergency",    "Maternity", "neurology",
    "Oncology",   "Psychology",   "Nutrition",    "Urology",      "Podiatry",  "Chiropractic"};

constexpr std::array<std::string_view, 32> kWords = {
    "annual", "checkup", "follow", "up",     "visit",  "blood",  "test",   "x-ray",
    "filling", "cleaning", "shot",  "booster", "exam", "referral", "fracture", "cast",
    "removed", "allergic", "reaction", "mild", "fever", "cough", "prescription", "refill",
    "glasses", "lenses", "hearing", "aid",   "therapy", "session", "doctor", "notes"};

// Joins random words up to a random target between min_len and width, cutting the last word to
// fit, and returns the length without adding a terminator. With target 12, "annual" and "checkup"
// give "annual check".
std::uint8_t fill_words(Rng& rng, char* out, std::size_t width, std::size_t min_len) {
  const std::size_t target = min_len + rng.below(width - min_len + 1);
  std::size_t n = 0;
  while (n < target) {
    std::string_view w = kWords[rng.below(kWords.size())];
    if (n > 0) {
      // A space here would be the last character, so the text stops one short of the target:
      // "booster" with target 8 stays at 7, even if min_len is 8.
      if (n + 1 >= target) break;
      out[n++] = ' ';
    }
    std::size_t take = std::min(w.size(), target - n);
    std::memcpy(out + n, w.data(), take);
    n += take;
  }
  while (n > 0 && out[n - 1] == ' ') --n;
  return static_cast<std::uint8_t>(n);
}

}  // namespace

std::vector<HistoryRow> make_rows(std::size_t n, std::uint64_t seed) {
  std::vector<HistoryRow> rows(n);
  Rng rng{seed};
  for (HistoryRow& r : rows) {
    char id[8];
    std::snprintf(id, sizeof id, "%05u", static_cast<unsigned>(rng.below(200) + 1));
    std::memcpy(r.person, id, 5);
    r.person_len = 5;
    std::string_view cat = kCategories[rng.below(kCategories.size())];
    std::memcpy(r.category, cat.data(), cat.size());
    r.category_len = static_cast<std::uint8_t>(cat.size());
    r.date = 60000 + static_cast<std::int32_t>(rng.below(20000));
    r.what_len = fill_words(rng, r.what, sizeof r.what, 8);
    // About one row in four gets no notes at all.
    r.notes_len = rng.below(4) == 0 ? 0 : fill_words(rng, r.notes, sizeof r.notes, 20);
    r.cost_cents = static_cast<std::int64_t>(rng.below(1'000'000));
  }
  return rows;
}

std::vector<std::size_t> sample_indexes(std::size_t rows, std::size_t count, std::uint64_t seed) {
  std::vector<std::size_t> out(count);
  Rng rng{seed};
  for (std::size_t& i : out) i = rng.below(rows);
  return out;
}

// The buffer holds "M", four digits and the terminator, so i must lie between 0 and 9999.
std::string member_id(int i) {
  char id[6];
  std::snprintf(id, sizeof id, "M%04d", i);
  return id;
}

std::vector<HistoryRow> make_member_rows(std::size_t n, int members) {
  std::vector<HistoryRow> rows = make_rows(n);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // With 3 members, rows 0 to 3 go to M0000, M0001, M0002 and M0000.
    const std::string id = member_id(static_cast<int>(i % static_cast<std::size_t>(members)));
    std::copy(id.begin(), id.end(), rows[i].person);
    rows[i].person_len = static_cast<std::uint8_t>(id.size());
  }
  return rows;
}

}  // namespace vtl::bench
