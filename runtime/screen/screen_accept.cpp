// The accept loop: the user edits the screen until a field is completed.
// What every field shares is here; what a kind of field does with keys,
// clicks and its text is in its own file (accept_loop.h).
#include <algorithm>
#include <stdexcept>

#include "runtime/screen/accept_loop.h"

namespace vtl::screen {

namespace {

// Lines a list moves for one wheel step: handle queues this many Up or Down keys.
constexpr int kWheelLines = 3;

bool is_lower_letter(char c) { return to_upper(c) != c; }

// Keys that complete the field holding the cursor once no button, alerted key or field handler has
// taken them. handle asks this last.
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

const FieldKind& kind_of(Kind kind) {
  switch (kind) {
    case Kind::entry:
    case Kind::display: return entry_kind();
    case Kind::text: return text_kind();
    case Kind::list: return list_kind();
    case Kind::option: return option_kind();
    case Kind::button: return button_kind();
  }
  return entry_kind();
}

// Starts at next_ when that field can be entered, otherwise at the next one that can, wrapping;
// with none, cur_ is 0 and only keys that need no field still act. Each turn draws, reads one key
// and hands it to handle, whose true ends the call.
void AcceptLoop::run() {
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
    // Taken down before handle runs, so that a notice put up by this key stays until the next one.
    notice_.reset();
    if (handle(ev)) break;
  }
  notice_.reset();
  edit_ = Edit{};
  // The field is remembered before cur_ is cleared, because redraw_plain still has to show a
  // button just left as holding the cursor.
  const int focus = cur_;
  cur_ = 0;
  redraw_plain(focus);
}

bool AcceptLoop::entry_like(int n) {
  if (n == 0) return false;
  const Kind k = field(n).kind;
  return k == Kind::entry || k == Kind::text || k == Kind::option;
}

// Tries each field once, `from` itself last, so a sole enterable field follows itself. With 4
// fields, from 4 and step +1 gives 5, which wraps to 1. Starting from 0 with +1 examines field 1
// first. Returns 0 when nothing can be entered.
int AcceptLoop::following(int from, int step) {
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

// Drops whatever edit_ held without storing it, so callers that want to keep typed text commit
// first. An entry or text field with neither mode option leaves the console's insert mode as it
// was; with both, overwrite wins.
void AcceptLoop::begin(int n) {
  cur_ = n;
  edit_ = Edit{};
  if (n == 0) return;
  FS& f = field(n);
  if (f.kind == Kind::entry || f.kind == Kind::text) {
    if (f.options & kInsert) con_.set_insert_mode(true);
    if (f.options & kOverwrite) con_.set_insert_mode(false);
  }
  kind_of(f.kind).begin(*this, f);
}

// True also when there was nothing to store. False means the value was refused and the cursor has
// to stay in this field.
bool AcceptLoop::commit() {
  if (cur_ == 0 || !edit_.dirty) return true;
  FS& f = field(cur_);
  return kind_of(f.kind).commit(*this, f);
}

void AcceptLoop::notice(const std::string& text) {
  con_.beep();
  notice_ = std::make_unique<Window>(con_, kRows, 1, 1, kCols, 0x4F);
  notice_->put(1, 1, center(text + "  (press a key)", kCols), 0x4F);
}

// Returns true so that a handler can end the accept loop by returning this call directly.
bool AcceptLoop::complete(int completed, int next) {
  s_.completed_ = completed;
  s_.next_ = next;
  return true;
}

// Nothing is reported as completed until the typed text has been stored.
bool AcceptLoop::leave(int next) {
  if (!commit()) return false;
  return complete(cur_, next);
}

// Esc always gets out: what was typed is stored when it can be read, and
// otherwise gives way to the variable's value (false only when even that
// cannot be stored).
bool AcceptLoop::commit_or_give_way() {
  // begin loads the field afresh and clears dirty, so the unreadable text is gone and the variable
  // keeps its value.
  if (cur_ != 0 && edit_.dirty && !kind_of(field(cur_).kind).readable(*this, field(cur_))) {
    begin(cur_);
    return true;
  }
  return commit();
}

// A key that completes the field holding the cursor where it is.
bool AcceptLoop::complete_here(int code) {
  if (cur_ == 0) return complete(0, s_.next_);
  // The button was reached but not pressed, so 0 is reported, while the next accept starts on it
  // again.
  if (field(cur_).kind == Kind::button) return complete(0, cur_);
  if (code == keys::kEsc) {
    if (!commit_or_give_way()) return false;
    return complete(cur_, cur_);
  }
  return leave(cur_);
}

// The check reads the bound variables, not edit_, so text still being typed counts only after a
// commit. The first blank field in number order gets the cursor, and false keeps accept running.
bool AcceptLoop::press(int b) {
  if (field(b).required_check) {
    for (const auto& f : s_.fields_)
      if (f->required_blank()) {
        begin(f->number);
        notice("This entry is required");
        return false;
      }
  }
  // The button takes the cursor even when its key was pressed elsewhere, so it is drawn as
  // selected and the next accept starts there.
  begin(b);
  return complete(b, b);
}

// Stores the current field before press runs its required check. Only a button for which leaves()
// holds may discard unreadable text; for others a refused value stops the press.
bool AcceptLoop::press_from_anywhere(int b) {
  if (!(leaves(field(b)) ? commit_or_give_way() : commit())) return false;
  return press(b);
}

// Leaving an entry, text field or option group ends accept with target as the next field. From a
// list, a button or no field, the cursor just moves and accept goes on.
bool AcceptLoop::move_to(int target) {
  if (target == cur_) return false;
  if (entry_like(cur_)) return leave(target);
  begin(target);
  return false;
}

// An index below 0 means no radio button was chosen, so the variable stays as it is. Within the
// current group a choice is stored at once without completing it. Coming from another entry-like
// field, that field is committed first, and a refusal leaves the group's variable untouched.
bool AcceptLoop::pick_radio(FS& g, int i) {
  if (g.number == cur_) {
    if (i >= 0) {
      edit_.focus = i;
      if (g.value) g.value->set_text(g.radios[static_cast<std::size_t>(i)].text);
    }
    return false;
  }
  if (entry_like(cur_) && !commit()) return false;
  if (i >= 0 && g.value) g.value->set_text(g.radios[static_cast<std::size_t>(i)].text);
  if (entry_like(cur_)) return complete(cur_, g.number);
  begin(g.number);
  return false;
}

// Upper case wins over capitalising. A word starts at index 0 or after a space or line feed, so
// "y" typed after "New " becomes "Y", but after "New-" it stays "y".
char AcceptLoop::typed_case(const FS& f, char c) const {
  if (f.options & kUpperCase) return to_upper(c);
  if ((f.options & kCapitalised) && is_lower_letter(c) &&
      (edit_.cursor == 0 || edit_.buf[static_cast<std::size_t>(edit_.cursor - 1)] == ' ' ||
       edit_.buf[static_cast<std::size_t>(edit_.cursor - 1)] == '\n'))
    return to_upper(c);
  return c;
}

// Capacity limits only insertion, since overwriting keeps the length. With "abc" and capacity 3,
// overwriting at index 1 with "x" gives "axc"; at index 3 there is nothing to overwrite, so it
// counts as an insertion and is refused. False leaves buffer and cursor unchanged.
bool AcceptLoop::type_char(const FS& f, char c, int capacity) {
  auto& b = edit_.buf;
  const auto at = static_cast<std::size_t>(edit_.cursor);
  // Typing over a line break inserts instead: the break stays.
  if (con_.insert_mode() || at >= b.size() || (f.kind == Kind::text && text_break_at(b, edit_.cursor) > 0)) {
    if (static_cast<int>(b.size()) >= capacity) return false;
    b.insert(at, 1, c);
  } else {
    b[at] = c;
  }
  ++edit_.cursor;
  edit_.dirty = true;
  return true;
}

// The order sets precedence: button keys, Alt letters and alerted keys are taken before the
// current field sees the key, and completion keys come after it. Returns true when accept should
// end.
bool AcceptLoop::handle(const KeyEvent& ev) {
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
  // The first match wins: buttons, then radio buttons, then prompts. An Alt key that matches none
  // goes on to the alerts and the field.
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

  KeyOutcome r = KeyOutcome::unhandled;
  // done ends accept and handled keeps it running; only unhandled reaches the completion keys
  // below.
  if (cur_ != 0) r = kind_of(field(cur_).kind).key(*this, field(cur_), code);
  if (r == KeyOutcome::done) return true;
  if (r == KeyOutcome::handled) return false;
  if (completion_key(code)) return complete_here(code);
  return false;
}

bool AcceptLoop::mouse(const KeyEvent& ev) {
  const ScreenDecl& d = s_.decl_;
  // Screen cells become window cells counted from 1: in a window at row 13, a click on screen row
  // 18 is row 6.
  const int r = ev.row - d.row + 1, c = ev.col - d.col + 1;
  if (r < 1 || c < 1 || r > d.rows || c > d.cols) return false;
  // Where fields overlap, the lowest-numbered enterable one gets the click.
  for (const auto& f : s_.fields_)
    if (f->enterable() && f->hit(r, c)) return kind_of(f->kind).click(*this, *f, ev, r, c);
  for (const auto& p : s_.loaded_->prompts)
    if (r == p.row && c >= p.col && c < p.col + static_cast<int>(p.label.text.size()) && p.target > 0 &&
        field(p.target).enterable())
      return move_to(p.target);
  return false;
}

void AcceptLoop::redraw() {
  if (!s_.window_) return;
  Window& w = *s_.window_;
  for (const auto& p : s_.loaded_->prompts) {
    // A target of 0 means no field follows the prompt. It must be ruled out below as well, or such
    // a prompt would look selected whenever cur_ is 0.
    const bool disabled = p.target > 0 && field(p.target).disabled;
    draw_prompt(w, p, p.target != 0 && p.target == cur_, disabled);
  }
  for (const auto& f : s_.fields_) {
    // Only fields with text or a radio focus in edit_ are given it; lists and buttons are drawn
    // from their own state.
    const bool focused = f->number == cur_;
    draw_field(w, *f, focused, focused && f->kind != Kind::list && f->kind != Kind::button ? &edit_ : nullptr);
  }
  // Fields may share cells (two buttons with the same text at the same
  // place): the one holding the cursor is drawn again, on top.
  if (cur_ != 0) {
    FS& f = field(cur_);
    draw_field(w, f, true, f.kind != Kind::list && f.kind != Kind::button ? &edit_ : nullptr);
    const auto [row, col] = cursor_cell(f, edit_);
    // Row 0 means the field has no cursor cell, and the cursor is hidden at the end.
    if (row > 0) {
      con_.show_cursor(w.row() + row - 1, w.col() + col - 1);
      return;
    }
  }
  con_.hide_cursor();
}

// After accept: values as formatted, the field left shown as holding the cursor.
void AcceptLoop::redraw_plain(int focus) {
  if (!s_.window_) return;
  Window& w = *s_.window_;
  for (const auto& p : s_.loaded_->prompts) draw_prompt(w, p, false, p.target > 0 && field(p.target).disabled);
  for (const auto& f : s_.fields_) draw_field(w, *f, f->number == focus && f->kind == Kind::button, nullptr);
  // Drawn a second time so that a later field sharing its cells does not cover it.
  if (focus > 0 && focus <= s_.last_field() && field(focus).kind == Kind::button)
    draw_field(w, field(focus), true, nullptr);
  con_.hide_cursor();
}

void Screen::accept() {
  // The loop object lasts for this one call; what carries over to the next accept is kept in the
  // Screen and its fields.
  if (!is_open()) throw std::logic_error("screen \"" + decl_.name + "\": accept before open");
  AcceptLoop(*this).run();
}

}  // namespace vtl::screen
