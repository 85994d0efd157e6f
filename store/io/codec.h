// The one little-endian codec of the data store. Every field of every header,
// page and record is read and written through these functions, so that the
// byte order lives in one place. Offsets are checked against the span in
// debug builds; callers check sizes of untrusted input before decoding.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vtl::store::codec {

inline std::uint8_t load_u8(std::span<const std::uint8_t> b, std::size_t at) {
  assert(at + 1 <= b.size());
  return b[at];
}

inline std::uint16_t load_u16(std::span<const std::uint8_t> b, std::size_t at) {
  assert(at + 2 <= b.size());
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

inline std::uint32_t load_u32(std::span<const std::uint8_t> b, std::size_t at) {
  assert(at + 4 <= b.size());
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

inline std::int16_t load_i16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int16_t>(load_u16(b, at));
}

inline std::int32_t load_i32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int32_t>(load_u32(b, at));
}

inline void store_u8(std::span<std::uint8_t> b, std::size_t at, std::uint8_t v) {
  assert(at + 1 <= b.size());
  b[at] = v;
}

inline void store_u16(std::span<std::uint8_t> b, std::size_t at, std::uint16_t v) {
  assert(at + 2 <= b.size());
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

inline void store_u32(std::span<std::uint8_t> b, std::size_t at, std::uint32_t v) {
  assert(at + 4 <= b.size());
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
  b[at + 2] = static_cast<std::uint8_t>(v >> 16);
  b[at + 3] = static_cast<std::uint8_t>(v >> 24);
}

inline void store_i16(std::span<std::uint8_t> b, std::size_t at, std::int16_t v) {
  store_u16(b, at, static_cast<std::uint16_t>(v));
}

inline void store_i32(std::span<std::uint8_t> b, std::size_t at, std::int32_t v) {
  store_u32(b, at, static_cast<std::uint32_t>(v));
}

}  // namespace vtl::store::codec
