// Real processes on the host file system sharing the history file
// deny-none: each adds, changes and deletes entries of its own member
// under LOCK, HOLD and LOGOUT with COMMIT or ROLLBACK, for a bounded time,
// and keeps in memory what it committed. Afterwards the files verify clean
// and hold exactly what was committed. A process killed in the middle of a
// transaction is undone by the next OPEN of another.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/fs/file_services.h"
#include "runtime/program/program_control.h"
#include "store/verify/data_verify.h"
#include "store/driver.h"
#include "store/fields.h"
#include "store/share/transaction.h"
#include "core/dictionary.h"

namespace vtl::store {
namespace {

namespace fsys = std::filesystem;
namespace n = app::names;
using Entries = std::map<int, std::string>;  // date offset -> description

FileDeclaration& hist() { return app::medhistory(); }

// Id 3 gives "00003", which stored() turns back into 3.
std::string member(int id) { return "0000" + std::to_string(id); }

// Only fills the record buffer. The date tells one member's entries apart: k = 7 is stored as
// 70007, and stored() takes the 70000 off again.
void entry(int id, int k, const std::string& what) {
  FileDeclaration& h = hist();
  clear_record(h);
  field(h, n::kMhfPersonid).set_string(member(id));
  field(h, n::kMhfMedcategory).set_string("Flu");
  field(h, n::kMhfDate).set_long(70000 + k);
  field(h, n::kMhfWhat).set_string(what);
}

// Makes entry k of the member current: GET by (member, date), holding it.
ErrorCode find(int id, int k) {
  entry(id, k, "");
  if (ErrorCode e = hold(hist(), 100)) return e;
  return get(hist(), app::key(n::kMhfPersidorder));
}

// One station's work; returns the exit status of the child.
int station(int id, unsigned seed, std::chrono::milliseconds run, const std::string& dir) {
  // The message is printed with an explicit length because a string_view need not end in NUL.
  rt::set_fatal_handler([id](int code, std::string_view m) {
    std::fprintf(stderr, "station %d stopped: %d %.*s\n", id, code, static_cast<int>(m.size()), m.data());
  });
  set_data_directory(dir);
  // OPEN fails with 5 while another station holds the file lock, and with
  // 56 while its transaction is under way. Deadlines here are generous: the
  // stations may share two busy cores with a sanitizer build.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  // Only the two expected errors are retried, every 5 ms; any other ends the station at once.
  while (share(hist()) != err::kNone) {
    if ((error_code() != err::kAccessDenied && error_code() != err::kLogoutAlreadyActive) ||
        std::chrono::steady_clock::now() > give_up) {
      std::fprintf(stderr, "station %d: OPEN %d\n", id, static_cast<int>(error_code()));
      // Each exit status tells which step failed: 10 OPEN, 11 unlock, 12 commit, 13 rollback, 14
      // close, 15 writing the result file.
      return 10;
    }
    ::usleep(5000);
  }
  std::mt19937 rng(seed);
  // Holds committed entries only; changes made inside a transaction go to pending until the commit
  // succeeds.
  Entries mine;
  // next_k moves on even when an ADD fails or is rolled back, so a date is not used twice by one
  // member.
  int next_k = 0, commits = 0, rollbacks = 0;
  // It runs for `run`, and on until it has committed and rolled back at
  // least once, however slowly it is scheduled.
  const auto end = std::chrono::steady_clock::now() + run;
  const auto last = end + std::chrono::minutes(2);
  Entries pending;
  // pending must not be empty; the steps below add an entry instead when it is.
  auto pick = [&]() {
    auto it = pending.begin();
    std::advance(it, rng() % pending.size());
    return it->first;
  };
  for (auto now = std::chrono::steady_clock::now(); now < end || ((commits == 0 || rollbacks == 0) && now < last);
       now = std::chrono::steady_clock::now()) {
    if (rng() % 4 == 0) {
      // An ADD under the file lock, outside of a transaction.
      if (lock(hist(), 100) != err::kNone) continue;
      const int k = next_k++;
      const std::string what = "locked " + std::to_string(k);
      entry(id, k, what);
      // No transaction is open here, so a successful ADD counts as committed straight away.
      if (add(hist()) == err::kNone) mine[k] = what;
      if (unlock(hist()) != err::kNone) return 11;
      continue;
    }
    FileDeclaration* files[] = {&hist()};
    // If LOGOUT is not granted, nothing has changed and the loop simply tries again.
    if (logout(100, files) != err::kNone) continue;
    // Starts as a copy of the committed state. A commit copies it back to mine; after a rollback
    // it is dropped by the next assignment here.
    pending = mine;
    bool ok = true;
    // One to three steps; the first failure ends the loop and leads to the rollback.
    for (int step = 0, steps = 1 + static_cast<int>(rng() % 3); ok && step < steps; ++step) {
      const unsigned what = rng() % 3;
      if (what == 0 || pending.empty()) {
        const int k = next_k++;
        const std::string text = "added " + std::to_string(k);
        entry(id, k, text);
        ok = add(hist()) == err::kNone;
        if (ok) pending[k] = text;
      } else if (what == 1) {
        const int k = pick();
        ok = find(id, k) == err::kNone;
        const std::string text = "changed " + std::to_string(rng() % 1000);
        // Has to follow find(), which clears the buffer and reloads it. If find() failed the text
        // is set but not written, because the PUT is skipped.
        field(hist(), n::kMhfWhat).set_string(text);
        ok = ok && put(hist()) == err::kNone;
        if (ok) pending[k] = text;
      } else {
        const int k = pick();
        ok = find(id, k) == err::kNone && erase(hist()) == err::kNone;
        if (ok) pending.erase(k);
      }
    }
    // A transaction without errors commits two times in three on average; one with a failed step
    // is always rolled back.
    if (ok && rng() % 3 != 0) {
      if (commit_transaction() != err::kNone) return 12;
      mine = pending;
      ++commits;
    } else {
      if (rollback_transaction() != err::kNone) return 13;
      ++rollbacks;
    }
  }
  if (close(hist()) != err::kNone) return 14;
  // The child's memory is gone once it exits, so the parent learns from this file what was
  // committed.
  std::ofstream out(dir + "/expect." + std::to_string(id));
  out << "# " << commits << ' ' << rollbacks << '\n';
  // expected() splits at the first space, so the description may contain spaces itself.
  for (const auto& [k, what] : mine) out << k << ' ' << what << '\n';
  return out ? 0 : 15;
}

class MultiProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep runs at the same time apart; anything left under that name
    // is removed first.
    dir_ = (fsys::temp_directory_path() /
            ("vtl-share-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string();
    fsys::remove_all(dir_);
    fsys::create_directories(dir_);
    set_data_directory(dir_);
    // Created before any fork, so that the stations only have to open the file.
    ASSERT_EQ(create(hist()), err::kNone);
  }
  void TearDown() override {
    // A failed ASSERT can leave the file open; it is closed before its directory is removed.
    if (is_open(hist())) close(hist());
    set_data_directory("");
    fsys::remove_all(dir_);
  }

  // What the history holds, per member.
  std::map<int, Entries> stored() {
    std::map<int, Entries> out;
    // EXPECT is used because a fatal ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(open(hist()), err::kNone);
    EXPECT_EQ(set_record_order(hist()), err::kNone);
    while (next(hist()) == err::kNone) {
      const int id = std::stoi(field(hist(), n::kMhfPersonid).trimmed());
      out[id][field(hist(), n::kMhfDate).get_long() - 70000] = field(hist(), n::kMhfWhat).trimmed();
    }
    EXPECT_EQ(close(hist()), err::kNone);
    return out;
  }
  // Also adds the station's commits and rollbacks to the totals, so it must be called once for
  // each station.
  Entries expected(int id) {
    Entries e;
    std::ifstream in(dir_ + "/expect." + std::to_string(id));
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("# ")) {
        std::istringstream counts(line.substr(2));
        int c = 0, r = 0;
        counts >> c >> r;
        commits_ += c;
        rollbacks_ += r;
        continue;
      }
      const auto sp = line.find(' ');
      e[std::stoi(line.substr(0, sp))] = line.substr(sp + 1);
    }
    return e;
  }

