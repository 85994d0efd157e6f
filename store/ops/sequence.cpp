// Sequences: the SET forms, NEXT, PREVIOUS and SKIP in record order and in
// key order, the EOF and BOF flags they keep, and POSITION, RESET and
// POINTER.
//
// A SET only records its form and arguments; the first NEXT or PREVIOUS
// after it finds the starting place. From then on the sequence has a
// position: in record order the record last read, in key order a cursor in
// the followed key (a private copy of its leaf, which the key file checks
// against the page on disk before each move and, when the page changed,
// replaces by a search for the entry the cursor stood on).
#include <cstring>

#include "runtime/clock/clock.h"
#include "store/driver.h"
#include "store/ops/operations.h"
#include "store/share/read_batch.h"
#include "store/share/share_frame.h"

namespace vtl::store::ops {

namespace {

// SET forms, as the pending form byte holds their operation codes.
constexpr std::uint8_t code(Op op) { return static_cast<std::uint8_t>(op); }
constexpr std::uint8_t kSetRecordStart = code(Op::SetRecordOrder);
constexpr std::uint8_t kSetRecordByKey = code(Op::SetRecordOrderByKey);
constexpr std::uint8_t kSetRecordFrom = code(Op::SetRecordOrderFrom);
constexpr std::uint8_t kSetKeyStart = code(Op::SetKeyOrder);
constexpr std::uint8_t kSetKeyValue = code(Op::SetKeyOrderByValue);
constexpr std::uint8_t kSetKeyOrdinal = code(Op::SetKeyOrderFromOrdinal);
constexpr std::uint8_t kSetKeyEntry = code(Op::SetKeyOrderByEntry);

bool no_live_records(OpenFileState& s) { return s.header.live_records() == 0; }

// The range sequential reading in record order covers.
RecordNumber range_low(OpenFileState& s) { return std::max<RecordNumber>(s.header.lowest(), 1); }
RecordNumber range_high(OpenFileState& s) {
  return std::min(s.header.highest(), s.header.slot_count());
}

// From `from` in the direction given, the first live record within the
// range; 0 when there is none. Reads only record status bytes.
ErrorCode scan_live(OpenFileState& s, std::int64_t from, bool forward, RecordNumber& out) {
  out = 0;
  const std::int64_t lo = range_low(s);
  const std::int64_t hi = range_high(s);
  // A start outside the range (the range shrank under the position) moves
  // to its near end.
  if (forward) from = std::max(from, lo);
  else from = std::min(from, hi);
  for (std::int64_t n = from; n >= lo && n <= hi; n += forward ? 1 : -1) {
    RecordHeader h;
    if (ErrorCode e = read_slot_header(s, static_cast<RecordNumber>(n), h); e != err::kNone)
      return e;
    if (!h.deleted()) {
      out = static_cast<RecordNumber>(n);
      return err::kNone;
    }
  }
  return err::kNone;
}

// The entry at or after `entry` (found false past the end).
ErrorCode at_or_after(KeyFile& kf, const KeyEntry& entry, KeyCursor& c, bool& found) {
  SearchState st;
  if (ErrorCode e = kf.seek(entry, c, st); e != err::kNone) return e;
  found = st != SearchState::PastEnd && c.on_entry;
  return err::kNone;
}

// The entry equal to `entry` when there is one, else the last one below it.
ErrorCode at_or_before(KeyFile& kf, const KeyEntry& entry, KeyCursor& c, bool& found) {
  SearchState st;
  KeyCursor probe;
  if (ErrorCode e = kf.seek(entry, probe, st); e != err::kNone) return e;
  if (st == SearchState::Found && probe.on_entry) {
    c = probe;
    found = true;
    return err::kNone;
  }
  if (ErrorCode e = kf.previous(probe, found); e != err::kNone) return e;
  if (found) c = probe;
  return err::kNone;
}

// Entry of the current SET: value from the buffer (or the given entry)
// with the record number the form asks for.
KeyEntry set_entry(OpenFileState& s, OpenKeyState& k, std::uint8_t op, std::int64_t number,
                   const KeyEntry* given) {
  if (given != nullptr) {
    KeyEntry e = *given;
    if (op == kSetKeyEntry && e.record() == 0) e.set_record(1);
    return e;
  }
  RecordNumber r = 0;
  if (op == kSetKeyEntry) r = number <= 0 ? 1 : static_cast<RecordNumber>(std::min<std::int64_t>(number, 0xFFFFFFFFll));
  return k.file.build_entry(s.record(), r);
}

// Moves the position one step without reading the record; `out` is the
// record reached, 0 when the sequence ran past its end.
ErrorCode step(OpenFileState& s, bool forward, RecordNumber& out) {
  out = 0;
  Sequence& q = s.seq;
  if (q.order == Order::Record) {
    std::int64_t from = 0;
    if (q.pending != 0) {
      switch (q.pending) {
        case kSetRecordStart:
          from = forward ? range_low(s) : range_high(s);
          break;
        case kSetRecordFrom:
          from = q.number;
          break;
        case kSetRecordByKey: {
          KeyPosition at;
          if (ErrorCode e = q.key->file.search(q.entry, false, at); e != err::kNone) return e;
          if (forward) {
            if (at.state == SearchState::PastEnd) return err::kNone;
            from = at.record;
          } else if (at.state == SearchState::Found) {
            from = at.record;
          } else if (at.state == SearchState::Greater) {
            from = static_cast<std::int64_t>(at.record) - 1;
          } else {
            from = range_high(s);
          }
          break;
        }
        default:
          return err::kRecordNotAvailable;
      }
      q.pending = 0;
    } else if ((forward && q.before_start) || (!forward && q.past_end)) {
      from = q.record;  // back onto the record the sequence left from
    } else {
      from = static_cast<std::int64_t>(q.record) + (forward ? 1 : -1);
    }
    q.past_end = q.before_start = false;
    RecordNumber n = 0;
    if (ErrorCode e = scan_live(s, from, forward, n); e != err::kNone) return e;
    if (n == 0) {
      (forward ? q.past_end : q.before_start) = true;
      return err::kNone;
    }
    q.record = n;
    out = n;
    return err::kNone;
  }

  // Key order.
  KeyFile& kf = q.key->file;
  // The common move of a scan, within the cursor's copy of its leaf, made
  // in place.
  if (q.pending == 0 && !q.before_start && !q.past_end && kf.step_in_leaf(q.cursor, forward)) {
    q.seen_time = s.header.change_time();
    q.seen_date = s.header.change_date();
    out = q.cursor.record();
    return err::kNone;
  }
  bool found = false;
  KeyCursor c = q.cursor;
  if (q.pending != 0) {
    switch (q.pending) {
      case kSetKeyStart:
        if (ErrorCode e = forward ? kf.first(c, found) : kf.last(c, found); e != err::kNone) return e;
        break;
      case kSetKeyValue:
      case kSetKeyEntry:
        if (ErrorCode e = forward ? at_or_after(kf, q.entry, c, found)
                                  : at_or_before(kf, q.entry, c, found);
            e != err::kNone)
          return e;
        break;
      case kSetKeyOrdinal: {
        const std::uint32_t count = kf.entry_count();
        if (q.number <= 0) {
          if (ErrorCode e = forward ? kf.first(c, found) : kf.last(c, found); e != err::kNone)
            return e;
        } else {
          std::uint32_t n = static_cast<std::uint32_t>(std::min<std::int64_t>(q.number, count));
          if (n > 0) {
            if (ErrorCode e = kf.nth(n, c, found); e != err::kNone) return e;
          }
        }
        break;
      }
      default:
        return err::kRecordNotAvailable;
    }
    q.pending = 0;
  } else if (!q.cursor.on_entry) {
    // The sequence never reached an entry (the key was empty): it stands
    // before the first or after the last entry of the key as it is now.
    if (forward && q.before_start) {
      if (ErrorCode e = kf.first(c, found); e != err::kNone) return e;
    } else if (!forward && q.past_end) {
      if (ErrorCode e = kf.last(c, found); e != err::kNone) return e;
    }
  } else if ((forward && q.before_start) || (!forward && q.past_end)) {
    if (ErrorCode e = forward ? at_or_after(kf, q.cursor.entry, c, found)
                              : at_or_before(kf, q.cursor.entry, c, found);
        e != err::kNone)
      return e;
  } else {
    if (ErrorCode e = forward ? kf.next(c, found) : kf.previous(c, found); e != err::kNone)
      return e;
  }
  q.past_end = q.before_start = false;
  if (!found) {
    (forward ? q.past_end : q.before_start) = true;
    return err::kNone;
  }
  q.cursor = c;
  q.seen_time = s.header.change_time();
  q.seen_date = s.header.change_date();
  out = c.record();
  return err::kNone;
}

// Key order jumps around the data file, so the slots of the next few
// entries of the cursor's leaf are asked of memory ahead of their NEXTs,
// and their loads overlap instead of each NEXT waiting for its own.
constexpr int kPrefetchAhead = 4;

void prefetch_ahead(OpenFileState& s, bool forward) {
  const KeyCursor& c = s.seq.cursor;
  if (s.seq.order != Order::Key || !c.on_entry) return;
  const std::size_t size = s.seq.key->file.shape().entry_size();
  const int count = c.leaf.count();
  const int dir = forward ? 1 : -1;
  // On the first entry of a leaf (in the direction of the move) the whole
  // distance, afterwards one more entry each time.
  const bool fresh = forward ? c.index == 0 : c.index + 1 == count;
  for (int d = fresh ? 1 : kPrefetchAhead; d <= kPrefetchAhead; ++d) {
    const int i = c.index + dir * d;
    if (i < 0 || i >= count) break;
    prefetch_slot(s, c.leaf.number(static_cast<std::size_t>(i), size));
  }
}

// Fills the slot window with the records of the entries from the cursor's
// (record n) on, in the direction of the move, as far as the window takes
// this time or the key goes. A key page that cannot be read ends the list
// early; the scan itself meets that page when it gets there.
void fill_window(OpenFileState& s, bool forward, RecordNumber n) {
  KeyFile& kf = s.seq.key->file;
  // A shared file's window is its batch (store/share/read_batch.h): filled
  // under the header lock, with a cursor kept on every leaf it crosses.
  const bool batch = shared::batch_reads(s) && s.header_locked && s.header_on_disk;
  ReadBatch& b = s.batch;
  b.drop();
  const std::size_t most = s.slot_cache.window().next_fill(s.header.slot_length());
  std::vector<RecordNumber>& list = s.window_records;
  list.clear();
  list.push_back(n);
  KeyCursor ahead = s.seq.cursor;
  while (list.size() < most) {
    if (!kf.step_in_leaf(ahead, forward)) {
      bool found = false;
      if ((forward ? kf.next(ahead, found) : kf.previous(ahead, found)) != err::kNone || !found)
        break;
      if (batch) b.leaves.push_back(ahead);
    }
    list.push_back(ahead.record());
  }
  s.slot_cache.window().fill(*s.data, s.header, list,
                             datafmt::kRecordHeaderSize + s.decl->record_length);
  if (batch) {
    b.active = true;
    b.forward = forward;
    b.header = *s.header_on_disk;
    b.filled_at = rt::monotonic_ticks();
  }
}

// The flags after a NEXT or PREVIOUS that reached `n` (0: ran past).
void flags_after_move(OpenFileState& s, bool forward, RecordNumber n) {
  if (no_live_records(s)) {
    s.eof = s.bof = true;
    return;
  }
  if (n == 0) {
    s.eof = forward;
    s.bof = !forward;
    return;
  }
  if (s.seq.order == Order::Key) {
    const KeyHeader& kh = s.seq.key->file.header();
    s.eof = forward && n == kh.last_record;
    s.bof = !forward && n == kh.first_record;
  } else {
    s.eof = forward && n >= s.header.highest();
    s.bof = !forward && n <= s.header.lowest();
  }
}

}  // namespace

ErrorCode set(OpenFileState& s, std::uint8_t op, OpenKeyState* k, std::int64_t number,
              const KeyEntry* entry) {
  if (op == kSetRecordFrom && number <= 0) op = kSetRecordStart;
  Sequence& q = s.seq;
  q = Sequence{};
  q.pending = op;
  q.number = number;
  q.key = k;
  q.order = (op == kSetRecordStart || op == kSetRecordByKey || op == kSetRecordFrom) ? Order::Record
                                                                                   : Order::Key;
  ErrorCode result = err::kNone;
  if (k != nullptr) result = ensure_key_open(s, *k, false);
  const bool key_usable = k != nullptr && k->file.is_open();

  switch (op) {
    case kSetRecordStart:
      s.eof = s.bof = no_live_records(s);
      break;
    case kSetRecordFrom:
      q.record = static_cast<RecordNumber>(std::min<std::int64_t>(number, 0xFFFFFFFFll));
      s.eof = number >= s.header.highest();
      s.bof = number <= s.header.lowest();
      break;
    case kSetKeyStart:
      s.eof = s.bof = !key_usable || k->file.entry_count() == 0;
      break;
    case kSetKeyOrdinal: {
      const std::uint32_t count = key_usable ? k->file.entry_count() : 0;
      s.eof = count == 0 || number >= count;
      s.bof = count == 0 || number <= 1;
      break;
    }
    case kSetRecordByKey:
    case kSetKeyValue:
    case kSetKeyEntry: {
      s.eof = s.bof = true;
      if (!key_usable) break;
      q.entry = set_entry(s, *k, op, number, entry);
      KeyPosition at;
      if (ErrorCode e = k->file.search(q.entry, false, at); e != err::kNone) return e;
      s.eof = at.state == SearchState::PastEnd;
      s.bof = false;
      if (!s.eof) {
        KeyCursor first;
        bool found = false;
        if (ErrorCode e = k->file.first(first, found); e != err::kNone) return e;
        const KeyShape& shape = k->file.shape();
        s.bof = found && (op == kSetKeyEntry
                              ? shape.compare_entries(q.entry.bytes(), first.entry.bytes()) < 0
                              : shape.compare_values(q.entry.value(), first.entry.value()) < 0);
      }
      break;
    }
    default:
      return err::kUnsupportedDriverFunction;
  }
  return result;
}

namespace {

// A NEXT or PREVIOUS of a shared scan that its batch serves, without the
// header lock (store/share/read_batch.h); false when the batch cannot.
bool next_from_batch(OpenFileState& s, bool forward, ErrorCode& e) {
  if (!shared::serves_from_batch(s, forward)) return false;
  const RecordNumber n = shared::step_in_batch(s, forward);
  if (n == 0) return false;
  s.seq.seen_time = s.header.change_time();
  s.seq.seen_date = s.header.change_date();
  flags_after_move(s, forward, n);
  e = read_record(s, n, ReadMode::Sequential);
  return true;
}

// Holds the header lock of a shared file for the rest of a NEXT whose
// frame left it to the batch, when the batch cannot serve it after all.
class LockUnlessHeld {
 public:
  explicit LockUnlessHeld(OpenFileState& s) : s_(s) {}
  ErrorCode take() {
    if (!s_.shared || s_.header_locked) return err::kNone;
    taken_ = true;
    return shared::enter(s_, LockWait::Wait, 0, LockSite::ReadHeader);
  }
  ~LockUnlessHeld() {
    if (taken_) shared::release_header_lock(s_);
  }
  LockUnlessHeld(const LockUnlessHeld&) = delete;
  LockUnlessHeld& operator=(const LockUnlessHeld&) = delete;

