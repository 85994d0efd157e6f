// Byte-exact conformance of the store's files with the published format,
// checked from the other side: this file carries its own description of
// the three files (fields, keys, pictures), its own little-endian byte
// builder and its own key value encoder, and uses no part of the store to
// compute an expected byte.
//
//   1. CREATE writes exactly the empty data, key and memo files described.
//   2. ADD, PUT and DELETE leave exactly the slot, header, key page and memo
//      block bytes described (deleted chain, range narrowing, the stale copy
//      a key delete leaves after the page count, memo free list).
//   3. Files written by hand from the description, a two-level key tree
//      whose leaves are not in page-number order among them, are opened and
//      read through the driver, and a record added to them lands where the
//      description puts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/dictionary.h"
#include "runtime/clock/clock.h"
#include "runtime/fs/mem_file_system.h"
#include "runtime/program/program_control.h"
#include "store/driver.h"

namespace vtl::store {
namespace {

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// Little-endian byte builder.

class Out {
 public:
  // Only the low eight bits of v are stored, so wider arguments are cut silently. Like the other
  // appenders it returns *this, which lets a header be written as one chain in file order.
  Out& u8(std::uint32_t v) {
    b_.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  // Low byte first: 0x3343 comes out as 43 33. Bits above the sixteenth are dropped, so callers
  // must keep counts and lengths within 65535.
  Out& u16(std::uint32_t v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
  Out& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  // Writes exactly width bytes whatever the length of s: shorter text is filled with pad, longer
  // text is cut. The fixed width keeps every later field at its described offset.
  Out& text(std::string_view s, std::size_t width, std::uint8_t pad = ' ') {
    for (std::size_t i = 0; i < width; ++i) u8(i < s.size() ? static_cast<std::uint8_t>(s[i]) : pad);
    return *this;
  }
  Out& zeros(std::size_t n) {
    b_.insert(b_.end(), n, 0);
    return *this;
  }
  Out& raw(const Bytes& b) {
    b_.insert(b_.end(), b.begin(), b.end());
    return *this;
  }
  std::size_t size() const { return b_.size(); }
  const Bytes& bytes() const { return b_; }

 private:
  Bytes b_;
};

// Overwrites a fixed-width field in place, blank-filling the tail so nothing of an older, longer
// value remains. at() throws if the field would run past the image, which catches a wrong offset
// in an image builder.
void put_text(Bytes& b, std::size_t at, std::string_view s, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) b.at(at + i) = i < s.size() ? static_cast<std::uint8_t>(s[i]) : ' ';
}
// Takes the unsigned pattern, so signed values are cast first: a date of -3 is stored as FD FF FF
// FF.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
// Inverse of put32: it starts with the highest byte and shifts, so FD FF FF FF gives 0xFFFFFFFD.
std::uint32_t get32(const Bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | b.at(at + i);
  return v;
}

// A negative v stands for "no byte here", which same_bytes passes when one side has already ended.
std::string byte_text(int v) {
  if (v < 0) return "(end)";
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[(v >> 4) & 0xF] + kHex[v & 0xF];
}

// Compares two byte strings and names the first few differing offsets.
::testing::AssertionResult same_bytes(std::string_view what, const Bytes& want, const Bytes& got) {
  std::string diff;
  int shown = 0;
  // Runs to the longer of the two lengths and stops after 12 differences, so a shifted file does
  // not flood the log.
  for (std::size_t i = 0; i < std::max(want.size(), got.size()) && shown < 12; ++i) {
    // Widening to int keeps -1 distinct from the byte 0xFF. A missing byte therefore differs from
    // any real one, and strings of unequal length cannot compare as equal.
    int w = i < want.size() ? want[i] : -1;
    int g = i < got.size() ? got[i] : -1;
    if (w == g) continue;
    diff += "\n  offset " + std::to_string(i) + ": expected " + byte_text(w) + ", actual " + byte_text(g);
    ++shown;
  }
  if (diff.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << ": " << want.size() << " bytes expected, " << got.size()
                                       << " found" << diff;
}

// ---------------------------------------------------------------------------
// The three files as the format describes them, written out independently.

// Type codes of the descriptors.
constexpr std::uint8_t kLong = 1;
constexpr std::uint8_t kString = 3;
constexpr std::uint8_t kPictured = 4;
// The one code for which descriptor_area writes digit counts; other fields get two zero bytes
// there.
constexpr std::uint8_t kDecimal = 8;

// Key flags in the descriptor and the key file header.
constexpr std::uint8_t kDupFlag = 0x10;
constexpr std::uint8_t kNotOptFlag = 0x40;
// The one key flag that changes how key_value encodes a value. The other two are only copied into
// the descriptor and the key header.
constexpr std::uint8_t kNoCaseFlag = 0x20;

// Offsets count from the start of the record image, not of the slot. places matters for kDecimal
// only, and picture is a 1-based index into FileLayout::pictures, with 0 for none.
struct FieldLayout {
  std::string_view name;
  std::uint8_t code;
  std::uint16_t offset;
  std::uint16_t length;
  std::uint8_t places = 0;
  std::uint16_t picture = 0;
};

// The order of components is their order of significance in the sorted value, so {1, 3} and {3, 1}
// would be different keys.
struct KeyLayout {
  std::string_view name;
  std::uint8_t flags;
  std::vector<std::uint16_t> components;  // 1-based field numbers
};

// One description drives the expected data, key and memo bytes alike. Field numbers in keys, and
// the picture numbers in fields, refer to positions in these vectors, so inserting an element in
// the middle renumbers those after it.
struct FileLayout {
  std::string base;  // the file name without extension
  std::uint16_t record_length;
  std::vector<FieldLayout> fields;
  std::vector<KeyLayout> keys;
  std::vector<std::string_view> pictures;
  std::string_view memo_name;  // after the colon; empty without memo
  std::uint16_t memo_length = 0;
  std::string prefix;

  // Five bytes precede each image: one status byte and a four-byte link. A 224-byte person record
  // thus takes 229 bytes on disk.
  std::uint16_t slot_length() const { return static_cast<std::uint16_t>(record_length + 5); }
  std::string data_path() const { return base + ".DAT"; }
  std::string memo_path() const { return base + ".MEM"; }
  // n is the 1-based key number, written as two base-36 digits: 1 gives .K01 and 36 gives .K10.
  // Two digits limit n to 1295; beyond that n / 36 would index past the digit string.
  std::string key_path(unsigned n) const {
    char ext[8];
    std::snprintf(ext, sizeof ext, ".K%c%c", "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[n / 36],
                  "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[n % 36]);
    return base + ext;
  }
  // Sums the component lengths, with c - 1 turning the 1-based field number into an index. For
  // MHF:CATEGORYORDER this is 18 + 4 + 5 = 27.
  std::uint16_t key_length(const KeyLayout& k) const {
    std::uint16_t n = 0;
    for (std::uint16_t c : k.components) n = static_cast<std::uint16_t>(n + fields[c - 1].length);
    return n;
  }
  // The four extra bytes hold the number in front of the value: a record number in a leaf, a page
  // number in a branch page.
  std::uint16_t entry_size(const KeyLayout& k) const { return static_cast<std::uint16_t>(key_length(k) + 4); }
  // 499 is what a 512-byte page has left after its 13-byte head. The category key has 22-byte
  // entries, so 499 / 22 gives 22 entries per page with 15 bytes over.
  std::uint8_t per_page(const KeyLayout& k) const { return static_cast<std::uint8_t>(499 / entry_size(k)); }
};

const FileLayout& category_layout() {
  // Held in a function-local static, so the references that tests keep to the layout and its keys
  // stay valid for the whole run.
  static const FileLayout s{"MEDCATEG", 18, {{"MCF:MEDCAT", kString, 0, 18}},
                          {{"MCF:MEDCATORDER", kNotOptFlag | kNoCaseFlag, {1}}}, {}, {}, 0, "MCF"};
  return s;
}

const FileLayout& history_layout() {
  constexpr std::uint8_t dup = kDupFlag | kNotOptFlag | kNoCaseFlag;
  // The fields are contiguous and must add up to the record length: the last starts at 72 and is
  // 240 long, giving 312. history_image repeats these offsets as literals, so both have to change
  // together.
  static const FileLayout s{"MEDHISTO",
                          312,
                          {{"MHF:PERSONID", kString, 0, 5},
                           {"MHF:MEDCATEGORY", kString, 5, 18},
                           {"MHF:DATE", kLong, 23, 4},
                           {"MHF:WHAT", kString, 27, 40},
                           {"MHF:COST", kDecimal, 67, 5, 2},
                           {"MHF:NOTES", kString, 72, 240}},
                          {{"MHF:PERSIDORDER", dup, {1, 3}},
                           {"MHF:DATEORDER", dup, {3, 2}},
                           {"MHF:CATEGORYORDER", dup, {2, 3, 1}}},
                          {},
                          {},
                          0,
                          "MHF"};
  return s;
}

const FileLayout& person_layout() {
  constexpr std::uint8_t unique = kNotOptFlag | kNoCaseFlag;
  // Both telephone fields name picture 2, so two pictures serve three pictured fields. The last
  // field ends at 221 + 3 = 224, the record length, and person_image relies on the same offsets.
  static const FileLayout s{"MEDPERSO",
                          224,
                          {{"MPF:LASTNAME", kString, 0, 30},
                           {"MPF:FIRSTNAME", kString, 30, 20},
                           {"MPF:MIDINI", kString, 50, 1},
                           {"MPF:PERSONID", kString, 51, 5},
                           {"MPF:PERSSN", kPictured, 56, 11, 0, 1},
                           {"MPF:DOB", kLong, 67, 4},
                           {"MPF:BLOODTYPE", kString, 71, 5},
                           {"MPF:PARENTGUARD", kString, 76, 40},
                           {"MPF:EMERGENCYTX1", kPictured, 116, 13, 0, 2},
                           {"MPF:EMERGENCYTX2", kPictured, 129, 13, 0, 2},
                           {"MPF:INSURANCECO", kString, 142, 30},
                           {"MPF:INSURANCENUMBER", kString, 172, 20},
                           {"MPF:INSMEMBER", kString, 192, 20},
                           {"MPF:VISIONLT", kString, 212, 3},
                           {"MPF:VISIONRT", kString, 215, 3},
                           {"MPF:HEARLEFT", kString, 218, 3},
                           {"MPF:HEARINGRIGHT", kString, 221, 3}},
                          {{"MPF:NAMEORDER", unique, {1, 2, 4}}, {"MPF:NUMBERORDER", unique, {4}}},
                          {"P###-##-####P", "P(###)###-####P"},
                          "MEDNOTE",
                          490,
                          "MPF"};
  return s;
}

// Fixed "now" of every test: 2 March 1994, 14:05:09.27.
constexpr std::int32_t kToday = 70496 + 60;
// Hundredths of a second since midnight: 14:05:09.27 gives 5070927. Both stamps go into the
// expected data header, so they must equal what the fixture sets on the clock.
constexpr std::int32_t kNow = ((14 * 60 + 5) * 60 + 9) * 100 + 27;

// The header counters that change with the records.
struct Counters {
  std::uint32_t slots = 0;
  std::uint32_t deleted = 0;
  // The highest and lowest written record numbers. They move only when a record at the edge of the
  // range is deleted: with 1 to 4 written, deleting 1 raises lowest to 2, while deleting 3 alone
  // leaves highest at 4.
  std::uint32_t highest = 0;
  std::uint32_t lowest = 0;
  // Record number of the most recently deleted slot, the head of the chain that runs on through
  // the links of deleted slots; 0 when there is none.
  std::uint32_t free_head = 0;
};

// Three runs without padding: 27 bytes per field, 19 bytes plus 6 per component for each key, then
// the pictures. For the category file that is 27 + 19 + 6 = 52 bytes, which puts the first slot at
// 85 + 52 = 137.
Bytes descriptor_area(const FileLayout& s) {
  Out o;
  for (const FieldLayout& f : s.fields) {
    // Names occupy 16 bytes and longer ones are cut, so MPF:INSURANCENUMBER is stored as
    // MPF:INSURANCENUM.
    o.u8(f.code).text(f.name.substr(0, 16), 16).u16(f.offset).u16(f.length);
    // Each byte holds two digits and one half-byte goes to the sign, so a 5-byte decimal has 9
    // digits. With 2 places, 2 * 5 - 1 - 2 = 7 of them stand before the point.
    if (f.code == kDecimal)
      o.u8(2 * f.length - 1 - f.places).u8(f.places);
    else
      o.u8(0).u8(0);
    o.u16(0).u16(f.picture);
  }
  for (const KeyLayout& k : s.keys) {
    o.u8(static_cast<std::uint8_t>(k.components.size()))
        .text(k.name.substr(0, 16), 16)
        .u8(k.flags)
        .u8(s.key_length(k));
    // Each component repeats the code, offset and length of its field beside the field number.
    // They are taken from the field table here, so the two copies cannot disagree.
    for (std::uint16_t c : k.components) {
      const FieldLayout& f = s.fields[c - 1];
      o.u8(f.code).u16(c).u16(f.offset).u8(f.length);
    }
  }
  // The length word counts the closing NUL: the 13-character P###-##-####P is stored with length
  // 14 and takes 16 bytes in all.
  for (std::string_view p : s.pictures) o.u16(static_cast<std::uint32_t>(p.size() + 1)).text(p, p.size()).u8(0);
  return o.bytes();
}

Bytes data_header(const FileLayout& s, const Counters& c) {
  // The header is 85 bytes long, so the first slot follows directly after the descriptors. A
  // changed descriptor size therefore also changes this header field.
  const std::uint32_t data_offset = static_cast<std::uint32_t>(85 + descriptor_area(s).size());
  Out o;
  // The order of the calls is the format; there are no offsets to check against. A memo changes
  // the second word from 0x0080 to 0x0088 and fills in the memo name and length. The slot length
  // is written, not the record length.
  o.u16(0x3343)
      .u16(s.memo_name.empty() ? 0x0080 : 0x0088)
      .u8(static_cast<std::uint8_t>(s.keys.size()))
      .u32(c.slots)
      .u32(c.deleted)
      .u16(static_cast<std::uint32_t>(s.fields.size()))
      .u16(static_cast<std::uint32_t>(s.pictures.size()))
      .u16(0)
      .u16(s.slot_length())
      .u32(data_offset)
      .u32(c.highest)
      .u32(c.lowest)
      .u32(c.free_head)
      .text("", 12)
      .text(s.memo_name, 12)
      .text(s.prefix, 3)
      .text(s.prefix, 3)
      .u16(s.memo_length)
      .u16(0)
      .u32(0)
      .u32(static_cast<std::uint32_t>(kNow))
      .u32(static_cast<std::uint32_t>(kToday))
      .u16(0);
  return o.bytes();
}

// A record slot: status, link, image.
struct Slot {
  std::uint8_t status;
  std::uint32_t link;
  Bytes image;
};

Bytes data_file(const FileLayout& s, const Counters& c, const std::vector<Slot>& slots) {
  Out o;
  o.raw(data_header(s, c)).raw(descriptor_area(s));
  // A slot's position is its record number: record n starts at the data offset plus (n - 1) times
  // the slot length. Deleted slots must therefore be listed too, or later records would be
  // renumbered.
  for (const Slot& sl : slots) {
    EXPECT_EQ(sl.image.size(), s.record_length);
    o.u8(sl.status).u32(sl.link).raw(sl.image);
  }
  return o.bytes();
}

// --- Key values --------------------------------------------------------------

Bytes key_value(const FileLayout& s, const KeyLayout& k, const Bytes& image) {
  // Builds a byte string whose plain unsigned comparison gives the key order. Each component is
  // re-encoded to sort correctly by itself, and because widths are fixed, simple concatenation
  // makes the earlier component decide first.
  Bytes v;
  for (std::uint16_t c : k.components) {
    const FieldLayout& f = s.fields[c - 1];
    Bytes part(image.begin() + f.offset, image.begin() + f.offset + f.length);
    switch (f.code) {
      case kString:
      case kPictured:
        // Folds only a to z; other bytes pass unchanged. Under this flag "Dental" and "dental"
        // give the same value and count as duplicates.
        if (k.flags & kNoCaseFlag)
          for (auto& ch : part)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<std::uint8_t>(ch - 'a' + 'A');
        break;
      case kLong:
        // Little-endian bytes do not sort by value, so the most significant byte goes first.
        // Flipping the sign bit then puts negatives below zero: 70496 becomes 80 01 13 60 and -3
        // becomes 7F FF FF FD.
        std::reverse(part.begin(), part.end());
        part[0] ^= 0x80;
        break;
      case kDecimal:
        // The top bit of the first byte marks a negative amount. Inverting all bytes clears that
        // bit and reverses the order of magnitudes: 80 00 00 05 00 becomes 7F FF FF FA FF.
        // Positive amounts get the bit set, so they sort above.
        if (part[0] & 0x80)
          for (auto& ch : part) ch = static_cast<std::uint8_t>(~ch);
        else
          part[0] |= 0x80;
        break;
      default:
        // Records a failure and carries on, so the raw bytes are still appended and the value
        // keeps its expected length.
        ADD_FAILURE() << "no encoding for code " << int{f.code};
    }
    v.insert(v.end(), part.begin(), part.end());
  }
  return v;
}

Bytes entry(std::uint32_t number, const Bytes& value) {
  Out o;
  // The number stays little-endian while the value is in sorting form. Whole entries therefore
  // cannot be compared byte by byte; the value starting at byte 4 has to be compared first.
  o.u32(number).raw(value);
  return o.bytes();
}

// Links are page numbers, with 0 for none; that works because page 0 is the file header and no
// tree page can have that number. A branch page uses the same shape, its entries naming child
// pages instead of records.
struct Page {
  std::uint32_t next = 0;
  std::uint32_t prev = 0;
  std::uint32_t parent = 0;
  std::vector<Bytes> entries;
  // Slots beyond the count that still hold bytes: (slot index, entry).
  std::vector<std::pair<std::size_t, Bytes>> stale = {};
};

Bytes key_page(const FileLayout& s, const KeyLayout& k, const Page& p) {
  // Starting from zeros matters: slots that are neither counted nor listed as stale must be
  // expected as zero bytes. A page with no entries is 512 zeros, the same as the first leaf of a
  // new key file.
  Bytes b(512, 0);
  b[0] = static_cast<std::uint8_t>(p.entries.size());
  put32(b, 1, p.next);
  put32(b, 5, p.prev);
  put32(b, 9, p.parent);
  // Slot i begins at 13 + i times the entry size, so slot 3 of a category page is at 13 + 66 = 79.
  // The two checks catch an entry of the wrong width and a slot that does not fit the page.
  auto place = [&](std::size_t slot, const Bytes& e) {
    EXPECT_EQ(e.size(), s.entry_size(k));
    EXPECT_LT(slot, s.per_page(k));
    std::copy(e.begin(), e.end(), b.begin() + 13 + static_cast<std::ptrdiff_t>(slot * s.entry_size(k)));
  };
  for (std::size_t i = 0; i < p.entries.size(); ++i) place(i, p.entries[i]);
  // Written after the counted entries and left out of the count in byte 0, so these bytes are on
  // disk without being part of the key.
  for (const auto& [slot, e] : p.stale) place(slot, e);
  return b;
}

// The defaults are a new key: one empty leaf, page 1, which is also the root and the last leaf.
// first_record and last_record are the record numbers at the two ends of the key order, not the
// smallest and largest numbers.
struct KeyHeader {
  std::uint32_t root = 1;
  std::uint32_t entries = 0;
  std::uint32_t highest_page = 1;
  std::uint32_t last_leaf = 1;
  std::uint32_t last_record = 0;
  std::uint32_t first_record = 0;
  std::uint32_t free_pages = 0;
  std::uint16_t levels = 1;
};

// Page 0 (the header, the rest zero) followed by pages 1..n.
Bytes key_file(const FileLayout& s, const KeyLayout& k, const KeyHeader& h, const std::vector<Bytes>& pages) {
  Out o;
  o.u32(h.root)
      .u32(h.entries)
      .u32(h.highest_page)
      .u32(h.last_leaf)
      .u32(h.last_record)
      .u32(h.first_record)
      .u32(h.free_pages)
      .u8(k.flags)
      .u8(s.per_page(k))
      .u8(static_cast<std::uint32_t>(k.components.size()))
      .u16(s.entry_size(k))
      .u16(h.levels);
  // The fields take 35 bytes; filling up to 512 makes page n start at n * 512. Callers must pass
  // pages in page-number order, whatever their order in the tree.
  o.zeros(512 - o.size());
  for (const Bytes& p : pages) o.raw(p);
  return o.bytes();
}

// A one-leaf key file holding the entries of the given records, in key order.
Bytes one_leaf_key_file(const FileLayout& s, const KeyLayout& k,
                        const std::vector<std::pair<std::uint32_t, Bytes>>& records,
                        std::vector<std::pair<std::size_t, Bytes>> stale = {}) {
  std::vector<Bytes> entries;
  for (const auto& [n, image] : records) entries.push_back(entry(n, key_value(s, k, image)));
  // Skips the 4-byte number to compare values, and falls back on the record number for equal ones.
  // The number is decoded first because its stored bytes are little-endian: 256 is 00 01 00 00 and
  // would sort below 1.
  std::sort(entries.begin(), entries.end(), [](const Bytes& a, const Bytes& b) {
    Bytes va(a.begin() + 4, a.end()), vb(b.begin() + 4, b.end());
    if (va != vb) return va < vb;
    return get32(a, 0) < get32(b, 0);
  });
  KeyHeader h;
  h.entries = static_cast<std::uint32_t>(entries.size());
  // An empty key keeps both record numbers at 0, and front() and back() may not be called on an
  // empty vector.
  if (!entries.empty()) {
    h.first_record = get32(entries.front(), 0);
    h.last_record = get32(entries.back(), 0);
  }
  Page p;
  p.entries = entries;
  p.stale = std::move(stale);
  // Always a single page, so the records must fit in one leaf; key_page reports an entry beyond
  // per_page.
  return key_file(s, k, h, {key_page(s, k, p)});
}

// --- Memo blocks ---------------------------------------------------------------

Bytes memo_header(std::uint32_t free_head) {
  Out o;
  // Six bytes in all, with no padding, so block n starts at 6 + (n - 1) * 256. The second field is
  // the number of the first free block, or 0.
  o.u16(0x334D).u32(free_head);
  return o.bytes();
}
Bytes memo_block(std::uint32_t next, std::string_view text) {
  // A block is 256 bytes: the number of the next block, 0 at the end of a chain, then 252 bytes of
  // text filled with blanks. The chain stores no text length.
  Out o;
  o.u32(next).text(text, 252);
  return o.bytes();
}

// Text of n characters that shows where a 252-byte cut falls.
std::string marked_text(std::size_t n, char first = 'a') {
  std::string s;
  // The letters repeat every 26 characters and 252 is not a multiple of 26, so a second block does
  // not begin like the first. With 'a' as the start, the character at index 252 is 's'.
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(first + (i % 26)));
  return s;
}

// --- Record images ---------------------------------------------------------------

Bytes category_image(std::string_view name) {
  Bytes b(18, ' ');
  put_text(b, 0, name, 18);
  return b;
}

// The raw stored bytes of the amount, given directly so that no decimal conversion enters the
// expected values. 00 00 00 12 50 is 12.50 and 80 00 00 05 00 is -5.00.
struct Cost {
  std::uint8_t b[5];
};

Bytes history_image(std::string_view id, std::string_view cat, std::int32_t date, std::string_view what,
                    Cost cost, std::string_view notes = {}) {
  // Blank filling covers text the caller leaves empty; the date and the cost are binary and are
  // written over it. The literal offsets are those of history_layout.
  Bytes b(312, ' ');
  put_text(b, 0, id, 5);
  put_text(b, 5, cat, 18);
  put32(b, 23, static_cast<std::uint32_t>(date));
  put_text(b, 27, what, 40);
  std::copy(std::begin(cost.b), std::end(cost.b), b.begin() + 67);
  put_text(b, 72, notes, 240);
  return b;
}

Bytes person_image(std::string_view last, std::string_view first, std::string_view id,
                   std::string_view ssn = "123-45-6789", std::int32_t dob = 55000) {
  // Fields without a parameter, such as the middle initial at offset 50, stay blank. One telephone
  // number is filled in and the second is left blank.
  Bytes b(224, ' ');
  put_text(b, 0, last, 30);
  put_text(b, 30, first, 20);
  put_text(b, 51, id, 5);
  put_text(b, 56, ssn, 11);
  put32(b, 67, static_cast<std::uint32_t>(dob));
  put_text(b, 116, "(555)123-4567", 13);
  return b;
}

// ---------------------------------------------------------------------------
// The test environment: an in-memory disk, a fixed clock, fatal conditions
// thrown, and the three files closed at the end.

struct FatalStop : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// GoogleTest builds a new fixture object for each test, so every test starts with an empty disk.
// The file declarations come from app and outlive the fixture, which is why the destructor has to
// close them.
class Conformance : public ::testing::Test {
 protected:
  Conformance() : use_(mem_) {
    // The date and time are pinned before any file is created, since CREATE stamps them into the
    // data header and the expected bytes use the same constants.
    rt::set_fixed_today(kToday);
    rt::set_fixed_clock_time(kNow);
    // Throwing unwinds out of the store call and lets GoogleTest report the code and message as a
    // failure of this test. The old handler is kept for the destructor to put back.
    previous_fatal_ = rt::set_fatal_handler([](int code, std::string_view message) {
      throw FatalStop("fatal " + std::to_string(code) + ": " + std::string(message));
    });
    set_data_directory("");
  }
  ~Conformance() override {
    // Also reached after a failed ASSERT has left a file open. The destructor body runs before the
    // members are destroyed, so the files are closed while mem_ is still the active file system.
    for (FileDeclaration* f : app::all_files())
      if (is_open(*f)) close(*f);
    rt::set_fatal_handler(previous_fatal_);
    rt::set_fixed_today(std::nullopt);
    rt::set_fixed_clock_time(std::nullopt);
  }

  Bytes file(const std::string& path) {
    auto b = mem_.contents(path);
    // A missing file reads as no bytes, so same_bytes reports each expected byte as "(end)". It
    // cannot tell a missing file from an empty one; a test that needs the difference must ask
    // mem_.exists.
    return b ? *b : Bytes{};
  }
  // Puts an image into the record buffer, from which ADD and PUT take the record and key lookups
  // take the key fields. The size check guards the copy; a failed ASSERT leaves only this helper,
  // not the calling test.
  static void load(FileDeclaration& f, const Bytes& image) {
    ASSERT_EQ(f.record.size(), image.size());
    std::copy(image.begin(), image.end(), f.record.begin());
  }
  static Bytes record_of(FileDeclaration& f) { return Bytes(f.record.begin(), f.record.end()); }
  static void set_memo(FileDeclaration& f, std::string_view text) {
    MemoDeclaration& m = *f.memo();
    // Blanking the whole buffer first removes text left by an earlier record. The new text must
    // not exceed m.length, because replace would then lengthen the buffer. The file must have a
    // memo, as the pointer is dereferenced unchecked.
    m.buffer.assign(m.length, ' ');
    m.buffer.replace(0, text.size(), text);
  }
  void add_record(FileDeclaration& f, const Bytes& image, std::string_view memo = {}) {
    load(f, image);
    // Files without a memo have no buffer to fill, so the memo argument is ignored for them. For
    // the person file the buffer is reset even without text, or the previous memo would be added
    // again.
    if (f.memo() != nullptr) set_memo(f, memo);
    ASSERT_EQ(add(f), err::kNone);
  }
  void delete_record(FileDeclaration& f, RecordNumber n) {
    // erase takes no record number and works on the record read last, so the get both selects the
    // record and proves that it is still there.
    ASSERT_EQ(get(f, n), err::kNone);
    ASSERT_EQ(erase(f), err::kNone);
  }

  // Declared before use_ on purpose: members are destroyed in reverse order, so the redirection
  // ends before the file system it points to goes away.
  rt::MemFileSystem mem_;
  rt::ScopedFileSystem use_;
  rt::FatalHandler previous_fatal_;
};

// ---------------------------------------------------------------------------
// 1. CREATE

TEST_F(Conformance, CreateWritesTheEmptyFilesByteForByte) {
  struct Case {
    FileDeclaration& decl;
    const FileLayout& layout;
    std::uint32_t data_offset;
  };
  const Case cases[] = {{app::medcategory(), category_layout(), 137},
                        {app::medhistory(), history_layout(), 346},
                        {app::medperson(), person_layout(), 640}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout.base);
    ASSERT_EQ(create(c.decl), err::kNone);
    EXPECT_FALSE(is_open(c.decl));

    // With zeroed counters and no slots the file consists of header and descriptors only, so its
    // length must equal the data offset: 137, 346 and 640.
    Bytes want = data_file(c.layout, {}, {});
    EXPECT_EQ(want.size(), c.data_offset);  // the worked sizes of the description
    EXPECT_TRUE(same_bytes(c.layout.data_path(), want, file(c.layout.data_path())));

    for (unsigned n = 1; n <= c.layout.keys.size(); ++n) {
      // A new key file is 1024 bytes: the header page and one empty leaf, which the default
      // KeyHeader already names as the root.
      Bytes key = key_file(c.layout, c.layout.keys[n - 1], {}, {Bytes(512, 0)});
      EXPECT_TRUE(same_bytes(c.layout.key_path(n), key, file(c.layout.key_path(n))));
    }
    if (c.layout.memo_name.empty())
      EXPECT_FALSE(mem_.exists(c.layout.memo_path()));
    else
      EXPECT_TRUE(same_bytes(c.layout.memo_path(), memo_header(0), file(c.layout.memo_path())));
  }
  // Spot checks of the descriptor bytes that the table above builds, against
  // the literal values of the description.
  Bytes h = file("MEDHISTO.DAT");
  // Stops the test before the fixed indexes below could read outside a file that is too short.
  ASSERT_GE(h.size(), 346u);
  // COST is the fifth field, so four 27-byte descriptors precede it. Within a descriptor the digit
  // count is at 1 + 16 + 2 + 2 = 21 and the places at 22.
  const std::size_t cost = 85 + 4 * 27;
  EXPECT_EQ(h[cost], kDecimal);
  EXPECT_EQ(h[cost + 21], 7);  // digits before the point of a 5-byte DECIMAL with 2 places
  EXPECT_EQ(h[cost + 22], 2);
  // Skips six field descriptors and two keys of 31 bytes (19 + 2 * 6), then the component count of
  // the third key. The 16-byte cut drops the final R of the name.
  EXPECT_EQ(std::string(h.begin() + 85 + 6 * 27 + 31 + 31 + 1, h.begin() + 85 + 6 * 27 + 31 + 31 + 17),
            "MHF:CATEGORYORDE");
  Bytes p = file("MEDPERSO.DAT");
  ASSERT_GE(p.size(), 640u);
  EXPECT_EQ(std::string(p.begin() + 85 + 11 * 27 + 1, p.begin() + 85 + 11 * 27 + 17), "MPF:INSURANCENUM");
  // Byte 25 of a descriptor is the low byte of the picture number, after two reserved bytes.
  EXPECT_EQ(p[85 + 9 * 27 + 25], 2);  // the second telephone shares picture 2
  // The pictures begin after 85 header bytes, 17 * 27 = 459 bytes of fields and 62 bytes of keys,
  // which is 606. The first one takes 16 bytes, so the second starts at 622.
  EXPECT_EQ(p[606], 14);              // "P###-##-####P" + NUL
  EXPECT_EQ(p[622], 16);              // "P(###)###-####P" + NUL
}

// ---------------------------------------------------------------------------
// 2. Writes

TEST_F(Conformance, CategoryAddAndDeleteBytes) {
  const FileLayout& s = category_layout();
  const KeyLayout& k = s.keys[0];
  FileDeclaration& f = app::medcategory();
  ASSERT_EQ(create(f), err::kNone);
  ASSERT_EQ(open(f), err::kNone);

  // Mixed case makes the order depend on folding: compared as raw bytes, "allergy" would come
  // after "Vision".
  const Bytes dental = category_image("Dental"), allergy = category_image("allergy"),
              vision = category_image("Vision"), cardio = category_image("Cardio");
  add_record(f, dental);   // 1
  add_record(f, allergy);  // 2
  add_record(f, vision);   // 3
  add_record(f, cardio);   // 4

  auto e = [&](std::uint32_t n, const Bytes& image) { return entry(n, key_value(s, k, image)); };
  // Checks the local encoder against a literal, so a mistake in it is not hidden by being used in
  // the expected pages as well.
  EXPECT_EQ(key_value(s, k, allergy), category_image("ALLERGY"));

  EXPECT_TRUE(same_bytes("after ADD: data",
                         data_file(s, {.slots = 4, .highest = 4, .lowest = 1},
                                   {{0x01, 0, dental}, {0x01, 0, allergy}, {0x01, 0, vision}, {0x01, 0, cardio}}),
                         file("MEDCATEG.DAT")));
  // In key order the records are 2, 4, 1, 3, so the header names 2 as first and 3 as last,
  // although 1 and 4 are the extreme record numbers.
  EXPECT_TRUE(same_bytes(
      "after ADD: key",
      key_file(s, k, {.entries = 4, .last_record = 3, .first_record = 2},
               {key_page(s, k, {.entries = {e(2, allergy), e(4, cardio), e(1, dental), e(3, vision)}})}),
      file("MEDCATEG.K01")));

  // Record 1 (DENTAL, inside the page, the lowest written): the entries
  // above it move down and the slot after the new count keeps a copy of the
  // last one; the lowest written moves up to record 2.
  delete_record(f, 1);
  // The deleted slot keeps its image and its link is 0, since no record had been deleted before
  // it. Its number goes into the header as the start of the chain.
  EXPECT_TRUE(same_bytes("after DELETE 1: data",
                         data_file(s, {.slots = 4, .deleted = 1, .highest = 4, .lowest = 2, .free_head = 1},
                                   {{0x11, 0, dental}, {0x01, 0, allergy}, {0x01, 0, vision}, {0x01, 0, cardio}}),
                         file("MEDCATEG.DAT")));
  // The count falls to 3 while slot index 3 still holds VISION, so that entry is on the page
  // twice, once counted and once not.
  EXPECT_TRUE(same_bytes("after DELETE 1: key",
                         key_file(s, k, {.entries = 3, .last_record = 3, .first_record = 2},
                                  {key_page(s, k,
                                            {.entries = {e(2, allergy), e(4, cardio), e(3, vision)},
                                             .stale = {{3, e(3, vision)}}})}),
                         file("MEDCATEG.K01")));

  // Record 3 (VISION, the last entry of the page): its slot is zeroed; the
  // older copy further up stays. The deleted chain now runs 3 -> 1.
  delete_record(f, 3);
  // Record 4 (CARDIO, now the last entry, and the highest written): the
  // highest written moves down past deleted record 3 to record 2.
  delete_record(f, 4);
  // Each new deletion goes to the front: 4 links to 3 and 3 links to 1, whose link is 0. Record 2
  // is the only one left, so it is both highest and lowest.
  EXPECT_TRUE(same_bytes("after DELETE 3, 4: data",
                         data_file(s, {.slots = 4, .deleted = 3, .highest = 2, .lowest = 2, .free_head = 4},
                                   {{0x11, 0, dental}, {0x01, 0, allergy}, {0x11, 1, vision}, {0x11, 3, cardio}}),
                         file("MEDCATEG.DAT")));
  // Both deletes removed the last counted entry, so slot indexes 2 and then 1 were zeroed. Index 3
  // was beyond the count each time and kept its VISION copy.
  EXPECT_TRUE(same_bytes(
      "after DELETE 3, 4: key",
      key_file(s, k, {.entries = 1, .last_record = 2, .first_record = 2},
               {key_page(s, k, {.entries = {e(2, allergy)}, .stale = {{3, e(3, vision)}}})}),
      file("MEDCATEG.K01")));
  // Four slots less three deleted ones.
  EXPECT_EQ(records(f), 1u);
}

TEST_F(Conformance, HistoryKeysEncodeDatesAndKeepDuplicatesByRecordNumber) {
  const FileLayout& s = history_layout();
  FileDeclaration& f = app::medhistory();
  ASSERT_EQ(create(f), err::kNone);
  ASSERT_EQ(open(f), err::kNone);

  // Records 1 and 3 agree in person, date and folded category, so they are equal in each key and
  // only the record number orders them. Record 4 has a negative date, which has to sort below the
  // zero date of record 2.
  const std::vector<Bytes> images = {
      history_image("00002", "Dental", 70496, "Cleaning", {{0x00, 0x00, 0x00, 0x12, 0x50}}),
      history_image("00001", "vision", 0, "Glasses", {{0x01, 0x23, 0x45, 0x67, 0x89}}),
      history_image("00002", "dental", 70496, "Filling", {{0, 0, 0, 0, 0}}, "same person, date, category"),
      history_image("00001", "Allergy", -3, "Refund", {{0x80, 0x00, 0x00, 0x05, 0x00}}),
  };
  for (const Bytes& im : images) add_record(f, im);

  // Literal encodings: LONG big-endian with the top bit inverted.
  EXPECT_EQ(key_value(s, s.keys[1], images[0]),
            (Bytes{0x80, 0x01, 0x13, 0x60, 'D', 'E', 'N', 'T', 'A', 'L', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                   ' ', ' ', ' '}));
  const Bytes negative = key_value(s, s.keys[1], images[3]);
  EXPECT_EQ(Bytes(negative.begin(), negative.begin() + 4), (Bytes{0x7F, 0xFF, 0xFF, 0xFD}));

  std::vector<Slot> slots;
  std::vector<std::pair<std::uint32_t, Bytes>> numbered;
  for (std::uint32_t i = 0; i < images.size(); ++i) {
    slots.push_back({0x01, 0, images[i]});
    numbered.emplace_back(i + 1, images[i]);
  }
  EXPECT_TRUE(same_bytes("data", data_file(s, {.slots = 4, .highest = 4, .lowest = 1}, slots), file("MEDHISTO.DAT")));
  // The same four records are sorted anew under each key, so a wrong component order shows up in
  // one key file without affecting the others.
  for (unsigned n = 1; n <= 3; ++n) {
    SCOPED_TRACE(s.keys[n - 1].name);
    EXPECT_TRUE(same_bytes(s.key_path(n), one_leaf_key_file(s, s.keys[n - 1], numbered), file(s.key_path(n))));
  }
  // The order these pages hold, stated plainly for the first key: (00001,-3)
  // 4, (00001,0) 2, (00002,70496) 1 then 3.
  Bytes k1 = file("MEDHISTO.K01");
  ASSERT_EQ(k1.size(), 1024u);
  std::vector<std::uint32_t> order;
  // Byte 512 is the entry count of page 1. The two 13s are different things: the first is the page
  // head, the second the entry size of this key, 4 + 5 + 4.
  for (std::size_t i = 0; i < k1[512]; ++i) order.push_back(get32(k1, 512 + 13 + i * 13));
  EXPECT_EQ(order, (std::vector<std::uint32_t>{4, 2, 1, 3}));

  // PUT of a field outside every key: status bit 0x04, the image, and nothing
  // else on disk (the header stays as it was, no key file is touched).
  const Bytes before = file("MEDHISTO.DAT");
  const Bytes header_before(before.begin(), before.begin() + 85);
  // Taken before the PUT, so that the later comparison proves the key files untouched and not
  // merely equivalent.
  const Bytes keys_before[3] = {file(s.key_path(1)), file(s.key_path(2)), file(s.key_path(3))};
  ASSERT_EQ(get(f, RecordNumber{2}), err::kNone);
  Bytes changed = images[1];
  // Offset 27 is MHF:WHAT, which no key uses. A change to the person, category or date would have
  // to move key entries as well.
  put_text(changed, 27, "Contact lenses", 40);
  // Must follow the get, which fills the record buffer with the stored image and would overwrite
  // the change.
  load(f, changed);
  ASSERT_EQ(put(f), err::kNone);
  // 0x05 is the written bit 0x01 with the changed bit 0x04 added.
  slots[1] = {0x05, 0, changed};
  Bytes after = file("MEDHISTO.DAT");
  EXPECT_TRUE(same_bytes("data after PUT", data_file(s, {.slots = 4, .highest = 4, .lowest = 1}, slots), after));
  EXPECT_TRUE(same_bytes("header after PUT", header_before, Bytes(after.begin(), after.begin() + 85)));
  for (unsigned n = 1; n <= 3; ++n) EXPECT_TRUE(same_bytes(s.key_path(n), keys_before[n - 1], file(s.key_path(n))));
}

TEST_F(Conformance, PersonMemoBlocksAndTheirFreeList) {
  const FileLayout& s = person_layout();
  FileDeclaration& f = app::medperson();
  ASSERT_EQ(create(f), err::kNone);
  ASSERT_EQ(open(f), err::kNone);

  // smith2 has the same folded name as smith but another person number. The name key includes that
  // number, so the values stay distinct in a key without the duplicate flag.
  const Bytes smith = person_image("Smith", "John", "00001"), adams = person_image("adams", "Mary", "00002"),
              jones = person_image("Jones", "Ann", "00003"), brown = person_image("Brown", "Lee", "00004"),
              smith2 = person_image("smith", "john", "00005");
  // The two lengths sit on either side of the block limit: 252 characters fill one block exactly
  // and must not start a second, while 253 put a single character into one.
  const std::string m253 = marked_text(253), m252 = marked_text(252, 'A');
  add_record(f, smith, m253);                                     // 1: blocks 1 -> 2
  add_record(f, adams, m252);                                     // 2: block 3
  add_record(f, jones, "Allergic to penicillin\r\n\t \r\n\v\f");  // 3: block 4, trailing white space cut
  add_record(f, brown, "");                                       // 4: no memo

  EXPECT_TRUE(same_bytes("memo after ADD",
                         Out()
                             .raw(memo_header(0))
                             .raw(memo_block(2, m253.substr(0, 252)))
                             .raw(memo_block(0, m253.substr(252)))
                             .raw(memo_block(0, m252))
                             .raw(memo_block(0, "Allergic to penicillin"))
                             .bytes(),
                         file("MEDPERSO.MEM")));
  // The link of a live slot names its first memo block: 1, 3 and 4, and 0 for the record without a
  // memo.
  EXPECT_TRUE(same_bytes(
      "data after ADD",
      data_file(s, {.slots = 4, .highest = 4, .lowest = 1},
                {{0x01, 1, smith}, {0x01, 3, adams}, {0x01, 4, jones}, {0x01, 0, brown}}),
      file("MEDPERSO.DAT")));
  const KeyLayout &by_name = s.keys[0], &by_number = s.keys[1];
  auto e = [&](const KeyLayout& k, std::uint32_t n, const Bytes& im) { return entry(n, key_value(s, k, im)); };
  EXPECT_TRUE(same_bytes("names after ADD",
                         one_leaf_key_file(s, by_name, {{1, smith}, {2, adams}, {3, jones}, {4, brown}}),
                         file("MEDPERSO.K01")));

  // DELETE frees the chain onto the free list: first record 3's block 4,
  // then record 1's blocks 1 -> 2, whose last block now names 4.
  delete_record(f, 3);
  delete_record(f, 1);
  // Freeing puts a whole chain in front of the list, which now runs 1 -> 2 -> 4. Only the next
  // numbers change, so the freed blocks still hold their text.
  EXPECT_TRUE(same_bytes("memo after DELETE",
                         Out()
                             .raw(memo_header(1))
                             .raw(memo_block(2, m253.substr(0, 252)))
                             .raw(memo_block(4, m253.substr(252)))
                             .raw(memo_block(0, m252))
                             .raw(memo_block(0, "Allergic to penicillin"))
                             .bytes(),
                         file("MEDPERSO.MEM")));

  // A new two-block memo takes blocks 1 and 2 from the head of the free
  // list; the file does not grow and the head moves on to block 4.
  const std::string m300 = marked_text(300, 'A');
  add_record(f, smith2, m300);  // 5
  // Block 2 pointed on to free block 4 and must now hold 0; otherwise reading the new memo would
  // run on into a free block.
  EXPECT_TRUE(same_bytes("memo after reuse",
                         Out()
                             .raw(memo_header(4))
                             .raw(memo_block(2, m300.substr(0, 252)))
                             .raw(memo_block(0, m300.substr(252)))
                             .raw(memo_block(0, m252))
                             .raw(memo_block(0, "Allergic to penicillin"))
                             .bytes(),
                         file("MEDPERSO.MEM")));
  // ADD appends slot 5 even though slots 1 and 3 are deleted, so slots rises to 5 while deleted
  // stays at 2. The link of record 1 used to name memo block 1 and now names deleted record 3.
  EXPECT_TRUE(same_bytes("data after DELETE and reuse",
                         data_file(s, {.slots = 5, .deleted = 2, .highest = 5, .lowest = 2, .free_head = 1},
                                   {{0x11, 3, smith}, {0x01, 3, adams}, {0x11, 0, jones}, {0x01, 0, brown},
                                    {0x01, 1, smith2}}),
                         file("MEDPERSO.DAT")));
  // Names: ADAMS 2, BROWN 4, JONES 3, SMITH 1 -> delete JONES (inside: copy
  // of SMITH 1 after the count), delete SMITH 1 (last: zeroed), add SMITH 5
  // at the end (the old copy beyond it stays).
  EXPECT_TRUE(same_bytes(
      "names after DELETE and reuse",
      key_file(s, by_name, {.entries = 3, .last_record = 5, .first_record = 2},
               {key_page(s, by_name,
                         {.entries = {e(by_name, 2, adams), e(by_name, 4, brown), e(by_name, 5, smith2)},
                          .stale = {{3, e(by_name, 1, smith)}}})}),
      file("MEDPERSO.K01")));
  // Numbers: 1 2 3 4 -> delete 3 (copy of 4 at slot 3), delete 1 (first of
  // the tree: copy of 4 at slot 2), add 5 at slot 2.
  EXPECT_TRUE(same_bytes(
      "numbers after DELETE and reuse",
      key_file(s, by_number, {.entries = 3, .last_record = 5, .first_record = 2},
               {key_page(s, by_number,
                         {.entries = {e(by_number, 2, adams), e(by_number, 4, brown), e(by_number, 5, smith2)},
                          .stale = {{3, e(by_number, 4, brown)}}})}),
      file("MEDPERSO.K02")));

  // PUT of a shorter memo writes it into the head of the free list (block
  // 4), then frees the old chain 1 -> 2 whole; the record's link names the
  // new block and it gains status bit 0x04.
  ASSERT_EQ(get(f, RecordNumber{5}), err::kNone);
  // The buffer is as long as the declared memo and filled with blanks, so only its first 300
  // characters are compared.
  ASSERT_EQ(f.memo()->buffer.substr(0, 300), m300);
  set_memo(f, "short");
  ASSERT_EQ(put(f), err::kNone);
  // The order of the two steps is visible here. Had the old chain been freed first, "short" would
  // have landed in block 1. Block 4 was the last free block, so the list was empty when 1 -> 2 was
  // freed, and block 2 ends it with 0.
  EXPECT_TRUE(same_bytes("memo after shortening PUT",
                         Out()
                             .raw(memo_header(1))
                             .raw(memo_block(2, m300.substr(0, 252)))
                             .raw(memo_block(0, m300.substr(252)))
                             .raw(memo_block(0, m252))
                             .raw(memo_block(0, "short"))
                             .bytes(),
                         file("MEDPERSO.MEM")));
  const Bytes data = file("MEDPERSO.DAT");
  // Still five slots: PUT rewrites the record in place. The fifth starts at 640 + 4 * 229 = 1556,
  // with its status there and its link from the next byte on.
  ASSERT_EQ(data.size(), 640u + 5 * 229);
  EXPECT_EQ(data[640 + 4 * 229], 0x05);
  EXPECT_EQ(get32(data, 640 + 4 * 229 + 1), 4u);
}

// A full root leaf splits into a new root and a new last leaf; a value below
// every entry then moves the full leftmost leaf's last entry to its sibling.
TEST_F(Conformance, CategoryTreeGrowsAsDescribed) {
  const FileLayout& s = category_layout();
  const KeyLayout& k = s.keys[0];
  // The number of records below depends on this: 22 fill the leaf exactly and the 23rd forces the
  // split.
  ASSERT_EQ(s.per_page(k), 22);
  FileDeclaration& f = app::medcategory();
  ASSERT_EQ(create(f), err::kNone);
  ASSERT_EQ(open(f), err::kNone);
  std::vector<Bytes> images;
  for (int i = 1; i <= 23; ++i) {
    // The leading zero makes text order equal record order; without it "Item10" would sort before
    // "Item2".
    images.push_back(category_image("Item" + std::string(i < 10 ? "0" : "") + std::to_string(i)));
    add_record(f, images.back());
  }
  auto e = [&](std::uint32_t n) { return entry(n, key_value(s, k, images[n - 1])); };
  // A separator pairs a child page number with the value of the last entry in that child.
  auto sep = [&](std::uint32_t page, std::uint32_t n) { return entry(page, key_value(s, k, images[n - 1])); };
  std::vector<Bytes> first22;
  for (std::uint32_t n = 1; n <= 22; ++n) first22.push_back(e(n));
  // The split is not an even one: page 1 keeps its 22 entries and page 3 receives only the new
  // one. Page 2 becomes the root above them, so the leaves are linked 1 -> 3. The entry count of
  // 23 covers records, not separators.
  EXPECT_TRUE(same_bytes(
      "after 23 ascending ADDs",
      key_file(s, k,
               {.root = 2, .entries = 23, .highest_page = 3, .last_leaf = 3, .last_record = 23, .first_record = 1,
                .levels = 2},
               {key_page(s, k, {.next = 3, .parent = 2, .entries = first22}),
                key_page(s, k, {.entries = {sep(1, 22), sep(3, 23)}}),
                key_page(s, k, {.prev = 1, .parent = 2, .entries = {e(23)}})}),
      file("MEDCATEG.K01")));

  images.push_back(category_image("Aardvark"));
  add_record(f, images.back());  // 24
  // Record 24 takes the first place and pushes entry 22 out, so the leaf remains at 22 entries.
  std::vector<Bytes> left = {e(24)};
  for (std::uint32_t n = 1; n <= 21; ++n) left.push_back(e(n));
  // Entry 22 fits into page 3, so no page is added. The separator of page 1 drops from record 22
  // to 21, that of page 3 stays at 23, and the first record becomes 24.
  EXPECT_TRUE(same_bytes(
      "after an ADD below every entry",
      key_file(s, k,
               {.root = 2, .entries = 24, .highest_page = 3, .last_leaf = 3, .last_record = 23, .first_record = 24,
                .levels = 2},
               {key_page(s, k, {.next = 3, .parent = 2, .entries = left}),
                key_page(s, k, {.entries = {sep(1, 21), sep(3, 23)}}),
                key_page(s, k, {.prev = 1, .parent = 2, .entries = {e(22), e(23)}})}),
      file("MEDCATEG.K01")));
}

// ---------------------------------------------------------------------------
// 3. Files written by another implementation

// Reads the key order with NEXT (or PREVIOUS) until error 33.
std::vector<RecordNumber> walk(FileDeclaration& f, bool forward = true) {
  // Collects record numbers from the current position, so the caller has to set an order first and
  // again before each further walk.
  std::vector<RecordNumber> out;
  // The limit ends the loop if the page links under test form a circle; the overlong list then
  // fails the caller's comparison.
  for (int guard = 0; guard < 100; ++guard) {
    ErrorCode e = forward ? next(f) : previous(f);
    if (e != err::kNone) {
      EXPECT_EQ(e, err::kRecordNotAvailable);
      break;
    }
    out.push_back(pointer(f));
  }
  return out;
}

// A category file of six slots (slot 4 deleted) whose key is a two-level
// tree: root page 3 over the leaves 2 (leftmost) and 1, and a stale entry
// beyond the count in page 1 that a reader must ignore.
class HandBuiltCategories : public Conformance {
 protected:
  // Runs after the Conformance constructor, so the files go straight onto the in-memory disk. They
  // must be there before a test opens the declaration.
  void SetUp() override {
    const FileLayout& s = category_layout();
    const KeyLayout& k = s.keys[0];
    names_ = {"Vision", "dental", "Allergy", "Old", "Cardiology", "eyes"};
    for (const auto& n : names_) images_.push_back(category_image(n));
    std::vector<Slot> slots;
    // Index 3 is record 4, "Old". It keeps its image as a deleted slot and has no entry in the key
    // tree.
    for (std::size_t i = 0; i < images_.size(); ++i) slots.push_back({std::uint8_t(i == 3 ? 0x11 : 0x01), 0, images_[i]});
    mem_.add_file("MEDCATEG.DAT",
                  data_file(s, {.slots = 6, .deleted = 1, .highest = 6, .lowest = 1, .free_head = 4}, slots));
    mem_.add_file("MEDCATEG.K01", key_file(s, k, tree_header(), tree_pages(false)));
  }
  // Needs images_[n - 1] to exist, so e(7) may be used only after a test has appended a seventh
  // image.
  Bytes e(std::uint32_t n) const { return entry(n, key_value(category_layout(), category_layout().keys[0], images_[n - 1])); }
  Bytes sep(std::uint32_t page, std::uint32_t n) const {
    return entry(page, key_value(category_layout(), category_layout().keys[0], images_[n - 1]));
  }
  // The last leaf is page 1 although it has the lowest page number, so a reader has to follow the
  // links and not the page numbers. The five entries are the live records; the two separators are
  // not counted.
  KeyHeader tree_header() const {
    return {.root = 3, .entries = 5, .highest_page = 3, .last_leaf = 1, .last_record = 1, .first_record = 3,
            .levels = 2};
  }
  // Key order: ALLERGY 3, CARDIOLOGY 5, DENTAL 2 | EYES 6, VISION 1.
  std::vector<Bytes> tree_pages(bool with_zoology) const {
    const FileLayout& s = category_layout();
    const KeyLayout& k = s.keys[0];
    // Sorts above VISION and sits directly after the two counted entries. A reader that ignored
    // the count would return record 4 for "ZZZ" or at the end of a walk.
    Bytes stale = entry(4, key_value(s, k, category_image("ZZZ")));
    Page right{.next = 0, .prev = 2, .parent = 3, .entries = {e(6), e(1)}, .stale = {{2, stale}}};
    // DENTAL is the last value in page 2 and VISION the last in page 1, so a value up to DENTAL is
    // sought in page 2 and a larger one in page 1.
    Page root{.entries = {sep(2, 2), sep(1, 1)}};
    if (with_zoology) {
      right.entries.push_back(e(7));
      // The new entry goes into slot index 2, exactly where the stale bytes were, so they must no
      // longer be expected.
      right.stale.clear();
      root.entries[1] = sep(1, 7);
    }
    // Returned by page number, as key_file needs them: page 1 is the right leaf, page 2 the left
    // one and page 3 the root.
    return {key_page(s, k, right), key_page(s, k, {.next = 1, .prev = 0, .parent = 3, .entries = {e(3), e(5), e(2)}}),
            key_page(s, k, root)};
  }
  std::string name() const {
    FileDeclaration& f = app::medcategory();
    std::string t(f.record.begin(), f.record.end());
    // Removes the trailing blanks. For an all-blank record find_last_not_of gives npos, and adding
    // 1 wraps to 0, so the result is an empty string.
    return t.substr(0, t.find_last_not_of(' ') + 1);
  }
  std::vector<std::string> names_;
  std::vector<Bytes> images_;
};

TEST_F(HandBuiltCategories, GetSetAndNextAcrossLeaves) {
  FileDeclaration& f = app::medcategory();
  KeyDeclaration& k = app::key("MCF:MEDCATORDER");
  ASSERT_EQ(open(f), err::kNone);
  // Six slots less one deleted record; the key agrees with its own count of 5.
  EXPECT_EQ(records(f), 5u);
  EXPECT_EQ(records(f, k), 5u);

  struct Lookup {
    const char* typed;
    ErrorCode error;
    RecordNumber record;
  };
  // The found names differ in case from the stored ones or lie in different leaves. "Old" exists
  // only in a deleted slot and "ZZZ" only in the stale entry, so neither may be found.
  for (const Lookup& l : {Lookup{"cardiology", err::kNone, 5}, Lookup{"EYES", err::kNone, 6},
                          Lookup{"Dental", err::kNone, 2}, Lookup{"Vision", err::kNone, 1},
                          Lookup{"Old", err::kRecordNotFound, 0}, Lookup{"ZZZ", err::kRecordNotFound, 0}}) {
    SCOPED_TRACE(l.typed);
    load(f, category_image(l.typed));
    ASSERT_EQ(get(f, k), l.error);
    if (l.error == err::kNone) {
      EXPECT_EQ(pointer(f), l.record);
      EXPECT_EQ(name(), names_[l.record - 1]);
    }
  }

  ASSERT_EQ(set_key_order(f, k), err::kNone);
  EXPECT_EQ(walk(f), (std::vector<RecordNumber>{3, 5, 2, 6, 1}));
  EXPECT_TRUE(eof(f));
  // Setting the order again discards the position the forward walk left at the end, so that
  // PREVIOUS starts from the last entry.
  ASSERT_EQ(set_key_order(f, k), err::kNone);
  EXPECT_EQ(walk(f, false), (std::vector<RecordNumber>{1, 6, 2, 5, 3}));

  // DZ is greater than DENTAL, the separator of page 2, so the search goes to page 1 and stops
  // before EYES.
  load(f, category_image("dz"));  // between DENTAL and EYES: starts in the second leaf
  ASSERT_EQ(set_key_order_by_value(f, k), err::kNone);
  EXPECT_EQ(walk(f), (std::vector<RecordNumber>{6, 1}));

  // The fourth entry in key order 3, 5, 2, 6, 1 is record 6, the first one of the second leaf, so
  // the count has to carry over from page 2.
  ASSERT_EQ(get_ordinal(f, k, 4), err::kNone);
  EXPECT_EQ(pointer(f), 6u);

  ASSERT_EQ(set_record_order(f), err::kNone);
  EXPECT_EQ(walk(f), (std::vector<RecordNumber>{1, 2, 3, 5, 6}));  // deleted slot 4 passed over
  EXPECT_EQ(get(f, RecordNumber{4}), err::kRecordNotFound);

  // Reading wrote nothing back.
  ASSERT_EQ(close(f), err::kNone);
  std::vector<Slot> slots;
  for (std::size_t i = 0; i < images_.size(); ++i) slots.push_back({std::uint8_t(i == 3 ? 0x11 : 0x01), 0, images_[i]});
  EXPECT_TRUE(same_bytes(
      "data", data_file(category_layout(), {.slots = 6, .deleted = 1, .highest = 6, .lowest = 1, .free_head = 4}, slots),
      file("MEDCATEG.DAT")));
  EXPECT_TRUE(same_bytes("key", key_file(category_layout(), category_layout().keys[0], tree_header(), tree_pages(false)),
                         file("MEDCATEG.K01")));
}

TEST_F(HandBuiltCategories, AddToTheTreeLandsWhereTheFormatSays) {
  FileDeclaration& f = app::medcategory();
  ASSERT_EQ(open(f), err::kNone);
  // Appended before tree_pages(true) is called, which reads this image through e(7).
  images_.push_back(category_image("Zoology"));
  // Above every entry: appended to the last leaf (it has room, over the
  // stale slot), and that leaf's separator in the root takes its value.
  add_record(f, images_[6]);
  std::vector<Slot> slots;
  for (std::size_t i = 0; i < images_.size(); ++i) slots.push_back({std::uint8_t(i == 3 ? 0x11 : 0x01), 0, images_[i]});
  // The record becomes slot 7 and deleted slot 4 is not reused, so free_head stays 4 and deleted
  // stays 1.
  EXPECT_TRUE(same_bytes(
      "data", data_file(category_layout(), {.slots = 7, .deleted = 1, .highest = 7, .lowest = 1, .free_head = 4}, slots),
      file("MEDCATEG.DAT")));
  // Only the count and the last record change. The leaf had room, so root, levels, highest page
  // and last leaf remain as they were built.
  KeyHeader h = tree_header();
  h.entries = 6;
  h.last_record = 7;
  EXPECT_TRUE(same_bytes("key", key_file(category_layout(), category_layout().keys[0], h, tree_pages(true)),
                         file("MEDCATEG.K01")));

  ASSERT_EQ(set_key_order(f, app::key("MCF:MEDCATORDER")), err::kNone);
  // Record 7 follows VISION, and the ZZZ entry it replaced does not appear.
  EXPECT_EQ(walk(f), (std::vector<RecordNumber>{3, 5, 2, 6, 1, 7}));
}

// History entries in a two-level first key whose equal values (same person
// and date) straddle the two leaves; the other keys are single leaves.
TEST_F(Conformance, HandBuiltHistoryIsReadInEveryKeyOrder) {
  const FileLayout& s = history_layout();
  // Records 1 and 3 share person and date, so these two equal values can be placed in different
  // leaves of the first key.
  const std::vector<Bytes> images = {
      history_image("00002", "Dental", 70496, "Cleaning", {{0x00, 0x00, 0x00, 0x12, 0x50}}),
      history_image("00001", "vision", 0, "Glasses", {{0x01, 0x23, 0x45, 0x67, 0x89}}),
      history_image("00002", "dental", 70496, "Filling", {{0, 0, 0, 0, 0}}),
      history_image("00001", "Allergy", -3, "Refund", {{0x80, 0x00, 0x00, 0x05, 0x00}}),
  };
  std::vector<Slot> slots;
  std::vector<std::pair<std::uint32_t, Bytes>> numbered;
  for (std::uint32_t i = 0; i < images.size(); ++i) {
    slots.push_back({0x01, 0, images[i]});
    numbered.emplace_back(i + 1, images[i]);
  }
  mem_.add_file("MEDHISTO.DAT", data_file(s, {.slots = 4, .highest = 4, .lowest = 1}, slots));
  const KeyLayout& by_person = s.keys[0];
  auto e = [&](std::uint32_t n) { return entry(n, key_value(s, by_person, images[n - 1])); };
  // (00001,-3) 4, (00001,0) 2, (00002,70496) 1 | (00002,70496) 3
  mem_.add_file("MEDHISTO.K01",
                key_file(s, by_person,
                         {.root = 1, .entries = 4, .highest_page = 3, .last_leaf = 3, .last_record = 3,
                          .first_record = 4, .levels = 2},
                         {key_page(s, by_person, {.entries = {entry(2, key_value(s, by_person, images[0])),
                                                              entry(3, key_value(s, by_person, images[2]))}}),
                          key_page(s, by_person, {.next = 3, .parent = 1, .entries = {e(4), e(2), e(1)}}),
                          key_page(s, by_person, {.prev = 2, .parent = 1, .entries = {e(3)}})}));
  // The date and category keys need no tree for this test; their entries are sorted here by value
  // and then record number.
  mem_.add_file("MEDHISTO.K02", one_leaf_key_file(s, s.keys[1], numbered));
  mem_.add_file("MEDHISTO.K03", one_leaf_key_file(s, s.keys[2], numbered));

  FileDeclaration& f = app::medhistory();
  ASSERT_EQ(open(f), err::kNone);
  KeyDeclaration& persid = app::key("MHF:PERSIDORDER");

  // The first of equal values is the lower record number, in the left leaf.
  load(f, history_image("00002", "", 70496, "", {{0, 0, 0, 0, 0}}));
  // Only the person and date given above count for this key. Both root separators equal the sought
  // value, so the search has to take the first of them to reach record 1 in page 2.
  ASSERT_EQ(get(f, persid), err::kNone);
  EXPECT_EQ(pointer(f), 1u);
  EXPECT_EQ(record_of(f), images[0]);  // the cost bytes 00 00 00 12 50 among them
  // Uses the record just read as the starting value; its key equals the one looked up. The walk
  // then has to cross from page 2 to page 3 to find the second duplicate.
  ASSERT_EQ(set_key_order_by_value(f, persid), err::kNone);
  EXPECT_EQ(walk(f), (std::vector<RecordNumber>{1, 3}));

  struct Order {
    const char* key;
    std::vector<RecordNumber> records;
  };
  // By date the order is -3, 0, then the two equal dates, with DENTAL in both. By category it is
  // ALLERGY 4, DENTAL 1 and 3, VISION 2.
  for (const Order& o : {Order{"MHF:PERSIDORDER", {4, 2, 1, 3}}, Order{"MHF:DATEORDER", {4, 2, 1, 3}},
                         Order{"MHF:CATEGORYORDER", {4, 1, 3, 2}}}) {
    SCOPED_TRACE(o.key);
    ASSERT_EQ(set_key_order(f, app::key(o.key)), err::kNone);
    EXPECT_EQ(walk(f), o.records);
    ASSERT_EQ(set_key_order(f, app::key(o.key)), err::kNone);
    // Exactly the reverse, so duplicates come out with the higher record number first when walking
    // back.
    std::vector<RecordNumber> back(o.records.rbegin(), o.records.rend());
    EXPECT_EQ(walk(f, false), back);
  }
  ASSERT_EQ(get(f, RecordNumber{4}), err::kNone);
  EXPECT_EQ(record_of(f), images[3]);
}

// A person file with a memo chain whose blocks lie out of order (3 -> 1), a
// NUL inside the text, and a free block; a new memo takes the free block.
TEST_F(Conformance, HandBuiltPersonMemoIsReadAndItsFreeBlockReused) {
  const FileLayout& s = person_layout();
  const Bytes ann = person_image("Carter", "Ann", "00007"), bob = person_image("baker", "Bob", "00003");
  mem_.add_file("MEDPERSO.DAT", data_file(s, {.slots = 2, .highest = 2, .lowest = 1}, {{0x01, 3, ann}, {0x01, 0, bob}}));
  mem_.add_file("MEDPERSO.K01", one_leaf_key_file(s, s.keys[0], {{1, ann}, {2, bob}}));
  mem_.add_file("MEDPERSO.K02", one_leaf_key_file(s, s.keys[1], {{1, ann}, {2, bob}}));
  // The first block is full to its last byte, so the second text has to follow at index 252
  // without a gap.
  std::string first = marked_text(252);
  first[10] = '\0';
  const std::string second = "second part";
  const Bytes free_block = memo_block(0, "old text of a freed memo");
  // Block 1 holds the end of the memo, block 2 is free and block 3 holds the beginning. Record 1
  // links to 3, so reading the blocks in file order would give the text in the wrong order.
  mem_.add_file("MEDPERSO.MEM",
                Out().raw(memo_header(2)).raw(memo_block(0, second)).raw(free_block).raw(memo_block(1, first)).bytes());

  FileDeclaration& f = app::medperson();
  ASSERT_EQ(open(f), err::kNone);
  KeyDeclaration& by_number = app::key("MPF:NUMBERORDER");

  load(f, person_image("", "", "00007"));
  ASSERT_EQ(get(f, by_number), err::kNone);
  EXPECT_EQ(record_of(f), ann);
  std::string want = first;
  want[10] = ' ';  // a NUL read into a text memo becomes a blank
  want += second;
  // 252 + 11 characters were stored; the rest of the 490-byte buffer must be blank.
  want.resize(490, ' ');
  EXPECT_EQ(f.memo()->buffer, want);

  load(f, person_image("", "", "00003"));
  ASSERT_EQ(get(f, by_number), err::kNone);
  // Record 2 has link 0. Reading it must blank the buffer, or the memo of the record read before
  // would still be there.
  EXPECT_EQ(f.memo()->buffer, std::string(490, ' '));

  ASSERT_EQ(set_key_order(f, app::key("MPF:NAMEORDER")), err::kNone);
  EXPECT_EQ(walk(f), (std::vector<RecordNumber>{2, 1}));  // BAKER before CARTER

  const Bytes dee = person_image("Dee", "Ed", "00009");
  add_record(f, dee, "short note");
  // The new note takes block 2, whose next number was 0, so the free list is now empty and the
  // header holds 0. The file keeps its three blocks, and the chain 3 -> 1 on either side is
  // unchanged.
  EXPECT_TRUE(same_bytes("memo",
                         Out()
                             .raw(memo_header(0))
                             .raw(memo_block(0, second))
                             .raw(memo_block(0, "short note"))
                             .raw(memo_block(1, first))
                             .bytes(),
                         file("MEDPERSO.MEM")));
  // The new record links to block 2, while the links of the two older records stay as they were
  // written by hand.
  EXPECT_TRUE(same_bytes("data",
                         data_file(s, {.slots = 3, .highest = 3, .lowest = 1},
                                   {{0x01, 3, ann}, {0x01, 0, bob}, {0x01, 2, dee}}),
                         file("MEDPERSO.DAT")));
}

}  // namespace
}  // namespace vtl::store
