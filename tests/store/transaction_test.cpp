// Transactions: LOGOUT, COMMIT and ROLLBACK over the history file, the
// layout of the transaction file and of the log, recovery at OPEN after a
// stop, and a stop (power loss) after every single write, commit, cut,
// create and removal of a transaction, of its rollback and of its
// recovery: the files are always byte for byte as they were at LOGOUT, or
// as the transaction left them once its commit point has passed.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/fs/fault_file_system.h"
#include "store/io/codec.h"
#include "store/verify/data_verify.h"
#include "store/share/transaction.h"
#include "store/share/transaction_log.h"
#include "tests/store/data_support.h"

namespace vtl::store {
namespace {

using testing::StoreEnvironment;
namespace n = app::names;
using Files = std::map<std::string, std::vector<std::uint8_t>>;

FileDeclaration& hist() { return app::medhistory(); }
FileDeclaration& cat() { return app::medcategory(); }
constexpr const char* kTx = "VITALOGU.TR$";
constexpr const char* kLog = "MEDHISTO.LOG";

// Every file but the transaction's own.
Files data_files(rt::MemFileSystem& m) {
  Files out;
  for (const std::string& name : m.file_names()) {
    if (name.ends_with(".LOG") || name.ends_with(".TR$")) continue;
    out[name] = *m.contents(name);
  }
  return out;
}

bool has(rt::MemFileSystem& m, const char* name) { return m.contents(name).has_value(); }

// The files of the program closed as a stop leaves them: the memory
// forgets, the disk keeps.
void program_stops() {
  txlog::abandon();
  for (FileDeclaration* f : app::all_files())
    if (is_open(*f)) close(*f);
}

class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::ScopedFileSystem use(faults);
    for (FileDeclaration* f : {&hist(), &cat()}) ASSERT_EQ(create(*f), err::kNone);
    ASSERT_EQ(open(hist()), err::kNone);
    ASSERT_EQ(open(cat()), err::kNone);
    for (int i = 0; i < 12; ++i) {
      testing::history(i % 2 ? "00001" : "00002", i % 3 ? "Flu" : "Dental", 70000 + i, "visit");
      ASSERT_EQ(add(hist()), err::kNone);
    }
    for (const char* c : {"Flu", "Dental"}) {
      testing::category(c);
      ASSERT_EQ(add(cat()), err::kNone);
    }
    // The files at rest, their key files synced (the durable ADDs left
    // that for later), as the tests compare them.
    ASSERT_EQ(settle_keys(false), err::kNone);
  }
  void TearDown() override { program_stops(); }

  ErrorCode logout_both() {
    FileDeclaration* files[] = {&hist(), &cat()};
    return logout(2, files);
  }
  // The change every stop test makes: every "Flu" entry becomes "Cold",
  // one entry is added, one deleted, and the category renamed.
  void change(bool strict = true) {
    auto ok = [&](ErrorCode e) {
      if (strict) {
        EXPECT_EQ(e, err::kNone);
      }
      return e == err::kNone;
    };
    for (RecordNumber r = 1; r <= 12; ++r) {
      if (!ok(get(hist(), r))) return;
      if (testing::text_of(hist(), n::kMhfMedcategory) != "Flu") continue;
      testing::set_text(hist(), n::kMhfMedcategory, "Cold");
      if (!ok(put(hist()))) return;
    }
    testing::history("00003", "Cold", 71000, "new");
    if (!ok(add(hist())) || !ok(get(hist(), RecordNumber{4})) || !ok(erase(hist()))) return;
    if (!ok(get(cat(), RecordNumber{1}))) return;
    testing::set_text(cat(), n::kMcfMedcat, "Cold");
    ok(put(cat()));
  }

  rt::FaultFileSystem faults;
  StoreEnvironment env{&faults};
};

TEST_F(TransactionTest, RollbackRestoresEveryByteAndCommitKeepsThem) {
  const Files before = data_files(faults.mem());
  ASSERT_EQ(logout_both(), err::kNone);
  change();
  EXPECT_TRUE(has(faults.mem(), kTx));
  EXPECT_TRUE(has(faults.mem(), kLog));
  EXPECT_TRUE(has(faults.mem(), "MEDCATEG.LOG"));
  EXPECT_EQ(records(hist()), 12u);
  ASSERT_EQ(rollback_transaction(), err::kNone);
  EXPECT_EQ(data_files(faults.mem()), before);
  EXPECT_EQ(records(hist()), 12u);
  for (const char* f : {kTx, kLog, "MEDCATEG.LOG"}) EXPECT_FALSE(has(faults.mem(), f)) << f;
  // The restored files read as before: the key finds the old name.
  testing::category("flu");
  EXPECT_EQ(get(cat(), app::key(n::kMcfMedcatorder)), err::kNone);

  // COMMIT writes the key pages the transaction held and makes every
  // change durable; the key finds the new name.
  ASSERT_EQ(logout_both(), err::kNone);
  change();
  ASSERT_EQ(commit_transaction(), err::kNone);
  for (const auto& [name, bytes] : data_files(faults.mem()))
    EXPECT_EQ(*faults.mem().committed_contents(name), bytes) << name << " is on the disk";
  for (const char* f : {kTx, kLog, "MEDCATEG.LOG"}) EXPECT_FALSE(has(faults.mem(), f)) << f;
  testing::category("cold");
  EXPECT_EQ(get(cat(), app::key(n::kMcfMedcatorder)), err::kNone);
  EXPECT_EQ(verify_data_file(hist()), std::vector<std::string>{});
}

