#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/dictionary.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/strings.h"
#include "runtime/types/case_table.h"
#include "runtime/types/day_number.h"
#include "store/driver.h"
#include "store/fields.h"
#include "tests/ui/support/ui_fixture.h"
#include "ui/person/person_lines.h"
#include "ui/person/persons.h"

namespace vtl::ui {
namespace {

using testing::UiTest;
namespace keys = screen::keys;
namespace n = app::names;

// The first page's window starts at row 1, column 8.
constexpr int kTop = 1, kLeft = 8;
// Message box lines (centred box of 9 x 53 from row 9, column 14).
constexpr int kBoxLine3Row = 13, kBoxLineCol = 18;

std::string box_line(const screen::Snapshot& s, int row) {
  return std::string(screen::trim(s.text(row, kBoxLineCol, 45)));
}

class PersonFormTest : public UiTest {
 protected:
  store::FileDeclaration& file = app::medperson();

  // Types the first page of a new member from the first name on; an empty
  // value leaves its entry blank.
  void type_first_page(const std::string& first, const std::string& last, const std::string& dob,
                       const std::string& id) {
    auto entry = [this](const std::string& text) {
      if (!text.empty()) vb_.type(text);
      vb_.key(keys::kEnter);
    };
    entry(first);  // 4
    entry("");     // 5 middle initial
    entry(last);   // 6
    entry(dob);    // 7
    entry("");     // 8 social security
    entry("");     // 9 blood type
    entry(id);     // 10
  }

