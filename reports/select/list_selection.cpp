// askcatdate, askperdate and askcatfirst: the three list-based selection
// screens share one loop: the list engine over a file in key order, Enter or
// a double click in the list confirming the highlighted record as F10 does.
#include <string>

#include "core/dictionary.h"
#include "core/file_checks.h"
#include "core/globals.h"
#include "reports/screens/report_screens.h"
#include "reports/select/selection.h"
#include "store/driver.h"
#include "store/fields.h"
#include "ui/common/form_support.h"
#include "ui/history/history_lines.h"
#include "ui/list/active_list.h"
#include "ui/list/line_list.h"

namespace vtl::reports {

namespace {

namespace keys = screen::keys;
namespace n = app::names;

struct ListScreen {
  const screen::ScreenDecl& decl;
  store::FileDeclaration& file;
  std::string_view key;
  std::size_t line_width;
  int dates = 0;   // field of the start date (the end date follows), 0: none
  int list = 0, ok = 0, cancel = 0;  // cancel 0: none
  std::vector<std::string> headings{};
  std::function<std::string()> format;
  std::function<void()> clear;
  bool default_end_date = true;
  bool leave_when_empty_always = false;  // askcatfirst: page empty leaves at once
};

void run_list_screen(const ListScreen& s) {
  ui::LineList lines(s.line_width);
  screen::Screen scr(s.decl);
  if (s.dates != 0) {
    scr.bind(s.dates, screen::long_value(app::startdate));
    scr.bind(s.dates + 1, screen::long_value(app::enddate));
  }
  scr.bind_list(s.list, lines.lines);
  lines.clear_buffer();
  app::checkopen(s.file);
  lines.clear();
  for (const auto& h : s.headings) lines.add(h);
  scr.open();
  if (s.default_end_date && app::enddate == 0) app::enddate = screen::today();
  scr.display();

  store::KeyDeclaration& key = app::key(s.key);
  ui::ActiveList list(scr, s.list);
  for (;;) {
    const ui::ListResult r = list.run(s.file, key, lines);
    if (r == ui::ListResult::format) {
      lines.buffer = lines.fit(s.format());
    } else if (r == ui::ListResult::empty) {
      s.clear();
      scr.display();
      if (s.leave_when_empty_always || store::records(s.file) == 0) break;
      scr.select(s.dates != 0 ? s.dates : s.list);
    } else if (r == ui::ListResult::action) {
      if (s.default_end_date && app::enddate == 0) {
        app::enddate = screen::today();
        scr.display();
      }
      const int done = scr.completed();
      const int k = scr.console().key_code();
      if (s.cancel == 0 && k == keys::kEsc) {
        // A screen without a Cancel button leaves with Esc, choosing nothing.
        s.clear();
        app::rptcancel = 1;
        break;
      }
      if (done == s.list) {
        if (k == keys::kEnter || k == keys::kMouseSelect) {
          scr.select(s.ok);
          scr.console().push_key(keys::kEnter);
        }
      } else if (done == s.ok) {
        // Nothing highlighted yet (the list fills when the cursor first
        // reaches it): the buffer holds what an earlier screen left there,
        // not a choice. The cursor goes to the list, shown from its top.
        if (lines.size() > s.headings.size()) break;
        scr.select(s.list);
        scr.console().push_key(keys::kCtrlPgUp);
      } else if (s.cancel != 0 && done == s.cancel) {
        s.clear();
        break;
      }
    }
  }
  list.end();
  lines.clear();
  scr.close();
}

// The lines (and the member headings) are those of the history's pick lists,
// askcategory and askperson.
std::string category_line() { return ui::category_pick_line(app::medcategory()); }

void clear_category() { store::clear_record(app::medcategory()); }

void clear_person() { ui::clear_record_and_memo(app::medperson()); }

}  // namespace

void askcatdate() {
  namespace f = askcatdate_fields;
  run_list_screen({.decl = askcatdate_screen(), .file = app::medcategory(), .key = n::kMcfMedcatorder,
                   .line_width = ui::kAskCategoryWidth, .dates = f::kStart, .list = f::kList, .ok = f::kOk,
                   .cancel = f::kCancel, .format = category_line, .clear = clear_category});
}

void askperdate() {
  namespace f = askperdate_fields;
  store::FileDeclaration& file = app::medperson();
  run_list_screen({.decl = askperdate_screen(), .file = file, .key = n::kMpfNameorder,
                   .line_width = ui::kAskPersonWidth, .dates = f::kStart, .list = f::kList, .ok = f::kOk,
                   .cancel = f::kCancel,
                   .headings = {std::begin(ui::kAskPersonHeadings), std::end(ui::kAskPersonHeadings)},
                   .format = [&file] { return ui::ask_person_line(file); },
                   .clear = clear_person});
}

void askcatfirst() {
  namespace f = askcatfirst_fields;
  run_list_screen({.decl = askcatfirst_screen(), .file = app::medcategory(), .key = n::kMcfMedcatorder,
                   .line_width = ui::kAskCategoryWidth, .list = f::kList, .ok = f::kOk, .format = category_line,
                   .clear = clear_category, .default_end_date = false, .leave_when_empty_always = true});
}

}  // namespace vtl::reports
