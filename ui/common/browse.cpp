/*
 * Drives a list screen for any record source, with the file-specific parts supplied as callbacks.
 * run loops over the events of the active list: lines go to format, completed fields to on_action,
 * and an empty list to the empty callback; a true result from either of the last two ends the
 * loop. A search, if one is set, lives only as long as run, and search_ points to it meanwhile.
 */
#include "ui/common/browse.h"

#include <optional>

#include "core/access_mode.h"
#include "core/record_search.h"
#include "runtime/screen/keys.h"
#include "store/driver.h"
#include "ui/list/active_list.h"
#include "ui/list/list_engine.h"

namespace vtl::ui {

namespace keys = screen::keys;

// Stores a factory: each matcher yields a test that is true when the record search finds
// something. The file is captured by reference and must outlive this browse.
void Browse::search_records_of(store::FileDeclaration& file) {
  search = [&file](const rt::TextMatcher& matcher) -> std::function<bool()> {
    return [test = app::record_search(file, matcher)] { return !test().empty(); };
  };
}

void Browse::run_form(int key_code) {
  scr_.console().set_key_code(key_code);
  form();
}

void Browse::on_list_key() {
  switch (scr_.console().key_code()) {
    case keys::kIns:
      // With ins_on_list off, Ins is ignored before the read-only check, so no refusal is raised
      // for it.
      if (!ins_on_list || app::refuse_write_if_read_only()) break;
      clear_record();
      form();
      break;
    case keys::kDel:
      if (app::refuse_write_if_read_only()) break;
      form();
      break;
    case keys::kEnter:
    case keys::kMouseSelect: form(); break;
    default: break;
  }
}

bool Browse::on_action() {
  if (search_) search_->clear_notice();
  const int completed = scr_.completed();
  // Search keys on the list are used up here and reach neither before_event nor act.
  if (search_ && completed == f_.list && ListSearch::is_search_key(scr_.console().key_code())) {
    if (auto found = search_->on_key(scr_.console().key_code())) listmoveto(*found);
    scr_.select(f_.list);
    return false;
  }
  if (before_event) before_event();
  // A custom act replaces all the standard handling below, including its read-only checks.
  if (act) return act(completed);
  if (completed == 0) return false;
  if (completed == f_.list) {
    on_list_key();
  } else if (completed == f_.add) {
    if (!app::refuse_write_if_read_only()) {
      clear_record();
      run_form(keys::kIns);
    }
    scr_.select(f_.list);
  } else if (completed == f_.select) {
    run_form(keys::kEnter);
    scr_.select(f_.list);
  } else if (completed == f_.del) {
    if (!app::refuse_write_if_read_only()) run_form(keys::kDel);
    scr_.select(f_.list);
  } else if (completed == f_.exit) {
    return true;
  } else if (other_field) {
    other_field(completed);
  }
  return false;
}

void Browse::run() {
  ActiveList list(scr_, f_.list);
  std::optional<ListSearch> searching;
  // The pointer goes with the search on every way out (an exception too).
  struct Forget {
    ListSearch*& pointer;
    ~Forget() { pointer = nullptr; }
  } forget{search_};
  // forget is declared after searching and so is destroyed first: even on an exception the pointer
  // is cleared before the search it points to goes away.
  if (search) {
    listsearchkeys();
    ListSearch::show_hint(scr_, f_.list);
    searching.emplace(scr_.console(), source_, search, accept_record);
    search_ = &*searching;
  }
  for (bool leave = false; !leave;) {
    switch (list.run(source_, lines_)) {
      case ListResult::format: format(); break;
      case ListResult::action: leave = on_action(); break;
      case ListResult::empty:
        if (search_) search_->clear_notice();
        leave = empty && empty();
        break;
      case ListResult::filter:
        // A record that is not accepted is reported back by clearing the source's current record.
        if (accept_record && !accept_record()) source_.clear_current();
        break;
    }
  }
  search_ = nullptr;
  searching.reset();
  list.end();
  lines_.clear();
  // A callback may have closed the screen already.
  if (scr_.is_open()) scr_.close();
}

// Returns true when the browse should end: the file had no records, the add form was offered, and
// there is still no position in the file. Select and Delete are enabled again only after a record
// was added.
bool Browse::standard_empty_state(store::FileDeclaration& file, store::KeyDeclaration& key) {
  clear_record();
  scr_.display();
  scr_.disable(f_.select, f_.del);
  // Read-only, an empty file stays an empty list: nothing can be added.
  if (store::records(file) != 0 || app::read_only()) {
    scr_.select(f_.add);
    return false;
  }
  run_form(keys::kIns);
  if (store::position(file, key).empty()) return true;
  scr_.enable(f_.select, f_.del);
  return false;
}

}  // namespace vtl::ui
