// Sequential reads served from the slots read ahead, and the key entries of
// a record built after it was read: neither may show anything but the file
// as it is and the record as it was read.
#include <gtest/gtest.h>

#include <string>

#include "data_support.h"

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

}  // namespace
}  // namespace vtl::store::testing
