// FixedString<N>: a text of exactly N bytes (code page 437), padded on the
// right with blanks. Assigning cuts the text to N and pads it; two values
// that differ only in trailing blanks compare equal.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "runtime/types/text.h"

namespace vtl::rt {

// Equal but for trailing blanks.
constexpr bool equal_ignoring_trailing_blanks(std::string_view a, std::string_view b) {
  return trim_right(a) == trim_right(b);
}

template <std::size_t N>
class FixedString {
 public:
  static_assert(N > 0);
  static constexpr std::size_t kWidth = N;

  constexpr FixedString() { clear(); }
  constexpr FixedString(std::string_view text) { assign(text); }  // NOLINT: implicit by design
  constexpr FixedString& operator=(std::string_view text) {
    assign(text);
    return *this;
  }

  constexpr void assign(std::string_view text) {
    const std::size_t n = std::min(text.size(), N);
    std::copy_n(text.begin(), n, chars_.begin());
    std::fill(chars_.begin() + n, chars_.end(), ' ');
  }
  constexpr void clear() { chars_.fill(' '); }

  static constexpr std::size_t size() { return N; }
  // All N characters, trailing blanks included.
  constexpr std::string_view view() const { return {chars_.data(), N}; }
  constexpr std::string_view trimmed() const { return trim_right(view()); }
  std::string str() const { return std::string(view()); }
  constexpr bool blank() const { return trimmed().empty(); }

  constexpr char* data() { return chars_.data(); }
  constexpr const char* data() const { return chars_.data(); }
  constexpr char& operator[](std::size_t i) { return chars_[i]; }
  constexpr char operator[](std::size_t i) const { return chars_[i]; }

  template <std::size_t M>
  friend constexpr bool operator==(const FixedString& a, const FixedString<M>& b) {
    return equal_ignoring_trailing_blanks(a.view(), b.view());
  }
  friend constexpr bool operator==(const FixedString& a, std::string_view b) {
    return equal_ignoring_trailing_blanks(a.view(), b);
  }

 private:
  std::array<char, N> chars_{};
};

}  // namespace vtl::rt
