// The on-disk layout of a key file: a B+-tree of 512-byte pages.
//
// Page 0 holds the 35-byte file header (the rest of page 0 is unused);
// page n (n >= 1) is the 512 bytes at offset n * 512. Every page has a
// 13-byte head (entry count, next, previous, parent) followed by as many
// entry slots as the header's entries-per-page. An entry is a dword (record
// number in a leaf, child page number in an interior page) followed by the
// encoded key value. All integers are little-endian (store/io/codec.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "store/io/codec.h"

namespace vtl::store {

using RecordNumber = std::uint32_t;
using PageNumber = std::uint32_t;

namespace keyfmt {

inline constexpr std::size_t kPageSize = 512;
// The longest key value a key may have; with the 4-byte record number this
// still leaves room for two entries in a page.
inline constexpr std::size_t kMaxKeyLength = 245;
inline constexpr std::size_t kEntryNumberSize = 4;  // the dword in front of the value
inline constexpr std::size_t kMaxEntrySize = kMaxKeyLength + kEntryNumberSize;

// A tree deeper than this cannot be real: even with two entries per page
// it would index more records than a record number can count.
inline constexpr std::uint16_t kMaxLevels = 40;
// Page numbers are kept at or below this so that page * 512 fits a DOS
// file offset and highest + 1 never wraps.
inline constexpr std::uint32_t kMaxPage = 0x007FFFFF;

// KeyFileHeader (35 bytes at offset 0).
inline constexpr std::size_t kHdrRoot = 0;          // dword: root page number
inline constexpr std::size_t kHdrEntries = 4;       // dword: entries in the tree
inline constexpr std::size_t kHdrHighest = 8;       // dword: highest page number in use
inline constexpr std::size_t kHdrLastLeaf = 12;     // dword: rightmost leaf page
inline constexpr std::size_t kHdrLastRecord = 16;   // dword: record of the last entry (0 empty)
inline constexpr std::size_t kHdrFirstRecord = 20;  // dword: record of the first entry (0 empty)
inline constexpr std::size_t kHdrFreeHead = 24;     // dword: head of the free-page list (0 none)
inline constexpr std::size_t kHdrFlags = 28;        // byte: key flags (below)
inline constexpr std::size_t kHdrPerPage = 29;      // byte: entries per page
inline constexpr std::size_t kHdrComponents = 30;   // byte: number of components
inline constexpr std::size_t kHdrEntrySize = 31;    // word: key length + 4
inline constexpr std::size_t kHdrLevels = 33;       // word: levels (1 = the root is a leaf)
inline constexpr std::size_t kHeaderSize = 35;
static_assert(kHdrLevels + 2 == kHeaderSize);

// Key flag bits, in the key file header and in the key descriptor of the
// data file.
inline constexpr std::uint8_t kFlagIndex = 0x01;   // declared as an index
inline constexpr std::uint8_t kFlagDup = 0x10;     // duplicate values allowed
inline constexpr std::uint8_t kFlagNoCase = 0x20;  // letters compare without case
inline constexpr std::uint8_t kFlagNotOpt = 0x40;  // set when records with empty keys are indexed too

// KeyPage head.
inline constexpr std::size_t kPageCount = 0;   // byte: entries in the page
inline constexpr std::size_t kPageNext = 1;    // dword: next page of the level / next free page
inline constexpr std::size_t kPagePrev = 5;    // dword: previous page of the level
inline constexpr std::size_t kPageParent = 9;  // dword: parent page (0 for the root)
inline constexpr std::size_t kPageEntries = 13;
// The room left for entries; capacity = kPageRoom div entry size.
inline constexpr std::size_t kPageRoom = kPageSize - kPageEntries;
static_assert(kPageRoom == 499);
static_assert(kPageRoom / kMaxEntrySize >= 2, "a page must hold at least two entries");

// A new, empty key file: the header page and an all-zero root page 1.
inline constexpr std::size_t kEmptyFileSize = 2 * kPageSize;

inline constexpr std::size_t capacity_for(std::size_t entry_size) {
  return entry_size == 0 ? 0 : kPageRoom / entry_size;
}

}  // namespace keyfmt

// The decoded key file header.
struct KeyHeader {
  PageNumber root = 1;
  std::uint32_t entries = 0;
  PageNumber highest = 1;
  PageNumber last_leaf = 1;
  RecordNumber last_record = 0;
  RecordNumber first_record = 0;
  PageNumber free_head = 0;
  std::uint8_t flags = 0;
  std::uint8_t per_page = 0;
  std::uint8_t components = 0;
  std::uint16_t entry_size = 0;
  std::uint16_t levels = 1;

