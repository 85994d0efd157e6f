/*
 * Reads, writes and clears typed fields inside the raw bytes of a record, using a layout that
 * gives each field's name, type, offset and size. An access by name finds the descriptor, cuts the
 * field's bytes out of the record with a bounds and width check, and wraps them in a FieldView or
 * FieldRef. The typed getters and setters then check the type and convert to or from little-endian
 * bytes. These objects own nothing: the descriptors and the record must outlive them, and a write
 * goes straight into the record.
 */
#include "runtime/types/text.h"
#include "store/fields.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace vtl::store {
namespace {

// Used for error texts only. The return after the switch covers a value that is none of the listed
// types.
std::string_view type_name(FieldType t) {
  switch (t) {
    case FieldType::Byte: return "BYTE";
    case FieldType::Short: return "SHORT";
    case FieldType::Long: return "LONG";
    case FieldType::Real: return "REAL";
    case FieldType::Decimal: return "DECIMAL";
    case FieldType::String: return "STRING";
    case FieldType::Group: return "GROUP";
  }
  return "unknown type";
}

// Little-endian integers of `n` bytes.
std::uint64_t read_le(std::span<const std::uint8_t> b, std::size_t n) {
  // Starts at the highest byte and shifts the rest in below it: bytes 34 12 (hex) become 0x12,
  // then 0x1234. The caller guarantees that b holds n bytes and that n is at most 8.
  std::uint64_t v = 0;
  for (std::size_t i = n; i-- > 0;) v = (v << 8) | b[i];
  return v;
}
// Keeps only the low n bytes of v. A SHORT of -2 arrives as 0xFFFE and is stored as FE FF.
void write_le(std::span<std::uint8_t> b, std::size_t n, std::uint64_t v) {
  for (std::size_t i = 0; i < n; ++i, v >>= 8) b[i] = static_cast<std::uint8_t>(v & 0xFF);
}

std::size_t width_of(FieldType t) {
  switch (t) {
    case FieldType::Byte: return 1;
    case FieldType::Short: return 2;
    case FieldType::Long: return 4;
    case FieldType::Real: return 8;
    default: return 0;  // sized by the descriptor
  }
}

// The bytes of the field inside record, checked.
template <typename Byte>
std::span<Byte> slice(const FieldDescriptor& d, std::span<Byte> record) {
  // The typed accessors read a fixed number of bytes without checking again, so a numeric field
  // whose size differs from its type's width is refused here. So is a LONG at offset 28 of a
  // 30-byte record, as 28 + 4 exceeds 30.
  const std::size_t want = width_of(d.type);
  if (static_cast<std::size_t>(d.offset) + d.size > record.size() || (want != 0 && d.size != want))
    throw std::logic_error("field " + std::string(d.name) + " does not fit its record");
  return record.subspan(d.offset, d.size);
}

// Members of the group at index g: the fields after it inside its bytes.
template <typename Fn>
void for_each_member(std::span<const FieldDescriptor> fields, std::size_t g, Fn fn) {
  const FieldDescriptor& grp = fields[g];
  // One past the group's last byte: a group at offset 10 with size 6 ends at 16, so a field at 14
  // with size 4 is outside.
  const std::size_t end = static_cast<std::size_t>(grp.offset) + grp.size;
  for (std::size_t i = g + 1; i < fields.size(); ++i) {
    const FieldDescriptor& f = fields[i];
    // The first field outside ends the walk, so members must directly follow their group in the
    // layout. A nested group is passed to fn like a member, and its own members follow, since they
    // lie inside the outer group as well.
    if (f.offset < grp.offset || static_cast<std::size_t>(f.offset) + f.size > end) break;
    fn(f);
  }
}

void clear_leaf(const FieldDescriptor& d, std::span<std::uint8_t> record) {
  // A group has no fill value of its own, as its members may need blanks or zeros. In the loops
  // over a layout those members come up as separate entries.
  if (d.type == FieldType::Group) return;
  auto b = slice(d, record);
  std::fill(b.begin(), b.end(), d.type == FieldType::String ? std::uint8_t{' '} : std::uint8_t{0});
}

}  // namespace

