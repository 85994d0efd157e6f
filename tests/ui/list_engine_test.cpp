/*
 * Drives the list engine with scripted keys over a small category file and checks which records
 * the page shows, which line is highlighted and how many records were read to get there. The
 * fixture plays the part of a browse: it starts a list on a test screen, calls listrun in a loop,
 * answers the format and filter results, and hands control back to the test on action or empty.
 * Record text travels from the store's record buffer into the line list, which is also what the
 * screen's list box shows. Engine state lives in globals shared between lists, so a listinit needs
 * its listend, and a nested list has to finish before the outer one goes on.
 */
#include "ui/list/list_engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "core/dictionary.h"
#include "runtime/screen/screen.h"
#include "runtime/types/fixed_string.h"
#include "store/driver.h"
#include "store/fields.h"
#include "tests/ui/support/ui_fixture.h"
#include "ui/list/line_list.h"
#include "ui/list/list_source.h"

namespace vtl::ui {

// A failed comparison names the result.
void PrintTo(ListResult r, std::ostream* os) {
  // Indexed by the numeric value of the result, so the order has to follow the enumeration: 2
  // prints as action, 3 as empty. Slot 0 stands for a value-initialized result, as the nested list
  // test has before its first call.
  constexpr const char* kNames[] = {"?", "format", "action", "empty", "filter"};
  // A negative value becomes a very large index here, so the one upper bound check below also
  // catches it and prints "?".
  const auto i = static_cast<std::size_t>(r);
  *os << (i < std::size(kNames) ? kNames[i] : "?") << " (" << static_cast<int>(r) << ")";
}

namespace {

using testing::numbered;
using testing::UiTest;
namespace keys = screen::keys;
using Names = std::vector<std::string>;

// Field numbers count from 1 in the order of the fields in test_screen(); adding or moving a field
// there means renumbering these.
constexpr int kEntry = 1;  // a field before the list
constexpr int kList = 2;   // 6 rows: one heading and four record lines
constexpr int kAdd = 3;
constexpr int kExit = 4;
const int kDone = keys::f(2);  // a key the list hands back to its caller

const screen::ScreenDecl& test_screen() {
  using namespace screen;
  // Built once, on the first call, and used by both the outer and the nested screen, so field
  // numbers mean the same in either.
  static const ScreenDecl d{
      .name = "listtest",
      .row = 1,
      .col = 1,
      .rows = 12,
      .cols = 30,
      .fields = {Entry{.row = 1, .col = 2, .picture = "s10"},
                 ListBox{.row = 3, .col = 2, .rows = 6, .cols = 20},
                 Button{.row = 10, .col = 2, .text = " Add "},
                 Button{.row = 10, .col = 12, .text = " Exit ", .key = keys::kEsc}}};
  return d;
}

// Counts the records the engine asks for.
class CountingSource : public StoreListSource {
 public:
  using StoreListSource::StoreListSource;
  bool next() override {
    // Counted before the call, so an attempt that finds no record counts too: an empty file still
    // gives one read.
    ++reads;
    return StoreListSource::next();
  }
  bool previous() override {
    ++reads;
    return StoreListSource::previous();
  }
  // Runs on across calls of listrun; a test sets it to 0 before the step it wants to measure.
  int reads = 0;
};

class ListEngineTest : public UiTest {
 protected:
  // The member initializers have all run by the time this body does, so file is already bound
  // although it is declared further down.
  ListEngineTest() { open_empty(file); }

  // Binds and opens the screen with one heading line and starts the list;
  // the cursor is on the list unless `on_entry`.
  void start(bool on_entry = false) {
    scr.bind(kEntry, screen::text_value(entry));
    // The list box is bound to the same vector that shown() and highlighted() read, so the tests
    // look at the lines given to the screen.
    scr.bind_list(kList, lines.lines);
    scr.open();
    scr.display();
    // Each start adds a heading as the first line. A test that starts again on the same fixture
    // must clear the lines first, or the old lines stay in front and shown() counts a heading as a
    // record.
    lines.add(" Name");
    // Pushes this list onto the engine's stack; the test calls listend to take it off again.
    listinit(scr, kList);
    if (!on_entry) scr.select(kList);
  }

  // Reads the record buffer, not the page, so the answer is whichever record was read or set last.
  std::string name() { return store::field(file, app::names::kMcfMedcat).trimmed(); }

