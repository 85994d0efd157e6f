// The rules between the history and the category and member files: the
// rename passed on inside a transaction with every message of its failure
// paths, the restricted delete, entries whose value differs only in letter
// case, and a stop of the machine after every single write of a rename.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/dictionary.h"
#include "runtime/fs/fault_file_system.h"
#include "runtime/types/case_table.h"
#include "store/share/transaction.h"
#include "store/share/transaction_log.h"
#include "tests/store/data_support.h"
#include "ui/related/related_records.h"

namespace vtl::ui {
namespace {

namespace n = app::names;
using store::testing::StoreEnvironment;
using Files = std::map<std::string, std::vector<std::uint8_t>>;

store::FileDeclaration& hist() { return app::medhistory(); }
store::FileDeclaration& cat() { return app::medcategory(); }
store::FileDeclaration& per() { return app::medperson(); }

// The record buffers filled as the program's forms leave them.
void category(std::string_view name) {
  store::clear_record(cat());
  store::testing::set_text(cat(), n::kMcfMedcat, name);
}
void person(std::string_view last, std::string_view first, std::string_view id) {
  store::clear_record(per());
  store::testing::set_text(per(), n::kMpfLastname, last);
  store::testing::set_text(per(), n::kMpfFirstname, first);
  store::testing::set_text(per(), n::kMpfPersonid, id);
  per().memo()->buffer.assign(per().memo()->length, ' ');
}
void history(std::string_view id, std::string_view category_name, std::int32_t date) {
  store::clear_record(hist());
  store::testing::set_text(hist(), n::kMhfPersonid, id);
  store::testing::set_text(hist(), n::kMhfMedcategory, category_name);
  store::field(hist(), n::kMhfDate).set_long(date);
}

Files data_files(rt::MemFileSystem& m) {
  Files out;
  for (const std::string& name : m.file_names())
    if (!name.ends_with(".LOG") && !name.ends_with(".TR$")) out[name] = *m.contents(name);
  return out;
}

class RelatedRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (store::FileDeclaration* f : {&hist(), &cat(), &per()}) {
      ASSERT_EQ(store::create(*f), store::err::kNone);
      ASSERT_EQ(store::open(*f), store::err::kNone);
    }
    for (const char* c : {"Flu", "Dental", "Eye"}) {
      category(c);
      ASSERT_EQ(store::add(cat()), store::err::kNone);
    }
    for (const char* id : {"00001", "00002"}) {
      person("DOE", id, id);
      ASSERT_EQ(store::add(per()), store::err::kNone);
    }
    at_rest();
  }
  void TearDown() override { stop(); }
  // The key syncs the durable ADDs left for later are made, as the tests
  // compare the files at rest.
  void at_rest() { ASSERT_EQ(store::settle_keys(false), store::err::kNone); }

  // History entries: `flu` of category Flu (every seventh written "FLU" or
  // "flu"), and a few of the others.
  void entries(int flu) {
    for (int i = 0; i < flu; ++i) {
      const char* c = i % 7 == 3 ? "FLU" : (i % 7 == 5 ? "flu" : "Flu");
      history(i % 2 ? "00001" : "00002", c, 70000 + i);
      ASSERT_EQ(store::add(hist()), store::err::kNone);
    }
    for (const char* c : {"Dental", "Eye", "Dental"}) {
      history("00001", c, 69000);
      ASSERT_EQ(store::add(hist()), store::err::kNone);
    }
    at_rest();
  }
  void stop() {
    store::txlog::abandon();
    for (store::FileDeclaration* f : app::all_files())
      if (store::is_open(*f)) store::close(*f);
  }
  void reopen() {
    for (store::FileDeclaration* f : {&hist(), &cat(), &per()}) {
      if (!store::is_open(*f)) {
        ASSERT_EQ(store::open(*f), store::err::kNone);
      }
    }
  }
  // The category of record r made current and given a new name.
  void category_renamed(store::RecordNumber r, std::string_view name) {
    ASSERT_EQ(store::get(cat(), r), store::err::kNone);
    store::testing::set_text(cat(), n::kMcfMedcat, name);
  }
  ChangeOutcome rename_category(std::string_view saved, std::string_view name) {
    return change_with_references(category_rule(), saved, name, [] { return store::put(cat()); });
  }
  // How many entries hold the name, exactly.
  int count(std::string_view field_name, std::string_view value) {
    int found = 0;
    for (store::RecordNumber r = 1; store::get(hist(), r) == store::err::kNone; ++r)
      if (store::testing::text_of(hist(), field_name) == value) ++found;
    return found;
  }

