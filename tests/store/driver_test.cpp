// The record operations through the driver entry: reading, the SET forms
// and their first NEXT or PREVIOUS, EOF and BOF, writes and their key
// maintenance, and the file-level operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "store/io/codec.h"
#include "tests/store/data_support.h"

namespace vtl::store {
namespace {

using testing::StoreEnvironment;
using testing::bytes_of;
using B = std::vector<std::uint8_t>;
namespace n = app::names;

FileDeclaration& cat() { return app::medcategory(); }
KeyDeclaration& cat_key() { return app::key(n::kMcfMedcatorder); }
std::string cat_name() { return testing::text_of(cat(), n::kMcfMedcat); }

class CategoryTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::create_and_open(cat()); }
  // Adds the names in the order given: record 1 is the first.
  void add_all(std::initializer_list<const char*> names) {
    for (const char* nm : names) {
      testing::category(nm);
      ASSERT_EQ(add(cat()), err::kNone) << nm;
    }
  }
  // Reads with NEXT (or PREVIOUS) until error 33, the names read.
  std::vector<std::string> read_all(bool forward = true) {
    std::vector<std::string> out;
    for (int guard = 0; guard < 1000; ++guard) {
      ErrorCode e = forward ? next(cat()) : previous(cat());
      if (e != err::kNone) {
        EXPECT_EQ(e, err::kRecordNotAvailable);
        break;
      }
      out.push_back(cat_name());
    }
    return out;
  }
  StoreEnvironment env;
};

using Names = std::vector<std::string>;

TEST_F(CategoryTest, GetFormsAndTheirErrors) {
  add_all({"Dental", "Vision", "Allergy"});
  testing::category("vision");  // keys ignore case
  ASSERT_EQ(get(cat(), cat_key()), err::kNone);
  EXPECT_EQ(cat_name(), "Vision");
  EXPECT_EQ(pointer(cat()), 2u);
  EXPECT_EQ(pointer(cat(), cat_key()), 3u);
  EXPECT_EQ(bytes(cat()), 18u);

  // GET by record number 0 clears the current record.
  EXPECT_EQ(get(cat(), RecordNumber{0}), err::kRecordNotFound);
  EXPECT_EQ(pointer(cat()), 0u);
  EXPECT_EQ(position(cat()), "");
  EXPECT_EQ(position(cat(), cat_key()), "");
  EXPECT_EQ(bytes(cat()), 137u + 3 * 23);  // the file size without a current record
  EXPECT_EQ(put(cat()), err::kRecordNotAvailable);
  EXPECT_EQ(erase(cat()), err::kRecordNotAvailable);

  EXPECT_EQ(get(cat(), RecordNumber{4}), err::kRecordNotFound);
  testing::category("Surgery");
  EXPECT_EQ(get(cat(), cat_key()), err::kRecordNotFound);
  EXPECT_EQ(get_ordinal(cat(), cat_key(), 1), err::kNone);
  EXPECT_EQ(cat_name(), "Allergy");
  EXPECT_EQ(get_ordinal(cat(), cat_key(), 4), err::kRecordNotFound);
  EXPECT_EQ(get_ordinal(cat(), cat_key(), 0), err::kRecordNotFound);

  ASSERT_EQ(get(cat(), RecordNumber{1}), err::kNone);
  ASSERT_EQ(erase(cat()), err::kNone);
  EXPECT_EQ(get(cat(), RecordNumber{1}), err::kRecordNotFound);  // deleted
  EXPECT_EQ(records(cat()), 2u);
  EXPECT_EQ(records(cat(), cat_key()), 2u);
}

TEST_F(CategoryTest, NextWithoutSetAndEofBofBeforeAnySet) {
  EXPECT_TRUE(eof(cat()));
  EXPECT_TRUE(bof(cat()));
  EXPECT_EQ(next(cat()), err::kRecordNotAvailable);
  add_all({"A"});
  EXPECT_EQ(next(cat()), err::kRecordNotAvailable);
  EXPECT_EQ(previous(cat()), err::kRecordNotAvailable);
  EXPECT_EQ(skip(cat(), 1), err::kRecordNotAvailable);
}

