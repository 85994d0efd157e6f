// The verify walk's check of key entries against the records: a key whose
// structure is sound but whose entries disagree with the records (an entry
// with another value, one missing, one too many, one for a deleted record) is
// named entry by entry, and a sound file gives no problem.
#include <gtest/gtest.h>

#include <functional>

#include "store/verify/data_repair.h"
#include "store/verify/data_verify.h"
#include "store/fields.h"
#include "store/ops/open_file.h"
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

// Damage an independent checker of the format would find, each named in
// the file and place concerned; what a stopped write or a full disk leaves
// (bytes past the end, lost memo blocks, a chain cut short) the repair
// mends, and verify is then clean.
TEST(DataVerify, WhatTheFormatFixesIsCheckedAndTheRepairMendsWhatAStopLeaves) {
  using Bytes = std::vector<std::uint8_t>;
  struct Damage {
    const char* name;
    const char* file;
    std::function<void(Bytes&)> damage;
    const char* expected;
    bool repairable;
  };
  const std::size_t cost = 346 + 5 + field_descriptor(app::medhistory(), app::names::kMhfCost).offset;
  const std::vector<Damage> cases = {
      {"a partial slot", "MEDPERSO.DAT", [](Bytes& b) { b.resize(b.size() + 50, 'x'); },
       "MEDPERSO.DAT: 50 bytes past the last slot the header counts", true},
      {"bytes past the last key page", "MEDPERSO.K01", [](Bytes& b) { b.resize(b.size() + 7); },
       "MEDPERSO.K01: 7 bytes past the last page in use", true},
      {"a partial memo block", "MEDPERSO.MEM", [](Bytes& b) { b.resize(b.size() + 10); },
       "MEDPERSO.MEM: 10 bytes past the last whole block", true},
      {"memo blocks on no list", "MEDPERSO.MEM", [](Bytes& b) { std::fill_n(b.begin() + 2, 4, 0); },
       "MEDPERSO.MEM: 1 block in no chain and not on the free list (block 3)", true},
      {"a memo chain cut short", "MEDPERSO.MEM", [](Bytes& b) { b.resize(b.size() - 256); },
       "MEDPERSO.MEM: record 4: memo chain reaches block 5 beyond the file", true},
      {"an invalid packed decimal", "MEDHISTO.DAT", [cost](Bytes& b) { b[cost] = 0xFA; },
       "MEDHISTO.DAT: record 1: MHF:COST: ", false},
      {"the record name", "MEDPERSO.DAT", [](Bytes& b) { b[37] = 'X'; },
       "MEDPERSO.DAT: header record name is not the one the declaration gives", false},
      {"the key prefix", "MEDPERSO.DAT", [](Bytes& b) { b[61] = 'Q'; },
       "MEDPERSO.DAT: header key prefix is not the one the declaration gives", false},
      {"the memo width", "MEDPERSO.DAT", [](Bytes& b) { b[69] = 1; },
       "MEDPERSO.DAT: header memo width is not the one the declaration gives", false},
      {"the checksum", "MEDPERSO.DAT", [](Bytes& b) { b[83] = 1; },
       "MEDPERSO.DAT: header checksum is not the one the declaration gives", false},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    testing::StoreEnvironment env;
    FileDeclaration& people = app::medperson();
    FileDeclaration& history = app::medhistory();
    testing::create_and_open(people);
    // N1 takes blocks 1-2, N2 block 3; N1's delete frees 1-2, which N3's
    // note takes; N4's note ends the file (blocks 4-5); N2's delete leaves
    // block 3 on the free list.
    testing::person("A", "A", "N1", std::string(300, 'a'));
    ASSERT_EQ(add(people), err::kNone);
    testing::person("B", "B", "N2", "one block");
    ASSERT_EQ(add(people), err::kNone);
    ASSERT_EQ(get(people, RecordNumber{1}), err::kNone);
    ASSERT_EQ(erase(people), err::kNone);
    testing::person("C", "C", "N3", std::string(500, 'c'));
    ASSERT_EQ(add(people), err::kNone);
    testing::person("D", "D", "N4", std::string(400, 'd'));
    ASSERT_EQ(add(people), err::kNone);
    ASSERT_EQ(get(people, RecordNumber{2}), err::kNone);
    ASSERT_EQ(erase(people), err::kNone);
    ASSERT_EQ(close(people), err::kNone);
    testing::create_and_open(history);
    testing::history("N2", "Dental", 70000, "Filling");
    field(history, app::names::kMhfCost).set_decimal(*rt::parse_decimal("12.50"));
    ASSERT_EQ(add(history), err::kNone);
    ASSERT_EQ(close(history), err::kNone);
    ASSERT_EQ(verify_data_file(people), std::vector<std::string>{});
    ASSERT_EQ(verify_data_file(history), std::vector<std::string>{});

    Bytes bytes = *env.mem().contents(c.file);
    c.damage(bytes);
    env.mem().add_file(c.file, bytes);
    FileDeclaration& f = std::string_view(c.file).starts_with("MEDHISTO") ? history : people;
    std::string all;
    for (const std::string& p : verify_data_file(f)) all += p + "\n";
    EXPECT_NE(all.find(c.expected), std::string::npos) << all;
    if (!c.repairable) continue;
    const RepairResult r = repair_data_file(f);
    ASSERT_EQ(r.error, err::kNone);
    EXPECT_EQ(verify_data_file(f), std::vector<std::string>{}) << ::testing::PrintToString(r.done);
  }
}

}  // namespace
}  // namespace vtl::store
