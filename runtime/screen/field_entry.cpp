// Entries and display fields: a value typed under a picture (text, number,
// date or pattern) into one row; display fields only show theirs.
#include <algorithm>

#include "runtime/screen/accept_loop.h"

namespace vtl::screen {

namespace {

// Edits one row of text under a field's picture. begin turns the stored value into the loop's edit
// buffer, key and click change that buffer and its cursor, and commit reads it back through the
// picture and stores the result. The object holds no state of its own: the buffer, cursor and
// scroll live in the loop's Edit, the value in the field. Pattern pictures are overwritten
// position by position in a buffer of constant layout, while the other kinds grow and shrink and
// may scroll sideways.
class EntryKind final : public FieldKind {
 public:
  void begin(AcceptLoop& loop, FS& f) const override {
    Edit& e = loop.edit();
    const Picture& p = *f.picture;
    // Trailing blanks are trimmed from a text so that its end is the last real character. A
    // pattern keeps its full length, because buffer positions must match pattern positions.
    if (f.value) {
      if (p.kind() == Picture::Kind::text) {
        e.buf = std::string(trim_right(p.format(f.value->get_text())));
      } else if (p.kind() == Picture::Kind::pattern) {
        e.buf = p.format(f.value->get_text());
      } else {
        const std::string shown = p.format(f.value->get_number());
        // A formatted result containing '#' is no use as text to edit, so the plain number is
        // loaded instead.
        e.buf = shown.find('#') != std::string::npos ? f.value->get_number().to_string()
                                                     : std::string(trim(shown));
      }
    } else if (p.kind() == Picture::Kind::pattern) {
      e.buf = p.format(std::string_view{});
    }
    // The cursor starts on the first digit position, which need not be column 0 when the pattern
    // opens with a literal.
    if (p.kind() == Picture::Kind::pattern) e.cursor = next_slot(f, -1);
  }

  bool readable(AcceptLoop& loop, FS& f) const override { return reading(loop, f).ok; }

  bool commit(AcceptLoop& loop, FS& f) const override {
    // Reading comes before any store, so unreadable input leaves the value untouched and the
    // buffer as typed.
    const Picture::Reading r = reading(loop, f);
    if (!r.ok) {
      loop.notice(r.error);
      return false;
    }
    if (f.value) {
      // The value's own kind, not the picture's, decides how the result is stored.
      if (f.value->kind() == Value::Kind::text) {
        f.value->set_text(r.text);
      } else if (!f.value->set_number(r.number)) {
        loop.notice("Too large for this field");
        return false;
      }
    }
    // Loads the field again, so the buffer shows the stored value in its picture rather than the
    // keystrokes.
    loop.begin(loop.current());
    return true;
  }

