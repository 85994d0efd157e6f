/*
 * Turns a file declaration into the header and descriptor bytes of a data file, and compares a
 * header with a declaration. check_declaration belongs first: the builders do not call it, and
 * they narrow counts and lengths to one or two bytes. initial_header fills the header,
 * build_descriptor_area produces the field, key and picture descriptions, and check_header tells
 * whether a header agrees with the declaration. disk_type_code and key_length serve both building
 * and checking, so the two follow the same rules.
 */
#include "store/data/data_file.h"

#include <algorithm>

#include "runtime/types/text.h"
#include "store/keys/key_encoding.h"

namespace vtl::store {

using namespace datafmt;

namespace {

// Cuts s to width or fills it up with pad; exactly width bytes are written, so out must have room
// for that many.
void put_text(std::span<std::uint8_t> out, std::string_view s, std::size_t width,
              std::uint8_t pad = ' ') {
  std::size_t n = std::min(s.size(), width);
  std::copy_n(s.begin(), n, out.begin());
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(n),
            out.begin() + static_cast<std::ptrdiff_t>(width), pad);
}

// The characters before a colon that lies within the first four characters
// of a name ("MHF:DATE" -> "MHF"); npos-like false when there is none.
bool name_prefix(std::string_view name, std::string& prefix) {
  std::size_t colon = name.find(':');
  if (colon == std::string_view::npos || colon > 3) return false;
  prefix = std::string(name.substr(0, std::min<std::size_t>(colon, kPrefixWidth)));
  return true;
}

// Drops one leading '@', so "@N3" and "N3" give the same text and share one picture number.
std::string_view picture_text(std::string_view pattern) {
  if (!pattern.empty() && pattern.front() == '@') pattern.remove_prefix(1);
  return pattern;
}

bool is_index(const KeyDeclaration& key) { return (key.attributes & keyattr::kIndex) != 0; }

// Matches the word in either letter case, but not as part of a longer one: "reclaim" counts,
// "RECLAIMED" does not.
bool contains_word_reclaim(std::string_view options) {
  return rt::contains_ascii_word_nocase(options, "RECLAIM");
}

}  // namespace

void DataFileHeader::set_text(std::size_t at, std::size_t width, std::string_view s,
                              std::uint8_t pad) {
  put_text(std::span<std::uint8_t>(bytes_).subspan(at, width), s, width, pad);
}

// A String has two codes, as a pattern makes it pictured. A type value outside the listed cases
// ends at kUnknown, which check_declaration refuses.
std::uint8_t disk_type_code(const FieldDescriptor& field) {
  switch (field.type) {
    case FieldType::Long: return dtype::kLong;
    case FieldType::Real: return dtype::kReal;
    case FieldType::String: return field.pattern.empty() ? dtype::kString : dtype::kPictured;
    case FieldType::Byte: return dtype::kByte;
    case FieldType::Short: return dtype::kShort;
    case FieldType::Group: return dtype::kGroup;
    case FieldType::Decimal: return dtype::kDecimal;
  }
  return dtype::kUnknown;
}

// Keys without components get no descriptor, so they are left out of the count that check_header
// compares.
std::size_t described_key_count(const FileDeclaration& decl) {
  return static_cast<std::size_t>(std::count_if(
      decl.keys.begin(), decl.keys.end(), [](const KeyDeclaration& k) { return !k.components.empty(); }));
}

// Sums the sizes of the component fields, whose positions count from 1. A position outside the
// field list makes the result 0, the same as for a key without components, so 0 does not tell the
// two apart.
std::size_t key_length(const FileDeclaration& decl, const KeyDeclaration& key) {
  std::size_t total = 0;
  for (std::uint16_t pos : key.components) {
    if (pos == 0 || pos > decl.fields.size()) return 0;
    total += decl.fields[pos - 1].size;
  }
  return total;
}

std::uint8_t key_descriptor_flags(const KeyDeclaration& key) {
  return static_cast<std::uint8_t>(key_file_flags(key.attributes) | (is_index(key) ? keyfmt::kFlagDup : 0));
}

std::size_t DescriptorArea::size() const {
  std::size_t n = fields.size() + pictures.size();
  for (const auto& k : keys) n += k.size();
  return n;
}