// What the first NEXT and the first PREVIOUS after each SET form read, and
// the EOF and BOF flags between the SET and the read.
TEST_F(CategoryTest, SetFormsAndTheirFirstRead) {
  // Records 1..5: C, A, E, B, D; record 3 deleted, so live: C A B D.
  add_all({"C", "A", "E", "B", "D"});
  ASSERT_EQ(get(cat(), RecordNumber{3}), err::kNone);
  ASSERT_EQ(erase(cat()), err::kNone);

  struct Case {
    const char* name;
    std::function<ErrorCode()> set;
    const char* first_next;      // "" when NEXT gives 33
    const char* first_previous;  // "" when PREVIOUS gives 33
    bool eof, bof;               // between the SET and the read
  };
  auto value = [](const char* v) { testing::category(v); };
  const Case cases[] = {
      {"record order from start", [] { return set_record_order(cat()); }, "C", "D", false, false},
      {"record order from 3 (deleted)", [] { return set_record_order_from(cat(), 3); }, "B", "A", false, false},
      {"record order from 5", [] { return set_record_order_from(cat(), 5); }, "D", "D", true, false},
      {"record order from 1", [] { return set_record_order_from(cat(), 1); }, "C", "C", false, true},
      {"record order from 0 is from start", [] { return set_record_order_from(cat(), 0); }, "C", "D", false, false},
      {"record order by key B", [&] { value("B"); return set_record_order_by_key(cat(), cat_key()); }, "B", "B", false, false},
      // BB lies between B (4) and C (1): NEXT reads C; PREVIOUS the record
      // below C's number, which is none.
      {"record order by key BB", [&] { value("BB"); return set_record_order_by_key(cat(), cat_key()); }, "C", "", false, false},
      {"record order by key Z", [&] { value("Z"); return set_record_order_by_key(cat(), cat_key()); }, "", "D", true, false},
      {"key order from start", [] { return set_key_order(cat(), cat_key()); }, "A", "D", false, false},
      {"key order from value b", [&] { value("b"); return set_key_order_by_value(cat(), cat_key()); }, "B", "B", false, false},
      {"key order from value BB", [&] { value("BB"); return set_key_order_by_value(cat(), cat_key()); }, "C", "B", false, false},
      {"key order from value Z", [&] { value("Z"); return set_key_order_by_value(cat(), cat_key()); }, "", "D", true, false},
      {"key order from value 0", [&] { value("0"); return set_key_order_by_value(cat(), cat_key()); }, "A", "", false, true},
      {"key order from ordinal 2", [] { return set_key_order_from_ordinal(cat(), cat_key(), 2); }, "B", "B", false, false},
      {"key order from ordinal 9", [] { return set_key_order_from_ordinal(cat(), cat_key(), 9); }, "D", "D", true, false},
      {"key order from ordinal 0", [] { return set_key_order_from_ordinal(cat(), cat_key(), 0); }, "A", "D", false, true},
      // Value B with record number 5: B is record 4, so the entry lies just
      // above it.
      {"key order from entry B/5", [&] { value("B"); return set_key_order_by_entry(cat(), cat_key(), 5); }, "C", "B", false, false},
      {"key order from entry B/4", [&] { value("B"); return set_key_order_by_entry(cat(), cat_key(), 4); }, "B", "B", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool forward : {true, false}) {
      ASSERT_EQ(c.set(), err::kNone);
      EXPECT_EQ(eof(cat()), c.eof);
      EXPECT_EQ(bof(cat()), c.bof);
      const char* want = forward ? c.first_next : c.first_previous;
      ErrorCode e = forward ? next(cat()) : previous(cat());
      if (*want == '\0') {
        EXPECT_EQ(e, err::kRecordNotAvailable) << (forward ? "NEXT" : "PREVIOUS");
      } else {
        EXPECT_EQ(e, err::kNone) << (forward ? "NEXT" : "PREVIOUS");
        EXPECT_EQ(cat_name(), want) << (forward ? "NEXT" : "PREVIOUS");
      }
    }
  }
}

TEST_F(CategoryTest, SequencesAndTheirFlags) {
  // An empty file: both flags at every SET.
  ASSERT_EQ(set_record_order(cat()), err::kNone);
  EXPECT_TRUE(eof(cat()) && bof(cat()));
  ASSERT_EQ(set_key_order(cat(), cat_key()), err::kNone);
  EXPECT_TRUE(eof(cat()) && bof(cat()));
  EXPECT_EQ(next(cat()), err::kRecordNotAvailable);
  EXPECT_TRUE(eof(cat()) && bof(cat()));

  add_all({"C", "A", "B"});
  // Key order: EOF when NEXT reads the last entry, BOF when PREVIOUS reads
  // the first.
  ASSERT_EQ(set_key_order(cat(), cat_key()), err::kNone);
  EXPECT_FALSE(eof(cat()) || bof(cat()));
  Names seen;
  std::vector<std::pair<bool, bool>> flags;
  while (!eof(cat())) {
    ASSERT_EQ(next(cat()), err::kNone);
    seen.push_back(cat_name());
    flags.emplace_back(eof(cat()), bof(cat()));
  }
  EXPECT_EQ(seen, (Names{"A", "B", "C"}));
  EXPECT_EQ(flags, (std::vector<std::pair<bool, bool>>{{false, false}, {false, false}, {true, false}}));
  EXPECT_EQ(next(cat()), err::kRecordNotAvailable);
  EXPECT_TRUE(eof(cat()));
  EXPECT_EQ(pointer(cat()), 0u);
  // After running past the end, PREVIOUS comes back to the last entry.
  ASSERT_EQ(previous(cat()), err::kNone);
  EXPECT_EQ(cat_name(), "C");
  EXPECT_EQ(read_all(false), (Names{"B", "A"}));
  EXPECT_TRUE(bof(cat()));
  EXPECT_FALSE(eof(cat()));

  // Record order: EOF at the highest written record.
  ASSERT_EQ(set_record_order(cat()), err::kNone);
  EXPECT_EQ(read_all(), (Names{"C", "A", "B"}));
  EXPECT_TRUE(eof(cat()));
  ASSERT_EQ(set_record_order(cat()), err::kNone);
  EXPECT_EQ(read_all(false), (Names{"B", "A", "C"}));
  EXPECT_TRUE(bof(cat()));

  // SKIP moves without reading: SET, SKIP 1, NEXT reads the second entry.
  ASSERT_EQ(set_key_order(cat(), cat_key()), err::kNone);
  ASSERT_EQ(skip(cat(), 1), err::kNone);
  EXPECT_EQ(pointer(cat()), 0u);  // nothing read
  ASSERT_EQ(next(cat()), err::kNone);
  EXPECT_EQ(cat_name(), "B");
  ASSERT_EQ(skip(cat(), -1), err::kNone);
  EXPECT_EQ(cat_name(), "B");  // the buffer is untouched
  ASSERT_EQ(next(cat()), err::kNone);
  EXPECT_EQ(cat_name(), "B");
  ASSERT_EQ(set_record_order(cat()), err::kNone);
  ASSERT_EQ(skip(cat(), 2), err::kNone);
  ASSERT_EQ(next(cat()), err::kNone);
  EXPECT_EQ(cat_name(), "B");
  EXPECT_EQ(skip(cat(), 0), err::kNone);
}