  KeyOutcome key(AcceptLoop& loop, FS& f, int code) const override {
    Edit& e = loop.edit();
    Console& con = loop.console();
    const Picture& p = *f.picture;
    const bool pattern = p.kind() == Picture::Kind::pattern;
    auto& b = e.buf;
    if (keys::is_char(code)) {
      char c = loop.typed_case(f, static_cast<char>(code));
      if (pattern) {
        // Past the last position nothing more is taken.
        if (c < '0' || c > '9' || e.cursor < 0 || e.cursor >= pattern_end(f)) {
          con.beep();
          return KeyOutcome::handled;
        }
        b[static_cast<std::size_t>(e.cursor)] = c;
        e.dirty = true;
        // Literals are skipped: in "##/##" a digit typed at 1 moves the cursor to 3, and one typed
        // at 4 moves it to 5, the end, where further digits are refused.
        const int n = next_slot(f, e.cursor);
        e.cursor = n >= 0 ? n : pattern_end(f);
        return KeyOutcome::handled;
      }
      // An empty set stands for a text picture, which takes every character.
      const std::string_view allowed = p.kind() == Picture::Kind::number ? "0123456789.,-+ "
                                       : p.kind() == Picture::Kind::date ? "0123456789/-. "
                                                                         : std::string_view{};
      if (!allowed.empty() && allowed.find(c) == std::string_view::npos) {
        con.beep();
        return KeyOutcome::handled;
      }
      // The first accepted character replaces a number or date just loaded; a refused one has
      // already returned and leaves it alone. Texts are never replaced this way.
      if (!allowed.empty() && e.fresh && !e.dirty) {
        b.clear();
        e.cursor = 0;
        e.scroll = 0;
      }
      e.fresh = false;
      if (!loop.type_char(f, c, capacity(f))) {
        f.overflowed = true;
        con.beep();
      }
      scroll(e, f);
      return KeyOutcome::handled;
    }
    // Any key that is not a character ends the fresh state, so after an arrow key typing edits the
    // loaded number instead of replacing it.
    e.fresh = false;
    if (keys::clears_entry(code)) {
      // A pattern goes back to its blank layout, not to an empty string, since later keys index
      // into the buffer by pattern position.
      b = pattern ? p.format(std::string_view{}) : std::string();
      e.cursor = pattern ? next_slot(f, -1) : 0;
      e.scroll = 0;
      e.dirty = true;
      return KeyOutcome::handled;
    }
    switch (code) {
      case keys::kBackspace:
        if (pattern) {
          // Deleting in a pattern writes a blank over the digit, so nothing shifts and the
          // literals stay in place.
          const int prev = prev_slot(f, e.cursor);
          if (prev >= 0) {
            b[static_cast<std::size_t>(prev)] = ' ';
            e.cursor = prev;
            e.dirty = true;
          }
        } else if (e.cursor > 0 && e.cursor <= static_cast<int>(b.size())) {
          b.erase(static_cast<std::size_t>(e.cursor - 1), 1);
          --e.cursor;
          e.dirty = true;
        }
        break;
      case keys::kDel:
        if (pattern) {
          if (e.cursor >= 0 && e.cursor < pattern_end(f)) {
            b[static_cast<std::size_t>(e.cursor)] = ' ';
            e.dirty = true;
          }
        } else if (e.cursor < static_cast<int>(b.size())) {
          b.erase(static_cast<std::size_t>(e.cursor), 1);
          e.dirty = true;
        }
        break;
      case keys::kLeft:
        if (pattern) {
          const int prev = prev_slot(f, e.cursor);
          if (prev >= 0) e.cursor = prev;
        } else if (e.cursor > 0) {
          --e.cursor;
        }
        break;
      case keys::kRight:
        if (pattern) {
          const int n = next_slot(f, e.cursor);
          e.cursor = n >= 0 ? n : pattern_end(f);
        } else {
          // May step past the end of the text; the scroll call after the switch clamps it.
          ++e.cursor;
        }
        break;
      case keys::kHome:
        e.cursor = pattern ? next_slot(f, -1) : 0;
        break;
      case keys::kEnd:
        e.cursor = pattern ? pattern_end(f) : static_cast<int>(b.size());
        break;
      case keys::kIns:
        // The mode belongs to the console, so it stays in force when the cursor moves to another
        // field.
        con.set_insert_mode(!con.insert_mode());
        break;
      case keys::kEnter:
      case keys::kTab:
      case keys::kDown:
        return loop.leave(loop.following(loop.current(), +1)) ? KeyOutcome::done : KeyOutcome::handled;
      case keys::kUp:
      case keys::kBackTab:
        return loop.leave(loop.following(loop.current(), -1)) ? KeyOutcome::done : KeyOutcome::handled;
      default:
        return KeyOutcome::unhandled;
    }
    if (!pattern) scroll(e, f);
    return KeyOutcome::handled;
  }

  bool click(AcceptLoop& loop, FS& f, const KeyEvent&, int, int c) const override {
    // A click on another field only asks to move there; the clicked column matters just for the
    // field already holding the cursor.
    if (f.number != loop.current()) return loop.move_to(f.number);
    Edit& e = loop.edit();
    if (f.picture->kind() == Picture::Kind::pattern) {
      const int at = c - f.col;
      // Clicks on a literal are ignored, which keeps the cursor on digit positions.
      if (f.picture->pattern()[static_cast<std::size_t>(at)] == '#') e.cursor = at;
    } else {
      e.cursor = std::min(e.scroll + (c - f.col), static_cast<int>(e.buf.size()));
      e.fresh = false;
    }
    return false;
  }