  static KeyHeader decode(std::span<const std::uint8_t> b) {
    using namespace keyfmt;
    KeyHeader h;
    h.root = codec::load_u32(b, kHdrRoot);
    h.entries = codec::load_u32(b, kHdrEntries);
    h.highest = codec::load_u32(b, kHdrHighest);
    h.last_leaf = codec::load_u32(b, kHdrLastLeaf);
    h.last_record = codec::load_u32(b, kHdrLastRecord);
    h.first_record = codec::load_u32(b, kHdrFirstRecord);
    h.free_head = codec::load_u32(b, kHdrFreeHead);
    h.flags = codec::load_u8(b, kHdrFlags);
    h.per_page = codec::load_u8(b, kHdrPerPage);
    h.components = codec::load_u8(b, kHdrComponents);
    h.entry_size = codec::load_u16(b, kHdrEntrySize);
    h.levels = codec::load_u16(b, kHdrLevels);
    return h;
  }

  void encode(std::span<std::uint8_t> b) const {
    using namespace keyfmt;
    codec::store_u32(b, kHdrRoot, root);
    codec::store_u32(b, kHdrEntries, entries);
    codec::store_u32(b, kHdrHighest, highest);
    codec::store_u32(b, kHdrLastLeaf, last_leaf);
    codec::store_u32(b, kHdrLastRecord, last_record);
    codec::store_u32(b, kHdrFirstRecord, first_record);
    codec::store_u32(b, kHdrFreeHead, free_head);
    codec::store_u8(b, kHdrFlags, flags);
    codec::store_u8(b, kHdrPerPage, per_page);
    codec::store_u8(b, kHdrComponents, components);
    codec::store_u16(b, kHdrEntrySize, entry_size);
    codec::store_u16(b, kHdrLevels, levels);
  }

  bool operator==(const KeyHeader&) const = default;
};

// One 512-byte page with accessors for its head and its entry slots. The
// entry size is not stored in the page; callers pass the header's.
class KeyPage {
 public:
  using Bytes = std::array<std::uint8_t, keyfmt::kPageSize>;

  KeyPage() { bytes_.fill(0); }

  std::uint8_t count() const { return codec::load_u8(bytes_, keyfmt::kPageCount); }
  PageNumber next() const { return codec::load_u32(bytes_, keyfmt::kPageNext); }
  PageNumber prev() const { return codec::load_u32(bytes_, keyfmt::kPagePrev); }
  PageNumber parent() const { return codec::load_u32(bytes_, keyfmt::kPageParent); }
  void set_count(std::uint8_t v) { codec::store_u8(bytes_, keyfmt::kPageCount, v); }
  void set_next(PageNumber v) { codec::store_u32(bytes_, keyfmt::kPageNext, v); }
  void set_prev(PageNumber v) { codec::store_u32(bytes_, keyfmt::kPagePrev, v); }
  void set_parent(PageNumber v) { codec::store_u32(bytes_, keyfmt::kPageParent, v); }

  // Slot i of a page whose entries are entry_size bytes long. The caller
  // keeps (i + 1) * entry_size within the page room.
  std::span<const std::uint8_t> slot(std::size_t i, std::size_t entry_size) const {
    return std::span<const std::uint8_t>(bytes_).subspan(keyfmt::kPageEntries + i * entry_size,
                                                         entry_size);
  }
  std::span<std::uint8_t> slot(std::size_t i, std::size_t entry_size) {
    return std::span<std::uint8_t>(bytes_).subspan(keyfmt::kPageEntries + i * entry_size,
                                                   entry_size);
  }
  // The dword of slot i: a record number in a leaf, a child page otherwise.
  std::uint32_t number(std::size_t i, std::size_t entry_size) const {
    return codec::load_u32(slot(i, entry_size), 0);
  }
  void set_number(std::size_t i, std::size_t entry_size, std::uint32_t v) {
    codec::store_u32(slot(i, entry_size), 0, v);
  }
  // The key value of slot i.
  std::span<const std::uint8_t> value(std::size_t i, std::size_t entry_size) const {
    return slot(i, entry_size).subspan(keyfmt::kEntryNumberSize);
  }

  void clear() { bytes_.fill(0); }
  Bytes& bytes() { return bytes_; }
  const Bytes& bytes() const { return bytes_; }
  bool operator==(const KeyPage&) const = default;

 private:
  Bytes bytes_;
};

}  // namespace vtl::store
