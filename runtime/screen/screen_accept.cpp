// The accept loop: the user edits the screen until a field is completed.
#include <algorithm>
#include <stdexcept>

#include "runtime/screen/screen.h"
#include "runtime/screen/screen_internal.h"

namespace vtl::screen {

namespace {

constexpr int kWheelLines = 3;

bool is_lower_letter(char c) { return to_upper(c) != c; }

bool completion_key(int code) {
  switch (code) {
    case keys::kEsc:
    case keys::kPgUp:
    case keys::kPgDn:
    case keys::kCtrlPgUp:
    case keys::kCtrlPgDn:
      return true;
    default:
      return false;
  }
}

}  // namespace

class Accept {
 public:
  explicit Accept(Screen& s) : s_(s), con_(s.console_) {}

  void run() {
    s_.completed_ = 0;
    int start = s_.next_;
    if (start < 1 || start > last())
      start = following(0, +1);
    else if (!field(start).enterable())
      start = following(start, +1);
    begin(start);
    for (;;) {
      redraw();
      const KeyEvent ev = con_.read_key();
      notice_.reset();
      if (handle(ev)) break;
    }
    notice_.reset();
    edit_ = Edit{};
    const int focus = cur_;
    cur_ = 0;
    redraw_plain(focus);
  }

 private:
  using FS = Screen::FieldState;
  enum class Result { handled, done, unhandled };

  int last() const { return s_.last_field(); }
  FS& field(int n) { return *s_.fields_[static_cast<std::size_t>(n - 1)]; }
  bool entry_like(int n) {
    if (n == 0) return false;
    const Kind k = field(n).kind;
    return k == Kind::entry || k == Kind::text || k == Kind::option;
  }

  // The next field that can be entered after `from` (step +1) or before it
  // (step -1), wrapping; `from` itself when it is the only one, 0 for none.
  int following(int from, int step) {
    const int n = last();
    if (n == 0) return 0;
    int f = from;
    for (int i = 0; i < n; ++i) {
      f += step;
      if (f > n) f = 1;
      if (f < 1) f = n;
      if (field(f).enterable()) return f;
    }
    return 0;
  }

  // --- the field holding the cursor ---
  void begin(int n) {
    cur_ = n;
    edit_ = Edit{};
    if (n == 0) return;
    FS& f = field(n);
    if (f.kind == Kind::entry || f.kind == Kind::text) {
      if (f.options & kInsert) con_.set_insert_mode(true);
      if (f.options & kOverwrite) con_.set_insert_mode(false);
    }
    switch (f.kind) {
      case Kind::entry: {
        const Picture& p = *f.picture;
        if (f.value) {
          if (p.kind() == Picture::Kind::text) {
            edit_.buf = std::string(trim_right(p.format(f.value->get_text())));
          } else if (p.kind() == Picture::Kind::pattern) {
            edit_.buf = p.format(f.value->get_text());
          } else {
            const std::string shown = p.format(f.value->get_number());
            edit_.buf = shown.find('#') != std::string::npos ? f.value->get_number().to_string()
                                                             : std::string(trim(shown));
          }
        } else if (p.kind() == Picture::Kind::pattern) {
          edit_.buf = p.format(std::string_view{});
        }
        if (p.kind() == Picture::Kind::pattern) edit_.cursor = next_slot(f, -1);
        break;
      }
      case Kind::text:
        if (f.value) edit_.buf = std::string(trim_right(f.value->get_text()));
        break;
      case Kind::option:
        edit_.focus = std::max(0, f.chosen());
        break;
      case Kind::list:
        f.clamp_list();
        break;
      default:
        break;
    }
  }