// A COMMIT whose files cannot all be made durable must not pass the commit
// point: it undoes the change and says so, instead of reporting a change
// the disk may not hold.
TEST_F(TransactionTest, ACommitThatCannotSyncUndoesTheChangeAndSaysSo) {
  const Files before = data_files(faults.mem());
  ASSERT_EQ(logout_both(), err::kNone);
  change();
  faults.fail(rt::FsOp::kCommit, 1, rt::dos::kWriteFault);
  EXPECT_NE(commit_transaction(), err::kNone);
  EXPECT_NE(error_code(), err::kNone);
  EXPECT_FALSE(transaction_active());
  EXPECT_EQ(data_files(faults.mem()), before);
  for (const char* f : {kTx, kLog, "MEDCATEG.LOG"}) EXPECT_FALSE(has(faults.mem(), f)) << f;
  EXPECT_EQ(records(hist()), 12u);
}

// A PUT in a transaction of its own waits for three rounds of syncs: the
// log with the transaction file, the data file at COMMIT, the folder at the
// commit point. Key files the transaction never wrote are not synced, and
// neither is the folder after the log's removal.
TEST_F(TransactionTest, APutInItsOwnTransactionSyncsOnlyWhatItWrote) {
  FileDeclaration* files[] = {&hist()};
  ASSERT_EQ(logout(2, files), err::kNone);
  ASSERT_EQ(get(hist(), RecordNumber{3}), err::kNone);
  testing::set_text(hist(), n::kMhfWhat, "changed");  // no key holds it
  faults.reset_counts();
  ASSERT_EQ(put(hist()), err::kNone);
  ASSERT_EQ(commit_transaction(), err::kNone);
  EXPECT_EQ(faults.count(rt::FsOp::kCommit), 3u) << "the log, the transaction file, the data file";
  EXPECT_EQ(faults.count(rt::FsOp::kRemove), 2u) << "the transaction file, the log";
  for (const char* f : {kTx, kLog}) EXPECT_FALSE(has(faults.mem(), f)) << f;
  for (const auto& [name, bytes] : data_files(faults.mem()))
    EXPECT_EQ(*faults.mem().committed_contents(name), bytes) << name << " is on the disk";
  ASSERT_EQ(get(hist(), RecordNumber{3}), err::kNone);
  EXPECT_EQ(testing::text_of(hist(), n::kMhfWhat), "changed");
}