  // Calls listrun as a browse does until the caller has to act (2) or the
  // list is empty (3).
  ListResult run() {
    for (;;) {
      const ListResult r = listrun(source, lines);
      // The leading blank is part of the line format: shown() and highlighted() cut off exactly
      // one character.
      if (r == ListResult::format) lines.buffer = " " + name();
      // Asking for record number 0 is how a record is turned down; a record that is kept is left
      // in the buffer untouched.
      if (r == ListResult::filter && !keep(name())) store::get(file, store::RecordNumber{0});
      if (r == ListResult::action || r == ListResult::empty) return r;
    }
  }
  // Scripts the keys, ends them with kDone, and runs until it comes back.
  void press(const std::vector<int>& ks) {
    // All keys are queued before the engine runs. With no keys given, kDone alone makes the engine
    // bring the page up to date and return with the highlighted record in the buffer.
    for (int k : ks) vb_.key(k);
    vb_.key(kDone);
    ASSERT_EQ(run(), ListResult::action);
  }

  // The record lines shown, without the leading blank and trailing blanks.
  Names shown() const {
    Names out;
    // Index 0 is the heading. A line must hold at least its leading blank, since substr(1) throws
    // on an empty one; " Cat 01" comes out as "Cat 01".
    for (std::size_t i = 1; i < lines.lines.size(); ++i)
      out.emplace_back(rt::trim_right(std::string_view(lines.lines[i]).substr(1)));
    return out;
  }
  // The name on the highlighted line.
  std::string highlighted() const {
    const int line = scr.list_line(kList);
    if (line < 2 || line > static_cast<int>(lines.lines.size())) return "(line " + std::to_string(line) + ")";
    return std::string(rt::trim_right(std::string_view(lines.lines[line - 1]).substr(1)));
  }

