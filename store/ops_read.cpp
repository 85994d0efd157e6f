// Reading records: the steps shared by GET, NEXT and PREVIOUS, and the
// three GET forms.
#include <vector>

#include "store/open_file.h"
#include "store/write_log.h"

namespace vtl::store::ops {

// Leaves no current record and no key entry standing for one, so usable_current refuses a later
// PUT or DELETE. The record buffer is left alone.
void invalidate_current(OpenFileState& s) {
  s.current_valid = false;
  s.current = 0;
  s.current_header = {};
  for (auto& k : s.keys) k->has_entry = false;
}

// Remembers for each key the entry that the image in the buffer gives, or none where the key's
// shape leaves the record out. PUT compares against these to find changed keys and DELETE erases
// by them, so this must run while the buffer still matches the stored record.
void build_key_entries(OpenFileState& s, RecordNumber n) {
  std::span<const std::uint8_t> rec = s.record();
  for (auto& k : s.keys) {
    if (k->runtime_fields && !k->file.is_open()) {
      k->has_entry = false;
      continue;
    }
    const KeyShape& shape = k->file.shape();
    if (shape.leaves_out(rec)) {
      k->has_entry = false;
    } else {
      k->entry = shape.build_entry(rec, n);
      k->has_entry = true;
    }
  }
}

// Holding is cleared before anything can fail, so a failed release is not tried again. The header
// is read afresh, so only the held bit changes on disk. It works on s.current and must run before
// that moves to another record.
ErrorCode release_held(OpenFileState& s) {
  if (!s.holding) return err::kNone;
  s.holding = false;
  if (!s.current_valid || s.read_only) return err::kNone;
  RecordHeader h;
  if (ErrorCode e = read_record_header(s, s.current, h); e != err::kNone) return e;
  if (!h.held()) return err::kNone;
  h.status = static_cast<std::uint8_t>(h.status & ~datafmt::status::kHeld);
  s.current_header.status = h.status;
  if (ErrorCode e = write_record_header(s, s.current, h); e != err::kNone) return e;
  return s.commit_each_write ? commit_data(s) : err::kNone;
}

ErrorCode read_record(OpenFileState& s, RecordNumber n, ReadMode mode) {
  const ErrorCode not_found =
      mode == ReadMode::Direct ? err::kRecordNotFound : err::kRecordNotAvailable;
  if (ErrorCode e = release_held(s); e != err::kNone) return e;
  const bool want_hold = s.hold_armed;
  // A HOLD covers one read: it is used up here even when the record turns out to be missing.
  s.hold_armed = false;
  if (s.shared) {
    if (ErrorCode e = read_header(s); e != err::kNone) return e;
  }
  if (s.header.live_records() == 0 || n < 1 || n > s.header.slot_count()) {
    invalidate_current(s);
    return not_found;
  }
  // Header and image in one read; the buffer changes only when both are
  // there.
  const std::size_t len = s.decl->record_length;
  std::vector<std::uint8_t>& slot = s.slot_buffer;
  slot.resize(datafmt::kRecordHeaderSize + len);
  rt::IoResult r = s.data->read_at(s.header.slot_offset(n), slot);
  if (!r.ok() || r.count < datafmt::kRecordHeaderSize) {
    invalidate_current(s);
    return err::kInvalidDataFile;
  }
  RecordHeader h = RecordHeader::decode(slot);
  // Tested before the full length, so a deleted slot cut short counts as not found, not as damage.
  if (h.deleted()) {
    invalidate_current(s);
    return not_found;
  }
  if (r.count != slot.size()) {
    invalidate_current(s);
    return err::kInvalidDataFile;
  }
  std::copy(slot.begin() + datafmt::kRecordHeaderSize, slot.end(), s.record().begin());

  if (MemoDeclaration* m = s.memo_decl()) {
    // The buffer already holds the new image here, so a memo that cannot be read must leave no
    // current record.
    if (ErrorCode e = s.memo.read(h.link, *m); e != err::kNone) {
      invalidate_current(s);
      return e;
    }
  }
  s.current_valid = true;
  s.current = n;
  s.current_header = h;
  // A held bit of a file that is not shared was left by a station that
  // stopped; only a shared file waits for it (and a read that does not
  // hold ignores it).
  if (want_hold && !s.read_only) {
    h.status = static_cast<std::uint8_t>(h.status | datafmt::status::kHeld);
    if (ErrorCode e = write_record_header(s, n, h); e != err::kNone) {
      invalidate_current(s);
      return e;
    }
    if (s.commit_each_write) commit_data(s);
    s.current_header = h;
    s.holding = true;
  }
  build_key_entries(s, n);
  return err::kNone;
}

ErrorCode get_by_record(OpenFileState& s, std::int64_t n) {
  if (n == 0) {
    ErrorCode e = release_held(s);
    s.hold_armed = false;
    invalidate_current(s);
    return e != err::kNone ? e : err::kRecordNotFound;
  }
  // Checked before the narrowing cast: 4294967297 would otherwise become record 1.
  if (n < 0 || n > 0xFFFFFFFFll) {
    invalidate_current(s);
    return err::kRecordNotFound;
  }
  return read_record(s, static_cast<RecordNumber>(n), ReadMode::Direct);
}

ErrorCode get_by_key(OpenFileState& s, OpenKeyState& k) {
  if (ErrorCode e = ensure_key_open(s, k, false); e != err::kNone) return e;
  // The probe's key values come from the record buffer, which a successful read then overwrites.
  // Record numbers start at 1, so first == 0 means no match.
  KeyEntry probe = k.file.build_entry(s.record(), 0);
  RecordNumber first = 0;
  if (ErrorCode e = k.file.find_value(probe, first); e != err::kNone) return e;
  if (first == 0) {
    invalidate_current(s);
    return err::kRecordNotFound;
  }
  return read_record(s, first, ReadMode::Direct);
}

ErrorCode get_by_ordinal(OpenFileState& s, OpenKeyState& k, std::int64_t ordinal) {
  if (ErrorCode e = ensure_key_open(s, k, false); e != err::kNone) return e;
  // Ordinals count from 1 and are tested before the cast to 32 bits.
  if (ordinal < 1 || ordinal > k.file.entry_count()) {
    invalidate_current(s);
    return err::kRecordNotFound;
  }
  KeyCursor c;
  bool found = false;
  if (ErrorCode e = k.file.nth(static_cast<std::uint32_t>(ordinal), c, found); e != err::kNone)
    return e;
  if (!found) {
    invalidate_current(s);
    return err::kRecordNotFound;
  }
  return read_record(s, c.record(), ReadMode::Direct);
}

}  // namespace vtl::store::ops
