// Shared files (deny-none) against another station, played by the test
// through a second handle of the same file: the file lock bit and the
// reserved dword, the held bit and its waits, stale-lock recovery, and the
// stops of a failing header lock. Waits run on a manual clock.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/fs/fault_file_system.h"
#include "store/io/codec.h"
#include "tests/store/data_support.h"

namespace vtl::store {
namespace {

using testing::StoreEnvironment;
using testing::bytes_of;
namespace n = app::names;

FileDeclaration& cat() { return app::medcategory(); }
KeyDeclaration& cat_key() { return app::key(n::kMcfMedcatorder); }
constexpr const char* kData = "MEDCATEG.DAT";
constexpr std::size_t kAttributes = 2;
constexpr std::size_t kReserved = 71;
std::size_t status_at(RecordNumber r) { return 137 + (r - 1) * 23; }

class SharingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(create(cat()), err::kNone);
    ASSERT_EQ(open(cat()), err::kNone);
    for (const char* nm : {"A", "B", "C"}) {
      testing::category(nm);
      ASSERT_EQ(add(cat()), err::kNone);
    }
    ASSERT_EQ(close(cat()), err::kNone);
  }
  void TearDown() override { driver_option("RECOVER=0"); }

  // What another station writes: bytes through a handle of its own.
  void station_writes(std::size_t at, std::vector<std::uint8_t> bytes) {
    std::unique_ptr<rt::File> other;
    ASSERT_EQ(rt::file_system().open(kData, rt::mode::kReadWrite | rt::mode::kDenyNone, other), rt::dos::kOk);
    ASSERT_EQ(other->write_at(at, bytes).count, bytes.size());
  }
  std::uint16_t attributes() { return codec::load_u16(bytes_of(env.mem(), kData), kAttributes); }
  std::uint8_t status(RecordNumber r) { return bytes_of(env.mem(), kData).at(status_at(r)); }
  void lock_elsewhere() { station_writes(kAttributes, {static_cast<std::uint8_t>(attributes() | 1), 0}); }

  StoreEnvironment env;
};

TEST_F(SharingTest, LockBitOfThisStationAndOfAnother) {
  rt::ManualTime time;
  // Deny-write: nothing on disk, a second LOCK is no error.
  ASSERT_EQ(open(cat()), err::kNone);
  EXPECT_EQ(lock(cat()), err::kNone);
  EXPECT_EQ(attributes() & 1, 0);
  ASSERT_EQ(close(cat()), err::kNone);

  ASSERT_EQ(share(cat()), err::kNone);
  ASSERT_EQ(lock(cat()), err::kNone);
  EXPECT_EQ(attributes() & 1, 1);
  EXPECT_EQ(lock(cat()), err::kFileAlreadyLocked);
  EXPECT_EQ(attributes() & 1, 1);
  ASSERT_EQ(get(cat(), RecordNumber{2}), err::kNone);  // its own lock lets it through
  ASSERT_EQ(unlock(cat()), err::kNone);
  EXPECT_EQ(attributes() & 1, 0);

  // Another station's lock: LOCK with a limit gives up after it (2 s).
  lock_elsewhere();
  const std::uint64_t start = time.now();
  EXPECT_EQ(lock(cat(), 20), err::kFileAlreadyLocked);
  EXPECT_GE(time.now() - start, 2000u);
  EXPECT_LT(time.now() - start, 3000u);
  ASSERT_EQ(close(cat()), err::kNone);
  // ... and keeps OPEN out while no recovery time is set.
  EXPECT_EQ(share(cat()), err::kAccessDenied);

  // The reserved dword counts as another station's lock too.
  station_writes(kAttributes, {0, 0});
  station_writes(kReserved, {1, 0, 0, 0});
  ASSERT_EQ(share(cat()), err::kAccessDenied);
}

TEST_F(SharingTest, RecoveryTimeClearsAStaleLockAndHeldBit) {
  rt::ManualTime time;
  lock_elsewhere();
  station_writes(kReserved, {7, 0, 0, 0});
  ASSERT_EQ(driver_option("RECOVER=50"), "50");
  const std::uint64_t start = time.now();
  ASSERT_EQ(share(cat()), err::kNone);
  EXPECT_GE(time.now() - start, 5000u);
  EXPECT_EQ(attributes() & 1, 0);
  EXPECT_EQ(codec::load_u32(bytes_of(env.mem(), kData), kReserved), 0u);

  // A held bit nobody releases: the holding read waits out the recovery
  // time, then holds the record itself.
  station_writes(status_at(2), {static_cast<std::uint8_t>(status(2) | 0x40)});
  ASSERT_EQ(hold(cat()), err::kNone);
  const std::uint64_t hold_start = time.now();
  ASSERT_EQ(get(cat(), RecordNumber{2}), err::kNone);
  EXPECT_GE(time.now() - hold_start, 5000u);
  EXPECT_EQ(status(2) & 0x40, 0x40);
  ASSERT_EQ(release(cat()), err::kNone);
  EXPECT_EQ(status(2) & 0x40, 0);
}

