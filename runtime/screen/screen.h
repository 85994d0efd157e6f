// Screens: a window declared as data (size, place, colour, help topic,
// decoration, prompts and numbered fields), bound to program variables and
// run by accept until the user completes a field.
//
//   using namespace vtl::screen;
//   const ScreenDecl kForm{
//       .name = "medcatform", .row = 13, .col = 39, .rows = 10, .cols = 36, .color = 0x70,
//       .decoration = {Box{.row = 1, .col = 1, .rows = 10, .cols = 36, .attr = 0x1F,
//                          .chars = kDoubleFrame},
//                      Text{.row = 1, .col = 4, .text = "Medical History Category Form",
//                           .attr = 0x1F}},
//       .prompts = {Prompt{.row = 4, .col = 3, .text = " Enter Medical History Category "}},
//       .fields = {Display{.row = 2, .col = 4, .picture = "s30",
//                          .colors = {0x1E, 0x07, 0x78}},               // 1
//                  Entry{.row = 6, .col = 10, .picture = "s18",
//                        .options = kRequired | kCapitalised},          // 2
//                  Button{.row = 8, .col = 4, .text = " F10 = OK ", .key = keys::kF10,
//                         .required_check = true},                      // 3
//                  Button{.row = 8, .col = 21, .text = " ESC = Exit ", .key = keys::kEsc,
//                         .colors = colors::kExitButton}}};             // 4
//
//   Screen s(kForm);                 // load (on the current console)
//   s.bind(1, text_value(action));   // rt::FixedString<30>
//   s.bind(2, text_value(name));
//   s.open();                        // saves what the window covers, draws it
//   while (s.next_field() != 0) {
//     s.accept();                    // returns when a field is completed
//     if (s.completed() == 3) s.select(0);      // complete: required check
//     if (s.completed() == 4) break;            // Esc button (or Esc key)
//   }
//   s.close();                       // restores what was under the window
//
// Texts in declarations (decoration, prompts, buttons, radio buttons) are
// written in UTF-8 and turned into code page 437 when the screen is loaded;
// a character the code page lacks makes the load fail with a clear message.
// Values of variables and lines of lists are code page 437 bytes.
//
// Fields are numbered 1, 2, 3 ... in the order of `fields`; a field that
// gives its number (`number`, the constant its procedure names it by) must
// stand at that place, or the screen does not load: numbers kept apart from
// the list they index cannot drift from it. Rows and columns count from 1
// inside the window.
//
// What accept does with keys:
//   - Enter or Tab (or Up/Down leaving an entry) completes an entry or
//     option group, Tab a text field (where Enter starts a new line); the
//     next field becomes the following (or, for Up and Shift+Tab, the
//     previous) field that can be entered, wrapping.
//   - Ctrl+Y and Ctrl+U clear the entry or text field holding the cursor.
//   - Buttons are pressed with Enter or Space, with their key (Button::key)
//     from anywhere, with Alt+the & letter from anywhere, or with the plain
//     letter while the cursor is on a button; moving off a button does not
//     complete it. A button with the required check first checks every
//     enabled entry that is not display only: when one is blank the cursor
//     goes there and nothing is reported.
//   - Alt+the & letter of a radio button chooses it from anywhere (after
//     the buttons' letters); an entry-like field left is completed, with
//     the group as the next field.
//   - A list field completes on every key but Left, Right, Home and End
//     (sideways scrolling): Up and Down first move the highlight (never onto
//     a heading line), PgUp/PgDn move it by a page, Ctrl+PgUp/Ctrl+PgDn to
//     the first/last line; a click on a line highlights it (4000), a double
//     click selects it (4002).
//   - Esc presses the enabled button whose key is Esc. Without one, Esc,
//     PgUp, PgDn, Ctrl+PgUp, Ctrl+PgDn and the screen's alerted keys
//     complete the field holding the cursor, which stays there; on a button
//     they complete field 0 (the button was not pressed).
//   - F1 shows the help topic of the field (when it has one) or the screen.
//   - A typed value the picture cannot read (31/2/94 in a date) is refused
//     with a notice on the bottom row; the cursor stays in the field. Esc,
//     and the button whose key is Esc (with its key or a click), never stop
//     there: the variable's value is put back into the field, then the
//     field is completed or the button pressed. The key that takes a notice
//     away is acted on as well.
//   - Typing: past the last character of a full entry or the last position
//     of a pattern nothing more is taken (a beep); the cursor may stand
//     there, so that End and Backspace delete the last character. The field
//     remembers that a character was refused so (take_overflow), for a
//     program that refuses a cut value (a file name) rather than use it.
//   - In an option group a letter chooses the next button (after the one
//     chosen, wrapping) whose & letter, or first letter, it is; Del or
//     Backspace leaves no button chosen (the variable blank).
//   - A character the code page lacks (keys::kNotInCodePage) gets a notice.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/screen/cell.h"
#include "runtime/screen/console.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/value.h"
#include "runtime/screen/window.h"

