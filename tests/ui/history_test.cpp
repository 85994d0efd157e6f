#include "ui/history/history.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/dictionary.h"
#include "core/globals.h"
#include "runtime/fs/file_services.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/strings.h"
#include "runtime/types/day_number.h"
#include "store/driver.h"
#include "store/fields.h"
#include "tests/ui/support/ui_fixture.h"

namespace vtl::ui {
namespace {

using testing::UiTest;
namespace keys = screen::keys;
namespace n = app::names;
using Labels = std::vector<std::string>;

std::int32_t day(int y, int m, int d) { return rt::day_number_from_civil(y, m, d); }

const std::int32_t kToday = day(1994, 5, 1);

class HistoryTest : public UiTest {
 protected:
  HistoryTest() {
    console_.set_today([] { return kToday; });
    app::startdate = app::enddate = 0;  // as at start-up
  }
  ~HistoryTest() override { app::startdate = app::enddate = 0; }

  store::FileDeclaration& history = app::medhistory();

  void add_entry(std::string_view id, std::string_view category, std::int32_t date, std::string_view what) {
    store::clear_record(history);
    store::field(history, n::kMhfPersonid).set_string(id);
    store::field(history, n::kMhfMedcategory).set_string(category);
    store::field(history, n::kMhfDate).set_long(date);
    store::field(history, n::kMhfWhat).set_string(what);
    ASSERT_EQ(store::add(history), 0) << what << ": " << store::error_message();
  }

  // The members, categories and entries the list tests share: the range
  // 3/01/94 to 3/31/94 holds five entries, one a day outside at each end.
  void fixture() {
    open_empty(app::medperson());
    add_member("Smith", "John", "AB123");
    add_member("Smith", "Ann", "00002");
    open_empty(app::medcategory());
    add_categories({"Dental", "ENT"});
    open_empty(history);
    add_entry("AB123", "Dental", day(1994, 2, 28), "Day before");
    add_entry("AB123", "Dental", day(1994, 3, 1), "On start");
    add_entry("AB123", "dental", day(1994, 3, 5), "Lower cat");
    add_entry("00002", "Dental", day(1994, 3, 10), "Other member");
    add_entry("Ab123", "Dental", day(1994, 3, 12), "Other case id");
    add_entry("AB123", "ENT", day(1994, 3, 31), "On end");
    add_entry("AB123", "ENT", day(1994, 4, 1), "Day after");
  }

  // The labels of the fixture shown in the snapshot, top to bottom.
  static Labels shown(const screen::Snapshot& s) {
    static const Labels all = {"Day before", "On start", "Lower cat", "Other member", "Other case id",
                               "On end", "Day after"};
    std::vector<std::pair<int, std::string>> at;
    for (const std::string& label : all)
      if (auto p = s.find(label)) at.emplace_back(p->row, label);
    std::sort(at.begin(), at.end());
    Labels out;
    for (auto& [row, label] : at) out.push_back(label);
    return out;
  }

