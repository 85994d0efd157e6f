// The search of a list over a source of numbered records: the order it
// looks in (after the highlighted record, wrapping once, the highlighted
// one last, backward too), what it leaves current, the notes on the bottom
// row, Esc on the search line, and a long search that shows its progress
// and stops at Esc.
#include "ui/list/list_search.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>

#include "runtime/screen/console.h"
#include "runtime/screen/keys.h"
#include "runtime/screen/virtual_backend.h"

namespace vtl::ui {
namespace {

namespace keys = screen::keys;

// Records 0 .. n-1 in order; a position is the record's number as text.
class NumberedSource : public ListSource {
 public:
  explicit NumberedSource(int n) : n_(n) {}
  std::string position() override { return current_ >= 0 ? std::to_string(current_) : std::string(); }
  void reset(std::string_view position) override {
    again_ = std::stoi(std::string(position));
    from_start_ = false;
  }
  bool next() override { return step(+1); }
  bool previous() override { return step(-1); }
  void set_start() override { from_start_ = true; }
  void set_from_buffer() override {}
  void clear_current() override { current_ = -1; }

  int current() const { return current_; }
  int reads = 0;

 private:
  bool step(int by) {
    ++reads;
    if (again_ >= 0) {
      current_ = again_;
      again_ = -1;
    } else if (from_start_) {
      current_ = by > 0 ? 0 : n_ - 1;
      from_start_ = false;
    } else {
      current_ += by;
    }
    if (current_ < 0 || current_ >= n_) {
      current_ = -1;
      return false;
    }
    return true;
  }

  int n_;
  int current_ = -1;
  int again_ = -1;
  bool from_start_ = false;
};

class ListSearchTest : public ::testing::Test {
 protected:
  // The highlighted record is current, as after result action.
  void highlight(int record) {
    source.reset(std::to_string(record));
    source.next();
  }
  // Runs a search key; the record found, -1 for none.
  int found_by(int key) { return found_of(search.on_key(key)); }
  static int found_of(const std::optional<std::string>& position) { return position ? std::stoi(*position) : -1; }
  // The bottom row as the console holds it (shown at the next refresh).
  std::string bottom_row() const {
    std::string row;
    for (int c = 1; c <= 80; ++c) row.push_back(static_cast<char>(console.cells().at(25, c).ch));
    return row;
  }

  screen::VirtualBackend vb;
  screen::Console console{vb};
  NumberedSource source{10};
  std::set<int> holding{2, 7};  // the records that hold the text
  ListSearch search{console, source, [this](const rt::TextMatcher&) {
                      return [this] { return holding.contains(source.current()); };
                    }};
};

TEST_F(ListSearchTest, FindsOnwardWrapsOnceAndBackward) {
  struct Step {
    int key;        // the search key (after '/' the text "x" and Enter are typed)
    int from;       // the highlighted record
    int found;      // what listmoveto names
    bool wrapped;   // the note says the search went on from the other end
  };
  const Step steps[] = {
      {'/', 5, 7, false},        {'n', 7, 2, true},         {keys::f(3), 2, 7, false},
      {'N', 7, 2, false},        {keys::kShiftF3, 2, 7, true}, {keys::kCtrlF, 0, 2, false},
      {'/', 7, 2, true},         {'N', 3, 2, false},
  };
  for (const Step& s : steps) {
    highlight(s.from);
    if (s.key == '/' || s.key == keys::kCtrlF) {
      vb.type("x");
      vb.key(keys::kEnter);
    }
    EXPECT_EQ(found_by(s.key), s.found) << "key " << s.key << " from " << s.from;
    EXPECT_EQ(source.current(), s.found) << "the record found is current";
    EXPECT_EQ(bottom_row().find("Search went on from the") != std::string::npos, s.wrapped)
        << "key " << s.key << " from " << s.from << ": " << bottom_row();
    search.clear_notice();
  }
}

TEST_F(ListSearchTest, TheOnlyHolderIsFoundLastAndNothingIsNotFound) {
  holding = {4};
  highlight(4);
  vb.type("x");
  vb.key(keys::kEnter);
  EXPECT_EQ(found_by('/'), 4) << "the highlighted record is looked at last";

  holding.clear();
  highlight(6);
  EXPECT_EQ(found_by('n'), -1);
  EXPECT_EQ(source.current(), 6) << "the highlighted record is read again";
  EXPECT_NE(bottom_row().find("Not found: x"), std::string::npos) << bottom_row();
  search.clear_notice();
  EXPECT_EQ(bottom_row().find("Not found"), std::string::npos) << "the row is given back";
}

TEST_F(ListSearchTest, EscOnTheSearchLineChangesNothing) {
  highlight(3);
  vb.type("x");
  vb.key(keys::kEsc);
  const int reads = source.reads;
  EXPECT_EQ(found_by('/'), -1);
  EXPECT_EQ(source.current(), 3);
  EXPECT_EQ(source.reads, reads + 1) << "only the highlighted record read again";
  EXPECT_EQ(search.text(), "") << "nothing was searched";
  // n without a text searched opens the search line.
  vb.key(keys::kEsc);
  EXPECT_EQ(found_by('n'), -1);
}

TEST_F(ListSearchTest, ALongSearchShowsProgressAndStopsAtEsc) {
  NumberedSource big(1'000'000);
  std::string progress;
  ListSearch slow(console, big, [&](const rt::TextMatcher&) {
    return [&] {
      // Slow records: the search runs past its quiet time; the user
      // presses Esc while it reads.
      const int check = static_cast<int>(ListSearch::kCheckEvery);
      if (big.reads <= check) std::this_thread::sleep_for(std::chrono::microseconds(170));
      if (big.reads == check + 10) {  // after the first look at the clock
        progress = vb.snapshot().row_text(25);  // progress is shown at once
        vb.press_ahead(keys::kEsc);
      }
      return false;
    };
  });
  big.reset("10");
  big.next();
  vb.type("x");
  vb.key(keys::kEnter);
  const std::optional<std::string> found = slow.on_key('/');
  EXPECT_NE(progress.find("Searching: "), std::string::npos) << progress;
  EXPECT_NE(progress.find("(Esc stops)"), std::string::npos) << progress;
  EXPECT_NE(bottom_row().find("Search stopped"), std::string::npos) << bottom_row();
  EXPECT_LE(big.reads, 2 * static_cast<int>(ListSearch::kCheckEvery) + 10) << "stopped at the next look";
  EXPECT_EQ(big.current(), 10) << "the list stays where it was";
  EXPECT_FALSE(found);
}

}  // namespace
}  // namespace vtl::ui