  int capacity(const FS& f) const {
    if (f.kind == Kind::text) return f.value ? static_cast<int>(f.value->width()) : f.rows * f.cols;
    switch (f.picture->kind()) {
      case Picture::Kind::date: return 10;  // m/d/yyyy and mm/dd/yyyy
      case Picture::Kind::number: return f.picture->width() + 3;
      default: return f.picture->width();
    }
  }
  // The cursor may stand just past the last character, also in a text that
  // fills its field: typing there is refused and Backspace deletes the last
  // character. It is then shown on the last cell.
  int max_cursor(const FS&) const { return static_cast<int>(edit_.buf.size()); }
  // Pattern pictures: the digit position after (or before) `from`.
  int next_slot(const FS& f, int from) const {
    const std::string_view pat = f.picture->pattern();
    for (int i = from + 1; i < static_cast<int>(pat.size()); ++i)
      if (pat[static_cast<std::size_t>(i)] == '#') return i;
    return -1;
  }
  int prev_slot(const FS& f, int from) const {
    const std::string_view pat = f.picture->pattern();
    for (int i = from - 1; i >= 0; --i)
      if (pat[static_cast<std::size_t>(i)] == '#') return i;
    return -1;
  }
  void scroll_entry(const FS& f) {
    edit_.cursor = std::clamp(edit_.cursor, 0, max_cursor(f));
    if (static_cast<int>(edit_.buf.size()) <= f.cols) {
      edit_.scroll = 0;  // a text that fits is shown whole, from its start
      return;
    }
    if (edit_.cursor < edit_.scroll) edit_.scroll = edit_.cursor;
    if (edit_.cursor - edit_.scroll >= f.cols) edit_.scroll = edit_.cursor - f.cols + 1;
    // Past the end the last cells show the end of the text (a year typed
    // in full), the cursor on the last one.
    if (edit_.cursor == static_cast<int>(edit_.buf.size())) edit_.scroll = edit_.cursor - f.cols;
  }
  // Pattern pictures: the place just past the last position.
  int pattern_end(const FS& f) const { return static_cast<int>(f.picture->pattern().size()); }
  void scroll_text(const FS& f) {
    edit_.cursor = std::clamp(edit_.cursor, 0, static_cast<int>(edit_.buf.size()));
    const auto rows = wrap_rows(edit_.buf, f.cols);
    const int r = wrapped_position(rows, edit_.cursor, f.cols, static_cast<int>(edit_.buf.size())).first;
    if (r < edit_.scroll) edit_.scroll = r;
    if (r >= edit_.scroll + f.rows) edit_.scroll = r - f.rows + 1;
  }

  // What was typed into the entry, read under its picture.
  Picture::Reading reading(const FS& f) const {
    const YearWindow window = (f.options & kPastDate) ? YearWindow::kNotAfterToday : YearWindow::kAroundToday;
    return f.picture->read(edit_.buf, con_.today(), window);
  }

  // Stores what was typed; false (with a notice) when it cannot be read.
  bool commit() {
    if (cur_ == 0 || !edit_.dirty) return true;
    FS& f = field(cur_);
    if (f.kind == Kind::text) {
      if (f.value) f.value->set_text(edit_.buf);
      edit_.dirty = false;
      return true;
    }
    if (f.kind != Kind::entry) return true;
    const Picture::Reading r = reading(f);
    if (!r.ok) {
      notice(r.error);
      return false;
    }
    if (f.value) {
      if (f.value->kind() == Value::Kind::text) {
        f.value->set_text(r.text);
      } else if (!f.value->set_number(r.number)) {
        notice("Too large for this field");
        return false;
      }
    }
    begin(cur_);
    return true;
  }

  void notice(const std::string& text) {
    con_.beep();
    notice_ = std::make_unique<Window>(con_, kRows, 1, 1, kCols, 0x4F);
    notice_->put(1, 1, center(text + "  (press a key)", kCols), 0x4F);
  }

  // --- outcomes ---
  bool complete(int completed, int next) {
    s_.completed_ = completed;
    s_.next_ = next;
    return true;
  }
  // Leaving an entry-like field for `next`: it is completed.
  bool leave(int next) {
    if (!commit()) return false;
    return complete(cur_, next);
  }
  // Esc always gets out: what was typed is stored when it can be read, and
  // otherwise gives way to the variable's value (false only when even that
  // cannot be stored).
  bool commit_or_give_way() {
    if (cur_ != 0 && edit_.dirty && field(cur_).kind == Kind::entry &&
        !reading(field(cur_)).ok) {
      begin(cur_);
      return true;
    }
    return commit();
  }
  static bool leaves(const FS& f) { return f.kind == Kind::button && f.key == keys::kEsc; }

