// A kill at every write, cut and sync of a scripted use of the member file
// (adds, changes of fields and notes, deletes) on the host's file system:
// the program runs the script in a child process that dies (as by kill -9)
// right before its n-th change to the disk, for every n until the script
// gets through. After each death:
//   - OPEN either works and verify finds nothing wrong, or something is
//     reported (OPEN's 46, or verify's problems);
//   - the repair then leaves files that verify finds sound;
//   - the records are those of the script up to the last operation that
//     returned, or of the one after it (the one the kill met), each record
//     with its own note: nothing that was committed is lost.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "runtime/fs/file_services.h"
#include "store/verify/data_repair.h"
#include "store/verify/data_verify.h"
#include "tests/store/data_support.h"

namespace vtl::store {
namespace {

namespace fsys = std::filesystem;
namespace n = app::names;

FileDeclaration& people() { return app::medperson(); }

// The host's file system, ending the process right before the n-th write,
// cut, commit, create, remove or rename from the start.
class KillingFileSystem final : public rt::FileSystem {
 public:
  explicit KillingFileSystem(std::uint64_t kill_at) : kill_at_(kill_at) {}

  void change() {
    if (++changes_ == kill_at_) ::_exit(kKilled);
  }
  static constexpr int kKilled = 77;

  rt::DosError open(std::string_view path, std::uint8_t mode, std::unique_ptr<rt::File>& out) override {
    std::unique_ptr<rt::File> f;
    const rt::DosError e = host().open(path, mode, f);
    if (!e) out = std::make_unique<KillingFile>(*this, std::move(f));
    return e;
  }
  rt::DosError create(std::string_view path, std::uint8_t mode, std::unique_ptr<rt::File>& out) override {
    change();
    std::unique_ptr<rt::File> f;
    const rt::DosError e = host().create(path, mode, f);
    if (!e) out = std::make_unique<KillingFile>(*this, std::move(f));
    return e;
  }
  rt::DosError remove(std::string_view path) override {
    change();
    return host().remove(path);
  }
  rt::DosError rename(std::string_view from, std::string_view to) override {
    change();
    return host().rename(from, to);
  }
  bool exists(std::string_view path) override { return host().exists(path); }
  bool is_directory(std::string_view path) override { return host().is_directory(path); }
  bool is_plain_file(std::string_view path) override { return host().is_plain_file(path); }

 private:
  class KillingFile final : public rt::File {
   public:
    KillingFile(KillingFileSystem& fs, std::unique_ptr<rt::File> f) : fs_(fs), f_(std::move(f)) {}
    rt::IoResult read_at(std::uint64_t at, std::span<std::uint8_t> out) override { return f_->read_at(at, out); }
    rt::IoResult write_at(std::uint64_t at, std::span<const std::uint8_t> data) override {
      fs_.change();
      return f_->write_at(at, data);
    }
    rt::DosError size(std::uint64_t& out) override { return f_->size(out); }
    rt::DosError truncate(std::uint64_t size) override {
      fs_.change();
      return f_->truncate(size);
    }
    rt::DosError commit() override {
      fs_.change();
      return f_->commit();
    }
    rt::DosError lock_region(std::uint64_t at, std::uint64_t n) override { return f_->lock_region(at, n); }
    rt::DosError unlock_region(std::uint64_t at, std::uint64_t n) override { return f_->unlock_region(at, n); }
    const std::string& path() const override { return f_->path(); }
    std::uint8_t open_mode() const override { return f_->open_mode(); }

   private:
    KillingFileSystem& fs_;
    std::unique_ptr<rt::File> f_;
  };

