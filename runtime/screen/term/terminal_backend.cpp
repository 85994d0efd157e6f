#include "runtime/screen/term/terminal_backend.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <langinfo.h>
#include <signal.h>
#include <term.h>
#include <unistd.h>

#include <array>
#include <bitset>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

#include "runtime/program/program_control.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/term/terminal_restore.h"
#include "runtime/types/cp437.h"

namespace vtl::screen::term {

std::optional<int> key_for_typed(char32_t c) {
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) return std::nullopt;  // control keys
  const auto byte = rt::unicode_to_cp437(c);
  // The code page's small pictures of control bytes cannot be typed either:
  // control bytes do not belong in stored text.
  if (!byte || *byte < 0x20 || *byte == 0x7F) return keys::kNotInCodePage;
  return *byte;
}

MonoStyle mono_style(std::uint8_t attr) {
  MonoStyle s;
  switch (attr) {
    case 0x0F:  // list line highlighted
    case 0x1F:  // entry holding the cursor, hot letter, status line
    case 0x47:  // button holding the cursor
    case 0x4F:  // its hot letter
    case 0x7F:  // radio button's hot letter with the cursor
      s.reverse = true;
      return s;
    default: break;
  }
  const int fg = attr & 0x0F;
  s.dim = fg == 0x08;
  s.bold = fg > 0x08;
  return s;
}

bool no_color_requested() {
  const char* v = std::getenv("NO_COLOR");
  return v != nullptr && *v != '\0';
}

namespace {

// PC colour number (blue is 1, red 4) to the terminal's (red is 1, blue 4).
constexpr std::array<short, 8> kPcToCurses = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                              COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Set while the terminal is taken over, so that the end of the program can
// give it back even when no destructor runs.
bool g_active = false;

// The terminal's own cursor-style capability (DECSCUSR) and its reset, when
// its description has them; null otherwise.
const char* g_cursor_style = nullptr;
const char* g_cursor_reset = nullptr;

const char* string_capability(const char* name) {
  char* s = tigetstr(const_cast<char*>(name));
  return (s != nullptr && s != reinterpret_cast<char*>(-1)) ? s : nullptr;
}

void give_back() {
  if (g_active) {
    g_active = false;
    disarm_terminal_restore();
    if (g_cursor_reset) {
      putp(g_cursor_reset);
      std::fflush(stdout);
    }
    endwin();
  }
}

// The exit code when the user ends the program with Ctrl+C while the
// terminal is too small to show it (the shell's code for an interrupt).
constexpr int kExitInterrupted = 130;
constexpr wint_t kCtrlC = 3;
constexpr wint_t kCtrlF = 6;
constexpr wint_t kCtrlL = 12;
constexpr wint_t kCtrlZ = 26;

// The sequences that undo the take-over, for the signal handlers: the
// cursor's style, the mouse, colours and attributes, the cursor, the keypad
// and the alternate screen.
std::string reset_sequences() {
  std::string s;
  if (g_cursor_reset) s += g_cursor_reset;
  s += "\033[?1000l\033[?1002l\033[?1006l";
  for (const char* cap : {"sgr0", "cnorm", "rmkx", "rmcup"})
    if (const char* q = string_capability(cap)) s += q;
  return s;
}

// Cursor styles of DECSCUSR: a steady block over the character that typing
// replaces (overwrite), a steady underline where typing inserts.
constexpr int kStyleBlock = 2;
constexpr int kStyleUnderline = 4;

// Escape sequences of Ctrl+PgUp/Ctrl+PgDn that terminals send when their
// description does not name them (xterm and its followers).
constexpr const char* kCtrlPgUpSeq = "\033[5;5~";
constexpr const char* kCtrlPgDnSeq = "\033[6;5~";

// The sequences of the keys the screens use as the common terminals send
// them (xterm and its followers, the VT220 and the Linux console, tmux and
// screen), taken whatever the terminal's description names: a vt100 entry
// knows neither F10 (ESC [ 21 ~) nor Home, End, Ins, Del, PgUp and PgDn.
struct KeySequence {
  const char* seq;
  int code;
};
constexpr KeySequence kCommonSequences[] = {
    {"\033OP", keys::f(1)},    {"\033OQ", keys::f(2)},    {"\033OR", keys::f(3)},
    {"\033OS", keys::f(4)},    {"\033[11~", keys::f(1)},  {"\033[12~", keys::f(2)},
    {"\033[13~", keys::f(3)},  {"\033[14~", keys::f(4)},  {"\033[15~", keys::f(5)},
    {"\033[17~", keys::f(6)},  {"\033[18~", keys::f(7)},  {"\033[19~", keys::f(8)},
    {"\033[20~", keys::f(9)},  {"\033[21~", keys::f(10)}, {"\033[[A", keys::f(1)},
    {"\033[[B", keys::f(2)},   {"\033[[C", keys::f(3)},   {"\033[[D", keys::f(4)},
    {"\033[[E", keys::f(5)},   {"\033[A", keys::kUp},     {"\033[B", keys::kDown},
    {"\033[C", keys::kRight},  {"\033[D", keys::kLeft},   {"\033OA", keys::kUp},
    {"\033OB", keys::kDown},   {"\033OC", keys::kRight},  {"\033OD", keys::kLeft},
    {"\033[H", keys::kHome},   {"\033OH", keys::kHome},   {"\033[1~", keys::kHome},
    {"\033[7~", keys::kHome},  {"\033[F", keys::kEnd},    {"\033OF", keys::kEnd},
    {"\033[4~", keys::kEnd},   {"\033[8~", keys::kEnd},   {"\033[2~", keys::kIns},
    {"\033[3~", keys::kDel},   {"\033[5~", keys::kPgUp},  {"\033[6~", keys::kPgDn},
    {"\033[Z", keys::kBackTab},
};

// After ESC [ (csi) or ESC O: reads the rest of the sequence, the
// parameters and intermediates up to the final byte, or the one byte after
// ESC O. The bytes of a sequence come together; true when one followed.
bool skip_sequence_rest(bool csi) {
  constexpr int kWaitMs = 30;
  constexpr int kLongest = 32;
  wtimeout(stdscr, kWaitMs);
  bool any = false;
  for (int i = 0; i < kLongest; ++i) {
    wint_t c = 0;
    const int r = get_wch(&c);
    if (r == KEY_CODE_YES) ungetch(static_cast<int>(c));
    if (r != OK) break;
    any = true;
    if (!csi || (c >= 0x40 && c <= 0x7E)) break;
  }
  wtimeout(stdscr, -1);
  return any;
}

}  // namespace

