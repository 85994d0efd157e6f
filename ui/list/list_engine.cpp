// The paged list engine (list_engine.h): the phases of a list and the
// moves between them.
//
// Geometry: lines 1..N0 are headings (N0 counted in the start phase), lines
// N0+1..H hold one record each in key order, and entry base+i of
// rowpositions holds the key position of line N0+i. Invariants, between any
// two calls of listrun: the list holds at most H lines; there is one
// position entry per record line, no more; `current` lies on a record line
// whenever there is one; `savedpos` is empty unless a fill is running.
//
// Phases and their transitions (each call of listrun first continues after
// the result it returned last, then runs phases until it has a result):
//
//   phase      what happens                        goes to
//   ---------  ----------------------------------  ------------------------------
//   start      N0 = lines the caller put in        wait
//   fill_down  NEXT until line H is filled         filter (a record read),
//                                                  fill_up (an anchored page hit
//                                                  the end of the file), wait
//   fill_up    PREVIOUS until line N0+1 is filled  filter (a record read), wait
//   refresh    the highlighted record is filtered  wait (its line formatted
//              and formatted again                 again), fill_down (rejected:
//                                                  the line goes, refill below)
//   wait       accept; scrolling keys start fills  fill_down, fill_up, action,
//              or move the highlight               empty (nothing to show)
//
// Results handed to the caller, and what the next call does after them:
//
//   result  the caller                          the engine then
//   ------  ----------------------------------  ---------------------------------
//   filter  accepts the record or clears the    format when accepted; a fill goes
//           current record (rejects it)         on past a rejected one
//   format  formats lines.buffer                puts the line into the page (down:
//                                               at the bottom, up: at the top,
//                                               refresh: in place), then goes on
//   action  acts on the key or field            reloads, re-reads or rebuilds the
//                                               page around the current record,
//                                               or around the record listmoveto
//                                               named (a search found it)
//   empty   shows the empty state               first page once more when the
//                                               list is the next field, else wait
//
// In wait, "/", "n" and "N" are typed characters that do nothing, unless
// the list has a search (listsearchkeys): then they are actions too.
//
// The fill modes tell a fill what started it: first_page (fill_down from the
// start of the key), last_page (fill_up from its end), anchored (fill_down
// from a given record, completed upward when the file ends first) and scroll
// (a fill from an edge line of the page, whose record is read again first
// and skipped).
#include "ui/list/list_engine.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "runtime/screen/keys.h"
#include "ui/list/list_view.h"

namespace vtl::ui {

ListState liststate;
PositionQueue rowpositions;
std::vector<ListState> liststack;

void initialize_list_module() {
  liststate = ListState{};
  rowpositions = PositionQueue{};
  liststack.clear();
}

void listinit(screen::Screen& screen, int listfield) {
  // The list that is running now (if any) keeps its live state on the stack.
  if (!liststack.empty()) {
    liststack.back() = liststate;
    liststack.back().lastpos = rowpositions.buffer;
  }
  liststate = ListState{};
  liststate.phase = ListPhase::start;
  liststate.listfield = listfield;
  liststate.screen = &screen;
  liststate.height = listview::height(listfield);
  liststate.current = 1;
  liststate.before = 1;
  liststate.base = static_cast<int>(rowpositions.entries.size());
  liststack.push_back(liststate);
}

void listsearchkeys() { liststate.search_keys = true; }

void listmoveto(std::string position) { liststate.moveto = std::move(position); }

void listend() {
  const auto base = static_cast<std::size_t>(std::max(liststate.base, 0));
  if (rowpositions.entries.size() > base) rowpositions.entries.resize(base);
  if (!liststack.empty()) liststack.pop_back();
  if (liststack.empty()) {
    liststate = ListState{};
    return;
  }
  liststate = liststack.back();
  rowpositions.buffer = std::move(liststate.lastpos);
  liststate.lastpos.clear();
}

namespace {

namespace keys = screen::keys;

// What a step of the engine leads to: a result for the caller, or nothing
// when the engine goes on with its phases itself (a new fill that has just
// been set up, a phase that changed). Steps never hand the caller anything
// but a ListResult.
using Step = std::optional<ListResult>;
constexpr Step kGoOn = std::nullopt;

// One call of listrun over the live state.
class Run {
 public:
  Run(ListSource& source, LineList& lines) : s_(liststate), src_(source), lines_(lines) {}

