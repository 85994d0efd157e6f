/*
 * Turns a screen declaration into the state a running screen works on, and lets the program attach
 * values and steer it. The constructor checks and converts the whole declaration; afterwards field
 * number n is found at index n - 1 of fields_, an order the other functions rely on. Mistakes in a
 * declaration or a binding throw std::invalid_argument, while the remaining calls quietly ignore a
 * field number out of range or answer 0 or false. Changes to what a field shows are mostly redrawn
 * at once if the window is open.
 */
#include "runtime/screen/screen.h"

#include "runtime/screen/screen_internal.h"

#include <utility>
#include <algorithm>
#include <optional>
#include <stdexcept>

#include "runtime/screen/glyphs.h"
#include "runtime/screen/picture.h"
#include "runtime/screen/strings.h"

namespace vtl::screen {

namespace {

// Never returns, so callers may use the checked result straight after it, as convert does with
// *bytes.
[[noreturn]] void declaration_error(const std::string& screen, const std::string& what) {
  throw std::invalid_argument("screen \"" + screen + "\": " + what);
}

std::string convert(const std::string& screen, std::string_view utf8) {
  std::string error;
  auto bytes = cp437_from_utf8(utf8, &error);
  if (!bytes) declaration_error(screen, "text \"" + std::string(utf8) + "\": " + error);
  return *bytes;
}

// The first '&' that has a character after it marks the hot letter and is dropped: "E&xit" becomes
// "Exit" with hot 1. Later ones, and one at the very end, stay as text. Conversion comes first, so
// hot counts code page bytes, not UTF-8 bytes.
Label make_label(const std::string& screen, std::string_view utf8) {
  Label l;
  const std::string bytes = convert(screen, utf8);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '&' && i + 1 < bytes.size() && l.hot < 0) {
      l.hot = static_cast<int>(l.text.size());
      l.text += bytes[++i];
    } else {
      l.text += bytes[i];
    }
  }
  return l;
}

}  // namespace

Screen::Screen(const ScreenDecl& decl) : Screen(Console::current(), decl) {}

