/*
 * Turns the key fields of a record into bytes that sort in key order when compared as unsigned
 * bytes, and compares the resulting entries. A KeyShape is checked and laid out once by
 * from_components; build_entry then encodes records with it and compare_entries orders the
 * results. Numbers are made sortable while encoding, but a collating sequence is applied only
 * during comparison, so stored text keeps its own characters. Entries sorted under one collation
 * must therefore be searched under the same one. Which collation applies is process-wide state:
 * the one a ScopedCollation installed, otherwise the environment's.
 */
#include "store/keys/key_encoding.h"

#include <cstdlib>
#include <cstring>

#include "runtime/types/cp437.h"
#include "runtime/types/text.h"

namespace vtl::store {

namespace {

// A collating sequence lists every byte value except the control bytes
// 0x00-0x1F, 0x7F and 0xFF: 95 printable ASCII places, then 127 more.
constexpr std::size_t kColSeqLength = 222;
// Place 0 weighs 0x20 and place 94 weighs 0x7E; place 95 starts again at 0x80 and place 221 ends
// at 0xFE. The weights thus skip 0x7F and 0xFF, which unlisted bytes keep as their own.
constexpr std::size_t kColSeqFirstPart = 95;
constexpr std::uint8_t kFirstPartWeight = 0x20;
constexpr std::uint8_t kSecondPartWeight = 0x80;

// Null means the environment's collation applies.
const Collation* g_installed = nullptr;

// The environment is read once, on first use; changing the variable later has no effect in this
// process.
const Collation& environment_collation() {
  static const Collation c = Collation::from_environment();
  return c;
}

bool is_text(FieldType t) { return t == FieldType::String || t == FieldType::Group; }

// Stands in for bytes past the end of a short record, so that callers can encode it as if it had
// its full length.
std::uint8_t byte_at(std::span<const std::uint8_t> record, std::size_t at, std::uint8_t missing) {
  return at < record.size() ? record[at] : missing;
}

}  // namespace

Collation::Collation() {
  for (std::size_t c = 0; c < 256; ++c) weight_[c] = static_cast<std::uint8_t>(c);
}

// Starts from the identity, so a byte the sequence does not list keeps its own value as weight. A
// sequence of any other length is ignored whole, not applied in part.
Collation Collation::from_setting(std::optional<std::string_view> colseq) {
  Collation c;
  if (colseq && colseq->size() == kColSeqLength) {
    for (std::size_t i = 0; i < kColSeqLength; ++i) {
      const auto ch = static_cast<std::uint8_t>((*colseq)[i]);
      c.weight_[ch] = static_cast<std::uint8_t>(
          i < kColSeqFirstPart ? kFirstPartWeight + i : kSecondPartWeight + (i - kColSeqFirstPart));
    }
    c.weighted_ = true;
  }
  return c;
}

Collation Collation::from_environment() {
  auto get = [](const char* name) -> std::optional<std::string_view> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string_view(v);
  };
  const std::optional<std::string_view> colseq = get("VTLCOLSEQ");
  if (!colseq) return Collation();
  // Converted before from_setting checks the length, so the 222 places are counted in code page
  // 437 bytes, not in bytes of the variable as it was set.
  const std::optional<std::string> bytes = rt::cp437_from_setting(*colseq);
  if (!bytes) return Collation();
  return from_setting(*bytes);
}

const Collation& collation() { return g_installed ? *g_installed : environment_collation(); }

ScopedCollation::ScopedCollation(const Collation& c) : previous_(g_installed), mine_(c) {
  g_installed = &mine_;
}

// Puts back what was installed before, so nested scopes must end in the reverse order of their
// start.
ScopedCollation::~ScopedCollation() { g_installed = previous_; }

bool same_in_nocase_key(std::string_view a, std::string_view b) {
  a = rt::trim_right(a);
  b = rt::trim_right(b);
  if (a.size() != b.size()) return false;
  const Collation& coll = collation();
  const rt::CaseTable& cases = rt::case_table();
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Upper case first, then the weight: the order in which a NOCASE entry is encoded and later
    // compared.
    const auto x = coll.weight(cases.upper(static_cast<std::uint8_t>(a[i])));
    const auto y = coll.weight(cases.upper(static_cast<std::uint8_t>(b[i])));
    if (x != y) return false;
  }
  return true;
}

// Input longer than the buffer is cut to fit, and the unused tail is zero.
KeyEntry::KeyEntry(std::span<const std::uint8_t> bytes) {
  bytes_.fill(0);
  size_ = static_cast<std::uint16_t>(std::min(bytes.size(), bytes_.size()));
  std::copy_n(bytes.begin(), size_, bytes_.begin());
}