TEST_F(CategoryTest, PositionAndReset) {
  add_all({"C", "A", "B"});
  testing::category("B");
  ASSERT_EQ(get(cat(), cat_key()), err::kNone);
  const std::string rec_pos = position(cat());
  EXPECT_EQ(rec_pos, std::string("\x03\0\0\0", 4));
  const std::string key_pos = position(cat(), cat_key());
  ASSERT_EQ(key_pos.size(), 22u);  // record number and 18-byte value
  EXPECT_EQ(key_pos.substr(0, 4), rec_pos);
  EXPECT_EQ(key_pos.substr(4), "B" + std::string(17, ' '));

  testing::category("zzz");
  ASSERT_EQ(reset(cat(), cat_key(), key_pos), err::kNone);
  ASSERT_EQ(next(cat()), err::kNone);
  EXPECT_EQ(cat_name(), "B");
  ASSERT_EQ(next(cat()), err::kNone);
  EXPECT_EQ(cat_name(), "C");
  ASSERT_EQ(reset(cat(), rec_pos), err::kNone);
  ASSERT_EQ(previous(cat()), err::kNone);
  EXPECT_EQ(cat_name(), "B");
  ASSERT_EQ(previous(cat()), err::kNone);
  EXPECT_EQ(cat_name(), "A");
}

TEST_F(CategoryTest, DuplicateKeys) {
  add_all({"Dental", "Vision"});
  const B before = bytes_of(env.mem(), "MEDCATEG.DAT");
  testing::category("DENTAL");
  EXPECT_TRUE(duplicate(cat(), cat_key()));
  EXPECT_TRUE(duplicate_any(cat()));
  EXPECT_EQ(add(cat()), err::kCreatesDuplicateKey);
  EXPECT_EQ(bytes_of(env.mem(), "MEDCATEG.DAT"), before);
  EXPECT_EQ(records(cat()), 2u);
  // The record compared with itself does not count.
  ASSERT_EQ(get(cat(), cat_key()), err::kNone);
  EXPECT_FALSE(duplicate(cat(), cat_key()));
  testing::category("Vision");
  EXPECT_EQ(put(cat()), err::kCreatesDuplicateKey);
  EXPECT_EQ(bytes_of(env.mem(), "MEDCATEG.DAT"), before);
  EXPECT_EQ(pointer(cat()), 0u);  // a failed write leaves no current record
  testing::category("Dentist");
  EXPECT_FALSE(duplicate(cat(), cat_key()));
}

TEST_F(CategoryTest, DeleteThenNextContinuesAfterTheDeletedEntry) {
  add_all({"E", "A", "D", "B", "C"});
  ASSERT_EQ(set_key_order(cat(), cat_key()), err::kNone);
  Names kept;
  while (next(cat()) == err::kNone) {
    const std::string nm = cat_name();
    if (nm == "B" || nm == "C" || nm == "E") {
      ASSERT_EQ(erase(cat()), err::kNone) << nm;
      if (nm == "E") {
        EXPECT_TRUE(eof(cat()));
      }
    } else {
      kept.push_back(nm);
    }
  }
  EXPECT_EQ(kept, (Names{"A", "D"}));
  ASSERT_EQ(set_key_order(cat(), cat_key()), err::kNone);
  EXPECT_EQ(read_all(), (Names{"A", "D"}));
  // Backwards, deleting the first entry sets BOF.
  ASSERT_EQ(set_key_order(cat(), cat_key()), err::kNone);
  ASSERT_EQ(next(cat()), err::kNone);
  ASSERT_EQ(erase(cat()), err::kNone);
  EXPECT_TRUE(bof(cat()));
  ASSERT_EQ(next(cat()), err::kNone);
  EXPECT_EQ(cat_name(), "D");
}

