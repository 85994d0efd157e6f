// Buttons: pressed with Enter or Space, with their & letter while the
// cursor is on a button, or with a click; Tab, the arrows and Shift+Tab
// move the cursor on without pressing anything.
#include "runtime/screen/accept_loop.h"

namespace vtl::screen {

namespace {

class ButtonKind final : public FieldKind {
 public:
  KeyOutcome key(AcceptLoop& loop, FS&, int code) const override {
    const int cur = loop.current();
    switch (code) {
      case keys::kEnter:
      case ' ':
        return loop.press(cur) ? KeyOutcome::done : KeyOutcome::handled;
      case keys::kTab:
      case keys::kDown:
      case keys::kRight:
        loop.begin(loop.following(cur, +1));
        return KeyOutcome::handled;
      case keys::kBackTab:
      case keys::kUp:
      case keys::kLeft:
        loop.begin(loop.following(cur, -1));
        return KeyOutcome::handled;
      default: break;
    }
    if (!keys::is_char(code)) return KeyOutcome::unhandled;
    const char up = to_upper(static_cast<char>(code));
    for (const auto& f : loop.fields())
      if (f->kind == Kind::button && !f->disabled && f->label.hot_upper() == up)
        return loop.press(f->number) ? KeyOutcome::done : KeyOutcome::handled;
    return KeyOutcome::handled;
  }

  bool click(AcceptLoop& loop, FS& f, const KeyEvent&, int, int) const override {
    return loop.press_from_anywhere(f.number);
  }

  void draw(Window& w, FS& f, bool focused, const Edit*) const override {
    const ColorSet& c = f.colors;
    const Attr attr = f.disabled ? c.disabled : focused ? c.selected : c.normal;
    const Attr key = f.disabled ? c.disabled : focused ? c.key_selected : c.key_normal;
    put_label(w, f.row, f.col, f.label, attr, key);
  }
};

}  // namespace

const FieldKind& button_kind() {
  static const ButtonKind kind;
  return kind;
}

}  // namespace vtl::screen