  rt::FaultFileSystem faults;
  StoreEnvironment env{&faults};
  rt::ManualTime time;
};

TEST_F(RelatedRecordsTest, RenameReachesEveryEntryOfTheOldNameInAnyLetterCase) {
  entries(20);
  category_renamed(1, "Cold");
  const ChangeOutcome out = rename_category("Flu", "Cold");
  EXPECT_EQ(out.end, ChangeEnd::done);
  EXPECT_TRUE(out.boxes.empty());
  EXPECT_EQ(out.renamed, 20);
  EXPECT_EQ(count(n::kMhfMedcategory, "Cold"), 20);
  EXPECT_EQ(count(n::kMhfMedcategory, "Dental"), 2);
  EXPECT_FALSE(store::transaction_active());
  category("cold");
  EXPECT_EQ(store::get(cat(), app::key(n::kMcfMedcatorder)), store::err::kNone);

  // A change of case only is a change too; an unchanged name renames
  // nothing and still commits.
  category_renamed(1, "COLD");
  EXPECT_EQ(rename_category("Cold", "COLD").renamed, 20);
  ASSERT_EQ(store::get(cat(), store::RecordNumber{1}), store::err::kNone);
  const ChangeOutcome same = rename_category("COLD", "COLD");
  EXPECT_EQ(same.end, ChangeEnd::done);
  EXPECT_EQ(same.renamed, 0);
}

// Names that differ only in letter case refer to the same record, by the
// case table the keys fold with: with one that pairs \u00c9 and \u00e9,
// "\u00e9t\u00e9" is "\u00c9T\u00c9" too.
TEST(SameReference, FollowsTheCaseTableOfTheKeys) {
  EXPECT_TRUE(same_reference("Flu  ", "FLU"));
  EXPECT_FALSE(same_reference("Flu", "Flue"));
  EXPECT_FALSE(same_reference("\x82t\x82", "\x90T\x90"));
  rt::ScopedCaseTable paired(
      *rt::CaseTable::from_setting("ABCDEFGHIJKLMNOPQRSTUVWXYZ\x90,abcdefghijklmnopqrstuvwxyz\x82"));
  EXPECT_TRUE(same_reference("\x82t\x82", "\x90T\x90"));
}

TEST_F(RelatedRecordsTest, MemberIdChangeRenamesOnlyThatMembersEntries) {
  entries(10);
  ASSERT_EQ(store::get(per(), store::RecordNumber{2}), store::err::kNone);  // 00002
  store::testing::set_text(per(), n::kMpfPersonid, "00007");
  const ChangeOutcome out =
      change_with_references(person_rule(), "00002", "00007", [] { return store::put(per()); });
  EXPECT_EQ(out.end, ChangeEnd::done);
  EXPECT_EQ(count(n::kMhfPersonid, "00007"), 5);
  EXPECT_EQ(count(n::kMhfPersonid, "00001"), 8);
  EXPECT_EQ(count(n::kMhfPersonid, "00002"), 0);
}

