/*
 * Runs the category list as an event loop: the active list reports that a line needs formatting,
 * that a field was completed or that there is nothing to show, and the loop answers each. Adding,
 * changing and deleting all go through medcatform, which shares the file's record buffer and reads
 * its request from the console's key code. Both must therefore be set up before the form is
 * called.
 */
#include "core/dictionary.h"
#include "core/file_checks.h"
#include "runtime/screen/screen.h"
#include "store/driver.h"
#include "store/fields.h"
#include "ui/category/categories.h"
#include "ui/category/category_screens.h"
#include "ui/list/active_list.h"
#include "ui/list/line_list.h"

namespace vtl::ui {

namespace {

namespace f = categorylookup_fields;
namespace keys = screen::keys;

// A category's line: one blank and the 18 characters of the name.
constexpr std::size_t kLineWidth = 20;

}  // namespace

void categorylookup() {
  store::FileDeclaration& file = app::medcategory();
  store::KeyDeclaration& key = app::key(app::names::kMcfMedcatorder);
  LineList lines(kLineWidth);
  screen::Screen scr(categorylookup_screen());
  scr.bind_list(f::kList, lines.lines);
  app::checkopen(file);
  lines.clear();
  scr.open();
  scr.display();

  // For the buttons, whose completing key need not match the request. On the list itself the key
  // code already says Ins, Enter or Del, so medcatform is called directly there.
  auto run_form = [&](int key_code) {
    scr.console().set_key_code(key_code);
    medcatform();
  };

  ActiveList list(scr, f::kList);
  for (;;) {
    switch (list.run(file, key, lines)) {
      case kListFormat:
        lines.buffer = " " + store::field(file, app::names::kMcfMedcat).str();
        break;
      case kListAction:
        switch (scr.completed()) {
          case f::kList:
            switch (scr.console().key_code()) {
              case keys::kIns:
                store::clear_record(file);
                medcatform();
                break;
              case keys::kDel:
              case keys::kEnter:
              case keys::kMouseSelect: medcatform(); break;
              default: break;
            }
            break;
          case f::kAdd:
            store::clear_record(file);
            run_form(keys::kIns);
            scr.select(f::kList);
            break;
          case f::kSelect:
            run_form(keys::kEnter);
            scr.select(f::kList);
            break;
          case f::kDelete:
            run_form(keys::kDel);
            scr.select(f::kList);
            break;
          case f::kExit:
            list.end();
            lines.clear();
            scr.close();
            return;
          default: break;
        }
        break;
      case kListEmpty:
        store::clear_record(file);
        scr.display();
        scr.disable(f::kSelect, f::kDelete);
        // An empty list over a file that has records only moves to Add. With no records at all the
        // add form opens at once; if there is still no position in the file afterwards, nothing
        // was added and the browse ends, otherwise Select and Delete come back.
        if (store::records(file) != 0) {
          scr.select(f::kAdd);
        } else {
          run_form(keys::kIns);
          if (store::position(file, key).empty()) {
            list.end();
            lines.clear();
            scr.close();
            return;
          }
          scr.enable(f::kSelect, f::kDelete);
        }
        break;
      default: break;
    }
  }
}

}  // namespace vtl::ui