// A PUT that changes no key field rewrites the record and nothing else.
TEST_F(CategoryTest, PutWithoutKeyChangeLeavesKeysAndHeaderAlone) {
  FileDeclaration& h = app::medhistory();
  testing::create_and_open(h);
  testing::history("P1", "Dental", 70000, "cleaning");
  ASSERT_EQ(add(h), err::kNone);
  const B k1 = bytes_of(env.mem(), "MEDHISTO.K01"), k2 = bytes_of(env.mem(), "MEDHISTO.K02"),
          k3 = bytes_of(env.mem(), "MEDHISTO.K03");
  const B data = bytes_of(env.mem(), "MEDHISTO.DAT");
  // A later clock: a header written again would carry a new time stamp.
  constexpr std::int32_t kLater = testing::kNow + 6000;
  rt::set_fixed_clock_time(kLater);
  testing::set_text(h, n::kMhfWhat, "filling");
  ASSERT_EQ(put(h), err::kNone);
  EXPECT_EQ(bytes_of(env.mem(), "MEDHISTO.K01"), k1);
  EXPECT_EQ(bytes_of(env.mem(), "MEDHISTO.K02"), k2);
  EXPECT_EQ(bytes_of(env.mem(), "MEDHISTO.K03"), k3);
  const B after = bytes_of(env.mem(), "MEDHISTO.DAT");
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 346, after.begin()));  // header as it was
  EXPECT_NE(after, data);
  testing::history("", "", 0);
  ASSERT_EQ(get(h, RecordNumber{1}), err::kNone);
  EXPECT_EQ(testing::text_of(h, n::kMhfWhat), "filling");
  // Changing a key field rewrites the keys that contain it, and the header.
  testing::set_text(h, n::kMhfPersonid, "P2");
  ASSERT_EQ(put(h), err::kNone);
  EXPECT_NE(bytes_of(env.mem(), "MEDHISTO.K01"), k1);
  EXPECT_EQ(bytes_of(env.mem(), "MEDHISTO.K02"), k2);
  EXPECT_NE(bytes_of(env.mem(), "MEDHISTO.K03"), k3);
  const B stamped = bytes_of(env.mem(), "MEDHISTO.DAT");
  EXPECT_EQ(codec::load_u32(stamped, 75), static_cast<std::uint32_t>(kLater));
  EXPECT_EQ(codec::load_u32(stamped, 79), static_cast<std::uint32_t>(testing::kToday));
}

// The rename loop: every history entry of one person is rewritten with a
// new person while the loop follows the person's key; NEXT after each PUT
// goes on from the entry's old place, so every entry is reached, whether
// the new value sorts after the old one or before it.
int count_person(FileDeclaration& h, KeyDeclaration& k, std::string_view id) {
  int c = 0;
  EXPECT_EQ(set_key_order(h, k), err::kNone);
  while (next(h) == err::kNone) c += testing::text_of(h, n::kMhfPersonid) == id;
  return c;
}

TEST(DriverRename, LoopRewritingTheFollowedKeyReachesEveryEntry) {
  StoreEnvironment env;
  FileDeclaration& h = app::medhistory();
  KeyDeclaration& by_person = app::key(n::kMhfPersidorder);
  testing::create_and_open(h);
  // 120 entries of OLD among 180 others, over several leaf pages.
  const char* ids[] = {"OLD", "OLD", "ALP", "QUE", "ZED"};
  for (int i = 0; i < 300; ++i) {
    testing::history(ids[i % 5], "Dental", 70000 + (i * 37) % 500);
    ASSERT_EQ(add(h), err::kNone);
  }
  const std::pair<const char*, const char*> passes[] = {{"OLD", "QUE"}, {"QUE", "AAA"}};
  for (auto [from, to] : passes) {
    SCOPED_TRACE(std::string(from) + " -> " + to);
    const int from_count = count_person(h, by_person, from);
    const int to_count = count_person(h, by_person, to);
    testing::history(from, "", 0);
    ASSERT_EQ(set_key_order_by_value(h, by_person), err::kNone);
    int renamed = 0;
    while (next(h) == err::kNone && testing::text_of(h, n::kMhfPersonid) == from) {
      testing::set_text(h, n::kMhfPersonid, to);
      ASSERT_EQ(put(h), err::kNone);
      ++renamed;
    }
    EXPECT_EQ(renamed, from_count);
    EXPECT_EQ(count_person(h, by_person, from), 0);
    EXPECT_EQ(count_person(h, by_person, to), to_count + from_count);
  }
}

TEST_F(CategoryTest, RecordsOfSlotsAndDeleted) {
  for (int i = 0; i < 10; ++i) {
    testing::category("C" + std::to_string(i));
    ASSERT_EQ(add(cat()), err::kNone);
  }
  for (RecordNumber r : {2u, 5u, 9u}) {
    ASSERT_EQ(get(cat(), r), err::kNone);
    ASSERT_EQ(erase(cat()), err::kNone);
  }
  EXPECT_EQ(records(cat()), 7u);
  EXPECT_EQ(records(cat(), cat_key()), 7u);
}

