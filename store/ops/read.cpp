// Reading records: the steps shared by GET, NEXT and PREVIOUS, and the
// three GET forms.
#include <algorithm>
#include <vector>

#include "runtime/clock/clock.h"
#include "store/keys/key_marker.h"
#include "store/ops/operations.h"
#include "store/share/read_batch.h"
#include "store/share/share_frame.h"
#include "store/io/write_routine.h"

namespace vtl::store::ops {

namespace {

// Only a file no other program may write keeps slots it has read (see
// store/data/slot_cache.h).
bool reads_ahead(const OpenFileState& s) {
  const std::uint8_t share = s.mode & rt::mode::kShareMask;
  return !s.shared && (share == rt::mode::kDenyAll || share == rt::mode::kDenyWrite);
}

// The operations that write nothing and use no key entry of the current
// record.
// The operations that work on the key files as the disk has them, or on
// the files as a whole: key syncs a durable write left waiting are made
// before them.
bool settles_keys(Op op) {
  switch (op) {
    case Op::Build: case Op::BuildIndex: case Op::BuildKey: case Op::Pack: case Op::Empty:
    case Op::Copy: case Op::Rename: case Op::Remove: case Op::Stream: case Op::Share:
    case Op::Lock: case Op::LockLimit:
      return true;
    default:
      return false;
  }
}

bool plain_read(Op op) {
  switch (op) {
    case Op::Next: case Op::Previous: case Op::Skip:
    case Op::GetByKey: case Op::GetByRecord: case Op::GetByOrdinal:
    case Op::SetRecordOrder: case Op::SetRecordOrderByKey: case Op::SetRecordOrderFrom:
    case Op::SetKeyOrder: case Op::SetKeyOrderByValue: case Op::SetKeyOrderFromOrdinal:
    case Op::SetKeyOrderByEntry:
    case Op::Eof: case Op::Bof: case Op::Records: case Op::Pointer: case Op::Position:
      return true;
    default:
      return false;
  }
}

void build_entries_from(OpenFileState& s, std::span<const std::uint8_t> rec, RecordNumber n) {
  s.entries_pending = false;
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

}  // namespace

void invalidate_current(OpenFileState& s) {
  s.current_valid = false;
  s.current = 0;
  s.current_header = {};
  s.entries_pending = false;
  for (auto& k : s.keys) k->has_entry = false;
}

void build_key_entries(OpenFileState& s, RecordNumber n) { build_entries_from(s, s.record(), n); }

void settle_entries(OpenFileState& s) {
  if (s.entries_pending && s.current_valid) build_entries_from(s, s.read_image, s.current);
  s.entries_pending = false;
}

void before_operation(OpenFileState* s, Op op) {
  if (plain_read(op)) return;
  // Key files that durable writes left unsynced for a while are synced
  // now, and the file's own before the operations that need them on disk;
  // an error leaves the marker for the next time.
  settle_all_lagging_keys(true);
  if (s != nullptr && settles_keys(op)) settle_lagging_keys(*s);
  if (s != nullptr) settle_entries(*s);
  for (OpenFileState* f : open_files()) f->slot_cache.forget();
}

ErrorCode read_slot_header(OpenFileState& s, RecordNumber n, RecordHeader& out) {
  if (reads_ahead(s)) {
    std::span<const std::uint8_t> slot =
        s.slot_cache.slot(*s.data, s.header, n, datafmt::kRecordHeaderSize + s.decl->record_length);
    if (!slot.empty()) {
      out = RecordHeader::decode(slot);
      return err::kNone;
    }
  }
  return read_record_header(s, n, out);
}

bool reads_window(const OpenFileState& s) { return (reads_ahead(s) || shared::batch_reads(s)) && s.read_only; }

void prefetch_slot(OpenFileState& s, RecordNumber n) {
  if (!reads_ahead(s) || n < 1 || n > s.header.slot_count()) return;
  const std::size_t need = datafmt::kRecordHeaderSize + s.decl->record_length;
  // From where read_record reads a slot of a scan.
  const std::span<const std::uint8_t> slot =
      s.read_only ? s.slot_cache.held_slot(s.header, n, need)
                  : s.data->view(s.header.slot_offset(n), need);
  if (slot.empty()) return;
  constexpr std::size_t kLine = 64;
  for (std::size_t at = 0; at < slot.size(); at += kLine) __builtin_prefetch(slot.data() + at);
  __builtin_prefetch(slot.data() + slot.size() - 1);
}

ErrorCode release_held(OpenFileState& s) {
  if (!s.holding) return err::kNone;
  s.holding = false;
  if (!s.current_valid || s.read_only) return err::kNone;
  RecordHeader h;
  if (ErrorCode e = read_record_header(s, s.current, h); e != err::kNone) return e;
  if (!h.held()) return err::kNone;
  h.status = static_cast<std::uint8_t>(h.status & ~datafmt::status::kHeld);
  s.current_header.status = h.status;
  const ErrorCode written = write_record_header(s, s.current, h);
  s.slot_cache.forget();
  if (written != err::kNone) return written;
  return s.commit_each_write ? commit_data(s) : err::kNone;
}

ErrorCode read_record(OpenFileState& s, RecordNumber n, ReadMode mode) {
  const ErrorCode not_found =
      mode == ReadMode::Direct ? err::kRecordNotFound : err::kRecordNotAvailable;
  if (ErrorCode e = release_held(s); e != err::kNone) return e;
  const bool want_hold = s.hold_armed;
  s.hold_armed = false;
  if (s.header.live_records() == 0 || n < 1 || n > s.header.slot_count()) {
    invalidate_current(s);
    return not_found;
  }
  // Header and image in one read; the buffer changes only when both are
  // there.
  const std::size_t len = s.decl->record_length;
  const std::size_t need = datafmt::kRecordHeaderSize + len;
  // Only a holding read of a shared file may wait for the record.
  const std::uint64_t hold_start = want_hold && s.shared ? rt::monotonic_ticks() : 0;
  std::span<const std::uint8_t> slot;
  RecordHeader h;
  for (;;) {
  slot = {};
  // The slot is read in place where the file can show it so (see
  // rt::File::view), except by a scan of a file open only for reading: the
  // data tool's passes over a whole file keep their memory to what they
  // read instead of mapping the file into the process. Such a scan in key
  // order reads the slots of its next entries together, in file order
  // (store/data/slot_window.h). Otherwise the slot cache: a file that fits in
  // it is read from the disk once, and in a larger one read at random the
  // cache soon stops reading whole blocks (store/data/slot_cache.h).
  if (reads_ahead(s) && (mode == ReadMode::Direct || !s.read_only))
    slot = s.data->view(s.header.slot_offset(n), need);
  if (slot.empty() && (reads_ahead(s) || shared::batch_reads(s)) && mode == ReadMode::Sequential)
    slot = s.slot_cache.window().take(n);
  if (slot.empty() && reads_ahead(s)) slot = s.slot_cache.slot(*s.data, s.header, n, need);
  if (slot.empty()) {
    std::vector<std::uint8_t>& buf = s.slot_buffer;
    buf.resize(need);
    rt::IoResult r = s.data->read_at(s.header.slot_offset(n), buf);
    if (!r.ok() || r.count < datafmt::kRecordHeaderSize) {
      invalidate_current(s);
      return err::kInvalidDataFile;
    }
    if (RecordHeader::decode(buf).deleted()) {
      invalidate_current(s);
      return not_found;
    }
    if (r.count != buf.size()) {
      invalidate_current(s);
      return err::kInvalidDataFile;
    }
    slot = buf;
  }
  h = RecordHeader::decode(slot);
  if (h.deleted()) {
    invalidate_current(s);
    return not_found;
  }
  // A holding read of a shared file waits while another station holds the
  // record: until it is released, the hold limit passes (43) or, with a
  // recovery time, the held bit is taken to be stale and cleared.
  if (!want_hold || !s.shared || !h.held()) break;
  const std::uint64_t waited = rt::monotonic_ticks() - hold_start;
  if (s.hold_limit >= 0 && waited >= rt::ticks_from_tenths(static_cast<std::uint64_t>(s.hold_limit))) {
    invalidate_current(s);
    return err::kRecordAlreadyHeld;
  }
  if (const std::int32_t r = recovery_time();
      r > 0 && waited >= rt::ticks_from_tenths(static_cast<std::uint64_t>(r))) {
    h.status = static_cast<std::uint8_t>(h.status & ~datafmt::status::kHeld);
    if (ErrorCode e = write_record_header(s, n, h); e != err::kNone) {
      invalidate_current(s);
      return e;
    }
    break;
  }
  shared::pause_for_held_record(s, LockSite::ReadHeader);
  }
  std::span<const std::uint8_t> image = slot.subspan(datafmt::kRecordHeaderSize, len);
  std::copy(image.begin(), image.end(), s.record().begin());
  s.read_image.assign(image.begin(), image.end());

  // A note that cannot be read does not hide its record: the record is
  // read (its note blank) and is current, and the memo file's error is
  // posted. A PUT of it is refused, since its note's chain cannot be
  // followed, so the damaged note is never replaced by the blank one.
  ErrorCode note_error = err::kNone;
  if (MemoDeclaration* m = s.memo_decl()) {
    note_error = s.memo.read(h.link, *m);
    if (note_error != err::kNone) m->buffer.assign(m->length, ' ');
  }
  s.current_valid = true;
  s.current = n;
  s.current_header = h;
  if (note_error != err::kNone) {
    s.entries_pending = true;
    return note_error;
  }
  // A held bit of a file that is not shared was left by a station that
  // stopped; only a shared file waits for it (and a read that does not
  // hold ignores it).
  if (want_hold && !s.read_only) {
    h.status = static_cast<std::uint8_t>(h.status | datafmt::status::kHeld);
    const ErrorCode written = write_record_header(s, n, h);
    s.slot_cache.forget();
    if (written != err::kNone) {
      invalidate_current(s);
      return written;
    }
    if (s.commit_each_write) commit_data(s);
    s.current_header = h;
    s.holding = true;
  }
  // The key entries are built from read_image when an operation needs them.
  s.entries_pending = true;
  return err::kNone;
}

ErrorCode get_by_record(OpenFileState& s, std::int64_t n) {
  if (n == 0) {
    ErrorCode e = release_held(s);
    s.hold_armed = false;
    invalidate_current(s);
    return e != err::kNone ? e : err::kRecordNotFound;
  }
  if (n < 0 || n > 0xFFFFFFFFll) {
    invalidate_current(s);
    return err::kRecordNotFound;
  }
  return read_record(s, static_cast<RecordNumber>(n), ReadMode::Direct);
}

ErrorCode get_by_key(OpenFileState& s, OpenKeyState& k) {
  if (ErrorCode e = ensure_key_open(s, k, false); e != err::kNone) return e;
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