DescriptorArea build_descriptor_area(const FileDeclaration& decl) {
  DescriptorArea area;
  bool have_field_prefix = false;
  bool have_key_prefix = false;

  // Pictures are numbered from 1 in order of first use; equal texts share.
  std::vector<std::string_view> pictures;
  // The number is the index plus 1: descriptors start as zero bytes, so 0 is left for a field
  // without a picture.
  auto picture_number = [&](std::string_view text) -> std::uint16_t {
    auto it = std::find(pictures.begin(), pictures.end(), text);
    if (it != pictures.end()) return static_cast<std::uint16_t>(it - pictures.begin() + 1);
    pictures.push_back(text);
    return static_cast<std::uint16_t>(pictures.size());
  };

  for (const FieldDescriptor& f : decl.fields) {
    std::array<std::uint8_t, kFieldDescriptorSize> d{};
    std::span<std::uint8_t> b(d);
    codec::store_u8(b, kFldType, disk_type_code(f));
    put_text(b.subspan(kFldName, kDescriptorNameWidth), f.name, kDescriptorNameWidth);
    codec::store_u16(b, kFldOffset, f.offset);
    codec::store_u16(b, kFldLength, f.size);
    if (f.type == FieldType::Decimal) {
      // Digits before the point: a 5-byte field with 2 places has 2 * 5 - 1 - 2 = 7. Without the
      // clamp to 0, more places than digits would wrap to a large byte value.
      int digits = 2 * f.size - 1 - f.places;
      codec::store_u8(b, kFldDigits, static_cast<std::uint8_t>(std::max(digits, 0)));
      codec::store_u8(b, kFldPlaces, f.places);
    }
    codec::store_u16(b, kFldArray, 0);
    if (f.type == FieldType::String && !f.pattern.empty())
      codec::store_u16(b, kFldPicture, picture_number(picture_text(f.pattern)));
    if (!have_field_prefix) have_field_prefix = name_prefix(f.name, area.field_prefix);
    area.fields.insert(area.fields.end(), d.begin(), d.end());
  }

  for (std::size_t i = 0; i < decl.keys.size(); ++i) {
    const KeyDeclaration& k = decl.keys[i];
    // Skipping a key makes descriptor and declaration indexes differ, which is why key_positions
    // records i: if key 0 has no components and key 1 has some, keys[0] describes key 1.
    if (k.components.empty()) continue;
    std::vector<std::uint8_t> d(kKeyDescriptorSize + k.components.size() * kKeyComponentSize, 0);
    std::span<std::uint8_t> b(d);
    codec::store_u8(b, kKeyComponents, static_cast<std::uint8_t>(k.components.size()));
    put_text(b.subspan(kKeyName, kDescriptorNameWidth), k.name, kDescriptorNameWidth);
    codec::store_u8(b, kKeyFlags, key_descriptor_flags(k));
    codec::store_u8(b, kKeyLength, static_cast<std::uint8_t>(key_length(decl, k)));
    std::size_t at = kKeyDescriptorSize;
    for (std::uint16_t pos : k.components) {
      std::span<std::uint8_t> c = b.subspan(at, kKeyComponentSize);
      // A position outside the field list leaves its component zeroed, but the offset still
      // advances, so later components keep their places.
      if (pos >= 1 && pos <= decl.fields.size()) {
        const FieldDescriptor& f = decl.fields[pos - 1];
        codec::store_u8(c, kCompType, disk_type_code(f));
        codec::store_u16(c, kCompField, pos);
        codec::store_u16(c, kCompOffset, f.offset);
        codec::store_u8(c, kCompLength, static_cast<std::uint8_t>(f.size));
      }
      at += kKeyComponentSize;
    }
    if (!have_key_prefix) have_key_prefix = name_prefix(k.name, area.key_prefix);
    area.keys.push_back(std::move(d));
    area.key_positions.push_back(i);
  }

  // A file whose keys carry no prefix takes the field prefix as its key
  // prefix; the field prefix is then left zero.
  if (have_field_prefix && !have_key_prefix) {
    area.key_prefix = area.field_prefix;
    area.field_prefix.clear();
  }

  for (std::string_view text : pictures) {
    // The texts follow in the order of their numbers, each after a two-byte length, low byte
    // first: "N3" becomes 3, 0, 'N', '3', 0.
    std::uint16_t len = static_cast<std::uint16_t>(text.size() + 1);  // with its NUL
    area.pictures.push_back(static_cast<std::uint8_t>(len));
    area.pictures.push_back(static_cast<std::uint8_t>(len >> 8));
    area.pictures.insert(area.pictures.end(), text.begin(), text.end());
    area.pictures.push_back(0);
  }
  area.picture_count = static_cast<std::uint16_t>(pictures.size());
  return area;
}