  std::string stored(std::string_view name) { return store::field(file, name).trimmed(); }
  bool find_member(std::string_view id) {
    store::clear_record(file);
    store::field(file, n::kMpfPersonid).set_string(id);
    return store::get(file, app::key(n::kMpfNumberorder)) == 0;
  }
  void add() {
    console_.set_key_code(keys::kIns);
    personform();
  }
};

TEST_F(PersonFormTest, OkWithARequiredEntryBlankGoesThereAndWritesNothing) {
  struct Case {
    const char* blank;
    std::string first, last, dob, id;
    int row, col;  // of the entry, in the window
  };
  const std::vector<Case> cases{
      {"first name", "", "smith", "5/1/94", "00001", 4, 23},
      {"last name", "john", "", "5/1/94", "00001", 6, 23},
      {"date of birth", "john", "smith", "", "00001", 8, 20},
      {"personal ID number", "john", "smith", "5/1/94", "", 10, 52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blank);
    type_first_page(c.first, c.last, c.dob, c.id);
    vb_.key(keys::kF10);
    screen::Snapshot after_ok;
    look(after_ok);
    vb_.key(keys::kEsc);
    add();
    EXPECT_EQ(after_ok.cursor().row, kTop + c.row - 1);
    EXPECT_EQ(after_ok.cursor().col, kLeft + c.col - 1);
    EXPECT_EQ(store::records(file), 0u);
    EXPECT_TRUE(store::position(file).empty()) << "Esc leaves no current record";
  }
}

TEST_F(PersonFormTest, DuplicateKeyBoxesInTheirOrderAfterTheVerifyPass) {
  open_empty(file);
  add_member("SMITH", "JOHN", "00001");
  struct Case {
    const char* what;
    std::string first, last;
    std::vector<std::string> boxes;  // third lines, in order
  };
  const std::vector<Case> cases{
      {"names and ID number", "john", "smith",
       {"[ mpf:lastname mpf:firstname mpf:personid ]", "[ mpf:personid ]"}},
      {"ID number only", "ann", "jones", {"[ mpf:personid ]"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    type_first_page(c.first, c.last, "5/1/94", "00001");
    vb_.key(keys::kF10);
    std::vector<screen::Snapshot> boxes(c.boxes.size());
    for (auto& b : boxes) {
      look(b);
      vb_.key(keys::kEnter);
    }
    screen::Snapshot form;
    look(form);
    vb_.key(keys::kEsc);
    add();

    for (std::size_t i = 0; i < boxes.size(); ++i) {
      EXPECT_EQ(box_line(boxes[i], kBoxLine3Row - 2), "This record creates a duplicate key entry") << i;
      EXPECT_EQ(box_line(boxes[i], kBoxLine3Row), c.boxes[i]) << i;
    }
    // The verify pass ran over both pages and left its message; the form is
    // on its first page, waiting for the correction.
    EXPECT_EQ(form.text(kTop + 1, kLeft + 17, 24), "Verify Required Field(s)");
    EXPECT_EQ(form.text(kTop, kLeft + 9, 46), "Family Member Information Form  *  Page 1 of 3");
    EXPECT_EQ(form.cursor().row, kTop + 3) << "back on the first name";
    EXPECT_EQ(store::records(file), 1u);
  }
}

TEST_F(PersonFormTest, PagesStoreOptionsAndTheNote) {
  const std::string note =
      "Allergic to penicillin since childhood; mild asthma in spring. Father and grandfather "
      "both had type 2 diabetes, mother has high blood pressure. Wears glasses for reading. "
      "Broke the left wrist in 1990, healed well. Keep an inhaler at school and at home at all "
      "times, and tell the nurse.";
  ASSERT_GT(note.size(), 252u);
  // Alt+2: the second page at once. Right chooses the second button of the
  // left eye (Near sighted); T chooses Total Loss for the right ear.
  vb_.key(keys::alt('2'));
  screen::Snapshot second;
  look(second);
  vb_.key(keys::kRight);
  vb_.keys({keys::kEnter, keys::kEnter, keys::kEnter});
  vb_.type("T");
  vb_.key(keys::kPgUp);
  // Alt+3: the third page; the note; PgDn back to the first page.
  vb_.key(keys::alt('3'));
  screen::Snapshot third;
  look(third);
  vb_.type(note);
  vb_.key(keys::kPgDn);
  type_first_page("mary", "o'neil", "12/24/88", "m1");
  vb_.key(keys::kF10);
  add();

  EXPECT_EQ(second.text(7, 17, 46), "Family Member Information Form  *  Page 2 of 3");
  EXPECT_EQ(third.text(9, 17, 46), "Family Member Information Form  *  Page 3 of 3");
  ASSERT_EQ(store::records(file), 1u);
  ASSERT_TRUE(find_member("M1"));
  EXPECT_EQ(stored(n::kMpfLastname), "O'NEIL");
  EXPECT_EQ(stored(n::kMpfFirstname), "MARY");
  EXPECT_EQ(stored(n::kMpfVisionlt), "Nea");
  EXPECT_EQ(stored(n::kMpfVisionrt), "");
  EXPECT_EQ(stored(n::kMpfHearleft), "");
  EXPECT_EQ(stored(n::kMpfHearingright), "Tot");
  EXPECT_EQ(std::string(screen::trim_right(file.memo()->buffer)), note);
}

TEST_F(PersonFormTest, ChangeToAUsedIdNumberCanBeCorrectedAndWritten) {
  open_empty(file);
  add_member("ADAMS", "ANN", "00001");
  add_member("BROWN", "BOB", "00002");
  ASSERT_TRUE(find_member("00002"));
  // From the first name, six Tabs reach the ID number (overwrite mode).
  for (int i = 0; i < 6; ++i) vb_.key(keys::kTab);
  vb_.type("00001");
  vb_.key(keys::kF10);
  // The transaction is rolled back first, then the duplicate box follows.
  screen::Snapshot rolled_back, box;
  look(rolled_back);
  vb_.key(keys::kEnter);
  look(box);
  vb_.key(keys::kEnter);
  for (int i = 0; i < 6; ++i) vb_.key(keys::kTab);
  vb_.type("00003");
  vb_.key(keys::kF10);
  console_.set_key_code(keys::kEnter);
  personform();

  EXPECT_EQ(box_line(rolled_back, kBoxLine3Row - 2), "Unable to complete the transaction");
  EXPECT_EQ(box_line(rolled_back, kBoxLine3Row - 1), "Error: 40 Creates Duplicate Key");
  // Cut to the 45 characters a line shows.
  EXPECT_EQ(box_line(rolled_back, kBoxLine3Row), "Files have been restored to their original va");
  EXPECT_EQ(box_line(box, kBoxLine3Row), "[ mpf:personid ]");
  EXPECT_EQ(store::records(file), 2u);
  EXPECT_TRUE(find_member("00003"));
  EXPECT_EQ(stored(n::kMpfLastname), "BROWN");
  EXPECT_FALSE(find_member("00002"));
  EXPECT_TRUE(find_member("00001"));
  EXPECT_EQ(stored(n::kMpfLastname), "ADAMS");
}

TEST_F(PersonFormTest, DeleteModeReachesOnlyOkPageAndEscButtons) {
  open_empty(file);
  add_member("ADAMS", "ANN", "00001");
  add_member("BROWN", "BOB", "00002");
  ASSERT_TRUE(find_member("00001"));
  // The buttons on row 22: OK at column 4, PgDn at 21, Esc at 49; the
  // standard buttons show 0x47 and the Esc button 0x47 with the cursor.
  const int row = kTop + 21;
  auto holder = [&](const screen::Snapshot& s) {
    for (auto [col, name] : {std::pair{4, "ok"}, {21, "pgdn"}, {49, "esc"}})
      if (s.attr(row, kLeft + col) == 0x47) return std::string(name);
    return std::string("none");
  };
  std::vector<screen::Snapshot> steps(4);
  for (auto& s : steps) {
    look(s);
    vb_.key(keys::kTab);
  }
  vb_.type("x");  // no entry takes it
  vb_.key(keys::kF10);
  console_.set_key_code(keys::kDel);
  personform();

  EXPECT_EQ(holder(steps[0]), "ok");
  EXPECT_EQ(holder(steps[1]), "pgdn");
  EXPECT_EQ(holder(steps[2]), "esc");
  EXPECT_EQ(holder(steps[3]), "ok");
  EXPECT_EQ(steps[0].attr(kTop + 3, kLeft + 22), 0x78) << "the first name is disabled";
  EXPECT_EQ(steps[0].text(kTop + 1, kLeft + 17, 30), screen::center("Delete THIS record", 30));
  EXPECT_EQ(store::records(file), 1u);
  EXPECT_FALSE(find_member("00001"));
  EXPECT_TRUE(find_member("00002"));
}

// Each way of leaving the second and third pages, and the page it leads
// to: the keys, and every button of the two pairs reached with Tab (the
// pairs share text and place; each button does what its text says).
TEST_F(PersonFormTest, PageKeysAndButtonsLeadToTheirPages) {
  using Page = void (*)(int, std::uint8_t&, std::uint8_t, const ActionMessage&);
  struct Case {
    const char* what;
    Page page;
    std::uint8_t from;
    std::vector<int> keys;
    int to;
  };
  const int tab = keys::kTab, enter = keys::kEnter;
  const std::vector<Case> cases{
      {"2: PgUp", &secondpage, 2, {keys::kPgUp}, 1},
      {"2: Esc", &secondpage, 2, {keys::kEsc}, 1},
      {"2: PgDn", &secondpage, 2, {keys::kPgDn}, 3},
      {"2: Ctrl+PgUp", &secondpage, 2, {keys::kCtrlPgUp}, 1},
      {"2: Ctrl+PgDn", &secondpage, 2, {keys::kCtrlPgDn}, 3},
      {"2: first PgUp button", &secondpage, 2, {tab, tab, tab, tab, enter}, 1},
      {"2: second PgUp button", &secondpage, 2, {tab, tab, tab, tab, tab, enter}, 1},
      {"2: first PgDn button", &secondpage, 2, {tab, tab, tab, tab, tab, tab, enter}, 3},
      {"2: second PgDn button", &secondpage, 2, {tab, tab, tab, tab, tab, tab, tab, enter}, 3},
      {"3: PgUp", &thirdpage, 3, {keys::kPgUp}, 2},
      {"3: Esc", &thirdpage, 3, {keys::kEsc}, 2},
      {"3: PgDn", &thirdpage, 3, {keys::kPgDn}, 1},
      {"3: Ctrl+PgUp", &thirdpage, 3, {keys::kCtrlPgUp}, 1},
      {"3: Ctrl+PgDn", &thirdpage, 3, {keys::kCtrlPgDn}, 3},
      {"3: first PgDn button", &thirdpage, 3, {tab, enter}, 1},
      {"3: first PgUp button", &thirdpage, 3, {tab, tab, enter}, 2},
      {"3: second PgDn button", &thirdpage, 3, {tab, tab, tab, enter}, 1},
      {"3: second PgUp button", &thirdpage, 3, {tab, tab, tab, tab, enter}, 2},
  };
  const ActionMessage action = centred_action("Add Family Member");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int k : c.keys) vb_.key(k);
    std::uint8_t page = c.from;
    c.page(kRequestAdd, page, 3, action);
    EXPECT_EQ(page, c.to);
    EXPECT_EQ(vb_.pending(), 0u);
    EXPECT_EQ(console_.window_depth(), 0);
  }
}

// Two buttons of a pair share their cells; the one holding the cursor is
// the one shown, so the highlight never disappears under its twin.
TEST_F(PersonFormTest, ThePageButtonHoldingTheCursorIsShownOnTop) {
  // The second page's window is at row 7, column 2: its buttons on row 21,
  // PgUp from column 6, PgDn from column 48.
  std::vector<screen::Snapshot> steps(4);
  for (int i = 0; i < 4; ++i) vb_.key(keys::kTab);  // to field 8
  for (auto& s : steps) {
    look(s);
    vb_.key(keys::kTab);
  }
  vb_.key(keys::kEsc);
  std::uint8_t page = 2;
  secondpage(kRequestAdd, page, 3, centred_action("Add Family Member"));
  for (int field = 8; field <= 11; ++field) {
    const screen::Snapshot& s = steps[static_cast<std::size_t>(field - 8)];
    const bool up = field <= 9;
    EXPECT_EQ(s.attr(21, up ? 6 : 48), 0x47) << "field " << field;
    EXPECT_EQ(s.attr(21, up ? 48 : 6), 0x17) << "field " << field;
  }
}

// A date of birth cannot lie ahead: a two-digit year is never read as a
// year to come, and a four-digit year shows whole while it is typed.
TEST_F(PersonFormTest, DateOfBirthWithATwoDigitYearIsNeverInTheFuture) {
  console_.set_today([] { return rt::day_number_from_civil(2026, 12, 24); });
  struct Case {
    std::string typed, id;
    rt::CivilDate stored;
  };
  const std::vector<Case> cases{
      {"3/15/30", "A1", {1930, 3, 15}},
      {"12/25/26", "A2", {1926, 12, 25}},
      {"5/1/24", "A3", {2024, 5, 1}},
      {"5/1/1994", "A4", {1994, 5, 1}},
  };
  screen::Snapshot typing;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    for (const std::string& text : {std::string("ann"), std::string(), std::string("lee"), c.typed}) {
      if (!text.empty()) vb_.type(text);
      if (text == "5/1/1994") look(typing);
      vb_.key(keys::kEnter);
    }
    vb_.keys({keys::kEnter, keys::kEnter});
    vb_.type(c.id);
    vb_.key(keys::kF10);
    add();
    ASSERT_TRUE(find_member(c.id));
    const auto dob = store::field(file, n::kMpfDob).get_long();
    EXPECT_EQ(dob, rt::day_number_from_civil(c.stored.year, c.stored.month, c.stored.day));
  }
  EXPECT_EQ(typing.text(kTop + 7, kLeft + 19, 8), "5/1/1994");
}

// F10 on the second or third page writes the member as F10 on the first.
TEST_F(PersonFormTest, F10OnTheOtherPagesSavesTheMember) {
  struct Case {
    const char* what;
    std::vector<int> keys;  // from the first page, once it is filled
  };
  const std::vector<Case> cases{
      {"second page", {keys::kPgDn}},
      {"third page", {keys::kPgDn, keys::kPgDn}},
      {"third page reached with Alt+3", {keys::alt('3')}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = "B" + std::to_string(++n);
    type_first_page("bob", "brown", "5/1/94", id);
    for (int k : c.keys) vb_.key(k);
    vb_.key(keys::kF10);
    add();
    EXPECT_EQ(vb_.pending(), 0u);
    EXPECT_EQ(console_.window_depth(), 0) << "the form closed";
    EXPECT_TRUE(find_member(id));
  }
  EXPECT_EQ(store::records(file), 3u);
}

// Esc, and a click on "ESC = Exit", leave the form whatever an entry holds;
// nothing is written.
TEST_F(PersonFormTest, EscLeavesTheFormWhateverAnEntryHolds) {
  struct Case {
    const char* what;
    int tabs;  // from the first name to the entry
    std::string typed;
    bool click;
  };
  const std::vector<Case> cases{
      {"no such date of birth", 3, "2/30/99", false},
      {"half a social security number", 4, "123", false},
      {"half a telephone number, refused with Enter", 8, "55512", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vb_.type("ann");
    for (int i = 0; i < c.tabs; ++i) vb_.key(keys::kTab);
    vb_.type(c.typed);
    if (c.click) {
      vb_.key(keys::kEnter);
      vb_.click(kTop + 21, kLeft + 50);
    } else {
      vb_.key(keys::kEsc);
    }
    add();
    EXPECT_EQ(vb_.pending(), 0u);
    EXPECT_EQ(console_.window_depth(), 0) << "the form closed";
    EXPECT_EQ(store::records(file), 0u);
  }
}

// One case table for typing and for the keys. With one that pairs É and é
// (the setting as a terminal types it), the upper-case last name turns a
// typed é into É, and the name key sorts that member among the names stored
// with É; without it the é stays as typed and sorts before every É.
TEST_F(PersonFormTest, TypedLettersAndTheNameKeyFollowOneCaseTable) {
  struct Case {
    const char* what;
    std::optional<rt::CaseTable> table;
    std::string typed_stored;         // the last name typed as "étienne"
    std::vector<std::string> order;   // last names in the name key's order
  };
  const std::string e_acute = "\x82", e_capital = "\x90";  // code page 437
  const std::vector<Case> cases{
      {"default table", std::nullopt, e_acute + "TIENNE", {"ZOLA", e_acute + "TIENNE", e_capital + "MILE"}},
      {"VTLCASE pairing \u00c9 and \u00e9",
       rt::CaseTable::from_setting("ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00c9,abcdefghijklmnopqrstuvwxyz\u00e9"),
       e_capital + "TIENNE", {"ZOLA", e_capital + "MILE", e_capital + "TIENNE"}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<rt::ScopedCaseTable> use;
    if (c.table) use.emplace(*c.table);
    store::close(file);
    open_empty(file);
    add_member(e_capital + "MILE", "ANN", "A" + std::to_string(++round));
    add_member("ZOLA", "ANN", "Z" + std::to_string(round));
    type_first_page("ann", "\u00e9tienne", "5/1/94", "T" + std::to_string(round));
    vb_.key(keys::kF10);
    add();
    ASSERT_TRUE(find_member("T" + std::to_string(round)));
    EXPECT_EQ(stored(n::kMpfLastname), c.typed_stored);

    std::vector<std::string> order;
    ASSERT_EQ(store::set_key_order(file, app::key(n::kMpfNameorder)), 0);
    while (store::next(file) == 0) order.push_back(stored(n::kMpfLastname));
    EXPECT_EQ(order, c.order);
  }
}

TEST(PersonLineTest, FieldsSitAtTheirPositions) {
  store::FileDeclaration& f = app::medperson();
  store::clear_record(f);
  store::field(f, n::kMpfPersonid).set_string("12345");
  store::field(f, n::kMpfLastname).set_string(std::string(30, 'L'));
  store::field(f, n::kMpfFirstname).set_string(std::string(20, 'F'));
  store::field(f, n::kMpfDob).set_long(70496 + 120);  // 1 May 1994
  EXPECT_EQ(person_line(f),
            " 12345 \xB3 " + std::string(30, 'L') + ", " + std::string(20, 'F') + " \xB3  5/01/94  ");
  store::field(f, n::kMpfDob).set_long(0);
  store::field(f, n::kMpfLastname).set_string("Smith");
  EXPECT_EQ(person_line(f).substr(9, 32), "Smith                         , ");
  EXPECT_EQ(person_line(f).substr(64), std::string(10, ' ')) << "no date: blanks";
  EXPECT_EQ(person_line(f).size(), kPersonLineWidth);
  EXPECT_EQ(kPersonHeading1.size(), 72u);
  EXPECT_EQ(kPersonHeading2.size(), 72u);
  store::clear_record(f);
}

}  // namespace
}  // namespace vtl::ui
