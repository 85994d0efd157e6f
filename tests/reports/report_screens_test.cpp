// The report screens and runs on the virtual screen: the destination
// screen's choices, the list-based selection, where output goes when the
// chosen destination cannot be opened, and the viewer's limits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/dictionary.h"
#include "core/globals.h"
#include "reports/reports.h"
#include "reports/select/selection.h"
#include "runtime/screen/keys.h"
#include "store/driver.h"
#include "store/fields.h"
#include "tests/core/message_box_lines.h"
#include "tests/ui/support/ui_fixture.h"

namespace vtl::reports {
namespace {

namespace fs = std::filesystem;
namespace keys = screen::keys;
namespace n = app::names;
using app::testing_support::message_box_lines;
using Lines = std::vector<std::string>;

class ReportScreens : public ui::testing::UiTest {
 protected:
  ReportScreens() {
    dir_ = fs::temp_directory_path() / ("vtl-report-screens-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~ReportScreens() override {
    ::unsetenv("VTL_PRN");
    fs::remove_all(dir_);
  }
  // The message box shown when the script reaches this point; Ok closes it.
  void box(Lines& into) {
    vb_.then([this, &into] { into = message_box_lines(vb_.snapshot()); });
    vb_.key(keys::kEnter);
  }
  void add_entry(const char* pid, const char* cat, std::int32_t date, const char* what, std::int64_t cents) {
    store::FileDeclaration& h = app::medhistory();
    store::clear_record(h);
    store::field(h, n::kMhfPersonid).set_string(pid);
    store::field(h, n::kMhfMedcategory).set_string(cat);
    store::field(h, n::kMhfDate).set_long(date);
    store::field(h, n::kMhfWhat).set_string(what);
    store::field(h, n::kMhfCost).set_decimal(rt::Decimal::from_units(cents, 2));
    ASSERT_EQ(store::add(h), 0) << store::error_message();
  }
  fs::path dir_;
};

TEST_F(ReportScreens, DestinationChoices) {
  const struct {
    const char* name;
    std::function<void(screen::VirtualBackend&)> keys;
    const char* before;
    const char* want;
  } cases[] = {
      {"FILE and a name, then LPT1", [](auto& vb) {
         vb.type("F"); vb.key(keys::kEnter); vb.type("x.txt"); vb.key(keys::kEnter);
         vb.key(keys::kBackTab); vb.key(keys::kBackTab); vb.type("L"); vb.key(keys::kEnter); vb.key(keys::kF10); }, "", "LPT1"},
      {"a name without FILE", [](auto& vb) {
         vb.key(keys::kTab); vb.type("out.txt"); vb.key(keys::kEnter); vb.key(keys::kF10); }, "", "out.txt"},
      {"SCREEN", [](auto& vb) { vb.type("S"); vb.key(keys::kEnter); vb.key(keys::kF10); }, "", "SCREEN"},
      {"Esc", [](auto& vb) { vb.type("S"); vb.key(keys::kEnter); vb.key(keys::kEsc); }, "", "CANCEL"},
      {"F10 at once keeps the last choice", [](auto& vb) { vb.key(keys::kF10); }, "COM2", "COM2"},
  };
  for (const auto& c : cases) {
    app::rptdest = c.before;
    c.keys(vb_);
    rptwhere();
    EXPECT_EQ(app::rptdest.trimmed(), c.want) << c.name;
    EXPECT_EQ(vb_.pending(), 0u) << c.name;
    EXPECT_EQ(console_.window_depth(), 0) << c.name;
  }
}

TEST_F(ReportScreens, CategoryListConfirmsWithEnterAndClearsOnEsc) {
  open_empty(app::medcategory());
  add_categories({"Dental", "Physio", "Vision"});
  app::enddate = 0;
  vb_.key(keys::kTab);
  vb_.key(keys::kTab);       // to the list
  vb_.key(keys::kDown);
  vb_.key(keys::kEnter);     // confirms the highlighted category, as F10
  askcatdate();
  EXPECT_EQ(store::field(app::medcategory(), n::kMcfMedcat).trimmed(), "Physio");
  EXPECT_EQ(app::enddate, console_.today()) << "an end date of 0 becomes today";

  vb_.key(keys::kEsc);
  askcatdate();
  EXPECT_TRUE(store::field(app::medcategory(), n::kMcfMedcat).is_blank());
  EXPECT_EQ(vb_.pending(), 0u);
}

// The list fills when the cursor first reaches it. F10 on the dates before
// that has nothing highlighted: it must not report on whatever category or
// member an earlier screen left in the buffer, but take the cursor to the list.
TEST_F(ReportScreens, OkBeforeTheListIsShownGoesToTheList) {
  open_empty(app::medcategory());
  add_categories({"Dental", "Physio", "Vision"});
  store::field(app::medcategory(), n::kMcfMedcat).set_string("Vision");  // a history list's last look-up
  vb_.key(keys::kF10);   // on the start date: nothing shown yet
  vb_.then([this] { EXPECT_TRUE(vb_.snapshot().find(" Dental")) << "the list is shown"; });
  vb_.key(keys::kF10);   // now the highlighted category, the first one
  askcatdate();
  EXPECT_EQ(store::field(app::medcategory(), n::kMcfMedcat).trimmed(), "Dental");
  EXPECT_EQ(vb_.pending(), 0u);
}

TEST_F(ReportScreens, EmptyCategoryFileLeavesAtOnceWithNoCategory) {
  open_empty(app::medcategory());
  store::field(app::medcategory(), n::kMcfMedcat).set_string("Left over");
  askcatfirst();
  EXPECT_TRUE(store::field(app::medcategory(), n::kMcfMedcat).is_blank());
  EXPECT_EQ(console_.window_depth(), 0);
}

// A port that cannot be opened asks before anything goes to PRN: Cancel
// (the first button, and Esc) prints nothing, Print on PRN prints there,
// and a PRN that cannot be opened either is told.
TEST_F(ReportScreens, APortThatCannotBeOpenedAsksBeforePrintingOnPrn) {
  open_empty(app::medhistory());
  add_entry("00001", "Dental", 70496, "Filling", 1250);
  const fs::path prn = dir_ / "prn.prn";
  ::setenv("VTL_PRN", ("file:" + prn.string()).c_str(), 1);
  ::setenv("VTL_COM3", (dir_ / "no" / "device").c_str(), 1);
  auto to_com3 = [&](int answer, Lines& told) {
    vb_.key(keys::kF10);  // the dates: 0 to today
    vb_.type("C");
    vb_.type("C");
    vb_.type("C");        // COM1, COM2, COM3
    vb_.keys({keys::kEnter, keys::kF10});
    vb_.then([this, &told] { told = message_box_lines(vb_.snapshot()); });
    vb_.key(answer);
  };
  Lines told;
  for (int cancel : {keys::kEnter, keys::kEsc}) {
    to_com3(cancel, told);
    rptall();
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[0], "The report cannot go to COM3:");
    EXPECT_EQ(told[2], "Print it on PRN instead?");
    EXPECT_FALSE(fs::exists(prn)) << "Cancel printed on PRN";
    EXPECT_EQ(vb_.pending(), 0u);
  }
  to_com3(screen::keys::alt('p'), told);
  rptall();
  std::ifstream in(prn, std::ios::binary);
  const std::string got((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(got.find("Filling"), std::string::npos);
  EXPECT_NE(got.find("12.50 <<"), std::string::npos);
  EXPECT_EQ(vb_.pending(), 0u) << "no viewer is shown for output that went to PRN";

  // When PRN cannot take it either, nothing is reported as printed.
  ::setenv("VTL_PRN", "file:/no/such/folder/prn.prn", 1);
  to_com3(screen::keys::alt('p'), told);
  vb_.then([this, &told] { told = message_box_lines(vb_.snapshot()); });
  vb_.key(keys::kEnter);
  rptall();
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[0], "PRN cannot be opened either:");
  EXPECT_EQ(vb_.pending(), 0u);
  ::unsetenv("VTL_COM3");
}

TEST_F(ReportScreens, ViewerLimits) {
  // Blank destination: nothing is shown and no key is asked for.
  app::rptdest = "";
  viewreport();
  EXPECT_EQ(console_.window_depth(), 0);

  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    app::rptdest = (dir_ / name).string();
  };
  Lines told;
  // A line of 80 characters is shown; 81 ends the viewer with the message.
  write("80.txt", std::string(80, 'a') + "\r\n");
  screen::Snapshot shown;
  look(shown);
  vb_.key(keys::kEsc);
  viewreport();
  EXPECT_EQ(shown.text(1, 1, 80), std::string(80, 'a'));
  EXPECT_NE(shown.text(23, 1, 80).find("Viewing: " + (dir_ / "80.txt").string()), std::string::npos);

