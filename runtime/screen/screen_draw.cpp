// Drawing a screen: its window, decoration, prompts and fields.
#include <algorithm>

#include "runtime/screen/accept_loop.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/screen_internal.h"

namespace vtl::screen {

// Rows follow each other without gaps, and there is at least one, even for empty text. "ab cd ef"
// in 5 columns gives (0, 3) and (3, 5). Text ending in a line feed gets a final empty row, where
// the cursor can stand. cols must be at least 1, or i would never advance.
std::vector<std::pair<int, int>> wrap_rows(const std::string& text, int cols) {
  std::vector<std::pair<int, int>> rows;
  const int n = static_cast<int>(text.size());
  int i = 0;
  for (;;) {
    const std::size_t found = text.find('\n', static_cast<std::size_t>(i));
    const int nl = found == std::string::npos ? n : static_cast<int>(found);
    // The line break takes no column: "abcde" followed by CR LF still fits in 5.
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
    // A blank at i itself is not considered; breaking there would give a row holding only that
    // blank.
    for (int k = i + cols - 1; k > i; --k)
      if (text[static_cast<std::size_t>(k)] == ' ') {
        brk = k;
        break;
      }
    // The blank stays at the end of the row it breaks. Without one, the word is cut at cols.
    const int len = brk > 0 ? brk - i + 1 : cols;
    rows.emplace_back(i, len);
    i += len;
  }
}

// On the LF of a CR LF pair this gives 1, as only the bytes from `at` onward count.
int text_break_at(const std::string& text, int at) {
  const auto i = static_cast<std::size_t>(at);
  if (i < text.size() && text[i] == '\n') return 1;
  return i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n' ? 2 : 0;
}

int line_break_length(const std::string& text, int start, int len) {
  if (len <= 0 || text[static_cast<std::size_t>(start + len - 1)] != '\n') return 0;
  return len >= 2 && text[static_cast<std::size_t>(start + len - 2)] == '\r' ? 2 : 1;
}

// Needs at least one row, which wrap_rows guarantees. With rows (0, 3) and (3, 5) in 5 columns,
// index 4 is row 1, column 1. Index 8, the end of the text, gives row 2, column 0, one past the
// rows listed, because the last row is full.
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

void put_label(Window& w, int row, int col, const Label& l, Attr attr, Attr key_attr) {
  // The whole text goes first, since the hot letter's cell is then written over it in its own
  // colour.
  w.put(row, col, l.text, attr);
  if (l.hot >= 0) w.put_cell(row, col + l.hot, static_cast<std::uint8_t>(l.text[static_cast<std::size_t>(l.hot)]), key_attr);
}

void draw_prompt(Window& w, const Screen::Loaded::PromptState& p, bool focused, bool disabled) {
  // Disabled wins over focused, and the hot letter then loses its own colour too.
  const Attr attr = disabled ? p.colors.disabled : focused ? p.colors.selected : p.colors.normal;
  const Attr key = disabled ? p.colors.disabled : focused ? p.colors.key_selected : p.colors.key_normal;
  put_label(w, p.row, p.col, p.label, attr, key);
}

void draw_field(Window& w, Screen::FieldState& f, bool focused, const Edit* edit) {
  kind_of(f.kind).draw(w, f, focused, edit);
}

std::pair<int, int> cursor_cell(const Screen::FieldState& f, const Edit& e) { return kind_of(f.kind).cursor(f, e); }

// Opening an open screen changes nothing. Decoration is drawn in declared order, so later items
// cover earlier ones, and prompts and fields come on top.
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
  // A field selected before opening is forgotten: the first enterable field is next, or 0 if there
  // is none. Fields disabled beforehand are skipped.
  next_ = 0;
  for (const auto& f : fields_)
    if (f->enterable()) {
      next_ = f->number;
      break;
    }
  completed_ = 0;
  display();
}

// Destroying the Window is what puts back the cells it covered.
void Screen::close() {
  window_.reset();
  console_.hide_cursor();
}

// Without an Edit the fields show their variables, and none is drawn as holding the cursor.
void Screen::display() {
  if (!is_open()) return;
  for (const auto& p : loaded_->prompts) {
    // Field numbers count from 1 and the vector from 0; a target of 0 has no field to look up.
    const bool disabled = p.target > 0 && fields_[static_cast<std::size_t>(p.target - 1)]->disabled;
    draw_prompt(*window_, p, false, disabled);
  }
  for (const auto& f : fields_) draw_field(*window_, *f, false, nullptr);
}

// An unknown field number is ignored here, as is a call on a closed screen.
void Screen::display(int field) {
  if (!is_open() || field < 1 || field > last_field()) return;
  draw_field(*window_, *fields_[static_cast<std::size_t>(field - 1)], false, nullptr);
}

}  // namespace vtl::screen
