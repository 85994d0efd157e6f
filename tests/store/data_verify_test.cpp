// The verify walk's check of key entries against the records: a key whose
// structure is sound but whose entries disagree with the records (an entry
// with another value, one missing, one too many, one for a deleted record) is
// named entry by entry, and a sound file gives no problem.
#include <gtest/gtest.h>

#include <functional>

#include "store/data_verify.h"
#include "store/open_file.h"
#include "tests/store/data_support.h"

namespace vtl::store {
namespace {

struct Case {
  const char* name;
  // Damages the first key of the open history file (records 1..8 live).
  std::function<void(FileDeclaration&, KeyFile&)> damage;
  std::vector<const char*> expected;  // parts of problem lines
};

KeyEntry entry_of(FileDeclaration& f, KeyFile& k, RecordNumber r) {
  EXPECT_EQ(get(f, r), err::kNone);
  return k.build_entry(f.record, r);
}

void erase_entry(KeyFile& k, const KeyEntry& e) {
  bool found = false;
  ASSERT_EQ(k.erase(e, found), err::kNone);
  ASSERT_TRUE(found);
}

TEST(DataVerify, KeyEntriesThatDisagreeWithTheRecordsAreNamed) {
  const std::vector<Case> cases = {
      {"sound", [](FileDeclaration&, KeyFile&) {}, {}},
      {"another record's value",
       [](FileDeclaration& f, KeyFile& k) {
         erase_entry(k, entry_of(f, k, 2));
         KeyEntry wrong = entry_of(f, k, 5);
         wrong.set_record(2);
         ASSERT_EQ(k.insert(wrong), err::kNone);
       },
       {"entry of record 2: its value is not the record's"}},
      {"missing",
       [](FileDeclaration& f, KeyFile& k) { erase_entry(k, entry_of(f, k, 3)); },
       {"record 3: has 0 entries instead of 1", "header counts 7 entries, the records give 8"}},
      {"a second entry with another value",
       [](FileDeclaration& f, KeyFile& k) {
         KeyEntry extra = entry_of(f, k, 7);
         extra.set_record(4);
         ASSERT_EQ(k.insert(extra), err::kNone);
       },
       {"entry of record 4: its value is not the record's"}},
      {"deleted record",
       [](FileDeclaration& f, KeyFile& k) {
         const KeyEntry e = entry_of(f, k, 6);
         ASSERT_EQ(erase(f), err::kNone);
         ASSERT_EQ(k.insert(e), err::kNone);
       },
       {"entry of record 6: the record is deleted"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::StoreEnvironment env;
    FileDeclaration& f = app::medhistory();
    testing::create_and_open(f);
    for (int i = 0; i < 8; ++i) {
      testing::history("0000" + std::to_string(i % 3), "Cat" + std::to_string(i), 70000 + i);
      ASSERT_EQ(add(f), err::kNone);
    }
    c.damage(f, f.open_state->keys[0]->file);
    const std::vector<std::string> problems = verify_data_file(f);
    std::string all;
    for (const std::string& p : problems) all += p + "\n";
    EXPECT_EQ(problems.size(), c.expected.size()) << all;
    for (const char* part : c.expected) EXPECT_NE(all.find(part), std::string::npos) << all;
    ASSERT_EQ(close(f), err::kNone);
  }
}

}  // namespace
}  // namespace vtl::store