struct TerminalBackend::Impl {
  SCREEN* screen = nullptr;
  bool too_small = false;
  bool drawn = false;      // `shown` holds what the terminal shows
  CellGrid shown;          // what was last drawn
  CellGrid wanted;         // what the engine last presented
  CursorState cursor;
  std::map<int, int> extra_keys;  // terminal key code -> our key code
  bool colors16 = false;
  bool colors = false;
  int top = 0;   // rows and columns of the terminal above and left of the display
  int left = 0;
  std::bitset<257> pair_ready;
  int errors = 0;

  int shape = -1;          // cursor shape last asked for (insert mode or not)
  bool mouse = true;

  void define(const char* cap, const char* fallback, int code, int& next_free) {
    const char* seq = string_capability(cap);
    for (const char* q : {seq, fallback}) {
      if (!q) continue;
      int k = key_defined(q);
      if (k <= 0) {
        k = next_free++;
        define_key(q, k);
      }
      extra_keys[k] = code;
    }
  }

  // The colour pair and extra attributes of a PC attribute.
  std::pair<short, attr_t> style(Attr a) {
    if (!colors) {
      const MonoStyle m = mono_style(a);
      return {0, (m.reverse ? A_REVERSE : A_NORMAL) | (m.bold ? A_BOLD : A_NORMAL) |
                     (m.dim ? A_DIM : A_NORMAL)};
    }
    // With exactly 256 pairs, black on black (which pair 0 cannot be) is
    // drawn as grey on grey: both show no text.
    if (a == 0 && COLOR_PAIRS <= 256) a = 0x77;
    const int fg = a & 0x0F, bg = (a >> 4) & 0x0F;
    if (colors16 && COLOR_PAIRS >= 256) {
      // One pair per attribute.
      const short pair = static_cast<short>(COLOR_PAIRS > 256 ? a + 1 : a);
      if (!pair_ready[pair]) {
        init_pair(pair, static_cast<short>(kPcToCurses[fg & 7] + (fg & 8)),
                  static_cast<short>(kPcToCurses[bg & 7] + (bg & 8)));
        pair_ready[pair] = true;
      }
      return {pair, A_NORMAL};
    }
    // Eight colours: bright foregrounds as bold, backgrounds lose brightness.
    const short pair = static_cast<short>(((bg & 7) * 8 + (fg & 7)) % std::max(2, COLOR_PAIRS - 1) + 1);
    if (!pair_ready[pair]) {
      init_pair(pair, kPcToCurses[fg & 7], kPcToCurses[bg & 7]);
      pair_ready[pair] = true;
    }
    return {pair, (fg & 8) ? A_BOLD : A_NORMAL};
  }

