// askcategory and askperson: a list of every category (member) from which
// the user picks the one a history list is to show.
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/dictionary.h"
#include "core/file_checks.h"
#include "runtime/screen/keys.h"
#include "store/driver.h"
#include "ui/common/browse.h"
#include "ui/common/form_support.h"
#include "ui/history/history.h"
#include "ui/history/history_lines.h"
#include "ui/history/history_screens.h"
#include "ui/list/line_list.h"

namespace vtl::ui {

namespace {

namespace f = pick_fields;
namespace keys = screen::keys;
namespace n = app::names;

// Apart from the function object it only refers to things owned elsewhere, so it must not outlive
// them. The callers' designated initializers must follow the order of these members.
struct PickList {
  store::FileDeclaration& file;
  std::string_view key;
  const screen::ScreenDecl& screen;
  std::size_t width;
  std::span<const std::string_view> headings;
  std::function<std::string(const store::FileDeclaration&)> line;
};

// Returns nothing: the outcome is the file's current record, which is the highlighted one after a
// selection and a cleared one after Cancel or when the list is empty.
void pick(const PickList& list) {
  store::FileDeclaration& file = list.file;
  LineList lines(list.width);
  screen::Screen scr(list.screen);
  scr.bind_list(f::kList, lines.lines);
  app::checkopen(file);
  scr.open();
  scr.display();
  for (std::string_view heading : list.headings) lines.add(heading);

  StoreListSource source(file, app::key(list.key));
  Browse browse(scr, {.list = f::kList, .select = f::kSelect, .exit = f::kCancel}, lines, source);
  browse.format = [&] { lines.buffer = list.line(file); };
  browse.search_records_of(file);
  browse.act = [&](int field) {
    switch (field) {
      case f::kList: {
        const int key = scr.console().key_code();
        // Enter or a mouse selection moves to the Select button and pushes Enter to complete it,
        // so both end in the kSelect case below.
        if (key == keys::kEnter || key == keys::kMouseSelect) {
          scr.select(f::kSelect);
          scr.console().push_key(keys::kEnter);
        }
        return false;
      }
      case f::kSelect: return true;  // the list engine has read the highlighted record
      case f::kCancel: clear_record_and_memo(file); return true;
      default: return false;
    }
  };
  // With nothing to pick, the list ends with a cleared record; unlike select_record, it offers no
  // form to add one.
  browse.empty = [&] {
    clear_record_and_memo(file);
    scr.display();
    return true;
  };
  browse.run();
}

}  // namespace

void askcategory() {
  pick({.file = app::medcategory(),
        .key = n::kMcfMedcatorder,
        .screen = askcategory_screen(),
        .width = kAskCategoryWidth,
        .headings = {},
        .line = category_pick_line});
}

// Follows the name order, since the user looks for a person by name; selectperson uses the number
// order because it looks up a typed ID.
void askperson() {
  pick({.file = app::medperson(),
        .key = n::kMpfNameorder,
        .screen = askperson_screen(),
        .width = kAskPersonWidth,
        .headings = kAskPersonHeadings,
        .line = ask_person_line});
}

}  // namespace vtl::ui