namespace vtl::screen {

// The colours of a field kind: at rest, holding the cursor, disabled, and
// for prompts, buttons and radio buttons the & letter at rest and with the
// cursor.
struct ColorSet {
  Attr normal = 0x70;
  Attr selected = 0x1F;
  Attr disabled = 0x78;
  Attr key_normal = 0x70;
  Attr key_selected = 0x1F;
};

namespace colors {
inline constexpr ColorSet kEntry{0x70, 0x1F, 0x78, 0x70, 0x1F};
inline constexpr ColorSet kPrompt{0x71, 0x1F, 0x78, 0x71, 0x1F};
inline constexpr ColorSet kList{0x30, 0x0F, 0x78, 0x30, 0x0F};
inline constexpr ColorSet kButton{0x17, 0x47, 0x18, 0x1F, 0x4F};
inline constexpr ColorSet kExitButton{0x4E, 0x47, 0x18, 0x1F, 0x4F};
inline constexpr ColorSet kExitButtonPlain{0x4E, 0x47, 0x18, 0x4E, 0x47};
inline constexpr ColorSet kRadio{0x71, 0x1F, 0x78, 0x7E, 0x7F};
}  // namespace colors

// --- decoration, drawn once when the window opens ---
struct Text {
  int row = 1, col = 1;
  std::string text{};  // UTF-8
  Attr attr = 0x70;
};
// A rectangle filled with one character (a shade, a band of "▀"...).
struct Fill {
  int row = 1, col = 1, rows = 1, cols = 1;
  Attr attr = 0x70;
  std::string ch = " ";  // one UTF-8 character
};
// A rectangle given a colour; its characters stay.
struct Paint {
  int row = 1, col = 1, rows = 1, cols = 1;
  Attr attr = 0x70;
};
// A frame around a rectangle (the rectangle includes the frame).
struct Box {
  int row = 1, col = 1, rows = 2, cols = 2;
  Attr attr = 0x70;
  FrameChars chars = kSingleFrame;
};
using Decoration = std::variant<Text, Fill, Paint, Box>;

// A label in front of a field; not numbered. An & marks a letter: Alt+it
// moves the cursor to the first field after the prompt.
struct Prompt {
  int row = 1, col = 1;
  std::string text{};
  ColorSet colors = colors::kPrompt;
};

// --- fields ---
enum EntryOption : unsigned {
  kRequired = 1u << 0,     // may not be blank when the screen is completed
  kUpperCase = 1u << 1,    // letters typed are stored in upper case
  kCapitalised = 1u << 2,  // first letter of each word upper case
  kInsert = 1u << 3,       // starts in insert mode
  kOverwrite = 1u << 4,    // starts in overwrite mode
  kDisplayOnly = 1u << 5,  // shown, never entered
  kPastDate = 1u << 6,     // a date that cannot lie ahead (a date of birth):
                           // a two-digit year never puts it after today
};

struct Entry {
  int number = 0;  // the field's number: its place in `fields`, from 1
  int row = 1, col = 1;
  std::string picture = "s1";
  unsigned options = 0;
  ColorSet colors = colors::kEntry;
  std::string help{};  // topic for F1; empty: the screen's
};
struct Display {
  int number = 0;  // the field's number: its place in `fields`, from 1
  int row = 1, col = 1;
  std::string picture = "s1";
  ColorSet colors = colors::kEntry;
};
// Several rows of free text bound to a text value, wrapped at word
// boundaries. Enter starts a new line (CR LF in the text); Tab and
// Shift+Tab leave it, as do Up on its first row and Down on its last.
struct TextBox {
  int number = 0;  // the field's number: its place in `fields`, from 1
  int row = 1, col = 1, rows = 1, cols = 1;
  unsigned options = 0;
  ColorSet colors = colors::kEntry;
  std::string help{};
};
// Lines supplied by the caller (bind_list), code page 437, possibly wider
// than the field (Left/Right scroll them sideways). `one_fewer`:
// list_height() reports one row fewer than the field has. Lines that must
// stay on top and never be highlighted are set with set_list_headings().
struct ListBox {
  int number = 0;  // the field's number: its place in `fields`, from 1
  int row = 1, col = 1, rows = 1, cols = 1;
  bool one_fewer = true;
  ColorSet colors = colors::kList;
  std::string help{};
};
struct Radio {
  int row = 1, col = 1;
  std::string text{};  // shown as "( ) text", "(•) text" when chosen
};
// One field; choosing a radio button stores its text (without &) cut or
// padded to the bound text value's width.
struct OptionGroup {
  int number = 0;  // the field's number: its place in `fields`, from 1
  std::vector<Radio> buttons{};
  ColorSet colors = colors::kRadio;
  std::string help{};
};
struct Button {
  int number = 0;  // the field's number: its place in `fields`, from 1
  int row = 1, col = 1;
  std::string text{};     // "&" marks the hot letter, shown without the "&"
  int key = 0;          // a key code that presses it from anywhere, or 0
  bool required_check = false;
  ColorSet colors = colors::kButton;
};
using Field = std::variant<Entry, Display, TextBox, ListBox, OptionGroup, Button>;

// The lines of a list field that are not a vector of strings: the field asks
// for the count, a line when it shows it, and the longest line's length
// (for sideways scrolling).
class ListLines {
 public:
  virtual ~ListLines() = default;
  virtual std::size_t size() const = 0;
  virtual std::string_view line(std::size_t index) const = 0;  // from 0
  virtual std::size_t longest() const = 0;
};

struct ScreenDecl {
  std::string name{};  // help topic
  int row = 1, col = 1, rows = kRows, cols = kCols;
  Attr color = 0x70;
  std::vector<Decoration> decoration{};
  std::vector<Prompt> prompts{};
  std::vector<Field> fields{};  // field 1, 2, 3 ...
  std::vector<int> alerts{};    // keys that complete accept wherever the cursor is
};

class Screen {
 public:
  // Loads the declaration on the current console (or the one given).
  // Throws std::invalid_argument naming the screen and the fault for a
  // declaration that cannot work (text the code page lacks, a picture this
  // runtime does not know, a field outside the window).
  explicit Screen(const ScreenDecl& decl);
  Screen(Console& console, const ScreenDecl& decl);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Binding. A field without a value shows blanks and takes nothing.
  // Throws std::invalid_argument for a field number out of range or a
  // value of the wrong kind (a date picture bound to a text).
  void bind(int field, ValuePtr value);
  void bind_list(int field, const std::vector<std::string>& lines);
  // Lines kept elsewhere (a file of millions of lines), read when shown.
  void bind_list(int field, const ListLines& lines);
  // The first `lines` lines of a list stay on top and are never highlighted.
  void set_list_headings(int field, int lines);

