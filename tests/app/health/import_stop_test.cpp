// import fhir stopped at every write and every sync (a power loss), and
// failing at every write (a full disk): after the restart, or after the
// failed import (reported, exit 2; or the program stopped where the store
// cannot start its undo log), the files are exactly as before it; an import that ran to
// its end left exactly what an undisturbed import leaves.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/health/commands.h"
#include "core/dictionary.h"
#include "runtime/fs/fault_file_system.h"
#include "store/share/transaction_log.h"
#include "tests/store/data_support.h"

namespace vtl::health {
namespace {

using Files = std::map<std::string, std::vector<std::uint8_t>>;

constexpr const char* kBundle = R"({"resourceType": "Bundle", "type": "collection", "entry": [
  {"fullUrl": "urn:uuid:p1", "resource": {"resourceType": "Patient", "id": "p1",
    "identifier": [{"system": "urn:vitalogue:member-id", "value": "00005"}],
    "name": [{"family": "Young", "given": ["Bob"]}], "birthDate": "1985-07-04",
    "extension": [{"url": "urn:vitalogue:member-note", "valueString": "A note for the memo file."}]}},
  {"fullUrl": "urn:uuid:p2", "resource": {"resourceType": "Patient", "id": "p2",
    "name": [{"family": "Smith", "given": ["Anna"]}]}},
  {"fullUrl": "urn:uuid:e1", "resource": {"resourceType": "Encounter", "id": "e1", "status": "finished",
    "type": [{"text": "Dental"}], "subject": {"reference": "urn:uuid:p1"}, "period": {"start": "2024-01-02"}}},
  {"fullUrl": "urn:uuid:e2", "resource": {"resourceType": "Encounter", "id": "e2", "status": "finished",
    "type": [{"text": "Eye Care"}], "subject": {"reference": "urn:uuid:p2"}, "period": {"start": "2024-03-04"}}},
  {"fullUrl": "urn:uuid:i1", "resource": {"resourceType": "Immunization", "id": "i1", "status": "completed",
    "vaccineCode": {"text": "Tetanus"}, "patient": {"reference": "urn:uuid:p1"}, "occurrenceDateTime": "2015-06-01"}},
  {"fullUrl": "urn:uuid:c1", "resource": {"resourceType": "Claim", "id": "c1",
    "item": [{"sequence": 1, "encounter": [{"reference": "urn:uuid:e1"}]}], "total": {"value": 12.5}}}]})";

Files data_files(rt::MemFileSystem& m) {
  Files out;
  for (const std::string& name : m.file_names())
    if (!name.ends_with(".LOG") && !name.ends_with(".TR$")) out[name] = *m.contents(name);
  return out;
}

class ImportStop : public ::testing::Test {
 protected:
  void SetUp() override {
    for (store::FileDeclaration* f : app::all_files()) {
      ASSERT_EQ(store::create(*f), store::err::kNone);
      ASSERT_EQ(store::open(*f), store::err::kNone);
    }
    store::testing::person("DOE", "Jane", "00001");
    ASSERT_EQ(store::add(app::medperson()), store::err::kNone);
    store::clear_record(app::medcategory());
    store::testing::set_text(app::medcategory(), app::names::kMcfMedcat, "Flu");
    ASSERT_EQ(store::add(app::medcategory()), store::err::kNone);
    close_all();
  }
  void TearDown() override { close_all(); }

  void close_all() {
    store::txlog::abandon();
    for (store::FileDeclaration* f : app::all_files())
      if (store::is_open(*f)) store::close(*f);
  }
  // Opening every file rolls back what a stopped import left.
  void recover() {
    for (store::FileDeclaration* f : app::all_files()) {
      ASSERT_EQ(store::open(*f), store::err::kNone) << f->label_text();
      store::close(*f);
    }
  }
  int import() {
    std::istringstream in(kBundle);
    std::ostringstream out, err;
    try {
      return import_fhir_command("-", in, out, err);
    } catch (const store::testing::Fatal&) {
      return -1;
    }
  }
  void put_back(const Files& files) {
    for (const auto& [name, bytes] : files) faults.mem().add_file(name, bytes);
  }

  rt::FaultFileSystem faults;
  store::testing::StoreEnvironment env{&faults};
  rt::ManualTime time;
};

TEST_F(ImportStop, AStopAtAnyWriteOrSyncLeavesTheFilesAsBefore) {
  const Files before = data_files(faults.mem());
  ASSERT_EQ(import(), 0);
  const Files after = data_files(faults.mem());
  ASSERT_NE(after, before);
  for (rt::FsOp op : {rt::FsOp::kWrite, rt::FsOp::kCommit}) {
    int stops = 0;
    for (std::uint64_t nth = 1;; ++nth) {
      ASSERT_LT(nth, 5000u);
      put_back(before);
      faults.crash_after(op, nth);
      const int rc = import();
      const bool stopped = faults.crashed();
      faults.clear_faults();
      close_all();
      if (!stopped) {
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(data_files(faults.mem()), after) << "ran to its end at " << nth;
        break;
      }
      ++stops;
      faults.restart();
      recover();
      const Files now = data_files(faults.mem());
      // The commit point is the removal of the transaction file: a stop
      // after a sync that follows it keeps the whole import.
      if (now != before) {
        ASSERT_EQ(now, after) << "stop after " << (op == rt::FsOp::kWrite ? "write " : "sync ") << nth;
      }
    }
    EXPECT_GT(stops, 20) << (op == rt::FsOp::kWrite ? "writes" : "syncs");
  }
}

TEST_F(ImportStop, AFailedWriteUndoesTheWholeImport) {
  const Files before = data_files(faults.mem());
  int failures = 0, fatal = 0;
  for (std::uint64_t nth = 1;; ++nth) {
    ASSERT_LT(nth, 5000u);
    put_back(before);
    faults.fail(rt::FsOp::kWrite, nth);
    const int rc = import();
    const bool failed = faults.count(rt::FsOp::kWrite) >= nth && rc != 0;
    faults.clear_faults();
    faults.reset_counts();
    close_all();
    if (rc == 0) break;
    ASSERT_TRUE(failed);
    // A log that cannot be started stops the program (-1 here), as the
    // store does for every transaction; any other failure is reported.
    ASSERT_TRUE(rc == 2 || rc == -1) << "write " << nth << " gave " << rc;
    if (rc == -1) ++fatal;
    ++failures;
    recover();
    ASSERT_EQ(data_files(faults.mem()), before) << "after a failed write " << nth;
  }
  EXPECT_GT(failures - fatal, 20);
}

}  // namespace
}  // namespace vtl::health
