/*
 * Checks how a commit crew shares out file commits and reports their errors. One test injects
 * failures through a fault file system; the other uses files that record the thread that committed
 * them. Together they fix that a failure does not stop the other commits, that the error told
 * follows list order, and that worker threads are reused while the caller does a share itself.
 */
#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/fs/commit_crew.h"
#include "runtime/fs/fault_file_system.h"

namespace vtl::rt {
namespace {

constexpr std::uint8_t kRw = mode::kReadWrite | mode::kDenyWrite;

// The pointers are borrowed: the vector of unique_ptr still owns the files and must outlive their
// use.
std::vector<File*> raw(const std::vector<std::unique_ptr<File>>& files) {
  std::vector<File*> out;
  for (const auto& f : files) out.push_back(f.get());
  return out;
}

TEST(CommitCrew, EveryFileIsCommittedAndTheFirstFailureInListOrderIsTold) {
  FaultFileSystem fs;
  std::vector<std::unique_ptr<File>> files(4);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name = "F" + std::to_string(i);
    fs.mem().add_file(name, "");
    ASSERT_EQ(fs.open(name, kRw, files[i]), dos::kOk);
  }
  CommitCrew crew;
  EXPECT_EQ(crew.commit(raw(files)), dos::kOk);
  // Counting restarts here, so the failures below hit the second and fourth commits of the next
  // round, not those already made.
  fs.reset_counts();
  fs.fail(FsOp::kCommit, 2, dos::kWriteFault);
  fs.fail(FsOp::kCommit, 4, dos::kHandleDiskFull);
  EXPECT_EQ(crew.commit(raw(files)), dos::kWriteFault);
  // All four were tried although the second failed.
  EXPECT_EQ(fs.count(FsOp::kCommit), 4u);
  EXPECT_EQ(crew.commit({}), dos::kOk);
}

// A file whose commit may run beside others, telling which thread ran it.
class ThreadNotingFile final : public File {
 public:
  explicit ThreadNotingFile(DosError result) : result_(result) {}
  IoResult read_at(std::uint64_t, std::span<std::uint8_t>) override { return {}; }
  IoResult write_at(std::uint64_t, std::span<const std::uint8_t> d) override { return {dos::kOk, d.size()}; }
  DosError size(std::uint64_t& out) override { return out = 0, dos::kOk; }
  DosError truncate(std::uint64_t) override { return dos::kOk; }
  DosError commit() override {
    ++commits;
    thread = std::this_thread::get_id();
    return result_;
  }
  // Allows the crew to commit this file on another thread; the test depends on it.
  bool commits_concurrently() const override { return true; }
  DosError lock_region(std::uint64_t, std::uint64_t) override { return dos::kOk; }
  DosError unlock_region(std::uint64_t, std::uint64_t) override { return dos::kOk; }
  const std::string& path() const override { return path_; }
  std::uint8_t open_mode() const override { return kRw; }

  std::atomic<int> commits = 0;
  // Not atomic, unlike the counter: the test reads it only after the crew's commit has returned.
  std::thread::id thread;

 private:
  DosError result_;
  std::string path_ = "F";
};

TEST(CommitCrew, KeepsItsThreadsFromOneCommitToTheNextAndTellsTheFirstFailure) {
  // Two files fail with different errors. Whichever thread finishes first, the result must be that
  // of b, which comes before c in the list.
  ThreadNotingFile a(dos::kOk), b(dos::kWriteFault), c(dos::kHandleDiskFull);
  File* files[] = {&a, &b, &c};
  CommitCrew crew;
  std::set<std::thread::id> seen;
  for (int round = 0; round < 5; ++round) {
    EXPECT_EQ(crew.commit(files), dos::kWriteFault) << "round " << round;
    seen.insert(a.thread);
    seen.insert(b.thread);
    // The last file is committed by the caller, the others beside it.
    EXPECT_EQ(c.thread, std::this_thread::get_id());
    EXPECT_NE(a.thread, std::this_thread::get_id());
    EXPECT_NE(a.thread, b.thread);
  }
  EXPECT_EQ(a.commits, 5);
  EXPECT_EQ(b.commits, 5);
  EXPECT_EQ(c.commits, 5);
  EXPECT_EQ(crew.threads(), 2u);
  // The set gathers ids from all five rounds, so threads started anew each time would be likely to
  // make it larger than two.
  EXPECT_EQ(seen.size(), 2u);  // the same two threads every round
  File* one[] = {&a};
  EXPECT_EQ(crew.commit(one), dos::kOk);
  // A single file needs no helper, so the caller commits it.
  EXPECT_EQ(a.thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace vtl::rt
