// Failed writes and power losses in the middle of record writes never
// damage what was there before.
//
// Each case builds the same files, then makes the n-th write (or commit) of
// one operation fail, or stops the machine right after it, for every n
// until the operation gets through untouched:
// - a failed write or commit: the operation reports a write error and every
//   file is byte for byte as before; the same operation then succeeds;
// - a power loss: the files open again; every record the operation did not
//   write is as it was, the one it wrote is either old or new together with
//   its memo text (kept in the memo file), and after a
//   repair the verify walk finds nothing wrong.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

#include "runtime/fs/fault_file_system.h"
#include "store/verify/data_repair.h"
#include "store/verify/data_verify.h"
#include "store/keys/key_marker.h"
#include "tests/store/data_support.h"

namespace vtl::store {
namespace {

using rt::FsOp;
using Files = std::map<std::string, std::vector<std::uint8_t>>;
namespace n = app::names;

FileDeclaration& people() { return app::medperson(); }

// 40 members (several leaf pages in both keys), memos of 0 to 2 blocks,
// and a few deleted, so that the memo free list is not empty.
void populate() {
  testing::create_and_open(people());
  for (int i = 0; i < 40; ++i) {
    const std::string id = "N" + std::to_string(i);
    testing::person("Name" + std::to_string(i % 13), "F" + std::to_string(i), id,
                    std::string(static_cast<std::size_t>(i % 3) * 200, 'a' + static_cast<char>(i % 26)));
    ASSERT_EQ(add(people()), err::kNone);
  }
  for (RecordNumber r : {5u, 6u, 20u}) {
    ASSERT_EQ(get(people(), r), err::kNone);
    ASSERT_EQ(erase(people()), err::kNone);
  }
  // At rest: the key syncs the durable writes left for later are made.
  ASSERT_EQ(settle_keys(false), err::kNone);
}

Files snapshot(rt::MemFileSystem& m) {
  Files out;
  for (const std::string& name : m.file_names()) out[name] = *m.contents(name);
  return out;
}

struct Operation {
  const char* name;
  RecordNumber record;  // the record it writes (0: a new one, ADD)
  std::function<ErrorCode()> run;
};

// The operations: each works on one record of the populated file.
const std::vector<Operation>& operations() {
  static const std::vector<Operation> ops = {
      {"ADD with a 2-block memo", 0,
       [] {
         testing::person("Aaron", "Zed", "NEW", std::string(400, 'n'));
         return add(people());
       }},
      {"PUT changing both keys, memo 1 -> 2 blocks", 2,
       [] {
         if (ErrorCode e = get(people(), RecordNumber{2}); e != err::kNone) return e;
         testing::set_text(people(), n::kMpfLastname, "Zzz");
         testing::set_text(people(), n::kMpfPersonid, "X99");
         people().memo()->buffer.assign(490, 'p');
         return put(people());
       }},
      {"PUT memo 2 blocks -> 0", 3,
       [] {
         if (ErrorCode e = get(people(), RecordNumber{3}); e != err::kNone) return e;
         people().memo()->buffer.assign(490, ' ');
         return put(people());
       }},
      {"DELETE of a member with a 2-block memo", 9,
       [] {
         if (ErrorCode e = get(people(), RecordNumber{9}); e != err::kNone) return e;
         return erase(people());
       }},
  };
  return ops;
}

// The record as GET reads it (image, memo), or nullopt when it is gone.
using Read = std::optional<std::pair<std::string, std::string>>;
Read read_back(RecordNumber r) {
  if (get(people(), r) != err::kNone) return std::nullopt;
  std::string s(people().record.begin(), people().record.begin() + people().record_length);
  return std::pair{s, people().memo()->buffer};
}

std::map<RecordNumber, Read> all_records(RecordNumber upto) {
  std::map<RecordNumber, Read> out;
  for (RecordNumber r = 1; r <= upto; ++r) out[r] = read_back(r);
  return out;
}

TEST(DataFault, FailedWriteOrCommitChangesNothing) {
  for (const Operation& op : operations()) {
    for (FsOp kind : {FsOp::kWrite, FsOp::kCommit}) {
      for (std::uint64_t nth = 1;; ++nth) {
        SCOPED_TRACE(std::string(op.name) + (kind == FsOp::kWrite ? ", write " : ", commit ") +
                     std::to_string(nth));
        rt::FaultFileSystem fs;
        testing::StoreEnvironment env(&fs);
        populate();
        if (::testing::Test::HasFatalFailure()) return;
        const Files before = snapshot(fs.mem());
        fs.reset_counts();
        fs.fail(kind, nth);
        const ErrorCode e = op.run();
        const bool hit = fs.count(kind) >= nth;
        fs.clear_faults();
        if (!hit) {
          EXPECT_EQ(e, err::kNone);
          break;  // the operation needed fewer than nth of them
        }
        // A full disk has its own code; a failed commit is a write fault.
        EXPECT_EQ(e, kind == FsOp::kWrite ? err::kDiskFull : err::kAccessDenied);
        EXPECT_EQ(snapshot(fs.mem()), before);
        EXPECT_EQ(pointer(people()), 0u);
        const std::vector<std::string> problems = verify_data_file(people());
        EXPECT_TRUE(problems.empty()) << problems.front();
        // Nothing is in the way of doing it again.
        EXPECT_EQ(op.run(), err::kNone);
        EXPECT_TRUE(verify_data_file(people()).empty());
        ASSERT_LT(nth, 200u);
      }
    }
  }
}

// A file whose size cannot be learnt when a new record is placed fails the
// write with the write error of that failure (30 becomes 5), and nothing
// changes.
TEST(DataFault, SizeFailureOfANewRecordIsAWriteError) {
  rt::FaultFileSystem fs;
  testing::StoreEnvironment env(&fs);
  populate();
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const Files before = snapshot(fs.mem());
  fs.reset_counts();
  fs.fail(FsOp::kSize, 1, rt::dos::kReadFault);
  testing::person("Aaron", "Zed", "NEW", "");
  EXPECT_EQ(add(people()), err::kAccessDenied);
  EXPECT_GE(fs.count(FsOp::kSize), 1u);
  fs.clear_faults();
  EXPECT_EQ(snapshot(fs.mem()), before);
}

TEST(DataFault, PowerLossLeavesEveryOtherRecordIntact) {
  for (const Operation& op : operations()) {
    for (std::uint64_t nth = 1;; ++nth) {
      SCOPED_TRACE(std::string(op.name) + ", stop after write " + std::to_string(nth));
      rt::FaultFileSystem fs;
      testing::StoreEnvironment env(&fs);
      populate();
      if (::testing::Test::HasFatalFailure()) return;
      const auto old_records = all_records(41);
      // The record as the operation makes it, from a run on a copy.
      Read new_record;
      {
        rt::MemFileSystem copy;
        for (const auto& [name, bytes] : snapshot(fs.mem())) copy.add_file(name, bytes);
        ASSERT_EQ(close(people()), err::kNone);
        {
          rt::ScopedFileSystem use(copy);
          ASSERT_EQ(open(people()), err::kNone);
          ASSERT_EQ(op.run(), err::kNone);
          new_record = read_back(op.record == 0 ? 41 : op.record);
          ASSERT_EQ(close(people()), err::kNone);
        }
        ASSERT_EQ(open(people()), err::kNone);
      }

      fs.reset_counts();
      fs.crash_after(FsOp::kWrite, nth);
      op.run();
      const bool hit = fs.crashed();
      fs.restart();
      if (!hit) break;
      // The handles died with the machine; the program starts again. Keys
      // that the stop left behind the records are noticed and rebuilt.
      close(people());
      const ErrorCode reopened = open(people());
      if (reopened == err::kKeyFileMustBeRebuilt) {
        ASSERT_EQ(build(people()), err::kNone);
        ASSERT_EQ(open(people()), err::kNone);
      } else {
        ASSERT_EQ(reopened, err::kNone);
      }
      const RecordNumber written = op.record == 0 ? 41 : op.record;
      for (const auto& [r, old] : old_records) {
        const Read now = read_back(r);
        if (r == written) {
          // Fields and note together: never one version's fields with
          // another version's note.
          EXPECT_TRUE(now == old || now == new_record)
              << "record " << r << " and its note are neither the old nor the new version";
        } else {
          EXPECT_EQ(now, old) << "record " << r;
        }
      }
      // Memo blocks the stop left in no chain are the repair's to reclaim.
      ASSERT_EQ(close(people()), err::kNone);
      ASSERT_EQ(repair_data_file(people()).error, err::kNone);
      const std::vector<std::string> problems = verify_data_file(people());
      EXPECT_TRUE(problems.empty()) << problems.front();
      ASSERT_EQ(open(people()), err::kNone);
      ASSERT_LT(nth, 200u);
    }
  }
}


// PACK puts its work files in place by removing and renaming. When one of
// those steps fails the records are never lost: with nothing changed yet
// the file goes on as it was; half swapped, the work files that are left
// hold the packed records and the file is closed rather than half open.
TEST(DataFault, PackThatCannotSwapItsFilesLosesNothing) {
  for (FsOp op : {FsOp::kRemove, FsOp::kRename}) {
    for (std::uint64_t nth : {1u, 2u}) {
      SCOPED_TRACE(::testing::Message() << (op == FsOp::kRemove ? "remove " : "rename ") << nth);
      rt::FaultFileSystem fs;
      testing::StoreEnvironment env(&fs);
      populate();
      fs.fail(op, nth);
      ASSERT_NE(pack(people()), err::kNone);
      rt::MemFileSystem& m = fs.mem();
      if (is_open(people())) {
        EXPECT_FALSE(m.exists("MEDPERSO.T00"));
        EXPECT_FALSE(m.exists("MEDPERSO.M00"));
        EXPECT_EQ(records(people()), 37u);
        testing::person("New", "N", "NEW", "memo text");
        EXPECT_EQ(add(people()), err::kNone);
        EXPECT_EQ(verify_data_file(people()), std::vector<std::string>{});
      } else {
        EXPECT_EQ(add(people()), err::kFileNotOpen);  // an error, not a crash
        const char* data = m.exists("MEDPERSO.T00") ? "MEDPERSO.T00" : "MEDPERSO.DAT";
        EXPECT_EQ(testing::bytes_of(m, data).size(), 640u + 37 * 229) << data;
        EXPECT_TRUE(m.exists("MEDPERSO.M00") || m.exists("MEDPERSO.MEM"));
      }
    }
  }
}

// A BUILD that cannot recreate a key file leaves that key closed; a write
// that keeps keys must then refuse (46) instead of silently missing the key,
// and a later BUILD puts everything back in step.
TEST(DataFault, WritesWaitForKeysABuildLeftUnbuilt) {
  rt::FaultFileSystem fs;
  testing::StoreEnvironment env(&fs);
  populate();
  fs.fail(FsOp::kOpen, 2);  // the second key file of the rebuild
  ASSERT_NE(build(people()), err::kNone);
  const auto before = snapshot(fs.mem());
  testing::person("Late", "L", "LATE", "");
  EXPECT_EQ(add(people()), err::kKeyFileMustBeRebuilt);
  ASSERT_EQ(get(people(), RecordNumber{1}), err::kNone);
  EXPECT_EQ(erase(people()), err::kKeyFileMustBeRebuilt);
  EXPECT_EQ(snapshot(fs.mem()), before);
  ASSERT_EQ(build(people()), err::kNone);
  testing::person("Late", "L", "LATE", "");
  EXPECT_EQ(add(people()), err::kNone);
  EXPECT_EQ(verify_data_file(people()), std::vector<std::string>{});
}

// A BUILD that fails at any write or commit of the key files, of a file it
// opened itself or of one open already, leaves the stale-keys marker behind
// when the file is closed: the next OPEN reports 46 and a BUILD mends it.
TEST(DataFault, AFailedBuildLeavesTheKeysMarkedBehind) {
  int noticed = 0;
  for (bool open_before : {false, true}) {
    for (FsOp op : {FsOp::kWrite, FsOp::kCommit, FsOp::kTruncate}) {
      for (std::uint64_t n = 1;; ++n) {
        SCOPED_TRACE(std::string(open_before ? "open, " : "closed, ") + "op " +
                     std::to_string(static_cast<int>(op)) + " #" + std::to_string(n));
        rt::FaultFileSystem fs;
        testing::StoreEnvironment env(&fs);
        populate();
        if (!open_before) {
          ASSERT_EQ(close(people()), err::kNone);
        }
        fs.fail(op, n);
        const ErrorCode built = build(people());
        fs.clear_faults();
        if (built == err::kNone) break;
        if (is_open(people())) close(people());
        // Opened without a word only when every key is whole.
        const ErrorCode opened = open(people());
        if (opened == err::kNone) {
          EXPECT_EQ(verify_data_file(people()), std::vector<std::string>{}) << built;
        } else {
          EXPECT_EQ(opened, err::kKeyFileMustBeRebuilt) << built;
          EXPECT_TRUE(key_marker_present(data_file_path(people()).path));
          ++noticed;
        }
        close(people());
        ASSERT_EQ(build(people()), err::kNone);
        ASSERT_EQ(open(people()), err::kNone);
        EXPECT_EQ(verify_data_file(people()), std::vector<std::string>{});
        EXPECT_EQ(records(people()), 37u);
        close(people());
        ASSERT_LT(n, 200u);
      }
    }
  }
  EXPECT_GT(noticed, 10);
}

// BUILD writes the key files over where they lie and cuts them to their
// pages: after most records went (the old files longer than the new ones,
// duplicates of the unique key left out), the files are those a BUILD
// makes when no key file is there.
TEST(DataFault, BuildOverOldKeyFilesGivesTheFilesOfAFreshBuild) {
  rt::FaultFileSystem fs;
  testing::StoreEnvironment env(&fs);
  populate();
  for (int i = 0; i < 6; ++i) {  // the same member number again: APPEND leaves the keys to BUILD
    testing::person("Dup" + std::to_string(i), "D", "N7", "");
    ASSERT_EQ(append(people()), err::kNone);
  }
  ASSERT_EQ(build(people()), err::kNone);
  for (RecordNumber r = 1; r <= 34; ++r) {
    if (get(people(), r) != err::kNone) continue;
    ASSERT_EQ(erase(people()), err::kNone);
  }
  ASSERT_EQ(close(people()), err::kNone);
  const Files full = snapshot(fs.mem());
  ASSERT_EQ(build(people()), err::kNone);
  const Files over = snapshot(fs.mem());
  std::vector<std::string> keys;
  for (const auto& [name, bytes] : over)
    if (name.find(".K0") != std::string::npos) keys.push_back(name);
  ASSERT_EQ(keys.size(), 2u);
  std::size_t shorter = 0;
  for (const std::string& k : keys) {
    if (over.at(k).size() < full.at(k).size()) ++shorter;
    ASSERT_EQ(fs.mem().remove(k), rt::dos::kOk);
  }
  EXPECT_GT(shorter, 0u);
  ASSERT_EQ(build(people()), err::kNone);
  const Files fresh = snapshot(fs.mem());
  for (const std::string& k : keys) EXPECT_EQ(over.at(k), fresh.at(k)) << k;
  ASSERT_EQ(open(people()), err::kNone);
  EXPECT_EQ(records(people()), 46u - 3u - 31u);  // 3 deleted by populate()
  EXPECT_EQ(close(people()), err::kNone);
}

// A full disk: every record write that does not fit reports it with its own
// code (339 Handle Disk Full) and leaves every file as it was; under STREAM
// (the data tool's load) the key files stay whole too, at worst behind their
// data file, which OPEN then reports as keys to rebuild. Members (two keys)
// and history entries (three keys).
TEST(DataFault, FullDiskIsReportedAndLeavesTheFilesSound) {
  struct Kind {
    const char* name;
    FileDeclaration& (*file)();
    void (*populate)();
    void (*next)(int i);  // fills the record buffer with the i-th new record
  };
  const Kind kinds[] = {
      {"members", people, [] { populate(); },
       [](int i) {
         testing::person("Full" + std::to_string(i % 7), "F", "D" + std::to_string(i),
                         std::string(static_cast<std::size_t>(i % 3) * 200, 'd'));
       }},
      {"history", app::medhistory,
       [] {
         testing::create_and_open(app::medhistory());
         for (int i = 0; i < 40; ++i) {
           testing::history("P" + std::to_string(i % 9), "C" + std::to_string(i % 4), 70000 + i * 7);
           ASSERT_EQ(add(app::medhistory()), err::kNone);
         }
       },
       [](int i) { testing::history("Q" + std::to_string(i % 5), "D" + std::to_string(i % 3), 69000 + i); }},
  };
  for (const Kind& k : kinds) {
    FileDeclaration& f = k.file();
    for (bool streamed : {false, true}) {
      for (std::uint64_t room = 0; room < 6000; room += 97) {
        SCOPED_TRACE(::testing::Message() << k.name << (streamed ? ", streamed, " : ", ") << room
                                          << " bytes free");
        testing::StoreEnvironment env;
        k.populate();
        if (::testing::Test::HasFatalFailure()) return;
        if (streamed) {
          ASSERT_EQ(stream(f), err::kNone);
        }
        env.mem().set_capacity(env.mem().used_bytes() + room);
        ErrorCode e = err::kNone;
        for (int i = 0; i < 60 && e == err::kNone; ++i) {
          k.next(i);
          e = add(f);
        }
        if (!streamed) {
          EXPECT_EQ(e, err::kDiskFull);
          EXPECT_EQ(error_code(), err::kDiskFull);
          EXPECT_EQ(verify_data_file(f), std::vector<std::string>{});
          continue;
        }
        // Under STREAM the records may all be held in memory until FLUSH,
        // which then meets the full disk.
        EXPECT_TRUE(e == err::kNone || e == err::kDiskFull) << e;
        const ErrorCode flushed = flush(f);
        EXPECT_EQ(e == err::kNone ? flushed : err::kDiskFull, err::kDiskFull);
        close(f);
        env.mem().set_capacity(std::nullopt);
        const ErrorCode o = open(f);
        if (o == err::kNone) {
          EXPECT_EQ(verify_data_file(f), std::vector<std::string>{});
        } else {
          EXPECT_EQ(o, err::kKeyFileMustBeRebuilt);
          // Behind, but whole, and never ahead: no page, link or level of a
          // tree is wrong, and no entry names a record the disk lacks.
          for (const std::string& p : verify_data_file(f))
            EXPECT_TRUE(p.find("page") == std::string::npos && p.find("level") == std::string::npos &&
                        p.find("no such record") == std::string::npos)
                << p;
        }
        // Notes of records whose slots were still held when the disk filled
        // are in blocks no record names: the repair reclaims them.
        close(f);
        ASSERT_EQ(repair_data_file(f).error, err::kNone);
        EXPECT_EQ(verify_data_file(f), std::vector<std::string>{});
      }
    }
  }
}

}  // namespace
}  // namespace vtl::store