// Throws on the first mistake found, so a Screen that exists has passed these checks. Fields are
// built before prompts, because each prompt looks for its target among them.
Screen::Screen(Console& console, const ScreenDecl& decl)
    : console_(console), decl_(decl), loaded_(std::make_unique<Loaded>()), alerts_(decl.alerts) {
  const std::string& name = decl_.name;
  if (decl_.rows < 1 || decl_.cols < 1) declaration_error(name, "window of no size");
  for (const Decoration& d : decl_.decoration) {
    Loaded::Deco out{};
    if (auto* t = std::get_if<Text>(&d)) {
      out = {Loaded::Deco::text, t->row, t->col, 1, 0, t->attr, convert(name, t->text), {}};
    } else if (auto* f = std::get_if<Fill>(&d)) {
      std::string ch = convert(name, f->ch);
      // Measured after conversion: a line-drawing character takes three bytes in UTF-8 but one in
      // the code page, and so passes.
      if (ch.size() != 1) declaration_error(name, "fill character \"" + f->ch + "\" is not one character");
      out = {Loaded::Deco::fill, f->row, f->col, f->rows, f->cols, f->attr, ch, {}};
    } else if (auto* p = std::get_if<Paint>(&d)) {
      out = {Loaded::Deco::paint, p->row, p->col, p->rows, p->cols, p->attr, {}, {}};
    } else {
      const Box& b = std::get<Box>(d);
      out = {Loaded::Deco::box, b.row, b.col, b.rows, b.cols, b.attr, {}, b.chars};
    }
    loaded_->decoration.push_back(std::move(out));
  }

  int number = 0;
  for (const Field& f : decl_.fields) {
    auto s = std::make_unique<FieldState>();
    s->number = ++number;
    // A number given in the declaration is the field's place.
    const int declared = std::visit([](const auto& field) { return field.number; }, f);
    // A declared number only confirms the position and never reorders: the third field may say 3
    // or 0 (not given), but 4 throws.
    if (declared != 0 && declared != number)
      declaration_error(name, "field " + std::to_string(number) + " is declared as field " + std::to_string(declared));
    const auto where = [&](int row, int col) {
      if (row < 1 || col < 1 || row > decl_.rows || col > decl_.cols)
        declaration_error(name, "field " + std::to_string(number) + " lies outside the window");
    };
    const auto picture = [&](const std::string& pic) {
      auto p = Picture::parse(pic);
      if (!p) declaration_error(name, "field " + std::to_string(number) + ": unknown picture \"" + pic + "\"");
      return p;
    };
    if (auto* e = std::get_if<Entry>(&f)) {
      where(e->row, e->col);
      s->kind = Kind::entry;
      s->row = e->row, s->col = e->col;
      s->picture = picture(e->picture);
      s->cols = s->picture->width();
      s->options = e->options;
      s->colors = e->colors;
      s->help = e->help;
    } else if (auto* d = std::get_if<Display>(&f)) {
      where(d->row, d->col);
      s->kind = Kind::display;
      s->row = d->row, s->col = d->col;
      s->picture = picture(d->picture);
      s->cols = s->picture->width();
      s->colors = d->colors;
    } else if (auto* t = std::get_if<TextBox>(&f)) {
      where(t->row, t->col);
      s->kind = Kind::text;
      // A size of zero or less becomes 1, so the field has at least one cell to draw and wrap in.
      s->row = t->row, s->col = t->col, s->rows = std::max(1, t->rows), s->cols = std::max(1, t->cols);
      s->options = t->options;
      s->colors = t->colors;
      s->help = t->help;
    } else if (auto* l = std::get_if<ListBox>(&f)) {
      where(l->row, l->col);
      s->kind = Kind::list;
      s->row = l->row, s->col = l->col, s->rows = std::max(1, l->rows), s->cols = std::max(1, l->cols);
      s->one_fewer = l->one_fewer;
      s->colors = l->colors;
      s->help = l->help;
    } else if (auto* o = std::get_if<OptionGroup>(&f)) {
      // An empty group must stop here: front() below needs a button, and the option keys take a
      // remainder by the number of buttons.
      if (o->buttons.empty()) declaration_error(name, "field " + std::to_string(number) + ": option group without buttons");
      s->kind = Kind::option;
      for (const Radio& r : o->buttons) {
        where(r.row, r.col);
        s->radios.push_back(make_label(name, r.text));
        s->radio_at.emplace_back(r.row, r.col);
      }
      // The first button's place stands for the whole group when prompts look for their field.
      s->row = o->buttons.front().row, s->col = o->buttons.front().col;
      s->colors = o->colors;
      s->help = o->help;
    } else {
      const Button& b = std::get<Button>(f);
      where(b.row, b.col);
      s->kind = Kind::button;
      s->row = b.row, s->col = b.col;
      s->label = make_label(name, b.text);
      // The label has lost its '&' by now, so "&Ok" is 2 cells wide.
      s->cols = std::max(1, static_cast<int>(s->label.text.size()));
      s->key = b.key;
      s->required_check = b.required_check;
      s->colors = b.colors;
    }
    fields_.push_back(std::move(s));
  }

  for (const Prompt& p : decl_.prompts) {
    Loaded::PromptState ps{p.row, p.col, make_label(name, p.text), p.colors, 0};
    int best_row = 0, best_col = 0;
    for (const auto& s : fields_) {
      const bool after = s->row > p.row || (s->row == p.row && s->col > p.col);
      // Picks the nearest field after the prompt in reading order, whatever the order of
      // declaration. For a prompt at row 5, column 2, a field at (5,20) beats one at (6,1). Target
      // 0 means that no field follows.
      const bool better = ps.target == 0 || s->row < best_row || (s->row == best_row && s->col < best_col);
      if (after && better) ps.target = s->number, best_row = s->row, best_col = s->col;
    }
    loaded_->prompts.push_back(std::move(ps));
  }
}

// Defined here, where Loaded is a complete type, as its unique_ptr needs in order to delete it.
Screen::~Screen() = default;

namespace {
[[noreturn]] void bind_error(const ScreenDecl& d, int field, const std::string& what) {
  throw std::invalid_argument("screen \"" + d.name + "\" field " + std::to_string(field) + ": " + what);
}
}  // namespace

// Checks everything before storing, so a refused binding leaves the field's earlier value in
// place. The list and button cases need no break, since bind_error does not return.
void Screen::bind(int field, ValuePtr value) {
  if (field < 1 || field > last_field()) bind_error(decl_, field, "no such field");
  FieldState& s = *fields_[static_cast<std::size_t>(field - 1)];
  if (!value) bind_error(decl_, field, "no value");
  const bool text = value->kind() == Value::Kind::text;
  switch (s.kind) {
    case Kind::entry:
    case Kind::display:
      // Text and pattern pictures take a text value, number and date pictures a numeric one.
      if (s.picture->is_text() != text)
        bind_error(decl_, field, std::string("picture ") + std::string(s.picture->source()) + " needs a " +
                                     (s.picture->is_text() ? "text" : "number") + " value");
      break;
    case Kind::text:
    case Kind::option:
      if (!text) bind_error(decl_, field, "needs a text value");
      break;
    case Kind::list:
      bind_error(decl_, field, "a list is bound with bind_list");
    case Kind::button:
      bind_error(decl_, field, "a button has no value");
  }
  s.value = std::move(value);
  if (is_open()) display(field);
}