TEST_F(CategoryTest, PackRenumbersAndRebuildsKeys) {
  add_all({"E", "A", "D", "B", "C"});
  for (RecordNumber r : {1u, 4u}) {
    ASSERT_EQ(get(cat(), r), err::kNone);
    ASSERT_EQ(erase(cat()), err::kNone);
  }
  ASSERT_EQ(pack(cat()), err::kNone);
  EXPECT_EQ(bytes_of(env.mem(), "MEDCATEG.DAT").size(), 137u + 3 * 23);
  EXPECT_FALSE(env.mem().exists("MEDCATEG.T00"));
  EXPECT_EQ(records(cat()), 3u);
  ASSERT_EQ(set_record_order(cat()), err::kNone);
  EXPECT_EQ(read_all(), (Names{"A", "D", "C"}));
  testing::category("C");
  ASSERT_EQ(get(cat(), cat_key()), err::kNone);
  EXPECT_EQ(pointer(cat()), 3u);
  ASSERT_EQ(set_key_order(cat(), cat_key()), err::kNone);
  EXPECT_EQ(read_all(), (Names{"A", "C", "D"}));
  const B d = bytes_of(env.mem(), "MEDCATEG.DAT");
  EXPECT_EQ(codec::load_u32(d, 25), 3u);  // highest
  EXPECT_EQ(codec::load_u32(d, 29), 1u);  // lowest
  EXPECT_EQ(codec::load_u32(d, 33), 0u);  // free head
  EXPECT_EQ(codec::load_u32(d, 9), 0u);   // deleted
}

TEST(DriverPack, MemoChainsMoveWithTheirRecords) {
  StoreEnvironment env;
  FileDeclaration& p = app::medperson();
  testing::create_and_open(p);
  const std::string long_note = std::string(260, 'L');
  testing::person("Gone", "A", "1", std::string(400, 'g'));
  ASSERT_EQ(add(p), err::kNone);
  testing::person("Kept", "B", "2", long_note);
  ASSERT_EQ(add(p), err::kNone);
  testing::person("Also", "C", "3", "short");
  ASSERT_EQ(add(p), err::kNone);
  ASSERT_EQ(get(p, RecordNumber{1}), err::kNone);
  ASSERT_EQ(erase(p), err::kNone);
  ASSERT_EQ(pack(p), err::kNone);
  EXPECT_EQ(bytes_of(env.mem(), "MEDPERSO.MEM").size(), 6u + 3 * 256);
  EXPECT_FALSE(env.mem().exists("MEDPERSO.M00"));
  ASSERT_EQ(get(p, RecordNumber{1}), err::kNone);
  EXPECT_EQ(testing::text_of(p, n::kMpfLastname), "Kept");
  EXPECT_EQ(p.memo()->buffer, long_note + std::string(230, ' '));
  ASSERT_EQ(get(p, RecordNumber{2}), err::kNone);
  EXPECT_EQ(p.memo()->buffer.substr(0, 6), "short ");
  testing::person("", "", "3");
  ASSERT_EQ(get(p, app::key(n::kMpfNumberorder)), err::kNone);
  EXPECT_EQ(pointer(p), 2u);
}

TEST_F(CategoryTest, EmptyCutsEveryFile) {
  add_all({"A", "B"});
  ASSERT_EQ(empty(cat()), err::kNone);
  EXPECT_EQ(bytes_of(env.mem(), "MEDCATEG.DAT").size(), 137u);
  EXPECT_EQ(bytes_of(env.mem(), "MEDCATEG.K01").size(), 1024u);
  EXPECT_EQ(records(cat()), 0u);
  ASSERT_EQ(set_key_order(cat(), cat_key()), err::kNone);
  EXPECT_TRUE(eof(cat()));
  add_all({"C"});
  EXPECT_EQ(pointer(cat()), 1u);
}

TEST_F(CategoryTest, BuildRecreatesAMissingKey) {
  add_all({"C", "A", "B"});
  ASSERT_EQ(close(cat()), err::kNone);
  env.mem().remove("MEDCATEG.K01");
  EXPECT_EQ(open(cat()), err::kKeyFileMustBeRebuilt);
  ASSERT_EQ(build(cat()), err::kNone);  // of a closed file
  EXPECT_FALSE(is_open(cat()));
  ASSERT_EQ(open(cat()), err::kNone);
  ASSERT_EQ(set_key_order(cat(), cat_key()), err::kNone);
  EXPECT_EQ(read_all(), (Names{"A", "B", "C"}));
  // Of one key of an open file, after APPEND, which leaves the keys alone.
  testing::category("0");
  ASSERT_EQ(append(cat()), err::kNone);
  EXPECT_EQ(records(cat(), cat_key()), 3u);
  ASSERT_EQ(build(cat(), cat_key()), err::kNone);
  ASSERT_EQ(set_key_order(cat(), cat_key()), err::kNone);
  EXPECT_EQ(read_all(), (Names{"0", "A", "B", "C"}));
}