  void draw(Window& w, FS& f, bool focused, const Edit* edit) const override {
    const ColorSet& c = f.colors;
    const Attr attr = f.disabled ? c.disabled : focused ? c.selected : c.normal;
    if (edit) {
      // The min keeps substr from throwing when the scroll offset lies beyond the end of the
      // buffer.
      std::string shown = edit->buf.substr(std::min<std::size_t>(edit->buf.size(), static_cast<std::size_t>(edit->scroll)));
      w.put(f.row, f.col, fit(shown, static_cast<std::size_t>(f.cols)), attr);
    } else {
      w.put(f.row, f.col, entry_text(f), attr);
    }
  }

  std::pair<int, int> cursor(const FS& f, const Edit& e) const override {
    return {f.row, f.col + std::clamp(e.cursor - e.scroll, 0, f.cols - 1)};
  }

 private:
  static std::string entry_text(const FS& f) {
    if (!f.value) return std::string(static_cast<std::size_t>(f.cols), ' ');
    // Tested before any formatting, so a damaged value shows as a row of question marks.
    if (f.value->damaged()) return std::string(static_cast<std::size_t>(f.cols), '?');
    if (f.picture->is_text()) return f.picture->format(f.value->get_text());
    return f.picture->format(f.value->get_number());
  }

  static int capacity(const FS& f) {
    switch (f.picture->kind()) {
      case Picture::Kind::date: return 10;  // m/d/yyyy and mm/dd/yyyy
      // Three characters beyond the width leave room while typing: a width of 9 takes 12. The
      // buffer can therefore be longer than the field, which is why scroll exists.
      case Picture::Kind::number: return f.picture->width() + 3;
      default: return f.picture->width();
    }
  }
  // Pattern pictures: the digit position after (or before) `from`, and the
  // place just past the last position.
  static int next_slot(const FS& f, int from) {
    const std::string_view pat = f.picture->pattern();
    for (int i = from + 1; i < static_cast<int>(pat.size()); ++i)
      if (pat[static_cast<std::size_t>(i)] == '#') return i;
    return -1;
  }
  static int prev_slot(const FS& f, int from) {
    const std::string_view pat = f.picture->pattern();
    for (int i = from - 1; i >= 0; --i)
      if (pat[static_cast<std::size_t>(i)] == '#') return i;
    return -1;
  }
  static int pattern_end(const FS& f) { return static_cast<int>(f.picture->pattern().size()); }

  // The cursor may stand just past the last character, also in a text that
  // fills its field: typing there is refused and Backspace deletes the last
  // character. It is then shown on the last cell.
  static void scroll(Edit& e, const FS& f) {
    e.cursor = std::clamp(e.cursor, 0, static_cast<int>(e.buf.size()));
    if (static_cast<int>(e.buf.size()) <= f.cols) {
      e.scroll = 0;  // a text that fits is shown whole, from its start
      return;
    }
    // For "12/31/2024" in 8 cells with the cursor at 10, the offset first becomes 3, then the end
    // rule makes it 2: the cells show "/31/2024" and the cursor is drawn on the last one.
    if (e.cursor < e.scroll) e.scroll = e.cursor;
    if (e.cursor - e.scroll >= f.cols) e.scroll = e.cursor - f.cols + 1;
    // Past the end the last cells show the end of the text (a year typed
    // in full), the cursor on the last one.
    if (e.cursor == static_cast<int>(e.buf.size())) e.scroll = e.cursor - f.cols;
  }

  // What was typed into the entry, read under its picture.
  static Picture::Reading reading(AcceptLoop& loop, const FS& f) {
    // The field's kPastDate option selects the year window; the console's today is the reference
    // day for both choices.
    const YearWindow window = (f.options & kPastDate) ? YearWindow::kNotAfterToday : YearWindow::kAroundToday;
    return f.picture->read(loop.edit().buf, loop.console().today(), window);
  }
};

}  // namespace

const FieldKind& entry_kind() {
  // One shared instance, built on the first call, serves all entries.
  static const EntryKind kind;
  return kind;
}

}  // namespace vtl::screen