// Starts a header from the declaration alone. The key count that check_header compares is not set
// here.
DataFileHeader initial_header(const FileDeclaration& decl) {
  DataFileHeader h;
  h.set_signature(kSignature);
  std::uint16_t a = attr::kCreated;
  if ((decl.attributes & fileattr::kOwned) != 0) a |= attr::kOwner;
  if ((decl.attributes & fileattr::kReclaim) != 0 || contains_word_reclaim(decl.options))
    a |= attr::kReclaim;
  if ((decl.attributes & fileattr::kEncrypted) != 0) a |= attr::kEncrypt;
  if (!decl.memos.empty()) a |= attr::kMemo;
  h.set_attributes(a);
  h.set_text(kHdrRecordName, kNameWidth, "");
  h.set_text(kHdrMemoName, kNameWidth, "");
  if (!decl.memos.empty()) {
    std::string_view memo = decl.memos[0].name;
    // The memo name is stored without its prefix: "MHF:NOTES" becomes "NOTES".
    if (std::size_t colon = memo.find(':'); colon != std::string_view::npos)
      memo.remove_prefix(colon + 1);
    h.set_text(kHdrMemoName, kNameWidth, memo);
    h.set_memo_length(decl.memos[0].length);
  }
  h.set_field_count(static_cast<std::uint16_t>(decl.fields.size()));
  // The slot length includes the record header; check_header adds the same amount when it
  // compares.
  h.set_slot_length(static_cast<std::uint16_t>(decl.record_length + kRecordHeaderSize));
  h.set_data_offset(kHeaderSize);
  return h;
}

// The reclaim attribute and the names are not compared, so a header that differs only there
// passes. The first difference ends the check, and each one gives the same error.
ErrorCode check_header(const DataFileHeader& h, const FileDeclaration& decl) {
  const bool memo = !decl.memos.empty();
  const std::uint16_t a = h.attributes();
  if (h.slot_length() != decl.record_length + kRecordHeaderSize) return err::kInvalidRecordDeclaration;
  if (h.key_count() != described_key_count(decl)) return err::kInvalidRecordDeclaration;
  if (((a & attr::kMemo) != 0) != memo) return err::kInvalidRecordDeclaration;
  if (((a & attr::kOwner) != 0) != ((decl.attributes & fileattr::kOwned) != 0))
    return err::kInvalidRecordDeclaration;
  if (((a & attr::kEncrypt) != 0) != ((decl.attributes & fileattr::kEncrypted) != 0))
    return err::kInvalidRecordDeclaration;
  if (memo && h.memo_length() != decl.memos[0].length) return err::kInvalidRecordDeclaration;
  if (h.field_count() != decl.fields.size()) return err::kInvalidRecordDeclaration;
  if (h.array_count() != 0) return err::kInvalidRecordDeclaration;
  return err::kNone;
}

ErrorCode check_declaration(const FileDeclaration& decl) {
  if (!decl.label_length_valid()) return err::kInvalidFieldTypeDescriptor;
  // The header takes one memo name and one memo length, and the functions above read memos[0]
  // only.
  if (decl.memos.size() > 1) return err::kInvalidFieldTypeDescriptor;
  if (decl.record_length == 0 || decl.record_length > kMaxRecordLength)
    return err::kInvalidFieldTypeDescriptor;
  if (decl.record.size() < decl.record_length) return err::kInvalidFieldTypeDescriptor;
  for (const FieldDescriptor& f : decl.fields) {
    if (disk_type_code(f) == dtype::kUnknown) return err::kInvalidFieldTypeDescriptor;
    // A field must end inside the record: offset 10 with size 4 needs a record length of at least
    // 14.
    if (f.size == 0 || f.offset + f.size > decl.record_length) return err::kInvalidFieldTypeDescriptor;
  }
  for (const KeyDeclaration& k : decl.keys) {
    // Positions are checked before the key length, because key_length returns 0 for a bad one and
    // 0 would pass the upper limit.
    for (std::uint16_t pos : k.components)
      if (pos == 0 || pos > decl.fields.size()) return err::kInvalidFieldTypeDescriptor;
    if (k.components.size() > 0xFF) return err::kInvalidFieldTypeDescriptor;
    if (key_length(decl, k) > keyfmt::kMaxKeyLength) return err::kInvalidKeyLength;
  }
  for (const MemoDeclaration& m : decl.memos)
    if (m.kind != 1 && m.kind != 2) return err::kInvalidFieldTypeDescriptor;
  return err::kNone;
}

}  // namespace vtl::store