void Screen::bind_list(int field, const std::vector<std::string>& lines) {
  if (field < 1 || field > last_field()) bind_error(decl_, field, "no such field");
  FieldState& s = *fields_[static_cast<std::size_t>(field - 1)];
  if (s.kind != Kind::list) bind_error(decl_, field, "not a list");
  // Keeps the address, not a copy: the vector must outlive the binding, and later changes to it
  // show at the next draw. The other kind of source is cleared, because a field reads from one of
  // the two.
  s.lines = &lines;
  s.source = nullptr;
  if (s.highlight == 0) s.highlight = 1;
  if (is_open()) display(field);
}

void Screen::bind_list(int field, const ListLines& lines) {
  if (field < 1 || field > last_field()) bind_error(decl_, field, "no such field");
  FieldState& s = *fields_[static_cast<std::size_t>(field - 1)];
  if (s.kind != Kind::list) bind_error(decl_, field, "not a list");
  s.lines = nullptr;
  s.source = &lines;
  if (s.highlight == 0) s.highlight = 1;
  if (is_open()) display(field);
}

// Does not redraw; the new number of headings shows the next time the list is drawn.
void Screen::set_list_headings(int field, int lines) {
  if (field < 1 || field > last_field()) return;
  FieldState& s = *fields_[static_cast<std::size_t>(field - 1)];
  if (s.kind == Kind::list) s.headings = std::max(0, lines);
}

bool Screen::is_open() const { return window_ != nullptr; }

void Screen::alert(int key) {
  if (std::find(alerts_.begin(), alerts_.end(), key) == alerts_.end()) alerts_.push_back(key);
}

void Screen::unalert(int key) { alerts_.erase(std::remove(alerts_.begin(), alerts_.end(), key), alerts_.end()); }

// Reading the flag also clears it, so a second call in a row returns false.
bool Screen::take_overflow(int field) {
  if (field < 1 || field > last_field()) return false;
  return std::exchange(fields_[static_cast<std::size_t>(field - 1)]->overflowed, false);
}

bool Screen::is_disabled(int field) const {
  return field >= 1 && field <= last_field() && fields_[static_cast<std::size_t>(field - 1)]->disabled;
}

namespace {
template <typename Fields>
void set_disabled(Fields& fields, int first, int last, bool on) {
  // A last of 0 means the first field alone. The range is then cut to the fields that exist: 2 to
  // 5 on a screen with 4 fields touches 2, 3 and 4.
  if (last == 0) last = first;
  for (int f = std::max(1, first); f <= std::min(last, static_cast<int>(fields.size())); ++f)
    fields[static_cast<std::size_t>(f - 1)]->disabled = on;
}
}  // namespace

void Screen::disable(int first, int last) {
  set_disabled(fields_, first, last, true);
  if (is_open()) display();
}

void Screen::enable(int first, int last) {
  set_disabled(fields_, first, last, false);
  if (is_open()) display();
}

int Screen::list_line(int field) const {
  if (field < 1 || field > last_field()) return 0;
  auto& s = *fields_[static_cast<std::size_t>(field - 1)];
  // Clamps even in this const function, as the bound lines may have become fewer since the
  // highlight was last moved.
  s.clamp_list();
  return s.highlight;
}

int Screen::list_count(int field) const {
  if (field < 1 || field > last_field()) return 0;
  return fields_[static_cast<std::size_t>(field - 1)]->count();
}

int Screen::list_height(int field) const {
  if (field < 1 || field > last_field()) return 0;
  const auto& s = *fields_[static_cast<std::size_t>(field - 1)];
  if (s.kind != Kind::list) return 0;
  // With one_fewer set, a list declared with 10 rows reports 9.
  return s.one_fewer ? s.rows - 1 : s.rows;
}

// Field 0 asks for the first field that is required and still blank, and sets next_ to 0 if there
// is none. A number out of range leaves next_ as it was, though completed_ is reset in each case.
void Screen::select(int field, int line) {
  completed_ = 0;
  if (field == 0) {
    for (const auto& s : fields_)
      if (s->required_blank()) {
        next_ = s->number;
        return;
      }
    next_ = 0;
    return;
  }
  if (field < 1 || field > last_field()) return;
  next_ = field;
  auto& s = *fields_[static_cast<std::size_t>(field - 1)];
  // The line matters only for lists; 0 or less keeps the present highlight.
  if (s.kind == Kind::list && line > 0) {
    s.highlight = line;
    s.clamp_list();
    if (is_open()) display(field);
  }
}

}  // namespace vtl::screen