void KeyEntry::assign(std::span<const std::uint8_t> bytes) {
  // Bytes past the size stay zero, as the constructor leaves them.
  const std::uint16_t was = size_;
  size_ = static_cast<std::uint16_t>(std::min(bytes.size(), bytes_.size()));
  std::copy_n(bytes.begin(), size_, bytes_.begin());
  // Only the part the old entry used can be non-zero: going from 20 bytes to 12 clears bytes 12 to
  // 19.
  if (was > size_) std::fill(bytes_.begin() + size_, bytes_.begin() + was, std::uint8_t{0});
}

ErrorCode KeyShape::from_declaration(const FileDeclaration& file, const KeyDeclaration& key,
                                     KeyShape& out) {
  std::vector<KeyComponent> parts;
  parts.reserve(key.components.size());
  for (std::uint16_t position : key.components) {
    // Positions count from 1, so 0 is invalid and position 1 is fields[0].
    if (position == 0 || position > file.fields.size()) return err::kInvalidFieldTypeDescriptor;
    const FieldDescriptor& f = file.fields[position - 1];
    if (std::size_t{f.offset} + f.size > file.record_length) return err::kInvalidFieldTypeDescriptor;
    parts.push_back({f.type, f.offset, f.size, position});
  }
  return from_components(parts, key.attributes, out);
}

// The exact sizes matter because encode_value relies on them, for instance by always writing 8
// bytes for a Real. out is assigned only after every check has passed, so a failure leaves it
// untouched. An empty component list fails as length 0.
ErrorCode KeyShape::from_components(std::span<const KeyComponent> components,
                                    std::uint16_t attributes, KeyShape& out) {
  std::size_t length = 0;
  for (const KeyComponent& c : components) {
    switch (c.type) {
      case FieldType::Byte:
        if (c.size != 1) return err::kInvalidFieldTypeDescriptor;
        break;
      case FieldType::Short:
        if (c.size != 2) return err::kInvalidFieldTypeDescriptor;
        break;
      case FieldType::Long:
        if (c.size != 4) return err::kInvalidFieldTypeDescriptor;
        break;
      case FieldType::Real:
        if (c.size != 8) return err::kInvalidFieldTypeDescriptor;
        break;
      case FieldType::Decimal:
      case FieldType::String:
      case FieldType::Group:
        if (c.size == 0) return err::kInvalidFieldTypeDescriptor;
        break;
      default:
        return err::kInvalidFieldTypeDescriptor;
    }
    length += c.size;
  }
  if (length == 0 || length > keyfmt::kMaxKeyLength) return err::kInvalidKeyLength;
  KeyShape s;
  s.components_.assign(components.begin(), components.end());
  s.attributes_ = attributes;
  s.key_length_ = length;
  // One mark per key byte, not per component, so comparisons can tell text from numbers without
  // walking the components.
  s.text_mask_.reserve(length);
  for (const KeyComponent& c : components)
    s.text_mask_.insert(s.text_mask_.end(), c.size, is_text(c.type) ? 1 : 0);
  out = std::move(s);
  return err::kNone;
}

std::uint8_t key_file_flags(std::uint16_t attributes) {
  std::uint8_t f = 0;
  if ((attributes & keyattr::kDup) != 0) f |= keyfmt::kFlagDup;
  // The only inverted flag: it is set when OPT is absent, so attributes of 0 still give a non-zero
  // result.
  if ((attributes & keyattr::kOpt) == 0) f |= keyfmt::kFlagNotOpt;
  if ((attributes & keyattr::kNoCase) != 0) f |= keyfmt::kFlagNoCase;
  if ((attributes & keyattr::kIndex) != 0) f |= keyfmt::kFlagIndex;
  return f;
}

