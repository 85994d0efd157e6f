// Helpers shared by the key file tests: small key shapes, records made from
// text, and readers of pages and entries.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/fs/mem_file_system.h"
#include "store/keys/key_file.h"

namespace vtl::store::testing {

inline constexpr std::uint8_t kOpenMode = rt::mode::kReadWrite | rt::mode::kDenyNone;

// A key over one STRING field of `size` bytes at offset 0.
inline KeyShape string_shape(std::uint16_t size, std::uint16_t attributes) {
  KeyShape s;
  const KeyComponent c{FieldType::String, 0, size, 1};
  EXPECT_EQ(KeyShape::from_components({&c, 1}, attributes, s), err::kNone);
  return s;
}

// A blank-padded record holding text at offset 0.
inline std::vector<std::uint8_t> text_record(std::string_view text, std::size_t size) {
  std::vector<std::uint8_t> r(size, ' ');
  std::copy_n(text.begin(), std::min(text.size(), size), r.begin());
  return r;
}

// The value of an entry as text, trailing blanks cut.
inline std::string value_text(std::span<const std::uint8_t> value) {
  std::string s(value.begin(), value.end());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

inline KeyPage read_raw_page(rt::MemFileSystem& fs, std::string_view path, PageNumber n) {
  KeyPage p;
  auto bytes = fs.contents(path);
  EXPECT_TRUE(bytes.has_value());
  if (bytes && bytes->size() >= (n + 1) * keyfmt::kPageSize)
    std::copy_n(bytes->begin() + n * keyfmt::kPageSize, keyfmt::kPageSize, p.bytes().begin());
  return p;
}

// Values of the entries of a page as text; for interior pages "child:value".
inline std::vector<std::string> page_values(const KeyPage& p, std::size_t es, bool interior) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < p.count(); ++i) {
    std::string v = value_text(p.value(i, es));
    out.push_back(interior ? std::to_string(p.number(i, es)) + ":" + v : v);
  }
  return out;
}

// Every entry in key order as (value text, record number), by the cursor.
inline std::vector<std::pair<std::string, RecordNumber>> all_entries(KeyFile& k) {
  std::vector<std::pair<std::string, RecordNumber>> out;
  KeyCursor c;
  bool found = false;
  EXPECT_EQ(k.first(c, found), err::kNone);
  while (found) {
    out.emplace_back(value_text(c.entry.value()), c.entry.record());
    EXPECT_EQ(k.next(c, found), err::kNone);
    if (out.size() > 10'000'000) break;
  }
  return out;
}

}  // namespace vtl::store::testing
