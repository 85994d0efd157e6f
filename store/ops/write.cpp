// ADD, APPEND, PUT and DELETE, and DUPLICATE.
//
// Every check that can refuse a write (read-only file, no usable current
// record, a duplicate in a unique key) runs before the first byte is
// written. The writes then go, in this order:
//
//   1. memo blocks (committed)        new text, in blocks no chain uses;
//                                     the old chain is only noted
//   2. record slot                    status, memo link, image
//   3. data file header (committed)   counts, range, free chain, time stamp
//   4. key entries (committed together once all are written)
//   5. memo blocks freed (committed)  the blocks noted in 1, and a deleted
//                                     record's chain
//
// so that a stop between any two steps leaves the records as they were or
// as they are meant to be, with at worst key entries to rebuild or memo
// blocks that nothing uses; never a block both in a chain and on the free
// list. The disk bytes at the end are the same whatever the order.
//
// Every write of the operation is also saved in an in-memory operation undo
// (store/io/write_routine.h), and one guard (UndoUnlessComplete) puts it back
// unless the write completes: an operation that fails half-way (a full
// disk, a write fault) puts back every byte it changed, so that what was
// there before stays intact.
#include <vector>

#include "store/keys/key_marker.h"
#include "store/ops/operations.h"
#include "store/io/write_routine.h"

namespace vtl::store::ops {

namespace {

using datafmt::status::kAdded;
using datafmt::status::kDeleted;
using datafmt::status::kHeld;
using datafmt::status::kPut;

// The keys a record write keeps up to date: the declared KEYs (indexes are
// rebuilt by BUILD).
bool maintained(const OpenKeyState& k) { return !k.index && k.file.is_open(); }
bool unique(const OpenKeyState& k) { return !k.file.shape().dup(); }

// A declared key whose file is not open (a BUILD of it failed half-way) would
// silently miss the change, so every write that keeps keys is refused until
// the keys are rebuilt.
ErrorCode keys_in_step(const OpenFileState& s) {
  for (const auto& k : s.keys)
    if (!k->index && !k->file.is_open()) return err::kKeyFileMustBeRebuilt;
  return err::kNone;
}

// Whether a record write that keeps keys leaves the sync of its key files
// for later (OpenFileState::keys_lag): a durable write to a file no other
// station writes, outside a transaction (whose log orders its own syncs).
bool lags_keys(const OpenFileState& s) { return s.commit_each_write && !s.shared && !s.in_transaction; }

// What every record write shares: a read-only file refuses, a write that
// keeps keys waits for keys left unbuilt, and any failure of the write itself
// leaves no current record.
template <class Write>
ErrorCode guarded_write(OpenFileState& s, bool keeps_keys, Write write) {
  if (s.read_only) return err::kAccessDenied;
  if (keeps_keys) {
    if (ErrorCode e = keys_in_step(s); e != err::kNone) return e;
  }
  // Key changes held back while commits wait, key pages whose sync waits,
  // and an APPEND that leaves the keys to BUILD, put the keys on disk
  // behind the data file.
  const bool lag = keeps_keys && lags_keys(s);
  const bool first_lag = lag && !s.keys_marked;
  if (!keeps_keys || !s.commit_each_write || lag) {
    if (ErrorCode e = mark_keys_behind(s); e != err::kNone) {
      invalidate_current(s);
      return e;
    }
    if (!keeps_keys) s.keys_await_build = true;
  }
  if (lag && !s.keys_lag) {
    s.keys_lag = true;
    s.lag_since = std::chrono::steady_clock::now();
    settle_keys_at_program_end();
  }
  ErrorCode e = err::kNone;
  {
    const WriteInProgress writing;
    e = write();
  }
  if (e != err::kNone) {
    invalidate_current(s);
    // The first write of a run that failed was undone: the keys are as
    // synced before it, and its marker goes again.
    if (first_lag) clear_keys_behind(s);
  }
  return e;
}

// With a commit after every write, the keys a record write changes are
// written at its end, after the data file is committed. Their sync waits
// under the marker when the file lags its keys (lags_keys); otherwise they
// are committed together, each key file on a thread of its own where the
// disk allows, all done before the operation returns.
class KeyCommits {
 public:
  explicit KeyCommits(OpenFileState& s) : crew_(s.commit_crew), sync_(!lags_keys(s)) {
    if (!s.commit_each_write) return;
    for (auto& k : s.keys) {
      if (!maintained(*k)) continue;
      k->file.defer_commits(true);
      files_.push_back(&k->file);
    }
  }
  ~KeyCommits() {
    for (KeyFile* f : files_) f->defer_commits(false);
  }
  KeyCommits(const KeyCommits&) = delete;
  KeyCommits& operator=(const KeyCommits&) = delete;

  ErrorCode commit() { return KeyFile::commit_together(files_, crew_, sync_); }

