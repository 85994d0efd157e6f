// Text fields: several rows of free text, wrapped at word boundaries, with
// line breaks of their own (Enter starts a new line; Tab and Shift+Tab
// leave, as do Up on the first row and Down on the last).
#include <algorithm>

#include "runtime/screen/accept_loop.h"

namespace vtl::screen {

namespace {

// Edits a private copy of the text in the loop's Edit: begin fills buf, key changes it, commit
// writes it back to the bound value. The cursor is a byte offset into buf, and rows are never
// stored but wrapped afresh from buf whenever they are needed, so a change to the text needs no
// bookkeeping beyond cursor, scroll and dirty.
class TextKind final : public FieldKind {
 public:
  // Trailing blanks are dropped so that they neither use up capacity nor hold the end of the text
  // away from the last word.
  void begin(AcceptLoop& loop, FS& f) const override {
    if (f.value) loop.edit().buf = std::string(trim_right(f.value->get_text()));
  }

  // Has no check to make on the text, so it reports success in each case, even with no value
  // bound.
  bool commit(AcceptLoop& loop, FS& f) const override {
    if (f.value) f.value->set_text(loop.edit().buf);
    loop.edit().dirty = false;
    return true;
  }

  KeyOutcome key(AcceptLoop& loop, FS& f, int code) const override {
    Edit& e = loop.edit();
    Console& con = loop.console();
    auto& b = e.buf;
    const auto rows = wrap_rows(b, f.cols);
    // Row and column of the cursor before the key acts. Only Up, Down, Home and End use them, and
    // these leave buf alone; after an edit they would be stale, which is why scroll wraps again.
    const auto [r, c] = wrapped_position(rows, e.cursor, f.cols, static_cast<int>(b.size()));
    const int last_row = static_cast<int>(rows.size()) - 1;
    if (keys::is_char(code)) {
      if (!loop.type_char(f, loop.typed_case(f, static_cast<char>(code)), capacity(f))) con.beep();
      scroll(e, f);
      return KeyOutcome::handled;
    }
    if (keys::clears_entry(code)) {
      b.clear();
      e.cursor = e.scroll = 0;
      e.dirty = true;
      return KeyOutcome::handled;
    }
    const auto leave = [&](int step) {
      return loop.leave(loop.following(loop.current(), step)) ? KeyOutcome::done : KeyOutcome::handled;
    };
    switch (code) {
      case keys::kEnter:
        // A new line, as in every editor; Tab and Shift+Tab leave.
        if (static_cast<int>(b.size()) + 2 > capacity(f)) {
          // The break takes two bytes: with a capacity of 100 it still goes in at 98 bytes, but at
          // 99 it would make 101.
          con.beep();
          return KeyOutcome::handled;
        }
        b.insert(static_cast<std::size_t>(e.cursor), "\r\n");
        e.cursor += 2;
        e.dirty = true;
        break;
      case keys::kBackspace:
        if (e.cursor > 0) {
          // break_before gives 0 for an ordinary character, hence the minimum of 1; a CR LF before
          // the cursor gives 2, so both bytes go together and no lone CR stays behind.
          const int n = std::max(1, break_before(e, e.cursor));
          erase(e, e.cursor - n, n);
          e.cursor -= n;
        }
        break;
      case keys::kDel:
        if (e.cursor < static_cast<int>(b.size())) erase(e, e.cursor, std::max(1, break_at(e, e.cursor)));
        break;
      case keys::kLeft: e.cursor = std::max(0, e.cursor - std::max(1, break_before(e, e.cursor))); break;
      case keys::kRight:
        e.cursor = std::min(static_cast<int>(b.size()), e.cursor + std::max(1, break_at(e, e.cursor)));
        break;
      case keys::kUp:
      case keys::kDown: {
        const int target = code == keys::kUp ? r - 1 : r + 1;
        if (target < 0) return leave(-1);
        if (target > last_row) return leave(+1);
        const int start = rows[static_cast<std::size_t>(target)].first;
        // Keeps the column where it can: from column 20 to a row with 5 characters the cursor
        // stops at that row's end.
        e.cursor = std::min(start + c, row_end(e, rows, target));
        break;
      }
      case keys::kHome:
        if (r <= last_row) e.cursor = rows[static_cast<std::size_t>(r)].first;
        break;
      case keys::kEnd:
        // The position can lie below the last wrapped row; then End goes to the end of the text
        // and Home leaves the cursor alone.
        e.cursor = r <= last_row ? row_end(e, rows, r) : static_cast<int>(b.size());
        break;
      case keys::kIns: con.set_insert_mode(!con.insert_mode()); break;
      case keys::kTab: return leave(+1);
      case keys::kBackTab: return leave(-1);
      default:
        return KeyOutcome::unhandled;
    }
    // Reached by the cases that break out of the switch; those that leave the field or only beep
    // return before it.
    scroll(e, f);
    return KeyOutcome::handled;
  }