TEST_F(TransactionTest, LayoutOfTheTransactionFileAndTheLog) {
  ASSERT_EQ(logout_both(), err::kNone);
  ASSERT_EQ(get(hist(), RecordNumber{2}), err::kNone);
  testing::set_text(hist(), n::kMhfWhat, "changed");
  ASSERT_EQ(put(hist()), err::kNone);  // the data file only: no key changes
  testing::history("00009", "Flu", 72000);
  ASSERT_EQ(add(hist()), err::kNone);  // now the keys too
  // The key pages are held until COMMIT: a stop right after COMMIT's first
  // sync of the log with the transaction file (when the first key page
  // goes out) leaves both as the disk keeps them.
  faults.crash_after(rt::FsOp::kCommit, 2);
  try {
    commit_transaction();
  } catch (const testing::Fatal&) {
  }
  ASSERT_TRUE(faults.crashed());
  faults.restart();

  const auto tx = *faults.mem().contents(kTx);
  ASSERT_EQ(tx.size() % 83, 0u);
  ASSERT_GE(tx.size(), 2 * 83u) << "the data file and the first key file written";
  auto path_at = [](const std::vector<std::uint8_t>& b, std::size_t at) {
    std::string s(reinterpret_cast<const char*>(b.data() + at), 79);
    EXPECT_EQ(s.find_first_not_of('\0', s.find('\0')), std::string::npos) << "zero-filled";
    return s.substr(0, s.find('\0'));
  };
  EXPECT_EQ(codec::load_u16(tx, 0), 1);
  EXPECT_EQ(codec::load_u16(tx, 2), 0);
  EXPECT_EQ(path_at(tx, 4), "MEDHISTO.DAT");
  for (std::size_t e = 1; e < tx.size() / 83; ++e) {
    EXPECT_EQ(codec::load_u16(tx, e * 83), e + 1);
    EXPECT_EQ(codec::load_u16(tx, e * 83 + 2), 1) << "kept in the data file's log";
    EXPECT_TRUE(path_at(tx, e * 83 + 4).starts_with("MEDHISTO.K0"));
  }

  const auto log = *faults.mem().contents(kLog);
  EXPECT_EQ(path_at(log, 0), kTx);
  EXPECT_EQ(codec::load_u32(log, 79), 0u);
  EXPECT_EQ(codec::load_u16(log, 83), 79);
  EXPECT_EQ(codec::load_u16(log, 85), 0);
  // Walked from the end back to the header record, every record's bytes
  // fit and every file number is one of the entries.
  std::size_t pos = log.size(), records = 0, cuts = 0;
  while (true) {
    ASSERT_GE(pos, 87u);
    const std::uint16_t len = codec::load_u16(log, pos - 4), file = codec::load_u16(log, pos - 2);
    if (file == 0) break;
    EXPECT_LE(file, tx.size() / 83);
    ++records;
    if (len == 0) ++cuts;
    pos -= 8 + len;
  }
  EXPECT_EQ(pos, 87u);
  EXPECT_GE(records, 4u);
  EXPECT_GE(cuts, 1u) << "the ADD's new slot is undone by a cut";
  program_stops();
  ASSERT_EQ(open(hist()), err::kNone);  // rolled back
  EXPECT_EQ(store::records(hist()), 12u);
}

TEST_F(TransactionTest, LogoutStatementEdgeCases) {
  rt::ManualTime time;
  // Per file, a second LOGOUT joins the transaction already active.
  ASSERT_EQ(logout(hist()), err::kNone);
  ASSERT_EQ(logout(cat()), err::kNone);
  ASSERT_EQ(get(cat(), RecordNumber{1}), err::kNone);
  testing::set_text(cat(), n::kMcfMedcat, "X");
  ASSERT_EQ(put(cat()), err::kNone);
  EXPECT_TRUE(has(faults.mem(), "MEDCATEG.LOG"));
  // The statement while one is active: it is rolled back, error 56.
  EXPECT_EQ(logout_both(), err::kLogoutAlreadyActive);
  EXPECT_EQ(error_code(), err::kLogoutAlreadyActive);
  EXPECT_FALSE(transaction_active());
  ASSERT_EQ(get(cat(), RecordNumber{1}), err::kNone);
  EXPECT_EQ(testing::text_of(cat(), n::kMcfMedcat), "Flu");

  // A list whose first file is not open: 48.
  ASSERT_EQ(close(hist()), err::kNone);
  FileDeclaration* closed_first[] = {&hist(), &cat()};
  EXPECT_EQ(logout(2, closed_first), err::kUnableToLogTransaction);
  EXPECT_FALSE(transaction_active());
  ASSERT_EQ(open(hist()), err::kNone);

  // A transaction file another program holds: LOGOUT waits its limit out,
  // then fails with 48 and leaves that file alone.
  {
    std::unique_ptr<rt::File> other;
    ASSERT_EQ(faults.create(kTx, rt::mode::kReadWrite | rt::mode::kDenyAll, other), rt::dos::kOk);
    const std::uint64_t start = time.now();
    EXPECT_EQ(logout_both(), err::kUnableToLogTransaction);
    EXPECT_GE(time.now() - start, 200u);
    EXPECT_TRUE(has(faults.mem(), kTx));
  }
  // Nobody holds it any more (that program stopped before its first
  // logged write): it is cleared away instead of stopping every LOGOUT.
  ASSERT_EQ(logout_both(), err::kNone);
  ASSERT_EQ(commit_transaction(), err::kNone);
  EXPECT_FALSE(has(faults.mem(), kTx));
}

TEST_F(TransactionTest, OpenAfterAStopRollsBackOrOnlyRemovesTheLog) {
  const Files before = data_files(faults.mem());
  ASSERT_EQ(logout_both(), err::kNone);
  change();
  program_stops();
  ASSERT_TRUE(has(faults.mem(), kLog));
  // OPEN of either file undoes the whole transaction.
  ASSERT_EQ(open(cat()), err::kNone);
  EXPECT_EQ(data_files(faults.mem()), before);
  for (const char* f : {kTx, kLog, "MEDCATEG.LOG"}) EXPECT_FALSE(has(faults.mem(), f)) << f;
  ASSERT_EQ(open(hist()), err::kNone);

  // Past the commit point (the transaction file gone) the logs are only
  // removed: the committed change stays.
  ASSERT_EQ(logout_both(), err::kNone);
  change();
  const auto log = *faults.mem().contents(kLog);
  ASSERT_EQ(commit_transaction(), err::kNone);
  const Files changed = data_files(faults.mem());
  program_stops();
  faults.mem().add_file(kLog, log);
  ASSERT_EQ(open(hist()), err::kNone);
  EXPECT_EQ(data_files(faults.mem()), changed);
  EXPECT_FALSE(has(faults.mem(), kLog));
}

