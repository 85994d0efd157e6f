// An in-memory list of text lines in order, each held at its own length:
// the bytes of all lines in one block and the start of each line, so that a
// file of millions of short lines costs little more than its size. The
// lines can be shown by a list field directly (screen::ListLines).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/screen/screen.h"

namespace vtl::rt::text {

class LineStore final : public screen::ListLines {
 public:
  // False when no memory is left for the line (the list is unchanged).
  bool add(std::string_view line);
  void clear();
  // Room for `bytes` more bytes and `lines` more lines, taken at once.
  void reserve(std::size_t bytes, std::size_t lines);

  std::size_t size() const override { return starts_.size(); }
  std::string_view line(std::size_t index) const override;  // from 0
  std::size_t longest() const override { return longest_; }
  // Bytes held (capacity included).
  std::size_t memory() const { return bytes_.capacity() + starts_.capacity() * sizeof(std::uint64_t); }

 private:
  std::vector<char> bytes_;
  std::vector<std::uint64_t> starts_;
  std::size_t longest_ = 0;
};

}  // namespace vtl::rt::text