  // Row and column of the click are not used: it makes the field current but does not place the
  // cursor.
  bool click(AcceptLoop& loop, FS& f, const KeyEvent&, int, int) const override {
    if (f.number == loop.current()) return false;
    return loop.move_to(f.number);
  }

  void draw(Window& w, FS& f, bool focused, const Edit* edit) const override {
    const ColorSet& c = f.colors;
    const Attr attr = f.disabled ? c.disabled : focused ? c.selected : c.normal;
    const std::string text = edit ? edit->buf : f.value ? std::string(trim_right(f.value->get_text())) : std::string();
    const auto rows = wrap_rows(text, f.cols);
    const int first = edit ? edit->scroll : 0;
    for (int r = 0; r < f.rows; ++r) {
      const std::size_t idx = static_cast<std::size_t>(first + r);
      std::string line;
      if (idx < rows.size()) {
        const auto [start, len] = rows[idx];
        // A row's length counts its line break, which is cut off here so that CR and LF are not
        // drawn as glyphs.
        line = text.substr(static_cast<std::size_t>(start),
                           static_cast<std::size_t>(len - line_break_length(text, start, len)));
      }
      w.put(f.row + r, f.col, fit(line, static_cast<std::size_t>(f.cols)), attr);
    }
  }

  std::pair<int, int> cursor(const FS& f, const Edit& e) const override {
    const auto rows = wrap_rows(e.buf, f.cols);
    const auto [r, c] = wrapped_position(rows, e.cursor, f.cols, static_cast<int>(e.buf.size()));
    // After a completely filled row the column can equal the width; the cursor then stays on the
    // last cell instead of outside the field.
    return {f.row + r - e.scroll, f.col + std::min(c, f.cols - 1)};
  }

 private:
  // Without a bound value the limit is the visible area, so 4 rows of 40 allow 160 bytes.
  static int capacity(const FS& f) { return f.value ? static_cast<int>(f.value->width()) : f.rows * f.cols; }

  // A line break (CR LF, or LF alone) is one step of the cursor, never
  // stood inside.
  static int break_before(const Edit& e, int at) {
    const auto& b = e.buf;
    if (at <= 0 || b[static_cast<std::size_t>(at - 1)] != '\n') return 0;
    return at >= 2 && b[static_cast<std::size_t>(at - 2)] == '\r' ? 2 : 1;
  }
  static int break_at(const Edit& e, int at) { return text_break_at(e.buf, at); }
  // The last place of row `r` the cursor may stand on: before its line
  // break, before the blank it was wrapped at, or (the last row) its end.
  static int row_end(const Edit& e, const std::vector<std::pair<int, int>>& rows, int r) {
    const auto [start, len] = rows[static_cast<std::size_t>(r)];
    if (const int brk = line_break_length(e.buf, start, len)) return start + len - brk;
    if (r == static_cast<int>(rows.size()) - 1) return start + len;
    // "hello " wrapped at its blank starts at 0 with length 6 and ends at 5, as offset 6 is
    // already the start of the next row.
    return start + std::max(0, len - 1);
  }
  static void erase(Edit& e, int at, int count) {
    e.buf.erase(static_cast<std::size_t>(at), static_cast<std::size_t>(count));
    e.dirty = true;
  }
  // Clamps the cursor before wrapping, then moves the view just far enough to show it: with 4
  // rows, scroll 0 and the cursor on row 6, scroll becomes 6 - 4 + 1 = 3.
  static void scroll(Edit& e, const FS& f) {
    e.cursor = std::clamp(e.cursor, 0, static_cast<int>(e.buf.size()));
    const auto rows = wrap_rows(e.buf, f.cols);
    const int r = wrapped_position(rows, e.cursor, f.cols, static_cast<int>(e.buf.size())).first;
    if (r < e.scroll) e.scroll = r;
    if (r >= e.scroll + f.rows) e.scroll = r - f.rows + 1;
  }
};

}  // namespace

// One object serves every text field, which works because TextKind has no data members.
const FieldKind& text_kind() {
  static const TextKind kind;
  return kind;
}

}  // namespace vtl::screen