TEST_F(SharingTest, HeldRecords) {
  rt::ManualTime time;
  ASSERT_EQ(share(cat()), err::kNone);
  // This station's hold: reading another record releases it on disk.
  ASSERT_EQ(hold(cat()), err::kNone);
  ASSERT_EQ(get(cat(), RecordNumber{1}), err::kNone);
  EXPECT_EQ(status(1) & 0x40, 0x40);
  ASSERT_EQ(get(cat(), RecordNumber{3}), err::kNone);
  EXPECT_EQ(status(1) & 0x40, 0);
  EXPECT_EQ(status(3) & 0x40, 0);

  // Held by another station: a holding read with a limit of 2 s fails with
  // 43 once it has passed; a plain read and a read of another record work.
  station_writes(status_at(2), {static_cast<std::uint8_t>(status(2) | 0x40)});
  ASSERT_EQ(hold(cat(), 20), err::kNone);
  const std::uint64_t start = time.now();
  EXPECT_EQ(get(cat(), RecordNumber{2}), err::kRecordAlreadyHeld);
  EXPECT_GE(time.now() - start, 2000u);
  EXPECT_LT(time.now() - start, 3000u);
  ASSERT_EQ(get(cat(), RecordNumber{2}), err::kNone);
  // PUT and DELETE of it fail with 33 and change nothing.
  const auto before = bytes_of(env.mem(), kData);
  testing::category("Z");
  EXPECT_EQ(put(cat()), err::kRecordNotAvailable);
  ASSERT_EQ(get(cat(), RecordNumber{2}), err::kNone);
  EXPECT_EQ(erase(cat()), err::kRecordNotAvailable);
  EXPECT_EQ(bytes_of(env.mem(), kData), before);
  // Released by the other station: PUT goes through.
  station_writes(status_at(2), {static_cast<std::uint8_t>(status(2) & ~0x40)});
  ASSERT_EQ(get(cat(), RecordNumber{2}), err::kNone);
  testing::category("Z");
  EXPECT_EQ(put(cat()), err::kNone);
}

// A header lock that DOS refuses with an unexpected error stops the
// program with the name of the step that took it.
class HeaderLockStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(create(cat()), err::kNone);
    ASSERT_EQ(open(cat()), err::kNone);
    testing::category("A");
    ASSERT_EQ(add(cat()), err::kNone);
    ASSERT_EQ(close(cat()), err::kNone);
  }
  rt::FaultFileSystem faults;
  StoreEnvironment env{&faults};
};

TEST_F(HeaderLockStopTest, UnexpectedLockErrorsStop) {
  struct Case {
    rt::DosError error;
    std::function<void()> op;
    const char* message;
  };
  std::string seen;
  rt::FatalHandler previous = rt::set_fatal_handler([&](int code, std::string_view m) {
    seen = std::to_string(code) + " " + std::string(m);
    throw testing::Fatal{code};
  });
  const std::vector<Case> cases = {
      {rt::dos::kSharingBufferExceeded, [] { get(cat(), RecordNumber{1}); }, "36 DOS ERROR LOCKING readfhead"},
      {rt::dos::kInvalidHandle, [] { set_key_order_from_ordinal(cat(), cat_key(), 2); }, "6 DOS ERROR LOCKING SETkeyptr"},
      {rt::dos::kSharingBufferExceeded, [] { pointer(cat(), cat_key()); }, "36 DOS ERROR LOCKING POINTERkey"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(share(cat()), err::kNone);
    faults.fail(rt::FsOp::kLock, 1, c.error);
    seen.clear();
    EXPECT_THROW(c.op(), testing::Fatal);
    EXPECT_EQ(seen, c.message);
    faults.clear_faults();
    ASSERT_EQ(close(cat()), err::kNone);
  }
  // An ordinary conflict is waited out, not a stop.
  ASSERT_EQ(share(cat()), err::kNone);
  faults.fail(rt::FsOp::kLock, 1, rt::dos::kLockViolation);
  EXPECT_EQ(get(cat(), RecordNumber{1}), err::kNone);
  rt::set_fatal_handler(previous);
}

// A scan in key order of a file shared only for reading takes the header
// lock once a batch of entries (store/share/read_batch.h), forwards and
// backwards; a station that may write takes it for every NEXT as ever.
TEST(SharedScan, ReadsInBatchesOnlyWhenOpenJustForReading) {
  rt::FaultFileSystem fs;
  StoreEnvironment env(&fs);
  constexpr int kCount = 3000;
  auto name = [](int i) {
    std::string s = std::to_string(i);
    return "C" + std::string(5 - s.size(), '0') + s;
  };
  ASSERT_EQ(create(cat()), err::kNone);
  ASSERT_EQ(open(cat()), err::kNone);
  ASSERT_EQ(stream(cat()), err::kNone);
  for (int i = kCount; i >= 1; --i) {  // key order runs against file order
    testing::category(name(i));
    ASSERT_EQ(add(cat()), err::kNone);
  }
  ASSERT_EQ(close(cat()), err::kNone);
  struct Case {
    const char* how;
    std::uint16_t mode;
    bool batched;
  };
  const Case cases[] = {
      {"read, deny none", rt::mode::kRead | rt::mode::kDenyNone, true},
      {"read/write, deny none", rt::mode::kReadWrite | rt::mode::kDenyNone, false},
  };
  for (const Case& c : cases) {
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(std::string(c.how) + (forward ? ", NEXT" : ", PREVIOUS"));
      ASSERT_EQ(open(cat(), c.mode), err::kNone);
      ASSERT_EQ(set_key_order(cat(), cat_key()), err::kNone);
      fs.reset_counts();
      int i = forward ? 1 : kCount;
      int read = 0;
      while ((forward ? next(cat()) : previous(cat())) == err::kNone) {
        ASSERT_EQ(testing::text_of(cat(), n::kMcfMedcat), name(i)) << "entry " << read;
        i += forward ? 1 : -1;
        ++read;
      }
      EXPECT_EQ(read, kCount);
      const std::uint64_t locks = fs.count(rt::FsOp::kLock);
      if (c.batched) EXPECT_LT(locks, std::uint64_t{kCount / 20});
      else EXPECT_GE(locks, std::uint64_t{kCount});
      ASSERT_EQ(close(cat()), err::kNone);
    }
  }
}

}  // namespace
}  // namespace vtl::store