  ListResult operator()() {
    Step r = continue_after_result();
    if (!r) r = run_phases();
    s_.result = r;
    return *r;
  }

 private:
  int headings() const { return s_.headings; }
  int height() const { return s_.height; }
  int line_count() const { return static_cast<int>(lines_.lines.size()); }
  int record_lines() const { return line_count() - headings(); }
  int first_line() const { return headings() + 1; }

  // The position entry of record line `line` (a line number, headings counted).
  std::string& entry(int line) {
    return rowpositions.entries[static_cast<std::size_t>(s_.base + line - headings() - 1)];
  }
  std::vector<std::string>::iterator entry_it(int line) {
    return rowpositions.entries.begin() + (s_.base + line - headings() - 1);
  }

  void remove_record_lines() {
    lines_.lines.resize(static_cast<std::size_t>(std::min(headings(), line_count())));
    rowpositions.entries.resize(static_cast<std::size_t>(s_.base));
  }
  void remove_line(int line) {
    lines_.lines.erase(lines_.lines.begin() + (line - 1));
    rowpositions.entries.erase(entry_it(line));
  }

  // The highlight on a record line of the list (never a heading, never past
  // the last line).
  int clamp_line(int line) const {
    if (record_lines() <= 0) return first_line();
    return std::clamp(line, first_line(), line_count());
  }
  void show() {
    listview::redisplay(s_.listfield);
    s_.current = clamp_line(s_.current);
    listview::select_line(s_.listfield, s_.current);
  }

  void first_page() {
    s_.fillmode = FillMode::first_page;
    remove_record_lines();
    s_.current = first_line();
    s_.target = first_line();
    s_.phase = ListPhase::fill_down;
    src_.set_start();
  }
  void last_page() {
    s_.fillmode = FillMode::last_page;
    remove_record_lines();
    s_.current = height();
    s_.target = height();
    s_.phase = ListPhase::fill_up;
    src_.set_start();
  }
  // The fill starts from the record at `position`: it is read again first
  // and skipped (when it is gone, its neighbour is the first record read).
  void reposition(const std::string& position) {
    src_.reset(position);
    s_.savedpos = position;
  }
  // After the highlighted line went away: refill the page from the bottom.
  void refill_from_bottom() {
    if (record_lines() <= 0) {
      last_page();
      return;
    }
    s_.target = line_count() + 1;
    s_.phase = ListPhase::fill_down;
    reposition(entry(line_count()));
  }
  void fill_ends() {
    show();
    s_.savedpos.clear();
    s_.phase = ListPhase::wait;
  }
  // Reads the record of the highlighted line into the record buffer.
  void read_current() {
    if (record_lines() <= 0) return;
    s_.current = clamp_line(s_.current);
    rowpositions.buffer = entry(s_.current);
    src_.reset(rowpositions.buffer);
    src_.next();
  }

  enum class Read { none, again, record };
  // What a read of a fill gave: nothing (an end of the file), the edge
  // record the fill started from read again (skipped), or a record, whose
  // position becomes the last position.
  Read classify_read(bool read) {
    if (!read) return Read::none;
    std::string pos = src_.position();
    if (!s_.savedpos.empty()) {
      const bool again = pos == s_.savedpos;
      s_.savedpos.clear();
      if (again) return Read::again;
    }
    rowpositions.buffer = std::move(pos);
    return Read::record;
  }

  // Continues after the result returned last.
  Step continue_after_result() {
    if (!s_.result) return kGoOn;
    switch (*s_.result) {
      case ListResult::format: return after_format();
      case ListResult::action: return after_action();
      case ListResult::empty: return after_empty();
      case ListResult::filter: return after_filter();
    }
    return kGoOn;
  }

  Step after_filter() {
    const std::string pos = src_.position();
    if (pos.empty()) {  // the caller rejected the record
      if (s_.phase == ListPhase::refresh) {
        if (record_lines() > 0) remove_line(clamp_line(s_.current));
        refill_from_bottom();
      }
      return kGoOn;  // a fill simply goes on: the record is skipped
    }
    if (pos == rowpositions.buffer) return ListResult::format;
    // The record changed under the engine (the caller read another one).
    fill_ends();
    return kGoOn;
  }

