// Key files that a stop left behind their data file are noticed: OPEN
// reports 46 (Key File Must Be Rebuilt) and verify names them, instead of
// the keys silently lacking records.
//
// A kill is modelled by stopping the program at its n-th write (every write
// from there on fails) and starting again on the bytes the files then hold,
// for every n until the operation gets through.
#include <gtest/gtest.h>

#include <functional>

#include "runtime/fs/fault_file_system.h"
#include "store/verify/data_repair.h"
#include "store/verify/data_verify.h"
#include "store/keys/key_marker.h"
#include "store/share/transaction.h"
#include "tests/store/data_support.h"

namespace vtl::store {
namespace {

using rt::FsOp;

FileDeclaration& people() { return app::medperson(); }
FileDeclaration& categories() { return app::medcategory(); }
FileDeclaration& history() { return app::medhistory(); }

void add_people(int from, int count) {
  for (int i = from; i < from + count; ++i) {
    testing::person("Name" + std::to_string(i % 11), "F", "N" + std::to_string(i),
                    i % 4 == 0 ? std::string(300, 'm') : std::string());
    ASSERT_EQ(add(people()), err::kNone);
  }
}

void add_categories(int from, int count) {
  for (int i = from; i < from + count; ++i) {
    testing::category("Cat" + std::to_string(i));
    ASSERT_EQ(add(categories()), err::kNone);
  }
}

// The files as the n-th write left them, on a disk of their own.
void copy_current(rt::MemFileSystem& from, rt::MemFileSystem& to) {
  for (const std::string& name : from.file_names()) to.add_file(name, *from.contents(name));
}

struct Stopped {
  const char* name;
  FileDeclaration& (*file)();
  std::function<void()> prepare;  // the file open, before the operation
  std::function<void()> run;      // the operation that is stopped
  std::uint32_t records;          // live records once it got through
};

TEST(StaleKeys, AStoppedLoadOrRebuildIsNoticedAtOpen) {
  const std::vector<Stopped> cases = {
      {"streamed load of members", people, [] { add_people(0, 30); },
       [] {
         stream(people());
         for (int i = 30; i < 90; ++i) {
           testing::person("Late" + std::to_string(i % 5), "L", "N" + std::to_string(i));
           if (add(people()) != err::kNone) return;
         }
         flush(people());
       },
       90},
      // The category file has one key and it allows no duplicates, so its
      // entry count alone could not tell.
      {"streamed load of categories", categories, [] { add_categories(0, 10); },
       [] {
         stream(categories());
         for (int i = 10; i < 60; ++i) {
           testing::category("Late" + std::to_string(i));
           if (add(categories()) != err::kNone) return;
         }
         flush(categories());
       },
       60},
      // Into an empty history file the ADDs leave the keys to one BUILD
      // at the FLUSH.
      {"streamed load into an empty history", history, [] {},
       [] {
         stream(history());
         for (int i = 0; i < 70; ++i) {
           testing::history("P" + std::to_string(i % 9), "C" + std::to_string(i % 4), 70000 + (i * 13) % 50);
           if (add(history()) != err::kNone) return;
         }
         flush(history());
       },
       70},
      {"rebuild of members", people, [] { add_people(0, 60); }, [] { build(people()); }, 60},
      {"rebuild of categories", categories, [] { add_categories(0, 60); },
       [] { build(categories()); }, 60},
  };
  for (const Stopped& c : cases) {
    std::size_t noticed = 0;
    for (std::uint64_t nth = 1;; ++nth) {
      SCOPED_TRACE(::testing::Message() << c.name << ", stopped at write " << nth);
      rt::FaultFileSystem fs;
      rt::MemFileSystem after;
      {
        testing::StoreEnvironment env(&fs);
        testing::create_and_open(c.file());
        c.prepare();
        if (::testing::Test::HasFatalFailure()) return;
        fs.reset_counts();
        fs.fail_from(FsOp::kWrite, nth);
        c.run();
        const bool hit = fs.count(FsOp::kWrite) >= nth;
        copy_current(fs.mem(), after);  // the kill: nothing more is written
        fs.clear_faults();
        if (!hit) break;
      }
      testing::StoreEnvironment env(&after);
      const ErrorCode e = open(c.file());
      if (e == err::kNone) {
        // Opened without a word: then no key may lack a record (slots a
        // stop left past those the header counts are no records yet).
        for (const std::string& p : verify_data_file(c.file()))
          EXPECT_NE(p.find("bytes past the last slot"), std::string::npos) << p;
        EXPECT_EQ(close(c.file()), err::kNone);
      } else {
        ASSERT_EQ(e, err::kKeyFileMustBeRebuilt);
        ++noticed;
        EXPECT_FALSE(verify_data_file(c.file()).empty());
      }
      ASSERT_EQ(repair_data_file(c.file()).error, err::kNone);
      ASSERT_EQ(open(c.file()), err::kNone);
      EXPECT_EQ(verify_data_file(c.file()), std::vector<std::string>{});
      EXPECT_FALSE(key_marker_present(data_file_path(c.file()).path));
      ASSERT_LT(nth, 2000u);
    }
    EXPECT_GT(noticed, 0u) << c.name;
  }
}

// A load that went through leaves no marker, and neither does a FLUSH or a
// CLOSE after STREAM; durable writes leave it while their key syncs wait;
// APPEND leaves the keys to BUILD and says so.
TEST(StaleKeys, MarkerLastsOnlyWhileKeysAreBehind) {
  testing::StoreEnvironment env;
  testing::create_and_open(people());
  const std::string path = data_file_path(people()).path;
  ASSERT_EQ(stream(people()), err::kNone);
  add_people(0, 5);
  EXPECT_TRUE(key_marker_present(path));
  ASSERT_EQ(flush(people()), err::kNone);
  EXPECT_FALSE(key_marker_present(path));
  add_people(5, 2);  // commits after every write again, the keys' syncs later
  EXPECT_TRUE(key_marker_present(path));
  EXPECT_EQ(settle_keys(true), err::kNone);  // not idle for long enough yet
  EXPECT_TRUE(key_marker_present(path));
  EXPECT_EQ(settle_keys(false), err::kNone);
  EXPECT_FALSE(key_marker_present(path));
  for (const std::string& name : env.mem().file_names())
    EXPECT_EQ(*env.mem().committed_contents(name), *env.mem().contents(name)) << name << " synced";

  ASSERT_EQ(stream(people()), err::kNone);
  add_people(7, 2);
  ASSERT_EQ(close(people()), err::kNone);
  EXPECT_FALSE(key_marker_present(path));
  ASSERT_EQ(open(people()), err::kNone);

  testing::person("Appended", "A", "APP");
  ASSERT_EQ(append(people()), err::kNone);
  ASSERT_EQ(close(people()), err::kNone);
  EXPECT_EQ(open(people()), err::kKeyFileMustBeRebuilt);
  const std::vector<std::string> problems = verify_data_file(people());
  ASSERT_FALSE(problems.empty());
  EXPECT_EQ(problems.front(), "MEDPERSO.K$$: the key files may be behind the data file");
  ASSERT_EQ(build(people()), err::kNone);
  ASSERT_EQ(open(people()), err::kNone);
  EXPECT_EQ(records(people()), 10u);
  EXPECT_EQ(verify_data_file(people()), std::vector<std::string>{});
}

// A durable ADD syncs its data file alone, once the marker stands: a power
// loss right after it keeps the record, and OPEN has the keys rebuilt. The
// marker is made once for a run of writes, and FLUSH, CLOSE and LOGOUT
// sync the keys and remove it.
TEST(StaleKeys, ADurableAddSyncsItsRecordOnceAndItsKeysLater) {
  rt::FaultFileSystem fs;
  testing::StoreEnvironment env(&fs);
  testing::create_and_open(people());
  const std::string path = data_file_path(people()).path;
  add_people(0, 3);
  ASSERT_TRUE(key_marker_present(path));
  fs.reset_counts();
  add_people(3, 1);
  EXPECT_EQ(fs.count(rt::FsOp::kCommit), 1u) << "the data file's sync only";
  EXPECT_EQ(fs.count(rt::FsOp::kCreate), 0u) << "the marker stands already";

  fs.crash();  // a power loss: what was not synced is gone
  fs.restart();
  close(people());
  ASSERT_EQ(open(people()), err::kKeyFileMustBeRebuilt);
  ASSERT_EQ(build(people()), err::kNone);
  ASSERT_EQ(open(people()), err::kNone);
  EXPECT_EQ(records(people()), 4u);
  EXPECT_EQ(verify_data_file(people()), std::vector<std::string>{});

  const std::pair<const char*, std::function<ErrorCode()>> settles[] = {
      {"FLUSH", [] { return flush(people()); }},
      {"CLOSE", [] { return close(people()); }},
      {"LOGOUT", [] {
         FileDeclaration* files[] = {&people()};
         const ErrorCode e = logout(2, files);
         return e != err::kNone ? e : commit_transaction();
       }}};
  int next = 10;
  for (const auto& [what, settle] : settles) {
    SCOPED_TRACE(what);
    if (!is_open(people())) ASSERT_EQ(open(people()), err::kNone);
    add_people(next++, 1);
    ASSERT_TRUE(key_marker_present(path));
    EXPECT_EQ(settle(), err::kNone);
    EXPECT_FALSE(key_marker_present(path));
  }
}

// An ADD stopped after its data file and before its key: a key without
// duplicates short of a record is noticed too, while one short of the
// duplicates a BUILD left out is not.
TEST(StaleKeys, AUniqueKeyShortOfARecordIsNoticedButNotOneShortOfDuplicates) {
  testing::StoreEnvironment env;
  testing::create_and_open(categories());
  add_categories(0, 5);
  // Category 3's entry taken out behind the store's back.
  KeyFile& k = categories().open_state->keys[0]->file;
  ASSERT_EQ(get(categories(), RecordNumber{3}), err::kNone);
  bool found = false;
  ASSERT_EQ(k.erase(k.build_entry(categories().record, 3), found), err::kNone);
  ASSERT_TRUE(found);
  ASSERT_EQ(close(categories()), err::kNone);
  EXPECT_EQ(open(categories()), err::kKeyFileMustBeRebuilt);
  ASSERT_EQ(build(categories()), err::kNone);
  ASSERT_EQ(open(categories()), err::kNone);

  testing::category("Cat1");  // a duplicate, behind the key's back
  ASSERT_EQ(append(categories()), err::kNone);
  ASSERT_EQ(close(categories()), err::kNone);
  ASSERT_EQ(build(categories()), err::kNone);  // leaves it out
  ASSERT_EQ(open(categories()), err::kNone);
  EXPECT_EQ(records(categories()), 6u);
  EXPECT_EQ(records(categories(), categories().keys[0]), 5u);
}

// The marker goes with the file: RENAME and COPY take it along, REMOVE
// takes it away, and CREATE, EMPTY and PACK, which leave every key in step
// with the records, put an end to it.
TEST(StaleKeys, MarkerFollowsTheFileAndEndsWhereKeysAreInStepAgain) {
  testing::StoreEnvironment env;
  rt::MemFileSystem& m = env.mem();
  auto behind = [&] {
    testing::create_and_open(people());
    add_people(0, 4);
    testing::person("Appended", "A", "APP");
    ASSERT_EQ(append(people()), err::kNone);
    ASSERT_EQ(close(people()), err::kNone);
    ASSERT_TRUE(m.exists("MEDPERSO.K$$"));
  };
  behind();
  ASSERT_EQ(copy(people(), "COPY"), err::kNone);
  EXPECT_TRUE(m.exists("COPY.K$$"));
  ASSERT_EQ(rename(people(), "MOVED"), err::kNone);
  EXPECT_TRUE(m.exists("MOVED.K$$"));
  EXPECT_FALSE(m.exists("MEDPERSO.K$$"));

  behind();
  ASSERT_EQ(remove(people()), err::kNone);
  EXPECT_FALSE(m.exists("MEDPERSO.K$$"));

  behind();
  testing::create_and_open(people());
  EXPECT_FALSE(m.exists("MEDPERSO.K$$"));
  ASSERT_EQ(close(people()), err::kNone);

  for (bool pack_it : {false, true}) {
    SCOPED_TRACE(pack_it ? "PACK" : "EMPTY");
    behind();
    ASSERT_EQ(build(people()), err::kNone);
    ASSERT_EQ(open(people()), err::kNone);
    testing::person("Other", "O", "OTH");
    ASSERT_EQ(append(people()), err::kNone);
    ASSERT_EQ(get(people(), RecordNumber{1}), err::kNone);
    ASSERT_EQ(erase(people()), err::kNone);
    ASSERT_EQ(pack_it ? pack(people()) : empty(people()), err::kNone);
    EXPECT_FALSE(m.exists("MEDPERSO.K$$"));
    ASSERT_EQ(close(people()), err::kNone);
    ASSERT_EQ(open(people()), err::kNone);
    EXPECT_EQ(verify_data_file(people()), std::vector<std::string>{});
    ASSERT_EQ(close(people()), err::kNone);
  }
}

// Two records with one value in a key without duplicates (let in behind the
// keys' back) are named by verify, before and after a BUILD left one out.
TEST(StaleKeys, DuplicatesInAUniqueKeyAreReported) {
  const std::string want =
      "MEDPERSO.K02: record 4: has the same value as record 2 in MPF:NUMBERORDER, which allows no "
      "duplicates";
  for (const char* when : {"only in the records", "in the key too", "after BUILD"}) {
    SCOPED_TRACE(when);
    testing::StoreEnvironment env;
    testing::create_and_open(people());
    add_people(0, 3);
    testing::person("Other", "O", "N1");
    ASSERT_EQ(append(people()), err::kNone);  // APPEND checks no key
    if (std::string_view(when) == "in the key too") {
      // Every key then holds exactly the records' entries.
      for (auto& k : people().open_state->keys) {
        ASSERT_EQ(k->file.insert(k->file.build_entry(people().record, 4)), err::kNone);
      }
    } else if (std::string_view(when) == "after BUILD") {
      ASSERT_EQ(build(people()), err::kNone);
    }
    const std::vector<std::string> problems = verify_data_file(people());
    EXPECT_NE(std::find(problems.begin(), problems.end(), want), problems.end())
        << ::testing::PrintToString(problems);
    // Named once, whichever way it was found.
    EXPECT_EQ(std::count(problems.begin(), problems.end(), want), 1) << ::testing::PrintToString(problems);
  }
}

}  // namespace
}  // namespace vtl::store
