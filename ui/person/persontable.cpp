/*
 * Runs the member list by connecting the MEDPERSON file, read in name order, to a list on the
 * screen. Browse drives it through the callbacks set here, which format a line, open the form,
 * clear the record and handle an empty file.
 */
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
  // The headings go in before run(), so they are the first two lines of the list.
  lines.add(kPersonHeading1);
  lines.add(kPersonHeading2);

  StoreListSource source(file, key);
  Browse browse(scr, {.list = f::kList, .add = f::kAdd, .select = f::kSelect, .del = f::kDelete, .exit = f::kExit},
                lines, source);
  // The callbacks hold references to locals, which outlive run().
  browse.format = [&] { lines.buffer = person_line(file); };
  browse.form = personform;
  browse.clear_record = [&] { clear_record_and_memo(file); };
  browse.empty = [&] { return browse.standard_empty_state(file, key); };
  browse.run();
}

}  // namespace vtl::ui