  write("81.txt", "short\r\n" + std::string(81, 'a') + "\r\n");
  box(told);
  viewreport();
  EXPECT_EQ(told, (Lines{"The line length is greater than 080.", "The selected file is not an ASCII file.",
                         "No view on this file is available."}));
  EXPECT_EQ(console_.window_depth(), 0);

  // The large-file warning comes above 153,600 bytes, not at it.
  std::string big;
  while (big.size() < 153600) big += std::string(48, 'x') + "\r\n";
  big.resize(153600 - 2);
  big += "\r\n";
  write("exact.txt", big);
  vb_.key(keys::kEsc);
  viewreport();
  EXPECT_EQ(vb_.pending(), 0u) << "no warning for exactly 153,600 bytes";
  write("over.txt", big + "\r\n");
  box(told);
  vb_.key(keys::kEsc);
  viewreport();
  EXPECT_EQ(told, (Lines{"This is a large file and may take a while", "to load.  You may press the Esc key",
                         "while the file is loading to exit."}));

  // A file that cannot be opened is reported with the cause.
  app::rptdest = (dir_ / "missing.txt").string();
  screen::Snapshot stop;
  look(stop);
  vb_.key(keys::kEnter);
  viewreport();
  EXPECT_TRUE(stop.find("Cannot Locate Selected File")) << stop.text();
  EXPECT_EQ(vb_.pending(), 0u);
}

TEST_F(ReportScreens, TheViewerTakesATallTerminalsRowsAndTellsThePlace) {
  std::string text;
  for (int i = 1; i <= 60; ++i) text += "line " + std::to_string(i) + "\r\n";
  std::ofstream(dir_ / "v.txt", std::ios::binary) << text;
  app::rptdest = (dir_ / "v.txt").string();

  // A device of 25 rows: the button is disabled.
  screen::Snapshot shown;
  look(shown);
  vb_.key(keys::kEsc);
  viewreport();
  EXPECT_EQ(shown.attr(24, 21), 0x18) << "Change Video Mode is disabled";
  EXPECT_NE(shown.text(23, 1, 80).find("line 1 of 60 "), std::string::npos) << shown.text(23, 1, 80);

  // 40 rows: the list takes 37 of them at once; End, the wheel, Home move
  // the highlight and the place follows; Change Video Mode goes to 25 rows.
  vb_.set_device_rows(40);
  screen::Snapshot tall, end, wheel, home, small;
  auto at = [&](screen::Snapshot& shot) {
    vb_.then([&] {
      console_.refresh();
      shot = vb_.snapshot();
    });
  };
  at(tall);
  vb_.key(keys::kEnd);
  at(end);
  vb_.key(keys::kWheelUp);
  at(wheel);
  vb_.key(keys::kHome);
  at(home);
  vb_.key(screen::keys::alt('C'));
  vb_.then([&] { small = vb_.snapshot(); EXPECT_EQ(console_.rows(), screen::kRows); });
  vb_.key(keys::kEsc);
  viewreport();
  EXPECT_EQ(tall.text(37, 1, 7), "line 37");
  EXPECT_EQ(tall.text(40, 3, 12), "F-1 for Help");
  EXPECT_NE(tall.text(38, 1, 80).find("line 1 of 60 "), std::string::npos) << tall.text(38, 1, 80);
  EXPECT_EQ(end.text(37, 1, 7), "line 60");
  EXPECT_NE(end.text(38, 1, 80).find("line 60 of 60 "), std::string::npos) << end.text(38, 1, 80);
  EXPECT_EQ(end.attr(37, 1), 0x0F) << "the last line highlighted";
  EXPECT_NE(wheel.text(38, 1, 80).find("line 57 of 60 "), std::string::npos) << wheel.text(38, 1, 80);
  EXPECT_EQ(home.text(1, 1, 7), "line 1 ");
  EXPECT_NE(home.text(38, 1, 80).find("line 1 of 60 "), std::string::npos) << home.text(38, 1, 80);
  EXPECT_EQ(small.text(25, 3, 12), "F-1 for Help");
  EXPECT_EQ(console_.rows(), screen::kRows) << "the size the viewer found";
  EXPECT_EQ(console_.window_depth(), 0);
}

}  // namespace
}  // namespace vtl::reports
