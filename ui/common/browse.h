// The browse pattern every scrolling list of records shares: the loop over
// the list engine with its results, the form run from the list's keys and
// the Add, Select and Delete buttons, and the Exit button that ends it all.
// A browse's own file gives only what differs: its screen and fields, its
// line, its filter, its empty state and its form.
//
// Started with --read-only, Ins, Del and the Add and Delete buttons show the
// box that says the files are open for reading only and run no form; Enter
// still opens the form, to look at the record.
//
//   BrowseFields f{.list = 1, .add = 2, .select = 3, .del = 4, .exit = 5};
//   Browse b(scr, f, lines, source);
//   b.format = [&] { lines.buffer = ...; };
//   b.form = categoryform_entry;       // runs the form for the current key code
//   b.clear_record = [&] { store::clear_record(file); };
//   b.empty = [&] { return b.standard_empty_state(file, key); };
//   b.run();                           // returns after Exit (or Esc)
#pragma once

#include <functional>

#include "runtime/screen/screen.h"
#include "runtime/types/text_search.h"
#include "store/declarations.h"
#include "ui/list/line_list.h"
#include "ui/list/list_search.h"
#include "ui/list/list_source.h"

namespace vtl::ui {

// The field numbers of a browse; 0 for a button the screen does not have.
struct BrowseFields {
  int list = 0;
  int add = 0;
  int select = 0;
  int del = 0;
  int exit = 0;
};

class Browse {
 public:
  Browse(screen::Screen& scr, BrowseFields fields, LineList& lines, ListSource& source)
      : scr_(scr), f_(fields), lines_(lines), source_(source) {}

  // Result 1: the record in the buffer becomes lines.buffer. Required.
  std::function<void()> format;
  // Result 4: false rejects the record just read (the browse then leaves
  // the file with no current record). Empty: every record is shown.
  std::function<bool()> accept_record;
  // Result 2, before the field is acted on.
  std::function<void()> before_event;
  // Result 2 on a field that is none of the list's (a date entry...).
  std::function<void(int field)> other_field;
  // Result 3: true ends the browse.
  std::function<bool()> empty;
  // Runs the form; its request comes from the current key code. Required.
  std::function<void()> form;
  // Clears the record buffer (and memo) for an add. Required.
  std::function<void()> clear_record;
  // When set, result 2 comes here instead of the form handling above (the
  // pick and select lists, which choose rather than edit); true ends the
  // list. `field` is the field completed (0 for none).
  std::function<bool(int field)> act;
  // The list's search (list_search.h): the test of the record in the
  // buffer for a text. Empty: the list has no search.
  std::function<std::function<bool()>(const rt::TextMatcher&)> search;
  // Sets `search` to the texts core/record_search.h names for the file.
  void search_records_of(store::FileDeclaration& file);
  // Ins on the list adds (the history lists but one leave it out).
  bool ins_on_list = true;

  // Runs the list until its Exit button is pressed (or the empty state or
  // `act` asks to end); then ends the list, empties the lines and closes the
  // screen (when it is still open).
  void run();

  // The empty state of the member and category browses: the record
  // cleared, Select and Delete disabled; with records in the file the
  // cursor goes to Add, else the form runs at once in add mode and the
  // browse ends when nothing was added (no current record in `key`).
  bool standard_empty_state(store::FileDeclaration& file, store::KeyDeclaration& key);

  // Runs the form with the key code set first (what the buttons do).
  void run_form(int key_code);

  screen::Screen& screen() { return scr_; }
  const BrowseFields& fields() const { return f_; }

 private:
  void on_list_key();
  // The search of the list, while it runs.
  ListSearch* search_ = nullptr;
  // True when the browse ends.
  bool on_action();

  screen::Screen& scr_;
  BrowseFields f_;
  LineList& lines_;
  ListSource& source_;
};

}  // namespace vtl::ui
