// The key files' page cache and the writes it holds while commits wait.
//
// The same record writes, run with a commit after every write and under
// STREAM (with the normal cache and with one of a few pages, so that pages
// are shed and written back all the time), must leave the same bytes in
// every file and read back the same in every key's order, through PUTs,
// DELETEs, BUILD, PACK and EMPTY. A write that fails under STREAM must
// either leave no trace or have happened, as its result says.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "runtime/fs/fault_file_system.h"
#include "runtime/fs/host_file_system.h"
#include "store/file_names.h"
#include "store/ops/open_file.h"
#include "tests/store/data_support.h"

namespace vtl::store {
namespace {

using Files = std::map<std::string, std::vector<std::uint8_t>>;
FileDeclaration& hist() { return app::medhistory(); }

enum class Mode { kCommitEach, kStream, kStreamTinyCache };

Files files_of(rt::MemFileSystem& m) {
  Files out;
  for (const std::string& name : m.file_names()) out[name] = *m.contents(name);
  return out;
}

// Every mode starts from a file that holds one record: a STREAM begun on
// an empty file leaves its ADDs' keys to one BUILD instead of holding
// their pages (that path has tests of its own below).
void open_in(Mode mode) {
  ASSERT_EQ(open(hist()), err::kNone);
  testing::history("P0", "SEED", 69999, "first");
  ASSERT_EQ(add(hist()), err::kNone);
  if (mode == Mode::kCommitEach) return;
  ASSERT_EQ(stream(hist()), err::kNone);
  if (mode == Mode::kStreamTinyCache)
    for (KeyDeclaration& k : hist().keys)
      if (k.state != nullptr) k.state->file.set_cache_pages(3);
}

// Every key's order, as record numbers.
std::string orders() {
  std::string out;
  for (KeyDeclaration& k : hist().keys) {
    if (set_key_order(hist(), k) != err::kNone) return "SET failed";
    while (next(hist()) == err::kNone) out += std::to_string(pointer(hist())) + ",";
    out += "|";
  }
  return out;
}

// A few hundred records in an order that splits pages everywhere, then
// changes of every kind; the key orders are read after each step.
std::string workload(Mode mode) {
  std::string seen;
  auto add_records = [](int from, int to) {
    for (int i = from; i < to; ++i) {
      const int mixed = (i * 37) % 401;
      testing::history("P" + std::to_string(mixed % 23), "CAT" + std::to_string(mixed % 7),
                       70000 + mixed * 3, "visit " + std::to_string(i));
      if (add(hist()) != err::kNone) return false;
    }
    return true;
  };
  EXPECT_TRUE(add_records(0, 400));
  seen += orders();
  for (RecordNumber r = 3; r <= 400; r += 5) {  // PUTs moving entries in every key
    EXPECT_EQ(get(hist(), r), err::kNone);
    testing::set_text(hist(), app::names::kMhfPersonid, "Q" + std::to_string(r % 11));
    field(hist(), app::names::kMhfDate).set_long(60000 + static_cast<std::int32_t>(r));
    EXPECT_EQ(put(hist()), err::kNone);
  }
  for (RecordNumber r = 1; r <= 400; r += 3) {  // DELETEs emptying pages
    EXPECT_EQ(get(hist(), r), err::kNone);
    EXPECT_EQ(erase(hist()), err::kNone);
  }
  seen += orders();
  EXPECT_EQ(build(hist()), err::kNone);
  EXPECT_TRUE(add_records(400, 450));
  seen += orders();
  EXPECT_EQ(pack(hist()), err::kNone);
  EXPECT_TRUE(add_records(450, 480));
  seen += orders();
  EXPECT_EQ(empty(hist()), err::kNone);
  EXPECT_TRUE(add_records(480, 520));
  seen += orders();
  // FLUSH also makes the key syncs durable writes left for later.
  EXPECT_EQ(flush(hist()), err::kNone);
  return seen;
}

TEST(KeyCache, HeldWritesLeaveTheSameBytesAsWritesOneByOne) {
  std::map<Mode, std::pair<std::string, Files>> results;
  for (Mode mode : {Mode::kCommitEach, Mode::kStream, Mode::kStreamTinyCache}) {
    testing::StoreEnvironment env;
    ASSERT_EQ(create(hist()), err::kNone);
    open_in(mode);
    if (::testing::Test::HasFatalFailure()) return;
    std::string seen = workload(mode);
    Files flushed = files_of(env.mem());
    // After FLUSH the disk holds everything, and what was committed too.
    for (const auto& [name, bytes] : flushed)
      EXPECT_EQ(*env.mem().committed_contents(name), bytes) << name;
    ASSERT_EQ(close(hist()), err::kNone);
    EXPECT_EQ(files_of(env.mem()), flushed) << "CLOSE wrote more";
    results[mode] = {seen, flushed};
  }
  const auto& reference = results[Mode::kCommitEach];
  for (Mode mode : {Mode::kStream, Mode::kStreamTinyCache}) {
    SCOPED_TRACE(mode == Mode::kStream ? "STREAM" : "STREAM, tiny cache");
    EXPECT_EQ(results[mode].first, reference.first);
    EXPECT_TRUE(results[mode].second == reference.second);
  }
}

// On the host's disk the keys of a record write are committed together
// (on threads of their own): the bytes are those of the files in memory.
TEST(KeyCache, KeysCommittedTogetherOnDiskLeaveTheSameBytes) {
  std::pair<std::string, Files> in_memory;
  {
    testing::StoreEnvironment env;
    ASSERT_EQ(create(hist()), err::kNone);
    open_in(Mode::kCommitEach);
    in_memory.first = workload(Mode::kCommitEach);
    ASSERT_EQ(close(hist()), err::kNone);
    in_memory.second = files_of(env.mem());
  }
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() /
                       ("vtl_key_cache_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                        "_" + std::to_string(static_cast<long>(::getpid())));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::pair<std::string, Files> on_disk;
  {
    rt::HostFileSystem host;
    testing::StoreEnvironment env(&host);
    set_data_directory(dir.string() + "/");
    ASSERT_EQ(create(hist()), err::kNone);
    open_in(Mode::kCommitEach);
    on_disk.first = workload(Mode::kCommitEach);
    ASSERT_EQ(close(hist()), err::kNone);
    set_data_directory("");
  }
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    on_disk.second[entry.path().filename().string()] =
        std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  fs::remove_all(dir);
  EXPECT_EQ(on_disk.first, in_memory.first);
  EXPECT_TRUE(on_disk.second == in_memory.second);
  EXPECT_EQ(on_disk.second.size(), in_memory.second.size());
}

// Under STREAM with a tiny cache: the n-th write (or commit) of an ADD, a
// PUT or a DELETE fails (or a read it makes), for every n. Whatever it reports, the files after
// FLUSH are those of the run where it failed cleanly or of the run where it
// succeeded.
TEST(KeyCache, FailedWriteUnderStreamIsUndoneOrDone) {
  auto prepare = [](rt::FaultFileSystem& fs) {
    (void)fs;
    ASSERT_EQ(create(hist()), err::kNone);
    open_in(Mode::kStreamTinyCache);
    for (int i = 0; i < 120; ++i) {
      testing::history("P" + std::to_string((i * 7) % 13), "C" + std::to_string(i % 5),
                       70000 + (i * 53) % 300);
      ASSERT_EQ(add(hist()), err::kNone);
    }
  };
  struct Step {
    const char* name;
    ErrorCode (*run)();
  };
  const Step steps[] = {
      {"ADD",
       [] {
         testing::history("P5", "C2", 70100, "new");
         return add(hist());
       }},
      {"PUT",
       [] {
         if (ErrorCode e = get(hist(), RecordNumber{40})) return e;
         testing::set_text(hist(), app::names::kMhfPersonid, "A0");
         return put(hist());
       }},
      {"DELETE",
       [] {
         if (ErrorCode e = get(hist(), RecordNumber{60})) return e;
         return erase(hist());
       }},
  };
  for (const Step& step : steps) {
    // The files without the step and with it.
    Files without, with;
    for (bool run : {false, true}) {
      rt::FaultFileSystem fs;
      testing::StoreEnvironment env(&fs);
      prepare(fs);
      if (::testing::Test::HasFatalFailure()) return;
      if (run) {
        ASSERT_EQ(step.run(), err::kNone) << step.name;
      }
      ASSERT_EQ(flush(hist()), err::kNone);
      (run ? with : without) = files_of(fs.mem());
    }
    // A failed read counts too: the second key's insert may read a page
    // after the first key's insert changed pages that are only held.
    for (rt::FsOp kind : {rt::FsOp::kWrite, rt::FsOp::kCommit, rt::FsOp::kRead}) {
      for (std::uint64_t nth = 1;; ++nth) {
        SCOPED_TRACE(std::string(step.name) + ", fault of kind " +
                     std::to_string(static_cast<int>(kind)) + " at " + std::to_string(nth));
        rt::FaultFileSystem fs;
        testing::StoreEnvironment env(&fs);
        prepare(fs);
        if (::testing::Test::HasFatalFailure()) return;
        fs.reset_counts();
        fs.fail(kind, nth);
        const ErrorCode e = step.run();
        const bool hit = fs.count(kind) >= nth;
        fs.clear_faults();
        ASSERT_EQ(flush(hist()), err::kNone);
        const Files after = files_of(fs.mem());
        if (e == err::kNone) {
          EXPECT_TRUE(after == with);  // failed only in a write-back after it stood
        } else {
          if (kind == rt::FsOp::kWrite) {
            EXPECT_EQ(e, err::kDiskFull);
          }
          EXPECT_TRUE(after == without);
        }
        if (!hit) break;
        ASSERT_LT(nth, 200u);
      }
    }
  }
}

// A FLUSH whose write fails leaves the pages it could not write held; a
// record write that fails after it must not take those earlier changes
// with it.
TEST(KeyCache, HeldPagesOutliveAFailedFlushAndAFailedWriteAfterIt) {
  auto prepare = [] {
    ASSERT_EQ(create(hist()), err::kNone);
    open_in(Mode::kStream);
    for (int i = 0; i < 60; ++i) {
      testing::history("P" + std::to_string((i * 7) % 13), "C" + std::to_string(i % 5),
                       70000 + (i * 53) % 300);
      ASSERT_EQ(add(hist()), err::kNone);
    }
  };
  auto late_add = [] {
    testing::history("P1", "C1", 70001, "late");
    return add(hist());
  };
  Files without, with;
  for (bool run : {false, true}) {
    testing::StoreEnvironment env;
    prepare();
    if (::testing::Test::HasFatalFailure()) return;
    if (run) {
      ASSERT_EQ(late_add(), err::kNone);
    }
    ASSERT_EQ(flush(hist()), err::kNone);
    (run ? with : without) = files_of(env.mem());
  }
  for (std::uint64_t nth = 1;; ++nth) {
    SCOPED_TRACE("write " + std::to_string(nth));
    rt::FaultFileSystem fs;
    testing::StoreEnvironment env(&fs);
    prepare();
    if (::testing::Test::HasFatalFailure()) return;
    fs.fail(rt::FsOp::kWrite, 1);
    EXPECT_EQ(flush(hist()), err::kDiskFull);
    fs.clear_faults();
    fs.reset_counts();
    fs.fail(rt::FsOp::kWrite, nth);
    const ErrorCode e = late_add();
    const bool hit = fs.count(rt::FsOp::kWrite) >= nth;
    fs.clear_faults();
    ASSERT_EQ(flush(hist()), err::kNone);
    EXPECT_TRUE(files_of(fs.mem()) == (e == err::kNone ? with : without)) << "ADD gave " << e;
    if (!hit) break;
    ASSERT_LT(nth, 400u);
  }
}

}  // namespace
}  // namespace vtl::store

namespace vtl::store {
namespace {

// Under STREAM with the normal cache a key insert changes the cached page
// where it is, and a failed ADD must put back every byte it changed there:
// a page put back wrong but left clean would not show in the files after
// FLUSH, only in what is read through the cache and in what later writes
// make of it. The n-th read of the ADD fails, for every n (the cache starts
// empty, so the later keys' inserts read pages after the first key's insert
// changed its own); then every key is read in order and more records are
// added.
TEST(KeyCache, FailedAddPutsTheCachedPagesBackByteForByte) {
  struct Case {
    const char* where;
    const char* person;
    std::int32_t date;  // of the held entries
    int step;           // the ADD's date from there
  };
  // Entries inside pages of the first two keys, and after every entry of
  // them (their separators rise up to the root).
  const Case cases[] = {{"inside", "P8", 70000 + 750 * 5, 2}, {"after the last", "P99", 99000, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    auto prepare = [&] {
      ASSERT_EQ(create(hist()), err::kNone);
      ASSERT_EQ(open(hist()), err::kNone);
      // Enough records for three levels in every key.
      for (int i = 0; i < 1500; ++i) {
        const int mixed = (i * 37) % 1501;
        testing::history("P" + std::to_string(mixed % 17), "CAT" + std::to_string(mixed % 6),
                         70000 + mixed * 5, "visit " + std::to_string(i));
        ASSERT_EQ(add(hist()), err::kNone);
      }
      ASSERT_EQ(close(hist()), err::kNone);
      // Held changes where the ADD's entries go in the first two keys, none
      // in the third: the ADD changes held pages there, and reads pages of
      // the third key from the disk (a stop after changes that are held
      // leaves the cache as it is; one that finds nothing held reads the
      // file again).
      open_in(Mode::kStream);
      for (int i = 0; i < 4; ++i) {
        testing::history(c.person, "CAT0", c.date + i, "held");
        ASSERT_EQ(add(hist()), err::kNone);
      }
    };
    auto step = [&] {
      testing::history(c.person, "CAT3", c.date + c.step, "failing");
      return add(hist());
    };
    auto after = [] {
      std::string seen = orders();
      for (int i = 0; i < 40; ++i) {
        testing::history("P" + std::to_string(i % 17), "CAT" + std::to_string(i % 6), 70001 + i * 37,
                         "later");
        EXPECT_EQ(add(hist()), err::kNone);
      }
      EXPECT_EQ(flush(hist()), err::kNone);
      return seen + orders();
    };
    std::pair<std::string, Files> without, with;
    for (bool run : {false, true}) {
      testing::StoreEnvironment env;
      prepare();
      if (::testing::Test::HasFatalFailure()) return;
      if (run) {
        ASSERT_EQ(step(), err::kNone);
      }
      auto& result = run ? with : without;
      result.first = after();
      result.second = files_of(env.mem());
    }
    for (std::uint64_t nth = 1;; ++nth) {
      SCOPED_TRACE("read " + std::to_string(nth));
      rt::FaultFileSystem fs;
      testing::StoreEnvironment env(&fs);
      prepare();
      if (::testing::Test::HasFatalFailure()) return;
      fs.reset_counts();
      fs.fail(rt::FsOp::kRead, nth);
      const ErrorCode e = step();
      const bool hit = fs.count(rt::FsOp::kRead) >= nth;
      fs.clear_faults();
      const std::string seen = after();
      const auto& expected = e == err::kNone ? with : without;
      EXPECT_EQ(seen, expected.first) << "ADD gave " << e;
      EXPECT_TRUE(files_of(fs.mem()) == expected.second) << "ADD gave " << e;
      if (!hit) break;
      ASSERT_LT(nth, 200u);
    }
  }
}

}  // namespace
}  // namespace vtl::store
