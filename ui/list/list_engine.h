// The paged list engine shared by every scrolling list of the program.
//
// A list shows the records of one file in the order of one key, a page at a
// time, inside a list field of the caller's screen. The engine keeps only the
// visible lines, remembers the key position of every record line, reads on
// forward or backward as the user scrolls, and hands control back to its
// caller whenever the caller has to act:
//
//   listinit(screen, 1);
//   for (;;) {
//     switch (listrun(file, key, lines)) {
//       case ListResult::format: lines.buffer = ...; break;  // format the record
//       case ListResult::action: ...; break;                 // a key or a field
//       case ListResult::empty: ...; break;                  // nothing to show
//       case ListResult::filter: ...; break;                 // accept or reject it
//     }
//   }
//   listend();
//
// Lists nest: a procedure called from inside a list loop may run a list of
// its own; listinit saves the outer list's state on `liststack` and listend
// brings it back, with the outer list's lines, highlight and positions as
// they were.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/screen/screen.h"
#include "store/declarations.h"
#include "ui/list/line_list.h"
#include "ui/list/list_source.h"

namespace vtl::ui {

// What listrun hands its caller.
enum class ListResult : std::uint8_t {
  format = 1,  // a record is in the buffer: format its line
  action = 2,  // the user did something the list does not handle
  empty = 3,   // nothing to show; the file has no current record
  filter = 4,  // a record was read: accept, or reject (GET 0)
};

// Phases of a list (list_engine.cpp states their transitions).
enum class ListPhase : std::uint8_t {
  none = 0,      // no list started
  start = 1,     // the headings are not counted yet
  fill_down = 2,
  fill_up = 3,
  refresh = 4,   // the highlighted line is read and formatted again
  wait = 5,      // waiting for the user
};

// How the page being filled was started.
enum class FillMode : char {
  first_page = 'F',
  anchored = 'N',  // a page that starts at a given record
  last_page = 'L',
  scroll = ' ',
};

// The state of one active list. Line numbers count from the top of the list
// field, heading lines included, from 1.
struct ListState {
  std::optional<ListResult> result;  // the last result returned; tells the next call where to go on
  ListPhase phase = ListPhase::none;
  int listfield = 0;  // number of the list field in the screen's field order
  int height = 0;     // H: lines the list uses (rows of the field minus one)
  int headings = 0;   // N0: heading lines, counted at the first listrun
  int target = 0;     // line up to which (down) or down to which (up) the fill runs
  int current = 0;    // line the highlight is on
  int before = 0;     // the highlighted line before the user's last key
  FillMode fillmode = FillMode::scroll;
  int reload = 0;     // 1: a field before the list was completed; start again from the top
  int base = 0;       // entries of rowpositions when this list started
  int read_error = 0;  // the read failure last reported for this list (0: none)
  std::string savedpos;  // the edge record a fill starts from, read again and skipped
  bool search_keys = false;  // "/", "n" and "N" reach the caller (listsearchkeys)
  std::string moveto;        // after an action: the record the page is to start at (listmoveto)
  // On liststack only: the last position of this list while an inner list
  // runs (the queue's buffer is shared by all lists).
  std::string lastpos;
  screen::Screen* screen = nullptr;  // the screen that holds the list field

  friend bool operator==(const ListState&, const ListState&) = default;
};

// Key positions of the record lines of every active list, outermost first:
// entry base+i (1-based) is the position of line N0+i of the innermost list.
// `buffer` holds the entry most recently read or stored: the last position.
struct PositionQueue {
  std::vector<std::string> entries;
  std::string buffer;
};

// The engine's state: the live list, the positions, and the states of the
// lists open around the current one (innermost last).
extern ListState liststate;
extern PositionQueue rowpositions;
extern std::vector<ListState> liststack;

// The list module's start-up: no list active, no positions.
void initialize_list_module();

// Starts a list on the list field numbered `listfield` of `screen`, whose
// line list the caller has bound to that field (and filled with its heading
// lines, if any).
void listinit(screen::Screen& screen, int listfield);
// Runs the list until the caller has something to do.
ListResult listrun(store::FileDeclaration& file, store::KeyDeclaration& key, LineList& lines);
// The same over any source of records (tests count its reads through it).
ListResult listrun(ListSource& source, LineList& lines);
// The innermost list hands "/", "n" and "N" to its caller (result action,
// the highlighted record read) instead of ignoring them as typed
// characters: the list has a search (list_search.h).
void listsearchkeys();
// Called after result action, when the caller has found a record itself
// (a search): the next listrun shows a page that starts at the record at
// `position`, highlighted, completed upward when the file ends first.
void listmoveto(std::string position);
// Ends the innermost list; the list around it, if any, goes on where it was.
void listend();

}  // namespace vtl::ui
