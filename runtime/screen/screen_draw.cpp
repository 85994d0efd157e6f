// Drawing a screen: its window, decoration, prompts and fields.
#include <algorithm>

#include "runtime/screen/screen.h"
#include "runtime/screen/screen_internal.h"

namespace vtl::screen {

std::vector<std::pair<int, int>> wrap_rows(const std::string& text, int cols) {
  std::vector<std::pair<int, int>> rows;
  const int n = static_cast<int>(text.size());
  int i = 0;
  for (;;) {
    const std::size_t found = text.find('\n', static_cast<std::size_t>(i));
    const int nl = found == std::string::npos ? n : static_cast<int>(found);
    if (nl - i - (nl > i && text[static_cast<std::size_t>(nl - 1)] == '\r' ? 1 : 0) <= cols) {
      // The rest of the paragraph fits: one row, with its line break.
      if (nl == n) {
        rows.emplace_back(i, n - i);
        return rows;
      }
      rows.emplace_back(i, nl + 1 - i);
      i = nl + 1;
      continue;
    }
    int brk = -1;
    for (int k = i + cols - 1; k > i; --k)
      if (text[static_cast<std::size_t>(k)] == ' ') {
        brk = k;
        break;
      }
    const int len = brk > 0 ? brk - i + 1 : cols;
    rows.emplace_back(i, len);
    i += len;
  }
}

int line_break_length(const std::string& text, int start, int len) {
  if (len <= 0 || text[static_cast<std::size_t>(start + len - 1)] != '\n') return 0;
  return len >= 2 && text[static_cast<std::size_t>(start + len - 2)] == '\r' ? 2 : 1;
}

std::pair<int, int> wrapped_position(const std::vector<std::pair<int, int>>& rows, int index, int cols,
                                     int length) {
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto [start, len] = rows[r];
    if (index < start + len) return {static_cast<int>(r), index - start};
  }
  // At the end of the text: after the last row, or on a new one when full.
  const int last = static_cast<int>(rows.size()) - 1;
  const int len = rows.back().second;
  (void)length;
  if (len < cols) return {last, len};
  return {last + 1, 0};
}

namespace {

void put_label(Window& w, int row, int col, const Label& l, Attr attr, Attr key_attr) {
  w.put(row, col, l.text, attr);
  if (l.hot >= 0) w.put_cell(row, col + l.hot, static_cast<std::uint8_t>(l.text[static_cast<std::size_t>(l.hot)]), key_attr);
}

std::string entry_text(const Screen::FieldState& f) {
  if (!f.value) return std::string(static_cast<std::size_t>(f.cols), ' ');
  if (f.value->damaged()) return std::string(static_cast<std::size_t>(f.cols), '?');
  if (f.picture->is_text()) return f.picture->format(f.value->get_text());
  return f.picture->format(f.value->get_number());
}

}  // namespace

void draw_prompt(Window& w, const Screen::Loaded::PromptState& p, bool focused, bool disabled) {
  const Attr attr = disabled ? p.colors.disabled : focused ? p.colors.selected : p.colors.normal;
  const Attr key = disabled ? p.colors.disabled : focused ? p.colors.key_selected : p.colors.key_normal;
  put_label(w, p.row, p.col, p.label, attr, key);
}

