// A STREAM begun on an empty history file (every key takes duplicates)
// leaves its ADDs' key entries to one BUILD, made before anything else reads
// or changes the keys, or at FLUSH and CLOSE. Whatever comes after the ADDs,
// every key must read as after the same operations with a commit after
// every write, the data and memo files must hold the same bytes, and the
// files must verify clean with no marker left. A FLUSH whose build fails
// says so and leaves the marker, and the files are repaired with every
// record.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "runtime/fs/fault_file_system.h"
#include "store/verify/data_repair.h"
#include "store/verify/data_verify.h"
#include "store/file_names.h"
#include "store/keys/key_marker.h"
#include "tests/store/data_support.h"

namespace vtl::store {
namespace {

namespace n = app::names;
using Files = std::map<std::string, std::vector<std::uint8_t>>;
FileDeclaration& hist() { return app::medhistory(); }

ErrorCode add_visits(int from, int to) {
  for (int i = from; i < to; ++i) {
    const int mixed = (i * 37) % 101;
    testing::history("P" + std::to_string(mixed % 13), (i % 2 ? "Cat" : "CAT") + std::to_string(mixed % 5),
                     70000 + mixed * 3, "visit " + std::to_string(i));
    if (ErrorCode e = add(hist())) return e;
  }
  return err::kNone;
}

KeyDeclaration& key(std::size_t i) { return hist().keys[i]; }

// Every key's order, as record numbers, and its entry count.
std::string orders() {
  std::string out;
  for (KeyDeclaration& k : hist().keys) {
    if (set_key_order(hist(), k) != err::kNone) return "SET failed";
    while (next(hist()) == err::kNone) out += std::to_string(pointer(hist())) + ",";
    out += "=" + std::to_string(records(hist(), k)) + "|";
  }
  return out;
}

// The data and memo files (the key files' pages may lie otherwise).
Files records_files(rt::MemFileSystem& m) {
  Files out;
  for (const std::string& name : m.file_names())
    if (name.find(".K") == std::string::npos) out[name] = *m.contents(name);
  return out;
}

struct Case {
  const char* name;
  // Runs after the first ADDs; returns what it saw.
  std::function<std::string()> then;
};

TEST(StreamKeys, KeysLeftToOneBuildReadAsKeysKeptEntryByEntry) {
  const Case cases[] = {
      {"FLUSH", [] { return std::to_string(flush(hist())); }},
      {"CLOSE",
       [] {
         std::string seen = std::to_string(close(hist()));
         return seen + std::to_string(open(hist()));
       }},
      {"GET by key, then more ADDs",
       [] {
         testing::history("P3", "", 70000 + 16 * 3);
         std::string seen = std::to_string(get(hist(), key(0))) + testing::text_of(hist(), n::kMhfWhat);
         return seen + std::to_string(add_visits(60, 90)) + orders();
       }},
      {"a walk in key order, then more ADDs",
       [] { return orders() + std::to_string(add_visits(60, 90)) + orders(); }},
      {"RECORDS and POINTER of a key",
       [] {
         std::string seen = std::to_string(records(hist(), key(1)));
         testing::history("P9", "", 70200);
         return seen + std::to_string(add(hist())) + "/" + std::to_string(pointer(hist(), key(1)));
       }},
      {"PUT and DELETE",
       [] {
         std::string seen = std::to_string(get(hist(), RecordNumber{7}));
         testing::set_text(hist(), n::kMhfPersonid, "Q1");
         seen += std::to_string(put(hist()));
         seen += std::to_string(get(hist(), RecordNumber{9})) + std::to_string(erase(hist()));
         return seen + std::to_string(add_visits(60, 70)) + orders();
       }},
      {"a transaction of more ADDs",
       [] {
         std::string seen = std::to_string(logout(hist()));
         seen += std::to_string(add_visits(60, 75));
         return seen + std::to_string(commit(hist())) + orders();
       }},
      {"EMPTY, then ADDs", [] { return std::to_string(empty(hist())) + std::to_string(add_visits(60, 80)); }},
      {"BUILD, then ADDs", [] { return std::to_string(build(hist())) + std::to_string(add_visits(60, 80)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::pair<std::string, Files> result[2];
    for (bool streamed : {false, true}) {
      testing::StoreEnvironment env;
      testing::create_and_open(hist());
      if (streamed) {
        ASSERT_EQ(stream(hist()), err::kNone);
      }
      ASSERT_EQ(add_visits(0, 60), err::kNone);
      std::string seen = c.then();
      if (streamed) {
        EXPECT_EQ(flush(hist()), err::kNone);
      }
      seen += orders();
      ASSERT_EQ(close(hist()), err::kNone);
      EXPECT_FALSE(key_marker_present(data_file_path(hist()).path));
      ASSERT_EQ(open(hist()), err::kNone);
      EXPECT_EQ(verify_data_file(hist()), std::vector<std::string>{});
      seen += orders();
      ASSERT_EQ(close(hist()), err::kNone);
      result[streamed] = {seen, records_files(env.mem())};
    }
    EXPECT_EQ(result[1].first, result[0].first);
    EXPECT_TRUE(result[1].second == result[0].second) << "the data or memo file differs";
  }
}

// The n-th write or commit of the FLUSH that builds the keys fails, for
// every n: a FLUSH that reports no error left everything in step; one
// that reports it leaves the marker. The CLOSE after it commits what it
// can: either the files are in step then (a commit that failed once), or
// the marker stays and OPEN asks for the rebuild (a build that failed). In
// the end every record is in every key.
TEST(StreamKeys, AFailedBuildAtFlushIsReportedAndRepaired) {
  std::string expected;
  {
    testing::StoreEnvironment env;
    testing::create_and_open(hist());
    ASSERT_EQ(add_visits(0, 80), err::kNone);
    expected = orders();
  }
  for (rt::FsOp kind : {rt::FsOp::kWrite, rt::FsOp::kCommit}) {
    std::size_t failed = 0;
    for (std::uint64_t nth = 1;; ++nth) {
      SCOPED_TRACE(::testing::Message() << "fault of kind " << static_cast<int>(kind) << " at " << nth);
      rt::FaultFileSystem fs;
      testing::StoreEnvironment env(&fs);
      testing::create_and_open(hist());
      ASSERT_EQ(stream(hist()), err::kNone);
      ASSERT_EQ(add_visits(0, 80), err::kNone);
      fs.reset_counts();
      fs.fail(kind, nth);
      const ErrorCode e = flush(hist());
      const bool hit = fs.count(kind) >= nth;
      fs.clear_faults();
      const std::string path = data_file_path(hist()).path;
      if (e == err::kNone) {
        EXPECT_FALSE(key_marker_present(path));
        EXPECT_EQ(orders(), expected);
      } else {
        ++failed;
        EXPECT_TRUE(key_marker_present(path));
        close(hist());
        const bool marked = key_marker_present(path);
        const ErrorCode opened = open(hist());
        EXPECT_EQ(opened != err::kNone, marked);
        if (opened != err::kNone) {
          EXPECT_EQ(opened, err::kKeyFileMustBeRebuilt);
          ASSERT_EQ(repair_data_file(hist()).error, err::kNone);
          ASSERT_EQ(open(hist()), err::kNone);
        }
        EXPECT_EQ(verify_data_file(hist()), std::vector<std::string>{});
        EXPECT_EQ(orders(), expected);
      }
      if (!hit) break;
      ASSERT_LT(nth, 200u);
    }
    EXPECT_GT(failed, 0u);
  }
}

// On a disk with room for the records but not for the keys, the FLUSH
// that builds the keys writes every record first: it reports the full
// disk, leaves the marker, and the repair on a disk with room then finds
// every record.
TEST(StreamKeys, OnADiskThatFillsUpTheRecordsGoFirst) {
  constexpr int kRecords = 150;
  std::string expected;
  std::uint64_t data_size = 0;
  {
    testing::StoreEnvironment env;
    testing::create_and_open(hist());
    ASSERT_EQ(stream(hist()), err::kNone);
    ASSERT_EQ(add_visits(0, kRecords), err::kNone);
    ASSERT_EQ(flush(hist()), err::kNone);
    expected = orders();
    data_size = testing::bytes_of(env.mem(), data_file_path(hist()).path).size();
  }
  testing::StoreEnvironment env;
  testing::create_and_open(hist());
  const std::string path = data_file_path(hist()).path;
  ASSERT_EQ(stream(hist()), err::kNone);
  const std::uint64_t empty_size = testing::bytes_of(env.mem(), path).size();
  env.mem().set_capacity(env.mem().used_bytes() + (data_size - empty_size) + 64);
  ASSERT_EQ(add_visits(0, kRecords), err::kNone);
  EXPECT_EQ(flush(hist()), err::kDiskFull);
  EXPECT_EQ(testing::bytes_of(env.mem(), path).size(), data_size) << "records were left out for the keys";
  EXPECT_TRUE(key_marker_present(path));
  EXPECT_EQ(close(hist()), err::kDiskFull);  // tries the keys again
  env.mem().set_capacity(std::nullopt);
  EXPECT_EQ(open(hist()), err::kKeyFileMustBeRebuilt);
  ASSERT_EQ(repair_data_file(hist()).error, err::kNone);
  ASSERT_EQ(open(hist()), err::kNone);
  EXPECT_EQ(records(hist()), static_cast<std::uint32_t>(kRecords));
  EXPECT_EQ(orders(), expected);
}

// The first ADD cannot make the stale-keys marker (the folder refuses new
// files): it fails, and nothing is left to build, so the keys are read as
// they are instead of every later operation failing too.
TEST(StreamKeys, AnAddThatCannotMarkTheKeysLeavesNothingToBuild) {
  rt::FaultFileSystem fs;
  testing::StoreEnvironment env(&fs);
  testing::create_and_open(hist());
  ASSERT_EQ(stream(hist()), err::kNone);
  fs.fail_from(rt::FsOp::kCreate, 1);
  EXPECT_NE(add_visits(0, 1), err::kNone);
  EXPECT_EQ(records(hist(), key(0)), 0u);
  EXPECT_EQ(error_code(), err::kNone);
  EXPECT_EQ(flush(hist()), err::kNone);
  fs.clear_faults();
  EXPECT_EQ(add_visits(0, 5), err::kNone);
  EXPECT_EQ(close(hist()), err::kNone);
  ASSERT_EQ(open(hist()), err::kNone);
  EXPECT_EQ(records(hist(), key(2)), 5u);
  EXPECT_EQ(verify_data_file(hist()), std::vector<std::string>{});
}

// The keys a FLUSH builds leave room in their pages: the first ADDs after
// the build write no more than the ADDs after them, instead of each
// splitting full leaves and full parents in all three keys.
TEST(StreamKeys, TheFirstAddsAfterTheBuildWriteNoMoreThanLaterOnes) {
  rt::FaultFileSystem fs;
  testing::StoreEnvironment env(&fs);
  testing::create_and_open(hist());
  ASSERT_EQ(stream(hist()), err::kNone);
  ASSERT_EQ(add_visits(0, 3000), err::kNone);
  ASSERT_EQ(flush(hist()), err::kNone);
  std::vector<std::uint64_t> writes;
  for (int i = 3000; i < 3040; ++i) {
    fs.reset_counts();
    ASSERT_EQ(add_visits(i, i + 1), err::kNone);
    writes.push_back(fs.count(rt::FsOp::kWrite));
  }
  const std::uint64_t first = std::max(writes[0], writes[1]);
  const std::uint64_t later = *std::max_element(writes.begin() + 20, writes.end());
  EXPECT_LE(first, later) << ::testing::PrintToString(writes);
  EXPECT_EQ(verify_data_file(hist()), std::vector<std::string>{});
}

}  // namespace
}  // namespace vtl::store