// Scans in layout order, so the first of two equal names wins. The pointer leads into the caller's
// layout.
const FieldDescriptor* find_field(std::span<const FieldDescriptor> fields, std::string_view name) {
  for (const FieldDescriptor& f : fields)
    if (rt::equal_ascii_nocase(f.name, name)) return &f;
  return nullptr;
}

std::uint16_t field_position(std::span<const FieldDescriptor> fields, std::string_view name) {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (rt::equal_ascii_nocase(fields[i].name, name)) return static_cast<std::uint16_t>(i + 1);
  // Positions start at 1, which keeps 0 free to mean absent.
  return 0;
}

const FieldDescriptor& field_descriptor(const FileDeclaration& declaration, std::string_view name) {
  const FieldDescriptor* f = find_field(declaration.fields, name);
  if (f == nullptr)
    throw std::logic_error("no field " + std::string(name) + " in " +
                           std::string(declaration.label_text()));
  return *f;
}

// ---- FieldView ----

FieldView::FieldView(const FieldDescriptor& descriptor, std::span<const std::uint8_t> record)
    : descriptor_(&descriptor), bytes_(slice(descriptor, record)) {}

// Runs before any byte is read or written, so a wrong type leaves the record unchanged. The text
// reads like "field MPF:LASTNAME is STRING, not LONG".
void FieldView::require(FieldType type) const {
  if (descriptor_->type != type)
    throw std::logic_error("field " + std::string(descriptor_->name) + " is " +
                           std::string(type_name(descriptor_->type)) + ", not " +
                           std::string(type_name(type)));
}

std::string_view FieldView::text() const {
  require(FieldType::String);
  return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
}

std::string FieldView::trimmed() const {
  std::string_view t = text();
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  return std::string(t);
}

// The unsigned 32-bit step keeps the bit pattern, so FF FF FF FF comes back as -1.
std::int32_t FieldView::get_long() const {
  require(FieldType::Long);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(read_le(bytes_, 4)));
}

std::int16_t FieldView::get_short() const {
  require(FieldType::Short);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(read_le(bytes_, 2)));
}

std::uint8_t FieldView::get_byte() const {
  require(FieldType::Byte);
  return bytes_[0];
}

double FieldView::get_real() const {
  require(FieldType::Real);
  return std::bit_cast<double>(read_le(bytes_, 8));
}

rt::DecimalResult FieldView::get_decimal() const {
  require(FieldType::Decimal);
  // The number of decimal places comes from the descriptor, not from the stored bytes.
  return rt::from_bcd(bytes_, descriptor_->places);
}

bool FieldView::is_blank() const {
  if (descriptor_->type == FieldType::Group)
    throw std::logic_error("group " + std::string(descriptor_->name) + " has no single blank value");
  const std::uint8_t fill = descriptor_->type == FieldType::String ? ' ' : 0;
  if (descriptor_->type == FieldType::Decimal) {
    // Judged by the decoded value, not byte by byte. Damaged bytes give no value and therefore do
    // not count as blank.
    const auto d = get_decimal();
    return d && d->is_zero();
  }
  // A REAL is compared by its bytes, so -0.0 is not blank: its sign bit is set.
  return std::all_of(bytes_.begin(), bytes_.end(), [fill](std::uint8_t b) { return b == fill; });
}

// ---- FieldRef ----

FieldRef::FieldRef(const FieldDescriptor& descriptor, std::span<std::uint8_t> record,
                   std::span<const FieldDescriptor> layout)
    : FieldView(descriptor, std::span<const std::uint8_t>(record)),
      out_(slice(descriptor, record)),
      record_(record),
      layout_(layout) {}

// For a 30-byte field, "Smith" copies 5 bytes and fills 25 with blanks; a longer value loses its
// end without notice. The value must not point into this same field, because memcpy does not allow
// overlap.
void FieldRef::set_string(std::string_view value) const {
  require(FieldType::String);
  const std::size_t n = std::min(value.size(), out_.size());
  if (n > 0) std::memcpy(out_.data(), value.data(), n);  // an empty view may have no data
  std::fill(out_.begin() + static_cast<std::ptrdiff_t>(n), out_.end(), std::uint8_t{' '});
}

void FieldRef::set_long(std::int32_t value) const {
  require(FieldType::Long);
  write_le(out_, 4, static_cast<std::uint32_t>(value));
}

