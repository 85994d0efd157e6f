// The data file's header and tail held under STREAM: reads see what is
// held, a full tail goes out by itself, a failed write-out keeps what it
// held and leaves the disk as it was, and a stop at any write of a streamed
// load leaves files that open (or ask for their keys to be rebuilt) with
// every flushed record and never a record the header counts but the disk
// lacks.
#include <gtest/gtest.h>

#include "runtime/fs/fault_file_system.h"
#include "store/verify/data_repair.h"
#include "store/verify/data_verify.h"
#include "store/data/held_writes.h"
#include "tests/store/data_support.h"

namespace vtl::store {
namespace {

using rt::FsOp;

std::vector<std::uint8_t> bytes(std::size_t n, std::uint8_t v) { return std::vector<std::uint8_t>(n, v); }

std::unique_ptr<rt::File> file_with(rt::FileSystem& fs, std::size_t size) {
  std::unique_ptr<rt::File> f;
  EXPECT_EQ(fs.create("F.DAT", rt::mode::kReadWrite | rt::mode::kDenyAll, f), rt::dos::kOk);
  EXPECT_TRUE(f->write_at(0, bytes(size, 1)).ok());
  return f;
}

TEST(HeldWrites, HeldBytesAreReadBackAndGoOutTailFirst) {
  rt::FaultFileSystem fs;
  HeldWrites held(file_with(fs, 100), 10);
  held.set_holding(true);
  ASSERT_TRUE(held.write_at(0, bytes(10, 2)).ok());    // the header
  ASSERT_TRUE(held.write_at(100, bytes(50, 3)).ok());  // a slot at the end
  ASSERT_TRUE(held.write_at(120, bytes(40, 4)).ok());  // over it and past it
  EXPECT_EQ(fs.mem().contents("F.DAT")->size(), 100u);
  std::uint64_t size = 0;
  ASSERT_EQ(held.size(size), rt::dos::kOk);
  EXPECT_EQ(size, 160u);
  std::vector<std::uint8_t> all(200);
  const rt::IoResult r = held.read_at(0, all);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r.count, 160u);
  EXPECT_EQ(all[0], 2);
  EXPECT_EQ(all[10], 1);
  EXPECT_EQ(all[119], 3);
  EXPECT_EQ(all[159], 4);

  // The header write fails: the tail is out, the header on disk is the old
  // one, and what is left held goes out with the next try.
  fs.fail(FsOp::kWrite, 2);
  EXPECT_NE(held.commit(), rt::dos::kOk);
  EXPECT_EQ(fs.mem().contents("F.DAT")->size(), 160u);
  EXPECT_EQ(fs.mem().contents("F.DAT")->at(0), 1);
  ASSERT_EQ(held.commit(), rt::dos::kOk);
  EXPECT_EQ(fs.mem().committed_contents("F.DAT")->at(0), 2);
  EXPECT_FALSE(held.holds());
}

TEST(HeldWrites, AFullTailGoesOutAndAFailedTailIsCutBack) {
  rt::FaultFileSystem fs;
  HeldWrites held(file_with(fs, 100), 10);
  held.set_holding(true);
  const std::size_t slot = 1000;
  std::uint64_t at = 100;
  for (; at - 100 < HeldWrites::kSpillBytes; at += slot) ASSERT_TRUE(held.write_at(at, bytes(slot, 5)).ok());
  EXPECT_EQ(fs.mem().contents("F.DAT")->size(), 100u);
  ASSERT_TRUE(held.write_at(at, bytes(slot, 6)).ok());  // this one finds the tail full
  EXPECT_EQ(fs.mem().contents("F.DAT")->size(), at);

  // Disk full in the middle of the next write-out: nothing of it stays on
  // disk, and it is all still held.
  fs.fail(FsOp::kWrite, 1, rt::dos::kHandleDiskFull);
  EXPECT_EQ(held.write_out(), rt::dos::kHandleDiskFull);
  EXPECT_EQ(fs.mem().contents("F.DAT")->size(), at);
  EXPECT_TRUE(held.holds());
  ASSERT_EQ(held.commit(), rt::dos::kOk);
  EXPECT_EQ(fs.mem().committed_contents("F.DAT")->size(), at + slot);
}

// Two kinds of stop at the nth write: a power loss (the files go back to
// what was last committed) and a killed program (every write made so far
// stays, nothing after it is written: each later write and cut fails).
TEST(HeldWrites, AStopAtAnyWriteOfAStreamedLoadLosesNoFlushedRecord) {
  FileDeclaration& f = app::medhistory();
  auto add_batch = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      testing::history("0000" + std::to_string(i % 4), "Cat" + std::to_string(i % 5), 70000 + i);
      if (add(f) != err::kNone) return false;
    }
    return true;
  };
  for (const bool power_loss : {true, false}) {
    std::uint64_t nth = 1;
    for (;; ++nth) {
      SCOPED_TRACE(std::string(power_loss ? "power loss" : "kill") + " at write " + std::to_string(nth));
      rt::FaultFileSystem fs;
      testing::StoreEnvironment env(&fs);
      testing::create_and_open(f);
      ASSERT_TRUE(add_batch(0, 3));  // committed one by one
      fs.reset_counts();
      if (power_loss) {
        fs.crash_after(FsOp::kWrite, nth);
      } else {
        fs.fail_from(FsOp::kWrite, nth);
        fs.fail_from(FsOp::kTruncate, 1);
      }
      stream(f);
      const bool flushed = add_batch(3, 10) && flush(f) == err::kNone;
      stream(f);
      add_batch(10, 15);
      close(f);
      const bool hit = power_loss ? fs.crashed() : fs.count(FsOp::kWrite) >= nth;
      fs.clear_faults();
      fs.restart();
      if (!hit) break;
      close(f);
      ErrorCode opened = open(f);
      if (opened == err::kKeyFileMustBeRebuilt) {
        ASSERT_EQ(build(f), err::kNone);
        opened = open(f);
      }
      ASSERT_EQ(opened, err::kNone);
      const std::uint32_t n = records(f);
      EXPECT_GE(n, flushed ? 10u : 3u);
      for (RecordNumber r = 1; r <= n; ++r) {
        ASSERT_EQ(get(f, r), err::kNone) << "record " << r << " is counted but cannot be read";
        EXPECT_EQ(field(f, app::names::kMhfDate).get_long(), 70000 + static_cast<std::int32_t>(r) - 1);
      }
      // Slots a stop left past those the header counts are the repair's to
      // cut off; nothing else may be wrong.
      ASSERT_EQ(close(f), err::kNone);
      const RepairResult repaired = repair_data_file(f);
      ASSERT_EQ(repaired.error, err::kNone);
      for (const std::string& done : repaired.done)
        EXPECT_NE(done.find("bytes past the last slot"), std::string::npos) << done;
      EXPECT_EQ(verify_data_file(f), std::vector<std::string>{});
      ASSERT_LT(nth, 300u);
    }
    // The sweep went through the writes of both batches and the FLUSH.
    EXPECT_GT(nth, 8u);
  }
}

}  // namespace
}  // namespace vtl::store
