#include "store/keys/key_file.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "core/dictionary.h"
#include "store/verify/key_verify.h"
#include "store/io/write_routine.h"
#include "tests/store/key_support.h"

namespace vtl::store {
namespace {

using testing::kOpenMode;
using testing::page_values;
using testing::read_raw_page;
using testing::text_record;

constexpr std::string_view kPath = "/data/MEDCATEG.K01";

std::string cat(int i) {
  char b[16];
  std::snprintf(b, sizeof b, "CAT%03d", i);
  return b;
}

// MEDCATEGORY's key: 18-byte names, 22 entries a page, unique, NOCASE.
class CategoryKey : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KeyShape::from_declaration(app::medcategory(), app::medcategory().keys[0], shape_), err::kNone);
    key_ = std::make_unique<KeyFile>(shape_);
    ASSERT_EQ(key_->create(fs_, kPath, kOpenMode), err::kNone);
  }

  void add(const std::string& name, RecordNumber rec) {
    ASSERT_EQ(key_->insert(key_->build_entry(text_record(name, 18), rec)), err::kNone) << name;
  }
  void remove(const std::string& name, RecordNumber rec) {
    bool found = false;
    ASSERT_EQ(key_->erase(key_->build_entry(text_record(name, 18), rec), found), err::kNone) << name;
    ASSERT_TRUE(found) << name;
  }
  KeyPage page(PageNumber n) { return read_raw_page(fs_, kPath, n); }
  std::vector<std::string> values(PageNumber n, bool interior = false) {
    return page_values(page(n), 22, interior);
  }
  void expect_sound() {
    const auto problems = verify_key_file(*key_);
    EXPECT_TRUE(problems.empty()) << problems.front();
  }
  std::vector<std::string> names(int from, int to) {
    std::vector<std::string> v;
    for (int i = from; i <= to; ++i) v.push_back(cat(i));
    return v;
  }

  rt::MemFileSystem fs_;
  KeyShape shape_;
  std::unique_ptr<KeyFile> key_;
};

TEST_F(CategoryKey, NewFileIsTheEmptyTreeByteForByte) {
  auto bytes = fs_.contents(kPath);
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), 1024u);
  const std::vector<std::uint8_t> header(bytes->begin(), bytes->begin() + 35);
  const std::vector<std::uint8_t> expected = {
      1, 0, 0, 0,   // root 1
      0, 0, 0, 0,   // no entries
      1, 0, 0, 0,   // highest page 1
      1, 0, 0, 0,   // last leaf 1
      0, 0, 0, 0,   // last record
      0, 0, 0, 0,   // first record
      0, 0, 0, 0,   // no free pages
      0x60,         // NOCASE, not OPT, no DUP
      22,           // 499 div 22
      1,            // components
      22, 0,        // entry size
      1, 0};        // levels
  EXPECT_EQ(header, expected);
  EXPECT_TRUE(std::all_of(bytes->begin() + 35, bytes->end(), [](std::uint8_t b) { return b == 0; }));

  // And it reads back as such.
  KeyFile again(shape_);
  ASSERT_EQ(again.open(fs_, kPath, kOpenMode), err::kNone);
  EXPECT_EQ(again.header(), key_->header());
}

TEST_F(CategoryKey, TwentyThirdAscendingInsertStartsSecondLevel) {
  for (int i = 1; i <= 22; ++i) add(cat(i), i);
  EXPECT_EQ(key_->header().levels, 1);
  add(cat(23), 23);

  const KeyHeader& h = key_->header();
  EXPECT_EQ(h.root, 2u);
  EXPECT_EQ(h.levels, 2);
  EXPECT_EQ(h.highest, 3u);
  EXPECT_EQ(h.last_leaf, 3u);
  EXPECT_EQ(h.entries, 23u);
  EXPECT_EQ(h.first_record, 1u);
  EXPECT_EQ(h.last_record, 23u);

  EXPECT_EQ(values(1), names(1, 22));
  EXPECT_EQ(values(3), std::vector<std::string>{cat(23)});
  EXPECT_EQ(values(2, true), (std::vector<std::string>{"1:" + cat(22), "3:" + cat(23)}));
  const KeyPage p1 = page(1), p2 = page(2), p3 = page(3);
  EXPECT_EQ(p1.next(), 3u);
  EXPECT_EQ(p3.prev(), 1u);
  EXPECT_EQ(p1.parent(), 2u);
  EXPECT_EQ(p3.parent(), 2u);
  EXPECT_EQ(p2.parent(), 0u);
  EXPECT_EQ(fs_.contents(kPath)->size(), 4u * 512);
  expect_sound();
}

