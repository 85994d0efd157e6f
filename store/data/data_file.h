// The on-disk layout of a data file:
//
//   offset 0            DataFileHeader (85 bytes)
//   offset 85           descriptor area: field descriptors (27 bytes each),
//                       key descriptors (19 bytes, then 6 per component),
//                       picture table, array table
//   offset data_offset  record slots of slot_length bytes, slot n at
//                       data_offset + (n - 1) * slot_length; a slot is a
//                       5-byte RecordHeader followed by the record image
//
// All integers are little-endian and go through store/io/codec.h. Text fields
// inside the header and the descriptors are fixed width, blank padded and
// not NUL-terminated.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/io/codec.h"
#include "store/declarations.h"
#include "store/errors.h"

namespace vtl::store {

using RecordNumber = std::uint32_t;

namespace datafmt {

// "C3" read as a little-endian word: the first two bytes of every data file.
inline constexpr std::uint16_t kSignature = 0x3343;

// DataFileHeader field offsets.
inline constexpr std::size_t kHdrSignature = 0;       // word
inline constexpr std::size_t kHdrAttributes = 2;      // word, attr:: bits
inline constexpr std::size_t kHdrKeyCount = 4;        // byte
inline constexpr std::size_t kHdrSlotCount = 5;       // dword: highest record number allocated
inline constexpr std::size_t kHdrDeletedCount = 9;    // dword
inline constexpr std::size_t kHdrFieldCount = 13;     // word
inline constexpr std::size_t kHdrPictureCount = 15;   // word
inline constexpr std::size_t kHdrArrayCount = 17;     // word
inline constexpr std::size_t kHdrSlotLength = 19;     // word: record length + 5
inline constexpr std::size_t kHdrDataOffset = 21;     // dword: offset of slot 1
inline constexpr std::size_t kHdrHighest = 25;        // dword: highest written record, 0 none
inline constexpr std::size_t kHdrLowest = 29;         // dword: lowest written record, 0 none
inline constexpr std::size_t kHdrFreeHead = 33;       // dword: first deleted record, 0 none
inline constexpr std::size_t kHdrRecordName = 37;     // 12 bytes, blanks
inline constexpr std::size_t kHdrMemoName = 49;       // 12 bytes: memo name after its colon
inline constexpr std::size_t kHdrKeyPrefix = 61;      // 3 bytes
inline constexpr std::size_t kHdrFieldPrefix = 64;    // 3 bytes
inline constexpr std::size_t kHdrMemoLength = 67;     // word: declared memo length, 0 none
inline constexpr std::size_t kHdrMemoWidth = 69;      // word: 0
inline constexpr std::size_t kHdrReserved = 71;       // dword: non-zero = locked elsewhere
inline constexpr std::size_t kHdrChangeTime = 75;     // dword: hundredths since midnight
inline constexpr std::size_t kHdrChangeDate = 79;     // dword: day number
// A change time is below this: hundredths of a second in a day.
inline constexpr std::uint32_t kHundredthsPerDay = 24u * 60 * 60 * 100;
inline constexpr std::size_t kHdrChecksum = 83;       // word: 0 without owner attribute
inline constexpr std::size_t kHeaderSize = 85;
inline constexpr std::size_t kNameWidth = 12;    // record and memo name
inline constexpr std::size_t kPrefixWidth = 3;   // key and field prefix
static_assert(kHdrChecksum + 2 == kHeaderSize);
static_assert(kHdrMemoName + kNameWidth == kHdrKeyPrefix);
static_assert(kHdrFieldPrefix + kPrefixWidth == kHdrMemoLength);

// Header attribute bits.
namespace attr {
inline constexpr std::uint16_t kLocked = 0x0001;   // LOCK of a station
inline constexpr std::uint16_t kOwner = 0x0002;
inline constexpr std::uint16_t kEncrypt = 0x0004;
inline constexpr std::uint16_t kMemo = 0x0008;
inline constexpr std::uint16_t kReclaim = 0x0020;
inline constexpr std::uint16_t kCreated = 0x0080;  // always set at creation
}  // namespace attr

// DiskFieldDescriptor (27 bytes).
inline constexpr std::size_t kFldType = 0;      // byte: disk type code
inline constexpr std::size_t kFldName = 1;      // 16 bytes, full name with prefix
inline constexpr std::size_t kFldOffset = 17;   // word
inline constexpr std::size_t kFldLength = 19;   // word
inline constexpr std::size_t kFldDigits = 21;   // byte: DECIMAL digits before the point
inline constexpr std::size_t kFldPlaces = 22;   // byte: DECIMAL places
inline constexpr std::size_t kFldArray = 23;    // word: array number, 0 none
inline constexpr std::size_t kFldPicture = 25;  // word: picture number, 0 none
inline constexpr std::size_t kFieldDescriptorSize = 27;
inline constexpr std::size_t kDescriptorNameWidth = 16;
static_assert(kFldPicture + 2 == kFieldDescriptorSize);

// DiskKeyDescriptor (19 bytes) and DiskKeyComponent (6 bytes each).
inline constexpr std::size_t kKeyComponents = 0;  // byte
inline constexpr std::size_t kKeyName = 1;        // 16 bytes
inline constexpr std::size_t kKeyFlags = 17;      // byte: keyfmt::kFlag... bits
inline constexpr std::size_t kKeyLength = 18;     // byte: sum of component lengths
inline constexpr std::size_t kKeyDescriptorSize = 19;
inline constexpr std::size_t kCompType = 0;    // byte: disk type code of the field
inline constexpr std::size_t kCompField = 1;   // word: 1-based field number
inline constexpr std::size_t kCompOffset = 3;  // word
inline constexpr std::size_t kCompLength = 5;  // byte
inline constexpr std::size_t kKeyComponentSize = 6;
static_assert(kKeyLength + 1 == kKeyDescriptorSize);
static_assert(kCompLength + 1 == kKeyComponentSize);

// Disk type codes of field descriptors and key components.
namespace dtype {
inline constexpr std::uint8_t kUnknown = 0;
inline constexpr std::uint8_t kLong = 1;
inline constexpr std::uint8_t kReal = 2;
inline constexpr std::uint8_t kString = 3;
inline constexpr std::uint8_t kPictured = 4;  // STRING with a storage picture
inline constexpr std::uint8_t kByte = 5;
inline constexpr std::uint8_t kShort = 6;
inline constexpr std::uint8_t kGroup = 7;
inline constexpr std::uint8_t kDecimal = 8;
}  // namespace dtype

// RecordHeader (5 bytes at the start of every slot).
inline constexpr std::size_t kRecStatus = 0;  // byte, status:: bits
inline constexpr std::size_t kRecLink = 1;    // dword: memo block, or next deleted record
inline constexpr std::size_t kRecordHeaderSize = 5;
static_assert(kRecLink + 4 == kRecordHeaderSize);

namespace status {
inline constexpr std::uint8_t kAdded = 0x01;
inline constexpr std::uint8_t kPut = 0x04;
inline constexpr std::uint8_t kDeleted = 0x10;
inline constexpr std::uint8_t kHeld = 0x40;
}  // namespace status

// The largest record a slot-length word can describe.
inline constexpr std::size_t kMaxRecordLength = 0xFFFF - kRecordHeaderSize;

}  // namespace datafmt

// A copy of the 85-byte header with typed accessors.
class DataFileHeader {
 public:
  using Bytes = std::array<std::uint8_t, datafmt::kHeaderSize>;