  Step after_format() {
    const std::string line = lines_.fit(lines_.buffer);
    switch (s_.phase) {
      case ListPhase::fill_down:
        lines_.lines.push_back(line);
        rowpositions.entries.push_back(rowpositions.buffer);
        if (line_count() > height()) remove_line(first_line());
        ++s_.target;
        break;
      case ListPhase::fill_up:
        lines_.lines.insert(lines_.lines.begin() + headings(), line);
        rowpositions.entries.insert(rowpositions.entries.begin() + s_.base, rowpositions.buffer);
        if (line_count() > height()) remove_line(line_count());
        --s_.target;
        // The highlight stays on the record the page is anchored at.
        if (s_.fillmode == FillMode::anchored) ++s_.current;
        break;
      case ListPhase::refresh:
        if (record_lines() > 0) lines_.lines[static_cast<std::size_t>(clamp_line(s_.current) - 1)] = line;
        show();
        s_.savedpos.clear();
        s_.phase = ListPhase::wait;
        break;
      default:
        break;
    }
    return kGoOn;
  }

  Step after_action() {
    const std::string moveto = std::exchange(s_.moveto, std::string());
    const int completed = listview::completed_field();
    if (completed >= 1 && completed < s_.listfield) s_.reload = 1;
    const int next = listview::next_field();
    if (next != s_.listfield) {
      if (completed != next) s_.phase = ListPhase::wait;
      return kGoOn;
    }
    if (s_.reload == 1) {
      s_.reload = 0;
      first_page();
      return kGoOn;
    }
    if (!moveto.empty()) {
      // The caller found a record: a page that starts at it.
      anchored_page();
      src_.reset(moveto);
      return kGoOn;
    }
    const std::string pos = src_.position();
    if (pos.empty()) {
      // Nothing was written (a cancelled form) or the record was deleted:
      // read the highlighted record again by its saved position.
      if (record_lines() > 0) {
        s_.current = clamp_line(s_.current);
        rowpositions.buffer = entry(s_.current);
        src_.reset(rowpositions.buffer);
        if (src_.next() && src_.position() == rowpositions.buffer) {
          s_.phase = ListPhase::refresh;
          return ListResult::filter;
        }
        // Changed by another program so that it moved: a page that starts
        // at its new place.
        if (src_.find_moved(rowpositions.buffer)) {
          anchored_page();
          return kGoOn;
        }
        remove_line(s_.current);
      }
      refill_from_bottom();
      return kGoOn;
    }
    if (pos == rowpositions.buffer && record_lines() > 0) {
      // Changed in place: filter and format the highlighted line again.
      s_.phase = ListPhase::refresh;
      return ListResult::filter;
    }
    // Added, or moved in the key order: a page that starts at the record.
    anchored_page();
    src_.set_from_buffer();
    return kGoOn;
  }

  // A page that starts with the record the source reads next.
  void anchored_page() {
    s_.fillmode = FillMode::anchored;
    remove_record_lines();
    s_.current = first_line();
    s_.target = first_line();
    s_.phase = ListPhase::fill_down;
  }

  Step after_empty() {
    if (listview::next_field() == s_.listfield) {
      first_page();
      return kGoOn;
    }
    s_.phase = ListPhase::wait;
    return kGoOn;
  }

  // Runs phase after phase until one has a result for the caller.
  ListResult run_phases() {
    for (;;) {
      switch (s_.phase) {
        case ListPhase::start:
          s_.headings = line_count();
          listview::set_headings(s_.listfield, s_.headings);
          s_.phase = ListPhase::wait;
          break;
        case ListPhase::fill_down:
          if (const Step r = fill_down()) return *r;
          break;
        case ListPhase::fill_up:
          if (fill_up()) return ListResult::filter;
          break;
        case ListPhase::wait:
          if (const Step r = wait()) return *r;
          break;
        case ListPhase::refresh:  // a refresh that was not finished
        case ListPhase::none:
          s_.phase = ListPhase::wait;
          break;
      }
    }
  }

  // A record read (filter), or kGoOn when the phase changed.
  Step fill_down() {
    while (s_.target <= height()) {
      const Read r = classify_read(src_.next());
      if (r == Read::record) return ListResult::filter;
      if (r == Read::again) continue;
      if (s_.fillmode == FillMode::anchored) {
        // The end of the file came before the page was full: complete it
        // upward from the first record line.
        s_.target = height() - s_.target + headings() + 1;
        s_.phase = ListPhase::fill_up;
        if (record_lines() > 0) {
          reposition(entry(first_line()));
          return kGoOn;
        }
        src_.set_start();
        return kGoOn;
      }
      break;
    }
    fill_ends();
    return kGoOn;
  }

