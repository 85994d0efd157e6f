// Internal to the screen engine: the loaded form of a screen's fields and
// decoration, shared by loading, drawing and the accept loop.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/screen/picture.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/strings.h"

namespace vtl::screen {

namespace detail {
enum class Kind { entry, display, text, list, option, button };

// A text with its & hot letter taken out.
struct Label {
  std::string text;  // code page 437, without the &
  int hot = -1;      // index of the hot letter in text, -1 for none
  char hot_upper() const { return hot >= 0 ? to_upper(text[static_cast<std::size_t>(hot)]) : 0; }
};

}  // namespace detail

using detail::Kind;
using detail::Label;


struct Screen::FieldState {
  int number = 0;
  Kind kind = Kind::entry;
  int row = 1, col = 1, rows = 1, cols = 1;  // the area it takes
  unsigned options = 0;
  ColorSet colors;
  std::string help;
  std::optional<Picture> picture;
  Label label;                       // buttons
  int key = 0;                       // buttons
  bool required_check = false;       // buttons
  std::vector<Label> radios;         // option groups
  std::vector<std::pair<int, int>> radio_at;
  bool one_fewer = false;            // lists

  ValuePtr value;
  const std::vector<std::string>* lines = nullptr;
  const ListLines* source = nullptr;  // instead of `lines`
  bool disabled = false;
  bool overflowed = false;           // entries: a typed character did not fit
  int highlight = 0, top = 0, hscroll = 0, headings = 0;  // lists

  bool enterable() const {
    if (disabled || kind == Kind::display) return false;
    if (kind == Kind::entry && (options & kDisplayOnly)) return false;
    return true;
  }
  bool required_blank() const {
    if (disabled || !(options & kRequired)) return false;
    if (kind != Kind::entry && kind != Kind::text) return false;
    if (options & kDisplayOnly) return false;
    return value && value->blank();
  }
  int count() const {
    if (source) return static_cast<int>(std::min<std::size_t>(source->size(), 0x7FFFFFFF));
    return lines ? static_cast<int>(lines->size()) : 0;
  }
  std::string_view line_at(int index) const {  // from 0
    if (source) return source->line(static_cast<std::size_t>(index));
    return (*lines)[static_cast<std::size_t>(index)];
  }
  int body_rows() const { return std::max(1, rows - std::min(headings, rows - 1)); }
  void clamp_list() {
    const int n = count();
    if (n == 0) {
      highlight = 0;
      top = 0;
      return;
    }
    const int first = headings < n ? headings + 1 : 1;
    highlight = std::clamp(highlight, first, n);
    const int pos = highlight - headings - 1;  // among the scrolling lines
    if (pos >= 0) {
      if (pos < top) top = pos;
      if (pos >= top + body_rows()) top = pos - body_rows() + 1;
    }
    top = std::clamp(top, 0, std::max(0, n - headings - body_rows()));
  }
  bool hit(int r, int c) const {
    if (kind == Kind::option) {
      for (std::size_t i = 0; i < radios.size(); ++i)
        if (r == radio_at[i].first && c >= radio_at[i].second &&
            c < radio_at[i].second + 4 + static_cast<int>(radios[i].text.size()))
          return true;
      return false;
    }
    return r >= row && r < row + rows && c >= col && c < col + cols;
  }
  int radio_hit(int r, int c) const {
    for (std::size_t i = 0; i < radios.size(); ++i)
      if (r == radio_at[i].first && c >= radio_at[i].second &&
          c < radio_at[i].second + 4 + static_cast<int>(radios[i].text.size()))
        return static_cast<int>(i);
    return -1;
  }
  int chosen() const {
    if (!value) return -1;
    const std::string v(trim_right(value->get_text()));
    for (std::size_t i = 0; i < radios.size(); ++i)
      if (v == trim_right(fit(radios[i].text, value->width()))) return static_cast<int>(i);
    return -1;
  }
  bool multi_row() const {
    for (const auto& at : radio_at)
      if (at.first != radio_at.front().first) return true;
    return false;
  }
};

struct Screen::Loaded {
  struct Deco {
    enum Kind { text, fill, paint, box } kind;
    int row, col, rows, cols;
    Attr attr;
    std::string chars_text;  // the text, or the fill character
    FrameChars chars;
  };
  struct PromptState {
    int row, col;
    Label label;
    ColorSet colors;
    int target = 0;  // first field after it in screen order
  };
  std::vector<Deco> decoration;
  std::vector<PromptState> prompts;
};

// The text being edited in the field holding the cursor.
struct Edit {
  std::string buf;      // code page 437
  int cursor = 0;       // index into buf
  int scroll = 0;       // entries: first index shown; text fields: first row shown
  bool dirty = false;   // typed into since the value was loaded
  bool fresh = true;    // numbers and dates: the first character typed replaces all
  int focus = 0;        // option groups: the radio button with the cursor
};

// Rows of a text field: [start, start + length) of the text, wrapped at the
// last blank that fits (a word longer than the row is cut) and after each
// line break (CR LF, or LF alone), which belongs to the row it ends.
std::vector<std::pair<int, int>> wrap_rows(const std::string& text, int cols);
// The bytes of the line break that ends the row [start, start + len): 2 for
// CR LF, 1 for LF, 0 for none.
int line_break_length(const std::string& text, int start, int len);
// The bytes of a line break that starts at `at` (CR LF 2, LF 1), 0 for none.
int text_break_at(const std::string& text, int at);
// Row and column (from 0) of a text index in wrapped rows.
std::pair<int, int> wrapped_position(const std::vector<std::pair<int, int>>& rows, int index, int cols,
                                     int length);

// Draws one field; `edit` is given for the field holding the cursor.
void draw_field(Window& w, Screen::FieldState& f, bool focused, const Edit* edit);
void draw_prompt(Window& w, const Screen::Loaded::PromptState& p, bool focused, bool disabled);
// Where the cursor goes for the focused field (window rows/cols), or {0, 0}.
std::pair<int, int> cursor_cell(const Screen::FieldState& f, const Edit& edit);

}  // namespace vtl::screen