TEST_F(CategoryKey, FullLeftmostLeafPassesItsLastEntryToTheNextPage) {
  for (int i = 1; i <= 23; ++i) add(cat(i), i);
  add(cat(0), 100);  // below every entry

  EXPECT_EQ(values(1), names(0, 21));
  EXPECT_EQ(values(3), names(22, 23));
  EXPECT_EQ(values(2, true), (std::vector<std::string>{"1:" + cat(21), "3:" + cat(23)}));
  EXPECT_EQ(key_->header().first_record, 100u);
  EXPECT_EQ(key_->header().highest, 3u);
  expect_sound();
}

TEST_F(CategoryKey, FullLeafWithFullNeighbourSplitsLowerHalfToTheLeft) {
  for (int i = 1; i <= 44; ++i) add(cat(i), i);
  EXPECT_EQ(values(3), names(23, 44));  // both leaves full
  add(cat(0), 100);

  // New page 4 takes the lower half and the new entry, and is the leftmost leaf.
  std::vector<std::string> lower = names(0, 11);
  EXPECT_EQ(values(4), lower);
  EXPECT_EQ(values(1), names(12, 22));
  EXPECT_EQ(page(4).prev(), 0u);
  EXPECT_EQ(page(4).next(), 1u);
  EXPECT_EQ(page(1).prev(), 4u);
  EXPECT_EQ(page(4).parent(), 2u);
  EXPECT_EQ(values(2, true), (std::vector<std::string>{"4:" + cat(11), "1:" + cat(22), "3:" + cat(44)}));
  EXPECT_EQ(key_->header().first_record, 100u);
  expect_sound();
}

TEST_F(CategoryKey, EmptiedTreeReusesItsRootAndNeverShrinks) {
  for (int i = 1; i <= 60; ++i) add(cat(i), i);
  const PageNumber root = key_->header().root;
  const std::size_t size = fs_.contents(kPath)->size();
  ASSERT_GT(key_->header().levels, 1);

  for (int i = 60; i >= 1; --i) remove(cat(i), i);
  EXPECT_EQ(key_->header().entries, 0u);
  EXPECT_EQ(key_->header().first_record, 0u);
  EXPECT_EQ(key_->header().last_record, 0u);
  EXPECT_EQ(key_->header().last_leaf, 1u);
  EXPECT_EQ(fs_.contents(kPath)->size(), size);
  expect_sound();

  add(cat(7), 7);
  EXPECT_EQ(key_->header().root, root);
  EXPECT_EQ(key_->header().levels, 1);
  EXPECT_EQ(key_->header().last_leaf, root);
  EXPECT_EQ(values(root), std::vector<std::string>{cat(7)});
  EXPECT_EQ(page(root).next(), 0u);
  EXPECT_EQ(fs_.contents(kPath)->size(), size);
  expect_sound();

  // The tree grows again from the reused root.
  for (int i = 8; i <= 40; ++i) add(cat(i), i);
  expect_sound();
  EXPECT_EQ(testing::all_entries(*key_).size(), 34u);
}

TEST_F(CategoryKey, DeleteKeepsCopyOfLastEntryAndEmptyPagesGoToFreeList) {
  for (int i = 1; i <= 23; ++i) add(cat(i), i);
  remove(cat(5), 5);
  // Entries moved down; the slot after the count still holds the old last.
  const KeyPage p1 = page(1);
  EXPECT_EQ(p1.count(), 21);
  EXPECT_EQ(testing::value_text(p1.value(21, 22)), cat(22));
  EXPECT_EQ(testing::value_text(p1.value(20, 22)), cat(22));

  remove(cat(22), 22);  // last of its page: slot zeroed, separator follows
  EXPECT_EQ(values(2, true), (std::vector<std::string>{"1:" + cat(21), "3:" + cat(23)}));
  const KeyPage after = page(1);
  EXPECT_TRUE(std::all_of(after.slot(20, 22).begin(), after.slot(20, 22).end(), [](auto b) { return b == 0; }));

  remove(cat(23), 23);  // empties page 3, the last leaf
  EXPECT_EQ(key_->header().free_head, 3u);
  EXPECT_EQ(key_->header().last_leaf, 1u);
  EXPECT_EQ(key_->header().last_record, 21u);
  EXPECT_EQ(page(1).next(), 0u);
  EXPECT_EQ(values(2, true), std::vector<std::string>{"1:" + cat(21)});
  expect_sound();

  // The next new page comes from the free list: page 1 fills up again
  // (20 entries + 2), and the third append needs a page.
  for (int i = 30; i <= 32; ++i) add(cat(i), i);
  EXPECT_EQ(values(3), std::vector<std::string>{cat(32)});
  EXPECT_EQ(key_->header().free_head, 0u);
  EXPECT_EQ(key_->header().highest, 3u);
  expect_sound();
}