 private:
  OpenFileState& s_;
  bool taken_ = false;
};

}  // namespace

ErrorCode next(OpenFileState& s, bool forward) {
  if (ErrorCode e = err::kNone; next_from_batch(s, forward, e)) return e;
  LockUnlessHeld lock(s);
  if (ErrorCode e = lock.take(); e != err::kNone) return e;
  Sequence& q = s.seq;
  if (q.order == Order::None) {
    invalidate_current(s);
    return err::kRecordNotAvailable;
  }
  if (q.key != nullptr && q.order == Order::Key && !q.key->file.is_open()) {
    invalidate_current(s);
    return err::kInvalidKeyFile;
  }
  if (q.key != nullptr && q.order == Order::Record && q.pending == kSetRecordByKey &&
      !q.key->file.is_open()) {
    invalidate_current(s);
    return err::kInvalidKeyFile;
  }
  // Another station changed the file since the position was taken (the
  // operation's frame has just read the header again).
  if (s.shared && q.order == Order::Key && s.current_valid &&
      (q.seen_time != s.header.change_time() || q.seen_date != s.header.change_date()))
    q.cursor.invalidate();
  RecordNumber n = 0;
  if (ErrorCode e = step(s, forward, n); e != err::kNone) {
    invalidate_current(s);
    return e;
  }
  flags_after_move(s, forward, n);
  if (n == 0) {
    s.hold_armed = false;
    release_held(s);
    invalidate_current(s);
    return err::kRecordNotAvailable;
  }
  if (q.order == Order::Key && reads_window(s)) {
    // A shared file's batch starts anew under every lock.
    if (!s.slot_cache.window().expects(n) || shared::batch_reads(s)) fill_window(s, forward, n);
  } else {
    prefetch_ahead(s, forward);
  }
  return read_record(s, n, ReadMode::Sequential);
}

ErrorCode skip(OpenFileState& s, std::int64_t count) {
  if (count == 0) return err::kNone;
  if (s.seq.order == Order::None) return err::kRecordNotAvailable;
  if (s.seq.order == Order::Key && (s.seq.key == nullptr || !s.seq.key->file.is_open()))
    return err::kNone;
  const bool forward = count > 0;
  const std::int64_t steps = forward ? count : -count;
  for (std::int64_t i = 0; i < steps; ++i) {
    RecordNumber n = 0;
    if (step(s, forward, n) != err::kNone || n == 0) break;
  }
  return err::kNone;
}

void after_delete(OpenFileState& s, RecordNumber n) {
  Sequence& q = s.seq;
  if (q.order == Order::Key && q.pending == 0 && q.key != nullptr && q.key->file.is_open() &&
      q.cursor.on_entry && q.cursor.entry.record() == n) {
    KeyFile& kf = q.key->file;
    KeyCursor after;
    KeyCursor before;
    bool found_after = false;
    bool found_before = false;
    if (at_or_after(kf, q.cursor.entry, after, found_after) != err::kNone) return;
    if (at_or_before(kf, q.cursor.entry, before, found_before) != err::kNone) return;
    if (!found_after) s.eof = true;
    if (!found_before) s.bof = true;
  } else if (q.order == Order::Record && q.pending == 0 && q.record != 0) {
    if (q.record >= s.header.highest()) s.eof = true;
    if (q.record <= s.header.lowest()) s.bof = true;
  }
  if (no_live_records(s) && q.order != Order::None && q.pending == 0) s.eof = s.bof = true;
}

std::string position(OpenFileState& s, OpenKeyState* k) {
  if (!s.current_valid) return {};
  if (k == nullptr) {
    std::string p(4, '\0');
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((s.current >> (8 * i)) & 0xFF);
    return p;
  }
  settle_entries(s);
  if (!k->has_entry) return {};
  std::span<const std::uint8_t> b = k->entry.bytes();
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

ErrorCode reset(OpenFileState& s, OpenKeyState* k, std::string_view pos) {
  if (k == nullptr) {
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < 4 && i < pos.size(); ++i)
      n |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(pos[i])) << (8 * i);
    return set(s, kSetRecordFrom, nullptr, n, nullptr);
  }
  if (ErrorCode e = ensure_key_open(s, *k, false); e != err::kNone) {
    set(s, kSetKeyEntry, k, 0, nullptr);
    return e;
  }
  KeyEntry entry;
  entry.resize(k->file.shape().entry_size());
  std::span<std::uint8_t> b = entry.bytes();
  std::fill(b.begin(), b.end(), 0);
  std::memcpy(b.data(), pos.data(), std::min(pos.size(), b.size()));
  return set(s, kSetKeyEntry, k, entry.record(), &entry);
}

std::uint32_t pointer(OpenFileState& s, OpenKeyState& k, ErrorCode& e) {
  e = err::kNone;
  settle_entries(s);
  if (!s.current_valid || !k.has_entry) return 0;
  if ((e = ensure_key_open(s, k, false)) != err::kNone) return 0;
  std::uint32_t ord = 0;
  e = k.file.ordinal(k.entry, ord);
  return ord;
}

}  // namespace vtl::store::ops
