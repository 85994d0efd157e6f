/*
 * Drives a fault-injecting file system laid over an in-memory one. A test schedules an error or a
 * crash for the nth operation of one kind, runs operations through fs and its handles, then checks
 * the current or committed bytes through fs.mem(). Counting for a fault starts when it is set, so
 * the place of fail or crash_after among the other calls decides which call is hit. After a crash,
 * restart has to come first and files must be opened anew.
 */
#include "runtime/fs/fault_file_system.h"

#include <string>

#include <gtest/gtest.h>

namespace vtl::rt {
namespace {

using Bytes = MemFileSystem::Bytes;
constexpr std::uint8_t kRw = mode::kReadWrite | mode::kDenyWrite;

Bytes b(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Drops the byte count, so a test that cares about a partial write calls write_at itself.
DosError write(File& f, std::uint64_t at, const std::string& s) { return f.write_at(at, b(s)).error; }

TEST(FaultFileSystem, FailNthWriteOnceThenWritesGoOn) {
  FaultFileSystem fs;
  fs.mem().add_file("A.DAT", "");
  std::unique_ptr<File> f;
  ASSERT_EQ(fs.open("A.DAT", kRw, f), dos::kOk);
  // No error is named here, so the write gets the default for its kind, disk full.
  fs.fail(FsOp::kWrite, 2);
  EXPECT_EQ(write(*f, 0, "1"), dos::kOk);
  const IoResult failed = f->write_at(1, b("2"));
  EXPECT_EQ(failed.error, dos::kHandleDiskFull);
  EXPECT_EQ(failed.count, 0u);
  // Aims at the offset of the failed write: had "2" been stored or the fault stayed on, "13" could
  // not come out.
  EXPECT_EQ(write(*f, 1, "3"), dos::kOk);
  EXPECT_EQ(fs.mem().contents("A.DAT"), b("13"));  // the failed write changed nothing
  // The failed write is counted too: two good ones and one refused.
  EXPECT_EQ(fs.count(FsOp::kWrite), 3u);
}

TEST(FaultFileSystem, FailFromNthWriteOnIsDiskFull) {
  FaultFileSystem fs;
  fs.mem().add_file("A.DAT", "");
  std::unique_ptr<File> f;
  ASSERT_EQ(fs.open("A.DAT", kRw, f), dos::kOk);
  // The third argument replaces the default disk-full error.
  fs.fail_from(FsOp::kWrite, 2, dos::kWriteFault);
  EXPECT_EQ(write(*f, 0, "1"), dos::kOk);
  // Write 1 succeeded above, so i + 2 names writes 2, 3 and 4 in the message.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(write(*f, 1, "x"), dos::kWriteFault) << "write " << i + 2;
  EXPECT_EQ(f->commit(), dos::kOk);  // other operations are untouched
  EXPECT_EQ(fs.mem().committed_contents("A.DAT"), b("1"));
  fs.clear_faults();
  EXPECT_EQ(write(*f, 1, "2"), dos::kOk);
}

TEST(FaultFileSystem, FailOtherOperations) {
  FaultFileSystem fs;
  fs.mem().add_file("A.DAT", "abc");
  std::unique_ptr<File> f;
  fs.fail(FsOp::kOpen, 1, dos::kTooManyOpenFiles);
  EXPECT_EQ(fs.open("A.DAT", kRw, f), dos::kTooManyOpenFiles);
  // A refused open must leave no handle behind.
  EXPECT_EQ(f, nullptr);
  ASSERT_EQ(fs.open("A.DAT", kRw, f), dos::kOk);
  // Faults on different operations wait side by side, and the read does not use up the one set for
  // commit or lock.
  fs.fail(FsOp::kRead, 1);
  fs.fail(FsOp::kCommit, 1);
  fs.fail(FsOp::kLock, 1);
  std::uint8_t buf[3];
  EXPECT_EQ(f->read_at(0, buf).error, dos::kReadFault);
  EXPECT_EQ(f->read_at(0, buf).count, 3u);
  ASSERT_EQ(write(*f, 0, "X"), dos::kOk);
  EXPECT_EQ(f->commit(), dos::kWriteFault);
  EXPECT_EQ(fs.mem().committed_contents("A.DAT"), b("abc"));  // a failed commit made nothing durable
  EXPECT_EQ(f->lock_region(0, 1), dos::kLockViolation);
  EXPECT_EQ(f->lock_region(0, 1), dos::kOk);
  fs.fail(FsOp::kRemove, 1);
  // Close first: the memory file system refuses to remove an open file with the same error, which
  // would hide whether the fault fired.
  f.reset();
  EXPECT_EQ(fs.remove("A.DAT"), dos::kAccessDenied);
  EXPECT_TRUE(fs.exists("A.DAT"));
}

// A power loss right after the nth write: what was committed stays, every
// later write is dropped, and nothing works until the restart.
TEST(FaultFileSystem, CrashAfterNthWriteDropsUncommittedWrites) {
  FaultFileSystem fs;
  fs.mem().add_file("DATA.DAT", "old-");
  std::unique_ptr<File> data, log;
  ASSERT_EQ(fs.open("DATA.DAT", kRw, data), dos::kOk);
  ASSERT_EQ(fs.create("DATA.LOG", kRw, log), dos::kOk);
  // Writes are counted across files: one to the log and two to the data file make three. The log's
  // commit does not count.
  fs.crash_after(FsOp::kWrite, 3);
  EXPECT_EQ(write(*log, 0, "saved"), dos::kOk);
  EXPECT_EQ(log->commit(), dos::kOk);
  EXPECT_EQ(write(*data, 4, "new"), dos::kOk);
  EXPECT_FALSE(fs.crashed());
  EXPECT_EQ(write(*data, 7, "er"), dos::kOk);  // the 3rd: completes, then the machine stops
  EXPECT_TRUE(fs.crashed());

  std::uint8_t buf[8];
  std::unique_ptr<File> g;
  EXPECT_EQ(write(*data, 0, "x"), FaultFileSystem::kCrashError);
  EXPECT_EQ(data->read_at(0, buf).error, FaultFileSystem::kCrashError);
  EXPECT_EQ(data->commit(), FaultFileSystem::kCrashError);
  EXPECT_EQ(fs.open("DATA.DAT", kRw, g), FaultFileSystem::kCrashError);
  // exists has no way to return an error, so a stopped machine shows as false.
  EXPECT_FALSE(fs.exists("DATA.DAT"));

  fs.restart();
  EXPECT_EQ(data->read_at(0, buf).error, dos::kInvalidHandle);  // handles of before stay dead
  // The data file had grown to "old-newer" but was never committed, so it falls back to its four
  // starting bytes.
  EXPECT_EQ(fs.mem().contents("DATA.DAT"), b("old-"));
  EXPECT_EQ(fs.mem().contents("DATA.LOG"), b("saved"));
  ASSERT_EQ(fs.open("DATA.DAT", mode::kReadWrite | mode::kDenyAll, g), dos::kOk);  // no mode left behind
  EXPECT_EQ(g->read_at(0, buf).count, 4u);
}

TEST(FaultFileSystem, CreatedFileNeverCommittedIsGoneAfterCrash) {
  FaultFileSystem fs;
  std::unique_ptr<File> f;
  ASSERT_EQ(fs.create("NEW.DAT", kRw, f), dos::kOk);
  fs.crash_after(FsOp::kWrite, 1);
  EXPECT_EQ(write(*f, 0, "data"), dos::kOk);
  ASSERT_TRUE(fs.crashed());
  // The write reported success, yet neither it nor the create was committed, so the name goes as
  // well.
  fs.restart();
  EXPECT_FALSE(fs.exists("NEW.DAT"));
}

TEST(FaultFileSystem, CrashAfterCommitKeepsWhatItCommitted) {
  FaultFileSystem fs;
  std::unique_ptr<File> f;
  ASSERT_EQ(fs.create("NEW.DAT", kRw, f), dos::kOk);
  fs.crash_after(FsOp::kCommit, 1);
  EXPECT_EQ(write(*f, 0, "data"), dos::kOk);
  // The crash comes after the commit has done its work, so the caller still sees success.
  EXPECT_EQ(f->commit(), dos::kOk);
  EXPECT_TRUE(fs.crashed());
  fs.restart();
  EXPECT_EQ(fs.mem().contents("NEW.DAT"), b("data"));
}

// The way a store test walks every crash point of a scenario: count the
// writes once, then crash after each in turn and check the outcome.
TEST(FaultFileSystem, EveryCrashPointOfAScenario) {
  // Stops at the first error, as a program would when the machine dies under it, so one body
  // serves both the counting run and the crash runs.
  auto scenario = [](FileSystem& fs) {
    std::unique_ptr<File> f;
    if (fs.open("F.DAT", kRw, f) != dos::kOk) return;
    if (write(*f, 0, "AAAA") != dos::kOk || f->commit() != dos::kOk) return;
    if (write(*f, 0, "BB") != dos::kOk || write(*f, 2, "BB") != dos::kOk || f->commit() != dos::kOk) return;
  };
  FaultFileSystem counting;
  counting.mem().add_file("F.DAT", "0000");
  scenario(counting);
  const std::uint64_t writes = counting.count(FsOp::kWrite);
  ASSERT_EQ(writes, 3u);
  for (std::uint64_t n = 1; n <= writes; ++n) {
    FaultFileSystem fs;
    fs.mem().add_file("F.DAT", "0000");
    fs.crash_after(FsOp::kWrite, n);
    scenario(fs);
    // Without this a crash point that was never reached would pass as a good outcome.
    ASSERT_TRUE(fs.crashed()) << n;
    fs.restart();
    // Write 1 is lost uncommitted, leaving "0000". Writes 2 and 3 follow the first commit and
    // precede the second, so both leave "AAAA"; a half-done "BBAA" must not appear.
    EXPECT_EQ(fs.mem().contents("F.DAT"), b(n == 1 ? "0000" : "AAAA")) << "crash after write " << n;
  }
}

TEST(FaultFileSystem, CountsAndResetKeepPendingFaults) {
  FaultFileSystem fs;
  fs.mem().add_file("A.DAT", "a");
  std::unique_ptr<File> f;
  ASSERT_EQ(fs.open("A.DAT", kRw, f), dos::kOk);
  fs.fail(FsOp::kWrite, 3);
  EXPECT_EQ(write(*f, 0, "1"), dos::kOk);
  // Clears the visible counts but not the progress of the pending fault: one write before and two
  // after still make its third.
  fs.reset_counts();
  EXPECT_EQ(fs.count(FsOp::kWrite), 0u);
  EXPECT_EQ(fs.count(FsOp::kOpen), 0u);
  EXPECT_EQ(write(*f, 0, "2"), dos::kOk);
  EXPECT_EQ(write(*f, 0, "3"), dos::kHandleDiskFull);  // still the 3rd write since the fault was set
  EXPECT_EQ(fs.count(FsOp::kWrite), 2u);
}

}  // namespace
}  // namespace vtl::rt
