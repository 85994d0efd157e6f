// viewall, viewcategory, viewperson and viewboth: the four history lists.
// One procedure runs them all; the table below holds what each list has of
// its own: screen, fields, key, filter and look-ups.
//
// Each list reads only the part of its key the filter can accept: the
// chosen member's (category's) entries within the date range, so that a
// page costs the same on a file of any size. The filter still decides what
// is shown (the key ignores letter case, the filter does not).
#include <algorithm>
#include <string>
#include <string_view>

#include "core/dictionary.h"
#include "core/file_checks.h"
#include "core/globals.h"
#include "core/message_box.h"
#include "runtime/screen/console.h"
#include "runtime/screen/strings.h"
#include "store/driver.h"
#include "store/fields.h"
#include "ui/common/browse.h"
#include "ui/common/field_values.h"
#include "ui/history/history.h"
#include "ui/history/history_lines.h"
#include "ui/history/history_screens.h"
#include "ui/list/key_range_source.h"
#include "ui/list/line_list.h"

namespace vtl::ui {

namespace {

namespace n = app::names;

struct ListTable {
  HistoryList kind;
  const screen::ScreenDecl& (*screen)();
  BrowseFields fields;
  int start;            // the start-date entry (the cursor goes there when nothing is shown)
  int end;              // the end-date entry
  std::string_view key;
  bool member;          // chosen first, tested and looked up
  bool category;
  int first_name = 0;   // display fields of the member and category
  int last_name = 0;
  int person_id = 0;
  int category_name = 0;
};

const ListTable kAll{
    .kind = HistoryList::all,
    .screen = viewall_screen,
    .fields = {.list = viewall_fields::kList, .add = viewall_fields::kAdd, .select = viewall_fields::kSelect,
               .del = viewall_fields::kDelete, .exit = viewall_fields::kExit},
    .start = viewall_fields::kStart,
    .end = viewall_fields::kEnd,
    .key = n::kMhfDateorder,
    .member = false,
    .category = false,
};

const ListTable kCategory{
    .kind = HistoryList::category,
    .screen = viewcategory_screen,
    .fields = {.list = viewcategory_fields::kList, .select = viewcategory_fields::kSelect,
               .del = viewcategory_fields::kDelete, .exit = viewcategory_fields::kExit},
    .start = viewcategory_fields::kStart,
    .end = viewcategory_fields::kEnd,
    .key = n::kMhfCategoryorder,
    .member = false,
    .category = true,
    .category_name = viewcategory_fields::kCategory,
};

const ListTable kPerson{
    .kind = HistoryList::person,
    .screen = viewperson_screen,
    .fields = {.list = viewperson_fields::kList, .select = viewperson_fields::kSelect,
               .del = viewperson_fields::kDelete, .exit = viewperson_fields::kExit},
    .start = viewperson_fields::kStart,
    .end = viewperson_fields::kEnd,
    .key = n::kMhfPersidorder,
    .member = true,
    .category = false,
    .first_name = viewperson_fields::kFirstName,
    .last_name = viewperson_fields::kLastName,
    .person_id = viewperson_fields::kPersonId,
};

const ListTable kBoth{
    .kind = HistoryList::both,
    .screen = viewboth_screen,
    .fields = {.list = viewboth_fields::kList, .select = viewboth_fields::kSelect,
               .del = viewboth_fields::kDelete, .exit = viewboth_fields::kExit},
    .start = viewboth_fields::kStart,
    .end = viewboth_fields::kEnd,
    .key = n::kMhfPersidorder,
    .member = true,
    .category = true,
    .first_name = viewboth_fields::kFirstName,
    .last_name = viewboth_fields::kLastName,
    .person_id = viewboth_fields::kPersonId,
    .category_name = viewboth_fields::kCategory,
};

// Texts compared exactly, trailing blanks ignored.
bool same_text(std::string_view a, std::string_view b) { return screen::trim_right(a) == screen::trim_right(b); }

std::string_view text_of(store::FileDeclaration& file, std::string_view name) {
  return store::field(file, name).text();
}

// A field of a record buffer, looked up once (the buffers live as long as
// the program): the filter runs for every entry a list or a search reads.
store::FieldView view_of(store::FileDeclaration& file, std::string_view name) {
  return store::FieldView(store::field_descriptor(file, name), file.record);
}

// The entry in the MEDHISTORY buffer passes the list's test.
bool passes(const ListTable& list) {
  static const store::FieldView date = view_of(app::medhistory(), n::kMhfDate);
  static const store::FieldView person_id = view_of(app::medhistory(), n::kMhfPersonid);
  static const store::FieldView category = view_of(app::medhistory(), n::kMhfMedcategory);
  static const store::FieldView chosen_id = view_of(app::medperson(), n::kMpfPersonid);
  static const store::FieldView chosen_category = view_of(app::medcategory(), n::kMcfMedcat);
  const std::int32_t day = date.get_long();
  if (day < app::startdate || day > app::enddate) return false;
  if (list.member && !same_text(person_id.text(), chosen_id.text())) return false;
  if (list.category && !same_text(category.text(), chosen_category.text())) return false;
  return true;
}

// The member and category of the entry shown, read into their buffers.
void look_up(const ListTable& list) {
  store::FileDeclaration& history = app::medhistory();
  if (list.member) {
    store::FileDeclaration& person = app::medperson();
    store::field(person, n::kMpfPersonid).set_string(text_of(history, n::kMhfPersonid));
    if (store::get(person, app::key(n::kMpfNumberorder)) != store::err::kNone) store::clear_record(person);
  }
  if (list.category) {
    store::FileDeclaration& category = app::medcategory();
    store::field(category, n::kMcfMedcat).set_string(text_of(history, n::kMhfMedcategory));
    if (store::get(category, app::key(n::kMcfMedcatorder)) != store::err::kNone)
      store::field(category, n::kMcfMedcat).set_string("");
  }
}

// The key fields of the MEDHISTORY buffer at one end of the list's range:
// the chosen member or category, then the start or end date.
void fill_range(const ListTable& list, RangeEnd end) {
  store::FileDeclaration& history = app::medhistory();
  if (list.member) store::field(history, n::kMhfPersonid).set_string(text_of(app::medperson(), n::kMpfPersonid));
  if (list.category && !list.member)
    store::field(history, n::kMhfMedcategory).set_string(text_of(app::medcategory(), n::kMcfMedcat));
  store::field(history, n::kMhfDate).set_long(end == RangeEnd::low ? app::startdate : app::enddate);
}

// The components of the key the range fixes: the member or category and
// the date; the date alone for the list of all entries.
std::size_t fixed_components(const ListTable& list) { return list.member || list.category ? 2 : 1; }

void run_list(const ListTable& list) {
  store::FileDeclaration& history = app::medhistory();
  store::FileDeclaration& person = app::medperson();
  store::FileDeclaration& category = app::medcategory();
  const HistoryLayout layout = history_layout(list.kind);
  LineList lines(layout.width);
  screen::Screen scr(list.screen());
  const BrowseFields& f = list.fields;
  scr.bind(list.start, screen::long_value(app::startdate));
  scr.bind(list.end, screen::long_value(app::enddate));
  scr.bind_list(f.list, lines.lines);
  if (list.first_name) scr.bind(list.first_name, record_text(person, n::kMpfFirstname));
  if (list.last_name) scr.bind(list.last_name, record_text(person, n::kMpfLastname));
  if (list.person_id) scr.bind(list.person_id, record_text(person, n::kMpfPersonid));
  if (list.category_name) scr.bind(list.category_name, record_text(category, n::kMcfMedcat));

  if (list.member) {
    askperson();
    if (store::field(person, n::kMpfPersonid).is_blank()) return;
  }
  if (list.category) {
    askcategory();
    if (store::field(category, n::kMcfMedcat).is_blank()) return;
  }

  app::checkopen(history);
  app::checkopen(person);  // the member list is also read by the search (names)
  if (list.category) app::checkopen(category);
  lines.clear();
  scr.open();
  scr.display();
  for (std::string_view heading : layout.headings) lines.add(heading);

  store::KeyDeclaration& key = app::key(list.key);
  KeyRangeSource source(history, key, fixed_components(list), [&list](RangeEnd end) { fill_range(list, end); });
  Browse browse(scr, f, lines, source);
  bool buttons_disabled = false;
  auto enable_buttons = [&] {
    scr.enable(f.select, f.del);
    buttons_disabled = false;
  };

  // An entry just added is shown: a date outside the range (the range of
  // a list opened for the first time is empty) widens it to that date.
  browse.form = [&] {
    const bool adding = scr.console().key_code() == screen::keys::kIns;
    historyform();
    if (!adding || store::position(history, key).empty()) return;
    const std::int32_t date = store::field(history, n::kMhfDate).get_long();
    if (app::startdate == 0 && app::enddate == 0) {
      app::startdate = date;
      app::enddate = std::max(date, screen::today());
    } else {
      app::startdate = std::min(app::startdate, date);
      app::enddate = std::max(app::enddate, date);
    }
    scr.display(list.start);
    scr.display(list.end);
  };
  browse.search_records_of(history);
  browse.clear_record = [&] { store::clear_record(history); };
  browse.ins_on_list = list.kind == HistoryList::all;
  browse.accept_record = [&] {
    if (buttons_disabled) enable_buttons();
    return passes(list);
  };
  browse.format = [&] {
    look_up(list);
    lines.buffer = history_line(list.kind, history);
  };
  browse.before_event = [&] {
    if (app::enddate == 0) {
      app::enddate = screen::today();
      scr.display(list.end);
    }
  };
  browse.empty = [&] {
    store::clear_record(history);
    scr.display();
    scr.disable(f.select, f.del);
    buttons_disabled = true;
    if (list.kind == HistoryList::all) {
      if (store::records(history) != 0) {
        scr.select(list.start);
        return false;
      }
      browse.run_form(screen::keys::kIns);
      if (store::position(history, key).empty()) return true;
      enable_buttons();
      return false;
    }
    app::msgline1 = "No Records Found";
    app::showmessage();
    if (store::records(history) == 0) return true;
    scr.select(list.start);
    return false;
  };
  // The list is shown at once: the range of the last list is offered
  // again, and an empty list sends the cursor to the dates.
  scr.select(f.list);
  browse.run();
}

}  // namespace

void viewall() { run_list(kAll); }
void viewcategory() { run_list(kCategory); }
void viewperson() { run_list(kPerson); }
void viewboth() { run_list(kBoth); }

}  // namespace vtl::ui