  void open();     // saves what the window covers, draws everything
  void close();    // restores it
  bool is_open() const;
  void display();  // redraws every field from its variable
  void display(int field);

  // Lets the user edit until a field is completed (see the top of this file).
  void accept();
  int completed() const { return completed_; }  // 0: none
  int next_field() const { return next_; }      // 0: the screen is completed
  int last_field() const { return static_cast<int>(fields_.size()); }
  // The next accept starts at `field` (a list at `line`, when given).
  // select(0) completes the screen: the required check over every enabled
  // entry that is not display only, from the first; a blank one becomes the
  // next field (and completed() is 0), else next_field() becomes 0.
  void select(int field, int line = 0);

  void disable(int first, int last = 0);  // last 0: just `first`
  void enable(int first, int last = 0);
  bool is_disabled(int field) const;
  // Whether a character typed into the text entry did not fit since the
  // last call (or since the screen was made); clears the mark.
  bool take_overflow(int field);

  int list_line(int field) const;    // highlighted line, 0 when empty
  int list_count(int field) const;   // lines bound
  int list_height(int field) const;  // rows, one fewer with one_fewer

  void alert(int key);
  void unalert(int key);

  const ScreenDecl& declaration() const { return decl_; }
  std::string_view help_topic() const { return decl_.name; }
  Console& console() { return console_; }

  struct FieldState;  // internal
  struct Loaded;      // internal

 private:
  Console& console_;
  ScreenDecl decl_;
  std::vector<std::unique_ptr<FieldState>> fields_;
  std::unique_ptr<Loaded> loaded_;
  std::unique_ptr<Window> window_;
  std::vector<int> alerts_;
  int completed_ = 0;
  int next_ = 0;

  friend class AcceptLoop;
};

}  // namespace vtl::screen
