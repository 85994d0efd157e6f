// Lists over damaged files: a read that fails for another reason than the
// end of the file is reported, never taken for the end of the list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dictionary.h"
#include "runtime/fs/file_services.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/strings.h"
#include "store/driver.h"
#include "store/fields.h"
#include "tests/ui/support/ui_fixture.h"
#include "ui/person/persons.h"

namespace vtl::ui {
namespace {

using testing::UiTest;
namespace keys = screen::keys;
namespace n = app::names;

class DamagedListTest : public UiTest {
 protected:
  store::FileDeclaration& file = app::medperson();

  // Members A1..A<count>, each with a note; then the files are closed.
  void members(int count) {
    for (const std::string& name : fs_.file_names()) fs_.remove(name);
    open_empty(file);
    for (int i = 1; i <= count; ++i) {
      const std::string id = "A" + std::to_string(i);
      store::clear_record(file);
      store::field(file, n::kMpfLastname).set_string("LAST" + std::to_string(i));
      store::field(file, n::kMpfFirstname).set_string("FIRST");
      store::field(file, n::kMpfPersonid).set_string(id);
      store::field(file, n::kMpfDob).set_long(70496);
      file.memo()->buffer.assign(file.memo()->length, ' ');
      file.memo()->buffer.replace(0, 20, "Note of member " + id + "     ");
      ASSERT_EQ(store::add(file), 0) << store::error_message();
    }
    store::close(file);
  }
  void cut(const std::string& name, std::uint64_t bytes) {
    std::unique_ptr<rt::File> f;
    ASSERT_EQ(fs_.open(name, rt::mode::kReadWrite | rt::mode::kDenyNone, f), rt::dos::kOk) << name;
    std::uint64_t size = 0;
    ASSERT_EQ(f->size(size), rt::dos::kOk);
    ASSERT_EQ(f->truncate(size - bytes), rt::dos::kOk);
  }
  // The three lines of the message box shown (centred box of 9 x 53 from
  // row 9, column 14), or "" when none is.
  static std::string box_text(const screen::Snapshot& s) {
    if (!s.find("Ok")) return "";
    std::string out;
    for (int row = 11; row <= 13; ++row) {
      const std::string line(screen::trim(s.text(row, 18, 45)));
      if (!out.empty()) out += " / ";
      out += line;
    }
    return out;
  }
  // The ID numbers of the member lines of the browse (window at row 9,
  // column 2; the list from row 11, its member lines after two headings).
  static std::vector<std::string> listed_ids(const screen::Snapshot& s) {
    std::vector<std::string> ids;
    for (int row = 13; row <= 17; ++row) {
      const std::string id(screen::trim(s.text(row, 6, 5)));
      if (!id.empty()) ids.push_back(id);
    }
    return ids;
  }
};

// The member browse over damaged files: the box it shows first (if any),
// then the members it lists.
TEST_F(DamagedListTest, AReadThatFailsIsReportedAndARecordWithAnUnreadableNoteIsListed) {
  struct Case {
    const char* what;
    const char* file;
    std::uint64_t cut;
    std::vector<std::string> ids;
    std::string box;  // "" for none
  };
  const std::vector<Case> cases{
      {"sound files", nullptr, 0, {"A1", "A2", "A3", "A4"}, ""},
      {"data file cut by one byte", "MEDPERSO.DAT", 1, {"A1", "A2", "A3"},
       "Error reading the file: medperson / Code:36: Invalid Data File / Run vitalogue db verify to check the files"},
      {"memo file cut short", "MEDPERSO.MEM", 300, {"A1", "A2", "A3", "A4"},
       "Error reading the file: medperson / Code:57: Invalid Memo File / Run vitalogue db verify to check the files"},
      {"memo file cut to its header", "MEDPERSO.MEM", 4 * 256, {"A1", "A2", "A3", "A4"},
       "Error reading the file: medperson / Code:57: Invalid Memo File / Run vitalogue db verify to check the files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    members(4);
    if (c.file) cut(c.file, c.cut);
    // The box (if any) comes before the list waits; Enter closes it, Esc
    // leaves the browse.
    screen::Snapshot first, second;
    look(first);
    vb_.key(c.box.empty() ? keys::kEsc : keys::kEnter);
    if (!c.box.empty()) {
      look(second);
      vb_.key(keys::kEsc);
    }
    persontable();
    EXPECT_EQ(vb_.pending(), 0u);
    if (!c.box.empty()) {
      EXPECT_EQ(box_text(first), c.box);
    }
    const screen::Snapshot& list = c.box.empty() ? first : second;
    EXPECT_EQ(box_text(list), "") << "no second box";
    EXPECT_EQ(listed_ids(list), c.ids);
    store::close(file);
  }
}

}  // namespace
}  // namespace vtl::ui
