// Option groups: one field whose radio buttons set the bound text. Left and
// Right (Up and Down in a group of several rows) choose, a letter chooses
// the next button with it, Del or Backspace chooses none; a click chooses,
// a double click also completes the group.
#include "runtime/screen/accept_loop.h"

namespace vtl::screen {

namespace {

class OptionKind final : public FieldKind {
 public:
  void begin(AcceptLoop& loop, FS& f) const override { loop.edit().focus = std::max(0, f.chosen()); }

  KeyOutcome key(AcceptLoop& loop, FS& f, int code) const override {
    const int n = static_cast<int>(f.radios.size());
    const bool vertical = f.multi_row();
    int& focus = loop.edit().focus;
    const auto leave = [&](int step) {
      return loop.leave(loop.following(loop.current(), step)) ? KeyOutcome::done : KeyOutcome::handled;
    };
    switch (code) {
      case keys::kLeft: choose(loop, f, (focus + n - 1) % n); return KeyOutcome::handled;
      case keys::kRight: choose(loop, f, (focus + 1) % n); return KeyOutcome::handled;
      case keys::kUp:
        if (!vertical) return leave(-1);
        choose(loop, f, (focus + n - 1) % n);
        return KeyOutcome::handled;
      case keys::kDown:
        if (!vertical) return leave(+1);
        choose(loop, f, (focus + 1) % n);
        return KeyOutcome::handled;
      case ' ': choose(loop, f, focus); return KeyOutcome::handled;
      case keys::kDel:
      case keys::kBackspace:
        // No button chosen: the variable back to blanks.
        if (f.value) f.value->set_text("");
        return KeyOutcome::handled;
      case keys::kEnter:
      case keys::kTab:
        return leave(+1);
      case keys::kBackTab:
        return leave(-1);
      default: break;
    }
    if (!keys::is_char(code)) return KeyOutcome::unhandled;
    // The buttons with that letter in turn, from the one after the chosen.
    const char up = to_upper(static_cast<char>(code));
    const int from = f.chosen();
    for (int k = 1; k <= n; ++k) {
      const int i = (from + k + n) % n;
      const Label& l = f.radios[static_cast<std::size_t>(i)];
      const char letter = l.hot >= 0 ? l.hot_upper() : (l.text.empty() ? 0 : to_upper(l.text[0]));
      if (letter == up) {
        choose(loop, f, i);
        return KeyOutcome::handled;
      }
    }
    loop.console().beep();
    return KeyOutcome::handled;
  }

  bool click(AcceptLoop& loop, FS& f, const KeyEvent& ev, int r, int c) const override {
    // A double click on a button chooses it and completes the group, as
    // Enter does.
    const bool here = f.number == loop.current();
    const int i = f.radio_hit(r, c);
    const bool finished = loop.pick_radio(f, i);
    if (ev.code == keys::kMouseSelect && here && i >= 0) return loop.leave(loop.following(loop.current(), +1));
    return finished;
  }

  void draw(Window& w, FS& f, bool focused, const Edit* edit) const override {
    const ColorSet& c = f.colors;
    const int chosen = f.chosen();
    const int focus = edit ? edit->focus : -1;
    for (std::size_t i = 0; i < f.radios.size(); ++i) {
      const bool here = focused && static_cast<int>(i) == focus;
      const Attr a = f.disabled ? c.disabled : here ? c.selected : c.normal;
      const Attr k = f.disabled ? c.disabled : here ? c.key_selected : c.key_normal;
      const auto [row, col] = f.radio_at[i];
      // "( ) text", with the code page's bullet (0x07) in the chosen one.
      w.put(row, col, static_cast<int>(i) == chosen ? std::string("(\x07) ") : std::string("( ) "), a);
      put_label(w, row, col + 4, f.radios[i], a, k);
    }
  }

  std::pair<int, int> cursor(const FS& f, const Edit& e) const override {
    if (e.focus < 0 || static_cast<std::size_t>(e.focus) >= f.radio_at.size()) return {0, 0};
    const auto [row, col] = f.radio_at[static_cast<std::size_t>(e.focus)];
    return {row, col + 1};
  }

 private:
  static void choose(AcceptLoop& loop, FS& f, int i) {
    loop.edit().focus = i;
    if (f.value) f.value->set_text(f.radios[static_cast<std::size_t>(i)].text);
  }
};

}  // namespace

const FieldKind& option_kind() {
  static const OptionKind kind;
  return kind;
}

}  // namespace vtl::screen