  void draw_cell(int r, int c, const Cell& cell) {
    wchar_t text[2] = {static_cast<wchar_t>(rt::cp437_glyph(cell.ch)), 0};
    const auto [pair, attrs] = style(cell.attr);
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    mvadd_wch(top + r - 1, left + c - 1, &cc);
  }

  bool fits() const { return LINES >= wanted.rows() && COLS >= kCols; }

  // While the notice is up, Esc still reaches the program (every screen
  // leaves with it without writing anything) and Ctrl+C ends the program.
  void show_notice() {
    erase();
    const std::string notice[] = {
        "Please resize the terminal to at least 80 x 25",
        "(it is " + std::to_string(COLS) + " x " + std::to_string(LINES) + " now)",
        "",
        "Esc leaves the current screen, Ctrl+C ends the program",
    };
    const int top = std::max(0, LINES / 2 - 2);
    for (int i = 0; i < 4 && top + i < LINES; ++i) {
      const int len = static_cast<int>(notice[i].size());
      mvaddnstr(top + i, std::max(0, (COLS - len) / 2), notice[i].c_str(), COLS);
    }
    curs_set(0);
    refresh();
  }

  // Insert and overwrite show different cursors: through the terminal's
  // cursor-style capability when it has one, else as the normal and the
  // very visible cursor.
  void show_cursor_shape(bool insert) {
    const int want = insert ? 1 : 0;
    if (g_cursor_style) {
      curs_set(1);
      if (shape != want) {
        putp(tiparm(g_cursor_style, insert ? kStyleUnderline : kStyleBlock));
        std::fflush(stdout);
      }
    } else {
      curs_set(insert ? 1 : 2);
    }
    shape = want;
  }

  // Centres the display on a larger terminal; true when it moved.
  bool place() {
    const int t = std::max(0, (LINES - wanted.rows()) / 2), l = std::max(0, (COLS - kCols) / 2);
    const bool moved = t != top || l != left;
    top = t;
    left = l;
    return moved;
  }

  // Everything again, as after Ctrl+L or a return from a suspension.
  void repaint() {
    clearok(curscr, TRUE);
    drawn = false;
    shape = -1;
    paint();
  }

  // Gives the terminal back and stops the job, as the terminal's own
  // Ctrl+Z would; takes the terminal again when the job goes on.
  void suspend() {
    if (g_cursor_reset) {
      putp(g_cursor_reset);
      std::fflush(stdout);
    }
    def_prog_mode();
    endwin();
    disarm_terminal_restore();
    kill(0, SIGTSTP);
    // Going on: the same modes, and the whole screen drawn again.
    reset_prog_mode();
    arm_terminal_restore(reset_sequences());
    repaint();
  }

  void paint() {
    if (!fits()) {
      too_small = true;
      drawn = false;
      show_notice();
      return;
    }
    if (place()) drawn = false;
    if (wanted.rows() != shown.rows()) drawn = false;
    if (too_small || !drawn) {
      too_small = false;
      erase();
      for (int r = 1; r <= wanted.rows(); ++r)
        for (int c = 1; c <= kCols; ++c) draw_cell(r, c, wanted.at(r, c));
      shown = wanted;
      drawn = true;
    } else {
      for (int r = 1; r <= wanted.rows(); ++r)
        for (int c = 1; c <= kCols; ++c)
          if (!(wanted.at(r, c) == shown.at(r, c))) {
            draw_cell(r, c, wanted.at(r, c));
            shown.at(r, c) = wanted.at(r, c);
          }
    }
    if (cursor.row > 0) {
      show_cursor_shape(cursor.insert);
      move(top + cursor.row - 1, left + cursor.col - 1);
    } else {
      curs_set(0);
    }
    refresh();
  }
};