TEST_F(CategoryKey, SearchStatesAndValueOnlyDuplicateCheck) {
  for (int i : {10, 20, 30}) add(cat(i), i);
  struct Case {
    std::string name;
    RecordNumber rec;
    bool value_only;
    SearchState state;
    RecordNumber at;
  };
  const Case cases[] = {
      {cat(20), 0, false, SearchState::Found, 20},    // record 0: first of the value
      {cat(20), 20, false, SearchState::Found, 20},
      {cat(20), 5, false, SearchState::Greater, 20},  // equal value, higher record
      {cat(20), 25, false, SearchState::Greater, 30}, // passed over
      {cat(20), 25, true, SearchState::Found, 20},
      {cat(15), 0, false, SearchState::Greater, 20},
      {cat(31), 9, false, SearchState::PastEnd, 9},
  };
  for (const Case& c : cases) {
    KeyPosition pos;
    ASSERT_EQ(key_->search(key_->build_entry(text_record(c.name, 18), c.rec), c.value_only, pos), err::kNone);
    EXPECT_EQ(pos.state, c.state) << c.name << " " << c.rec;
    EXPECT_EQ(pos.record, c.at) << c.name << " " << c.rec;
  }

  // NOCASE: a name differing only in case is the same value.
  bool dup = false;
  ASSERT_EQ(key_->has_duplicate(key_->build_entry(text_record("cat020", 18), 99), 99, dup), err::kNone);
  EXPECT_TRUE(dup);
  ASSERT_EQ(key_->has_duplicate(key_->build_entry(text_record("Cat020", 18), 20), 20, dup), err::kNone);
  EXPECT_FALSE(dup);  // the record itself does not count
  RecordNumber first = 0;
  ASSERT_EQ(key_->find_value(key_->build_entry(text_record("cat030", 18), 0), first), err::kNone);
  EXPECT_EQ(first, 30u);
}

TEST_F(CategoryKey, CursorWalksBothWaysAndFindsItsPlaceAfterChanges) {
  for (int i = 1; i <= 50; ++i) add(cat(i * 2), i * 2);  // several leaves
  KeyCursor c;
  bool found = false;
  ASSERT_EQ(key_->first(c, found), err::kNone);
  ASSERT_TRUE(found);
  int steps = 1;
  while (true) {
    ASSERT_EQ(key_->next(c, found), err::kNone);
    if (!found) break;
    ++steps;
  }
  EXPECT_EQ(steps, 50);
  EXPECT_EQ(c.entry.record(), 100u);  // stays on the last entry
  ASSERT_EQ(key_->previous(c, found), err::kNone);
  EXPECT_EQ(c.entry.record(), 98u);

  // Position at 40, then change the tree under the cursor.
  SearchState st;
  ASSERT_EQ(key_->seek(key_->build_entry(text_record(cat(40), 18), 0), c, st), err::kNone);
  ASSERT_EQ(st, SearchState::Found);
  remove(cat(40), 40);  // the current entry goes away
  add(cat(41), 41);     // and one lands right after it
  ASSERT_EQ(key_->next(c, found), err::kNone);
  ASSERT_TRUE(found);
  EXPECT_EQ(c.entry.record(), 41u);
  ASSERT_EQ(key_->previous(c, found), err::kNone);
  EXPECT_EQ(c.entry.record(), 38u);

  // Splits of the next leaf while standing at the end of a leaf.
  ASSERT_EQ(key_->nth(22, c, found), err::kNone);
  ASSERT_TRUE(found);
  const RecordNumber at = c.entry.record();
  for (int i = 0; i < 30; ++i) add(cat(at) + "X" + std::to_string(i), 1000 + i);
  ASSERT_EQ(key_->next(c, found), err::kNone);
  ASSERT_TRUE(found);
  EXPECT_EQ(testing::value_text(c.entry.value()), cat(at) + "X0");

  // Past the end of a seek, previous gives the last entry.
  ASSERT_EQ(key_->seek(key_->build_entry(text_record("ZZZ", 18), 0), c, st), err::kNone);
  EXPECT_EQ(st, SearchState::PastEnd);
  ASSERT_EQ(key_->next(c, found), err::kNone);
  EXPECT_FALSE(found);
  ASSERT_EQ(key_->previous(c, found), err::kNone);
  EXPECT_EQ(c.entry.record(), 100u);
  expect_sound();
}

