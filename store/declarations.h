// The static declarations of a data file: fields, keys, memo. The data
// dictionary of the program fills them in; every operation of the store
// receives the FileDeclaration of its file and reads from it the name, the
// record layout, the keys and the memo.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vtl::store {

// Value type codes carried by a FieldDescriptor.
enum class FieldType : std::uint8_t {
  Byte = 1,      // 1 byte, unsigned
  Short = 2,     // 2 bytes, signed, little-endian
  Long = 6,      // 4 bytes, signed, little-endian (also day numbers)
  Real = 9,      // 8-byte IEEE double
  Decimal = 10,  // packed BCD, sign in the high nibble of the first byte
  String = 18,   // fixed width, blank padded, code page 437
  Group = 22,    // the fields that follow it and lie inside its bytes
};

struct FieldDescriptor {
  std::string_view name;     // upper-case, with prefix: "MHF:COST"
  FieldType type;
  std::uint16_t offset;      // in the record
  std::uint16_t size;        // bytes
  std::uint8_t places = 0;   // DECIMAL: digits after the point
  std::string_view pattern;  // storage picture ("P###-##-####P"), or empty
};

// KeyDeclaration attribute bits.
namespace keyattr {
inline constexpr std::uint16_t kDup = 0x0001;
inline constexpr std::uint16_t kOpt = 0x0002;
inline constexpr std::uint16_t kNoCase = 0x0004;
inline constexpr std::uint16_t kIndex = 0x4000;
}  // namespace keyattr

// FileDeclaration attribute bits.
namespace fileattr {
inline constexpr std::uint16_t kOwned = 0x01;
inline constexpr std::uint16_t kEncrypted = 0x02;
inline constexpr std::uint16_t kCreate = 0x04;
inline constexpr std::uint16_t kReclaim = 0x08;
}  // namespace fileattr

struct OpenKeyState;   // the store's, while the file is open
struct OpenFileState;  // the store's, while the file is open

struct KeyDeclaration {
  std::string_view name;                   // "MPF:NAMEORDER"
  std::uint16_t attributes;                // keyattr bits
  std::span<const std::uint16_t> components;  // 1-based field positions
  OpenKeyState* state = nullptr;           // set by the store while open
};

struct MemoDeclaration {
  std::string_view name;  // "MPF:MEDNOTE"
  std::uint16_t length;   // maximum characters
  std::uint8_t kind;      // 1 text, 2 raw bytes
  std::string buffer;     // allocated (length, blanks) by the store at open
};

// Label length markers besides a positive length.
inline constexpr std::int16_t kLabelNulTerminated = -1;
inline constexpr std::int16_t kLabelLengthPrefixed = -2;

struct FileDeclaration {
  const char* label;           // the file's label
  std::int16_t label_length;   // > 0, kLabelNulTerminated or kLabelLengthPrefixed
  std::string_view options;    // searched for "RECLAIM"
  std::string_view owner;      // owner identification, empty
  std::uint16_t attributes;    // fileattr bits
  std::uint16_t record_length;
  std::span<const FieldDescriptor> fields;
  std::span<KeyDeclaration> keys;
  std::span<MemoDeclaration> memos;
  std::span<std::uint8_t> record;  // the file's one record buffer
  OpenFileState* open_state = nullptr;  // owned by the store while open

  // The label as text, decoded by its length marker.
  std::string_view label_text() const {
    if (label == nullptr) return {};
    if (label_length > 0) return {label, static_cast<std::size_t>(label_length)};
    if (label_length == kLabelNulTerminated) return std::string_view(label);
    if (label_length == kLabelLengthPrefixed)
      return {label + 1, static_cast<std::size_t>(static_cast<unsigned char>(label[0]))};
    return {};
  }
  bool label_length_valid() const {
    return label_length > 0 || label_length == kLabelNulTerminated ||
           label_length == kLabelLengthPrefixed;
  }
  MemoDeclaration* memo() { return memos.empty() ? nullptr : &memos[0]; }
};

}  // namespace vtl::store