  static rt::FileSystem& host() { return rt::host_file_system(); }
  std::uint64_t kill_at_;
  std::uint64_t changes_ = 0;
};

// Finds the record of a member by the ID number, through the key.
ErrorCode find(std::string_view id) {
  clear_record(people());
  testing::set_text(people(), n::kMpfPersonid, id);
  KeyDeclaration* k = nullptr;
  for (KeyDeclaration& kd : people().keys)
    if (kd.name == "MPF:NUMBERORDER") k = &kd;
  return get(people(), *k);
}

ErrorCode add_member(std::string_view last, std::string_view id, std::string_view note) {
  testing::person(last, "First", id, note);
  return add(people());
}

ErrorCode change(std::string_view id, std::string_view last, std::optional<std::string> note) {
  if (ErrorCode e = find(id); e != err::kNone) return e;
  if (!last.empty()) testing::set_text(people(), n::kMpfLastname, last);
  if (note) {
    std::string& b = people().memo()->buffer;
    b.assign(b.size(), ' ');
    b.replace(0, std::min(note->size(), b.size()), *note);
  }
  return put(people());
}

ErrorCode remove_member(std::string_view id) {
  if (ErrorCode e = find(id); e != err::kNone) return e;
  return erase(people());
}

// The script, after the file was made with three members (A1..A3).
const std::vector<std::function<ErrorCode()>>& script() {
  static const std::vector<std::function<ErrorCode()>> steps = {
      [] { return add_member("Baker", "B1", std::string(300, 'b')); },
      [] { return add_member("Carter", "C1", ""); },
      [] { return change("A1", "Abbott", std::string(400, 'x')); },  // fields and note
      [] { return change("A2", "", std::string("short note")); },    // the note only
      [] { return change("B1", "Bakerman", std::nullopt); },         // a key field only
      [] { return remove_member("A3"); },                             // with a two-block note
      [] { return add_member("Dunn", "D1", std::string(490, 'd')); }, // reuses freed blocks
      [] { return change("D1", "", std::string()); },                // note to nothing
      [] { return remove_member("C1"); },
  };
  return steps;
}

void make_file() {
  testing::create_and_open(people());
  ASSERT_EQ(add_member("Adams", "A1", "first note"), err::kNone);
  ASSERT_EQ(add_member("Allen", "A2", std::string(260, 'a')), err::kNone);
  ASSERT_EQ(add_member("Avery", "A3", std::string(500, 'v')), err::kNone);
  ASSERT_EQ(close(people()), err::kNone);
}

// The live records as (image, note), sorted: what a user would see.
using Records = std::vector<std::pair<std::string, std::string>>;
Records live_records() {
  Records out;
  if (set_record_order(people()) != err::kNone) return out;
  while (next(people()) == err::kNone) {
    std::string image(people().record.begin(), people().record.begin() + people().record_length);
    out.emplace_back(image, people().memo()->buffer);
  }
  std::sort(out.begin(), out.end());
  return out;
}

class CrashSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fsys::temp_directory_path() / ("vtl-crash-" + std::to_string(::getpid()));
    fsys::remove_all(dir_);
    fsys::create_directories(dir_);
  }
  void TearDown() override { fsys::remove_all(dir_); }

  void fresh_files() {
    for (const auto& e : fsys::directory_iterator(dir_)) fsys::remove_all(e.path());
    set_data_directory(dir_.string());
    make_file();
  }

  fsys::path dir_;
};

TEST_F(CrashSweep, KillAtEveryWriteAndSyncLeavesRepairableFiles) {
  testing::StoreEnvironment env(&rt::host_file_system());
  // The records after each step of the script, from a run without a kill.
  std::vector<Records> states;
  fresh_files();
  if (HasFatalFailure()) return;
  ASSERT_EQ(open(people()), err::kNone);
  states.push_back(live_records());
  for (const auto& step : script()) {
    ASSERT_EQ(step(), err::kNone);
    states.push_back(live_records());
  }
  ASSERT_EQ(close(people()), err::kNone);

  std::size_t reported = 0;
  std::uint64_t kill_at = 1;
  for (;; ++kill_at) {
    SCOPED_TRACE(::testing::Message() << "killed before change " << kill_at);
    fresh_files();
    if (HasFatalFailure()) return;
    int progress[2];
    ASSERT_EQ(::pipe(progress), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(progress[0]);
      KillingFileSystem killing(kill_at);
      rt::ScopedFileSystem use(killing);
      if (open(people()) != err::kNone) ::_exit(2);
      for (const auto& step : script()) {
        if (step() != err::kNone) ::_exit(3);
        const char done = 1;
        if (::write(progress[1], &done, 1) != 1) ::_exit(4);
      }
      ::_exit(close(people()) == err::kNone ? 0 : 5);
    }
    ::close(progress[1]);
    std::size_t completed = 0;
    char c = 0;
    while (::read(progress[0], &c, 1) == 1) ++completed;
    ::close(progress[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 0) break;  // the script needed fewer changes
    ASSERT_EQ(WEXITSTATUS(status), KillingFileSystem::kKilled) << "the script failed on its own";

    // The program starts again.
    const ErrorCode opened = open(people());
    ASSERT_TRUE(opened == err::kNone || opened == err::kKeyFileMustBeRebuilt) << opened;
    if (opened == err::kNone) {
      ASSERT_EQ(close(people()), err::kNone);
    }
    const std::vector<std::string> problems = verify_data_file(people());
    if (opened != err::kNone || !problems.empty()) ++reported;
    if (opened == err::kNone && problems.empty()) {
      // Sound as it is: then it must be a state of the script.
      ASSERT_EQ(open(people()), err::kNone);
      const Records now = live_records();
      ASSERT_EQ(close(people()), err::kNone);
      EXPECT_TRUE(now == states[completed] ||
                  (completed + 1 < states.size() && now == states[completed + 1]))
          << completed << " steps done";
    }
    const RepairResult r = repair_data_file(people());
    ASSERT_EQ(r.error, err::kNone);
    EXPECT_EQ(verify_data_file(people()), std::vector<std::string>{}) << ::testing::PrintToString(r.done);
    ASSERT_EQ(open(people()), err::kNone);
    const Records now = live_records();
    ASSERT_EQ(close(people()), err::kNone);
    EXPECT_TRUE(now == states[completed] ||
                (completed + 1 < states.size() && now == states[completed + 1]))
        << completed << " steps done; repair: " << ::testing::PrintToString(r.done);
    ASSERT_LT(kill_at, 2000u);
  }
  EXPECT_GT(kill_at, 20u);  // the sweep met the script's writes
  EXPECT_GT(reported, 0u);
}

}  // namespace
}  // namespace vtl::store
