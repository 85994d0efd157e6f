#include "ui/list/list_engine.h"

#include <algorithm>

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
  liststate.phase = kPhaseStart;
  liststate.listfield = listfield;
  liststate.screen = &screen;
  liststate.height = listview::height(listfield);
  liststate.current = 1;
  liststate.before = 1;
  liststate.base = static_cast<int>(rowpositions.entries.size());
  liststack.push_back(liststate);
}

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

// Results of a step of the engine that only tell it to go on; listrun takes
// the next step itself and never hands them to its caller.
constexpr int kListContinue = 5;
constexpr int kListRestart = 6;

// One call of listrun over the live state.
class Run {
 public:
  Run(ListSource& source, LineList& lines) : s_(liststate), src_(source), lines_(lines) {}

  int operator()() {
    for (;;) {
      int r = go_on();
      if (r == 0) r = phases();
      s_.result = r;
      if (r != kListContinue && r != kListRestart) return r;
    }
  }

 private:
  int n0() const { return s_.headings; }
  int h() const { return s_.height; }
  int line_count() const { return static_cast<int>(lines_.lines.size()); }
  int record_lines() const { return line_count() - n0(); }
  int first_line() const { return n0() + 1; }

  // The position entry of record line `line` (a line number, headings counted).
  std::string& entry(int line) {
    return rowpositions.entries[static_cast<std::size_t>(s_.base + line - n0() - 1)];
  }
  std::vector<std::string>::iterator entry_it(int line) {
    return rowpositions.entries.begin() + (s_.base + line - n0() - 1);
  }

  void remove_record_lines() {
    lines_.lines.resize(static_cast<std::size_t>(std::min(n0(), line_count())));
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
    s_.fillmode = kFillFirst;
    remove_record_lines();
    s_.current = first_line();
    s_.target = first_line();
    s_.phase = kPhaseDown;
    src_.set_start();
  }
  void last_page() {
    s_.fillmode = kFillLast;
    remove_record_lines();
    s_.current = h();
    s_.target = h();
    s_.phase = kPhaseUp;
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
    s_.phase = kPhaseDown;
    reposition(entry(line_count()));
  }
  void fill_ends() {
    show();
    s_.savedpos.clear();
    s_.phase = kPhaseWait;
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
  // record the fill started from read again (skipped), or a record.
  Read take(bool read) {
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

  // Continues after the previous result; a result to return, or 0.
  int go_on() {
    switch (s_.result) {
      case kListFormat: return after_format();
      case kListAction: return after_action();
      case kListEmpty: return after_empty();
      case kListFilter: return after_filter();
      default: return 0;
    }
  }

  int after_filter() {
    const std::string pos = src_.position();
    if (pos.empty()) {  // the caller rejected the record
      if (s_.phase == kPhaseRefresh) {
        if (record_lines() > 0) remove_line(clamp_line(s_.current));
        refill_from_bottom();
      }
      return 0;  // a fill simply goes on: the record is skipped
    }
    if (pos == rowpositions.buffer) return kListFormat;
    // The record changed under the engine (the caller read another one).
    fill_ends();
    return 0;
  }

  int after_format() {
    const std::string line = lines_.fit(lines_.buffer);
    switch (s_.phase) {
      case kPhaseDown:
        lines_.lines.push_back(line);
        rowpositions.entries.push_back(rowpositions.buffer);
        if (line_count() > h()) remove_line(first_line());
        ++s_.target;
        break;
      case kPhaseUp:
        lines_.lines.insert(lines_.lines.begin() + n0(), line);
        rowpositions.entries.insert(rowpositions.entries.begin() + s_.base, rowpositions.buffer);
        if (line_count() > h()) remove_line(line_count());
        --s_.target;
        // The highlight stays on the record the page is anchored at.
        if (s_.fillmode == kFillAnchor) ++s_.current;
        break;
      case kPhaseRefresh:
        if (record_lines() > 0) lines_.lines[static_cast<std::size_t>(clamp_line(s_.current) - 1)] = line;
        show();
        s_.savedpos.clear();
        s_.phase = kPhaseWait;
        break;
      default:
        break;
    }
    return 0;
  }

  int after_action() {
    const int completed = listview::completed_field();
    if (completed >= 1 && completed < s_.listfield) s_.reload = 1;
    const int next = listview::next_field();
    if (next != s_.listfield) {
      if (completed != next) s_.phase = kPhaseWait;
      return 0;
    }
    if (s_.reload == 1) {
      s_.reload = 0;
      first_page();
      return kListContinue;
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
          s_.phase = kPhaseRefresh;
          return kListFilter;
        }
        remove_line(s_.current);
      }
      refill_from_bottom();
      return 0;
    }
    if (pos == rowpositions.buffer && record_lines() > 0) {
      // Changed in place: filter and format the highlighted line again.
      s_.phase = kPhaseRefresh;
      return kListFilter;
    }
    // Added, or moved in the key order: a page that starts at the record.
    s_.fillmode = kFillAnchor;
    remove_record_lines();
    src_.set_from_buffer();
    s_.current = first_line();
    s_.target = first_line();
    s_.phase = kPhaseDown;
    return 0;
  }

