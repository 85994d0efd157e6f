/*
 * Runs the text search of a list by stepping its record source until a record passes the caller's
 * test. A search key enters through on_key, which notes the highlighted position, asks for text
 * when needed and lets find walk the source. On a match the found record stays current and its
 * position is returned; otherwise the highlighted record is read again. The typed text outlives
 * each search so that a repeat key can reuse it, and the note on the bottom row stays until the
 * next key clears it.
 */
#include "ui/list/list_search.h"

#include <algorithm>
#include <string_view>
#include <variant>

#include "runtime/screen/keys.h"
#include "runtime/types/text.h"

namespace vtl::ui {

namespace keys = screen::keys;

namespace {

// The bottom row's look: the program's status line.
constexpr screen::Attr kBottomRow = 0x1F;
constexpr int kCols = 80;
constexpr std::string_view kPrompt = " Search: ";
// Characters the search line holds.
constexpr std::size_t kLongest = kCols - kPrompt.size() - 2;
// How long a search runs before it shows its progress.
constexpr auto kQuietTime = std::chrono::milliseconds(300);

bool is_forward_again(int key) { return key == 'n' || key == keys::f(3); }
bool is_backward_again(int key) { return key == 'N' || key == keys::kShiftF3; }

// A comma goes in wherever the digits still to come are a multiple of three: for 12345 that is
// before index 2, giving 12,345.
std::string with_thousands(std::size_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace

bool ListSearch::is_search_key(int key) {
  return key == '/' || key == keys::kCtrlF || is_forward_again(key) || is_backward_again(key);
}

void ListSearch::show_hint(screen::Screen& scr, int list_field) {
  constexpr std::string_view kHint = " / = Search ";
  constexpr std::uint8_t kLine = 0xC4;  // ─
  const auto& fields = scr.declaration().fields;
  if (list_field < 1 || list_field > static_cast<int>(fields.size())) return;
  const auto* box = std::get_if<screen::ListBox>(&fields[static_cast<std::size_t>(list_field - 1)]);
  if (!box || !scr.is_open()) return;
  screen::Console& con = scr.console();
  // Screen and field positions both count from 1. A screen at row 1 with a list at row 3, 10 rows
  // high, fills rows 3 to 12, so its edge is row 13.
  const int row = scr.declaration().row + box->row + box->rows - 1;
  const int first = scr.declaration().col + box->col - 1;
  if (row < 1 || row > con.rows()) return;
  // The longest run of line cells on that row under the list.
  int best = 0, best_from = 0;
  for (int c = first, run = 0; c <= std::min(first + box->cols - 1, kCols); ++c) {
    run = con.cells().at(row, c).ch == kLine ? run + 1 : 0;
    if (run > best) {
      best = run;
      best_from = c - run + 1;
    }
  }
  // The hint's 12 characters need a run of at least 16 cells, which leaves two line cells on each
  // side. A run of 20 from column 5 puts the hint at column 9.
  const int room = static_cast<int>(kHint.size()) + 4;
  if (best < room) return;
  const int at = best_from + (best - static_cast<int>(kHint.size())) / 2;
  con.put(row, at, kHint, con.cells().at(row, at).attr);
}

std::optional<std::string> ListSearch::on_key(int key) {
  clear_notice();
  // The record of the highlighted line is in the buffer (result action).
  const std::string start = source_.position();
  // A repeat key without an earlier text asks for one first, but keeps its direction: "N" then
  // searches backward.
  const bool again = is_forward_again(key) || is_backward_again(key);
  if (!again || rt::trim(text_).empty()) {
    if (!ask()) {
      if (!start.empty()) {
        source_.reset(start);
        source_.next();
      }
      return std::nullopt;
    }
  }
  const bool forward = !is_backward_again(key);
  bool wrapped = false;
  switch (find(start, forward, wrapped)) {
    case Outcome::found:
      if (wrapped) notice(forward ? " Search went on from the top" : " Search went on from the end");
      return source_.position();
    case Outcome::not_found: notice(" Not found: " + text_); break;
    case Outcome::stopped: notice(" Search stopped"); break;
  }
  // The list stays where it was: the highlighted record is read again.
  if (!start.empty()) {
    source_.reset(start);
    source_.next();
  } else {
    // No record was highlighted, so the last one the search read must not stay current.
    source_.clear_current();
  }
  return std::nullopt;
}

bool ListSearch::ask() {
  screen::Window line(con_, con_.rows(), 1, 1, kCols, kBottomRow);
  std::string typed;
  for (;;) {
    line.clear();
    line.put(1, 1, kPrompt, kBottomRow);
    line.put(1, static_cast<int>(kPrompt.size()) + 1, typed, kBottomRow);
    // With the longest text, 69 characters after the 9 of the prompt, the cursor stands in column
    // 79, still inside the row.
    con_.show_cursor(con_.rows(), static_cast<int>(kPrompt.size() + typed.size()) + 1);
    con_.refresh();
    const int key = con_.read_key().code;
    if (key == keys::kEsc) break;
    if (key == keys::kEnter) {
      // A blank text counts as leaving. text_ changes only below, so the repeat keys keep the
      // earlier text.
      if (rt::trim(typed).empty()) break;
      text_ = typed;
      con_.hide_cursor();
      return true;
    }
    if (key == keys::kBackspace) {
      if (!typed.empty()) typed.pop_back();
    } else if (keys::is_char(key) && typed.size() < kLongest) {
      typed.push_back(static_cast<char>(key));
    } else {
      con_.beep();
    }
  }
  con_.hide_cursor();
  return false;
}

ListSearch::Outcome ListSearch::find(const std::string& start, bool forward, bool& wrapped) {
  const rt::TextMatcher matcher(text_);
  const RecordTest holds = make_test_(matcher);
  auto step = [&] { return forward ? source_.next() : source_.previous(); };
  // Nothing changes the list's range while the search reads.
  struct Held {
    ListSource& source;
    // The destructor lets the bounds go on every return path of find.
    explicit Held(ListSource& s) : source(s) { source.hold_bounds(true); }
    ~Held() { source.hold_bounds(false); }
  } held(source_);
  started_ = std::chrono::steady_clock::now();
  wrapped = false;
  bool read = false;
  if (start.empty()) {
    source_.set_start();
    read = step();
  } else {
    // The first step after a reset normally reads the start record itself, which is skipped. If
    // that record is gone, the step gives its neighbour, which has to be tested and not passed
    // over.
    source_.reset(start);
    read = step();
    if (read && source_.position() == start) read = step();
  }
  for (std::size_t count = 1;; ++count) {
    if (!read) {
      // A second end stops the search when no record read matches start, as in an empty file.
      if (wrapped) return Outcome::not_found;
      wrapped = true;
      source_.set_start();
      read = step();
      continue;
    }
    if ((!accept_ || accept_()) && holds()) return Outcome::found;
    // This comes after the test, so the start record is still looked at. From C in A B C D the
    // order is D, A, B, C.
    if (wrapped && source_.position() == start) return Outcome::not_found;
    if (count % kCheckEvery == 0 && stopped(count)) return Outcome::stopped;
    read = step();
  }
}

bool ListSearch::stopped(std::size_t read) {
  if (std::chrono::steady_clock::now() - started_ < kQuietTime) return false;
  notice(" Searching: " + with_thousands(read) + " read (Esc stops)");
  con_.refresh();
  // All waiting keys are taken, and an Esc among them counts even if others follow. Keys other
  // than Esc are dropped.
  bool esc = false;
  while (con_.key_pressed()) esc = con_.read_key().code == keys::kEsc || esc;
  return esc;
}

void ListSearch::notice(const std::string& text) {
  notice_.reset();
  notice_.emplace(con_, con_.rows(), 1, 1, kCols, kBottomRow);
  notice_->put(1, 1, rt::fit(text, kCols), kBottomRow);
}

}  // namespace vtl::ui