  void run_stations(int count) {
    std::vector<pid_t> pids;
    for (int id = 1; id <= count; ++id) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      // _exit keeps the child from going on into the test framework, where TearDown() would delete
      // the directory the others are using. station() has returned by then, so its result file is
      // closed.
      if (pid == 0) ::_exit(station(id, 1000u + static_cast<unsigned>(id), std::chrono::milliseconds(1500), dir_));
      pids.push_back(pid);
    }
    for (pid_t pid : pids) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status)) << "station killed by signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), 0) << "station failed";
    }
    // With every station finished, no transaction file may be left behind.
    EXPECT_FALSE(fsys::exists(dir_ + "/VITALOGU.TR$"));
    EXPECT_FALSE(fsys::exists(dir_ + "/MEDHISTO.LOG"));
    const std::map<int, Entries> now = stored();
    std::size_t total = 0;
    for (int id = 1; id <= count; ++id) {
      const Entries want = expected(id);
      total += want.size();
      // A member with no entries is absent from the map and counts as an empty set.
      EXPECT_EQ(now.contains(id) ? now.at(id) : Entries{}, want) << "station " << id;
    }
    EXPECT_GT(total, 0u);
    // Each station runs on until it has done both, so a zero would mean that path was not tested.
    EXPECT_GT(commits_, 0);
    EXPECT_GT(rollbacks_, 0);
    EXPECT_EQ(verify_data_file(hist()), std::vector<std::string>{});
  }

  std::string dir_;
  int commits_ = 0, rollbacks_ = 0;
};

