#include <string>

#include "core/dictionary.h"
#include "core/file_checks.h"
#include "runtime/screen/picture.h"
#include "runtime/screen/screen.h"
#include "store/driver.h"
#include "store/fields.h"
#include "ui/list/active_list.h"
#include "ui/list/line_list.h"
#include "ui/person/person_lines.h"
#include "ui/person/person_screens.h"
#include "ui/person/persons.h"

namespace vtl::ui {

namespace {

namespace f = persontable_fields;
namespace keys = screen::keys;

void clear_member(store::FileDeclaration& file) {
  store::clear_record(file);
  if (store::MemoDeclaration* memo = file.memo()) memo->buffer.assign(memo->length, ' ');
}

}  // namespace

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

  auto run_form = [&](int key_code) {
    scr.console().set_key_code(key_code);
    personform();
  };
  auto leave = [&](ActiveList& list) {
    list.end();
    lines.clear();
    scr.close();
  };

  ActiveList list(scr, f::kList);
  for (;;) {
    switch (list.run(file, key, lines)) {
      case kListFormat:
        lines.buffer = person_line(file);
        break;
      case kListAction:
        switch (scr.completed()) {
          case f::kList:
            switch (scr.console().key_code()) {
              case keys::kIns:
                clear_member(file);
                personform();
                break;
              case keys::kDel:
              case keys::kEnter:
              case keys::kMouseSelect: personform(); break;
              default: break;
            }
            break;
          case f::kAdd:
            clear_member(file);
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
          case f::kExit: leave(list); return;
          default: break;
        }
        break;
      case kListEmpty:
        clear_member(file);
        scr.display();
        scr.disable(f::kSelect, f::kDelete);
        if (store::records(file) != 0) {
          scr.select(f::kAdd);
        } else {
          run_form(keys::kIns);
          if (store::position(file, key).empty()) {
            leave(list);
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