// Every failure path of the change and of the delete check, over a store
// scripted to fail where the case says.
TEST_F(RelatedRecordsTest, FailureTable) {
  entries(6);
  const Files before = data_files(faults.mem());
  struct Case {
    const char* name;
    std::function<void()> script;  // sets the failure up
    std::string new_name;
    ChangeEnd end;
    std::vector<MessageBox> boxes;
  };
  std::unique_ptr<rt::File> other;
  const std::vector<Case> cases = {
      {"another program's transaction keeps LOGOUT out",
       [&] { faults.create("VITALOGU.TR$", rt::mode::kReadWrite | rt::mode::kDenyAll, other); },
       "Cold",
       ChangeEnd::not_started,
       {{"The transaction cannot be completed", "at this time.  The error posted was: ",
         "Unable To Log Transaction"}}},
      {"the old bytes of a history entry cannot be saved",
       [&] { faults.fail(rt::FsOp::kRead, 2); },
       "Cold",
       ChangeEnd::rename_failed,
       {{"The transaction cannot be completed", "Error: Unable To Log Transaction",
         "Files will be restored to original values"}}},
      {"the name of another category, in other letter case",
       [] {},
       "dental",
       ChangeEnd::final_write_failed,
       {{"Unable to complete the transaction", "Error: 40 Creates Duplicate Key",
         "Files have been restored to their original values"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    category_renamed(1, c.new_name);
    c.script();
    const ChangeOutcome out = rename_category("Flu", c.new_name);
    faults.clear_faults();
    other.reset();
    EXPECT_EQ(out.end, c.end);
    ASSERT_EQ(out.boxes.size(), c.boxes.size());
    for (std::size_t i = 0; i < c.boxes.size(); ++i) {
      EXPECT_EQ(out.boxes[i].line1, c.boxes[i].line1);
      EXPECT_EQ(out.boxes[i].line2, c.boxes[i].line2);
      EXPECT_EQ(out.boxes[i].line3, c.boxes[i].line3);
    }
    EXPECT_EQ(out.after_rollback, store::err::kNone);
    EXPECT_FALSE(store::transaction_active());
    EXPECT_EQ(data_files(faults.mem()), before) << "nothing changed";
    faults.mem().remove("VITALOGU.TR$");
  }

  // The delete check.
  struct DeleteCase {
    const char* value;
    bool closed;  // the history file cannot be read
    bool restricted;
    std::vector<MessageBox> boxes;
  };
  const std::vector<DeleteCase> deletes = {
      {"Eye", false, true, {{"This record is restricted from deletion", "It is referenced from other files", ""}}},
      {"Skin", false, false, {}},
      {"Dental", true, true,
       {{"Unable to process the file: medhistory ", "Error: 37 File Not Open",
         "The transaction cannot be completed"}}},
  };
  for (const DeleteCase& d : deletes) {
    SCOPED_TRACE(d.value);
    if (d.closed) store::close(hist());
    const DeleteCheck check = check_delete(category_rule(), d.value);
    reopen();
    EXPECT_EQ(check.restricted, d.restricted);
    ASSERT_EQ(check.boxes.size(), d.boxes.size());
    for (std::size_t i = 0; i < d.boxes.size(); ++i) {
      EXPECT_EQ(check.boxes[i].line1, d.boxes[i].line1);
      EXPECT_EQ(check.boxes[i].line2, d.boxes[i].line2);
    }
  }
}

TEST_F(RelatedRecordsTest, ARollbackThatCannotReadAFileBackGivesTheSecondBox) {
  // The rename stops at its first logged write; the undo puts every byte
  // back, but the last read of the rollback, a header read back from the
  // restored file, fails.
  entries(6);
  const Files before = data_files(faults.mem());
  auto attempt = [&](std::uint64_t failing_read) {
    category_renamed(1, "Cold");
    faults.reset_counts();
    faults.fail(rt::FsOp::kRead, 2);  // the old bytes of a history entry cannot be saved
    if (failing_read != 0) faults.fail(rt::FsOp::kRead, failing_read);
    ChangeOutcome out = rename_category("Flu", "Cold");
    faults.clear_faults();
    return std::pair(out, faults.count(rt::FsOp::kRead));
  };
  // Counted from the files as a rollback leaves them, as the last attempt finds them.
  attempt(0);
  const auto [plain, reads] = attempt(0);
  ASSERT_EQ(plain.boxes.size(), 1u);
  const ChangeOutcome out = attempt(reads).first;
  EXPECT_EQ(out.end, ChangeEnd::rename_failed);
  ASSERT_EQ(out.boxes.size(), 2u);
  EXPECT_EQ(out.boxes[0].line1, "The transaction cannot be completed");
  EXPECT_EQ(out.boxes[0].line3, "Files will be restored to original values");
  EXPECT_EQ(out.boxes[1].line1, "Files could not be restored to original values");
  EXPECT_EQ(out.boxes[1].line2, "Error: Invalid Data File");
  EXPECT_EQ(out.boxes[1].line3, "");
  EXPECT_FALSE(store::transaction_active());
  EXPECT_EQ(data_files(faults.mem()), before) << "the undo itself went through";
}

TEST_F(RelatedRecordsTest, AnEntryInOtherLetterCaseFirstStillRestrictsTheDelete) {
  history("00001", "fLU", 60000);  // found first: the earliest date
  ASSERT_EQ(store::add(hist()), store::err::kNone);
  EXPECT_TRUE(check_delete(category_rule(), "Flu").restricted);
  EXPECT_TRUE(check_delete(person_rule(), "00001").restricted);
  EXPECT_FALSE(check_delete(person_rule(), "00002").restricted);
}

// A stop after every single write of a rename over 50 entries and of a
// member ID change: after the restart the files are as before the change,
// or, once the commit point has passed, as the change left them. Also with
// every change of the data, key and memo files written out by the system
// before the stop, synced or not (but nothing of the logs).
struct StopRun {
  const char* name;
  bool member;
  bool written_back = false;
};

// Failures and the test list name the run.
void PrintTo(const StopRun& r, std::ostream* os) { *os << r.name; }

class RenameStopTest : public RelatedRecordsTest, public ::testing::WithParamInterface<StopRun> {
 protected:
  ChangeOutcome run_change() {
    if (GetParam().member) {
      if (store::get(per(), store::RecordNumber{1}) != store::err::kNone) return {};
      store::testing::set_text(per(), n::kMpfPersonid, "00009");
      return change_with_references(person_rule(), "00001", "00009", [] { return store::put(per()); });
    }
    if (store::get(cat(), store::RecordNumber{1}) != store::err::kNone) return {};
    store::testing::set_text(cat(), n::kMcfMedcat, "Cold");
    return rename_category("Flu", "Cold");
  }
};

TEST_P(RenameStopTest, FilesAreAsBeforeOrAsCommitted) {
  entries(50);
  if (GetParam().written_back)
    faults.mem().set_written_back([](std::string_view name) { return !name.ends_with(".LOG") && !name.ends_with(".TR$"); });
  const Files before = data_files(faults.mem());
  ASSERT_EQ(run_change().end, ChangeEnd::done);
  const Files after = data_files(faults.mem());
  ASSERT_NE(after, before);
  stop();
  for (const auto& [name, bytes] : before) faults.mem().add_file(name, bytes);
  reopen();

  int points = 0;
  for (std::uint64_t nth = 1;; ++nth) {
    ASSERT_LT(nth, 5000u);
    faults.crash_after(rt::FsOp::kWrite, nth);
    try {
      run_change();
    } catch (const store::testing::Fatal&) {
    }
    const bool stopped = faults.crashed();
    faults.clear_faults();
    if (!stopped) {
      EXPECT_EQ(data_files(faults.mem()), after);
      break;
    }
    ++points;
    stop();
    faults.restart();
    reopen();
    // Every write comes before the commit point (the transaction file's
    // removal), so no stop after a write may keep any part of the change.
    ASSERT_EQ(data_files(faults.mem()), before) << "stop after write " << nth;
    for (const auto& [name, bytes] : before) faults.mem().add_file(name, bytes);
    stop();
    reopen();
  }
  // At least a point at every entry rewritten (the key pages go out once
  // each at COMMIT).
  EXPECT_GT(points, 50);
}

INSTANTIATE_TEST_SUITE_P(Changes, RenameStopTest,
                         ::testing::Values(StopRun{"Category", false}, StopRun{"Member", true},
                                           StopRun{"CategoryWrittenBack", false, true}),
                         [](const ::testing::TestParamInfo<StopRun>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace vtl::ui