// Work held back under STREAM before LOGOUT is written before logging
// starts: a ROLLBACK keeps it. A transaction still active when the program
// ends normally is committed.
// A program stopped while it appended to a log leaves part of a record
// after the last whole one (seen after a kill inside a long rename, which
// then stopped every later start with the rollback error). The cut-off
// part covers no write yet: OPEN undoes the rest and the files are as at
// LOGOUT. Cut-offs of every kind: saved bytes without their record, a
// record without its last bytes, bytes that read as a zero record.
TEST_F(TransactionTest, OpenUndoesALogWhoseLastRecordWasCutOff) {
  const Files before = data_files(faults.mem());
  for (const std::vector<std::uint8_t>& tail :
       {std::vector<std::uint8_t>(700, 0x20), std::vector<std::uint8_t>{1, 0, 0, 0, 4, 0},
        std::vector<std::uint8_t>(40, 0), std::vector<std::uint8_t>{0x41}}) {
    SCOPED_TRACE(tail.size());
    ASSERT_EQ(logout_both(), err::kNone);
    change();
    program_stops();
    auto log = *faults.mem().contents(kLog);
    log.insert(log.end(), tail.begin(), tail.end());
    faults.mem().add_file(kLog, log);
    ASSERT_EQ(open(hist()), err::kNone);
    ASSERT_EQ(open(cat()), err::kNone);
    EXPECT_EQ(data_files(faults.mem()), before);
    for (const char* f : {kTx, kLog, "MEDCATEG.LOG"}) EXPECT_FALSE(has(faults.mem(), f)) << f;
  }
  // Stopped before a log had its header: nothing was logged, and the
  // transaction file goes with the empty log instead of being left for
  // every later check to call an unfinished transaction.
  ASSERT_EQ(logout_both(), err::kNone);
  program_stops();
  ASSERT_TRUE(has(faults.mem(), kTx));
  faults.mem().add_file(kLog, std::vector<std::uint8_t>{});
  ASSERT_EQ(open(hist()), err::kNone);
  EXPECT_EQ(data_files(faults.mem()), before);
  for (const char* f : {kTx, kLog}) EXPECT_FALSE(has(faults.mem(), f)) << f;
}

TEST_F(TransactionTest, StreamedWorkBeforeLogoutStaysAndTheEndOfTheProgramCommits) {
  ASSERT_EQ(stream(hist()), err::kNone);
  testing::history("00005", "Eye", 75000, "streamed");
  ASSERT_EQ(add(hist()), err::kNone);
  ASSERT_EQ(logout_both(), err::kNone);
  ASSERT_EQ(get(hist(), RecordNumber{1}), err::kNone);
  testing::set_text(hist(), n::kMhfMedcategory, "Aaa");  // its keys change too
  ASSERT_EQ(put(hist()), err::kNone);
  ASSERT_EQ(rollback_transaction(), err::kNone);
  program_stops();
  ASSERT_EQ(open(hist()), err::kNone);
  testing::history("00005", "Eye", 75000);
  ASSERT_EQ(get(hist(), app::key(n::kMhfPersidorder)), err::kNone);
  EXPECT_EQ(testing::text_of(hist(), n::kMhfWhat), "streamed");
  ASSERT_EQ(get(hist(), RecordNumber{1}), err::kNone);
  EXPECT_EQ(testing::text_of(hist(), n::kMhfMedcategory), "Dental");
  EXPECT_EQ(verify_data_file(hist()), std::vector<std::string>{});

  ASSERT_EQ(open(cat()), err::kNone);
  ASSERT_EQ(logout_both(), err::kNone);
  ASSERT_EQ(get(hist(), RecordNumber{1}), err::kNone);
  testing::set_text(hist(), n::kMhfWhat, "kept");
  ASSERT_EQ(put(hist()), err::kNone);
  end_of_program();
  EXPECT_FALSE(transaction_active());
  EXPECT_FALSE(has(faults.mem(), kTx));
  EXPECT_FALSE(has(faults.mem(), kLog));
  program_stops();
  ASSERT_EQ(open(hist()), err::kNone);
  ASSERT_EQ(get(hist(), RecordNumber{1}), err::kNone);
  EXPECT_EQ(testing::text_of(hist(), n::kMhfWhat), "kept");
}