TerminalBackend::TerminalBackend(TerminalOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->mouse = options.mouse;
  // Wide characters need a UTF-8 locale; fall back to the C one with UTF-8.
  std::setlocale(LC_ALL, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  save_terminal_modes(STDIN_FILENO);
  impl_->screen = newterm(nullptr, stdout, stdin);
  if (!impl_->screen) throw std::runtime_error("cannot use the terminal (is TERM set?)");
  set_term(impl_->screen);
  if (!string_capability("cup")) {
    // A terminal that cannot place the cursor (TERM=dumb) cannot show a
    // full screen.
    endwin();
    delscreen(impl_->screen);
    impl_->screen = nullptr;
    const char* name = std::getenv("TERM");
    throw std::runtime_error(std::string("the terminal type \"") + (name ? name : "") +
                             "\" cannot show a full screen (it cannot place the cursor); set TERM to the "
                             "terminal's type");
  }
  g_active = true;
  static bool hooked = false;
  // Ctrl+Z is read as a key and handled below; a stop sent from outside
  // stops the program as any other.
  signal(SIGTSTP, SIG_DFL);
  if (!hooked) {
    rt::at_program_end(give_back);
    hooked = true;
  }
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  set_escdelay(25);
  if (has_colors() && !no_color_requested()) {
    start_color();
    impl_->colors = true;
    impl_->colors16 = COLORS >= 16;
  }
  if (impl_->mouse) {
    mousemask(BUTTON1_CLICKED | BUTTON1_DOUBLE_CLICKED | BUTTON4_PRESSED | BUTTON5_PRESSED, nullptr);
    mouseinterval(200);
  }
  g_cursor_style = string_capability("Ss");
  g_cursor_reset = g_cursor_style ? string_capability("Se") : nullptr;
  arm_terminal_restore(reset_sequences());
  int next_free = KEY_MAX + 1;
  impl_->define("kPRV5", kCtrlPgUpSeq, keys::kCtrlPgUp, next_free);
  impl_->define("kNXT5", kCtrlPgDnSeq, keys::kCtrlPgDn, next_free);
  for (const KeySequence& k : kCommonSequences) {
    // A sequence the description names already, or one that begins a
    // longer named one, stays as it is.
    if (key_defined(k.seq) != 0) continue;
    define_key(k.seq, next_free);
    impl_->extra_keys[next_free++] = k.code;
  }
}

TerminalBackend::~TerminalBackend() {
  give_back();
  if (impl_->screen) delscreen(impl_->screen);
}

void TerminalBackend::present(const CellGrid& grid, const CursorState& cursor) {
  impl_->wanted = grid;
  impl_->cursor = cursor;
  impl_->paint();
}

void TerminalBackend::beep() { ::beep(); }

int TerminalBackend::device_rows() const { return LINES; }

std::optional<KeyEvent> TerminalBackend::poll_key() {
  // Looks without waiting; a key found is put back and read as usual.
  nodelay(stdscr, TRUE);
  wint_t wc = 0;
  const int r = get_wch(&wc);
  nodelay(stdscr, FALSE);
  if (r == ERR) return std::nullopt;
  if (r == KEY_CODE_YES) {
    if (static_cast<int>(wc) == KEY_RESIZE) {
      impl_->paint();
      return std::nullopt;
    }
    ungetch(static_cast<int>(wc));
  } else {
    unget_wch(static_cast<wchar_t>(wc));
  }
  return next_key();
}

KeyEvent TerminalBackend::next_key() {
  for (;;) {
    wint_t wc = 0;
    const int r = get_wch(&wc);
    if (r == ERR) {
      // The input has gone (end of file, hang-up): answer Esc, which leaves
      // every screen without writing, and end the program if it goes on.
      if (++impl_->errors > 1000) rt::end_program(0);
      return KeyEvent{keys::kEsc};
    }
    impl_->errors = 0;
    if (r == KEY_CODE_YES) {
      const int k = static_cast<int>(wc);
      if (k == KEY_RESIZE) {
        impl_->paint();
        continue;
      }
      if (impl_->too_small) continue;
      if (k == KEY_MOUSE) {
        MEVENT me;
        if (getmouse(&me) != OK) continue;
        const int y = me.y - impl_->top, x = me.x - impl_->left;
        if (y < 0 || x < 0 || y >= impl_->wanted.rows() || x >= kCols) continue;
        if (me.bstate & BUTTON4_PRESSED) return KeyEvent{keys::kWheelUp, y + 1, x + 1};
        if (me.bstate & BUTTON5_PRESSED) return KeyEvent{keys::kWheelDown, y + 1, x + 1};
        if (me.bstate & BUTTON1_DOUBLE_CLICKED) return KeyEvent{keys::kMouseSelect, y + 1, x + 1};
        if (me.bstate & BUTTON1_CLICKED) return KeyEvent{keys::kMouseClick, y + 1, x + 1};
        continue;
      }
      if (k >= KEY_F(1) && k <= KEY_F(10)) return KeyEvent{keys::f(k - KEY_F(1) + 1)};
      if (k == KEY_F(15)) return KeyEvent{keys::kShiftF3};  // the terminal's Shift+F3
      switch (k) {
        case KEY_ENTER: return KeyEvent{keys::kEnter};
        case KEY_BACKSPACE: return KeyEvent{keys::kBackspace};
        case KEY_DC: return KeyEvent{keys::kDel};
        case KEY_IC: return KeyEvent{keys::kIns};
        case KEY_HOME: return KeyEvent{keys::kHome};
        case KEY_END: return KeyEvent{keys::kEnd};
        case KEY_UP: return KeyEvent{keys::kUp};
        case KEY_DOWN: return KeyEvent{keys::kDown};
        case KEY_LEFT: return KeyEvent{keys::kLeft};
        case KEY_RIGHT: return KeyEvent{keys::kRight};
        case KEY_PPAGE: return KeyEvent{keys::kPgUp};
        case KEY_NPAGE: return KeyEvent{keys::kPgDn};
        case KEY_BTAB: return KeyEvent{keys::kBackTab};
        default: break;
      }
      if (auto it = impl_->extra_keys.find(k); it != impl_->extra_keys.end()) return KeyEvent{it->second};
      continue;
    }
    if (impl_->too_small && wc == kCtrlC) rt::end_program(kExitInterrupted);
    if (impl_->too_small && wc != 27) continue;
    if (wc == 27) {
      // Esc alone, or Esc in front of a key: Alt with that key.
      nodelay(stdscr, TRUE);
      wint_t next = 0;
      const int r2 = get_wch(&next);
      nodelay(stdscr, FALSE);
      if (r2 == OK) {
        if (impl_->too_small) return KeyEvent{keys::kEsc};
        // The rest of a sequence that no description names (a function
        // key of a richer keyboard) is dropped, never taken as Esc; ESC O
        // alone is Alt+O.
        if (next == '[' || (next == 'O' && skip_sequence_rest(false))) {
          if (next == '[') skip_sequence_rest(true);
          ::beep();
          continue;
        }
        if (next == '1') return KeyEvent{keys::f(1)};
        if (next == '0') return KeyEvent{keys::f(10)};
        if ((next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || (next >= '0' && next <= '9'))
          return KeyEvent{keys::alt(static_cast<char>(next))};
        unget_wch(static_cast<wchar_t>(next));
      } else if (r2 == KEY_CODE_YES && !impl_->too_small) {
        // Esc in front of a function key (Alt+arrow on some terminals): the key.
        ungetch(static_cast<int>(next));
        continue;
      }
      return KeyEvent{keys::kEsc};
    }
    switch (wc) {
      case kCtrlC: return KeyEvent{keys::kEsc};
      case kCtrlF: return KeyEvent{keys::kCtrlF};
      case kCtrlL:
        impl_->repaint();
        continue;
      case kCtrlZ:
        impl_->suspend();
        continue;
      case '\r':
      case '\n': return KeyEvent{keys::kEnter};
      case '\t': return KeyEvent{keys::kTab};
      case 'U' - '@': return KeyEvent{keys::kCtrlU};
      case 'Y' - '@': return KeyEvent{keys::kCtrlY};
      case 8:
      case 127: return KeyEvent{keys::kBackspace};
      default: break;
    }
    if (auto code = key_for_typed(static_cast<char32_t>(wc))) return KeyEvent{*code};
    // A control key: refused.
    ::beep();
  }
}

}  // namespace vtl::screen::term
