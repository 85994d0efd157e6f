#include "ui/category/categories.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dictionary.h"
#include "runtime/fs/mem_file_system.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/strings.h"
#include "store/driver.h"
#include "tests/ui/support/ui_fixture.h"

namespace vtl::ui {
namespace {

using testing::UiTest;
namespace keys = screen::keys;
using Names = std::vector<std::string>;

// The list window starts at row 8, column 34; its first line at row 10,
// column 37. The form's window starts at row 13, column 39.
constexpr int kListRow = 10, kListCol = 37;
constexpr int kFormRow = 13, kFormCol = 39;

std::string box_line(const screen::Snapshot& s, int line) {
  return std::string(screen::trim(s.text(10 + line, 18, 45)));
}

class CategoriesTest : public UiTest {};

TEST_F(CategoriesTest, EmptyFileOpensTheFormAtOnceAndEscLeavesBoth) {
  screen::Snapshot form;
  look(form);
  vb_.key(keys::kEsc);
  categorylookup();
  EXPECT_EQ(form.text(kFormRow + 1, kFormCol + 3, 30), screen::center("Add a new record", 30));
  EXPECT_TRUE(fs_.exists("MEDCATEG.DAT"));
  EXPECT_EQ(store::records(app::medcategory()), 0u);
  EXPECT_EQ(console_.window_depth(), 0) << "both windows are closed";
}

TEST_F(CategoriesTest, AddCapitalisedAndRefuseADuplicateInAnotherCase) {
  // The empty list opens the form at once.
  vb_.type("ear nose throat");
  vb_.key(keys::kF10);
  screen::Snapshot list;
  look(list);
  // A second name by Ins on the list, then the same name in capitals.
  vb_.key(keys::kIns);
  vb_.type("dental");
  vb_.key(keys::kF10);
  vb_.key(keys::kIns);
  vb_.type("DENTAL");
  vb_.key(keys::kF10);
  screen::Snapshot box;
  look(box);
  vb_.key(keys::kEnter);
  screen::Snapshot after_box;
  look(after_box);
  vb_.key(keys::kEnter);  // only the Esc button is left: Enter presses it
  screen::Snapshot final_list;
  look(final_list);
  vb_.key(keys::kEsc);
  categorylookup();

  EXPECT_EQ(stored_categories(), (Names{"Dental", "Ear Nose Throat"}));
  EXPECT_EQ(list.text(kListRow, kListCol, 20), " Ear Nose Throat    ");
  EXPECT_EQ(box_line(box, 1), "Error attempting to ADD Record");
  EXPECT_EQ(box_line(box, 2), "The file: medcategory could not be updated");
  EXPECT_EQ(box_line(box, 3), "Code:40: Creates Duplicate Key");
  // After the box only Esc is left: the name and OK are disabled, the Esc
  // button holds the cursor.
  EXPECT_EQ(after_box.attr(kFormRow + 5, kFormCol + 9), 0x78);
  EXPECT_EQ(after_box.attr(kFormRow + 7, kFormCol + 3), 0x18);
  EXPECT_EQ(after_box.attr(kFormRow + 7, kFormCol + 20), 0x47);
  EXPECT_EQ(final_list.text(kListRow, kListCol, 20), " Dental             ");
  EXPECT_EQ(final_list.text(kListRow + 1, kListCol, 20), " Ear Nose Throat    ");
}

}  // namespace
}  // namespace vtl::ui
