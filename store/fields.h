// Access to the fields of a record by their full names ("MPF:LASTNAME"),
// through the record layout of a FileDeclaration. Nothing outside the store
// needs a field's offset.
//
//   auto last = store::field(medperson(), "MPF:LASTNAME");
//   last.set_string("Smith");            // blank padded, cut to 30
//   std::string s = last.trimmed();      // "Smith"
//
// A name that the layout does not hold, or a typed access on a field of
// another type, is a programming error and throws std::logic_error with the
// name in its text. Damaged DECIMAL bytes are reported by a status.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/types/decimal.h"
#include "store/declarations.h"

namespace vtl::store {

// Case-insensitive lookup; nullptr when the layout has no such field.
const FieldDescriptor* find_field(std::span<const FieldDescriptor> fields, std::string_view name);
// The field's 1-based position in the layout (key components use it); 0
// when absent.
std::uint16_t field_position(std::span<const FieldDescriptor> fields, std::string_view name);
// As find_field, but throws std::logic_error when absent.
const FieldDescriptor& field_descriptor(const FileDeclaration& declaration, std::string_view name);

// Read-only view of one field of one record image.
class FieldView {
 public:
  // Throws std::logic_error when the field does not lie inside the record.
  FieldView(const FieldDescriptor& descriptor, std::span<const std::uint8_t> record);

  const FieldDescriptor& descriptor() const { return *descriptor_; }
  std::string_view name() const { return descriptor_->name; }
  FieldType type() const { return descriptor_->type; }
  std::span<const std::uint8_t> bytes() const { return bytes_; }

  // STRING: all `size` characters, trailing blanks included.
  std::string_view text() const;
  std::string str() const { return std::string(text()); }
  // STRING: without trailing blanks.
  std::string trimmed() const;

  std::int32_t get_long() const;
  std::int16_t get_short() const;
  std::uint8_t get_byte() const;
  double get_real() const;
  // DECIMAL: the stored value, or BadDigit/BadSign for damaged bytes.
  rt::DecimalResult get_decimal() const;

  // True when the field holds its cleared value (not for a GROUP).
  bool is_blank() const;

 protected:
  void require(FieldType type) const;

  const FieldDescriptor* descriptor_;
  std::span<const std::uint8_t> bytes_;
};

// Read-write access to one field of one record image.
class FieldRef : public FieldView {
 public:
  // `layout` is the record layout the descriptor belongs to; only a GROUP
  // needs it, to find its members when cleared.
  FieldRef(const FieldDescriptor& descriptor, std::span<std::uint8_t> record,
           std::span<const FieldDescriptor> layout = {});

  std::span<std::uint8_t> mutable_bytes() const { return out_; }

  // STRING: the text cut to the width and padded with blanks.
  void set_string(std::string_view value) const;
  void set_long(std::int32_t value) const;
  void set_short(std::int16_t value) const;
  void set_byte(std::uint8_t value) const;
  void set_real(double value) const;
  // DECIMAL: Overflow or TooManyPlaces leave the bytes as they were.
  rt::DecimalStatus set_decimal(const rt::Decimal& value) const;

  // The field's cleared value (see clear_field); a GROUP clears each of
  // its members and throws std::logic_error when built without its layout.
  void clear() const;

 private:
  std::span<std::uint8_t> out_;
  std::span<std::uint8_t> record_;
  std::span<const FieldDescriptor> layout_;
};

// A field of the declaration's own record buffer.
FieldRef field(FileDeclaration& declaration, std::string_view name);
FieldView field(const FileDeclaration& declaration, std::string_view name);
// A field of another record image with the same layout (a saved copy).
FieldRef field(const FileDeclaration& declaration, std::span<std::uint8_t> record,
               std::string_view name);
// Read-only access to a record image (a const copy, a page of a list).
FieldView field_view(const FileDeclaration& declaration, std::span<const std::uint8_t> record,
                     std::string_view name);
inline FieldView field_view(const FileDeclaration& declaration, std::string_view name) {
  return field(declaration, name);
}

// Clearing: blanks (0x20) into STRING bytes, zero into numbers, zero bytes
// into DECIMAL, and for a GROUP each member in turn (the fields after it
// that lie inside its bytes).
void clear_field(const FieldDescriptor& descriptor, std::span<std::uint8_t> record);
// The group (or the single field) at `position` (1-based) of the layout.
void clear_group(std::span<const FieldDescriptor> fields, std::size_t position,
                 std::span<std::uint8_t> record);
void clear_group(FileDeclaration& declaration, std::string_view group_name);
// Every field of the layout; bytes outside every field become zero.
void clear_record(std::span<const FieldDescriptor> fields, std::span<std::uint8_t> record);
void clear_record(FileDeclaration& declaration);

}  // namespace vtl::store
