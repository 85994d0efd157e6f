// The search of a list. On the list field, "/" or Ctrl+F opens a search
// line on the bottom row of the display; Enter looks for the text typed,
// from the record after the highlighted one onwards, wrapping once at the
// end (the highlighted record is looked at last); "n" or F3 looks for the
// same text again further on, "N" or Shift+F3 backward. Esc closes the
// search line and leaves the list where it was. The record found becomes
// the first line of a page rebuilt around it (listmoveto, by the caller);
// a text found
// nowhere, and a search that wrapped, say so on the bottom row until the
// next action on the list. A search that runs long shows how far it has
// read on the bottom row and stops at Esc.
//
// Records the list's filter rejects are never found: the search reads
// through the list's own source and asks the filter first.
//
//   ListSearch search(console, source, make_test, accept);
//   if (ListSearch::is_search_key(key))                        // after result action
//     if (auto found = search.on_key(key)) listmoveto(*found);
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "runtime/screen/console.h"
#include "runtime/screen/screen.h"
#include "runtime/screen/window.h"
#include "runtime/types/text_search.h"
#include "ui/list/list_source.h"

namespace vtl::ui {

class ListSearch {
 public:
  // True when the record in the buffer holds the text.
  using RecordTest = std::function<bool()>;
  // The test of one search, made when the search starts.
  using MakeTest = std::function<RecordTest(const rt::TextMatcher&)>;

  ListSearch(screen::Console& console, ListSource& source, MakeTest make_test, std::function<bool()> accept = {})
      : con_(console), source_(source), make_test_(std::move(make_test)), accept_(std::move(accept)) {}

  static bool is_search_key(int key);

  // Sets " / = Search " into the edge under the list field of the open
  // screen, in the middle of its longest run of plain line, when that run
  // leaves room on both sides; nothing where the edge has no such run.
  static void show_hint(screen::Screen& scr, int list_field);

  // Acts on a search key, the highlighted record current (as after result
  // action). The position of the record found, which is then current; none
  // when the search found nothing or was left (the highlighted record is
  // then read again).
  std::optional<std::string> on_key(int key);

  // Takes away the note on the bottom row, if one is shown.
  void clear_notice() { notice_.reset(); }

  // The text searched last.
  const std::string& text() const { return text_; }

  // Records read between two looks at the keyboard and the clock.
  static constexpr std::size_t kCheckEvery = 2048;

 private:
  enum class Outcome { found, not_found, stopped };
  // Lets the user type the text on the bottom row; false on Esc.
  bool ask();
  // Looks for the text from the record at `start`; the found record is the
  // current one.
  Outcome find(const std::string& start, bool forward, bool& wrapped);
  // Shows `text` on the bottom row until the next action.
  void notice(const std::string& text);
  // Every kCheckEvery records: progress after a while, true when Esc stops it.
  bool stopped(std::size_t read);

  screen::Console& con_;
  ListSource& source_;
  MakeTest make_test_;
  std::function<bool()> accept_;
  std::string text_;
  std::optional<screen::Window> notice_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace vtl::ui