TEST(DriverBuildIndex, FromAFieldList) {
  StoreEnvironment env;
  // MEDHISTORY with a fourth, run-time index.
  FileDeclaration f = app::medhistory();
  f.open_state = nullptr;
  std::vector<KeyDeclaration> keys(f.keys.begin(), f.keys.end());
  for (auto& k : keys) k.state = nullptr;
  keys.push_back({"MHF:RUNTIME", keyattr::kIndex, {}, nullptr});
  f.keys = keys;
  ASSERT_EQ(create(f), err::kNone);
  ASSERT_EQ(open(f), err::kNone);
  for (auto [id, what] : {std::pair{"P1", "zeta"}, {"P2", "alpha"}, {"P3", "mid"}}) {
    clear_record(f);
    testing::set_text(f, n::kMhfPersonid, id);
    testing::set_text(f, n::kMhfWhat, what);
    ASSERT_EQ(add(f), err::kNone);
  }
  KeyDeclaration& index = f.keys[3];
  // An index never built cannot be followed.
  EXPECT_EQ(set_key_order(f, index), err::kFileNotFound);
  EXPECT_EQ(next(f), err::kInvalidKeyFile);
  for (const char* bad : {"", " , ", "MHF:NOPE", "MHF:WHAT,OTHER"})
    EXPECT_EQ(build_index(f, index, bad), err::kInvalidIndexString) << bad;
  ASSERT_EQ(build_index(f, index, "+mhf:what, -MHF:PERSONID"), err::kNone);
  ASSERT_EQ(set_key_order(f, index), err::kNone);
  std::vector<std::string> order;
  while (next(f) == err::kNone) order.push_back(testing::text_of(f, n::kMhfWhat));
  EXPECT_EQ(order, (std::vector<std::string>{"alpha", "mid", "zeta"}));
  ASSERT_EQ(close(f), err::kNone);
  EXPECT_FALSE(env.mem().exists("MEDHISTO.I04"));  // the temporary file goes with CLOSE
}

TEST(DriverFiles, CopyRenameRemove) {
  StoreEnvironment env;
  FileDeclaration& f = app::medperson();
  testing::create_and_open(f);
  testing::person("A", "B", "1", "memo");
  ASSERT_EQ(add(f), err::kNone);
  EXPECT_EQ(copy(f, "BACKUP"), err::kFileAlreadyOpen);
  ASSERT_EQ(close(f), err::kNone);
  ASSERT_EQ(copy(f, "BACKUP"), err::kNone);
  for (const char* p : {"BACKUP.DAT", "BACKUP.MEM", "BACKUP.K01", "BACKUP.K02"})
    EXPECT_EQ(bytes_of(env.mem(), p), bytes_of(env.mem(), std::string("MEDPERSO") + (p + 6))) << p;
  env.mem().make_directory("SAVE");
  ASSERT_EQ(copy(f, "SAVE"), err::kNone);
  EXPECT_TRUE(env.mem().exists("SAVE/MEDPERSO.DAT"));
  EXPECT_TRUE(env.mem().exists("SAVE/MEDPERSO.K02"));
  // A long target is cut to 79 characters before ".DAT" is added.
  const std::string long_target(90, 'T');
  ASSERT_EQ(copy(f, long_target), err::kNone);
  EXPECT_TRUE(env.mem().exists(std::string(79, 'T') + ".DAT"));
  EXPECT_TRUE(env.mem().exists(std::string(79, 'T') + ".MEM"));
  // Renaming onto an existing file fails with 300 + the DOS error.
  EXPECT_EQ(rename(f, "BACKUP.DAT"), err::kDosSetBase + rt::dos::kAccessDenied.number());
  ASSERT_EQ(rename(f, "OTHER"), err::kNone);
  EXPECT_FALSE(env.mem().exists("MEDPERSO.DAT"));
  EXPECT_TRUE(env.mem().exists("OTHER.K01"));
  EXPECT_EQ(open(f), err::kFileNotFound);
  ASSERT_EQ(rename(f, "OTHER"), err::kDosSetBase + rt::dos::kFileNotFound.number());
  ASSERT_EQ(copy(f, "x"), err::kDosSetBase + rt::dos::kFileNotFound.number());
  // REMOVE takes every piece.
  FileDeclaration& c = app::medcategory();
  ASSERT_EQ(create(c), err::kNone);
  ASSERT_EQ(remove(c), err::kNone);
  EXPECT_FALSE(env.mem().exists("MEDCATEG.DAT"));
  EXPECT_FALSE(env.mem().exists("MEDCATEG.K01"));
  EXPECT_EQ(remove(c), err::kFileNotFound);
}

TEST_F(CategoryTest, StreamDefersCommitsUntilFlush) {
  rt::MemFileSystem& m = env.mem();
  add_all({"A"});
  const auto before = m.committed_contents("MEDCATEG.DAT");
  ASSERT_TRUE(before.has_value());
  ASSERT_EQ(stream(cat()), err::kNone);
  add_all({"B"});
  // Nothing of B is committed yet (its slot and the header may still be
  // held in memory), but reading sees it.
  EXPECT_EQ(m.committed_contents("MEDCATEG.DAT"), before);
  EXPECT_EQ(records(cat()), 2u);
  ASSERT_EQ(get(cat(), RecordNumber{2}), err::kNone);
  ASSERT_EQ(flush(cat()), err::kNone);
  EXPECT_EQ(m.committed_contents("MEDCATEG.DAT"), m.contents("MEDCATEG.DAT"));
  EXPECT_EQ(m.committed_contents("MEDCATEG.DAT")->size(), before->size() + 23);
  EXPECT_EQ(m.committed_contents("MEDCATEG.K01"), m.contents("MEDCATEG.K01"));
  add_all({"C"});
  EXPECT_EQ(m.committed_contents("MEDCATEG.DAT"), m.contents("MEDCATEG.DAT"));
}

