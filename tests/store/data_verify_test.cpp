// The verify walk's check of key entries against the records: a key whose
// structure is sound but whose entries disagree with the records (an entry
// with another value, one missing, one too many, one for a deleted record) is
// named entry by entry, and a sound file gives no problem.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "store/verify/data_repair.h"
#include "store/verify/data_verify.h"
#include "store/fields.h"
#include "store/io/codec.h"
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
// The status byte of a member's slot n in the bytes of MEDPERSO.DAT.
std::size_t slot(const std::vector<std::uint8_t>& b, RecordNumber n) {
  return codec::load_u32(b, 21) + (n - 1) * (224 + 5);
}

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
      // What a program that stopped leaves, and stamps and status bytes
      // that no write makes: found, and mended by the repair.
      {"a lock bit at rest", "MEDPERSO.DAT", [](Bytes& b) { b[2] |= 0x01; },
       "MEDPERSO.DAT: the header's lock bit is set", true},
      {"a lock in the reserved dword", "MEDPERSO.DAT", [](Bytes& b) { b[72] = 0x5A; },
       "MEDPERSO.DAT: the header's reserved dword is 23040", true},
      {"a change time past midnight", "MEDPERSO.DAT", [](Bytes& b) { b[78] = 0x7F; },
       "is no time of day (hundredths of a second)", true},
      {"a held bit at rest", "MEDPERSO.DAT", [](Bytes& b) { b[slot(b, 3)] |= 0x40; },
       "MEDPERSO.DAT: record 3: held bit set", true},
      {"a deleted slot without the bit of a write", "MEDPERSO.DAT", [](Bytes& b) { b[slot(b, 2)] = 0x10; },
       "MEDPERSO.DAT: record 2: status 16 lacks the bit every written slot has", true},
      {"a live slot without the bit of a write", "MEDPERSO.DAT", [](Bytes& b) { b[slot(b, 4)] = 0x04; },
       "MEDPERSO.DAT: record 4: status 4 lacks the bit every written slot has", true},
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
    EXPECT_NE(all.find(c.expected), std::string::npos) << "found: " << all;
    if (!c.repairable) continue;
    const RepairResult r = repair_data_file(f);
    ASSERT_EQ(r.error, err::kNone);
    EXPECT_EQ(verify_data_file(f), std::vector<std::string>{}) << ::testing::PrintToString(r.done);
  }
}

// Damaged branch pages of a key file. Over the leaves a separator is the
// leaf's last value, so any change to the used part of such a page is
// found (its separators, children, count or links); higher up a separator
// lowered below what its child holds, or below what the child before it
// holds, is found too. The file: 3000 history entries, whose category key
// (16 entries a page) has three levels or more.
TEST(DataVerify, DamagedSeparatorsOfBranchPagesAreFound) {
  testing::StoreEnvironment env;
  FileDeclaration& history = app::medhistory();
  testing::create_and_open(history);
  ASSERT_EQ(stream(history), err::kNone);
  for (int i = 0; i < 3000; ++i) {
    const std::string cat = "Cat" + std::to_string(1000 + (i * 7919) % 3000);
    testing::history("0000" + std::to_string(i % 9), cat, 70000 + i % 50, "visit");
    ASSERT_EQ(add(history), err::kNone);
  }
  ASSERT_EQ(close(history), err::kNone);
  ASSERT_EQ(verify_data_file(history), std::vector<std::string>{});
  const std::string path = "MEDHISTO.K03";
  const std::vector<std::uint8_t> sound = *env.mem().contents(path);
  const std::size_t es = 27 + 4;
  const std::uint32_t root = codec::load_u32(sound, 0);
  const std::uint16_t levels = codec::load_u16(sound, 33);
  ASSERT_GE(levels, 3) << "levels";
  auto page_at = [](PageNumber n) { return std::size_t{n} * 512; };
  // The first page of the level over the leaves: first children down from
  // the root.
  PageNumber over_leaves = codec::load_u32(sound, page_at(root) + 13);
  for (std::uint16_t l = levels - 1; l > 2; --l) over_leaves = codec::load_u32(sound, page_at(over_leaves) + 13);
  auto found = [&](std::vector<std::uint8_t> bytes) {
    env.mem().add_file(path, bytes);
    const std::vector<std::string> problems = verify_data_file(history);
    std::string all;
    for (const std::string& p : problems) all += p + "\n";
    return all;
  };
  struct Case {
    const char* name;
    PageNumber page;
    std::size_t separator;
    std::uint8_t fill;  // every byte of the separator's value
    const char* expected;
  } cases[] = {
      {"raised over a leaf", over_leaves, 3, 0xFF, "separator 3 is below the separator before it"},
      {"lowered over a leaf", over_leaves, 3, 0x00, "separator 3 is below the entries of page"},
      {"lowered at the root", root, 1, 0x00, "separator 1 is below the entries of page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = sound;
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(page_at(c.page) + 13 + c.separator * es + 4), 27,
                c.fill);
    // Raised: the separator after it is now below it.
    const std::string all = found(bytes);
    const std::string want = c.fill == 0xFF ? "separator 4 is below the separator before it" : c.expected;
    EXPECT_NE(all.find(want), std::string::npos) << all;
  }
  // 16 random bytes anywhere in the used part of a page over the leaves.
  std::mt19937 rng(19);
  const std::size_t used = 13 + std::size_t{sound[page_at(over_leaves)]} * es;
  for (int i = 0; i < 200; ++i) {
    std::vector<std::uint8_t> bytes = sound;
    const std::size_t at = page_at(over_leaves) + rng() % (used - 16);
    for (std::size_t k = 0; k < 16; ++k) bytes[at + k] = static_cast<std::uint8_t>(rng());
    if (bytes == sound) continue;
    EXPECT_NE(found(bytes), "") << "16 bytes at " << at - page_at(over_leaves) << " of page " << over_leaves;
  }
}

}  // namespace
}  // namespace vtl::store