  // A key that completes the field holding the cursor where it is.
  bool complete_here(int code) {
    if (cur_ == 0) return complete(0, s_.next_);
    if (field(cur_).kind == Kind::button) return complete(0, cur_);
    if (code == keys::kEsc) {
      if (!commit_or_give_way()) return false;
      return complete(cur_, cur_);
    }
    return leave(cur_);
  }
  bool press(int b) {
    if (field(b).required_check) {
      for (const auto& f : s_.fields_)
        if (f->required_blank()) {
          begin(f->number);
          notice("This entry is required");
          return false;
        }
    }
    begin(b);
    return complete(b, b);
  }
  // The button whose key is Esc leaves whatever the field holds.
  bool press_from_anywhere(int b) {
    if (!(leaves(field(b)) ? commit_or_give_way() : commit())) return false;
    return press(b);
  }
  // Moves the cursor to `target` (a click, a prompt's hot key): the field
  // left is completed when it is an entry-like field.
  bool move_to(int target) {
    if (target == cur_) return false;
    if (entry_like(cur_)) return leave(target);
    begin(target);
    return false;
  }

  // --- keys ---
  bool handle(const KeyEvent& ev) {
    const int code = ev.code;
    if (code == keys::kF1) {
      const std::string& topic = cur_ && !field(cur_).help.empty() ? field(cur_).help : s_.decl_.name;
      con_.show_help(topic);
      return false;
    }
    if (keys::is_wheel(code)) {
      if (cur_ != 0 && field(cur_).kind == Kind::list)
        for (int i = 0; i < kWheelLines; ++i) con_.push_key(code == keys::kWheelUp ? keys::kUp : keys::kDown);
      return false;
    }
    if (keys::is_mouse(code)) return mouse(ev);
    if (code == keys::kNotInCodePage) {
      notice("This character cannot be typed: code page 437 lacks it");
      return false;
    }
    for (const auto& f : s_.fields_)
      if (f->kind == Kind::button && !f->disabled && f->key != 0 && f->key == code)
        return press_from_anywhere(f->number);
    if (keys::is_alt(code)) {
      const char ch = keys::alt_char(code);
      for (const auto& f : s_.fields_)
        if (f->kind == Kind::button && !f->disabled && f->label.hot_upper() == ch)
          return press_from_anywhere(f->number);
      for (const auto& f : s_.fields_)
        if (f->kind == Kind::option && f->enterable())
          for (std::size_t i = 0; i < f->radios.size(); ++i)
            if (f->radios[i].hot_upper() == ch) return pick_radio(*f, static_cast<int>(i));
      for (const auto& p : s_.loaded_->prompts)
        if (p.label.hot_upper() == ch && p.target > 0 && field(p.target).enterable()) return move_to(p.target);
    }
    if (std::find(s_.alerts_.begin(), s_.alerts_.end(), code) != s_.alerts_.end()) return complete_here(code);

    Result r = Result::unhandled;
    if (cur_ != 0) {
      switch (field(cur_).kind) {
        case Kind::entry: r = entry_key(code); break;
        case Kind::text: r = text_key(code); break;
        case Kind::list: r = list_key(code); break;
        case Kind::option: r = option_key(code); break;
        case Kind::button: r = button_key(code); break;
        case Kind::display: break;
      }
    }
    if (r == Result::done) return true;
    if (r == Result::handled) return false;
    if (completion_key(code)) return complete_here(code);
    return false;
  }

  Result done(bool finished) { return finished ? Result::done : Result::handled; }

  char typed_case(const FS& f, char c) const {
    if (f.options & kUpperCase) return to_upper(c);
    if ((f.options & kCapitalised) && is_lower_letter(c) &&
        (edit_.cursor == 0 || edit_.buf[static_cast<std::size_t>(edit_.cursor - 1)] == ' ' ||
         edit_.buf[static_cast<std::size_t>(edit_.cursor - 1)] == '\n'))
      return to_upper(c);
    return c;
  }

  // Puts a typed character at the cursor in the current mode.
  bool type_char(const FS& f, char c) {
    const int cap = capacity(f);
    auto& b = edit_.buf;
    const auto at = static_cast<std::size_t>(edit_.cursor);
    // Typing over a line break inserts instead: the break stays.
    if (con_.insert_mode() || at >= b.size() || (f.kind == Kind::text && break_at(edit_.cursor) > 0)) {
      if (static_cast<int>(b.size()) >= cap) return false;
      b.insert(at, 1, c);
    } else {
      b[at] = c;
    }
    ++edit_.cursor;
    edit_.dirty = true;
    return true;
  }

