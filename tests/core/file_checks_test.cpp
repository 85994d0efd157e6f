#include "core/file_checks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <map>
#include <optional>

#include "core/access_mode.h"
#include "core/dictionary.h"
#include "core/globals.h"
#include "runtime/program/program_control.h"
#include "runtime/screen/console.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/virtual_backend.h"
#include "store/driver.h"
#include "tests/core/message_box_lines.h"
#include "store/errors.h"

namespace vtl::app {
namespace {

using store::Op;
using ::testing::ElementsAreArray;
namespace keys = screen::keys;

// Thrown by the end handler so that a test sees the program end.
struct ProgramEnded {
  int code;
};

// A driver entry that posts scripted errors: each operation takes the next
// code of its queue (0 once the queue is empty), like the store clears the
// error at the start of every operation but NAME.
class ScriptedDriver {
 public:
  // An operation without a queue gets an empty one on first use and so succeeds. A 0 inside a
  // queue is a success in its turn: {5, 0, 5} for OPEN fails, succeeds, then fails again.
  std::map<Op, std::deque<store::ErrorCode>> errors;
  std::vector<std::string> calls;  // "OPEN 22", "CREATE", ...
  std::string label = "MEDHISTORY";

  DriverEntry entry() {
    // The entry refers to this driver and does not copy it, so the driver must outlive it, and the
    // calls can be read from it afterwards.
    return [this](Op op, store::FileDeclaration&, const store::DriverArgs& args) {
      store::DriverResult r;
      // Asking for the label leaves the posted error in place, so a message can name the file and
      // still report its error. It is not recorded as a call either.
      if (op == Op::Name) {
        r.text = label;
        return r;
      }
      calls.push_back(describe(op, args));
      store::clear_error();
      auto& q = errors[op];
      if (!q.empty()) {
        if (q.front() != 0) store::post_error(q.front());
        q.pop_front();
      }
      r.value = store::error_code();
      return r;
    };
  }

 private:
  static std::string describe(Op op, const store::DriverArgs& args) {
    char mode[8];
    // The open mode as two hex digits, so the number 0x22 is recorded as "OPEN 22".
    std::snprintf(mode, sizeof mode, "%02llX", static_cast<unsigned long long>(args.number));
    switch (op) {
      case Op::Open: return std::string("OPEN ") + mode;
      case Op::Create: return "CREATE";
      case Op::Build: return "BUILD";
      case Op::Close: return "CLOSE";
      default: return "op " + std::to_string(static_cast<int>(op));
    }
  }
};

struct Case {
  const char* name;
  std::map<Op, std::deque<store::ErrorCode>> errors;
  std::vector<std::string> calls;
  // The message boxes shown, each as its three lines before centring
  // (blank lines as ""), in order.
  std::vector<std::vector<std::string>> boxes;
  // Lines of the stop window, or empty when none is shown.
  std::vector<std::string> stop;
  std::optional<int> exit_code;  // nullopt: checkopen returned
  bool read_only = false;        // started with --read-only
  bool at_start = false;         // through checkopen_at_start
  bool shared = false;           // started with --shared
};

// Failures and the test list name the case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CheckOpenTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    msggroup.clear();
    store::clear_error();
    previous_ = rt::set_end_handler([](int code) { throw ProgramEnded{code}; });
  }
  void TearDown() override {
    set_access_mode(AccessMode::read_write);
    set_shared(false);
    rt::set_end_handler(previous_);
    store::clear_error();
  }
  rt::EndHandler previous_;
};