void FieldRef::set_short(std::int16_t value) const {
  require(FieldType::Short);
  write_le(out_, 2, static_cast<std::uint16_t>(value));
}

void FieldRef::set_byte(std::uint8_t value) const {
  require(FieldType::Byte);
  out_[0] = value;
}

void FieldRef::set_real(double value) const {
  require(FieldType::Real);
  write_le(out_, 8, std::bit_cast<std::uint64_t>(value));
}

// A value that does not fit is reported by the returned status, not by an exception, so the caller
// has to check it.
rt::DecimalStatus FieldRef::set_decimal(const rt::Decimal& value) const {
  require(FieldType::Decimal);
  return rt::to_bcd(value, out_, descriptor_->places);
}

// A single field is filled directly with the same values that clear_leaf uses; the two must stay
// in step. A group is handed to clear_group, which needs the layout and the whole record.
void FieldRef::clear() const {
  if (descriptor_->type != FieldType::Group) {
    std::fill(out_.begin(), out_.end(),
              descriptor_->type == FieldType::String ? std::uint8_t{' '} : std::uint8_t{0});
    return;
  }
  const auto* first = layout_.data();
  // The position is worked out from the address, so the descriptor must be an element of this
  // layout and not a copy of one. The third element gives 2 + 1 = 3.
  if (first == nullptr || descriptor_ < first || descriptor_ >= first + layout_.size())
    throw std::logic_error("group " + std::string(descriptor_->name) + " cleared without its layout");
  clear_group(layout_, static_cast<std::size_t>(descriptor_ - first) + 1, record_);
}

// ---- access by name ----

FieldRef field(FileDeclaration& declaration, std::string_view name) {
  return field(declaration, declaration.record, name);
}

FieldView field(const FileDeclaration& declaration, std::string_view name) {
  // A const declaration yields a FieldView, which has no setters, so its record stays read-only.
  return field_view(declaration, std::span<const std::uint8_t>(declaration.record), name);
}

FieldRef field(const FileDeclaration& declaration, std::span<std::uint8_t> record,
               std::string_view name) {
  // Passes the layout along so that clear() also works on a group. The record may be any image
  // with this layout, and its length is checked when the object is built.
  return FieldRef(field_descriptor(declaration, name), record, declaration.fields);
}

FieldView field_view(const FileDeclaration& declaration, std::span<const std::uint8_t> record,
                     std::string_view name) {
  return FieldView(field_descriptor(declaration, name), record);
}

// ---- clearing ----

void clear_field(const FieldDescriptor& descriptor, std::span<std::uint8_t> record) {
  clear_leaf(descriptor, record);
}

// Clears only the members' bytes; bytes of the group that no member covers keep their old content,
// unlike in clear_record. The group's own extent is checked first, so one that overruns the record
// throws before any byte changes.
void clear_group(std::span<const FieldDescriptor> fields, std::size_t position,
                 std::span<std::uint8_t> record) {
  if (position == 0 || position > fields.size())
    throw std::logic_error("no field at position " + std::to_string(position));
  const std::size_t g = position - 1;
  if (fields[g].type != FieldType::Group) {
    clear_leaf(fields[g], record);
    return;
  }
  slice(fields[g], record);  // the group itself must fit the record
  for_each_member(fields, g, [&](const FieldDescriptor& f) { clear_leaf(f, record); });
}

void clear_group(FileDeclaration& declaration, std::string_view group_name) {
  const std::uint16_t pos = field_position(declaration.fields, group_name);
  // Caught here so that the error can give the name; the overload by position could only report
  // the number 0.
  if (pos == 0)
    throw std::logic_error("no field " + std::string(group_name) + " in " +
                           std::string(declaration.label_text()));
  clear_group(declaration.fields, pos, declaration.record);
}

// The zero fill must come first, or it would wipe the blanks written into STRING fields. Groups
// are skipped in the loop and their members cleared as entries of their own. Where fields overlap,
// the later one in the layout decides the bytes.
void clear_record(std::span<const FieldDescriptor> fields, std::span<std::uint8_t> record) {
  std::fill(record.begin(), record.end(), std::uint8_t{0});
  for (const FieldDescriptor& f : fields) clear_leaf(f, record);
}

void clear_record(FileDeclaration& declaration) {
  clear_record(declaration.fields, declaration.record);
}

}  // namespace vtl::store
