// Internal to the screen engine: the accept loop and the field kinds it
// runs. The loop reads keys, handles what every screen shares (F1, the
// buttons' keys, Alt letters, alerted keys, the mouse's target, Esc and the
// other keys that complete a field where it stands) and hands the rest to
// the kind of the field holding the cursor, through FieldKind:
//
//   begin   the field gets the cursor: the text to edit is loaded
//   key     a key the field holding the cursor may take
//   click   a click on the field
//   commit  what was typed is stored into the field's value
//   draw    the field, and where its cursor stands
//
// One kind a file: field_entry.cpp, field_text.cpp, field_list.cpp,
// field_option.cpp, field_button.cpp (display fields are drawn as entries
// and take nothing).
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "runtime/screen/screen.h"
#include "runtime/screen/screen_internal.h"

namespace vtl::screen {

class AcceptLoop;

// What a field kind made of a key.
enum class KeyOutcome {
  handled,    // taken; accept goes on
  done,       // accept returns (a field was completed or a button pressed)
  unhandled,  // not this field's: the loop's own rules apply
};

class FieldKind {
 public:
  using FS = Screen::FieldState;
  virtual ~FieldKind() = default;
  virtual void begin(AcceptLoop&, FS&) const {}
  virtual KeyOutcome key(AcceptLoop&, FS&, int) const { return KeyOutcome::unhandled; }
  // True when accept returns.
  virtual bool click(AcceptLoop&, FS&, const KeyEvent&, int /*row*/, int /*col*/) const { return false; }
  // False (with a notice) when what was typed cannot be stored.
  virtual bool commit(AcceptLoop&, FS&) const { return true; }
  // True when what was typed can be read (Esc gives way to the value when not).
  virtual bool readable(AcceptLoop&, FS&) const { return true; }
  // `edit` is given for the field holding the cursor.
  virtual void draw(Window&, FS&, bool focused, const Edit* edit) const = 0;
  // Where the cursor stands (window row and column), {0, 0} for none.
  virtual std::pair<int, int> cursor(const FS&, const Edit&) const { return {0, 0}; }
};

const FieldKind& kind_of(Kind kind);
const FieldKind& entry_kind();
const FieldKind& text_kind();
const FieldKind& list_kind();
const FieldKind& option_kind();
const FieldKind& button_kind();

// Shared by the kinds' drawing.
void put_label(Window& w, int row, int col, const Label& l, Attr attr, Attr key_attr);

// The loop's services to the field kinds.
class AcceptLoop {
 public:
  using FS = Screen::FieldState;
  explicit AcceptLoop(Screen& s) : s_(s), con_(s.console_) {}

  void run();

  Console& console() { return con_; }
  Edit& edit() { return edit_; }
  int current() const { return cur_; }
  FS& field(int n) { return *s_.fields_[static_cast<std::size_t>(n - 1)]; }
  const std::vector<std::unique_ptr<FS>>& fields() const { return s_.fields_; }
  bool entry_like(int n);

  // The next field that can be entered after `from` (step +1) or before it
  // (step -1), wrapping; `from` itself when it is the only one, 0 for none.
  int following(int from, int step);
  // The field `n` gets the cursor (0: none).
  void begin(int n);
  // Outcomes: `completed` is reported, `next` is the next field.
  bool complete(int completed, int next);
  // Leaving an entry-like field for `next`: it is completed.
  bool leave(int next);
  bool commit();
  bool press(int button);
  // A button pressed with its key, its Alt letter or a click, from any
  // field: what that field holds is stored first (the button whose key is
  // Esc leaves whatever it holds).
  bool press_from_anywhere(int button);
  // Moves the cursor to `target` (a click, a prompt's hot key): the field
  // left is completed when it is an entry-like field.
  bool move_to(int target);
  // Chooses radio button `i` of the group `g` (or, for -1, just moves the
  // cursor to the group) from wherever the cursor is.
  bool pick_radio(FS& g, int i);
  void notice(const std::string& text);

  // Typing shared by entries and text fields: the letter case of the
  // field's options, and a character put at the cursor in the current mode
  // (false when the field is full, `capacity` characters).
  char typed_case(const FS& f, char c) const;
  bool type_char(const FS& f, char c, int capacity);

 private:
  friend class Screen;
  int last() const { return s_.last_field(); }
  bool commit_or_give_way();
  static bool leaves(const FS& f) { return f.kind == Kind::button && f.key == keys::kEsc; }
  bool complete_here(int code);
  bool handle(const KeyEvent& ev);
  bool mouse(const KeyEvent& ev);
  void redraw();
  void redraw_plain(int focus);

  Screen& s_;
  Console& con_;
  int cur_ = 0;
  Edit edit_;
  std::unique_ptr<Window> notice_;
};

}  // namespace vtl::screen