  // Declaration order matters here: source is built from file and key, and scr from the console,
  // so the first two must stay above source.
  store::FileDeclaration& file = app::medcategory();
  store::KeyDeclaration& key = app::key(app::names::kMcfMedcatorder);
  rt::FixedString<10> entry;
  LineList lines{20};
  screen::Screen scr{console_, test_screen()};
  CountingSource source{file, key};
  // Accepts every record unless a test replaces it; it is asked for each filter result.
  std::function<bool(const std::string&)> keep = [](const std::string&) { return true; };
};

TEST_F(ListEngineTest, EmptyFileReturnsEmptyAgainWithoutReadingWhileAnotherFieldIsNext) {
  start();
  EXPECT_EQ(run(), ListResult::empty);
  EXPECT_EQ(source.reads, 1) << "one attempt at the first page";
  EXPECT_TRUE(store::position(file, key).empty());

  // Called again with the list next: one more attempt, still empty.
  EXPECT_EQ(run(), ListResult::empty);
  EXPECT_EQ(source.reads, 2);

  // With the Add button next the engine only waits for the user. Back on
  // the list, a key there finds the list still empty: 3 without a read.
  scr.select(kAdd);
  // Back-tab moves from the Add button to the list, and the x is then a key pressed on the empty
  // list.
  vb_.keys({keys::kBackTab, 'x'});
  EXPECT_EQ(run(), ListResult::empty);
  EXPECT_EQ(source.reads, 2);
  scr.select(kAdd);
  vb_.key(keys::kEsc);  // presses Exit
  // A completed field outranks the empty list: the result is action, and completed() tells which
  // field it was.
  EXPECT_EQ(run(), ListResult::action);
  EXPECT_EQ(scr.completed(), kExit);
  EXPECT_EQ(source.reads, 2);
  EXPECT_TRUE(shown().empty());
  listend();
}

TEST_F(ListEngineTest, PagingKeys) {
  add_categories(numbered("Cat ", 10));
  struct Case {
    const char* what;
    std::vector<int> keys;
    Names page;
    std::string highlight;
  };
  const Names first{"Cat 01", "Cat 02", "Cat 03", "Cat 04"};
  const Names second{"Cat 05", "Cat 06", "Cat 07", "Cat 08"};
  // Ten records do not divide into pages of four, and the last page is kept full, so it overlaps
  // the second one by Cat 07 and Cat 08.
  const Names last{"Cat 07", "Cat 08", "Cat 09", "Cat 10"};
  const std::vector<Case> cases{
      {"first page", {}, first, "Cat 01"},
      {"PgDn moves the highlight to the last line", {keys::kPgDn}, first, "Cat 04"},
      {"PgDn on the last line shows the next page", {keys::kPgDn, keys::kPgDn}, second, "Cat 08"},
      {"PgDn past the end stops at the last record",
       {keys::kPgDn, keys::kPgDn, keys::kPgDn, keys::kPgDn, keys::kPgDn}, last, "Cat 10"},
      {"Down within the page", {keys::kDown, keys::kDown}, first, "Cat 03"},
      {"Down on the last line scrolls by one",
       {keys::kDown, keys::kDown, keys::kDown, keys::kDown}, {"Cat 02", "Cat 03", "Cat 04", "Cat 05"},
       "Cat 05"},
      {"Up on the first line scrolls back by one",
       {keys::kPgDn, keys::kDown, keys::kUp, keys::kUp, keys::kUp, keys::kUp}, first, "Cat 01"},
      {"Up on the first record changes nothing", {keys::kUp}, first, "Cat 01"},
      {"PgUp on the first page changes nothing", {keys::kPgUp}, first, "Cat 01"},
      {"Ctrl+PgDn shows the last page", {keys::kCtrlPgDn}, last, "Cat 10"},
      {"Ctrl+PgUp shows the first page again", {keys::kCtrlPgDn, keys::kCtrlPgUp}, first, "Cat 01"},
      {"PgUp first moves the highlight to the first line", {keys::kCtrlPgDn, keys::kPgUp}, last, "Cat 07"},
      {"PgUp on the first line shows the page before",
       {keys::kCtrlPgDn, keys::kPgUp, keys::kPgUp}, {"Cat 03", "Cat 04", "Cat 05", "Cat 06"}, "Cat 03"},
      {"typed characters and Backspace change nothing", {keys::kDown, 'x', keys::kBackspace},
       first, "Cat 02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from fresh engine state, no lines and a closed screen; the records are only
    // read, so the file is shared by all cases.
    initialize_list_module();
    lines.clear();
    scr.close();
    start();
    for (int k : c.keys) vb_.key(k);
    vb_.key(kDone);
    ASSERT_EQ(run(), ListResult::action);
    EXPECT_EQ(shown(), c.page);
    EXPECT_EQ(highlighted(), c.highlight);
    EXPECT_EQ(name(), c.highlight) << "result 2 leaves the highlighted record in the buffer";
    listend();
  }
}

TEST_F(ListEngineTest, ScrollingReadsOnlyWhatItShows) {
  add_categories(numbered("Cat ", 30));
  start();
  press({});
  EXPECT_EQ(source.reads, 4 + 1) << "the first page: its four records; result 2 reads one";

  // Each read is one NEXT or PREVIOUS; result 2 also reads the highlighted
  // record once.
  source.reads = 0;
  // Three of the keys only move the highlight from Cat 01 to Cat 04; the fourth scrolls to Cat 02
  // to Cat 05, and it alone costs reads.
  press({keys::kDown, keys::kDown, keys::kDown, keys::kDown});
  EXPECT_EQ(source.reads, 2 + 1) << "one line: the edge record again, then its neighbour";

  source.reads = 0;
  // The highlight is already on the bottom line, Cat 05, so a single PgDn turns the page.
  press({keys::kPgDn});
  EXPECT_EQ(source.reads, 1 + 4 + 1) << "one page: the edge record again and four more";
  EXPECT_EQ(shown(), (Names{"Cat 06", "Cat 07", "Cat 08", "Cat 09"}));

  source.reads = 0;
  press({keys::kCtrlPgDn});
  // A jump to the end does not start from an edge record, so there is no extra read as there is
  // with PgDn.
  EXPECT_EQ(source.reads, 4 + 1);
  EXPECT_EQ(shown(), (Names{"Cat 27", "Cat 28", "Cat 29", "Cat 30"}));
  listend();
}

TEST_F(ListEngineTest, FilterSkipsRejectedRecords) {
  add_categories(numbered("Cat ", 10));
  // Only even numbers belong in the list.
  keep = [](const std::string& n) { return (n.back() - '0') % 2 == 0; };
  start();
  press({});
  EXPECT_EQ(shown(), (Names{"Cat 02", "Cat 04", "Cat 06", "Cat 08"}));

  source.reads = 0;
  // The first PgDn moves the highlight to Cat 08; the second finds only Cat 10 still to come, so
  // the page moves by one line instead of four.
  press({keys::kPgDn, keys::kPgDn});
  EXPECT_EQ(shown(), (Names{"Cat 04", "Cat 06", "Cat 08", "Cat 10"}));
  EXPECT_EQ(highlighted(), "Cat 10");
  // The edge record again, Cat 09 (rejected), Cat 10, the end, and result 2.
  EXPECT_EQ(source.reads, 5);

  press({keys::kCtrlPgDn});
  EXPECT_EQ(shown(), (Names{"Cat 04", "Cat 06", "Cat 08", "Cat 10"}));
  press({keys::kCtrlPgUp});
  EXPECT_EQ(shown(), (Names{"Cat 02", "Cat 04", "Cat 06", "Cat 08"}));
  listend();
}

TEST_F(ListEngineTest, FilterThatRejectsEverythingIsEmpty) {
  add_categories(numbered("Cat ", 5));
  // All five records are read and turned down, and the result must be the same as for a file
  // without records.
  keep = [](const std::string&) { return false; };
  start();
  EXPECT_EQ(run(), ListResult::empty);
  EXPECT_TRUE(store::position(file, key).empty());
  listend();
}

// What a form does to the file between two calls of listrun.
void set_name(std::string_view n) { store::field(app::medcategory(), app::names::kMcfMedcat).set_string(n); }

TEST_F(ListEngineTest, RefreshAfterAForm) {
  struct Case {
    const char* what;
    int records;
    std::vector<int> keys;  // to the record the form works on
    // Runs with the highlighted record in the buffer, so put and erase act on that record. The
    // cases that end with a read of record 0 leave no record behind, as a cancelled form would.
    std::function<void()> form;
    Names page;
    std::string highlight;
  };
  store::FileDeclaration& f = app::medcategory();
  // The new names are picked for where they sort: Cat 055 falls between Cat 05 and Cat 06, while
  // Cat 095 has only Cat 10 after it, so two records from above are needed to fill the page.
  const std::vector<Case> cases{
      {"added: the page starts at the new record", 10, {},
       [&] { store::clear_record(f); set_name("Cat 055"); store::add(f); },
       {"Cat 055", "Cat 06", "Cat 07", "Cat 08"}, "Cat 055"},
      {"added near the end: the page is completed upward", 10, {},
       [&] { store::clear_record(f); set_name("Cat 095"); store::add(f); },
       {"Cat 08", "Cat 09", "Cat 095", "Cat 10"}, "Cat 095"},
      {"changed in place: the line is shown again", 10, {keys::kDown},
       [&] { set_name("CAT 02"); store::put(f); },
       {"Cat 01", "CAT 02", "Cat 03", "Cat 04"}, "CAT 02"},
      {"changed so that it moves: the page starts at it", 10, {keys::kDown},
       [&] { set_name("Cat 055"); store::put(f); },
       {"Cat 055", "Cat 06", "Cat 07", "Cat 08"}, "Cat 055"},
      {"moved to the end: the last page, highlighted", 10, {keys::kDown},
       [&] { set_name("Dog"); store::put(f); },
       {"Cat 08", "Cat 09", "Cat 10", "Dog"}, "Dog"},
      {"cancelled: nothing changes", 10, {keys::kDown},
       [&] { set_name("Scribbled"); store::get(f, store::RecordNumber{0}); },
       {"Cat 01", "Cat 02", "Cat 03", "Cat 04"}, "Cat 02"},
      {"renamed by another program, the form left: the page starts at its new place", 10, {keys::kDown},
       [&] { set_name("Cat 055"); store::put(f); store::get(f, store::RecordNumber{0}); },
       {"Cat 055", "Cat 06", "Cat 07", "Cat 08"}, "Cat 055"},
      {"highlighted deleted: the lines move up, one more is read", 10, {keys::kDown},
       [&] { store::erase(f); },
       {"Cat 01", "Cat 03", "Cat 04", "Cat 05"}, "Cat 03"},
      {"deleted on the bottom line at the end of the file", 10, {keys::kCtrlPgDn},
       [&] { store::erase(f); },
       {"Cat 07", "Cat 08", "Cat 09"}, "Cat 09"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    initialize_list_module();
    lines.clear();
    scr.close();
    // The forms change the file, so unlike the paging cases each case here also gets a new file
    // with its own records.
    store::close(file);
    open_empty(file);
    add_categories(numbered("Cat ", c.records));
    start();
    press(c.keys);
    c.form();
    // No keys: the page seen below is the result of the engine noticing what the form did, not of
    // any movement.
    press({});
    EXPECT_EQ(shown(), c.page);
    EXPECT_EQ(highlighted(), c.highlight);
    listend();
  }
}

TEST_F(ListEngineTest, DeletingTheLastRecordEmptiesTheList) {
  add_categories({"Only"});
  start();
  press({});
  EXPECT_EQ(shown(), Names{"Only"});
  // Erases the record that press left in the buffer, behind the engine's back; the next call has
  // to find out that nothing is left.
  store::erase(file);
  EXPECT_EQ(run(), ListResult::empty);
  EXPECT_TRUE(shown().empty());
  listend();
}

TEST_F(ListEngineTest, CompletingAFieldBeforeTheListStartsItAgainFromTheTop) {
  add_categories(numbered("Cat ", 10));
  start();
  press({keys::kCtrlPgDn});
  EXPECT_EQ(shown(), (Names{"Cat 07", "Cat 08", "Cat 09", "Cat 10"}));

  // Back to the entry, type, and come back to the list with Enter.
  scr.select(kEntry);
  vb_.type("x");
  vb_.key(keys::kEnter);
  ASSERT_EQ(run(), ListResult::action);
  EXPECT_EQ(scr.completed(), kEntry);
  // Nothing but kDone is pressed, so the return to the first page comes from completing the entry
  // field.
  press({});
  EXPECT_EQ(shown(), (Names{"Cat 01", "Cat 02", "Cat 03", "Cat 04"}));
  EXPECT_EQ(highlighted(), "Cat 01");
  listend();
}

TEST_F(ListEngineTest, NestedListLeavesTheOuterListAsItWas) {
  add_categories(numbered("Cat ", 10));
  store::FileDeclaration& people = app::medperson();
  open_empty(people);
  add_member("Adams", "Ann", "00001");
  add_member("Brown", "Bob", "00002");
  add_member("Clark", "Cy", "00003");

  start();
  // The highlight goes to Cat 04, then the page to Cat 05 to Cat 08, then one line further. The
  // outer list is thus away from the top, where a mix-up with the inner list would show.
  press({keys::kPgDn, keys::kPgDn, keys::kDown});
  const Names outer_page = shown();
  // Copies of the engine's globals, taken by value so that they can be compared after the inner
  // list has used the same variables.
  const ListState outer_state = liststate;
  const PositionQueue outer_positions = rowpositions;
  ASSERT_EQ(outer_page, (Names{"Cat 06", "Cat 07", "Cat 08", "Cat 09"}));

  {
    // A select list over another file, in a window of its own, is run and
    // left again from the outer list's result 2.
    screen::Screen inner(console_, test_screen());
    LineList inner_lines(20);
    inner.bind_list(kList, inner_lines.lines);
    inner.open();
    // Sets the outer list's state aside while the inner list runs; the matching listend below
    // brings it back.
    listinit(inner, kList);
    inner.select(kList);
    StoreListSource persons(people, app::key(app::names::kMpfNameorder));
    vb_.keys({keys::kDown, keys::kDown, kDone});
    ListResult r{};
    while ((r = listrun(persons, inner_lines)) != ListResult::action) {
      // A filter result needs no answer here, which keeps the record. No heading and no leading
      // blank are used, so the three members make exactly three lines.
      if (r == ListResult::format) inner_lines.buffer = store::field(people, app::names::kMpfLastname).str();
      // Also ends the loop: it only waits for action, and would go on calling an empty list
      // forever.
      ASSERT_NE(r, ListResult::empty);
    }
    EXPECT_EQ(store::field(people, app::names::kMpfLastname).trimmed(), "Clark");
    EXPECT_EQ(inner_lines.lines.size(), 3u);
    listend();
    inner.close();
  }

  EXPECT_EQ(liststate, outer_state);
  EXPECT_EQ(rowpositions.entries, outer_positions.entries);
  EXPECT_EQ(rowpositions.buffer, outer_positions.buffer);
  EXPECT_EQ(shown(), outer_page);
  // The outer list goes on: its highlighted record is read again in place,
  // and scrolling continues from its own positions.
  scr.select(kList);
  // The highlight was on the bottom line, Cat 09, so one Down scrolls by one; this works only if
  // the outer row positions came back intact.
  press({keys::kDown});
  EXPECT_EQ(shown(), (Names{"Cat 07", "Cat 08", "Cat 09", "Cat 10"}));
  EXPECT_EQ(highlighted(), "Cat 10");
  EXPECT_EQ(liststack.size(), 1u);
  listend();
  EXPECT_TRUE(liststack.empty());
  EXPECT_TRUE(rowpositions.entries.empty());
}

}  // namespace
}  // namespace vtl::ui
