// Many inserts and deletes against an ordered model, with the verify walk
// after every batch. Small pages (four entries) make deep trees, so the
// interior redistribution and split paths run as often as the leaf ones.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "store/keys/key_file.h"
#include "store/verify/key_verify.h"
#include "tests/store/key_support.h"

namespace vtl::store {
namespace {

using testing::kOpenMode;
using testing::text_record;

struct Config {
  const char* name;
  std::uint16_t width;      // STRING width: 100 gives 4 entries a page
  std::uint16_t attributes;
  int alphabet;             // distinct values; few means many duplicates
  unsigned seed;
};

// Failures and the test list name the configuration.
void PrintTo(const Config& c, std::ostream* os) { *os << c.name << " (seed " << c.seed << ")"; }

class RandomKey : public ::testing::TestWithParam<Config> {};

TEST_P(RandomKey, MatchesOrderedModel) {
  const Config cfg = GetParam();
  rt::MemFileSystem fs;
  KeyFile key(testing::string_shape(cfg.width, cfg.attributes));
  ASSERT_EQ(key.create(fs, "/K.K01", kOpenMode), err::kNone);
  key.set_commit_after_write(false);
  std::mt19937 rng(cfg.seed);
  // The model: (value, record) in key order. Values are upper case already,
  // so the NOCASE encoding leaves them as they are.
  std::set<std::pair<std::string, RecordNumber>> model;
  std::vector<std::pair<std::string, RecordNumber>> live;
  RecordNumber next_record = 1;
  auto value_of = [&](int v) {
    char b[16];
    std::snprintf(b, sizeof b, "V%05d", v);
    return std::string(b);
  };

  for (int batch = 0; batch < 40; ++batch) {
    // Grow in the first half, shrink towards empty in the second.
    const int insert_percent = batch < 20 ? 70 : (batch < 38 ? 35 : 0);
    for (int op = 0; op < 60; ++op) {
      const bool insert = live.empty() || static_cast<int>(rng() % 100) < insert_percent;
      if (insert) {
        const std::string v = value_of(static_cast<int>(rng() % cfg.alphabet));
        const KeyEntry e = key.build_entry(text_record(v, cfg.width), next_record);
        bool dup = false;
        ASSERT_EQ(key.has_duplicate(e, next_record, dup), err::kNone);
        const bool model_dup = model.lower_bound({v, 0}) != model.end() && model.lower_bound({v, 0})->first == v;
        ASSERT_EQ(dup, model_dup) << v;
        if (dup && !(cfg.attributes & keyattr::kDup)) continue;
        ASSERT_EQ(key.insert(e), err::kNone) << "insert " << v << " #" << next_record;
        model.insert({v, next_record});
        live.push_back({v, next_record});
        ++next_record;
      } else {
        const std::size_t i = rng() % live.size();
        const auto [v, r] = live[i];
        bool found = false;
        ASSERT_EQ(key.erase(key.build_entry(text_record(v, cfg.width), r), found), err::kNone);
        ASSERT_TRUE(found) << "erase " << v << " #" << r;
        model.erase({v, r});
        live[i] = live.back();
        live.pop_back();
      }
    }
    // Drain completely at the end.
    if (batch == 39) {
      for (const auto& [v, r] : live) {
        bool found = false;
        ASSERT_EQ(key.erase(key.build_entry(text_record(v, cfg.width), r), found), err::kNone);
        ASSERT_TRUE(found);
        model.erase({v, r});
      }
      live.clear();
    }

    const auto problems = verify_key_file(key);
    ASSERT_TRUE(problems.empty()) << "batch " << batch << ": " << problems.front();
    ASSERT_EQ(key.entry_count(), model.size());
    const auto entries = testing::all_entries(key);
    ASSERT_TRUE(std::equal(entries.begin(), entries.end(), model.begin(), model.end())) << "batch " << batch;
    if (model.empty()) continue;
    ASSERT_EQ(key.header().first_record, model.begin()->second);
    ASSERT_EQ(key.header().last_record, model.rbegin()->second);

    // Searches and the backward walk agree with the model too.
    for (int probe = 0; probe < 10; ++probe) {
      const std::string v = value_of(static_cast<int>(rng() % cfg.alphabet));
      KeyCursor c;
      SearchState st;
      ASSERT_EQ(key.seek(key.build_entry(text_record(v, cfg.width), 0), c, st), err::kNone);
      const auto it = model.lower_bound({v, 0});
      if (it == model.end()) {
        EXPECT_EQ(st, SearchState::PastEnd) << v;
      } else {
        EXPECT_EQ(st, it->first == v ? SearchState::Found : SearchState::Greater) << v;
        EXPECT_EQ(c.entry.record(), it->second) << v;
        std::uint32_t ord = 0;
        ASSERT_EQ(key.ordinal(c.entry, ord), err::kNone);
        EXPECT_EQ(ord, std::distance(model.begin(), it) + 1) << v;
      }
    }
    KeyCursor c;
    bool found = false;
    ASSERT_EQ(key.last(c, found), err::kNone);
    auto rit = model.rbegin();
    while (found) {
      ASSERT_NE(rit, model.rend());
      ASSERT_EQ(c.entry.record(), rit->second);
      ++rit;
      ASSERT_EQ(key.previous(c, found), err::kNone);
    }
    ASSERT_EQ(rit, model.rend());
  }

  // The file reads back the same after a reopen.
  key.close();
  KeyFile again(testing::string_shape(cfg.width, cfg.attributes));
  ASSERT_EQ(again.open(fs, "/K.K01", kOpenMode), err::kNone);
  EXPECT_TRUE(verify_key_file(again).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Keys, RandomKey,
    ::testing::Values(Config{"unique_small_pages", 100, keyattr::kNoCase, 400, 1},
                      Config{"unique_small_pages_2", 100, keyattr::kNoCase, 150, 7},
                      Config{"dup_small_pages", 100, keyattr::kDup | keyattr::kNoCase, 12, 3},
                      Config{"dup_many_per_page", 14, keyattr::kDup, 30, 11},
                      Config{"unique_two_per_page", 200, 0, 300, 5}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vtl::store