TEST_F(CategoryKey, OrdinalAndNthAgree) {
  for (int i = 1; i <= 70; ++i) add(cat(i), i);
  for (std::uint32_t n : {1u, 2u, 22u, 23u, 45u, 70u}) {
    KeyCursor c;
    bool found = false;
    ASSERT_EQ(key_->nth(n, c, found), err::kNone);
    ASSERT_TRUE(found) << n;
    EXPECT_EQ(c.entry.record(), n);
    std::uint32_t ord = 0;
    ASSERT_EQ(key_->ordinal(c.entry, ord), err::kNone);
    EXPECT_EQ(ord, n);
  }
  KeyCursor c;
  bool found = true;
  ASSERT_EQ(key_->nth(71, c, found), err::kNone);
  EXPECT_FALSE(found);
  std::uint32_t ord = 9;
  ASSERT_EQ(key_->ordinal(key_->build_entry(text_record(cat(5), 18), 6), ord), err::kNone);
  EXPECT_EQ(ord, 0u);
}

// --- opening and damaged files ----------------------------------------------------

TEST_F(CategoryKey, OpenReportsMissingShortAndForeignFiles) {
  for (int i = 1; i <= 30; ++i) add(cat(i), i);
  key_->close();
  const auto good = *fs_.contents(kPath);

  KeyFile k(shape_);
  EXPECT_EQ(k.open(fs_, "/data/NOPE.K01", kOpenMode), err::kKeyFileMustBeRebuilt);

  struct Case {
    const char* what;
    std::size_t offset;  // byte to change, or npos to cut the file
    std::size_t cut;
    std::uint8_t value;
    ErrorCode want;
  };
  const Case cases[] = {
      {"header cut short", std::string::npos, 20, 0, err::kKeyFileMustBeRebuilt},
      {"root page missing", std::string::npos, 700, 0, err::kKeyFileMustBeRebuilt},
      {"DUP flag added", keyfmt::kHdrFlags, 0, 0x70, err::kInvalidKeyFile},
      {"OPT declared in the file", keyfmt::kHdrFlags, 0, 0x20, err::kInvalidKeyFile},
      {"other entry size", keyfmt::kHdrEntrySize, 0, 23, err::kKeyFileMustBeRebuilt},
      {"root page zero", keyfmt::kHdrRoot, 0, 0, err::kKeyFileMustBeRebuilt},
      {"highest beyond the file", keyfmt::kHdrHighest, 0, 200, err::kKeyFileMustBeRebuilt},
      {"no levels", keyfmt::kHdrLevels, 0, 0, err::kKeyFileMustBeRebuilt},
      {"root count above capacity", 2 * 512 + keyfmt::kPageCount, 0, 23, err::kKeyFileMustBeRebuilt},
  };
  for (const Case& c : cases) {
    auto bytes = good;
    if (c.offset == std::string::npos) {
      bytes.resize(c.cut);
    } else {
      bytes[c.offset] = c.value;
    }
    fs_.add_file("/data/BAD.K01", bytes);
    KeyFile bad(shape_);
    EXPECT_EQ(bad.open(fs_, "/data/BAD.K01", kOpenMode), c.want) << c.what;
    EXPECT_FALSE(bad.is_open()) << c.what;
  }
}

TEST_F(CategoryKey, DamagedPagesGiveErrorsNotCrashes) {
  for (int i = 1; i <= 30; ++i) add(cat(i), i);  // root 2 over leaves 1 and 3
  key_->close();
  const auto good = *fs_.contents(kPath);

  struct Case {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
  };
  const Case cases[] = {
      {"leaf links back to itself", 1 * 512 + keyfmt::kPageNext, 1},
      {"leaf count above capacity", 3 * 512 + keyfmt::kPageCount, 200},
      {"child beyond the highest page", 2 * 512 + keyfmt::kPageEntries + 22, 77},
      {"child is page zero", 2 * 512 + keyfmt::kPageEntries, 0},
      {"last leaf links to the root", 3 * 512 + keyfmt::kPageNext, 2},
  };
  for (const Case& c : cases) {
    auto bytes = good;
    if (c.offset % 512 == keyfmt::kPageCount) {
      bytes[c.offset] = static_cast<std::uint8_t>(c.value);
    } else {
      codec::store_u32(bytes, c.offset, c.value);
    }
    fs_.add_file("/data/BAD.K01", bytes);
    KeyFile bad(shape_);
    ASSERT_EQ(bad.open(fs_, "/data/BAD.K01", kOpenMode), err::kNone) << c.what;
    // Reading everything, searching beyond the end and inserting must each
    // either work or report an error, and verify must name the damage.
    ErrorCode seen = err::kNone;
    KeyCursor cur;
    bool found = false;
    seen |= bad.first(cur, found);
    for (int guard = 0; found && guard < 100 && !seen; ++guard) seen |= bad.next(cur, found);
    KeyPosition pos;
    seen |= bad.search(bad.build_entry(text_record("ZZZ", 18), 1), false, pos);
    seen |= bad.insert(bad.build_entry(text_record("CAT015A", 18), 99));
    EXPECT_NE(seen, err::kNone) << c.what;
    EXPECT_FALSE(verify_key_file(bad).empty()) << c.what;
  }
}