TEST_F(MultiProcessTest, TwoStations) { run_stations(2); }
TEST_F(MultiProcessTest, EightStations) { run_stations(8); }

TEST_F(MultiProcessTest, AStationKilledInATransactionIsUndoneByTheNextOpen) {
  // Some entries first, committed.
  ASSERT_EQ(share(hist()), err::kNone);
  // Entries 0 to 19 are added outside a transaction, so they must survive the undo.
  for (int k = 0; k < 20; ++k) {
    entry(1, k, "before " + std::to_string(k));
    ASSERT_EQ(add(hist()), err::kNone);
  }
  ASSERT_EQ(close(hist()), err::kNone);
  auto bytes = [&](const char* name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::vector<const char*> names = {"MEDHISTO.DAT", "MEDHISTO.K01", "MEDHISTO.K02", "MEDHISTO.K03"};
  std::vector<std::string> before;
  // The images are taken while the file is closed, to be compared byte for byte at the end.
  for (const char* f : names) before.push_back(bytes(f));

  // The child writes one byte when its changes are done, so the kill falls inside the open
  // transaction and not before it.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    set_data_directory(dir_);
    if (share(hist()) != err::kNone) ::_exit(10);
    FileDeclaration* files[] = {&hist()};
    if (logout(20, files) != err::kNone) ::_exit(11);
    // Twenty new records and ten changed categories: the undo has to remove additions and also
    // restore changed keys in existing records.
    for (int k = 20; k < 40; ++k) {
      entry(1, k, "in the transaction");
      if (add(hist()) != err::kNone) ::_exit(12);
    }
    for (int k = 0; k < 10; ++k) {
      if (find(1, k) != err::kNone) ::_exit(13);
      field(hist(), n::kMhfMedcategory).set_string("Cold");
      if (put(hist()) != err::kNone) ::_exit(14);
    }
    ::write(ready[1], "x", 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  // Blocks until the child's byte arrives.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  // Both files still being there shows that the transaction was neither committed nor rolled back
  // when the process died.
  EXPECT_TRUE(fsys::exists(dir_ + "/MEDHISTO.LOG"));
  EXPECT_TRUE(fsys::exists(dir_ + "/VITALOGU.TR$"));

  // Another station's OPEN.
  ASSERT_EQ(share(hist()), err::kNone);
  // The 20 additions must be gone as soon as the OPEN returns, with no further call needed.
  EXPECT_EQ(records(hist()), 20u);
  ASSERT_EQ(close(hist()), err::kNone);
  // Comparing bytes is stricter than reading records: the data file and the three key files must
  // be exactly as they were before the transaction.
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(bytes(names[i]), before[i]) << names[i];
  EXPECT_FALSE(fsys::exists(dir_ + "/MEDHISTO.LOG"));
  EXPECT_FALSE(fsys::exists(dir_ + "/VITALOGU.TR$"));
  EXPECT_EQ(verify_data_file(hist()), std::vector<std::string>{});
  ::close(ready[0]);
  ::close(ready[1]);
}


// A scan of a file open deny-none only for reading reads its entries in
// batches under the header lock (store/share/read_batch.h), beside a
// station that changes them all the while. Every entry the writer writes
// carries its version in the description and, far from it, at the end of
// the notes: a record the scan returns half old and half new shows two.
namespace batched {

constexpr int kEntries = 3000;

std::string notes_of(int version) { return std::string(200, '.') + "v" + std::to_string(version); }

void versioned(int k, int version) {
  entry(1, k, "v" + std::to_string(version));
  field(hist(), n::kMhfNotes).set_string(notes_of(version));
}

// The version of the record in the buffer; -1 when its two copies differ.
int version_read() {
  const std::string what = field(hist(), n::kMhfWhat).trimmed();
  const std::string notes = field(hist(), n::kMhfNotes).trimmed();
  if (what.size() < 2 || notes != std::string(200, '.') + what) return -1;
  return std::stoi(what.substr(1));
}

// The writer: PUTs of random entries with new versions (the key stays,
// so no change stamp) and, now and then, one that moves an entry's date
// (a key change, which stamps the header), until `run` has passed; then
// the versions it left, one line "k version" each, in dir/written.
int writer(const std::string& dir, std::chrono::milliseconds run) {
  set_data_directory(dir);
  if (share(hist()) != err::kNone) return 10;
  std::mt19937 rng(7);
  std::map<int, int> at;  // k -> date offset now
  for (int k = 0; k < kEntries; ++k) at[k] = k;
  std::map<int, int> version;
  const auto end = std::chrono::steady_clock::now() + run;
  for (int v = 1; std::chrono::steady_clock::now() < end; ++v) {
    const int k = static_cast<int>(rng() % kEntries);
    entry(1, at[k], "");
    if (get(hist(), app::key(n::kMhfPersidorder)) != err::kNone) return 11;
    versioned(at[k], v);
    // Every 50th change moves the entry to a date no other entry has.
    if (v % 50 == 0) at[k] = kEntries + v;
    field(hist(), n::kMhfDate).set_long(70000 + at[k]);
    if (put(hist()) != err::kNone) return 12;
    version[k] = v;
  }
  if (close(hist()) != err::kNone) return 13;
  std::ofstream out(dir + "/written");
  for (const auto& [k, v] : version) out << (70000 + at[k]) << ' ' << v << '\n';
  return out ? 0 : 14;
}

// Entries 0 .. kEntries-1 of member 1, version 0, dates in their order.
void fill() {
  ASSERT_EQ(open(hist()), err::kNone);
  ASSERT_EQ(stream(hist()), err::kNone);
  for (int k = 0; k < kEntries; ++k) {
    versioned(k, 0);
    ASSERT_EQ(add(hist()), err::kNone);
  }
  ASSERT_EQ(close(hist()), err::kNone);
}

ErrorCode open_for_reading() { return open(hist(), rt::mode::kRead | rt::mode::kDenyNone); }

}  // namespace batched

TEST_F(MultiProcessTest, AScanBesideAWriterReturnsOnlyRecordsWrittenWhole) {
  using namespace batched;
  fill();

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) ::_exit(writer(dir_, std::chrono::milliseconds(1500)));

  ASSERT_EQ(open_for_reading(), err::kNone);
  int scans = 0, records = 0, torn = 0;
  int status = 0;
  for (pid_t done = 0; done == 0;) {
    ASSERT_EQ(set_key_order(hist(), app::key(n::kMhfDateorder)), err::kNone);
    while (next(hist()) == err::kNone) {
      ++records;
      if (version_read() < 0) {
        ++torn;
        ADD_FAILURE() << "record " << pointer(hist()) << " read torn: " << field(hist(), n::kMhfWhat).trimmed()
                      << " / ..." << field(hist(), n::kMhfNotes).trimmed().substr(200);
      }
    }
    ++scans;
    done = ::waitpid(pid, &status, WNOHANG);
    ASSERT_GE(done, 0);
  }
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the writer failed";
  EXPECT_EQ(torn, 0);
  EXPECT_GT(scans, 1);
  EXPECT_GE(records, kEntries);

  // Once the writer is gone, a scan shows what it left, every entry.
  std::map<int, int> want;
  std::ifstream in(dir_ + "/written");
  for (int date = 0, v = 0; in >> date >> v;) want[date] = v;
  ASSERT_FALSE(want.empty());
  ASSERT_EQ(set_key_order(hist(), app::key(n::kMhfDateorder)), err::kNone);
  int count = 0;
  while (next(hist()) == err::kNone) {
    ++count;
    const int date = field(hist(), n::kMhfDate).get_long();
    if (auto it = want.find(date); it != want.end()) EXPECT_EQ(version_read(), it->second) << "date " << date;
    else EXPECT_EQ(version_read(), 0) << "date " << date;
  }
  EXPECT_EQ(count, kEntries);
  ASSERT_EQ(close(hist()), err::kNone);
}

TEST_F(MultiProcessTest, AScanSeesAChangeMadeBesideItOnceItsBatchHasAged) {
  using namespace batched;
  fill();

  // Another station changes entries 2 and 1000 without touching their keys
  // (so the data header keeps its change stamp), once the scan has begun.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(go[1]);
    char c = 0;
    if (::read(go[0], &c, 1) != 1) ::_exit(9);
    set_data_directory(dir_);
    if (share(hist()) != err::kNone) ::_exit(10);
    for (int k : {2, 1000}) {
      entry(1, k, "");
      if (get(hist(), app::key(n::kMhfPersidorder)) != err::kNone) ::_exit(11);
      versioned(k, 7);
      if (put(hist()) != err::kNone) ::_exit(12);
    }
    ::_exit(close(hist()) == err::kNone ? 0 : 13);
  }
  ::close(go[0]);
  ASSERT_EQ(open_for_reading(), err::kNone);
  ASSERT_EQ(set_key_order(hist(), app::key(n::kMhfDateorder)), err::kNone);
  ASSERT_EQ(next(hist()), err::kNone);  // the first batch holds the next entries
  ASSERT_EQ(next(hist()), err::kNone);
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  ::close(go[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ::usleep(250'000);  // longer than a batch lives

  std::map<int, int> seen;
  seen[field(hist(), n::kMhfDate).get_long() - 70000] = version_read();
  while (next(hist()) == err::kNone) seen[field(hist(), n::kMhfDate).get_long() - 70000] = version_read();
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kEntries - 1));
  EXPECT_EQ(seen[2], 7);
  EXPECT_EQ(seen[1000], 7);
  EXPECT_EQ(seen[3], 0);
  ASSERT_EQ(close(hist()), err::kNone);
}

}  // namespace
}  // namespace vtl::store
