// persontable: the person browse, the list of every family member with its
// Add, Select, Delete and card buttons.
#include <string>

#include "core/dictionary.h"
#include "core/file_checks.h"
#include "runtime/screen/picture.h"
#include "runtime/screen/screen.h"
#include "store/driver.h"
#include "store/fields.h"
#include "ui/common/browse.h"
#include "ui/common/form_support.h"
#include "ui/list/line_list.h"
#include "ui/person/person_lines.h"
#include "ui/person/person_screens.h"
#include "ui/person/persons.h"

namespace vtl::ui {

namespace {

namespace f = persontable_fields;

std::function<void()>& card_action() {
  static std::function<void()> action;
  return action;
}

}  // namespace

void set_person_card_action(std::function<void()> action) { card_action() = std::move(action); }

void persontable() {
  store::FileDeclaration& file = app::medperson();
  store::KeyDeclaration& key = app::key(app::names::kMpfNameorder);
  LineList lines(kPersonLineWidth);
  screen::Screen scr(persontable_screen());
  scr.bind_list(f::kList, lines.lines);
  app::checkopen(file);
  lines.clear();
  scr.open();
  scr.display();
  lines.add(kPersonHeading1);
  lines.add(kPersonHeading2);

  StoreListSource source(file, key);
  Browse browse(scr, {.list = f::kList, .add = f::kAdd, .select = f::kSelect, .del = f::kDelete, .exit = f::kExit},
                lines, source);
  browse.format = [&] { lines.buffer = person_line(file); };
  browse.form = personform;
  browse.search_records_of(file);
  browse.clear_record = [&] { clear_record_and_memo(file); };
  browse.empty = [&] { return browse.standard_empty_state(file, key); };
  browse.other_field = [&](int field) {
    if (field != f::kCard) return;
    // The highlighted member is in the record buffer; nothing when the list is empty.
    if (card_action() && !store::position(file, key).empty()) card_action()();
    scr.select(f::kList);
  };
  browse.run();
}

}  // namespace vtl::ui