  // True when a record was read (filter), false when the fill ended.
  bool fill_up() {
    while (s_.target >= first_line()) {
      const Read r = classify_read(src_.previous());
      if (r == Read::record) return true;
      if (r == Read::again) continue;
      break;
    }
    fill_ends();
    return false;
  }

  // What a key that completed the list field leads to.
  enum class KeyEffect {
    highlight_only,  // the highlight moved on the page (or nothing): wait again
    fill_started,    // a fill was set up: the phases go on
    action,          // the caller acts on it (the highlighted record is read)
  };

  Step wait() {
    for (;;) {
      const int next = listview::next_field();
      if (next == s_.listfield && record_lines() <= 0) {
        if (s_.fillmode == FillMode::first_page) {
          // A fill from the top has found nothing already.
          src_.clear_current();
          return ListResult::empty;
        }
        if (s_.fillmode == FillMode::anchored) {
          last_page();
          return kGoOn;
        }
        first_page();
        return kGoOn;
      }
      if (next == s_.listfield) s_.before = listview::highlighted(s_.listfield);
      listview::accept();
      const int completed = listview::completed_field();
      if (completed != s_.listfield) {
        if (completed < s_.listfield) return ListResult::action;
        read_current();
        return ListResult::action;
      }
      s_.current = clamp_line(listview::highlighted(s_.listfield));
      if (listview::next_field() != s_.listfield) continue;
      switch (on_key(listview::key())) {
        case KeyEffect::highlight_only: listview::select_line(s_.listfield, s_.current); continue;
        case KeyEffect::fill_started: return kGoOn;
        case KeyEffect::action: return ListResult::action;
      }
    }
  }

  // A key that completed the list field.
  KeyEffect on_key(int key) {
    switch (key) {
      case keys::kCtrlPgUp:
        first_page();
        return KeyEffect::fill_started;
      case keys::kCtrlPgDn:
        last_page();
        return KeyEffect::fill_started;
      case keys::kPgUp:
        if (s_.before != first_line()) {
          s_.current = first_line();
          return KeyEffect::highlight_only;
        }
        scroll(ListPhase::fill_up, height(), first_line());
        return KeyEffect::fill_started;
      case keys::kUp:
        if (s_.before != first_line()) return KeyEffect::highlight_only;
        scroll(ListPhase::fill_up, first_line(), first_line());
        return KeyEffect::fill_started;
      case keys::kDown:
        if (s_.before != height()) return KeyEffect::highlight_only;
        scroll(ListPhase::fill_down, height(), line_count());
        return KeyEffect::fill_started;
      case keys::kPgDn:
        if (s_.before != height()) {
          s_.current = clamp_line(height());
          return KeyEffect::highlight_only;
        }
        scroll(ListPhase::fill_down, first_line(), line_count());
        return KeyEffect::fill_started;
      case keys::kLeft:
      case keys::kRight:
      case keys::kHome:
      case keys::kEnd:
      case keys::kMouseClick:
      case keys::kBackspace:
        return KeyEffect::highlight_only;
      case '/':
      case 'n':
      case 'N':
        if (!s_.search_keys) return KeyEffect::highlight_only;
        read_current();
        return KeyEffect::action;
      default:
        if (keys::is_char(key) || key == 127) return KeyEffect::highlight_only;
        read_current();
        return KeyEffect::action;
    }
  }

  // Scrolls from the record of `edge_line`, filling toward `target`.
  void scroll(ListPhase phase, int target, int edge_line) {
    s_.fillmode = FillMode::scroll;
    s_.phase = phase;
    s_.target = target;
    reposition(entry(edge_line));
  }

  ListState& s_;
  ListSource& src_;
  LineList& lines_;
};

}  // namespace

ListResult listrun(ListSource& source, LineList& lines) { return Run(source, lines)(); }

ListResult listrun(store::FileDeclaration& file, store::KeyDeclaration& key, LineList& lines) {
  StoreListSource source(file, key, &liststate.read_error);
  return listrun(source, lines);
}

}  // namespace vtl::ui
