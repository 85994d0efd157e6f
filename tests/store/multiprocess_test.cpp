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

std::string member(int id) { return "0000" + std::to_string(id); }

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
  rt::set_fatal_handler([id](int code, std::string_view m) {
    std::fprintf(stderr, "station %d stopped: %d %.*s\n", id, code, static_cast<int>(m.size()), m.data());
  });
  set_data_directory(dir);
  // OPEN fails with 5 while another station holds the file lock, and with
  // 56 while its transaction is under way. Deadlines here are generous: the
  // stations may share two busy cores with a sanitizer build.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (share(hist()) != err::kNone) {
    if ((error_code() != err::kAccessDenied && error_code() != err::kLogoutAlreadyActive) ||
        std::chrono::steady_clock::now() > give_up) {
      std::fprintf(stderr, "station %d: OPEN %d\n", id, static_cast<int>(error_code()));
      return 10;
    }
    ::usleep(5000);
  }
  std::mt19937 rng(seed);
  Entries mine;
  int next_k = 0, commits = 0, rollbacks = 0;
  // It runs for `run`, and on until it has committed and rolled back at
  // least once, however slowly it is scheduled.
  const auto end = std::chrono::steady_clock::now() + run;
  const auto last = end + std::chrono::minutes(2);
  Entries pending;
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
      if (add(hist()) == err::kNone) mine[k] = what;
      if (unlock(hist()) != err::kNone) return 11;
      continue;
    }
    FileDeclaration* files[] = {&hist()};
    if (logout(100, files) != err::kNone) continue;
    pending = mine;
    bool ok = true;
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
        field(hist(), n::kMhfWhat).set_string(text);
        ok = ok && put(hist()) == err::kNone;
        if (ok) pending[k] = text;
      } else {
        const int k = pick();
        ok = find(id, k) == err::kNone && erase(hist()) == err::kNone;
        if (ok) pending.erase(k);
      }
    }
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
  std::ofstream out(dir + "/expect." + std::to_string(id));
  out << "# " << commits << ' ' << rollbacks << '\n';
  for (const auto& [k, what] : mine) out << k << ' ' << what << '\n';
  return out ? 0 : 15;
}

class MultiProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (fsys::temp_directory_path() /
            ("vtl-share-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name()))
               .string();
    fsys::remove_all(dir_);
    fsys::create_directories(dir_);
    set_data_directory(dir_);
    ASSERT_EQ(create(hist()), err::kNone);
  }
  void TearDown() override {
    if (is_open(hist())) close(hist());
    set_data_directory("");
    fsys::remove_all(dir_);
  }

  // What the history holds, per member.
  std::map<int, Entries> stored() {
    std::map<int, Entries> out;
    EXPECT_EQ(open(hist()), err::kNone);
    EXPECT_EQ(set_record_order(hist()), err::kNone);
    while (next(hist()) == err::kNone) {
      const int id = std::stoi(field(hist(), n::kMhfPersonid).trimmed());
      out[id][field(hist(), n::kMhfDate).get_long() - 70000] = field(hist(), n::kMhfWhat).trimmed();
    }
    EXPECT_EQ(close(hist()), err::kNone);
    return out;
  }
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
      if (pid == 0) ::_exit(station(id, 1000u + static_cast<unsigned>(id), std::chrono::milliseconds(1500), dir_));
      pids.push_back(pid);
    }
    for (pid_t pid : pids) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status)) << "station killed by signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), 0) << "station failed";
    }
    EXPECT_FALSE(fsys::exists(dir_ + "/VITALOGU.TR$"));
    EXPECT_FALSE(fsys::exists(dir_ + "/MEDHISTO.LOG"));
    const std::map<int, Entries> now = stored();
    std::size_t total = 0;
    for (int id = 1; id <= count; ++id) {
      const Entries want = expected(id);
      total += want.size();
      EXPECT_EQ(now.contains(id) ? now.at(id) : Entries{}, want) << "station " << id;
    }
    EXPECT_GT(total, 0u);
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
  for (const char* f : names) before.push_back(bytes(f));

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    set_data_directory(dir_);
    if (share(hist()) != err::kNone) ::_exit(10);
    FileDeclaration* files[] = {&hist()};
    if (logout(20, files) != err::kNone) ::_exit(11);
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
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(fsys::exists(dir_ + "/MEDHISTO.LOG"));
  EXPECT_TRUE(fsys::exists(dir_ + "/VITALOGU.TR$"));

  // Another station's OPEN.
  ASSERT_EQ(share(hist()), err::kNone);
  EXPECT_EQ(records(hist()), 20u);
  ASSERT_EQ(close(hist()), err::kNone);
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(bytes(names[i]), before[i]) << names[i];
  EXPECT_FALSE(fsys::exists(dir_ + "/MEDHISTO.LOG"));
  EXPECT_FALSE(fsys::exists(dir_ + "/VITALOGU.TR$"));
  EXPECT_EQ(verify_data_file(hist()), std::vector<std::string>{});
  ::close(ready[0]);
  ::close(ready[1]);
}

}  // namespace
}  // namespace vtl::store
