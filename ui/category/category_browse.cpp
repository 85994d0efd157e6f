// categorylookup: the category browse, the list of every category name
// with its Add, Select and Delete buttons.
#include "core/dictionary.h"
#include "core/file_checks.h"
#include "runtime/screen/screen.h"
#include "store/driver.h"
#include "store/fields.h"
#include "ui/category/categories.h"
#include "ui/category/category_screens.h"
#include "ui/common/browse.h"
#include "ui/list/line_list.h"

namespace vtl::ui {

namespace {

namespace f = categorylookup_fields;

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

  StoreListSource source(file, key);
  Browse browse(scr, {.list = f::kList, .add = f::kAdd, .select = f::kSelect, .del = f::kDelete, .exit = f::kExit},
                lines, source);
  browse.format = [&] { lines.buffer = " " + store::field(file, app::names::kMcfMedcat).str(); };
  browse.form = medcatform;
  browse.search_records_of(file);
  browse.clear_record = [&] { store::clear_record(file); };
  browse.empty = [&] { return browse.standard_empty_state(file, key); };
  browse.run();
}

}  // namespace vtl::ui