TEST_F(CategoryTest, HoldReleaseAndLockOfAFileNotShared) {
  add_all({"A", "B"});
  auto status = [&](RecordNumber r) { return bytes_of(env.mem(), "MEDCATEG.DAT").at(137 + (r - 1) * 23); };
  ASSERT_EQ(hold(cat()), err::kNone);
  ASSERT_EQ(get(cat(), RecordNumber{1}), err::kNone);
  EXPECT_EQ(status(1), 0x41);
  ASSERT_EQ(get(cat(), RecordNumber{2}), err::kNone);  // reading another releases
  EXPECT_EQ(status(1), 0x01);
  EXPECT_EQ(status(2), 0x01);                          // not armed any more
  ASSERT_EQ(hold(cat(), 20), err::kNone);
  ASSERT_EQ(get(cat(), RecordNumber{2}), err::kNone);
  EXPECT_EQ(status(2), 0x41);
  ASSERT_EQ(release(cat()), err::kNone);
  EXPECT_EQ(status(2), 0x01);
  ASSERT_EQ(hold(cat()), err::kNone);
  ASSERT_EQ(get(cat(), RecordNumber{2}), err::kNone);
  ASSERT_EQ(put(cat()), err::kNone);  // PUT clears the held bit
  EXPECT_EQ(status(2), 0x05);
  // LOCK of a file opened deny-write succeeds and sets nothing on disk.
  const B before = bytes_of(env.mem(), "MEDCATEG.DAT");
  EXPECT_EQ(lock(cat()), err::kNone);
  EXPECT_EQ(lock(cat()), err::kNone);
  EXPECT_EQ(unlock(cat()), err::kNone);
  EXPECT_EQ(bytes_of(env.mem(), "MEDCATEG.DAT"), before);
}

TEST_F(CategoryTest, OperationCodesAliasesAndNoActions) {
  testing::category("A");
  EXPECT_EQ(file_driver(0x33, cat()).value, 0u);  // as ADD
  EXPECT_EQ(records(cat()), 1u);
  testing::category("B");
  EXPECT_EQ(file_driver(0x3B, cat()).value, 0u);  // as APPEND
  EXPECT_EQ(records(cat()), 2u);
  EXPECT_EQ(records(cat(), cat_key()), 1u);
  EXPECT_EQ(file_driver(0x35, cat(), DriverArgs{nullptr, 1, {}}).value, 0u);  // as GET
  EXPECT_EQ(cat_name(), "A");
  testing::set_text(cat(), n::kMcfMedcat, "A2");
  EXPECT_EQ(file_driver(0x36, cat()).value, 0u);  // as PUT
  EXPECT_EQ(file_driver(0x37, cat()).value, 0u);
  // No action, no error, the previous error kept.
  EXPECT_EQ(get(cat(), RecordNumber{0}), err::kRecordNotFound);
  for (std::uint8_t code : {0x22, 0x23, 0x27, 0x3A}) {
    EXPECT_EQ(file_driver(code, cat()).value, 0u);
    EXPECT_EQ(error_code(), err::kRecordNotFound);
  }
  EXPECT_EQ(file_driver(0x41, cat()).value, err::kUnsupportedDriverFunction);
  EXPECT_EQ(file_driver(0x00, cat()).value, err::kUnsupportedDriverFunction);
  EXPECT_EQ(driver_option("RECOVER=50"), "50");
  EXPECT_EQ(driver_option("OTHER"), "");
}


// On a closed file every code answers 37 except the file-level operations
// and the codes of no action.
TEST(DriverClosedFile, OnlyFileLevelOperationsWorkWithoutOpen) {
  const std::set<int> work_closed = {0x03, 0x06, 0x09, 0x0A, 0x17, 0x19, 0x25, 0x26, 0x30, 0x3C};
  const std::set<int> no_action = {0x22, 0x23, 0x27, 0x3A};
  for (int code = 0x01; code <= 0x40; ++code) {
    SCOPED_TRACE(code);
    StoreEnvironment env;
    ASSERT_EQ(create(cat()), err::kNone);
    const DriverArgs args{&cat_key(), 1, "OTHER"};
    const std::uint32_t v = file_driver(static_cast<std::uint8_t>(code), cat(), args).value;
    if (work_closed.contains(code) || no_action.contains(code)) {
      EXPECT_NE(v, err::kFileNotOpen);
      EXPECT_NE(error_code(), err::kFileNotOpen);
    } else {
      EXPECT_EQ(v, err::kFileNotOpen);
      EXPECT_EQ(error_code(), err::kFileNotOpen);
    }
  }
}

