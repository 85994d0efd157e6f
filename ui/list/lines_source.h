// The lines of a text held in memory (the viewer's report) as a source a
// list's search reads through: a position is the line's index from 0 as
// decimal text, and the lines are counted anew at every read.
#pragma once

#include <charconv>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "ui/list/list_source.h"

namespace vtl::ui {

class LinesSource : public ListSource {
 public:
  explicit LinesSource(std::function<std::size_t()> count) : count_(std::move(count)) {}

  // The current line's index; npos without one.
  std::size_t current() const { return current_; }

  std::string position() override { return current_ == kNone ? std::string() : std::to_string(current_); }
  void reset(std::string_view position) override {
    std::size_t at = kNone;
    const auto [end, ec] = std::from_chars(position.data(), position.data() + position.size(), at);
    again_ = ec == std::errc() && end == position.data() + position.size() ? at : kNone;
    from_start_ = false;
  }
  bool next() override { return step(true); }
  bool previous() override { return step(false); }
  void set_start() override {
    from_start_ = true;
    again_ = kNone;
  }
  void set_from_buffer() override {}
  void clear_current() override { current_ = kNone; }

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

 private:
  bool step(bool forward) {
    const std::size_t n = count_();
    if (again_ != kNone) {
      current_ = again_;
      again_ = kNone;
    } else if (from_start_) {
      from_start_ = false;
      current_ = n == 0 ? kNone : forward ? 0 : n - 1;
    } else if (current_ != kNone) {
      current_ = forward ? current_ + 1 : (current_ == 0 ? kNone : current_ - 1);
    }
    if (current_ != kNone && current_ >= n) current_ = kNone;
    return current_ != kNone;
  }

  std::function<std::size_t()> count_;
  std::size_t current_ = kNone;
  std::size_t again_ = kNone;
  bool from_start_ = false;
};

}  // namespace vtl::ui