  Result entry_key(int code) {
    FS& f = field(cur_);
    const Picture& p = *f.picture;
    const bool pattern = p.kind() == Picture::Kind::pattern;
    auto& b = edit_.buf;
    if (keys::is_char(code)) {
      char c = typed_case(f, static_cast<char>(code));
      if (pattern) {
        // Past the last position nothing more is taken.
        if (c < '0' || c > '9' || edit_.cursor < 0 || edit_.cursor >= pattern_end(f)) {
          con_.beep();
          return Result::handled;
        }
        b[static_cast<std::size_t>(edit_.cursor)] = c;
        edit_.dirty = true;
        const int n = next_slot(f, edit_.cursor);
        edit_.cursor = n >= 0 ? n : pattern_end(f);
        return Result::handled;
      }
      const std::string_view allowed = p.kind() == Picture::Kind::number ? "0123456789.,-+ "
                                       : p.kind() == Picture::Kind::date ? "0123456789/-. "
                                                                         : std::string_view{};
      if (!allowed.empty() && allowed.find(c) == std::string_view::npos) {
        con_.beep();
        return Result::handled;
      }
      if (!allowed.empty() && edit_.fresh && !edit_.dirty) {
        b.clear();
        edit_.cursor = 0;
        edit_.scroll = 0;
      }
      edit_.fresh = false;
      if (!type_char(f, c)) {
        f.overflowed = true;
        con_.beep();
      }
      scroll_entry(f);
      return Result::handled;
    }
    edit_.fresh = false;
    if (keys::clears_entry(code)) {
      b = pattern ? p.format(std::string_view{}) : std::string();
      edit_.cursor = pattern ? next_slot(f, -1) : 0;
      edit_.scroll = 0;
      edit_.dirty = true;
      return Result::handled;
    }
    switch (code) {
      case keys::kBackspace:
        if (pattern) {
          const int prev = prev_slot(f, edit_.cursor);
          if (prev >= 0) {
            b[static_cast<std::size_t>(prev)] = ' ';
            edit_.cursor = prev;
            edit_.dirty = true;
          }
        } else if (edit_.cursor > 0 && edit_.cursor <= static_cast<int>(b.size())) {
          b.erase(static_cast<std::size_t>(edit_.cursor - 1), 1);
          --edit_.cursor;
          edit_.dirty = true;
        }
        break;
      case keys::kDel:
        if (pattern) {
          if (edit_.cursor >= 0 && edit_.cursor < pattern_end(f)) {
            b[static_cast<std::size_t>(edit_.cursor)] = ' ';
            edit_.dirty = true;
          }
        } else if (edit_.cursor < static_cast<int>(b.size())) {
          b.erase(static_cast<std::size_t>(edit_.cursor), 1);
          edit_.dirty = true;
        }
        break;
      case keys::kLeft:
        if (pattern) {
          const int prev = prev_slot(f, edit_.cursor);
          if (prev >= 0) edit_.cursor = prev;
        } else if (edit_.cursor > 0) {
          --edit_.cursor;
        }
        break;
      case keys::kRight:
        if (pattern) {
          const int n = next_slot(f, edit_.cursor);
          edit_.cursor = n >= 0 ? n : pattern_end(f);
        } else {
          ++edit_.cursor;
        }
        break;
      case keys::kHome:
        edit_.cursor = pattern ? next_slot(f, -1) : 0;
        break;
      case keys::kEnd:
        if (pattern) {
          edit_.cursor = pattern_end(f);
        } else {
          edit_.cursor = static_cast<int>(b.size());
        }
        break;
      case keys::kIns:
        con_.set_insert_mode(!con_.insert_mode());
        break;
      case keys::kEnter:
      case keys::kTab:
      case keys::kDown:
        return done(leave(following(cur_, +1)));
      case keys::kUp:
      case keys::kBackTab:
        return done(leave(following(cur_, -1)));
      default:
        return Result::unhandled;
    }
    if (!pattern) scroll_entry(f);
    return Result::handled;
  }

