// Sequential reads served from the slots read ahead, and the key entries of
// a record built after it was read: neither may show anything but the file
// as it is and the record as it was read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "data_support.h"
#include "runtime/fs/fault_file_system.h"
#include "runtime/fs/host_file_system.h"

namespace vtl::store::testing {
namespace {

namespace n = app::names;

FileDeclaration& hist() { return app::medhistory(); }
KeyDeclaration& by_date() { return app::key(n::kMhfDateorder); }

// Records 1..count, what = "r<i>", dates ascending with the record number
// (so key order meets the slots in the order they lie in the file).
void fill(int count) {
  create_and_open(hist());
  for (int i = 1; i <= count; ++i) {
    history("P1", "Cat", 60000 + i, "r" + std::to_string(i));
    ASSERT_EQ(add(hist()), err::kNone) << i;
  }
}

// The WHAT of every record a sequence reads, in order.
std::string read_all() {
  std::string out;
  while (next(hist()) == err::kNone) out += text_of(hist(), n::kMhfWhat) + " ";
  return out;
}

TEST(ReadAhead, NextNeverShowsASlotChangedSinceItsBlockWasRead) {
  StoreEnvironment env;
  fill(6);
  struct Case {
    const char* order;
    ErrorCode (*set)();
  };
  const Case cases[] = {
      {"record order", [] { return set_record_order(hist()); }},
      {"key order", [] { return set_key_order(hist(), by_date()); }},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.order);
    ++round;
    // The first NEXT reads the block holding every record.
    ASSERT_EQ(c.set(), err::kNone);
    ASSERT_EQ(next(hist()), err::kNone);
    // Record 3 changes (the date stays, so the key order does not), and
    // record 4 goes, while the sequence stands on record 1.
    ASSERT_EQ(get(hist(), RecordNumber{3}), err::kNone);
    set_text(hist(), n::kMhfWhat, "new" + std::to_string(round));
    ASSERT_EQ(put(hist()), err::kNone);
    if (round == 1) {
      ASSERT_EQ(get(hist(), RecordNumber{4}), err::kNone);
      ASSERT_EQ(erase(hist()), err::kNone);
    }
    ASSERT_EQ(c.set(), err::kNone);
    EXPECT_EQ(read_all(), "r1 r2 new" + std::to_string(round) + " r5 r6 ");
  }
}

TEST(ReadAhead, KeyEntriesAreThoseOfTheRecordAsRead) {
  StoreEnvironment env;
  fill(5);
  ASSERT_EQ(set_key_order(hist(), by_date()), err::kNone);
  ASSERT_EQ(next(hist()), err::kNone);
  ASSERT_EQ(next(hist()), err::kNone);  // record 2
  const std::string as_read = position(hist(), by_date());
  ASSERT_EQ(as_read.substr(0, 4), std::string("\x02\0\0\0", 4));  // record number, then the value

  ASSERT_EQ(next(hist()), err::kNone);  // record 3
  // The buffer's date moves the record to the end of the key; POSITION and
  // POINTER still tell where it was read, and PUT moves its entry.
  field(hist(), n::kMhfDate).set_long(70000);
  EXPECT_EQ(pointer(hist(), by_date()), 3u);
  const std::string third = position(hist(), by_date());
  EXPECT_EQ(third.substr(0, 4), std::string("\x03\0\0\0", 4));
  ASSERT_EQ(put(hist()), err::kNone);
  EXPECT_EQ(pointer(hist(), by_date()), 5u);
  EXPECT_EQ(records(hist(), by_date()), 5u);

  // NEXT after the PUT goes on from the entry the record had when read.
  ASSERT_EQ(next(hist()), err::kNone);
  EXPECT_EQ(text_of(hist(), n::kMhfWhat), "r4");
  EXPECT_EQ(read_all(), "r5 r3 ");

  // DELETE of a record read and then changed in the buffer removes the
  // entry it was read with.
  ASSERT_EQ(reset(hist(), by_date(), as_read), err::kNone);
  ASSERT_EQ(next(hist()), err::kNone);
  ASSERT_EQ(text_of(hist(), n::kMhfWhat), "r2");
  field(hist(), n::kMhfDate).set_long(1);
  ASSERT_EQ(erase(hist()), err::kNone);
  EXPECT_EQ(records(hist(), by_date()), 4u);
  ASSERT_EQ(set_key_order(hist(), by_date()), err::kNone);
  EXPECT_EQ(read_all(), "r1 r4 r5 r3 ");
}

constexpr int kScattered = 400;  // dozens of leaves of the date key
constexpr RecordNumber kErased[] = {3, 40, 41, 399};

// Records 1..kScattered lying in the file in an order unrelated to the date
// key's (unique dates: record i has the (i * 157 mod 401)-th), some of them
// deleted; the file closed.
void make_scattered() {
  ASSERT_EQ(create(hist()), err::kNone);
  ASSERT_EQ(open(hist()), err::kNone);
  for (int i = 1; i <= kScattered; ++i) {
    history("P" + std::to_string(i % 7), "Cat" + std::to_string(i % 5), 50000 + (i * 157) % 401,
            "what " + std::to_string(i));
    ASSERT_EQ(add(hist()), err::kNone);
  }
  for (RecordNumber gone : kErased) {
    ASSERT_EQ(get(hist(), gone), err::kNone);
    ASSERT_EQ(erase(hist()), err::kNone);
  }
  ASSERT_EQ(close(hist()), err::kNone);
}

// What one move of a sequence gave: its error, and the record read.
struct Read {
  ErrorCode error;
  RecordNumber record;
  std::vector<std::uint8_t> bytes;
  bool operator==(const Read&) const = default;
};

// The moves of a scan: forward, backward, or seven forward and three back
// over and over (each change of direction leaves what was read ahead).
enum class Walk { kForward, kBackward, kZigzag };

// Every move of the walk in key order after a SET, with the file open in
// `mode`, until the sequence runs off an end (or 2,000 moves).
std::vector<Read> walk(std::uint16_t mode, Walk how) {
  std::vector<Read> out;
  EXPECT_EQ(open(hist(), mode), err::kNone);
  EXPECT_EQ(set_key_order(hist(), by_date()), err::kNone);
  for (int move = 0; move < 2000; ++move) {
    const bool forward = how == Walk::kForward || (how == Walk::kZigzag && move % 10 < 7);
    const ErrorCode e = forward ? next(hist()) : previous(hist());
    if (e == err::kRecordNotAvailable) break;
    out.push_back({e, e == err::kNone ? pointer(hist()) : 0,
                   e == err::kNone ? std::vector<std::uint8_t>(hist().record.begin(), hist().record.end())
                                   : std::vector<std::uint8_t>{}});
  }
  EXPECT_EQ(close(hist()), err::kNone);
  return out;
}

constexpr std::uint16_t kSharedRead = rt::mode::kRead | rt::mode::kDenyNone;
constexpr std::uint16_t kDump = rt::mode::kRead | rt::mode::kDenyWrite;  // the data tool's
constexpr std::uint16_t kReadingModes[] = {rt::mode::kReadWrite | rt::mode::kDenyWrite,
                                           rt::mode::kReadWrite | rt::mode::kDenyAll,
                                           rt::mode::kRead | rt::mode::kDenyWrite};

// Every walk in every mode that reads ahead gives what the same walk gives
// in a shared open, which reads each slot by itself when it comes to it.
void expect_walks_as_shared() {
  for (Walk how : {Walk::kForward, Walk::kBackward, Walk::kZigzag}) {
    SCOPED_TRACE(static_cast<int>(how));
    const std::vector<Read> reference = walk(kSharedRead, how);
    for (std::uint16_t mode : kReadingModes) {
      SCOPED_TRACE(mode);
      EXPECT_TRUE(walk(mode, how) == reference);
    }
  }
}

// A scan in key order over many leaves of scattered, partly deleted records
// reads exactly what reading the records one at a time with no read-ahead
// reads, on the host's files (read in place) and in memory.
TEST(ReadAhead, KeyOrderScanReadsWhatOneAtATimeReadsRead) {
  auto check = [] {
    make_scattered();
    const std::vector<Read> forward = walk(kSharedRead, Walk::kForward);
    std::vector<Read> backward = walk(kSharedRead, Walk::kBackward);
    ASSERT_EQ(forward.size(), kScattered - std::size(kErased));
    std::reverse(backward.begin(), backward.end());
    ASSERT_TRUE(backward == forward);
    for (std::size_t i = 1; i < forward.size(); ++i)
      ASSERT_NE(forward[i].record, forward[i - 1].record + 1) << "the key must not follow the file";
    expect_walks_as_shared();
  };
  {
    SCOPED_TRACE("in memory");
    StoreEnvironment env;
    check();
  }
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("vtl_read_ahead_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  {
    SCOPED_TRACE("host files");
    rt::HostFileSystem host;
    StoreEnvironment env(&host);
    set_data_directory(dir.string() + "/");
    check();
    set_data_directory("");
  }
  fs::remove_all(dir);
}

// Slots read together for a key-order scan of a file open only for reading:
// a read that fails or comes back short hides nothing. The scan reports
// the error at the record whose slot could not be read, as reading one slot
// at a time does, and reads every other record as it is.
TEST(ReadAhead, AFailedOrShortReadOfSlotsReadTogetherIsReportedAtItsRecord) {
  rt::FaultFileSystem faults;
  StoreEnvironment env(&faults);
  make_scattered();
  const std::vector<Read> whole = walk(kSharedRead, Walk::kForward);

  // Opens the file for the data tool with the key's pages in memory, so
  // that the reads left are of slots.
  auto open_with_keys_read = [] {
    ASSERT_EQ(open(hist(), kDump), err::kNone);
    ASSERT_EQ(set_key_order(hist(), by_date()), err::kNone);
    while (next(hist()) == err::kNone) {
    }
  };
  open_with_keys_read();

  // The read of the slots of the scan's first entries fails once: each of
  // them is read again by itself.
  ASSERT_EQ(set_key_order(hist(), by_date()), err::kNone);
  faults.reset_counts();
  faults.fail(rt::FsOp::kRead, 1);
  std::vector<Read> got;
  while (next(hist()) == err::kNone)
    got.push_back({err::kNone, pointer(hist()), {hist().record.begin(), hist().record.end()}});
  EXPECT_GT(faults.count(rt::FsOp::kRead), 1u);
  EXPECT_TRUE(got == whole);
  ASSERT_EQ(close(hist()), err::kNone);

  // Every read fails: the first record is not read and says so; the scan
  // goes on from there once reads work again.
  open_with_keys_read();
  ASSERT_EQ(set_key_order(hist(), by_date()), err::kNone);
  faults.fail_from(rt::FsOp::kRead, 1);
  EXPECT_EQ(next(hist()), err::kInvalidDataFile);
  EXPECT_EQ(pointer(hist()), 0u);
  faults.clear_faults();
  EXPECT_EQ(next(hist()), err::kNone);
  EXPECT_EQ(pointer(hist()), whole[1].record);
  ASSERT_EQ(close(hist()), err::kNone);

  // The file ends inside slot 251: its record and those after it in the
  // file cannot be read, wherever the key meets them.
  const std::string data = "MEDHISTO.DAT";
  std::vector<std::uint8_t> bytes = bytes_of(faults.mem(), data);
  ASSERT_FALSE(bytes.empty());
  const std::size_t slot = datafmt::kRecordHeaderSize + hist().record_length;
  const std::size_t cut = bytes.size() - (kScattered - 250) * slot + slot / 2;
  bytes.resize(cut);
  faults.mem().add_file(data, bytes);
  const std::vector<Read> reference = walk(kSharedRead, Walk::kForward);
  std::size_t failed = 0;
  for (const Read& r : reference) failed += r.error == err::kInvalidDataFile ? 1 : 0;
  EXPECT_GT(failed, 100u);
  EXPECT_LT(failed, reference.size() / 2);
  EXPECT_TRUE(walk(kDump, Walk::kForward) == reference);
  EXPECT_TRUE(walk(kDump, Walk::kZigzag) == walk(kSharedRead, Walk::kZigzag));
}

}  // namespace
}  // namespace vtl::store::testing