// A log that cannot be started stops the program with 48, a rollback that
// cannot finish with 65; either way the next OPEN finds the files as they
// were at LOGOUT.
TEST_F(TransactionTest, LogThatCannotStartAndRollbackThatCannotFinishStop) {
  const Files before = data_files(faults.mem());
  std::string seen;
  rt::FatalHandler previous = rt::set_fatal_handler([&](int code, std::string_view m) {
    seen = std::to_string(code) + " " + std::string(m);
    throw testing::Fatal{code};
  });
  struct Case {
    std::function<void()> run;
    const char* stop;
  };
  const std::vector<Case> cases = {
      {[&] {
         faults.fail_from(rt::FsOp::kCreate, 1, rt::dos::kWriteFault);
         ASSERT_EQ(get(hist(), RecordNumber{1}), err::kNone);
         put(hist());
       },
       "48 UNABLE TO START LOG"},
      {[&] {
         change();
         faults.fail_from(rt::FsOp::kWrite, 1);
         rollback_transaction();
       },
       "65 ERROR FROM ROLLBACK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stop);
    ASSERT_EQ(logout_both(), err::kNone);
    seen.clear();
    EXPECT_THROW(c.run(), testing::Fatal);
    EXPECT_EQ(seen, c.stop);
    faults.clear_faults();
    program_stops();
    ASSERT_EQ(open(hist()), err::kNone);
    ASSERT_EQ(open(cat()), err::kNone);
    EXPECT_EQ(data_files(faults.mem()), before);
  }
  rt::set_fatal_handler(previous);
}

// A transaction over a file of many blocks (the old bytes are saved a
// block at a time around each change): the log waits for far fewer syncs
// than there are changed records, and a stop in the middle, as well as a
// ROLLBACK, still leaves every byte as it was at LOGOUT.
TEST_F(TransactionTest, ChangesSpreadOverALargeFileAreUndoneByteForByte) {
  for (int i = 0; i < 1500; ++i) {
    testing::history(i % 2 ? "00001" : "00002", i % 3 ? "Flu" : "Dental", 70000 + i % 700, "visit");
    ASSERT_EQ(add(hist()), err::kNone);
  }
  ASSERT_EQ(settle_keys(false), err::kNone);
  const Files before = data_files(faults.mem());
  ASSERT_GT(before.at("MEDHISTO.DAT").size(), 256u * 1024) << "more than one block of the largest size";
  auto change_many = [&] {
    // Every 7th record from the end back: blocks are met out of order.
    for (RecordNumber r = 1512; r >= 1; r -= 7) {
      ASSERT_EQ(get(hist(), r), err::kNone);
      testing::set_text(hist(), n::kMhfMedcategory, "Cold");
      ASSERT_EQ(put(hist()), err::kNone);
      if (r <= 7) break;
    }
  };
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stop, then OPEN" : "ROLLBACK");
    ASSERT_EQ(logout_both(), err::kNone);
    faults.reset_counts();
    change_many();
    EXPECT_LT(faults.count(rt::FsOp::kCommit), 100u) << "216 records changed";
    if (stop) {
      program_stops();
      ASSERT_EQ(open(hist()), err::kNone);
      ASSERT_EQ(open(cat()), err::kNone);
    } else {
      ASSERT_EQ(rollback_transaction(), err::kNone);
    }
    EXPECT_EQ(data_files(faults.mem()), before);
    EXPECT_FALSE(has(faults.mem(), kLog));
    EXPECT_EQ(verify_data_file(hist()), std::vector<std::string>{});
  }
}

// One stop test: the machine stops right after the nth operation of a
// kind; the program then starts again and opens its files.
enum class Phase { Transaction, Rollback, Recovery };

struct StopCase {
  Phase phase;
  rt::FsOp op;
  // The system had written out every change of the data, key and memo
  // files before the stop, synced or not, but nothing of the logs.
  bool written_back = false;
};

constexpr const char* kOpNames[] = {"Open", "Create", "Read", "Write", "Size", "Truncate",
                                    "Commit", "Lock", "Unlock", "Remove", "Rename"};

std::string name_of(const StopCase& c) {
  static const char* const phases[] = {"Transaction", "Rollback", "Recovery"};
  return std::string(phases[static_cast<int>(c.phase)]) + "_" + kOpNames[static_cast<int>(c.op)] +
         (c.written_back ? "_WrittenBack" : "");
}
// Failures and the test list name the case as the test's name does.
void PrintTo(const StopCase& c, std::ostream* os) { *os << name_of(c); }

