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
//       case kListFormat: lines.buffer = ...; break;   // format the record
//       case kListAction: ...; break;                  // a key or a field
//       case kListEmpty: ...; break;                   // nothing to show
//       case kListFilter: ...; break;                  // accept or reject it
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
#include <string>
#include <string_view>
#include <vector>

#include "runtime/screen/screen.h"
#include "store/declarations.h"
#include "ui/list/line_list.h"
#include "ui/list/list_source.h"

namespace vtl::ui {

// Result codes of listrun.
inline constexpr int kListFormat = 1;    // a record is in the buffer: format its line
inline constexpr int kListAction = 2;    // the user did something the list does not handle
inline constexpr int kListEmpty = 3;     // nothing to show; the file has no current record
inline constexpr int kListFilter = 4;    // a record was read: accept, or reject (GET 0)

// Phases of a list.
inline constexpr int kPhaseStart = 1;
inline constexpr int kPhaseDown = 2;     // filling downward
inline constexpr int kPhaseUp = 3;       // filling upward
inline constexpr int kPhaseRefresh = 4;  // refreshing the highlighted line
inline constexpr int kPhaseWait = 5;     // waiting for the user

// Fill modes.
inline constexpr char kFillFirst = 'F';   // first page
inline constexpr char kFillAnchor = 'N';  // page anchored at a given record
inline constexpr char kFillLast = 'L';    // last page
inline constexpr char kFillScroll = ' ';  // scrolling

// The state of one active list. Line numbers count from the top of the list
// field, heading lines included, from 1.
struct ListState {
  int result = 0;     // last result returned; tells the next call where to go on
  int phase = 0;      // kPhase...
  int listfield = 0;  // number of the list field in the screen's field order
  int height = 0;     // H: lines the list uses (rows of the field minus one)
  int headings = 0;   // N0: heading lines, counted at the first listrun
  int target = 0;     // line up to which (down) or down to which (up) the fill runs
  int current = 0;    // line the highlight is on
  int before = 0;     // the highlighted line before the user's last key
  char fillmode = kFillScroll;
  int reload = 0;     // 1: a field before the list was completed; start again from the top
  int base = 0;       // entries of rowpositions when this list started
  int read_error = 0;  // the read failure last reported for this list (0: none)
  std::string savedpos;  // the edge record a fill starts from, read again and skipped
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
// Runs the list until the caller has something to do; returns kList...
int listrun(store::FileDeclaration& file, store::KeyDeclaration& key, LineList& lines);
// The same over any source of records (tests count its reads through it).
int listrun(ListSource& source, LineList& lines);
// Ends the innermost list; the list around it, if any, goes on where it was.
void listend();

}  // namespace vtl::ui
