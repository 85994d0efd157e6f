// A key file opened only for reading that no one else may write reads its
// pages in runs: the walk in key order must read what a page-at-a-time
// walk reads, and meet damage at the same step.
#include <gtest/gtest.h>

#include <cstdio>

#include "runtime/fs/fault_file_system.h"
#include "store/keys/key_file.h"
#include "tests/store/key_support.h"
#include "core/dictionary.h"

namespace vtl::store {
namespace {

using rt::FsOp;
using testing::text_record;

constexpr std::string_view kPath = "/data/MEDCATEG.K01";
constexpr std::uint8_t kAhead = rt::mode::kRead | rt::mode::kDenyWrite;
constexpr std::uint8_t kShared = rt::mode::kRead | rt::mode::kDenyNone;

struct Step {
  ErrorCode error = err::kNone;
  RecordNumber record = 0;
  PageNumber page = 0;
  std::uint64_t reads = 0;  // reads of the file the step made
  bool operator==(const Step& o) const { return error == o.error && record == o.record && page == o.page; }
};

class KeyReadAhead : public ::testing::Test {
 protected:
  // MEDCATEGORY's key (22 entries a page), 4000 names added in a scattered
  // order: a few hundred leaves spread over the file.
  void SetUp() override {
    ASSERT_EQ(KeyShape::from_declaration(app::medcategory(), app::medcategory().keys[0], shape_), err::kNone);
    KeyFile k(shape_);
    ASSERT_EQ(k.create(fs_, kPath, testing::kOpenMode), err::kNone);
    constexpr int kNames = 4000;
    for (int i = 0; i < kNames; ++i) {
      const int n = (i * 1543) % kNames;
      char b[16];
      std::snprintf(b, sizeof b, "N%05d", n);
      ASSERT_EQ(k.insert(k.build_entry(text_record(b, 18), static_cast<RecordNumber>(n + 1))), err::kNone);
    }
    k.close();
    good_ = *fs_.mem().contents(kPath);
    ASSERT_GT(good_.size() / keyfmt::kPageSize, KeyFile::kAheadPages + 50);
  }

  // Every step of a forward walk, up to the first error or the end.
  std::vector<Step> walk(std::uint8_t mode, std::size_t cache_pages, bool fail_first_read = false) {
    std::vector<Step> steps;
    KeyFile k(shape_);
    EXPECT_EQ(k.open(fs_, kPath, mode), err::kNone);
    EXPECT_EQ(k.reads_ahead(), mode == kAhead);
    if (cache_pages != 0) k.set_cache_pages(cache_pages);
    if (fail_first_read) fs_.fail(FsOp::kRead, 1);
    KeyCursor c;
    bool found = false;
    for (bool start = true; start || found; start = false) {
      fs_.reset_counts();
      Step s;
      s.error = start ? k.first(c, found) : k.next(c, found);
      s.reads = fs_.count(FsOp::kRead);
      if (found && !s.error) {
        s.record = c.record();
        s.page = c.page;
      }
      steps.push_back(s);
      if (s.error) break;
    }
    fs_.clear_faults();
    return steps;
  }

  rt::FaultFileSystem fs_;
  KeyShape shape_;
  std::vector<std::uint8_t> good_;
};

TEST_F(KeyReadAhead, WalkReadsInRunsWhatOnePageAtATimeReadsAndMeetsDamageAtTheSameStep) {
  const std::vector<Step> one = walk(kShared, 0);
  ASSERT_EQ(one.size(), 4001u);
  std::uint64_t one_reads = 0, ahead_reads = 0;
  const std::vector<Step> ahead = walk(kAhead, 0);
  for (const Step& s : one) one_reads += s.reads;
  for (const Step& s : ahead) ahead_reads += s.reads;
  EXPECT_EQ(ahead, one);
  EXPECT_LT(ahead_reads * 10, one_reads);
  // A cache smaller than a run sheds pages as they come in; a failed run
  // read gives way to the page read alone.
  EXPECT_EQ(walk(kAhead, 8), one);
  EXPECT_EQ(walk(kAhead, 0, true), one);

  // A leaf past the middle of the walk that the read-ahead walk reached
  // without reading: it came in with a run read for an earlier leaf.
  std::size_t at = one.size() / 2;
  while (at < ahead.size() && (ahead[at].page == ahead[at - 1].page || ahead[at].reads != 0)) ++at;
  ASSERT_LT(at, ahead.size());
  const PageNumber damaged = ahead[at].page;

  struct Case {
    const char* what;
    std::size_t offset;  // in the damaged leaf
    std::uint32_t value;
  };
  const Case cases[] = {
      {"count above capacity", keyfmt::kPageCount, 200},       // the pager's check
      {"link back to itself", keyfmt::kPagePrev, damaged},  // the cursor's check
  };
  for (const Case& c : cases) {
    auto bytes = good_;
    const std::size_t off = std::size_t{damaged} * keyfmt::kPageSize + c.offset;
    if (c.offset == keyfmt::kPageCount) {
      bytes[off] = static_cast<std::uint8_t>(c.value);
    } else {
      codec::store_u32(bytes, off, c.value);
    }
    fs_.mem().add_file(kPath, bytes);
    const std::vector<Step> one_bad = walk(kShared, 0);
    ASSERT_EQ(one_bad.size(), at + 1) << c.what;
    EXPECT_EQ(one_bad.back().error, err::kKeyFileMustBeRebuilt) << c.what;
    EXPECT_EQ(walk(kAhead, 0), one_bad) << c.what;
    EXPECT_EQ(walk(kAhead, 8), one_bad) << c.what;
  }
}

// A writer that no one else may write beside reads ahead too. Its cache
// holds pages changed and not yet written (and sheds pages, writing them
// back, all the time with a cache of a few pages): the runs it reads must
// never bring in an older copy of a page. The same inserts and deletes
// leave the same bytes as on a writer that reads one page at a time.
TEST_F(KeyReadAhead, AWriterReadingAheadLeavesTheSameBytes) {
  constexpr std::uint8_t kAheadWriter = rt::mode::kReadWrite | rt::mode::kDenyWrite;
  std::vector<std::uint8_t> result[2];
  for (std::uint8_t mode : {testing::kOpenMode, kAheadWriter}) {
    SCOPED_TRACE(mode == kAheadWriter ? "reading ahead" : "one page at a time");
    fs_.mem().add_file(kPath, good_);
    KeyFile k(shape_);
    ASSERT_EQ(k.open(fs_, kPath, mode), err::kNone);
    EXPECT_EQ(k.reads_ahead(), mode == kAheadWriter);
    k.set_commit_after_write(false);
    k.set_cache_pages(8);
    for (int i = 0; i < 4000; i += 3) {
      const int n = (i * 1543) % 4000;
      char b[16];
      std::snprintf(b, sizeof b, "N%05d", n);
      bool found = false;
      ASSERT_EQ(k.erase(k.build_entry(text_record(b, 18), static_cast<RecordNumber>(n + 1)), found), err::kNone);
      EXPECT_TRUE(found) << b;
      std::snprintf(b, sizeof b, "M%05d", (i * 733) % 4000);
      ASSERT_EQ(k.insert(k.build_entry(text_record(b, 18), static_cast<RecordNumber>(5000 + i))), err::kNone);
    }
    ASSERT_EQ(k.flush(), err::kNone);
    k.close();
    result[mode == kAheadWriter] = *fs_.mem().contents(kPath);
  }
  EXPECT_TRUE(result[1] == result[0]);
  fs_.mem().add_file(kPath, good_);
}

}  // namespace
}  // namespace vtl::store
