// The history records every benchmark works on, generated from a fixed seed
// so that both engines see exactly the same rows in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vtl::bench {

struct HistoryRow {
  char person[5];
  char category[18];
  char what[40];
  char notes[240];
  std::uint8_t person_len, category_len, what_len, notes_len;
  std::int32_t date;        // day number
  std::int64_t cost_cents;  // exact, two decimals

  std::string_view person_text() const { return {person, person_len}; }
  std::string_view category_text() const { return {category, category_len}; }
  std::string_view what_text() const { return {what, what_len}; }
  std::string_view notes_text() const { return {notes, notes_len}; }
};

// n rows: 200 family members, 24 categories in mixed letter case, dates over
// about 55 years, texts of varied length, costs up to 9,999.99.
std::vector<HistoryRow> make_rows(std::size_t n, std::uint64_t seed = 1994);

// The ID of member i of a generated household: "M0042".
std::string member_id(int i);
// make_rows(n) with the entries given to `members` members (M0000 ...) in
// turn, as the lists' benchmarks use them.
std::vector<HistoryRow> make_member_rows(std::size_t n, int members);

// `count` indexes into rows, uniformly at random, for the lookups.
std::vector<std::size_t> sample_indexes(std::size_t rows, std::size_t count, std::uint64_t seed = 7);

}  // namespace vtl::bench