// The queries EOF, BOF, POINTER and RECORDS of the file, NAME and the
// driver option keep the error before them; every other operation clears it.
TEST_F(CategoryTest, QueriesKeepTheErrorBeforeThemOthersClearIt) {
  add_all({"A"});
  const struct {
    Op op;
    bool keeps;
  } cases[] = {
      {Op::Eof, true},         {Op::Bof, true},          {Op::Pointer, true},
      {Op::Records, true},     {Op::Name, true},         {Op::DriverOption, true},
      {Op::PointerKey, false}, {Op::RecordsKey, false},  {Op::Position, false},
      {Op::PositionKey, false}, {Op::Bytes, false},      {Op::DuplicateKey, false},
      {Op::SetKeyOrder, false}, {Op::Stream, false},     {Op::Lock, false},
      {Op::Release, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op));
    ASSERT_EQ(get(cat(), RecordNumber{0}), err::kRecordNotFound);
    file_driver(c.op, cat(), DriverArgs{&cat_key(), 0, "X"});
    EXPECT_EQ(error_code(), c.keeps ? err::kRecordNotFound : err::kNone);
  }
}

// BUILD from a field list is for an index; a declared key is refused and
// keeps its file and its upkeep.
TEST_F(CategoryTest, BuildFromAFieldListRefusesADeclaredKey) {
  add_all({"B", "A"});
  const B key_file = bytes_of(env.mem(), "MEDCATEG.K01");
  EXPECT_EQ(build_index(cat(), cat_key(), "MCF:MEDCAT"), err::kInvalidKeyFile);
  EXPECT_EQ(bytes_of(env.mem(), "MEDCATEG.K01"), key_file);
  EXPECT_FALSE(env.mem().exists("MEDCATEG.I01"));
  add_all({"C"});
  ASSERT_EQ(set_key_order(cat(), cat_key()), err::kNone);
  EXPECT_EQ(read_all(), (Names{"A", "B", "C"}));
}


// What a read-only file, a shared file and a file in a transaction refuse.
TEST_F(CategoryTest, RefusalsOfReadOnlySharedAndTransactionFiles) {
  add_all({"A", "B"});
  ASSERT_EQ(close(cat()), err::kNone);
  const B data = bytes_of(env.mem(), "MEDCATEG.DAT");
  const B key = bytes_of(env.mem(), "MEDCATEG.K01");

  // Read only: every write is refused and nothing changes.
  ASSERT_EQ(open(cat(), 0x20), err::kNone);
  ASSERT_EQ(get(cat(), RecordNumber{1}), err::kNone);
  testing::category("C");
  EXPECT_EQ(add(cat()), err::kAccessDenied);
  EXPECT_EQ(append(cat()), err::kAccessDenied);
  ASSERT_EQ(get(cat(), RecordNumber{1}), err::kNone);
  EXPECT_EQ(put(cat()), err::kAccessDenied);
  ASSERT_EQ(get(cat(), RecordNumber{1}), err::kNone);
  EXPECT_EQ(erase(cat()), err::kAccessDenied);
  EXPECT_EQ(bytes_of(env.mem(), "MEDCATEG.DAT"), data);
  EXPECT_EQ(bytes_of(env.mem(), "MEDCATEG.K01"), key);
  ASSERT_EQ(close(cat()), err::kNone);

  // Shared: PACK and EMPTY never, BUILD only under this station's LOCK.
  ASSERT_EQ(share(cat()), err::kNone);
  EXPECT_EQ(pack(cat()), err::kExclusiveAccessRequired);
  EXPECT_EQ(empty(cat()), err::kExclusiveAccessRequired);
  EXPECT_EQ(build(cat()), err::kExclusiveAccessRequired);
  ASSERT_EQ(lock(cat()), err::kNone);
  EXPECT_EQ(lock(cat()), err::kFileAlreadyLocked);
  EXPECT_EQ(build(cat()), err::kNone);
  EXPECT_EQ(pack(cat()), err::kExclusiveAccessRequired);
  ASSERT_EQ(unlock(cat()), err::kNone);
  EXPECT_EQ(records(cat()), 2u);
  ASSERT_EQ(close(cat()), err::kNone);
  EXPECT_EQ(bytes_of(env.mem(), "MEDCATEG.DAT"), data);  // the lock bit is gone again

  // A file in a transaction refuses BUILD, PACK and EMPTY until COMMIT,
  // which also clears the current record.
  ASSERT_EQ(open(cat()), err::kNone);
  ASSERT_EQ(logout(cat()), err::kNone);
  EXPECT_EQ(build(cat()), err::kLogoutAlreadyActive);
  EXPECT_EQ(pack(cat()), err::kLogoutAlreadyActive);
  EXPECT_EQ(empty(cat()), err::kLogoutAlreadyActive);
  ASSERT_EQ(get(cat(), RecordNumber{2}), err::kNone);
  ASSERT_EQ(commit(cat()), err::kNone);
  EXPECT_EQ(pointer(cat()), 0u);
  EXPECT_EQ(build(cat()), err::kNone);
  // Without a transaction ROLLBACK has nothing to undo; after one it
  // leaves no transaction file behind.
  EXPECT_EQ(rollback(cat()), err::kNone);
  ASSERT_EQ(logout(cat()), err::kNone);
  EXPECT_TRUE(env.mem().contents("VITALOGU.TR$").has_value());
  EXPECT_EQ(rollback(cat()), err::kNone);
  EXPECT_FALSE(env.mem().contents("VITALOGU.TR$").has_value());
  EXPECT_EQ(build(cat()), err::kNone);
  EXPECT_EQ(records(cat()), 2u);
}

}  // namespace
}  // namespace vtl::store