TEST_P(CheckOpenTest, Branch) {
  const Case& c = GetParam();
  screen::VirtualBackend vb;
  screen::Console console(vb);
  console.blank(0x07);
  ScriptedDriver driver;
  driver.errors = c.errors;
  set_access_mode(c.read_only ? AccessMode::read_only : AccessMode::read_write);
  set_shared(c.shared);

  // Every window the branch shows is looked at, then closed with Enter.
  std::vector<screen::Snapshot> shown;
  for (std::size_t i = 0; i < c.boxes.size() + (c.stop.empty() ? 0 : 1); ++i) {
    vb.then([&] { shown.push_back(vb.snapshot()); });
    vb.key(keys::kEnter);
  }

  std::optional<int> exit_code;
  try {
    if (c.at_start)
      checkopen_at_start(driver.entry(), {&medhistory()});
    else
      checkopen(driver.entry(), medhistory());
  } catch (const ProgramEnded& e) {
    exit_code = e.code;
  }

  EXPECT_EQ(exit_code, c.exit_code);
  EXPECT_THAT(driver.calls, ElementsAreArray(c.calls));
  EXPECT_EQ(vb.pending(), 0u) << "windows shown: " << shown.size();
  ASSERT_EQ(shown.size(), c.boxes.size() + (c.stop.empty() ? 0 : 1));
  for (std::size_t i = 0; i < c.boxes.size(); ++i) {
    EXPECT_EQ(testing_support::message_box_lines(shown[i]), c.boxes[i]) << "box " << i + 1;
  }
  if (!c.stop.empty()) {
    const auto& s = shown.back();
    for (const auto& line : c.stop) EXPECT_TRUE(s.find(line)) << line << "\n" << s.text();
    if (std::string(c.name) != "WrittenElsewhereAtStartNamesReadOnly") {
      EXPECT_FALSE(s.find("--read-only")) << s.text();
    }
  }
  EXPECT_TRUE(msgline1.blank() && msgline2.blank() && msgline3.blank());
  EXPECT_EQ(console.window_depth(), 0);
}

// The normal open fails on the key file, the file is opened in mode 12 for BUILD and closed again,
// and the normal open is then repeated. That last open can still fail, as in
// RebuiltButReopenFails, where the OPEN queue 46, 0, 36 ends in the stop window with error 36.
const std::vector<std::string> kRebuildCalls = {"OPEN 22", "OPEN 12", "BUILD", "CLOSE", "OPEN 22"};