  // Text fields: a line break (CR LF, or LF alone) is one step of the
  // cursor, never stood inside.
  int break_before(int at) const {
    const auto& b = edit_.buf;
    if (at <= 0 || b[static_cast<std::size_t>(at - 1)] != '\n') return 0;
    return at >= 2 && b[static_cast<std::size_t>(at - 2)] == '\r' ? 2 : 1;
  }
  int break_at(int at) const {
    const auto& b = edit_.buf;
    const auto i = static_cast<std::size_t>(at);
    if (i < b.size() && b[i] == '\n') return 1;
    return i + 1 < b.size() && b[i] == '\r' && b[i + 1] == '\n' ? 2 : 0;
  }
  // The last place of row `r` the cursor may stand on: before its line
  // break, before the blank it was wrapped at, or (the last row) its end.
  int row_end(const std::vector<std::pair<int, int>>& rows, int r) const {
    const auto [start, len] = rows[static_cast<std::size_t>(r)];
    if (const int brk = line_break_length(edit_.buf, start, len)) return start + len - brk;
    if (r == static_cast<int>(rows.size()) - 1) return start + len;
    return start + std::max(0, len - 1);
  }
  void erase_text(int at, int count) {
    edit_.buf.erase(static_cast<std::size_t>(at), static_cast<std::size_t>(count));
    edit_.dirty = true;
  }

  Result text_key(int code) {
    FS& f = field(cur_);
    auto& b = edit_.buf;
    const auto rows = wrap_rows(b, f.cols);
    const auto [r, c] = wrapped_position(rows, edit_.cursor, f.cols, static_cast<int>(b.size()));
    const int last_row = static_cast<int>(rows.size()) - 1;
    if (keys::is_char(code)) {
      if (!type_char(f, typed_case(f, static_cast<char>(code)))) con_.beep();
      scroll_text(f);
      return Result::handled;
    }
    if (keys::clears_entry(code)) {
      b.clear();
      edit_.cursor = edit_.scroll = 0;
      edit_.dirty = true;
      return Result::handled;
    }
    switch (code) {
      case keys::kEnter:
        // A new line, as in every editor; Tab and Shift+Tab leave.
        if (static_cast<int>(b.size()) + 2 > capacity(f)) {
          con_.beep();
          return Result::handled;
        }
        b.insert(static_cast<std::size_t>(edit_.cursor), "\r\n");
        edit_.cursor += 2;
        edit_.dirty = true;
        break;
      case keys::kBackspace:
        if (edit_.cursor > 0) {
          const int n = std::max(1, break_before(edit_.cursor));
          erase_text(edit_.cursor - n, n);
          edit_.cursor -= n;
        }
        break;
      case keys::kDel:
        if (edit_.cursor < static_cast<int>(b.size())) erase_text(edit_.cursor, std::max(1, break_at(edit_.cursor)));
        break;
      case keys::kLeft: edit_.cursor = std::max(0, edit_.cursor - std::max(1, break_before(edit_.cursor))); break;
      case keys::kRight:
        edit_.cursor = std::min(static_cast<int>(b.size()), edit_.cursor + std::max(1, break_at(edit_.cursor)));
        break;
      case keys::kUp:
      case keys::kDown: {
        const int target = code == keys::kUp ? r - 1 : r + 1;
        if (target < 0) return done(leave(following(cur_, -1)));
        if (target > last_row) return done(leave(following(cur_, +1)));
        const int start = rows[static_cast<std::size_t>(target)].first;
        edit_.cursor = std::min(start + c, row_end(rows, target));
        break;
      }
      case keys::kHome:
        if (r <= last_row) edit_.cursor = rows[static_cast<std::size_t>(r)].first;
        break;
      case keys::kEnd:
        edit_.cursor = r <= last_row ? row_end(rows, r) : static_cast<int>(b.size());
        break;
      case keys::kIns: con_.set_insert_mode(!con_.insert_mode()); break;
      case keys::kTab:
        return done(leave(following(cur_, +1)));
      case keys::kBackTab:
        return done(leave(following(cur_, -1)));
      default:
        return Result::unhandled;
    }
    scroll_text(f);
    return Result::handled;
  }

  static int longest_line(const FS& f) {
    std::size_t n = 0;
    if (f.source) return static_cast<int>(f.source->longest());
    if (f.lines)
      for (const auto& l : *f.lines) n = std::max(n, l.size());
    return static_cast<int>(n);
  }

