/*
 * Packs lines end to end in one byte block; a line ends where the next one starts, or at the end
 * of the block. "ab", "" and "cde" give starts 0, 2, 2 and 5 bytes. Views from line() are lost
 * once add, reserve or clear moves or frees the block.
 */
#include "runtime/text/line_store.h"

#include <algorithm>
#include <new>

namespace vtl::rt::text {

bool LineStore::add(std::string_view line) {
  try {
    starts_.push_back(bytes_.size());
    try {
      bytes_.insert(bytes_.end(), line.begin(), line.end());
    } catch (...) {
      // Without this a start would remain for a line whose bytes were not stored.
      starts_.pop_back();
      throw;
    }
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  longest_ = std::max(longest_, line.size());
  return true;
}

void LineStore::clear() {
  // Swapping with an empty vector gives up the memory; vector::clear would keep the capacity.
  std::vector<char>().swap(bytes_);
  std::vector<std::uint64_t>().swap(starts_);
  longest_ = 0;
}

void LineStore::reserve(std::size_t bytes, std::size_t lines) {
  try {
    bytes_.reserve(bytes_.size() + bytes);
    starts_.reserve(starts_.size() + lines);
  } catch (...) {
    // Growing line by line still works, or says that memory is short.
  }
}

std::string_view LineStore::line(std::size_t index) const {
  if (index >= starts_.size()) return {};
  const std::uint64_t from = starts_[index];
  const std::uint64_t to = index + 1 < starts_.size() ? starts_[index + 1] : bytes_.size();
  return {bytes_.data() + from, static_cast<std::size_t>(to - from)};
}

}  // namespace vtl::rt::text
