// The accept loop and the field kinds, driven by key scripts on the virtual
// backend.
#include "runtime/screen/screen.h"

#include <gtest/gtest.h>

#include "runtime/screen/virtual_backend.h"
#include "runtime/types/day_number.h"

namespace vtl::screen {
namespace {

using namespace keys;

// Drives screens without a terminal: a test queues keys, clicks and checks on `vb`, then calls
// accept(), which takes them in order until something completes. What is left in the queue goes to
// the next accept(), so a script has to be used up before the next one starts. The fixture is
// built anew for each test, so beeps count from 0 there but add up within one test.
class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest() {
    // A fixed day keeps whatever the console derives from today's date the same on each run.
    con.set_today([] { return rt::day_number_from_civil(2026, 6, 15); });
  }
  // What the display shows now.
  Snapshot shot() {
    // The refresh comes first so that the backend has the latest drawing before it is copied. Rows
    // and columns of the snapshot count from 1 on the display, not within a window.
    con.refresh();
    return vb.snapshot();
  }

  // `vb` has to stay declared before `con`: members are built in this order and destroyed in
  // reverse, and the console works on the backend for its whole life.
  VirtualBackend vb;
  Console con{vb};
};

// A menu like the program's main menu: a display field and buttons.
const ScreenDecl kMenu{
    .name = "menu",
    .row = 1, .col = 1, .rows = 25, .cols = 80, .color = 0x70,
    .decoration = {Fill{.row = 1, .col = 1, .rows = 25, .cols = 80, .attr = 0x79, .ch = "▓"},
                   Box{.row = 9, .col = 48, .rows = 14, .cols = 30, .attr = 0x1B, .chars = kDoubleFrame}},
    .fields = {Display{.row = 5, .col = 5, .picture = "d1"},
               Button{.row = 12, .col = 51, .text = " &Medical History Files "},
               Button{.row = 14, .col = 52, .text = " &Family Members File "},
               Button{.row = 20, .col = 63, .text = " ESC = Exit ", .key = kEsc}},
};

// Fields are numbered from 1 in the order of the declaration, so here 1 is the date, 2 Medical
// History, 3 Family Members and 4 Exit.
TEST_F(ScreenTest, MenuButtonsArePressedByHotLetterKeyOrEnter) {
  std::int32_t date = rt::day_number_from_civil(1994, 5, 1);
  Screen s(kMenu);
  s.bind(1, long_value(date));
  s.open();
  EXPECT_EQ(s.next_field(), 2) << "the display field is never entered";

  // Keys given to a single accept() and the field it must report. {kTab, kEnter} yields 3 because
  // Tab moves from button 2 to 3 without ending the accept and Enter then presses button 3.
  struct Case {
    std::vector<int> keys;
    int completed;
  } cases[] = {
      {{'f'}, 3},          {{alt('M')}, 2}, {{kEsc}, 4},         {{kEnter}, 2},
      {{kTab, kEnter}, 3}, {{kPgDn, 'M'}, 0},  // PgDn on a button presses nothing
  };
  for (const auto& c : cases) {
    // Puts the cursor back on the first button, since the case before left it on the one it
    // pressed.
    s.select(2);
    for (int k : c.keys) vb.key(k);
    s.accept();
    EXPECT_EQ(s.completed(), c.completed) << "after key " << c.keys.front();
    // PgDn ends the accept with no field completed, which leaves 'M' in the queue. The second
    // accept() uses it up and presses button 2, and the colour check on row 12 below relies on
    // that being the last press.
    if (c.completed == 0) {
      EXPECT_EQ(con.key_code(), kPgDn);
      s.accept();  // the rest of the script
    }
  }
  const Snapshot snap = shot();
  EXPECT_EQ(snap.text(5, 5, 8), " 5/01/94");
  EXPECT_EQ(snap.text(12, 51, 23), " Medical History Files ") << "shown without the &";
  EXPECT_EQ(snap.text(1, 1, 3), "▓▓▓");
  EXPECT_EQ(snap.attr(1, 1), 0x79);
  // The & takes no cell: " &Family Members File " starts at column 52 with a blank, so the hot
  // letter F is at 53 and the plain "a" at 54. On row 12 the text starts at 51, hence M at 52.
  EXPECT_EQ(snap.attr(14, 53), 0x1F) << "hot letter at rest";
  EXPECT_EQ(snap.attr(14, 54), 0x17) << "button at rest";
  EXPECT_EQ(snap.attr(12, 52), 0x4F) << "hot letter of the button last pressed";
  EXPECT_EQ(snap.text(9, 48, 2), "╔═");
}

// A form like the category form: required capitalised entry, OK with the
// required check, Esc button.
const ScreenDecl kForm{
    .name = "medcatform",
    .row = 13, .col = 39, .rows = 10, .cols = 36, .color = 0x70,
    .prompts = {Prompt{.row = 4, .col = 3, .text = " Enter &Category "}},
    .fields = {Display{.row = 2, .col = 4, .picture = "s30", .colors = {0x1E, 0x07, 0x78}},
               Entry{.row = 6, .col = 10, .picture = "s18", .options = kRequired | kCapitalised},
               Button{.row = 8, .col = 4, .text = " F10 = OK ", .key = kF10, .required_check = true},
               Button{.row = 8, .col = 21, .text = " ESC = Exit ", .key = kEsc, .colors = colors::kExitButton}},
};

// One accept() covers the whole exchange: the refused F10 does not return to the caller, so the
// program never sees the press until the name is filled in.
TEST_F(ScreenTest, RequiredCheckKeepsTheButtonPressUnreported) {
  rt::FixedString<30> action("  Add a new record");
  rt::FixedString<18> name;
  Screen s(kForm);
  s.bind(1, text_value(action));
  s.bind(2, text_value(name));
  s.open();
  EXPECT_EQ(s.next_field(), 2);
  // F10 with the name blank: the cursor stays on the name; then typing and
  // F10 again presses OK.
  vb.key(kF10);
  // The check is queued between the keys, so it runs inside accept() once F10 has been handled and
  // before the typing starts. After accept() has returned it would be too late to see this state.
  vb.then([&] {
    // A field's place counts from 1 inside its window, so the display row is window row + field
    // row - 1: 13 + 6 - 1 = 18, and the column 39 + 10 - 1 = 48. Sums such as 13 + 5 further down
    // are the same rule worked out in part.
    EXPECT_EQ(shot().cursor().row, 13 + 6 - 1);
    EXPECT_EQ(shot().cursor().col, 39 + 10 - 1);
    EXPECT_TRUE(shot().find("required")) << shot().text();
  });
  vb.type("ear nose THROAT");
  vb.key(kF10);
  s.accept();
  EXPECT_EQ(s.completed(), 3);
  EXPECT_EQ(con.key_code(), kF10);
  EXPECT_EQ(name.view(), "Ear Nose THROAT   ") << "capitalised; letters typed in upper case stay";
  // select(0) asks which required entry is still blank: next_field() then gives its number, or 0
  // when none is. The two calls below show both answers with the same screen.
  s.select(0);
  EXPECT_EQ(s.next_field(), 0) << "all required entries filled: the screen is completed";

  name.clear();
  s.select(0);
  EXPECT_EQ(s.next_field(), 2) << "select 0 with a blank required entry";
  EXPECT_EQ(s.completed(), 0);
}

// The same key has two meanings, depending on whether the screen declares a button for Esc. With
// one, the button is completed even from within an entry; without one, the entry itself completes
// and stays the next field.
TEST_F(ScreenTest, EscCompletesAnEntryOnlyWithoutAnEscButton) {
  rt::FixedString<18> name;
  // A copy, because the shared declaration must keep its Esc button for the other tests.
  ScreenDecl decl = kForm;
  Screen with_button(decl);
  with_button.bind(2, text_value(name));
  with_button.open();
  vb.type("abc");
  vb.key(kEsc);
  with_button.accept();
  EXPECT_EQ(with_button.completed(), 4) << "Esc presses the Esc button from the entry";
  with_button.close();

  // The Esc button is the last field, so taking it off leaves the numbers of the others as they
  // were.
  decl.fields.pop_back();
  Screen without(decl);
  without.bind(2, text_value(name));
  without.open();
  vb.key(kEsc);
  without.accept();
  EXPECT_EQ(without.completed(), 2);
  EXPECT_EQ(without.next_field(), 2);
  EXPECT_EQ(con.key_code(), kEsc);
}

TEST_F(ScreenTest, DisabledFieldsAreSkippedShownInTheirThirdColourAndTheirKeysIgnored) {
  rt::FixedString<18> name("Dental");
  Screen s(kForm);
  s.bind(2, text_value(name));
  s.open();
  // Both ends of the range count: fields 1, 2 and 3 are disabled, which leaves button 4 alone. The
  // enable(1, 3) at the end is checked on field 2, in the middle of the range.
  s.disable(1, 3);
  EXPECT_TRUE(s.is_disabled(3));
  const Snapshot snap = shot();
  EXPECT_EQ(snap.attr(13 + 5, 39 + 9), 0x78) << "disabled entry";
  EXPECT_EQ(snap.attr(13 + 7, 39 + 4), 0x18) << "disabled button";
  // The prompt starts at display column 39 + 3 - 1 = 41 with a blank, so column 42 holds its first
  // letter. It has no state of its own and takes the disabled colour from the entry it belongs to.
  EXPECT_EQ(snap.attr(13 + 3, 39 + 3), 0x78) << "the prompt of a disabled entry";
  // F10 belongs to a disabled button and 'x' has no entry to go to. Enter then presses the button
  // the cursor was moved to when select(2) met a disabled field.
  vb.keys({kF10, 'x', kEnter});
  s.select(2);
  s.accept();
  EXPECT_EQ(s.completed(), 4) << "only the Esc button is left; F10 and typing do nothing";
  EXPECT_EQ(name.view().substr(0, 6), "Dental");
  s.enable(1, 3);
  EXPECT_FALSE(s.is_disabled(2));
}

TEST_F(ScreenTest, CloseRestoresWhatTheScreenCovered) {
  // This cell lies inside the form (rows 13 to 22, columns 39 to 74), so the comparison at the end
  // covers text that was really hidden and not just an empty background.
  con.put(14, 40, "under the form", 0x07);
  const CellGrid before = con.cells();
  {
    Screen s(kForm);
    s.open();
    EXPECT_NE(con.cells(), before);
    {
      // No close() here: the destructor has to take the menu off. It covers the full 25 by 80
      // display, so if it stayed, closing the smaller form could not bring the old cells back.
      // Screens come off in the reverse order of opening.
      Screen inner(kMenu);
      inner.open();
    }
    s.close();
  }
  EXPECT_EQ(con.cells(), before);
}

// The window starts at row 1, column 1, so the field positions are display positions too. The
// numbers in the trailing comments are the ones used by bind(), select() and completed(), and by
// the tests that share this form.
const ScreenDecl kEntries{
    .name = "entries",
    .row = 1, .col = 1, .rows = 12, .cols = 60, .color = 0x71,
    .fields = {Entry{.row = 1, .col = 2, .picture = "s5", .options = kUpperCase | kOverwrite},  // 1
               Entry{.row = 2, .col = 2, .picture = "d1", .options = kRequired},              // 2
               Entry{.row = 3, .col = 2, .picture = "n9.2"},                                  // 3
               Entry{.row = 4, .col = 2, .picture = "P###-##-####P"},                         // 4
               Entry{.row = 5, .col = 2, .picture = "P(###)###-####P"},                       // 5
               Entry{.row = 6, .col = 2, .picture = "s10", .options = kInsert},               // 6
               Entry{.row = 7, .col = 2, .picture = "s5", .options = kDisplayOnly},           // 7
               Button{.row = 10, .col = 2, .text = " &Ok ", .required_check = true}},         // 8
};

// The variables behind kEntries, sized to their pictures: "###-##-####" fills 11 characters and
// "(###)###-####" fills 13. The screen writes into them, so a Vars has to be declared before its
// Screen and outlive it.
struct Vars {
  rt::FixedString<5> id;
  std::int32_t dob = 0;
  rt::Decimal cost = rt::Decimal::from_units(0, 2);
  rt::FixedString<11> ssn;
  rt::FixedString<13> phone;
  rt::FixedString<10> note;
  rt::FixedString<5> shown{"SHOWN"};
  void bind(Screen& s) {
    s.bind(1, text_value(id));
    s.bind(2, long_value(dob));
    // The 2 is the number of decimals and matches the picture n9.2: 1,234.50 is held as 123450
    // units.
    s.bind(3, decimal_value(cost, 2));
    s.bind(4, text_value(ssn));
    s.bind(5, text_value(phone));
    s.bind(6, text_value(note));
    s.bind(7, text_value(shown));
  }
};

TEST_F(ScreenTest, EntriesStoreWhatIsTypedUnderTheirPictures) {
  // The whole script is queued ahead and then taken by six accepts. Enter or Tab completes an
  // entry and the next accept goes on in the following field.
  Vars v;
  v.id = "ab";
  Screen s(kEntries);
  v.bind(s);
  s.open();
  // Overwrite mode: "xy" replaces "ab" and comes out in upper case.
  vb.type("xyz");
  vb.key(kEnter);
  vb.type("5/1/94");
  vb.key(kTab);
  vb.type("1234.5");
  vb.key(kEnter);
  vb.type("123456789");
  vb.key(kEnter);
  vb.type("5551234567");
  vb.key(kEnter);
  vb.type("note");
  vb.keys({kHome, kIns});  // insert -> overwrite
  // Replaces the "n" under the cursor. If Ins had not changed the mode, the result would be
  // "Nnote".
  vb.type("N");
  // Alt+O presses button 8 straight from entry 6. The note is stored on the way and no separate
  // completion of field 6 is reported, which is why the list below goes from 5 to 8. The required
  // date was filled in before, so the button's check lets the press through.
  vb.key(alt('O'));
  for (int expected_completed : {1, 2, 3, 4, 5, 8}) {
    s.accept();
    EXPECT_EQ(s.completed(), expected_completed);
  }
  EXPECT_EQ(v.id.view(), "XYZ  ");
  EXPECT_EQ(v.dob, rt::day_number_from_civil(1994, 5, 1));
  EXPECT_EQ(v.cost, rt::Decimal::from_units(123450, 2));
  EXPECT_EQ(v.ssn.view(), "123-45-6789");
  EXPECT_EQ(v.phone.view(), "(555)123-4567");
  EXPECT_EQ(v.note.view(), "Note      ");
  EXPECT_EQ(v.shown.view(), "SHOWN") << "display only";
  const Snapshot snap = shot();
  EXPECT_EQ(snap.text(2, 2, 8), " 5/01/94");
  EXPECT_EQ(snap.text(3, 2, 9), " 1,234.50");
  EXPECT_EQ(snap.text(4, 2, 11), "123-45-6789");
}

// Enter on a value that cannot be read does not end the accept: a notice appears on row 25 and the
// cursor stays. The variable is written when a readable value is completed, so a program never
// finds half a date in it.
TEST_F(ScreenTest, AnEntryThatCannotBeReadKeepsTheCursorAndTheValue) {
  Vars v;
  v.dob = rt::day_number_from_civil(1990, 1, 2);
  Screen s(kEntries);
  v.bind(s);
  s.open();
  s.select(2);
  vb.type("2/30/95");
  vb.key(kEnter);
  vb.then([&] {
    EXPECT_TRUE(shot().find("No such date")) << shot().row_text(25);
    EXPECT_EQ(shot().cursor().row, 2);
  });
  // This form has no Esc button, so Esc completes the entry itself. The typed text is dropped and
  // the stored date is drawn again.
  vb.key(kEsc);  // gives way to the stored value
  s.accept();
  EXPECT_EQ(s.completed(), 2);
  EXPECT_EQ(v.dob, rt::day_number_from_civil(1990, 1, 2));
  EXPECT_EQ(shot().text(2, 2, 8), " 1/02/90");
  EXPECT_FALSE(shot().find("No such date")) << "the notice is gone";

  s.select(3);
  // n9.2 has room for 99,999.99, so 123456 is refused. Backspace then works on the text still in
  // the entry, and 12345 is stored as 1234500 units.
  vb.type("123456");
  vb.key(kEnter);
  vb.then([&] { EXPECT_TRUE(shot().find("at most 99,999.99")) << shot().row_text(25); });
  vb.keys({kBackspace, kEnter});
  s.accept();
  EXPECT_EQ(v.cost, rt::Decimal::from_units(1234500, 2));
}

TEST_F(ScreenTest, TypingIsRefusedWhereThePictureTakesNoSuchCharacter) {
  Vars v;
  Screen s(kEntries);
  v.bind(s);
  s.open();
  s.select(4);
  vb.type("12a-3");
  vb.key(kEnter);
  vb.then([&] {
    // The picture supplies the dashes itself, so a typed one is refused like a letter. Of "12a-3"
    // the digits 1, 2 and 3 are taken, and the third beep comes from Enter on the incomplete
    // number.
    EXPECT_EQ(vb.beeps(), 3) << "\"a\", \"-\" and the notice";
    EXPECT_TRUE(shot().find("Type all 9 digits")) << shot().row_text(25);
    EXPECT_EQ(shot().text(4, 2, 11), "123-  -    ");
  });
  vb.key(kEsc);
  s.accept();
  EXPECT_EQ(s.completed(), 4);
  EXPECT_EQ(v.ssn.view(), "           ") << "three digits are not a number";

  s.select(6);
  vb.type("12345678901");  // one more than fits
  vb.key(kEnter);
  s.accept();
  // Beeps add up over the test: 3 from the pattern above and 1 for the eleventh character here.
  EXPECT_EQ(vb.beeps(), 4);
  EXPECT_EQ(v.note.view(), "1234567890");
}

// The list's first row on the display is 5 + 3 - 1 = 7 and its first column 2 + 2 - 1 = 3. Clicks
// and snapshots below are worked out from these two.
const ScreenDecl kList{
    .name = "list",
    .row = 5, .col = 2, .rows = 12, .cols = 40, .color = 0x70,
    .fields = {Entry{.row = 1, .col = 2, .picture = "s5"},
               ListBox{.row = 3, .col = 2, .rows = 5, .cols = 10},
               Button{.row = 10, .col = 2, .text = " E&xit ", .key = kEsc}},
};

TEST_F(ScreenTest, ListFieldMovesItsHighlightAndCompletesOnListKeys) {
  std::vector<std::string> lines = {"HEAD", "one", "two", "three-is-a-long-line", "four"};
  Screen s(kList);
  s.bind_list(2, lines);
  s.set_list_headings(2, 1);
  s.open();
  EXPECT_EQ(s.list_height(2), 4);
  EXPECT_EQ(s.list_count(2), 5);
  s.select(2, 1);
  EXPECT_EQ(s.list_line(2), 2) << "a heading line is never highlighted";

  struct Step {
    int key;
    int line;  // highlighted afterwards
    int next;
  } steps[] = {
      {kUp, 2, 2},       {kDown, 3, 2},     {kPgDn, 5, 2},  {kDown, 5, 2}, {kPgUp, 2, 2},
      {kCtrlPgDn, 5, 2}, {kCtrlPgUp, 2, 2}, {kEnter, 2, 2}, {kIns, 2, 2},  {kTab, 2, 3},
  };
  for (const auto& st : steps) {
    s.select(2);
    vb.key(st.key);
    s.accept();
    EXPECT_EQ(s.completed(), 2) << "key " << st.key;
    EXPECT_EQ(con.key_code(), st.key);
    EXPECT_EQ(s.list_line(2), st.line) << "key " << st.key;
    // Tab is the one key in the table that moves on to another field; after the others the program
    // finds the list still selected and can act on the key code.
    EXPECT_EQ(s.next_field(), st.next) << "key " << st.key;
  }
  Snapshot snap = shot();
  EXPECT_EQ(snap.text(5 + 2, 2 + 1, 10), "HEAD      ");
  EXPECT_EQ(snap.attr(5 + 3, 3), 0x0F) << "highlighted line";
  EXPECT_EQ(snap.attr(5 + 4, 3), 0x30);

  // Sideways scrolling does not complete; the next key does.
  s.select(2, 4);
  vb.keys({kRight, kRight, kRight, kRight, kRight, kRight, 'q'});
  s.accept();
  EXPECT_EQ(con.key_code(), 'q');
  snap = shot();
  EXPECT_EQ(snap.text(5 + 5, 3, 10), "is-a-long-");
  EXPECT_EQ(snap.text(5 + 2, 3, 10), "          ") << "headings scroll sideways too";

  // A click on a line from the entry completes the entry and highlights it.
  vb.click(5 + 3, 5);
  s.select(1);
  s.accept();
  EXPECT_EQ(s.completed(), 1);
  EXPECT_EQ(s.next_field(), 2);
  EXPECT_EQ(s.list_line(2), 2);
}

TEST_F(ScreenTest, DoubleClickOnAListLineReportsTheSelection) {
  std::vector<std::string> lines = {"alpha", "beta", "gamma"};
  Screen s(kList);
  s.bind_list(2, lines);
  s.open();
  s.select(2, 1);
  vb.double_click(5 + 2 + 2, 4);  // third row of the list
  s.accept();
  EXPECT_EQ(s.completed(), 2);
  EXPECT_EQ(con.key_code(), kMouseSelect);
  EXPECT_EQ(s.list_line(2), 3);
  vb.click(5 + 2 + 1, 4);
  s.accept();
  EXPECT_EQ(con.key_code(), kMouseClick);
  EXPECT_EQ(s.list_line(2), 2);
  vb.click(5 + 9, 4);  // the Exit button
  s.accept();
  EXPECT_EQ(s.completed(), 3);
}

const ScreenDecl kPage{
    .name = "secondpage",
    .row = 7, .col = 2, .rows = 17, .cols = 77, .color = 0x71,
    .fields = {OptionGroup{.buttons = {{6, 4, "Normal"}, {6, 15, "Near sighted"}, {6, 32, "Far sighted"}}},
               TextBox{.row = 9, .col = 3, .rows = 3, .cols = 12, .help = "personnote"},
               Button{.row = 15, .col = 5, .text = " PageUp ", .key = kPgUp},
               Button{.row = 15, .col = 47, .text = " PageDown ", .key = kPgDn}},
    .alerts = {alt('2')},
};

// The variable holds 3 characters, so the button texts are stored as "Nor", "Nea" and "Far". A
// group therefore needs texts that still differ after the cut.
TEST_F(ScreenTest, OptionGroupStoresTheChosenButtonTextCutToTheVariable) {
  rt::FixedString<3> vision;
  std::string note(30, ' ');
  Screen s(kPage);
  s.bind(1, text_value(vision));
  s.bind(2, text_value(note, 30));
  s.open();
  EXPECT_EQ(shot().text(7 + 5, 2 + 3, 10), "( ) Normal");
  // The variable is blank and no button is marked. The cursor starts on the first one, so two
  // steps to the right reach "Far sighted".
  vb.keys({kRight, kRight, kEnter});
  s.accept();
  EXPECT_EQ(s.completed(), 1);
  EXPECT_EQ(vision.view(), "Far");
  EXPECT_EQ(shot().text(7 + 5, 2 + 31, 15), "(•) Far sighted");
  s.select(1);
  vb.keys({'n', kEnter});
  s.accept();
  EXPECT_EQ(vision.view(), "Nor");
  // The second button starts at display column 2 + 15 - 1 = 16; column 17 is inside its "( )"
  // mark. The click chooses, and Tab then completes the group.
  vb.click(7 + 5, 2 + 15);
  s.select(1);
  vb.keys({kTab});
  s.accept();
  EXPECT_EQ(vision.view(), "Nea");
  // Keys that complete where the cursor is: alerted, and Ctrl+PgUp.
  for (int k : {alt('2'), kCtrlPgUp}) {
    s.select(1);
    vb.key(k);
    s.accept();
    EXPECT_EQ(s.completed(), 1) << k;
    EXPECT_EQ(s.next_field(), 1) << k;
    EXPECT_EQ(con.key_code(), k);
  }
  s.select(1);
  vb.key(kPgDn);
  s.accept();
  EXPECT_EQ(s.completed(), 4) << "a button key presses the button from the group";
}

// The outcome of Alt and a letter depends on where the cursor is and on who else claims the
// letter. The parts below follow on from each other and use the answer the part before stored.
TEST_F(ScreenTest, AltAndTheMarkedLetterChooseARadioButtonFromAnywhere) {
  const ScreenDecl decl{
      .name = "radios", .row = 5, .col = 5, .rows = 8, .cols = 40, .color = 0x70,
      .fields = {Entry{.row = 2, .col = 2, .picture = "s5"},                          // 1
                 OptionGroup{.buttons = {Radio{.row = 4, .col = 2, .text = "&Yes"},
                                         Radio{.row = 4, .col = 12, .text = "&No"},
                                         Radio{.row = 4, .col = 22, .text = "&Ok later"}}},  // 2
                 Button{.row = 6, .col = 2, .text = " &Ok "}}};                          // 3
  std::string name(5, ' ');
  rt::FixedString<3> answer;
  Screen s(decl);
  s.bind(1, text_value(name, 5));
  s.bind(2, text_value(answer));
  s.open();
  // The buttons start at columns 2 and 12, so each takes 10 cells here: "( ) Yes" is 7 long and
  // three blanks follow. The 20 cells read end before the third button.
  EXPECT_EQ(shot().text(5 + 3, 5 + 1, 20), "( ) Yes   ( ) No    ");

  // From the entry: what was typed is kept, the entry is completed and the
  // cursor goes to the group.
  vb.type("ab");
  vb.key(alt('n'));
  s.accept();
  EXPECT_EQ(answer.view(), "No ");
  EXPECT_EQ(name, "ab   ");
  EXPECT_EQ(s.completed(), 1);
  EXPECT_EQ(s.next_field(), 2);

  // Within the group: chosen, nothing completed until Enter.
  vb.keys({alt('Y'), kEnter});
  s.accept();
  EXPECT_EQ(answer.view(), "Yes");
  EXPECT_EQ(s.completed(), 2);

  // A button's letter wins over a radio button's.
  s.select(1);
  // O is marked both in the button " &Ok " and in the radio button "&Ok later". The answer must
  // stay "Yes", or pressing Ok would change the data it is meant to confirm.
  vb.key(alt('O'));
  s.accept();
  EXPECT_EQ(s.completed(), 3);
  EXPECT_EQ(answer.view(), "Yes");

  // A disabled group takes no Alt key.
  s.disable(2);
  s.select(1);
  // Alt+N is ignored, so the accept is still waiting in the entry, and it takes Enter to complete
  // field 1.
  vb.keys({alt('N'), kEnter});
  s.accept();
  EXPECT_EQ(answer.view(), "Yes");
  EXPECT_EQ(s.completed(), 1);
}

TEST_F(ScreenTest, TextFieldWrapsWordsAndStoresTheText) {
  rt::FixedString<3> vision;
  std::string note(30, ' ');
  Screen s(kPage);
  s.bind(1, text_value(vision));
  s.bind(2, text_value(note, 30));
  s.open();
  s.select(2);
  vb.type("allergic to penicillin and peanuts");  // 34 characters: 30 fit
  vb.key(kTab);
  s.accept();
  // One beep for each of the four characters refused after the 30th; what was typed before them is
  // kept.
  EXPECT_EQ(vb.beeps(), 4);
  EXPECT_EQ(note, "allergic to penicillin and pea");
  const Snapshot snap = shot();
  EXPECT_EQ(snap.text(7 + 8, 2 + 2, 12), "allergic to ");
  // The field is 12 wide. "penicillin and" would need 14, so "and" moves to the next row. The
  // wrapping is on the display alone: the stored text has a single blank there and no line break.
  EXPECT_EQ(snap.text(7 + 9, 2 + 2, 12), "penicillin  ");
  EXPECT_EQ(snap.text(7 + 10, 2 + 2, 12), "and pea     ");

  // Up from the first row leaves the field; Down moves between rows.
  s.select(2);
  // Home, twice Down and End lead to the end of the third row, where the "s" is refused. Two of
  // the three Ups return to the first row and the third leaves the field for the group above.
  vb.keys({kHome, kDown, kDown, kEnd});
  vb.type("s");
  vb.keys({kUp, kUp, kUp});
  s.accept();
  EXPECT_EQ(s.completed(), 2);
  EXPECT_EQ(s.next_field(), 1);
  EXPECT_EQ(note, "allergic to penicillin and pea") << "the field is full; the s is refused";
}

TEST_F(ScreenTest, EnterStartsANewLineInATextFieldAndTabLeavesIt) {
  rt::FixedString<3> vision;
  std::string note(30, ' ');
  Screen s(kPage);
  s.bind(1, text_value(vision));
  s.bind(2, text_value(note, 30));
  s.open();
  s.select(2);
  vb.type("Pollen:");
  vb.key(kEnter);
  vb.type("dust");
  vb.keys({kEnter, kEnter});
  vb.type("x");
  vb.key(kTab);
  s.accept();
  EXPECT_EQ(s.completed(), 2) << "Enter stays in the field; Tab completes it";
  EXPECT_EQ(s.next_field(), 3);
  // A line break is stored as CR LF and uses two characters of the variable: 7 + 2 + 4 + 2 + 2 + 1
  // = 18, and 12 blanks fill it up to 30.
  EXPECT_EQ(note, std::string("Pollen:\r\ndust\r\n\r\nx") + std::string(12, ' '));
  Snapshot snap = shot();
  EXPECT_EQ(snap.text(7 + 8, 2 + 2, 12), "Pollen:     ");
  EXPECT_EQ(snap.text(7 + 9, 2 + 2, 12), "dust        ");
  // The third line is the empty one. The "x" is on a fourth line, which the three rows do not show
  // now that the field is completed and displayed from its start.
  EXPECT_EQ(snap.text(7 + 10, 2 + 2, 12), "            ");

  // A line break is one step: Backspace at a line's start joins it to the
  // row above, Left and Right step over it, Up and Down keep the column,
  // End stops before the break; Shift+Tab leaves backwards.
  s.select(2);
  vb.keys({kDown, kHome, kBackspace});           // "dust" joins "Pollen:"
  vb.keys({kEnd, kRight, kLeft, kRight});        // over the break, back, over again
  // After the join the text is "Pollen:dust", an empty line and "x". End stops after "dust", Right
  // goes to the empty line, Left comes back and Right goes there again, so the "+" lands on the
  // empty line. The "!" then goes to the end of the row above.
  vb.type("+");
  vb.keys({kUp, kEnd});
  vb.type("!");
  vb.key(kBackTab);
  s.accept();
  EXPECT_EQ(s.completed(), 2);
  EXPECT_EQ(s.next_field(), 1);
  EXPECT_EQ(note, std::string("Pollen:dust!\r\n+\r\nx") + std::string(12, ' '));

  // A full field takes no further line.
  std::string small(4, ' ');
  Screen t(kPage);
  t.bind(1, text_value(vision));
  t.bind(2, text_value(small, 4));
  t.open();
  t.select(2);
  // The same backend has already counted beeps for the first screen, so the difference is what
  // matters.
  const int beeps = vb.beeps();
  vb.type("abc");
  // "abc" leaves one character of four free, but a break needs two. It is refused as a whole with
  // one beep, and no lone CR is stored.
  vb.key(kEnter);
  vb.key(kTab);
  t.accept();
  EXPECT_EQ(small, "abc ");
  EXPECT_EQ(vb.beeps() - beeps, 1);
}

// Both keys empty the whole field whatever its picture, mode or cursor position, and the typing
// that follows starts at the beginning.
TEST_F(ScreenTest, CtrlYAndCtrlUClearTheEntryOrTextField) {
  struct Case {
    const char* what;
    int field;
    int key;
    std::string then_typed;
  };
  const std::vector<Case> cases{
      {"a text in overwrite mode", 1, kCtrlY, "new"},
      {"a text in insert mode", 6, kCtrlU, "Dentistry"},
      {"a date", 2, kCtrlY, "5/1/94"},
      {"a cost", 3, kCtrlU, "12"},
      {"a pattern", 4, kCtrlY, "987654321"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Vars v;
    v.id = "OLD";
    v.dob = rt::day_number_from_civil(1960, 3, 4);
    v.cost = rt::Decimal::from_units(99900, 2);
    v.ssn = "123-45-6789";
    v.note = "EYE CARE";
    Screen s(kEntries);
    v.bind(s);
    s.open();
    s.select(c.field);
    // The cursor is moved to the end first, so the result comes out right only if the key removes
    // the old value as well as what is under or after the cursor. "EYE CARE" and "Dentistry"
    // together, 17 characters, would not even fit in the 10 of the note.
    vb.key(kEnd);
    vb.key(c.key);
    vb.type(c.then_typed);
    vb.key(kEnter);
    s.accept();
    EXPECT_EQ(s.completed(), c.field);
    switch (c.field) {
      case 1: EXPECT_EQ(v.id.view(), "NEW  "); break;
      case 6: EXPECT_EQ(v.note.view(), "Dentistry "); break;
      case 2: EXPECT_EQ(v.dob, rt::day_number_from_civil(1994, 5, 1)); break;
      case 3: EXPECT_EQ(v.cost, rt::Decimal::from_units(1200, 2)); break;
      case 4: EXPECT_EQ(v.ssn.view(), "987-65-4321"); break;
    }
  }
  rt::FixedString<3> vision;
  std::string note = "old note\r\nsecond line";
  note.resize(30, ' ');
  Screen s(kPage);
  s.bind(1, text_value(vision));
  s.bind(2, text_value(note, 30));
  s.open();
  s.select(2);
  // The note has two lines; both must go, not just the one the cursor is on.
  vb.key(kCtrlY);
  vb.type("new");
  vb.key(kTab);
  s.accept();
  EXPECT_EQ(note, "new" + std::string(27, ' '));
}

TEST_F(ScreenTest, F1ShowsTheHelpTopicOfTheFieldOrTheScreenAndEscClosesIt) {
  std::vector<std::string> asked;
  // Records each topic asked for, in order, so that the test can check which name was used.
  // Returning nullopt means there is no such topic, and the window then says that no help is
  // available.
  con.set_help_provider([&](std::string_view topic) -> std::optional<HelpText> {
    asked.emplace_back(topic);
    if (topic == "personnote") return HelpText{"Notes", {"Type the conditions here."}};
    return std::nullopt;
  });
  rt::FixedString<3> vision;
  std::string note(30, ' ');
  Screen s(kPage);
  s.bind(1, text_value(vision));
  s.bind(2, text_value(note, 30));
  s.open();
  const CellGrid before = con.cells();
  s.select(2);
  vb.key(kF1);
  vb.then([&] {
    EXPECT_TRUE(shot().find("Type the conditions here.")) << shot().text();
    EXPECT_TRUE(shot().find(" Notes "));
  });
  vb.key(kEsc);
  vb.then([&] { EXPECT_FALSE(shot().find("Type the conditions here.")); });
  // Tab completes the text field and ends the first accept. F1 and the keys after it are taken by
  // the second one, with the cursor on the PageUp button. That button names no topic, so the
  // screen's own name, "secondpage", is asked for.
  vb.keys({kTab, kF1});
  vb.then([&] { EXPECT_TRUE(shot().find("No help is available")); });
  vb.keys({kEsc, kPgUp});
  s.accept();
  EXPECT_EQ(s.completed(), 2);
  s.accept();
  EXPECT_EQ(s.completed(), 3) << "Esc closed the help window, not the screen";
  EXPECT_EQ(asked, (std::vector<std::string>{"personnote", "secondpage"}));
  // One cell of the option group is compared instead of the whole grid, because the cursor has
  // moved on from the note since `before` was taken and the colours of those fields may differ.
  EXPECT_EQ(con.cells().at(7 + 5, 2 + 3), before.at(7 + 5, 2 + 3));
}

TEST_F(ScreenTest, PushedKeysComeBeforeTheKeyboard) {
  rt::FixedString<18> name;
  Screen s(kForm);
  s.bind(2, text_value(name));
  s.open();
  // Nothing is queued on the virtual keyboard, so the accept has to live on pushed keys alone.
  // They are taken in the order pushed: the name first, then F10.
  con.push_string("dr who");
  push_key(kF10);
  s.accept();
  EXPECT_EQ(s.completed(), 3);
  EXPECT_EQ(name.trimmed(), "Dr Who");
  EXPECT_EQ(vb.pending(), 0u);
  // The form pattern: Esc on an entry selects the Esc button and pushes Enter.
  set_key_code(kIns);
  EXPECT_EQ(key_code(), kIns);
  // The button is selected, not pressed; the pushed Enter presses it in the next accept(). That is
  // why the key code afterwards is Enter, which also replaces the kIns set by hand.
  s.select(4);
  push_key(kEnter);
  s.accept();
  EXPECT_EQ(s.completed(), 4);
  EXPECT_EQ(key_code(), kEnter);
}

TEST_F(ScreenTest, BrokenDeclarationsAndBindingsAreReportedClearly) {
  // Returns the error text, so each check can look for the words that name the mistake. If nothing
  // is thrown, "no error" contains none of them and the check fails; an exception of another type
  // is not caught and fails the test.
  auto message = [](auto&& fn) {
    try {
      fn();
    } catch (const std::invalid_argument& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // The three declarations are refused by the constructor, before anything is opened. The last one
  // puts an entry on row 6 of a window with 5 rows.
  ScreenDecl bad_picture{.name = "bad", .rows = 5, .cols = 20, .fields = {Entry{.picture = "z9"}}};
  EXPECT_NE(message([&] { Screen s(bad_picture); }).find("unknown picture \"z9\""), std::string::npos);
  ScreenDecl bad_text{.name = "bad", .rows = 5, .cols = 20, .decoration = {Text{.text = "5 €"}}};
  EXPECT_NE(message([&] { Screen s(bad_text); }).find("U+20AC"), std::string::npos);
  ScreenDecl outside{.name = "bad", .rows = 5, .cols = 20, .fields = {Entry{.row = 6, .col = 1}}};
  EXPECT_NE(message([&] { Screen s(outside); }).find("outside the window"), std::string::npos);

  // bind() checks at once, on a screen that is not open: the date picture of field 2 takes no
  // text, the text picture of field 1 takes no number, and 99 is beyond the eight fields.
  Screen s(kEntries);
  rt::FixedString<5> text;
  std::int32_t number = 0;
  EXPECT_NE(message([&] { s.bind(2, text_value(text)); }).find("needs a number"), std::string::npos);
  EXPECT_NE(message([&] { s.bind(1, long_value(number)); }).find("needs a text"), std::string::npos);
  EXPECT_NE(message([&] { s.bind(99, long_value(number)); }).find("no such field"), std::string::npos);
}

TEST_F(ScreenTest, MoneyInPackedDecimalBytes) {
  const ScreenDecl decl{.name = "cost", .rows = 3, .cols = 20,
                        .fields = {Entry{.row = 1, .col = 2, .picture = "n9.2", .options = kOverwrite},
                                   Display{.row = 2, .col = 2, .picture = "n9.2"}}};
  // Two digits to a byte, ten in all, the last two being decimals: 00 00 00 12 50 reads as
  // 0000001250, or 12.50. In the second array the low half of 0x1A is not a digit.
  std::uint8_t cost[5] = {0, 0, 0, 0x12, 0x50};  // 12.50
  std::uint8_t damaged[5] = {0, 0, 0, 0x1A, 0x50};
  Screen s(decl);
  s.bind(1, bcd_value(cost, 2));
  s.bind(2, bcd_value(damaged, 2));
  s.open();
  EXPECT_EQ(shot().text(1, 2, 9), "    12.50");
  EXPECT_EQ(shot().text(2, 2, 9), "?????????") << "damaged bytes are not shown as a number";
  vb.type("1234.5");  // the first character typed replaces the old amount
  vb.key(kEnter);
  s.accept();
  // 1,234.50 is 0000123450 in ten digits, so the bytes are 00 00 12 34 50.
  EXPECT_EQ(std::vector<int>(cost, cost + 5), (std::vector<int>{0, 0, 0x12, 0x34, 0x50}));
  EXPECT_EQ(shot().text(1, 2, 9), " 1,234.50");
}

// A form with entries that can hold what cannot be read yet, and an Esc
// button: Esc (the key or a click on the button) always leaves, whatever
// the entry holds, and the variables keep their values.
const ScreenDecl kEscForm{
    .name = "escform",
    .row = 3, .col = 3, .rows = 10, .cols = 40, .color = 0x70,
    .fields = {Entry{.row = 2, .col = 2, .picture = "d1"},                                 // 1
               Entry{.row = 3, .col = 2, .picture = "P###-##-####P"},                      // 2
               Entry{.row = 4, .col = 2, .picture = "P(###)###-####P"},                    // 3
               Button{.row = 8, .col = 2, .text = " F10 = OK ", .key = kF10, .required_check = true},  // 4
               Button{.row = 8, .col = 20, .text = " ESC = Exit ", .key = kEsc}},          // 5
};

TEST_F(ScreenTest, EscLeavesWhateverTheEntryHolds) {
  struct Case {
    const char* what;
    int field;
    std::string typed;
    // kMouseClick is a marker in this table. A click needs a position, so the loop below turns it
    // into vb.click() and does not send it as a key.
    std::vector<int> keys;  // after typing; kMouseClick: a click on the Esc button
  };
  const std::vector<Case> cases{
      {"no such date, Esc", 1, "2/30/99", {kEsc}},
      {"no such date, a click on the Esc button", 1, "2/30/99", {kMouseClick}},
      {"no such date refused with Enter, then Esc", 1, "2/30/99", {kEnter, kEsc}},
      {"half an SSN, Esc", 2, "123", {kEsc}},
      {"half an SSN refused with Enter, then a click", 2, "123", {kEnter, kMouseClick}},
      {"half a telephone, F10, then Esc", 3, "55512", {kF10, kEsc}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::int32_t dob = rt::day_number_from_civil(1990, 1, 2);
    rt::FixedString<11> ssn;
    rt::FixedString<13> phone;
    Screen s(kEscForm);
    s.bind(1, long_value(dob));
    s.bind(2, text_value(ssn));
    s.bind(3, text_value(phone));
    s.open();
    s.select(c.field);
    vb.type(c.typed);
    for (int k : c.keys) {
      // The Esc button covers row 3 + 8 - 1 = 10 from column 3 + 20 - 1 = 22 on, so column 25 is
      // inside it.
      if (k == kMouseClick) vb.click(3 + 7, 3 + 22);
      else vb.key(k);
    }
    // A screen still waiting after the last key fails with ScriptExhausted.
    EXPECT_NO_THROW(s.accept());
    EXPECT_EQ(s.completed(), 5);
    // All three variables are checked in each case, so a value stored in a field other than the
    // one typed in would be noticed too.
    EXPECT_EQ(dob, rt::day_number_from_civil(1990, 1, 2));
    EXPECT_EQ(ssn.view(), "           ");
    EXPECT_EQ(phone.view(), "             ");
  }
}

TEST_F(ScreenTest, EditingAtTheEndOfAFullEntry) {
  struct Case {
    const char* what;
    int field;
    std::string typed;
    std::vector<int> keys;
    std::string then_typed;
    std::string id, ssn;  // stored afterwards
    int beeps;
  };
  // In the first case End must put the cursor behind the last letter although no cell is left
  // there. If it stood on the "e", Backspace would remove the "d" and store "ABCE". The last case
  // does the same with a pattern: the 9 goes and a 0 takes its place.
  const std::vector<Case> cases{
      {"End, Backspace in a full text", 1, "abcde", {kHome, kEnd, kBackspace}, "", "ABCD ", "", 0},
      {"a letter past the end of a full text (overwrite)", 1, "abcdef", {}, "", "ABCDE", "", 1},
      {"a digit past the end of a pattern", 4, "1234567890", {}, "", "", "123-45-6789", 1},
      {"End, Backspace in a full pattern", 4, "123456789", {kHome, kEnd, kBackspace}, "0", "", "123-45-6780",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Vars v;
    Screen s(kEntries);
    v.bind(s);
    s.open();
    // One backend serves all the cases, so the beeps of each are counted from here.
    const int beeps = vb.beeps();
    s.select(c.field);
    vb.type(c.typed);
    for (int k : c.keys) vb.key(k);
    vb.type(c.then_typed);
    vb.key(kEnter);
    s.accept();
    EXPECT_EQ(s.completed(), c.field);
    if (c.field == 1) {
      EXPECT_EQ(v.id.view(), c.id);
    } else {
      EXPECT_EQ(v.ssn.view(), c.ssn);
    }
    EXPECT_EQ(vb.beeps() - beeps, c.beeps);
  }
}

TEST_F(ScreenTest, AFirstLetterCyclesThroughTheButtonsWithItAndDelSetsTheGroupBlank) {
  const ScreenDecl decl{
      .name = "vision", .row = 5, .col = 2, .rows = 8, .cols = 77, .color = 0x71,
      .fields = {OptionGroup{.buttons = {{2, 4, "Normal"}, {2, 15, "Near sighted"}, {2, 32, "Far sighted"},
                                         {2, 48, "Partial Blind"}, {2, 66, "Blind"}}},
                 Button{.row = 6, .col = 5, .text = " Ok "}}};
  rt::FixedString<3> vision;
  Screen s(decl);
  s.bind(1, text_value(vision));
  s.open();
  struct Step {
    std::vector<int> keys;
    std::string_view stored;
  };
  // Each step starts from the choice the step before left. "n" goes from blank to Normal, then
  // Near sighted, then round to Normal again. "b" finds Blind and passes over "Partial Blind",
  // whose first letter is P. Del and Backspace both take the choice away, and a letter can choose
  // again after that.
  const Step steps[] = {
      {{'n'}, "Nor"}, {{'n'}, "Nea"}, {{'N'}, "Nor"}, {{'b'}, "Bli"}, {{'p'}, "Par"},
      {{kDel}, "   "}, {{'n', 'n', kBackspace}, "   "}, {{'f', kDel, 'f'}, "Far"},
  };
  for (const Step& st : steps) {
    for (int k : st.keys) vb.key(k);
    vb.key(kEnter);
    s.select(1);
    s.accept();
    EXPECT_EQ(vision.view(), st.stored) << "after key " << st.keys.front();
  }
  EXPECT_EQ(shot().text(5 + 1, 2 + 3, 10), "( ) Normal");
}

// A character the code page lacks (the terminal reports it so) is not
// silently dropped: a notice says why nothing was typed.
TEST_F(ScreenTest, ACharacterTheCodePageLacksGetsANotice) {
  Vars v;
  Screen s(kEntries);
  v.bind(s);
  s.open();
  s.select(6);
  vb.type("5 ");
  vb.key(kNotInCodePage);
  vb.then([&] { EXPECT_TRUE(shot().find("cannot be typed")) << shot().row_text(25); });
  // The notice does not have to be dismissed: typing simply goes on. The refused character leaves
  // no gap, so "5 " is followed directly by "EUR".
  vb.type("EUR");
  vb.key(kEnter);
  s.accept();
  EXPECT_EQ(v.note.view(), "5 EUR     ");
}

// A date typed with its year in full: the end of what is typed stays in
// view, the year whole.
TEST_F(ScreenTest, AYearTypedInFullStaysInView) {
  struct Case {
    std::string typed, shown;
  };
  // The entry shows 8 cells. "12/25/1994" has 10 characters, so the first two move out of view on
  // the left; the other two dates have exactly 8 and stay whole.
  const std::vector<Case> cases{{"5/1/1994", "5/1/1994"}, {"12/25/1994", "/25/1994"}, {"12/25/94", "12/25/94"}};
  for (const Case& c : cases) {
    Vars v;
    Screen s(kEntries);
    v.bind(s);
    s.open();
    s.select(2);
    vb.type(c.typed);
    std::string shown;
    int cursor = 0;
    // Read before Enter, while the typed text is still being edited; once completed, the entry is
    // drawn in its picture, with a year of two digits.
    vb.then([&] {
      shown = shot().text(2, 2, 8);
      cursor = shot().cursor().col;
    });
    vb.key(kEnter);
    s.accept();
    EXPECT_EQ(shown, c.shown) << c.typed;
    // The cells are columns 2 to 9. With the entry full there is no free cell behind the text, so
    // the cursor stays on column 9 and not beyond the field.
    EXPECT_EQ(cursor, 2 + 7) << c.typed << ": the cursor on the last cell";
  }
}

}  // namespace
}  // namespace vtl::screen
