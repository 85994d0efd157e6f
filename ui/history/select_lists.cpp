// selectperson and selectcategory: the check of the member ID and the
// category name typed into the history form, with the list to choose from
// when no record has the typed value.
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/dictionary.h"
#include "core/file_checks.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/strings.h"
#include "store/driver.h"
#include "store/fields.h"
#include "ui/category/categories.h"
#include "ui/common/browse.h"
#include "ui/common/form_support.h"
#include "ui/history/history.h"
#include "ui/history/history_lines.h"
#include "ui/history/history_screens.h"
#include "ui/list/line_list.h"
#include "ui/person/persons.h"

namespace vtl::ui {

namespace {

namespace f = select_fields;
namespace keys = screen::keys;
namespace n = app::names;

struct SelectList {
  store::FileDeclaration& file;
  std::string_view key;        // followed by the list and searched
  std::string_view value;      // the record's field that the form's entry holds
  std::string_view form_value;  // the history entry's field
  const screen::ScreenDecl& screen;
  std::size_t width;
  std::span<const std::string_view> headings;
  std::function<std::string(const store::FileDeclaration&)> line;
  void (*form)();
};

bool found_in_file(const SelectList& list, screen::Screen& form, int field) {
  const store::FieldRef typed = store::field(app::medhistory(), list.form_value);
  const std::string before(typed.text());
  if (!take_record_spelling(list.file, list.key, list.value, list.form_value)) return false;
  if (typed.text() != before) form.display(field);
  return true;
}

bool select_record(const SelectList& list, screen::Screen& form, int field) {
  store::FileDeclaration& file = list.file;
  LineList lines(list.width);
  screen::Screen scr(list.screen);
  scr.bind_list(f::kList, lines.lines);
  app::checkopen(file);
  if (found_in_file(list, form, field)) return false;

  scr.open();
  scr.display();
  for (std::string_view heading : list.headings) lines.add(heading);
  bool chosen = false;

  StoreListSource source(file, app::key(list.key));
  Browse browse(scr, {.list = f::kList, .add = f::kAdd, .select = f::kSelect}, lines, source);
  browse.format = [&] { lines.buffer = list.line(file); };
  browse.search_records_of(file);
  browse.form = list.form;
  browse.clear_record = [&] { clear_record_and_memo(file); };
  browse.act = [&](int completed) {
    switch (completed) {
      case f::kList:
        switch (scr.console().key_code()) {
          case keys::kIns:
            clear_record_and_memo(file);
            list.form();
            break;
          case keys::kEnter:
          case keys::kMouseSelect:
            scr.select(f::kSelect);
            scr.console().push_key(keys::kEnter);
            break;
          case keys::kEsc:
            // Back to the form's entry, its text as typed.
            form.select(field);
            return true;
          default: break;
        }
        return false;
      case f::kSelect: {
        // The choice is typed into the form's entry, then Tab completes it.
        // Only its trailing blanks are left out: a name that starts with a
        // blank (the forms take one) must be typed with it, or the look-up
        // of the typed text fails and the list comes back for ever.
        const std::string value(screen::trim_right(store::field(file, list.value).text()));
        scr.close();
        form.select(field);
        store::field(app::medhistory(), list.form_value).set_string("");
        form.display(field);
        screen::push_string(value);
        screen::push_key(keys::kTab);
        chosen = true;
        return true;
      }
      case f::kAdd:
        browse.clear_record();
        browse.run_form(keys::kIns);
        scr.select(f::kList);
        return false;
      default: return false;
    }
  };
  browse.empty = [&] {
    clear_record_and_memo(file);
    scr.display();
    if (store::records(file) != 0) {
      scr.select(f::kAdd);
      return false;
    }
    browse.run_form(keys::kIns);
    return store::records(file) == 0;
  };
  browse.run();
  return chosen;
}

}  // namespace

bool take_record_spelling(store::FileDeclaration& file, std::string_view key, std::string_view value,
                          std::string_view entry_value) {
  const store::FieldRef entry = store::field(app::medhistory(), entry_value);
  const store::FieldRef record = store::field(file, value);
  record.set_string(entry.text());
  if (store::get(file, app::key(key)) != store::err::kNone) return false;
  if (entry.text() != record.text()) entry.set_string(record.text());
  return true;
}

bool selectperson(screen::Screen& form, int field) {
  return select_record({.file = app::medperson(),
                        .key = n::kMpfNumberorder,
                        .value = n::kMpfPersonid,
                        .form_value = n::kMhfPersonid,
                        .screen = selectperson_screen(),
                        .width = kSelectPersonWidth,
                        .headings = kSelectPersonHeadings,
                        .line = select_person_line,
                        .form = personform},
                       form, field);
}

bool selectcategory(screen::Screen& form, int field) {
  return select_record({.file = app::medcategory(),
                        .key = n::kMcfMedcatorder,
                        .value = n::kMcfMedcat,
                        .form_value = n::kMhfMedcategory,
                        .screen = selectcategory_screen(),
                        .width = kSelectCategoryWidth,
                        .headings = {},
                        .line = category_pick_line,
                        .form = medcatform},
                       form, field);
}

}  // namespace vtl::ui