class StopAtEveryPointTest : public TransactionTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopAtEveryPointTest, FilesAreAsAtLogoutOrAsCommitted) {
  const StopCase c = GetParam();
  if (c.written_back)
    faults.mem().set_written_back([](std::string_view name) { return !name.ends_with(".LOG") && !name.ends_with(".TR$"); });
  const Files before = data_files(faults.mem());
  // The committed state, from one run without a stop; then the files as
  // at LOGOUT again.
  ASSERT_EQ(logout_both(), err::kNone);
  change();
  ASSERT_EQ(rollback_transaction(), err::kNone);
  ASSERT_EQ(data_files(faults.mem()), before);
  ASSERT_EQ(logout_both(), err::kNone);
  change();
  ASSERT_EQ(commit_transaction(), err::kNone);
  const Files after = data_files(faults.mem());
  program_stops();
  for (const auto& [name, bytes] : before) faults.mem().add_file(name, bytes);
  for (FileDeclaration* f : {&hist(), &cat()}) ASSERT_EQ(open(*f), err::kNone);

  int points = 0;
  for (std::uint64_t nth = 1;; ++nth) {
    ASSERT_LT(nth, 2000u);
    bool stopped = false;
    try {
      if (c.phase == Phase::Recovery) {
        // A transaction stopped half-way, then its recovery stopped.
        ASSERT_EQ(logout_both(), err::kNone);
        change();
        program_stops();
        faults.crash_after(c.op, nth);
        open(hist());
      } else {
        if (c.phase == Phase::Rollback) {
          ASSERT_EQ(logout_both(), err::kNone);
          change();
          faults.crash_after(c.op, nth);
          rollback_transaction();
        } else {
          faults.crash_after(c.op, nth);
          if (logout_both() == err::kNone) {
            change(false);
            commit_transaction();
          }
        }
      }
    } catch (const testing::Fatal&) {
      // A stop of the program (a log it could not start) ends it too.
    }
    stopped = faults.crashed();
    faults.clear_faults();
    program_stops();
    if (!stopped) {
      // Past the last operation of the kind: the run ended normally.
      for (FileDeclaration* f : {&hist(), &cat()}) {
        if (!is_open(*f)) {
          ASSERT_EQ(open(*f), err::kNone);
        }
      }
      const Files expect = c.phase == Phase::Transaction ? after : before;
      EXPECT_EQ(data_files(faults.mem()), expect);
      break;
    }
    ++points;
    faults.restart();
    const bool committed = c.phase == Phase::Transaction && !has(faults.mem(), kTx);
    ASSERT_EQ(open(hist()), err::kNone) << "point " << nth;
    ASSERT_EQ(open(cat()), err::kNone) << "point " << nth;
    const Files now = data_files(faults.mem());
    if (committed && now == after) {
      // past the commit point
    } else {
      ASSERT_EQ(now, before) << "stop after operation " << nth;
    }
    // A transaction file without logs may stay: the next LOGOUT clears it.
    for (const char* f : {kLog, "MEDCATEG.LOG"}) ASSERT_FALSE(has(faults.mem(), f)) << nth << " " << f;
    // Back to the state at LOGOUT for the next point.
    if (now != before) {
      program_stops();
      for (const auto& [name, bytes] : before) faults.mem().add_file(name, bytes);
      for (FileDeclaration* f : {&hist(), &cat()}) ASSERT_EQ(open(*f), err::kNone);
    }
  }
  EXPECT_GT(points, 0);
}

std::string stop_case_name(const ::testing::TestParamInfo<StopCase>& info) { return name_of(info.param); }

INSTANTIATE_TEST_SUITE_P(
    Points, StopAtEveryPointTest,
    ::testing::Values(StopCase{Phase::Transaction, rt::FsOp::kWrite}, StopCase{Phase::Transaction, rt::FsOp::kCommit},
                      StopCase{Phase::Transaction, rt::FsOp::kCreate}, StopCase{Phase::Transaction, rt::FsOp::kRemove},
                      StopCase{Phase::Rollback, rt::FsOp::kWrite}, StopCase{Phase::Rollback, rt::FsOp::kTruncate},
                      StopCase{Phase::Rollback, rt::FsOp::kCommit}, StopCase{Phase::Rollback, rt::FsOp::kRemove},
                      StopCase{Phase::Recovery, rt::FsOp::kWrite}, StopCase{Phase::Recovery, rt::FsOp::kCommit},
                      StopCase{Phase::Recovery, rt::FsOp::kTruncate},
                      StopCase{Phase::Transaction, rt::FsOp::kWrite, true},
                      StopCase{Phase::Transaction, rt::FsOp::kCommit, true},
                      StopCase{Phase::Rollback, rt::FsOp::kWrite, true},
                      StopCase{Phase::Recovery, rt::FsOp::kWrite, true}),
    stop_case_name);

// The same stops, but before the files are opened again the user copies
// the folder, moves it elsewhere, or names it relatively: the recovery in
// the folder that holds the transaction file returns its files to their
// state at LOGOUT byte for byte (or keeps the committed change), and
// nothing outside that folder is opened, written or removed.
enum class Place { Copied, Moved, Relative };

