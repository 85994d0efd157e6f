// The main menu on the virtual backend: today's date read again whenever
// the menu has control back, the window left as it was by a called
// procedure, and the ways out.
#include "app/menu/main_menu.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "core/globals.h"
#include "app/menu/choices.h"
#include "runtime/screen/console.h"
#include "runtime/screen/virtual_backend.h"
#include "runtime/types/day_number.h"

namespace vtl::app {
namespace {

namespace keys = screen::keys;
using screen::Snapshot;

class MainMenuTest : public ::testing::Test {
 protected:
  MainMenuTest() {
    console_.set_today([this] { return today_; });
    console_.blank(0x07);
    menu_choices() = MenuChoices{};
    msggroup.clear();
  }
  ~MainMenuTest() override { menu_choices() = MenuChoices{}; }

  void look(Snapshot& into) {
    vb_.then([this, &into] { into = vb_.snapshot(); });
  }
  // Cells whose characters differ between two snapshots, as "row,col"
  // texts (colours differ where the cursor moved between buttons).
  static std::vector<std::string> differences(const Snapshot& a, const Snapshot& b) {
    std::vector<std::string> out;
    for (int r = 1; r <= screen::kRows; ++r)
      for (int c = 1; c <= screen::kCols; ++c)
        if (a.byte(r, c) != b.byte(r, c))
          out.push_back(std::to_string(r) + "," + std::to_string(c));
    return out;
  }

  std::int32_t today_ = rt::day_number_from_civil(1994, 5, 1);
  screen::VirtualBackend vb_;
  screen::Console console_{vb_};
};

TEST_F(MainMenuTest, DateIsReadAgainWheneverTheMenuHasControlBack) {
  // The family member browse "runs past midnight", the report menu to the
  // end of the year.
  int runs = 0, report_runs = 0;
  menu_choices().person_browse = [&] {
    ++runs;
    today_ = rt::day_number_from_civil(1994, 5, 2);
  };
  menu_choices().report_menu = [&] {
    ++report_runs;
    today_ = rt::day_number_from_civil(1994, 12, 31);
  };
  Snapshot first, after_choice, after_report, after_click;
  look(first);
  vb_.type("f");
  look(after_choice);
  vb_.type("r");
  look(after_report);
  vb_.click(5, 6);  // the date field starts nothing
  look(after_click);
  vb_.key(keys::kEsc);

  mainmenu();

  EXPECT_EQ(runs, 1);
  EXPECT_EQ(report_runs, 1);
  EXPECT_EQ(first.text(5, 5, 8), " 5/01/94");
  EXPECT_EQ(first.attr(5, 5), 0x1F);
  EXPECT_EQ(after_choice.text(5, 5, 8), " 5/02/94");
  // The date is all that changed.
  const std::vector<std::string> date_cells = {"5,9"};
  EXPECT_EQ(differences(first, after_choice), date_cells);

  EXPECT_EQ(after_report.text(5, 5, 8), "12/31/94");
  EXPECT_EQ(after_report.text(12, 51, 23), " Medical History Files ");
  EXPECT_EQ(differences(after_report, after_click), std::vector<std::string>{});
  EXPECT_EQ(after_click.attr(14, 52), after_report.attr(14, 52)) << "the click moved the cursor";

  EXPECT_EQ(vb_.pending(), 0u);
  EXPECT_EQ(console_.window_depth(), 0) << "Esc closes the menu's window";
  EXPECT_TRUE(msgline1.blank() && msgline2.blank());
}

TEST_F(MainMenuTest, EveryWayOutEndsTheMenuAtOnce) {
  for (const auto& way : {std::vector<screen::KeyEvent>{{keys::kEsc}},
                          std::vector<screen::KeyEvent>{{keys::kMouseClick, 20, 65}},
                          std::vector<screen::KeyEvent>{{keys::kDown}, {keys::kDown}, {keys::kDown},
                                                        {keys::kDown}, {keys::kEnter}}}) {
    for (const auto& ev : way) console_.push_key(ev);
    mainmenu();
    EXPECT_FALSE(console_.key_waiting()) << "after key " << way.front().code;
    EXPECT_EQ(console_.window_depth(), 0);
  }
}

}  // namespace
}  // namespace vtl::app