void draw_field(Window& w, Screen::FieldState& f, bool focused, const Edit* edit) {
  const ColorSet& c = f.colors;
  const Attr attr = f.disabled ? c.disabled : focused ? c.selected : c.normal;
  switch (f.kind) {
    case Kind::entry:
    case Kind::display: {
      if (edit) {
        std::string shown = edit->buf.substr(std::min<std::size_t>(edit->buf.size(), static_cast<std::size_t>(edit->scroll)));
        w.put(f.row, f.col, fit(shown, static_cast<std::size_t>(f.cols)), attr);
      } else {
        w.put(f.row, f.col, entry_text(f), attr);
      }
      return;
    }
    case Kind::text: {
      const std::string text = edit ? edit->buf : f.value ? std::string(trim_right(f.value->get_text())) : std::string();
      const auto rows = wrap_rows(text, f.cols);
      const int first = edit ? edit->scroll : 0;
      for (int r = 0; r < f.rows; ++r) {
        const std::size_t idx = static_cast<std::size_t>(first + r);
        std::string line;
        if (idx < rows.size()) {
          const auto [start, len] = rows[idx];
          line = text.substr(static_cast<std::size_t>(start),
                             static_cast<std::size_t>(len - line_break_length(text, start, len)));
        }
        w.put(f.row + r, f.col, fit(line, static_cast<std::size_t>(f.cols)), attr);
      }
      return;
    }
    case Kind::list: {
      f.clamp_list();
      const int n = f.count();
      const int heads = std::min(f.headings, f.rows);
      for (int r = 0; r < f.rows; ++r) {
        const int line = r < heads ? r + 1 : heads + f.top + (r - heads) + 1;  // 1-based
        std::string text;
        if (line <= n) {
          const std::string_view full = f.line_at(line - 1);
          if (static_cast<std::size_t>(f.hscroll) < full.size()) text = full.substr(static_cast<std::size_t>(f.hscroll));
        }
        const Attr a = f.disabled ? c.disabled : (line == f.highlight && line <= n) ? c.selected : c.normal;
        w.put(f.row + r, f.col, fit(text, static_cast<std::size_t>(f.cols)), a);
      }
      return;
    }
    case Kind::option: {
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
      return;
    }
    case Kind::button: {
      const Attr key = f.disabled ? c.disabled : focused ? c.key_selected : c.key_normal;
      put_label(w, f.row, f.col, f.label, attr, key);
      return;
    }
  }
}

std::pair<int, int> cursor_cell(const Screen::FieldState& f, const Edit& e) {
  switch (f.kind) {
    case Kind::entry:
      return {f.row, f.col + std::clamp(e.cursor - e.scroll, 0, f.cols - 1)};
    case Kind::text: {
      const auto rows = wrap_rows(e.buf, f.cols);
      const auto [r, c] = wrapped_position(rows, e.cursor, f.cols, static_cast<int>(e.buf.size()));
      return {f.row + r - e.scroll, f.col + std::min(c, f.cols - 1)};
    }
    case Kind::option:
      if (e.focus >= 0 && static_cast<std::size_t>(e.focus) < f.radio_at.size())
        return {f.radio_at[static_cast<std::size_t>(e.focus)].first, f.radio_at[static_cast<std::size_t>(e.focus)].second + 1};
      return {0, 0};
    default:
      return {0, 0};
  }
}

void Screen::open() {
  if (is_open()) return;
  window_ = std::make_unique<Window>(console_, decl_.row, decl_.col, decl_.rows, decl_.cols, decl_.color);
  Window& w = *window_;
  for (const auto& d : loaded_->decoration) {
    switch (d.kind) {
      case Loaded::Deco::text: w.put(d.row, d.col, d.chars_text, d.attr); break;
      case Loaded::Deco::fill: w.fill(d.row, d.col, d.rows, d.cols, static_cast<std::uint8_t>(d.chars_text[0]), d.attr); break;
      case Loaded::Deco::paint: w.paint(d.row, d.col, d.rows, d.cols, d.attr); break;
      case Loaded::Deco::box: w.frame(d.row, d.col, d.rows, d.cols, d.chars, d.attr); break;
    }
  }
  next_ = 0;
  for (const auto& f : fields_)
    if (f->enterable()) {
      next_ = f->number;
      break;
    }
  completed_ = 0;
  display();
}

void Screen::close() {
  window_.reset();
  console_.hide_cursor();
}

void Screen::display() {
  if (!is_open()) return;
  for (const auto& p : loaded_->prompts) {
    const bool disabled = p.target > 0 && fields_[static_cast<std::size_t>(p.target - 1)]->disabled;
    draw_prompt(*window_, p, false, disabled);
  }
  for (const auto& f : fields_) draw_field(*window_, *f, false, nullptr);
}

void Screen::display(int field) {
  if (!is_open() || field < 1 || field > last_field()) return;
  draw_field(*window_, *fields_[static_cast<std::size_t>(field - 1)], false, nullptr);
}

}  // namespace vtl::screen