struct FolderCase {
  Phase phase;  // Transaction: stops in the transaction; Recovery: in the recovery elsewhere
  rt::FsOp op;
  Place place;
};

std::string name_of(const FolderCase& c) {
  static const char* const places[] = {"Copied", "Moved", "Relative"};
  return std::string(c.phase == Phase::Transaction ? "Transaction" : "Recovery") + "_" +
         kOpNames[static_cast<int>(c.op)] + "_" + places[static_cast<int>(c.place)];
}
void PrintTo(const FolderCase& c, std::ostream* os) { *os << name_of(c); }

constexpr const char* kHome = "/w/k03";

// The files of a folder by base name; the logs and the transaction file
// too when `all`.
Files files_in(rt::MemFileSystem& m, std::string_view folder, bool all = false) {
  Files out;
  const std::string prefix = std::string(folder) + "/";
  for (const std::string& name : m.file_names()) {
    if (!name.starts_with(prefix) || name.find('/', prefix.size()) != std::string::npos) continue;
    if (!all && (name.ends_with(".LOG") || name.ends_with(".TR$"))) continue;
    out[name.substr(prefix.size())] = *m.contents(name);
  }
  return out;
}

// The names of the files that differ between two states.
std::string differing(const Files& a, const Files& b) {
  std::string out;
  for (const auto& [name, bytes] : a)
    if (!b.contains(name) || b.at(name) != bytes) out += name + " ";
  for (const auto& [name, bytes] : b)
    if (!a.contains(name)) out += name + "(gone) ";
  return out;
}

class StopThenElsewhereTest : public TransactionTest, public ::testing::WithParamInterface<FolderCase> {
 protected:
  void SetUp() override {
    faults.mem().set_current_directory("/w");
    set_data_directory(kHome);
    TransactionTest::SetUp();
  }
  // Where the recovery finds the folder, as the user names it.
  std::string relocate() {
    rt::MemFileSystem& m = faults.mem();
    switch (GetParam().place) {
      case Place::Copied:
        for (const auto& [name, bytes] : files_in(m, kHome, true)) m.add_file("/w/copy/" + name, bytes);
        return "/w/copy";
      case Place::Moved:
        for (const auto& [name, bytes] : files_in(m, kHome, true))
          EXPECT_EQ(m.rename(std::string(kHome) + "/" + name, "/elsewhere/moved/" + name), rt::dos::kOk);
        return "../elsewhere/moved";
      case Place::Relative:
        return "k03";
    }
    return {};
  }
  // Every folder back to the state at LOGOUT, the files open in their home.
  void start_over(const Files& before) {
    program_stops();
    rt::MemFileSystem& m = faults.mem();
    for (const std::string& name : m.file_names()) m.remove(name);
    for (const auto& [name, bytes] : before) m.add_file(std::string(kHome) + "/" + name, bytes);
    set_data_directory(kHome);
    for (FileDeclaration* f : {&hist(), &cat()}) ASSERT_EQ(open(*f), err::kNone);
  }
};

TEST_P(StopThenElsewhereTest, RecoveryInTheFolderOfTheTransactionFile) {
  const FolderCase c = GetParam();
  rt::MemFileSystem& m = faults.mem();
  const Files before = files_in(m, kHome);
  ASSERT_EQ(logout_both(), err::kNone);
  change();
  ASSERT_EQ(commit_transaction(), err::kNone);
  const Files after = files_in(m, kHome);
  start_over(before);
  ASSERT_EQ(files_in(m, kHome), before);

  int points = 0;
  for (std::uint64_t nth = 1;; ++nth) {
    ASSERT_LT(nth, 2000u);
    std::string place;
    Files left_at_home;
    try {
      faults.clear_faults();
      if (c.phase == Phase::Recovery) {
        ASSERT_EQ(logout_both(), err::kNone);
        change();
        program_stops();
        // Stopped as by a power loss: the disk holds what was made durable.
        faults.crash();
        faults.restart();
        left_at_home = files_in(m, kHome, true);
        place = relocate();
        set_data_directory(place);
        faults.crash_after(c.op, nth);
        open(hist());
      } else {
        faults.crash_after(c.op, nth);
        if (logout_both() == err::kNone) {
          change(false);
          commit_transaction();
        }
      }
    } catch (const testing::Fatal&) {
    }
    const bool stopped = faults.crashed();
    faults.clear_faults();
    program_stops();
    if (!stopped && c.phase == Phase::Transaction) {
      EXPECT_EQ(files_in(m, kHome), after);
      break;
    }
    faults.restart();
    if (c.phase == Phase::Transaction) {
      left_at_home = files_in(m, kHome, true);
      place = relocate();
      set_data_directory(place);
    }
    ++points;
    const bool committed = !m.exists(place + "/" + kTx);
    ASSERT_EQ(open(hist()), err::kNone) << "point " << nth;
    ASSERT_EQ(open(cat()), err::kNone) << "point " << nth;
    const std::string where = c.place == Place::Copied ? "/w/copy"
                              : c.place == Place::Moved ? "/elsewhere/moved"
                                                        : kHome;
    const Files now = files_in(m, where);
    if (!(committed && c.phase == Phase::Transaction && now == after)) {
      ASSERT_TRUE(now == before) << "stop after operation " << nth << ": " << differing(now, before);
    }
    for (const char* f : {kLog, "MEDCATEG.LOG"}) ASSERT_FALSE(m.exists(where + "/" + f)) << nth << " " << f;
    if (c.place == Place::Copied) {
      ASSERT_TRUE(files_in(m, kHome, true) == left_at_home)
          << "the original changed, " << nth << ": " << differing(files_in(m, kHome, true), left_at_home);
    }
    if (c.place == Place::Moved) {
      ASSERT_TRUE(files_in(m, kHome, true).empty()) << nth;
    }
    start_over(before);
    if (c.phase == Phase::Recovery && !stopped) break;
  }
  EXPECT_GT(points, 0);
}