 private:
  rt::CommitCrew& crew_;
  bool sync_;
  std::vector<KeyFile*> files_;
};

// The undo of a record write. From before the write's first change until
// complete() it stands ready to put back everything the write changed, on
// disk (the operation undo's before-images) and in memory (the data file
// header, the key and memo handles); a write that leaves any other way, an
// error return or an exception, is undone when it goes out of scope, so
// that no path can forget it.
class UndoUnlessComplete {
 public:
  UndoUnlessComplete(OpenFileState& s, OperationUndo& undo, const DataFileHeader& saved)
      : s_(s), undo_(undo), saved_(saved) {}
  ~UndoUnlessComplete() {
    if (!complete_) put_back();
  }
  UndoUnlessComplete(const UndoUnlessComplete&) = delete;
  UndoUnlessComplete& operator=(const UndoUnlessComplete&) = delete;

  // The write stands: nothing is put back.
  void complete() {
    undo_.discard();
    complete_ = true;
  }

 private:
  void put_back() {
    undo_.rollback();
    s_.header = saved_;
    s_.header_on_disk.reset();  // the undo put back older bytes
    for (auto& k : s_.keys)
      if (k->file.is_open()) k->file.read_header();
    if (s_.memo.is_open()) s_.memo.read_header();
    s_.memo.forget();
    invalidate_current(s_);
  }