TEST_F(CategoryKey, WriteFailuresAreReportedAsWriteErrors) {
  // A read-only handle cannot write: the DOS error comes back as a write error.
  add(cat(1), 1);
  key_->close();
  KeyFile ro(shape_);
  ASSERT_EQ(ro.open(fs_, kPath, rt::mode::kRead | rt::mode::kDenyNone), err::kNone);
  const ErrorCode e = ro.insert(ro.build_entry(text_record(cat(2), 18), 2));
  EXPECT_NE(e, err::kNone);
  EXPECT_TRUE(e < 19 || e == err::kAccessDenied) << e;
}

TEST_F(CategoryKey, EveryWriteGoesThroughTheWriteHook) {
  // Records what reaches the disk, as a transaction log would see it.
  struct Recorder : WriteHook {
    std::vector<std::pair<std::uint64_t, std::size_t>> writes;
    ErrorCode before_write(rt::File&, std::uint64_t offset, std::size_t length) override {
      writes.emplace_back(offset, length);
      return err::kNone;
    }
  } hook;
  for (int i = 1; i <= 22; ++i) add(cat(i), i);
  const auto before = *fs_.contents(kPath);
  WriteHook* previous = set_write_hook(&hook);
  add(cat(23), 23);  // a root split: three pages and the header
  set_write_hook(previous);
  const auto after = *fs_.contents(kPath);
  // Every byte that changed lies in a range the hook was told of.
  std::vector<bool> told(after.size(), false);
  for (auto [offset, length] : hook.writes)
    for (std::size_t b = offset; b < offset + length && b < told.size(); ++b) told[b] = true;
  for (std::size_t b = 0; b < after.size(); ++b)
    if (b >= before.size() || before[b] != after[b]) {
      ASSERT_TRUE(told[b]) << "byte " << b;
    }
  EXPECT_GE(hook.writes.size(), 4u);

  // A hook that refuses stops the write and its error comes back.
  struct Refuser : WriteHook {
    ErrorCode before_write(rt::File&, std::uint64_t, std::size_t) override { return err::kUnableToLogTransaction; }
  } refuse;
  previous = set_write_hook(&refuse);
  EXPECT_EQ(key_->insert(key_->build_entry(text_record(cat(24), 18), 24)), err::kUnableToLogTransaction);
  set_write_hook(previous);
  EXPECT_EQ(*fs_.contents(kPath), after);
  // The handle still matches the file and goes on working.
  EXPECT_EQ(key_->header().last_record, 23u);
  add(cat(24), 24);
  expect_sound();
}

TEST_F(CategoryKey, SharedHandleSeesAnotherHandlesChanges) {
  for (int i = 1; i <= 40; i += 2) add(cat(i), i);
  KeyFile other(shape_);
  ASSERT_EQ(other.open(fs_, kPath, kOpenMode), err::kNone);
  other.set_shared(true);
  KeyCursor c;
  SearchState st;
  ASSERT_EQ(other.seek(other.build_entry(text_record(cat(9), 18), 0), c, st), err::kNone);
  ASSERT_EQ(st, SearchState::Found);

  add(cat(10), 10);  // written through the first handle, into the cursor's leaf
  c.invalidate();    // the data file's change stamp told the reader
  bool found = false;
  ASSERT_EQ(other.next(c, found), err::kNone);
  ASSERT_TRUE(found);
  EXPECT_EQ(c.entry.record(), 10u);
  RecordNumber first = 0;
  ASSERT_EQ(other.find_value(other.build_entry(text_record(cat(10), 18), 0), first), err::kNone);
  EXPECT_EQ(first, 10u);
  EXPECT_EQ(other.entry_count(), 21u);
}

}  // namespace
}  // namespace vtl::store