  Result list_key(int code) {
    FS& f = field(cur_);
    f.clamp_list();
    const int n = f.count();
    const int first = f.headings < n ? f.headings + 1 : 1;
    const int page = f.body_rows();
    const int widest = std::max(0, longest_line(f) - f.cols);
    switch (code) {
      case keys::kLeft: f.hscroll = std::max(0, f.hscroll - 1); return Result::handled;
      case keys::kRight: f.hscroll = std::min(widest, f.hscroll + 1); return Result::handled;
      case keys::kHome: f.hscroll = 0; return Result::handled;
      case keys::kEnd: f.hscroll = widest; return Result::handled;
      case keys::kTab: return done(complete(cur_, following(cur_, +1)));
      case keys::kBackTab: return done(complete(cur_, following(cur_, -1)));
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
    return done(complete(cur_, cur_));
  }

  void choose(FS& f, int i) {
    edit_.focus = i;
    if (f.value) f.value->set_text(f.radios[static_cast<std::size_t>(i)].text);
  }

  // Chooses radio button `i` of the group `g` (or, for -1, just moves the
  // cursor to the group) from wherever the cursor is: with a click or the
  // button's Alt key. The entry-like field left is completed.
  bool pick_radio(FS& g, int i) {
    if (g.number == cur_) {
      if (i >= 0) choose(g, i);
      return false;
    }
    if (entry_like(cur_) && !commit()) return false;
    if (i >= 0 && g.value) g.value->set_text(g.radios[static_cast<std::size_t>(i)].text);
    if (entry_like(cur_)) return complete(cur_, g.number);
    begin(g.number);
    return false;
  }

  Result option_key(int code) {
    FS& f = field(cur_);
    const int n = static_cast<int>(f.radios.size());
    const bool vertical = f.multi_row();
    switch (code) {
      case keys::kLeft: choose(f, (edit_.focus + n - 1) % n); return Result::handled;
      case keys::kRight: choose(f, (edit_.focus + 1) % n); return Result::handled;
      case keys::kUp:
        if (vertical) {
          choose(f, (edit_.focus + n - 1) % n);
          return Result::handled;
        }
        return done(leave(following(cur_, -1)));
      case keys::kDown:
        if (vertical) {
          choose(f, (edit_.focus + 1) % n);
          return Result::handled;
        }
        return done(leave(following(cur_, +1)));
      case ' ': choose(f, edit_.focus); return Result::handled;
      case keys::kDel:
      case keys::kBackspace:
        // No button chosen: the variable back to blanks.
        if (f.value) f.value->set_text("");
        return Result::handled;
      case keys::kEnter:
      case keys::kTab:
        return done(leave(following(cur_, +1)));
      case keys::kBackTab:
        return done(leave(following(cur_, -1)));
      default: break;
    }
    if (keys::is_char(code)) {
      // The buttons with that letter in turn, from the one after the chosen.
      const char up = to_upper(static_cast<char>(code));
      const int from = f.chosen();
      for (int k = 1; k <= n; ++k) {
        const int i = (from + k + n) % n;
        const Label& l = f.radios[static_cast<std::size_t>(i)];
        const char letter = l.hot >= 0 ? l.hot_upper() : (l.text.empty() ? 0 : to_upper(l.text[0]));
        if (letter == up) {
          choose(f, i);
          return Result::handled;
        }
      }
      con_.beep();
      return Result::handled;
    }
    return Result::unhandled;
  }

  Result button_key(int code) {
    switch (code) {
      case keys::kEnter:
      case ' ':
        return done(press(cur_));
      case keys::kTab:
      case keys::kDown:
      case keys::kRight:
        begin(following(cur_, +1));
        return Result::handled;
      case keys::kBackTab:
      case keys::kUp:
      case keys::kLeft:
        begin(following(cur_, -1));
        return Result::handled;
      default: break;
    }
    if (keys::is_char(code)) {
      const char up = to_upper(static_cast<char>(code));
      for (const auto& f : s_.fields_)
        if (f->kind == Kind::button && !f->disabled && f->label.hot_upper() == up) return done(press(f->number));
      return Result::handled;
    }
    return Result::unhandled;
  }

  // --- mouse ---
  bool mouse(const KeyEvent& ev) {
    const ScreenDecl& d = s_.decl_;
    const int r = ev.row - d.row + 1, c = ev.col - d.col + 1;
    if (r < 1 || c < 1 || r > d.rows || c > d.cols) return false;
    FS* hit = nullptr;
    for (const auto& f : s_.fields_)
      if (f->enterable() && f->hit(r, c)) {
        hit = f.get();
        break;
      }
    if (!hit) {
      for (const auto& p : s_.loaded_->prompts)
        if (r == p.row && c >= p.col && c < p.col + static_cast<int>(p.label.text.size()) && p.target > 0 &&
            field(p.target).enterable())
          return move_to(p.target);
      return false;
    }
    switch (hit->kind) {
      case Kind::button:
        return press_from_anywhere(hit->number);
      case Kind::list: {
        const int heads = std::min(hit->headings, hit->rows);
        const int row = r - hit->row;
        if (row >= heads) {
          const int line = heads + hit->top + (row - heads) + 1;
          if (line <= hit->count()) hit->highlight = line;
        }
        hit->clamp_list();
        if (entry_like(cur_) && cur_ != hit->number) return leave(hit->number);
        begin(hit->number);
        return complete(cur_, cur_);
      }
      case Kind::option: {
        // A double click on a button chooses it and completes the group,
        // as Enter does.
        const bool here = hit->number == cur_;
        const bool r2 = pick_radio(*hit, hit->radio_hit(r, c));
        if (ev.code == keys::kMouseSelect && here && hit->radio_hit(r, c) >= 0) return leave(following(cur_, +1));
        return r2;
      }
      case Kind::entry:
        if (hit->number == cur_) {
          if (hit->picture->kind() == Picture::Kind::pattern) {
            const int at = c - hit->col;
            if (hit->picture->pattern()[static_cast<std::size_t>(at)] == '#') edit_.cursor = at;
          } else {
            edit_.cursor = std::min(edit_.scroll + (c - hit->col), max_cursor(*hit));
            edit_.fresh = false;
          }
          return false;
        }
        return move_to(hit->number);
      case Kind::text:
        if (hit->number == cur_) return false;
        return move_to(hit->number);
      case Kind::display:
        return false;
    }
    return false;
  }

  // --- drawing ---
  void redraw() {
    if (!s_.window_) return;
    Window& w = *s_.window_;
    for (const auto& p : s_.loaded_->prompts) {
      const bool disabled = p.target > 0 && field(p.target).disabled;
      draw_prompt(w, p, p.target != 0 && p.target == cur_, disabled);
    }
    for (const auto& f : s_.fields_) {
      const bool focused = f->number == cur_;
      draw_field(w, *f, focused, focused && f->kind != Kind::list && f->kind != Kind::button ? &edit_ : nullptr);
    }
    // Fields may share cells (two buttons with the same text at the same
    // place): the one holding the cursor is drawn again, on top.
    if (cur_ != 0) {
      Screen::FieldState& f = field(cur_);
      draw_field(w, f, true, f.kind != Kind::list && f.kind != Kind::button ? &edit_ : nullptr);
    }
    if (cur_ != 0) {
      const auto [r, c] = cursor_cell(field(cur_), edit_);
      if (r > 0) {
        con_.show_cursor(w.row() + r - 1, w.col() + c - 1);
        return;
      }
    }
    con_.hide_cursor();
  }
  // After accept: values as formatted, the field left shown as holding the cursor.
  void redraw_plain(int focus) {
    if (!s_.window_) return;
    Window& w = *s_.window_;
    for (const auto& p : s_.loaded_->prompts)
      draw_prompt(w, p, false, p.target > 0 && field(p.target).disabled);
    for (const auto& f : s_.fields_) draw_field(w, *f, f->number == focus && f->kind == Kind::button, nullptr);
    if (focus > 0 && focus <= s_.last_field() && field(focus).kind == Kind::button)
      draw_field(w, field(focus), true, nullptr);
    con_.hide_cursor();
  }

  Screen& s_;
  Console& con_;
  int cur_ = 0;
  Edit edit_;
  std::unique_ptr<Window> notice_;
};

void Screen::accept() {
  if (!is_open()) throw std::logic_error("screen \"" + decl_.name + "\": accept before open");
  Accept(*this).run();
}

}  // namespace vtl::screen