  DataFileHeader() { bytes_.fill(0); }
  explicit DataFileHeader(const Bytes& b) : bytes_(b) {}

  Bytes& bytes() { return bytes_; }
  const Bytes& bytes() const { return bytes_; }

  std::uint16_t signature() const { return u16(datafmt::kHdrSignature); }
  std::uint16_t attributes() const { return u16(datafmt::kHdrAttributes); }
  std::uint8_t key_count() const { return codec::load_u8(bytes_, datafmt::kHdrKeyCount); }
  std::uint32_t slot_count() const { return u32(datafmt::kHdrSlotCount); }
  std::uint32_t deleted_count() const { return u32(datafmt::kHdrDeletedCount); }
  std::uint16_t field_count() const { return u16(datafmt::kHdrFieldCount); }
  std::uint16_t picture_count() const { return u16(datafmt::kHdrPictureCount); }
  std::uint16_t array_count() const { return u16(datafmt::kHdrArrayCount); }
  std::uint16_t slot_length() const { return u16(datafmt::kHdrSlotLength); }
  std::uint32_t data_offset() const { return u32(datafmt::kHdrDataOffset); }
  RecordNumber highest() const { return u32(datafmt::kHdrHighest); }
  RecordNumber lowest() const { return u32(datafmt::kHdrLowest); }
  RecordNumber free_head() const { return u32(datafmt::kHdrFreeHead); }
  std::uint16_t memo_length() const { return u16(datafmt::kHdrMemoLength); }
  std::uint32_t reserved() const { return u32(datafmt::kHdrReserved); }
  std::uint32_t change_time() const { return u32(datafmt::kHdrChangeTime); }
  std::uint32_t change_date() const { return u32(datafmt::kHdrChangeDate); }
  std::uint16_t checksum() const { return u16(datafmt::kHdrChecksum); }
  std::string_view text(std::size_t at, std::size_t width) const {
    return {reinterpret_cast<const char*>(bytes_.data() + at), width};
  }