  int after_empty() {
    if (listview::next_field() == s_.listfield) {
      first_page();
      return kListContinue;
    }
    s_.phase = kPhaseWait;
    return 0;
  }

  int phases() {
    for (;;) {
      switch (s_.phase) {
        case kPhaseStart:
          s_.headings = line_count();
          listview::set_headings(s_.listfield, s_.headings);
          s_.phase = kPhaseWait;
          break;
        case kPhaseDown:
          if (int r = fill_down()) return r;
          break;
        case kPhaseUp:
          if (fill_up()) return kListFilter;
          break;
        case kPhaseWait:
          if (int r = wait()) return r;
          break;
        default:  // a refresh that was not finished
          s_.phase = kPhaseWait;
          break;
      }
    }
  }

  // Returns kListFilter for a record read, kListRestart, or 0 when the
  // phase changed.
  int fill_down() {
    while (s_.target <= h()) {
      const Read r = take(src_.next());
      if (r == Read::record) return kListFilter;
      if (r == Read::again) continue;
      if (s_.fillmode == kFillAnchor) {
        // The end of the file came before the page was full: complete it
        // upward from the first record line.
        s_.target = h() - s_.target + n0() + 1;
        s_.phase = kPhaseUp;
        if (record_lines() > 0) {
          reposition(entry(first_line()));
          return 0;
        }
        src_.set_start();
        return kListRestart;
      }
      break;
    }
    fill_ends();
    return 0;
  }

  bool fill_up() {
    while (s_.target >= first_line()) {
      const Read r = take(src_.previous());
      if (r == Read::record) return true;
      if (r == Read::again) continue;
      break;
    }
    fill_ends();
    return false;
  }

  static constexpr int kStay = -1;  // the key needs nothing: wait again

  int wait() {
    for (;;) {
      const int next = listview::next_field();
      if (next == s_.listfield && record_lines() <= 0) {
        if (s_.fillmode == kFillFirst) {
          // A fill from the top has found nothing already.
          src_.clear_current();
          return kListEmpty;
        }
        if (s_.fillmode == kFillAnchor) {
          last_page();
          return 0;
        }
        first_page();
        return kListContinue;
      }
      if (next == s_.listfield) s_.before = listview::highlighted(s_.listfield);
      listview::accept();
      const int completed = listview::completed_field();
      if (completed != s_.listfield) {
        if (completed < s_.listfield) return kListAction;
        read_current();
        return kListAction;
      }
      s_.current = clamp_line(listview::highlighted(s_.listfield));
      if (listview::next_field() != s_.listfield) continue;
      const int r = on_key(listview::key());
      if (r == kStay) {
        listview::select_line(s_.listfield, s_.current);
        continue;
      }
      return r;
    }
  }

  // A key that completed the list field: a result, 0 when a fill starts, or
  // kStay.
  int on_key(int key) {
    switch (key) {
      case keys::kCtrlPgUp:
        first_page();
        return kListContinue;
      case keys::kCtrlPgDn:
        last_page();
        return kListRestart;
      case keys::kPgUp:
        if (s_.before != first_line()) {
          s_.current = first_line();
          return kStay;
        }
        scroll(kPhaseUp, h(), first_line());
        return 0;
      case keys::kUp:
        if (s_.before != first_line()) return kStay;
        scroll(kPhaseUp, first_line(), first_line());
        return 0;
      case keys::kDown:
        if (s_.before != h()) return kStay;
        scroll(kPhaseDown, h(), line_count());
        return 0;
      case keys::kPgDn:
        if (s_.before != h()) {
          s_.current = clamp_line(h());
          return kStay;
        }
        scroll(kPhaseDown, first_line(), line_count());
        return 0;
      case keys::kLeft:
      case keys::kRight:
      case keys::kHome:
      case keys::kEnd:
      case keys::kMouseClick:
      case keys::kBackspace:
        return kStay;
      default:
        if (keys::is_char(key) || key == 127) return kStay;
        read_current();
        return kListAction;
    }
  }

  // Scrolls from the record of `edge_line`, filling toward `target`.
  void scroll(int phase, int target, int edge_line) {
    s_.fillmode = kFillScroll;
    s_.phase = phase;
    s_.target = target;
    reposition(entry(edge_line));
  }

  ListState& s_;
  ListSource& src_;
  LineList& lines_;
};

}  // namespace

int listrun(ListSource& source, LineList& lines) { return Run(source, lines)(); }

int listrun(store::FileDeclaration& file, store::KeyDeclaration& key, LineList& lines) {
  StoreListSource source(file, key, &liststate.read_error);
  return listrun(source, lines);
}

}  // namespace vtl::ui
