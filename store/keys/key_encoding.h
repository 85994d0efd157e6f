// Key values: how a record's key fields become the bytes stored in a key
// file, and how two stored values compare.
//
// A value is the concatenation of the key's components in declared order,
// each exactly its field's length, encoded so that an unsigned byte-wise
// comparison gives the key order:
//   STRING, GROUP  the bytes as stored; NOCASE keys upper-case each letter
//                  through the case table
//   BYTE           the byte
//   SHORT, LONG    big-endian with the top bit of the first byte inverted
//   REAL           big-endian; negative numbers have every bit inverted,
//                  others only the top bit
//   DECIMAL        the packed bytes; with the sign bit set every bit is
//                  inverted, otherwise the sign bit is set
// An entry is the record number (dword) followed by the value. Entries are
// ordered by value and then by record number.
//
// Two runtime settings change the order, both read once from the
// environment:
//   VTLCOLSEQ  exactly 222 characters: the first 95 receive the weights
//              0x20..0x7E in the order given, the following 127 the weights
//              0x80..0xFE; every other byte weighs its own value. A setting
//              of another length is ignored. Weights apply to the bytes of
//              text components (STRING, GROUP) only: numeric components are
//              encoded for plain unsigned order, which a reordering of byte
//              values would scramble. The setting is code page 437 bytes, or
//              UTF-8 text of characters the code page has. Tests install
//              their own through ScopedCollation.
//   VTLCASE    the case table of NOCASE keys: the program's one case table
//              (runtime/types/case_table.h), the one typed entry uses too.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "runtime/types/case_table.h"
#include "store/declarations.h"
#include "store/errors.h"
#include "store/keys/key_format.h"

namespace vtl::store {

class Collation {
 public:
  // The default order: no weights.
  Collation();
  // The order given by a VTLCOLSEQ value; a missing or malformed one leaves
  // the default.
  static Collation from_setting(std::optional<std::string_view> colseq);
  // VTLCOLSEQ of the environment.
  static Collation from_environment();

  std::uint8_t weight(std::uint8_t c) const { return weight_[c]; }
  bool weighted() const { return weighted_; }

 private:
  std::array<std::uint8_t, 256> weight_;
  bool weighted_ = false;
};

// The order in force: read from the environment on first use, unless a
// ScopedCollation is installed.
const Collation& collation();

// Installs an order for its lifetime (tests).
class ScopedCollation {
 public:
  explicit ScopedCollation(const Collation& c);
  ~ScopedCollation();
  ScopedCollation(const ScopedCollation&) = delete;
  ScopedCollation& operator=(const ScopedCollation&) = delete;

 private:
  const Collation* previous_;
  Collation mine_;
};

// Whether two texts are one value to a key that ignores letter case: each
// letter through the case table, each byte by its weight in the order in
// force, trailing blanks aside.
bool same_in_nocase_key(std::string_view a, std::string_view b);

// An entry: record number (or child page) and value, at most 249 bytes.
class KeyEntry {
 public:
  KeyEntry() { bytes_.fill(0); }
  explicit KeyEntry(std::span<const std::uint8_t> bytes);
  // The same as *this = KeyEntry(bytes), touching only the bytes in use.
  void assign(std::span<const std::uint8_t> bytes);

  std::size_t size() const { return size_; }
  RecordNumber record() const { return codec::load_u32(bytes_, 0); }
  void set_record(RecordNumber r) { codec::store_u32(bytes_, 0, r); }
  std::span<const std::uint8_t> bytes() const { return {bytes_.data(), size_}; }
  std::span<std::uint8_t> bytes() { return {bytes_.data(), size_}; }
  std::span<const std::uint8_t> value() const { return bytes().subspan(keyfmt::kEntryNumberSize); }
  std::span<std::uint8_t> value() { return bytes().subspan(keyfmt::kEntryNumberSize); }
  void resize(std::size_t size) { size_ = static_cast<std::uint16_t>(size); }

  bool operator==(const KeyEntry& o) const {
    return size_ == o.size_ && std::equal(bytes_.begin(), bytes_.begin() + size_, o.bytes_.begin());
  }

 private:
  std::array<std::uint8_t, keyfmt::kMaxEntrySize> bytes_;
  std::uint16_t size_ = 0;
};

// The key flag bits (keyfmt::kFlag...) of the key file header for a key of
// these keyattr bits. The key descriptor of the data file has the same bits,
// with an index also counted as allowing duplicates (store/data/data_file.h).
std::uint8_t key_file_flags(std::uint16_t attributes);

struct KeyComponent {
  FieldType type;
  std::uint16_t offset;  // in the record
  std::uint16_t size;    // bytes
  std::uint16_t field;   // 1-based position of the field
};

// What a key is, taken from its declaration: components, lengths, flags.
class KeyShape {
 public:
  KeyShape() = default;

  // Checks the key's components against the file's fields: a component
  // naming no field, or of a type keys cannot hold, is error 75 (Invalid
  // Field Type Descriptor); a key of no bytes or longer than 245 bytes is
  // error 88 (Invalid Key Length).
  static ErrorCode from_declaration(const FileDeclaration& file, const KeyDeclaration& key,
                                    KeyShape& out);
  // A shape from components directly (tests, indexes built at run time);
  // attributes are keyattr bits. The same checks as above.
  static ErrorCode from_components(std::span<const KeyComponent> components,
                                   std::uint16_t attributes, KeyShape& out);

  std::span<const KeyComponent> components() const { return components_; }
  std::uint16_t attributes() const { return attributes_; }
  std::size_t key_length() const { return key_length_; }
  std::size_t entry_size() const { return key_length_ + keyfmt::kEntryNumberSize; }
  std::size_t capacity() const { return keyfmt::capacity_for(entry_size()); }
  bool dup() const { return (attributes_ & keyattr::kDup) != 0; }
  bool opt() const { return (attributes_ & keyattr::kOpt) != 0; }
  bool nocase() const { return (attributes_ & keyattr::kNoCase) != 0; }
  bool index() const { return (attributes_ & keyattr::kIndex) != 0; }
  // The flag byte of the key file header.
  std::uint8_t file_flags() const { return key_file_flags(attributes_); }

  // The encoded value of the key fields of record (the record buffer image).
  void encode_value(std::span<const std::uint8_t> record, std::span<std::uint8_t> out) const;
  // Record number followed by the encoded value.
  KeyEntry build_entry(std::span<const std::uint8_t> record, RecordNumber number) const;
  // True when every component of the record is empty: text all blanks,
  // numbers zero. An OPT key holds no entry for such a record.
  bool all_empty(std::span<const std::uint8_t> record) const;
  // True when this key leaves the record out (OPT and all empty).
  bool leaves_out(std::span<const std::uint8_t> record) const { return opt() && all_empty(record); }

  // The value's bytes with the collation's weights applied to its text
  // bytes (out: key_length bytes): an unsigned byte-wise comparison of two
  // such keys is compare_values of the two values. Without weights the
  // bytes are the value's.
  void weigh_value(std::span<const std::uint8_t> value, std::span<std::uint8_t> out) const;

  // <0, 0, >0 as value a sorts before, with or after value b (key_length bytes each).
  int compare_values(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) const;
  // By value, then by record number.
  int compare_entries(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) const;

 private:
  std::vector<KeyComponent> components_;
  std::vector<std::uint8_t> text_mask_;  // 1 for the bytes of text components
  std::uint16_t attributes_ = 0;
  std::size_t key_length_ = 0;
};

}  // namespace vtl::store