  void set_signature(std::uint16_t v) { set16(datafmt::kHdrSignature, v); }
  void set_attributes(std::uint16_t v) { set16(datafmt::kHdrAttributes, v); }
  void set_key_count(std::uint8_t v) { codec::store_u8(bytes_, datafmt::kHdrKeyCount, v); }
  void set_slot_count(std::uint32_t v) { set32(datafmt::kHdrSlotCount, v); }
  void set_deleted_count(std::uint32_t v) { set32(datafmt::kHdrDeletedCount, v); }
  void set_field_count(std::uint16_t v) { set16(datafmt::kHdrFieldCount, v); }
  void set_picture_count(std::uint16_t v) { set16(datafmt::kHdrPictureCount, v); }
  void set_array_count(std::uint16_t v) { set16(datafmt::kHdrArrayCount, v); }
  void set_slot_length(std::uint16_t v) { set16(datafmt::kHdrSlotLength, v); }
  void set_data_offset(std::uint32_t v) { set32(datafmt::kHdrDataOffset, v); }
  void set_highest(RecordNumber v) { set32(datafmt::kHdrHighest, v); }
  void set_lowest(RecordNumber v) { set32(datafmt::kHdrLowest, v); }
  void set_free_head(RecordNumber v) { set32(datafmt::kHdrFreeHead, v); }
  void set_memo_length(std::uint16_t v) { set16(datafmt::kHdrMemoLength, v); }
  void set_memo_width(std::uint16_t v) { set16(datafmt::kHdrMemoWidth, v); }
  void set_reserved(std::uint32_t v) { set32(datafmt::kHdrReserved, v); }
  void set_change_time(std::uint32_t v) { set32(datafmt::kHdrChangeTime, v); }
  void set_change_date(std::uint32_t v) { set32(datafmt::kHdrChangeDate, v); }
  void set_checksum(std::uint16_t v) { set16(datafmt::kHdrChecksum, v); }
  // Fixed-width text: cut to `width`, the rest filled with `pad`.
  void set_text(std::size_t at, std::size_t width, std::string_view s, std::uint8_t pad = ' ');

  // The record number's slot in the file.
  std::uint64_t slot_offset(RecordNumber n) const {
    return data_offset() + static_cast<std::uint64_t>(n - 1) * slot_length();
  }
  std::uint32_t live_records() const {
    return slot_count() >= deleted_count() ? slot_count() - deleted_count() : 0;
  }

 private:
  std::uint16_t u16(std::size_t at) const { return codec::load_u16(bytes_, at); }
  std::uint32_t u32(std::size_t at) const { return codec::load_u32(bytes_, at); }
  void set16(std::size_t at, std::uint16_t v) { codec::store_u16(bytes_, at, v); }
  void set32(std::size_t at, std::uint32_t v) { codec::store_u32(bytes_, at, v); }
  Bytes bytes_;
};

// The 5-byte header of a record slot.
struct RecordHeader {
  std::uint8_t status = 0;
  std::uint32_t link = 0;  // live: first memo block; deleted: next deleted record

  bool deleted() const { return (status & datafmt::status::kDeleted) != 0; }
  bool held() const { return (status & datafmt::status::kHeld) != 0; }

  static RecordHeader decode(std::span<const std::uint8_t> b) {
    return {codec::load_u8(b, datafmt::kRecStatus), codec::load_u32(b, datafmt::kRecLink)};
  }
  void encode(std::span<std::uint8_t> b) const {
    codec::store_u8(b, datafmt::kRecStatus, status);
    codec::store_u32(b, datafmt::kRecLink, link);
  }
  bool operator==(const RecordHeader&) const = default;
};

// ---------------------------------------------------------------------------
// The descriptor area of a declaration.

// Disk type code of a declared field (0 for a type this format cannot hold).
std::uint8_t disk_type_code(const FieldDescriptor& field);

// The number of keys and indexes that have components: the key count of
// the header, and the keys that get a descriptor.
std::size_t described_key_count(const FileDeclaration& decl);
// Sum of the lengths of the key's component fields; 0 when a component
// names no field of the layout.
std::size_t key_length(const FileDeclaration& decl, const KeyDeclaration& key);
// The descriptor flag byte of a key (DUP always for an index).
std::uint8_t key_descriptor_flags(const KeyDeclaration& key);

// What CREATE writes after the header, item by item, and the header fields
// derived from it. The pieces are kept apart so that CREATE can create each
// key file right after that key's descriptor.
struct DescriptorArea {
  std::vector<std::uint8_t> fields;                  // field descriptors
  std::vector<std::vector<std::uint8_t>> keys;       // one per described key
  std::vector<std::size_t> key_positions;            // index into decl.keys for each
  std::vector<std::uint8_t> pictures;                // picture table
  std::uint16_t picture_count = 0;
  std::string field_prefix;  // after the move of step 6: the header's values
  std::string key_prefix;
  std::size_t size() const;
};
DescriptorArea build_descriptor_area(const FileDeclaration& decl);

// The header that CREATE writes first (before the descriptor area): no
// keys, pictures or arrays yet, data offset 85, no time stamp.
DataFileHeader initial_header(const FileDeclaration& decl);

// The header's check against a declaration at OPEN: 0, or 47 (Invalid
// Record Declaration).
ErrorCode check_header(const DataFileHeader& header, const FileDeclaration& decl);

// Problems of a declaration that the store cannot work with, as the
// run-time error that stops the program (75 or 88); 0 when usable.
ErrorCode check_declaration(const FileDeclaration& decl);

}  // namespace vtl::store