// Components are packed in key order without gaps, so out needs room for the whole key length.
// With NOCASE the upper-case form is what gets stored; the original case cannot be recovered from
// the entry.
void KeyShape::encode_value(std::span<const std::uint8_t> record, std::span<std::uint8_t> out) const {
  const rt::CaseTable& cases = rt::case_table();
  std::size_t at = 0;
  for (const KeyComponent& c : components_) {
    std::span<std::uint8_t> dst = out.subspan(at, c.size);
    if ((c.type == FieldType::String || c.type == FieldType::Group) && c.offset + c.size <= record.size()) {
      // Text within the record (the usual case): no byte needs its stand-in.
      const std::uint8_t* from = record.data() + c.offset;
      if (nocase()) {
        for (std::size_t i = 0; i < c.size; ++i) dst[i] = cases.upper(from[i]);
      } else {
        std::memcpy(dst.data(), from, c.size);
      }
      at += c.size;
      continue;
    }
    auto src = [&](std::size_t i, std::uint8_t missing) { return byte_at(record, c.offset + i, missing); };
    switch (c.type) {
      case FieldType::String:
      case FieldType::Group:
        for (std::size_t i = 0; i < c.size; ++i) {
          const std::uint8_t b = src(i, ' ');
          dst[i] = nocase() ? cases.upper(b) : b;
        }
        break;
      case FieldType::Byte:
        dst[0] = src(0, 0);
        break;
      case FieldType::Short:
      case FieldType::Long:
        // Little-endian two's complement to big-endian with the sign bit
        // flipped: negative numbers then sort below positive ones.
        for (std::size_t i = 0; i < c.size; ++i) dst[i] = src(c.size - 1 - i, 0);
        // For a Short, -2 (FE FF in the record) becomes 7F FE and 1 (01 00) becomes 80 01.
        dst[0] ^= 0x80;
        break;
      case FieldType::Real: {
        for (std::size_t i = 0; i < 8; ++i) dst[i] = src(7 - i, 0);
        // A negative number has all its bits inverted, because a larger magnitude must sort lower;
        // the others only get the top bit set. So -2.0 starts 3F FF, -1.0 starts 40 0F and 1.0
        // starts BF F0.
        if (dst[0] & 0x80) {
          for (auto& b : dst) b = static_cast<std::uint8_t>(~b);
        } else {
          dst[0] |= 0x80;
        }
        break;
      }
      case FieldType::Decimal:
        // The sign is already in the first byte, so nothing is reversed. Bytes F0 06 become 0F F9,
        // F0 05 become 0F FA and 00 05 become 80 05, in rising order.
        for (std::size_t i = 0; i < c.size; ++i) dst[i] = src(i, 0);
        if (dst[0] & 0x80) {
          for (auto& b : dst) b = static_cast<std::uint8_t>(~b);
        } else {
          dst[0] |= 0x80;
        }
        break;
    }
    at += c.size;
  }
}

KeyEntry KeyShape::build_entry(std::span<const std::uint8_t> record, RecordNumber number) const {
  KeyEntry e;
  e.resize(entry_size());
  e.set_record(number);
  encode_value(record, e.value());
  return e;
}

// Tests the raw record, not the encoded value, in which zero is no longer all zero bytes. Bytes
// missing from a short record count as empty.
bool KeyShape::all_empty(std::span<const std::uint8_t> record) const {
  for (const KeyComponent& c : components_) {
    auto b = [&](std::size_t i, std::uint8_t missing) { return byte_at(record, c.offset + i, missing); };
    switch (c.type) {
      case FieldType::String:
      case FieldType::Group:
        for (std::size_t i = 0; i < c.size; ++i)
          if (b(i, ' ') != ' ') return false;
        break;
      case FieldType::Real:
        // +0.0 and -0.0 are both zero: only the sign bit may be set.
        for (std::size_t i = 0; i < 8; ++i)
          if ((i == 7 ? (b(i, 0) & 0x7F) : b(i, 0)) != 0) return false;
        break;
      case FieldType::Decimal:
        // Zero whatever the sign nibble says.
        for (std::size_t i = 0; i < c.size; ++i)
          if ((i == 0 ? (b(i, 0) & 0x0F) : b(i, 0)) != 0) return false;
        break;
      default:
        for (std::size_t i = 0; i < c.size; ++i)
          if (b(i, 0) != 0) return false;
        break;
    }
  }
  return true;
}

// Two values weighed here compare bytewise just as compare_values orders the originals. The result
// must not be passed to compare_values, which would apply the weights a second time.
void KeyShape::weigh_value(std::span<const std::uint8_t> value, std::span<std::uint8_t> out) const {
  const Collation& coll = collation();
  if (!coll.weighted()) {
    std::memcpy(out.data(), value.data(), key_length_);
    return;
  }
  for (std::size_t i = 0; i < key_length_; ++i) out[i] = text_mask_[i] ? coll.weight(value[i]) : value[i];
}

// Only the sign of the result has meaning, since memcmp may return any magnitude.
int KeyShape::compare_values(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) const {
  const Collation& coll = collation();
  if (!coll.weighted()) {
    const int r = std::memcmp(a.data(), b.data(), key_length_);
    return r;
  }
  for (std::size_t i = 0; i < key_length_; ++i) {
    std::uint8_t x = a[i], y = b[i];
    if (text_mask_[i]) {
      x = coll.weight(x);
      y = coll.weight(y);
    }
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// The record number comes first in the entry but counts last: value A with record 9 sorts before
// value B with record 1, and after A with record 3. This gives duplicates a fixed order.
int KeyShape::compare_entries(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) const {
  const int r = compare_values(a.subspan(keyfmt::kEntryNumberSize), b.subspan(keyfmt::kEntryNumberSize));
  if (r != 0) return r;
  const RecordNumber ra = codec::load_u32(a, 0), rb = codec::load_u32(b, 0);
  return ra < rb ? -1 : (ra > rb ? 1 : 0);
}

}  // namespace vtl::store
