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
#include "runtime/fs/host_file_system.h"

namespace vtl::store::testing {
namespace {

namespace n = testing::names;

FileDeclaration& hist() { return testing::medhistory(); }
KeyDeclaration& by_date() { return testing::key(n::kMhfDateorder); }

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

// A scan in key order over many leaves, the records lying in the file in an
// order unrelated to the key's and some of them deleted, reads exactly what
// reading the same records one at a time with no read-ahead reads (a shared
// open), in every open mode that reads ahead, forward and backward, on the
// host's files (read in place) and in memory.
TEST(ReadAhead, KeyOrderScanReadsWhatOneAtATimeReadsRead) {
  constexpr int kRecords = 400;  // dozens of leaves of the date key
  auto make = [] {
    ASSERT_EQ(create(hist()), err::kNone);
    ASSERT_EQ(open(hist()), err::kNone);
    for (int i = 1; i <= kRecords; ++i) {
      // Unique dates, scattered: record i has the (i * 157 mod 401)-th date.
      history("P" + std::to_string(i % 7), "Cat" + std::to_string(i % 5), 50000 + (i * 157) % 401,
              "what " + std::to_string(i));
      ASSERT_EQ(add(hist()), err::kNone);
    }
    for (RecordNumber gone : {RecordNumber{3}, RecordNumber{40}, RecordNumber{41}, RecordNumber{399}}) {
      ASSERT_EQ(get(hist(), gone), err::kNone);
      ASSERT_EQ(erase(hist()), err::kNone);
    }
    ASSERT_EQ(close(hist()), err::kNone);
  };
  struct Read {
    RecordNumber record;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Read&) const = default;
  };
  auto scan = [](std::uint16_t mode, bool forward) {
    std::vector<Read> out;
    EXPECT_EQ(open(hist(), mode), err::kNone);
    EXPECT_EQ(set_key_order(hist(), by_date()), err::kNone);
    while ((forward ? next(hist()) : previous(hist())) == err::kNone)
      out.push_back({pointer(hist()), {hist().record.begin(), hist().record.end()}});
    EXPECT_EQ(error_code(), err::kRecordNotAvailable);
    EXPECT_EQ(close(hist()), err::kNone);
    return out;
  };
  auto check = [&] {
    // The reference: a shared open reads every slot by itself.
    const std::uint16_t shared = rt::mode::kRead | rt::mode::kDenyNone;
    std::vector<Read> forward = scan(shared, true);
    std::vector<Read> backward = scan(shared, false);
    ASSERT_EQ(forward.size(), std::size_t{kRecords - 4});
    std::reverse(backward.begin(), backward.end());
    ASSERT_TRUE(backward == forward);
    for (std::uint16_t mode : {std::uint16_t{rt::mode::kReadWrite | rt::mode::kDenyWrite},
                               std::uint16_t{rt::mode::kReadWrite | rt::mode::kDenyAll},
                               std::uint16_t{rt::mode::kRead | rt::mode::kDenyWrite}}) {
      SCOPED_TRACE(mode);
      EXPECT_TRUE(scan(mode, true) == forward);
      std::vector<Read> back = scan(mode, false);
      std::reverse(back.begin(), back.end());
      EXPECT_TRUE(back == forward);
    }
  };
  {
    SCOPED_TRACE("in memory");
    StoreEnvironment env;
    make();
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
    make();
    check();
    set_data_directory("");
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vtl::store::testing