  std::string stored(std::string_view name) { return store::field(history, name).trimmed(); }
  // Reads the one entry dated `date` into the buffer.
  bool find_entry(std::int32_t date) {
    store::set_key_order(history, app::key(n::kMhfDateorder));
    while (store::next(history) == 0)
      if (store::field(history, n::kMhfDate).get_long() == date) return true;
    return false;
  }
};

// The four filters and both ends of the range over one fixture. The
// member pick list is in name order (Ann 00002, then John AB123); the
// category pick list in name order (Dental, Ent).
TEST_F(HistoryTest, EachListShowsItsEntriesWithinTheRangeBothEndsIncluded) {
  struct Case {
    const char* name;
    std::function<void()> run;
    std::function<void(screen::VirtualBackend&)> pick;
    Labels expected;
  };
  const std::vector<Case> cases = {
      {"viewall", viewall, [](auto&) {}, {"On start", "Lower cat", "Other member", "Other case id", "On end"}},
      {"viewcategory", viewcategory, [](auto& vb) { vb.key(keys::kEnter); }, {"On start", "Other member", "Other case id"}},
      {"viewperson", viewperson, [](auto& vb) { vb.keys({keys::kDown, keys::kEnter}); },
       {"On start", "Lower cat", "On end"}},
      {"viewboth", viewboth, [](auto& vb) { vb.keys({keys::kDown, keys::kEnter, keys::kEnter}); }, {"On start"}},
  };
  fixture();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::startdate = day(1994, 3, 1);
    app::enddate = day(1994, 3, 31);
    c.pick(vb_);
    screen::Snapshot page;
    look(page);
    vb_.key(keys::kEsc);
    c.run();
    EXPECT_EQ(shown(page), c.expected) << page.text();
    EXPECT_EQ(console_.window_depth(), 0);
    EXPECT_EQ(vb_.pending(), 0u);
  }
}

TEST_F(HistoryTest, ViewallLinesAndPagingOverManyEntries) {
  open_empty(history);
  for (int i = 1; i <= 20; ++i) add_entry("AB123", "Dental", day(1994, 3, i), "Visit " + std::to_string(100 + i));
  app::startdate = day(1994, 3, 1);
  app::enddate = day(1994, 3, 31);
  screen::Snapshot first, next, last;
  look(first);
  vb_.keys({keys::kPgDn, keys::kPgDn});
  look(next);
  vb_.key(keys::kCtrlPgDn);
  look(last);
  vb_.key(keys::kEsc);
  viewall();
  // The window is at row 4, column 2; the list at its row 5, column 4: the
  // headings on display rows 8 to 10, eight entry lines from row 11.
  EXPECT_EQ(first.text(10, 5, 20), " --------   --------");
  EXPECT_EQ(first.text(11, 5, 48), " 3/01/94  │ Dental               │ AB123 │ Visit");
  EXPECT_EQ(first.text(18, 48, 9), "Visit 108");
  EXPECT_EQ(next.text(11, 48, 9), "Visit 109");
  EXPECT_EQ(next.text(18, 48, 9), "Visit 116");
  EXPECT_EQ(last.text(18, 48, 9), "Visit 120");
  EXPECT_EQ(last.text(11, 48, 9), "Visit 113");
}

TEST_F(HistoryTest, FirstTimeBothDatesZeroAndTheEndDateSetToToday) {
  fixture();
  // viewall: the cursor on the start date, nothing listed; a start date
  // typed and left sets the end date to today, and the list then shows
  // the entries from the start date to today.
  screen::Snapshot opened, after_start;
  look(opened);
  vb_.type("3/31/94");
  vb_.key(keys::kEnter);
  look(after_start);
  vb_.key(keys::kEnter);
  screen::Snapshot page;
  look(page);
  vb_.key(keys::kEsc);
  viewall();
  EXPECT_EQ(shown(opened), Labels{});
  EXPECT_EQ(opened.cursor().row, 6);
  EXPECT_EQ(opened.cursor().col, 37);
  EXPECT_EQ(screen::trim(after_start.text(6, 71, 8)), "5/01/94");
  EXPECT_EQ(shown(page), (Labels{"On end", "Day after"}));

  // The other lists show the box first; with entries in the file the list
  // stays, with the cursor on the start date. Blanking the end date puts
  // today back at once.
  app::startdate = app::enddate = 0;
  screen::Snapshot box, after_box, blanked;
  vb_.key(keys::kEnter);  // Dental
  look(box);
  vb_.key(keys::kEnter);
  look(after_box);
  vb_.key(keys::kEnter);  // leaves the start date: the end date becomes today
  for (int i = 0; i < 8; ++i) vb_.keys({keys::kDel, keys::kBackspace});
  vb_.key(keys::kEnter);
  look(blanked);
  vb_.key(keys::kEsc);
  viewcategory();
  EXPECT_TRUE(box.find("No Records Found")) << box.text();
  EXPECT_FALSE(after_box.find("No Records Found"));
  EXPECT_EQ(after_box.cursor().row, 6);
  EXPECT_EQ(after_box.cursor().col, 32);
  EXPECT_EQ(app::enddate, kToday);
  EXPECT_EQ(screen::trim(blanked.text(6, 67, 8)), "5/01/94");
}

TEST_F(HistoryTest, EmptyHistoryFile) {
  open_empty(app::medperson());
  add_member("Smith", "John", "AB123");
  // viewall opens the form in add mode at once; Esc there leaves the list.
  screen::Snapshot form;
  look(form);
  vb_.key(keys::kEsc);
  viewall();
  EXPECT_TRUE(form.find("Add a new record")) << form.text();
  EXPECT_EQ(console_.window_depth(), 0);
  EXPECT_EQ(store::records(history), 0u);
  // viewperson shows the box and returns to the menu.
  screen::Snapshot box;
  vb_.key(keys::kEnter);  // the one member; the list finds nothing
  look(box);
  vb_.key(keys::kEnter);
  viewperson();
  EXPECT_TRUE(box.find("No Records Found")) << box.text();
  EXPECT_EQ(console_.window_depth(), 0);
  EXPECT_EQ(vb_.pending(), 0u);
  // Esc in the member pick list returns at once.
  vb_.key(keys::kEsc);
  viewboth();
  EXPECT_EQ(console_.window_depth(), 0);
  EXPECT_TRUE(store::field(app::medperson(), n::kMpfPersonid).is_blank());
  EXPECT_EQ(vb_.pending(), 0u);
}

TEST_F(HistoryTest, InsAddsOnlyInViewall) {
  fixture();
  app::startdate = day(1994, 3, 1);
  app::enddate = day(1994, 3, 31);
  screen::Snapshot after_ins;
  vb_.key(keys::kEnter);  // the category
  vb_.key(keys::kIns);
  look(after_ins);
  vb_.key(keys::kEsc);
  viewcategory();
  EXPECT_FALSE(after_ins.find("Medical History Information Form"));
  EXPECT_EQ(vb_.pending(), 0u);
}

// A new entry: today's date, an unknown member ID that the member list
// replaces by the chosen member's, a category typed in lower case that is
// found and takes the category's own spelling.
TEST_F(HistoryTest, FormChoosesTheMemberAndTakesTheCategorysSpelling) {
  fixture();
  screen::Snapshot opened, list, chosen;
  look(opened);
  vb_.key(keys::kEnter);  // the date stays today's
  vb_.type("zz9");
  vb_.key(keys::kEnter);
  look(list);
  vb_.key(keys::kEsc);  // back to the field as typed
  screen::Snapshot back;
  look(back);
  vb_.key(keys::kEnter);  // the list again
  vb_.keys({keys::kDown, keys::kEnter});  // AB123 (ID number order: 00002, AB123)
  look(chosen);
  vb_.type("ent");
  vb_.key(keys::kEnter);
  screen::Snapshot found;
  look(found);
  vb_.type("check-up");
  vb_.key(keys::kF10);
  console_.set_key_code(keys::kIns);
  store::clear_record(history);
  historyform();

  // The form's window is at row 6, column 5.
  EXPECT_EQ(screen::trim(opened.text(8, 19, 8)), "5/01/94");
  EXPECT_TRUE(list.find("Highlight Desired Person")) << list.text();
  EXPECT_TRUE(list.find(" 00002 │ Ann"));
  EXPECT_FALSE(back.find("Highlight Desired Person")) << back.text();
  EXPECT_EQ(back.text(8, 65, 5), "Zz9  ");
  EXPECT_EQ(back.cursor().row, 8) << "Esc in the list goes back to the member";
  EXPECT_EQ(chosen.text(8, 65, 5), "AB123");
  EXPECT_EQ(chosen.cursor().row, 10) << "the cursor moves on to the category";
  EXPECT_EQ(found.text(10, 40, 18), "ENT               ") << "the category's own spelling at once";
  EXPECT_EQ(found.cursor().row, 13) << "on to the description";
  ASSERT_TRUE(find_entry(kToday));
  EXPECT_EQ(stored(n::kMhfPersonid), "AB123");
  EXPECT_EQ(stored(n::kMhfMedcategory), "ENT");
  EXPECT_EQ(stored(n::kMhfWhat), "Check-up");
  EXPECT_EQ(console_.window_depth(), 0);
  EXPECT_EQ(vb_.pending(), 0u);
}

// A category whose name starts with a blank (the category form takes one)
// is typed back whole: with the blank cut off the look-up failed and the
// list came back after every choice, with no way out but adding another.
TEST_F(HistoryTest, ChoosingANameWithALeadingBlankTakesIt) {
  fixture();
  add_categories({" Vision"});
  vb_.key(keys::kEnter);  // the date
  vb_.type("AB123");
  vb_.key(keys::kEnter);
  vb_.type("xx");
  vb_.key(keys::kEnter);                                  // no such category: the list
  vb_.keys({keys::kCtrlPgUp, keys::kEnter});              // " Vision" sorts first
  vb_.type("eyes");
  vb_.key(keys::kF10);
  console_.set_key_code(keys::kIns);
  store::clear_record(history);
  historyform();
  ASSERT_TRUE(find_entry(kToday));
  EXPECT_EQ(store::field(history, n::kMhfMedcategory).text().substr(0, 7), " Vision");
  EXPECT_EQ(stored(n::kMhfWhat), "Eyes");
  EXPECT_EQ(console_.window_depth(), 0);
  EXPECT_EQ(vb_.pending(), 0u);
}

// F10 with the member field still holding an ID no member has: the member
// list runs first, and the entry is stored with the member chosen.
TEST_F(HistoryTest, F10CompletesAnUnknownMemberFirst) {
  fixture();
  vb_.key(keys::kEnter);  // date
  vb_.key(keys::kTab);    // leaves the member blank: the list, choose 00002
  vb_.key(keys::kEnter);
  vb_.type("Dental");
  vb_.key(keys::kEnter);
  vb_.type("x");
  // Back to the member, an unknown ID, F10 without leaving the field.
  vb_.key(keys::kUp);
  vb_.key(keys::kUp);
  for (int i = 0; i < 5; ++i) vb_.keys({keys::kDel, keys::kBackspace});
  vb_.type("qq");
  screen::Snapshot list;
  vb_.key(keys::kF10);
  look(list);
  vb_.keys({keys::kDown, keys::kEnter});  // AB123
  console_.set_key_code(keys::kIns);
  historyform();
  EXPECT_TRUE(list.find("Highlight Desired Person")) << list.text();
  ASSERT_TRUE(find_entry(kToday));
  EXPECT_EQ(stored(n::kMhfPersonid), "AB123");
  EXPECT_EQ(stored(n::kMhfMedcategory), "Dental");
  EXPECT_EQ(vb_.pending(), 0u);
}

// An empty member file: the person form opens at once; a member added
// there is offered in the list and chosen; the Add button adds another.
TEST_F(HistoryTest, SelectListOnAnEmptyFileAddsThroughTheMemberForm) {
  open_empty(app::medperson());
  open_empty(app::medcategory());
  add_categories({"Dental"});
  screen::Snapshot form, list;
  vb_.key(keys::kEnter);  // date
  vb_.type("a1");
  vb_.key(keys::kEnter);
  look(form);
  // Member form, first page: first name, middle initial, last name, birth
  // date, social security, blood type, ID number.
  vb_.type("Zoe");
  vb_.keys({keys::kEnter, keys::kEnter});
  vb_.type("Quist");
  vb_.key(keys::kEnter);
  vb_.type("1/02/60");
  vb_.keys({keys::kEnter, keys::kEnter, keys::kEnter});
  vb_.type("Q1");
  vb_.key(keys::kF10);
  look(list);
  vb_.key(keys::kEnter);
  vb_.type("dental");
  vb_.key(keys::kEnter);
  vb_.type("x");
  vb_.key(keys::kF10);
  console_.set_key_code(keys::kIns);
  historyform();
  EXPECT_TRUE(form.find("Add Family Member")) << form.text();
  EXPECT_TRUE(list.find("Highlight Desired Person")) << list.text();
  EXPECT_TRUE(list.find(" Q1    │ ZOE")) << list.text();
  ASSERT_TRUE(find_entry(kToday));
  EXPECT_EQ(stored(n::kMhfPersonid), "Q1");
  EXPECT_EQ(stored(n::kMhfMedcategory), "Dental");
  EXPECT_EQ(vb_.pending(), 0u);
}

TEST_F(HistoryTest, EscFromTheMemberFormOnAnEmptyFileKeepsTheTypedText) {
  open_empty(app::medperson());
  screen::Snapshot back;
  vb_.key(keys::kEnter);
  vb_.type("a1");
  vb_.key(keys::kEnter);
  vb_.key(keys::kEsc);  // the member form
  look(back);
  vb_.key(keys::kEsc);  // the history form
  console_.set_key_code(keys::kIns);
  historyform();
  EXPECT_FALSE(back.find("Highlight Desired Person"));
  EXPECT_EQ(back.text(8, 65, 5), "A1   ");
  EXPECT_EQ(store::records(history), 0u);
  EXPECT_EQ(console_.window_depth(), 0);
}

TEST_F(HistoryTest, DeleteAndTheUpdateErrorBox) {
  fixture();
  ASSERT_TRUE(find_entry(day(1994, 3, 1)));
  vb_.key(keys::kEnter);  // delete mode: only OK and Esc; Enter on OK
  console_.set_key_code(keys::kDel);
  historyform();
  EXPECT_FALSE(find_entry(day(1994, 3, 1)));
  EXPECT_EQ(store::records(history), 6u);

  // A change whose PUT fails (the record is gone): the box, then only Esc.
  ASSERT_TRUE(find_entry(day(1994, 3, 31)));
  ASSERT_EQ(store::erase(history), 0);
  store::get(history, store::RecordNumber{0});
  screen::Snapshot box;
  vb_.key(keys::kF10);
  look(box);
  vb_.key(keys::kEnter);  // the box
  vb_.key(keys::kEnter);  // the Esc button
  console_.set_key_code(keys::kEnter);
  historyform();
  EXPECT_TRUE(box.find("Error attempting to CHANGE Record")) << box.text();
  EXPECT_TRUE(box.find("The file: medhistory could not be updated"));
  EXPECT_EQ(console_.window_depth(), 0);
  EXPECT_EQ(vb_.pending(), 0u);
}

// A history file cut short: the list says so (and what to run) instead of
// ending quietly before the entry it cannot read.
TEST_F(HistoryTest, AHistoryFileCutShortIsReportedNotTakenForTheEnd) {
  fixture();
  store::close(history);
  {
    std::unique_ptr<rt::File> f;
    ASSERT_EQ(fs_.open("MEDHISTO.DAT", rt::mode::kReadWrite | rt::mode::kDenyNone, f), rt::dos::kOk);
    std::uint64_t size = 0;
    ASSERT_EQ(f->size(size), rt::dos::kOk);
    ASSERT_EQ(f->truncate(size - 1), rt::dos::kOk);  // into "Day after", the last entry
  }
  app::startdate = day(1994, 2, 1);
  app::enddate = day(1994, 4, 30);
  screen::Snapshot box, page;
  look(box);
  vb_.key(keys::kEnter);
  look(page);
  vb_.key(keys::kEsc);
  viewall();
  EXPECT_TRUE(box.find("Error reading the file: medhistory")) << box.text();
  EXPECT_TRUE(box.find("Code:36: Invalid Data File")) << box.text();
  EXPECT_TRUE(box.find("Run vitalogue db verify")) << box.text();
  EXPECT_EQ(shown(page), (Labels{"Day before", "On start", "Lower cat", "Other member", "Other case id", "On end"}));
  EXPECT_EQ(vb_.pending(), 0u);
}

}  // namespace
}  // namespace vtl::ui
