// A fault-injecting file system over an in-memory one, for tests that prove
// nothing is lost when the disk fails or the machine stops.
//
//   FaultFileSystem fs;                 // owns its MemFileSystem (fs.mem())
//   ScopedFileSystem use(fs);
//   fs.fail(FsOp::kWrite, 3);           // the 3rd write from now fails once
//   fs.fail_from(FsOp::kWrite, 1);      // every write from now on: disk full
//   fs.fail(FsOp::kCommit, 1, dos::kWriteFault);
//   fs.crash_after(FsOp::kWrite, 5);    // power loss right after the 5th write
//   ... fs.crashed(); fs.restart();     // then reopen and check the files
//
// Counting starts when the fault is set: n = 1 is the next operation of that
// kind. A failing operation changes nothing and transfers nothing. A crash
// lets the operation complete, then every file returns to its last committed
// bytes (see MemFileSystem::crash), every handle dies, and every later
// operation fails with the crash error until restart().
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/fs/mem_file_system.h"

namespace vtl::rt {

enum class FsOp : std::uint8_t {
  kOpen, kCreate, kRead, kWrite, kSize, kTruncate, kCommit, kLock, kUnlock, kRemove, kRename,
};
inline constexpr std::size_t kFsOpCount = 11;

// The error an operation fails with when the test names none.
DosError default_fault_error(FsOp op);

class FaultFileSystem final : public FileSystem {
 public:
  FaultFileSystem();
  ~FaultFileSystem() override;

  DosError open(std::string_view path, std::uint8_t open_mode, std::unique_ptr<File>& out) override;
  DosError create(std::string_view path, std::uint8_t open_mode, std::unique_ptr<File>& out) override;
  DosError remove(std::string_view path) override;
  DosError rename(std::string_view from, std::string_view to) override;
  bool exists(std::string_view path) override;
  bool is_directory(std::string_view path) override;
  bool is_plain_file(std::string_view path) override;

  // The nth operation of the kind from now fails, once.
  void fail(FsOp op, std::uint64_t n, DosError error = {});
  // The nth operation of the kind from now and every one after it fail.
  void fail_from(FsOp op, std::uint64_t n, DosError error = {});
  // The machine stops right after the nth operation of the kind from now.
  void crash_after(FsOp op, std::uint64_t n,
                   MemFileSystem::CreatedFiles created = MemFileSystem::CreatedFiles::kVanish);
  // Stops the machine now.
  void crash(MemFileSystem::CreatedFiles created = MemFileSystem::CreatedFiles::kVanish);
  void clear_faults();  // pending failures and crashes
  // Powers the machine on again after a crash; handles opened before stay
  // dead and crashes still pending are dropped (failures stay armed).
  void restart();
  bool crashed() const;
  // What every operation reports while the machine is stopped.
  static constexpr DosError kCrashError = dos::kGeneralFailure;

  // Operations of the kind attempted since construction or reset_counts
  // (failed ones included, none while crashed).
  std::uint64_t count(FsOp op) const;
  void reset_counts();

  MemFileSystem& mem();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vtl::rt