std::string folder_case_name(const ::testing::TestParamInfo<FolderCase>& info) { return name_of(info.param); }

INSTANTIATE_TEST_SUITE_P(
    Points, StopThenElsewhereTest,
    ::testing::Values(FolderCase{Phase::Transaction, rt::FsOp::kWrite, Place::Copied},
                      FolderCase{Phase::Transaction, rt::FsOp::kWrite, Place::Moved},
                      FolderCase{Phase::Transaction, rt::FsOp::kWrite, Place::Relative},
                      FolderCase{Phase::Transaction, rt::FsOp::kCommit, Place::Copied},
                      FolderCase{Phase::Transaction, rt::FsOp::kCommit, Place::Moved},
                      FolderCase{Phase::Transaction, rt::FsOp::kCommit, Place::Relative},
                      FolderCase{Phase::Recovery, rt::FsOp::kWrite, Place::Copied},
                      FolderCase{Phase::Recovery, rt::FsOp::kWrite, Place::Moved},
                      FolderCase{Phase::Recovery, rt::FsOp::kTruncate, Place::Relative}),
    folder_case_name);

TEST(TransactionPaths, LongPathsAreKeptRelativeToTheirHolder) {
  const std::string deep = "/home/someone/Documents/households/the-family/health/records/2026/more/";
  struct Case {
    std::string path, holder, stored;
  } cases[] = {
      {"/data/MEDHISTO.DAT", "/data/VITALOGU.TR$", "/data/MEDHISTO.DAT"},
      {deep + "MEDHISTO.DAT", deep + "VITALOGU.TR$", "MEDHISTO.DAT"},
      {deep + "VITALOGU.TR$", deep + "MEDHISTO.LOG", "VITALOGU.TR$"},
      {"MEDHISTO.K01", "VITALOGU.TR$", "MEDHISTO.K01"},
      {"sub/MEDHISTO.DAT", "sub/VITALOGU.TR$", "MEDHISTO.DAT"},
      {deep + "MEDHISTO.DAT", "/elsewhere/VITALOGU.TR$", ""},  // cannot be kept: never cut
  };
  for (const Case& c : cases) {
    EXPECT_EQ(txlog::encode_path(c.path, c.holder), c.stored) << c.path;
    if (!c.stored.empty()) {
      EXPECT_EQ(txlog::decode_path(c.stored, c.holder), c.path) << c.path;
    }
  }
  // Read back, a stored path is its name in the holder's folder: the
  // folder may have moved, and nothing outside it is ever named.
  const Case read_back[] = {
      {"/data/MEDHISTO.DAT", "/moved/VITALOGU.TR$", "/moved/MEDHISTO.DAT"},
      {"/data/MEDHISTO.DAT", "k03/VITALOGU.TR$", "k03/MEDHISTO.DAT"},
      {"../../etc/MEDHISTO.K01", "VITALOGU.TR$", "MEDHISTO.K01"},
      {"sub/..", "/data/VITALOGU.TR$", ""},
      {"/", "/data/VITALOGU.TR$", ""},
      {".", "/data/VITALOGU.TR$", ""},
  };
  for (const Case& c : read_back) EXPECT_EQ(txlog::decode_path(c.path, c.holder), c.stored) << c.path;
  EXPECT_EQ(txlog::transaction_path_for(deep + "MEDHISTO.DAT"), deep + "VITALOGU.TR$");
}

}  // namespace
}  // namespace vtl::store