INSTANTIATE_TEST_SUITE_P(
    Branches, CheckOpenTest,
    ::testing::Values(
        Case{"Opens", {}, {"OPEN 22"}, {}, {}, std::nullopt},
        Case{"AlreadyOpen", {{Op::Open, {52}}}, {"OPEN 22"}, {}, {}, std::nullopt},
        Case{"MissingIsCreatedSilently",
             {{Op::Open, {2, 0}}},
             {"OPEN 22", "CREATE", "OPEN 22"},
             {},
             {},
             std::nullopt},
        Case{"MissingAndCannotBeCreated",
             {{Op::Open, {2, 5}}, {Op::Create, {5}}},
             {"OPEN 22", "CREATE", "OPEN 22"},
             {},
             {"Cause: MEDHISTORY File could not be opened", "Error: 5 - Access Denied"},
             kExitFileUnusable},
        Case{"InvalidDeclaration",
             {{Op::Open, {47}}},
             {"OPEN 22"},
             {{"Error accessing: MEDHISTORY", "Code: 47 Invalid Record Declaration",
               "Press OK to return to DOS"}},
             {},
             kExitInvalidDeclaration},
        Case{"KeysRebuilt",
             {{Op::Open, {46}}},
             kRebuildCalls,
             {{"MEDHISTORY Key file is invalid", "", "Press OK to rebuild keyfile"}},
             {},
             std::nullopt},
        // The exclusive open failing is not examined; BUILD then fails.
        Case{"RebuildRefused",
             {{Op::Open, {46, 64}}, {Op::Build, {64}}},
             {"OPEN 22", "OPEN 12", "BUILD"},
             {{"MEDHISTORY Key file is invalid", "", "Press OK to rebuild keyfile"},
              {"MEDHISTORY The file cannot be repaired", "while other stations are using it",
               "Press OK to return to DOS"}},
             {},
             kExitKeysNotRebuilt},
        Case{"RebuiltButReopenFails",
             {{Op::Open, {46, 0, 36}}},
             kRebuildCalls,
             {{"MEDHISTORY Key file is invalid", "", "Press OK to rebuild keyfile"}},
             {"Cause: MEDHISTORY File could not be opened", "Error: 36 - Invalid Data File"},
             kExitFileUnusable},
        Case{"OtherErrorStops",
             {{Op::Open, {73}}},
             {"OPEN 22"},
             {},
             {"Cause: MEDHISTORY File could not be opened", "Error: 73 - Memo File Missing"},
             kExitFileUnusable},
        Case{"SharingConflictStops",
             {{Op::Open, {64, 64}}},
             {"OPEN 22", "OPEN 40"},
             {},
             {"Cause: MEDHISTORY File could not be opened", "Error: 64 - Sharing Violation"},
             kExitFileUnusable},
        // Readable beside others, but not with writers denied: another
        // program writes the file, and the stop window says what to do: at
        // start-up, to read beside it with --read-only; later, that the
        // other program took the file after this one started.
        Case{"WrittenElsewhereAtStartNamesReadOnly",
             {{Op::Open, {5, 0, 5, 5}}},
             {"OPEN 22", "OPEN 40", "CLOSE", "OPEN 20", "OPEN 42"},
             {},
             {"Cause: MEDHISTORY File could not be opened", "Error: 5 - Access Denied",
              "Another program is writing these files.", "with --read-only."},
             kExitFileUnusable,
             false,
             true},
        // The writer lets others write beside it (--shared): a program
        // without --shared is told to start with it.
        Case{"BesideSharingStationsNamesShared",
             {{Op::Open, {5, 0, 5, 0}}},
             {"OPEN 22", "OPEN 40", "CLOSE", "OPEN 20", "OPEN 42", "CLOSE"},
             {},
             {"Cause: MEDHISTORY File could not be opened", "Error: 5 - Access Denied",
              "Other stations share these files.", "with --shared."},
             kExitFileUnusable,
             false,
             true},
        // --shared opens read/write, deny none; beside a program that
        // writes alone it is refused and told so.
        Case{"SharedOpensDenyNone", {}, {"OPEN 42"}, {}, {}, std::nullopt, false, false, true},
        Case{"SharedBesideALoneWriterNamesShared",
             {{Op::Open, {5, 0, 5, 5}}},
             {"OPEN 42", "OPEN 40", "CLOSE", "OPEN 20", "OPEN 42"},
             {},
             {"Cause: MEDHISTORY File could not be opened", "Error: 5 - Access Denied",
              "Another program is writing these files", "without --shared. To share them, leave it"},
             kExitFileUnusable,
             false,
             true,
             true},
        Case{"SharedCreatesAMissingFile",
             {{Op::Open, {2}}},
             {"OPEN 42", "CREATE", "OPEN 42"},
             {},
             {},
             std::nullopt,
             false,
             false,
             true},
        // At start-up anything else is left to the first checkopen.
        Case{"AtStartAMissingFileIsLeftForLater", {{Op::Open, {2}}}, {"OPEN 22"}, {}, {}, std::nullopt, false,
             true},
        Case{"AtStartADamagedFileIsLeftForLater", {{Op::Open, {36}}}, {"OPEN 22"}, {}, {}, std::nullopt, false,
             true},
        Case{"AtStartKeysToRebuildAreLeftForLater", {{Op::Open, {46}}}, {"OPEN 22"}, {}, {}, std::nullopt, false,
             true},
        Case{"AtStartRefusedWithoutAWriterIsLeftForLater",
             {{Op::Open, {5, 0, 0}}},
             {"OPEN 22", "OPEN 40", "CLOSE", "OPEN 20", "CLOSE"},
             {},
             {},
             std::nullopt,
             false,
             true},
        Case{"AtStartReadOnlyOpensNothing", {}, {}, {}, {}, std::nullopt, true, true},
        Case{"TakenAfterStartSaysSo",
             {{Op::Open, {5, 0, 5, 5}}},
             {"OPEN 22", "OPEN 40", "CLOSE", "OPEN 20", "OPEN 42"},
             {},
             {"Cause: MEDHISTORY File could not be opened", "Error: 5 - Access Denied",
              "Another program took this file for writing", "after this one started; what was saved here",
              "start vitalogue again."},
             kExitFileUnusable},
        // Refused although nobody writes it (no permission): no such advice.
        Case{"RefusedWithoutAWriter",
             {{Op::Open, {5, 0, 0}}},
             {"OPEN 22", "OPEN 40", "CLOSE", "OPEN 20", "CLOSE"},
             {},
             {"Error: 5 - Access Denied"},
             kExitFileUnusable},
        // --read-only: read beside writers; nothing is created or rebuilt.
        Case{"ReadOnlyOpensBesideWriters", {}, {"OPEN 40"}, {}, {}, std::nullopt, true},
        Case{"ReadOnlyCreatesNothing", {{Op::Open, {2}}}, {"OPEN 40"}, {}, {}, std::nullopt, true},
        Case{"ReadOnlyRebuildsNothing",
             {{Op::Open, {46}}},
             {"OPEN 40"},
             {{"MEDHISTORY Key file is invalid", "It cannot be rebuilt with --read-only",
               "Press OK to return to DOS"}},
             {},
             kExitKeysNotRebuilt,
             true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vtl::app
