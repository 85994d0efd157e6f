/*
 * Checks the free function that commits a list of files in one call: a failure does not keep the
 * rest from being committed, the earliest failure in the list is returned, and an empty list
 * succeeds.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/fs/fault_file_system.h"

namespace vtl::rt {
namespace {

constexpr std::uint8_t kRw = mode::kReadWrite | mode::kDenyWrite;

// Ownership stays with the vector passed in, which must outlive the pointers.
std::vector<File*> raw(const std::vector<std::unique_ptr<File>>& files) {
  std::vector<File*> out;
  for (const auto& f : files) out.push_back(f.get());
  return out;
}

TEST(CommitTogether, EveryFileIsCommittedAndTheFirstFailureInListOrderIsTold) {
  FaultFileSystem fs;
  std::vector<std::unique_ptr<File>> files(4);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string name = "F" + std::to_string(i);
    fs.mem().add_file(name, "");
    ASSERT_EQ(fs.open(name, kRw, files[i]), dos::kOk);
  }
  EXPECT_EQ(commit_together(raw(files)), dos::kOk);
  // Without this, the four commits above would count towards the positions of the failures and the
  // total below.
  fs.reset_counts();
  fs.fail(FsOp::kCommit, 2, dos::kWriteFault);
  fs.fail(FsOp::kCommit, 4, dos::kHandleDiskFull);
  EXPECT_EQ(commit_together(raw(files)), dos::kWriteFault);
  EXPECT_EQ(fs.count(FsOp::kCommit), 4u);
  EXPECT_EQ(commit_together({}), dos::kOk);
}

}  // namespace
}  // namespace vtl::rt