  OpenFileState& s_;
  OperationUndo& undo_;
  const DataFileHeader& saved_;
  bool complete_ = false;
};

}  // namespace

// --- ADD and APPEND ------------------------------------------------------------------

namespace {
ErrorCode add_record(OpenFileState& s, bool update_keys) {
  if (s.read_only) return err::kAccessDenied;
  const DataFileHeader saved = s.header;
  std::span<const std::uint8_t> rec = s.record();
  // Nothing is written before the checks below are through; the undo
  // starts here so that the size it learns serves the whole operation.
  OperationUndo before_images;

  // The new record's number: the head of the deleted chain when deleted
  // records are reused and that slot really is deleted, else a new slot.
  RecordNumber n = 0;
  RecordNumber reused_next = 0;
  if (s.reclaim && s.header.free_head() != 0 && s.header.free_head() <= s.header.slot_count()) {
    RecordHeader h;
    if (read_record_header(s, s.header.free_head(), h) == err::kNone && h.deleted()) {
      n = s.header.free_head();
      reused_next = h.link;
    }
  }
  if (n == 0) {
    if (s.header.slot_count() == 0xFFFFFFFFu) return err::kAccessDenied;
    n = s.header.slot_count() + 1;
    // A new slot goes at the end of the file; a slot count that points
    // elsewhere is a damaged header, and writing there would leave a hole.
    std::uint64_t size = 0;
    if (rt::DosError e = before_images.size_of(*s.data, size); e != rt::dos::kOk) return write_error(e);
    if (s.header.slot_offset(n) > size) return err::kInvalidDataFile;
  }

  std::vector<KeyEntry> entries(s.keys.size());
  std::vector<bool> indexed(s.keys.size(), false);
  for (std::size_t i = 0; i < s.keys.size(); ++i) {
    OpenKeyState& k = *s.keys[i];
    if (!update_keys || !maintained(k) || k.file.shape().leaves_out(rec)) continue;
    entries[i] = k.file.build_entry(rec, n);
    indexed[i] = true;
    if (unique(k)) {
      bool dup = false;
      if (ErrorCode e = k.file.has_duplicate(entries[i], n, dup); e != err::kNone) return e;
      if (dup) return err::kCreatesDuplicateKey;
    }
  }

  UndoUnlessComplete undo(s, before_images, saved);
  if (n == saved.slot_count() + 1) s.header.set_slot_count(n);
  if (s.header.lowest() == 0 || n < s.header.lowest()) s.header.set_lowest(n);
  if (n > s.header.highest()) s.header.set_highest(n);

  RecordHeader h{kAdded, 0};
  if (MemoDeclaration* m = s.memo_decl()) {
    std::uint32_t release = 0;
    if (ErrorCode e = s.memo.write(*m, 0, h.link, release); e != err::kNone) return e;
  }
  if (ErrorCode e = write_slot(s, n, h, rec); e != err::kNone) return e;
  if (n != saved.slot_count() + 1) {
    s.header.set_free_head(reused_next);
    s.header.set_deleted_count(s.header.deleted_count() - 1);
  }
  if (ErrorCode e = write_header(s, true); e != err::kNone) return e;
  if (s.commit_each_write) {
    if (ErrorCode e = commit_data(s); e != err::kNone) return e;
  }
  KeyCommits commits(s);
  for (std::size_t i = 0; i < s.keys.size(); ++i) {
    if (!indexed[i]) continue;
    if (ErrorCode e = s.keys[i]->file.insert(entries[i]); e != err::kNone) return e;
  }
  if (ErrorCode e = commits.commit(); e != err::kNone) return e;
  undo.complete();

  release_held(s);
  s.current_valid = true;
  s.current = n;
  s.current_header = h;
  build_key_entries(s, n);
  return err::kNone;
}
}  // namespace

namespace {
// A STREAM begun on a file without records, whose keys all take
// duplicates (no key can refuse an ADD), adds the records alone and builds
// the keys once, sorted, instead of inserting entry by entry: while its
// first ADD still finds the file empty.
bool defers_keys(const OpenFileState& s) {
  if (!s.stream_began_empty || s.commit_each_write || s.shared || s.in_transaction ||
      s.header.slot_count() != 0)
    return false;
  for (const auto& k : s.keys) {
    if (k->index) continue;
    if (!k->file.is_open() || unique(*k) || k->file.entry_count() != 0) return false;
  }
  return true;
}
}  // namespace

// Any failure after the header is read leaves no current record.
ErrorCode add(OpenFileState& s, bool update_keys) {
  const bool deferring = update_keys && (s.keys_deferred || defers_keys(s));
  const bool keeps_keys = update_keys && !deferring;
  const ErrorCode e = guarded_write(s, keeps_keys, [&] { return add_record(s, keeps_keys); });
  // Once the marker stands for the keys (even when this ADD failed after
  // it), one build puts them in step again; a marker that could not be made
  // leaves the keys as they are.
  if (deferring && s.keys_await_build) s.keys_deferred = true;
  return e;
}

// --- PUT ---------------------------------------------------------------------------------

namespace {

// The current record as PUT and DELETE may use it: 33 without one, or when
// it is deleted or another station holds it.
ErrorCode usable_current(OpenFileState& s) {
  if (!s.current_valid) return err::kRecordNotAvailable;
  if (s.shared) {
    RecordHeader now;
    if (ErrorCode e = read_record_header(s, s.current, now); e != err::kNone) return e;
    s.current_header.status = now.status;
    if (now.held() && !s.holding) return err::kRecordNotAvailable;
  }
  if (s.current_header.deleted()) return err::kRecordNotAvailable;
  return err::kNone;
}

// The start of PUT and DELETE (the operation's frame has read a shared
// file's header again): the current record as they may use it.
ErrorCode begin_change(OpenFileState& s) { return usable_current(s); }

}  // namespace

namespace {
ErrorCode put_record(OpenFileState& s) {
  if (ErrorCode e = begin_change(s); e != err::kNone) return e;
  const DataFileHeader saved = s.header;
  const RecordNumber n = s.current;
  std::span<const std::uint8_t> rec = s.record();

  // Which keys change, and whether a unique one would get a duplicate.
  struct Change {
    bool changed = false;
    bool had = false;
    bool has = false;
    KeyEntry old_entry;
    KeyEntry new_entry;
  };
  std::vector<Change> changes(s.keys.size());
  bool any_changed = false;
  for (std::size_t i = 0; i < s.keys.size(); ++i) {
    OpenKeyState& k = *s.keys[i];
    if (!maintained(k)) continue;
    Change& c = changes[i];
    c.had = k.has_entry;
    c.old_entry = k.entry;
    c.has = !k.file.shape().leaves_out(rec);
    if (c.has) c.new_entry = k.file.build_entry(rec, n);
    c.changed = c.had != c.has || (c.has && !(c.old_entry == c.new_entry));
    if (!c.changed) continue;
    any_changed = true;
    if (c.has && unique(k)) {
      bool dup = false;
      if (ErrorCode e = k.file.has_duplicate(c.new_entry, n, dup); e != err::kNone) return e;
      if (dup) return err::kCreatesDuplicateKey;
    }
  }

  OperationUndo before_images;
  UndoUnlessComplete undo(s, before_images, saved);
  RecordHeader h = s.current_header;
  h.status = static_cast<std::uint8_t>((h.status | kPut) & ~kHeld);
  std::uint32_t release = 0;
  if (MemoDeclaration* m = s.memo_decl()) {
    if (ErrorCode e = s.memo.write(*m, s.current_header.link, h.link, release); e != err::kNone) return e;
  }
  if (ErrorCode e = write_slot(s, n, h, rec); e != err::kNone) return e;
  if (any_changed) {
    if (ErrorCode e = write_header(s, true); e != err::kNone) return e;
  }
  if (s.commit_each_write) {
    if (ErrorCode e = commit_data(s); e != err::kNone) return e;
  }
  KeyCommits commits(s);
  for (std::size_t i = 0; i < s.keys.size(); ++i) {
    const Change& c = changes[i];
    if (!c.changed) continue;
    KeyFile& kf = s.keys[i]->file;
    if (c.had) {
      bool found = false;
      if (ErrorCode e = kf.erase(c.old_entry, found); e != err::kNone) return e;
    }
    if (c.has) {
      if (ErrorCode e = kf.insert(c.new_entry); e != err::kNone) return e;
    }
  }
  if (ErrorCode e = commits.commit(); e != err::kNone) return e;
  if (release != 0) {
    if (ErrorCode e = s.memo.free_chain(release); e != err::kNone) return e;
  }
  undo.complete();

  s.holding = false;
  s.current_header = h;
  for (std::size_t i = 0; i < s.keys.size(); ++i) {
    if (!maintained(*s.keys[i])) continue;
    s.keys[i]->has_entry = changes[i].has;
    if (changes[i].has) s.keys[i]->entry = changes[i].new_entry;
  }
  return err::kNone;
}
}  // namespace

ErrorCode put(OpenFileState& s) {
  return guarded_write(s, true, [&] { return put_record(s); });
}

// --- DELETE ------------------------------------------------------------------------------

namespace {
ErrorCode erase_record(OpenFileState& s) {
  if (ErrorCode e = begin_change(s); e != err::kNone) return e;
  const DataFileHeader saved = s.header;
  const RecordNumber n = s.current;
  const std::uint32_t memo_chain = s.current_header.link;

  OperationUndo before_images;
  UndoUnlessComplete undo(s, before_images, saved);
  RecordHeader h = s.current_header;
  h.status = static_cast<std::uint8_t>((h.status | kDeleted) & ~kHeld);
  h.link = s.header.free_head();
  if (ErrorCode e = write_record_header(s, n, h); e != err::kNone) return e;
  s.header.set_free_head(n);
  s.header.set_deleted_count(s.header.deleted_count() + 1);

  // The range of sequential reading shrinks past the deleted record, by
  // reading status bytes only.
  auto live = [&](RecordNumber r, bool& is_live) -> ErrorCode {
    RecordHeader rh;
    ErrorCode e = read_record_header(s, r, rh);
    is_live = e == err::kNone && !rh.deleted();
    return e;
  };
  if (n == s.header.highest()) {
    RecordNumber below = 0;
    for (RecordNumber r = n - 1; r >= 1; --r) {
      bool is_live = false;
      if (ErrorCode e = live(r, is_live); e != err::kNone) return e;
      if (is_live) {
        below = r;
        break;
      }
    }
    s.header.set_highest(below);
  }
  if (n == s.header.lowest()) {
    const RecordNumber last = s.header.slot_count();
    RecordNumber above = last;
    for (RecordNumber r = n + 1; r <= last && r != 0; ++r) {
      bool is_live = false;
      if (ErrorCode e = live(r, is_live); e != err::kNone) return e;
      if (is_live) {
        above = r;
        break;
      }
    }
    s.header.set_lowest(above);
  }
  if (ErrorCode e = write_header(s, true); e != err::kNone) return e;
  if (s.commit_each_write) {
    if (ErrorCode e = commit_data(s); e != err::kNone) return e;
  }

  KeyCommits commits(s);
  for (auto& k : s.keys) {
    if (!maintained(*k) || !k->has_entry) continue;
    bool found = false;
    if (ErrorCode e = k->file.erase(k->entry, found); e != err::kNone) return e;
  }
  if (ErrorCode e = commits.commit(); e != err::kNone) return e;
  if (memo_chain != 0 && s.memo.is_open()) {
    // A damaged chain does not keep the record from going: its blocks are
    // left off the free list (where they could hand out blocks in use).
    ErrorCode e = s.memo.free_chain(memo_chain);
    if (e != err::kNone && e != err::kInvalidMemoFile) return e;
  }
  undo.complete();

  s.holding = false;
  invalidate_current(s);
  after_delete(s, n);
  return err::kNone;
}
}  // namespace

ErrorCode erase(OpenFileState& s) {
  return guarded_write(s, true, [&] { return erase_record(s); });
}

// --- DUPLICATE ---------------------------------------------------------------------------

bool duplicate(OpenFileState& s, OpenKeyState* only, ErrorCode& e) {
  e = err::kNone;
  const RecordNumber self = s.current_valid ? s.current : 0;
  std::span<const std::uint8_t> rec = s.record();
  for (auto& k : s.keys) {
    if (only != nullptr && k.get() != only) continue;
    if (only != nullptr) {
      if ((e = ensure_key_open(s, *k, false)) != err::kNone) return false;
    } else if (k->index || !k->file.is_open()) {
      continue;
    }
    if (!unique(*k) || k->file.shape().leaves_out(rec)) continue;
    bool dup = false;
    if ((e = k->file.has_duplicate(k->file.build_entry(rec, self), self, dup)) != err::kNone)
      return false;
    if (dup) return true;
  }
  return false;
}

}  // namespace vtl::store::ops
