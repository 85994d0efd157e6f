// Lists: lines bound by the caller, a highlight that Up, Down, PgUp, PgDn,
// Ctrl+PgUp and Ctrl+PgDn move (never onto a heading line), Left, Right,
// Home and End scrolling sideways; every other key completes the field.
#include <algorithm>

#include "runtime/screen/accept_loop.h"

namespace vtl::screen {

namespace {

// Keeps nothing in the object itself: highlight, scroll position and bound lines live in the FS
// passed in. Each entry point calls clamp_list first or before using the highlight, because the
// caller's lines may have changed in number since the last call.
class ListKind final : public FieldKind {
 public:
  void begin(AcceptLoop&, FS& f) const override { f.clamp_list(); }

  KeyOutcome key(AcceptLoop& loop, FS& f, int code) const override {
    f.clamp_list();
    const int n = f.count();
    // First line the highlight may move up to, counted from 1: with 2 headings and 10 lines it is
    // 3. When no line follows the headings it falls back to 1.
    const int first = f.headings < n ? f.headings + 1 : 1;
    const int page = f.body_rows();
    // Worked out anew for each key, since the bound lines can change. With a longest line of 50
    // and 30 columns, hscroll stops at 20.
    const int widest = std::max(0, longest_line(f) - f.cols);
    const int cur = loop.current();
    switch (code) {
      case keys::kLeft: f.hscroll = std::max(0, f.hscroll - 1); return KeyOutcome::handled;
      case keys::kRight: f.hscroll = std::min(widest, f.hscroll + 1); return KeyOutcome::handled;
      case keys::kHome: f.hscroll = 0; return KeyOutcome::handled;
      case keys::kEnd: f.hscroll = widest; return KeyOutcome::handled;
      case keys::kTab: loop.complete(cur, loop.following(cur, +1)); return KeyOutcome::done;
      case keys::kBackTab: loop.complete(cur, loop.following(cur, -1)); return KeyOutcome::done;
      default: break;
    }
    if (n > 0) {
      switch (code) {
        case keys::kUp: f.highlight = std::max(first, f.highlight - 1); break;
        case keys::kDown: f.highlight = std::min(n, f.highlight + 1); break;
        case keys::kPgUp: f.highlight = std::max(first, f.highlight - page); break;
        case keys::kPgDn: f.highlight = std::min(n, f.highlight + page); break;
        case keys::kCtrlPgUp: f.highlight = first; break;
        case keys::kCtrlPgDn: f.highlight = n; break;
        default: break;
      }
      f.clamp_list();
    }
    // The moving keys arrive here too, with the highlight already changed, so the program gets a
    // completion for each move. The list names itself as the next field; Tab and Shift+Tab name a
    // neighbour instead.
    loop.complete(cur, cur);
    return KeyOutcome::done;
  }

  // A click on a line highlights it (4000), a double click selects it
  // (4002); either completes the list.
  bool click(AcceptLoop& loop, FS& f, const KeyEvent&, int r, int) const override {
    const int heads = std::min(f.headings, f.rows);
    const int row = r - f.row;
    if (row >= heads) {
      const int line = heads + f.top + (row - heads) + 1;
      if (line <= f.count()) f.highlight = line;
    }
    f.clamp_list();
    // Another entry-like field is left through leave, whose result is passed on; the highlight has
    // been set by then.
    if (loop.entry_like(loop.current()) && loop.current() != f.number) return loop.leave(f.number);
    loop.begin(f.number);
    return loop.complete(f.number, f.number);
  }

  void draw(Window& w, FS& f, bool, const Edit*) const override {
    const ColorSet& c = f.colors;
    f.clamp_list();
    const int n = f.count();
    const int heads = std::min(f.headings, f.rows);
    for (int r = 0; r < f.rows; ++r) {
      const int line = r < heads ? r + 1 : heads + f.top + (r - heads) + 1;  // 1-based
      std::string text;
      if (line <= n) {
        const std::string_view full = f.line_at(line - 1);
        // A line shorter than the scroll offset shows as blank; without the test, substr would
        // throw for an offset past its end.
        if (static_cast<std::size_t>(f.hscroll) < full.size()) text = full.substr(static_cast<std::size_t>(f.hscroll));
      }
      const Attr a = f.disabled ? c.disabled : (line == f.highlight && line <= n) ? c.selected : c.normal;
      w.put(f.row + r, f.col, fit(text, static_cast<std::size_t>(f.cols)), a);
    }
  }

 private:
  static int longest_line(const FS& f) {
    std::size_t n = 0;
    // A ListLines source reports its own longest line; a plain vector is scanned in full. With
    // neither bound the result is 0.
    if (f.source) return static_cast<int>(f.source->longest());
    if (f.lines)
      for (const auto& l : *f.lines) n = std::max(n, l.size());
    return static_cast<int>(n);
  }
};

}  // namespace

const FieldKind& list_kind() {
  static const ListKind kind;
  return kind;
}

}  // namespace vtl::screen
