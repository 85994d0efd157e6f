#include "store/share/transaction_log.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>

#include "runtime/clock/clock.h"
#include "runtime/program/program_control.h"
#include "runtime/types/text.h"
#include "store/io/codec.h"
#include "store/errors.h"
#include "store/file_names.h"
#include "store/ops/operations.h"
#include "store/share/share_frame.h"
#include "store/io/write_routine.h"
#include "runtime/fs/path_names.h"

namespace vtl::store::txlog {

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kDenyAllRw = rt::mode::kReadWrite | rt::mode::kDenyAll;
constexpr std::uint8_t kDenyNoneRw = rt::mode::kReadWrite | rt::mode::kDenyNone;
// The saved bytes of one LogRecord (its length is a word).
constexpr std::size_t kMaxSaved = 0x8000;
// Attempts at the header lock while a rollback clears a lock bit.
constexpr int kLockAttempts = 1000;
constexpr std::size_t kHdrAttributes = datafmt::kHdrAttributes;

[[noreturn]] void stop_start() { rt::fatal_error(err::kUnableToLogTransaction, "UNABLE TO START LOG"); }
[[noreturn]] void stop_rollback() { rt::fatal_error(err::kUnableToRollback, "ERROR FROM ROLLBACK"); }

std::string_view strip_dot(std::string_view p) {
  while (p.size() > 2 && p.substr(0, 2) == "./") p.remove_prefix(2);
  return p;
}

// File names compare as the file system finds them: without regard to
// ASCII letter case.
bool same_file(std::string_view a, std::string_view b) {
  return rt::equal_ascii_nocase(strip_dot(a), strip_dot(b));
}

rt::FileSystem& fs() { return ops::fs(); }

void put_path(std::span<std::uint8_t> out, std::string_view stored) {
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  std::copy(stored.begin(), stored.end(), out.begin());
}

std::string get_path(std::span<const std::uint8_t> in) {
  std::string s;
  for (std::uint8_t c : in) {
    if (c == 0) break;
    s.push_back(static_cast<char>(c));
  }
  return s;
}

void append_record(Bytes& out, const LogRecord& r) {
  std::array<std::uint8_t, kRecordSize> b{};
  codec::store_u32(b, kRecordPosition, r.position);
  codec::store_u16(b, kRecordLength, r.length);
  codec::store_u16(b, kRecordFile, r.file);
  out.insert(out.end(), b.begin(), b.end());
}

LogRecord decode_record(std::span<const std::uint8_t> b) {
  return LogRecord{codec::load_u32(b, kRecordPosition), codec::load_u16(b, kRecordLength),
                   codec::load_u16(b, kRecordFile)};
}

struct Entry {
  std::uint16_t number = 0;
  std::uint16_t data_number = 0;
  std::string path;
};

Bytes encode_entry(const Entry& e, std::string_view stored) {
  Bytes b(kEntrySize, 0);
  codec::store_u16(b, kEntryNumber, e.number);
  codec::store_u16(b, kEntryDataNumber, e.data_number);
  put_path(std::span(b).subspan(kEntryPath, kPathBytes), stored);
  return b;
}

// The entries of a transaction file; a last entry cut short by a stop is
// left out (nothing was logged for it yet).
bool read_entries(rt::File& f, std::string_view holder, std::vector<Entry>& out) {
  std::uint64_t size = 0;
  if (f.size(size) != rt::dos::kOk) return false;
  Bytes all(static_cast<std::size_t>(size));
  rt::IoResult r = f.read_at(0, all);
  if (!r.ok() || r.count != all.size()) return false;
  for (std::size_t at = 0; at + kEntrySize <= all.size(); at += kEntrySize) {
    std::span<const std::uint8_t> b(all.data() + at, kEntrySize);
    Entry e;
    e.number = codec::load_u16(b, kEntryNumber);
    e.data_number = codec::load_u16(b, kEntryDataNumber);
    e.path = decode_path(get_path(b.subspan(kEntryPath, kPathBytes)), holder);
    if (e.path.empty()) return false;  // no file of this folder: damaged
    out.push_back(std::move(e));
  }
  return true;
}

// The handle through which this program has a file open, if it has.
rt::File* open_handle(std::string_view path, OpenFileState** owner = nullptr) {
  for (OpenFileState* s : ops::open_files()) {
    auto hit = [&](rt::File* f) {
      if (f == nullptr || !same_file(f->path(), path)) return false;
      if (owner != nullptr) *owner = s;
      return true;
    };
    if (hit(s->data.get())) return s->data.get();
    if (hit(s->memo.file())) return s->memo.file();
    for (auto& k : s->keys)
      if (hit(k->file.file())) return k->file.file();
  }
  return nullptr;
}

// Undoes logs: restores the saved bytes newest first, through this
// program's handle of a file when it has one.
class Undo {
 public:
  explicit Undo(const std::vector<Entry>& entries) : entries_(entries) {}

  // The end of the last whole record of a log. A program stopped in the
  // middle of appending to the log leaves part of a record after it; that
  // record was never committed, so the write it was to cover was never
  // made, and it is left out. The end is the one from which the records
  // lead back exactly to the header, each naming a file of the
  // transaction; 0 when there is none.
  std::uint64_t whole_end(rt::File& log, std::uint64_t size) {
    auto leads_to_header = [&](std::uint64_t p, const Bytes* all) {
      while (p > kLogHeaderSize) {
        if (p < kLogHeaderSize + kRecordSize) return false;
        std::array<std::uint8_t, kRecordSize> rb{};
        if (all != nullptr) {
          std::copy_n(all->begin() + static_cast<std::ptrdiff_t>(p - kRecordSize), kRecordSize, rb.begin());
        } else {
          const rt::IoResult r = log.read_at(p - kRecordSize, rb);
          if (!r.ok() || r.count != rb.size()) return false;
        }
        const LogRecord rec = decode_record(rb);
        if (rec.file == 0 || target(rec.file) == nullptr) return false;
        if (rec.length > p - kRecordSize - kLogHeaderSize) return false;
        p -= kRecordSize + rec.length;
      }
      return p == kLogHeaderSize;
    };
    if (leads_to_header(size, nullptr)) return size;
    // A cut-off append is at most one write of saved blocks and their
    // records; look for the whole end within that reach only.
    constexpr std::uint64_t kReach = (std::uint64_t{1} << 20) + 4096;
    Bytes all(size);
    const rt::IoResult r = log.read_at(0, all);
    if (!r.ok() || r.count != all.size()) return 0;
    const std::uint64_t lowest = size > kReach + kLogHeaderSize ? size - kReach : kLogHeaderSize;
    for (std::uint64_t p = size - 1; p >= lowest; --p)
      if (leads_to_header(p, &all)) return p;
    return 0;
  }

  bool undo_log(rt::File& log) {
    std::uint64_t size = 0;
    if (log.size(size) != rt::dos::kOk) return false;
    if (size < kLogHeaderSize) return true;  // its header never became durable: nothing logged
    std::uint64_t pos = whole_end(log, size);
    if (pos == 0) return false;
    std::vector<rt::File*> touched;
    while (pos >= kLogHeaderSize + kRecordSize) {
      std::array<std::uint8_t, kRecordSize> rb{};
      rt::IoResult r = log.read_at(pos - kRecordSize, rb);
      if (!r.ok() || r.count != rb.size()) return false;
      const LogRecord rec = decode_record(rb);
      if (rec.file == 0) break;
      if (rec.length > pos - kRecordSize - kLogHeaderSize) return false;
      rt::File* t = target(rec.file);
      if (t == nullptr) return false;
      if (rec.length == 0) {
        std::uint64_t size = 0;
        if (t->size(size) != rt::dos::kOk) return false;
        if (size > rec.position && t->truncate(rec.position) != rt::dos::kOk) return false;
      } else {
        Bytes saved(rec.length);
        r = log.read_at(pos - kRecordSize - rec.length, saved);
        if (!r.ok() || r.count != saved.size()) return false;
        r = t->write_at(rec.position, saved);
        if (!r.ok() || r.count != saved.size()) return false;
      }
      if (std::find(touched.begin(), touched.end(), t) == touched.end()) touched.push_back(t);
      pos -= kRecordSize + rec.length;
    }
    // What was restored is made durable before the log forgets it, so a
    // stop before the cut only repeats the same restores.
    for (rt::File* t : touched)
      if (t->commit() != rt::dos::kOk) return false;
    if (log.truncate(kLogHeaderSize) != rt::dos::kOk) return false;
    return log.commit() == rt::dos::kOk;
  }

  // Clears the lock bit of a data file's header (a lock held by the
  // transaction's program, which ends with it). The lock of a file this
  // program holds stays: its UNLOCK follows.
  void clear_lock_bit(const Entry& e) {
    OpenFileState* owner = nullptr;
    rt::File* f = open_handle(e.path, &owner);
    if (owner != nullptr && owner->locked) return;
    if (f == nullptr) f = target(e.number);
    if (f == nullptr) return;
    std::array<std::uint8_t, 2> w{};
    rt::IoResult r = f->read_at(kHdrAttributes, w);
    if (!r.ok() || r.count != w.size()) return;
    const std::uint16_t attr = codec::load_u16(w, 0);
    if ((attr & datafmt::attr::kLocked) == 0) return;
    const bool had_lock = owner != nullptr && owner->header_locked;
    bool locked = had_lock;
    for (int i = 0; i < kLockAttempts && !locked; ++i) {
      const rt::DosError d = f->lock_region(0, 1);
      locked = d == rt::dos::kOk || d == rt::dos::kInvalidFunction;
    }
    if (!locked) return;  // left as it was
    codec::store_u16(w, 0, static_cast<std::uint16_t>(attr & ~datafmt::attr::kLocked));
    f->write_at(kHdrAttributes, w);
    f->commit();
    if (!had_lock) f->unlock_region(0, 1);
  }

 private:
  rt::File* target(std::uint16_t number) {
    for (auto& [n, f] : own_)
      if (n == number) return f.get();
    for (auto& [n, f] : borrowed_)
      if (n == number) return f;
    const Entry* e = nullptr;
    for (const Entry& x : entries_)
      if (x.number == number) e = &x;
    if (e == nullptr) return nullptr;
    if (rt::File* f = open_handle(e->path)) {
      borrowed_.emplace_back(number, f);
      return f;
    }
    std::unique_ptr<rt::File> f;
    if (fs().open(e->path, kDenyAllRw, f) != rt::dos::kOk &&
        fs().open(e->path, kDenyNoneRw, f) != rt::dos::kOk)
      return nullptr;
    own_.emplace_back(number, std::move(f));
    return own_.back().second.get();
  }

  const std::vector<Entry>& entries_;
  std::vector<std::pair<std::uint16_t, std::unique_ptr<rt::File>>> own_;
  std::vector<std::pair<std::uint16_t, rt::File*>> borrowed_;
};

// After files were restored under it, an open file's state is read again
// from disk: headers, and key pages the cache kept.
void refresh(OpenFileState& s) {
  ops::read_header(s);
  s.slot_cache.forget();
  if (s.memo.is_open()) {
    s.memo.read_header();
    s.memo.forget();
  }
  for (auto& k : s.keys) {
    if (!k->file.is_open()) continue;
    if (k->runtime_fields || !k->temp_path.empty()) {
      k->file.read_header();
      continue;
    }
    // Pages a transaction held belong to the changes just undone.
    if (s.in_transaction) {
      k->file.close_unwritten();
    } else {
      k->file.close();
    }
    ops::ensure_key_open(s, *k, false);
  }
  s.seq.cursor.invalidate();
}

void refresh_files_of(const std::vector<Entry>& entries) {
  for (OpenFileState* s : ops::open_files()) {
    for (const Entry& e : entries) {
      if (e.data_number == 0 && s->data && same_file(s->data->path(), e.path)) {
        refresh(*s);
        break;
      }
    }
  }
}

// Removes a transaction file or log once its handle is closed. Another
// program that looks for a leftover transaction may hold it for a moment:
// the removal is tried again for a while.
bool remove_when_free(const std::string& path) {
  constexpr int kAttempts = 5000;
  for (int i = 0; i < kAttempts; ++i) {
    const rt::DosError e = fs().remove(path);
    if (e == rt::dos::kOk || e == rt::dos::kFileNotFound) return true;
    if (e != rt::dos::kAccessDenied && e != rt::dos::kSharingViolation) return false;
    rt::sleep_ms(1);
  }
  return false;
}

// Creates a log: another program's OPEN may look into a log of that name
// for a moment.
bool create_when_free(const std::string& path, std::unique_ptr<rt::File>& out) {
  constexpr int kAttempts = 5000;
  for (int i = 0; i < kAttempts; ++i) {
    const rt::DosError e = fs().create(path, kDenyAllRw, out);
    if (e == rt::dos::kOk) return true;
    if (e != rt::dos::kAccessDenied && e != rt::dos::kSharingViolation) return false;
    rt::sleep_ms(1);
  }
  return false;
}

// Rolls back the transaction of a transaction file nobody holds (opened
// deny-all as `tx`), then removes it and its logs. `first_log`, when
// given, is a log already opened deny-all.
// False, with nothing done, when a log is still held: its program is alive
// and ending its transaction (it has let go of the transaction file).
bool undo_leftover(const std::string& tx_path, std::unique_ptr<rt::File> tx, std::string first_log_path,
                   std::unique_ptr<rt::File> first_log) {
  std::vector<Entry> entries;
  if (!read_entries(*tx, tx_path, entries)) stop_rollback();
  Undo undo(entries);
  std::vector<std::pair<std::string, std::unique_ptr<rt::File>>> logs;
  for (const Entry& e : entries) {
    if (e.data_number != 0) continue;
    const std::string lp = log_path_for(e.path);
    if (first_log && same_file(lp, first_log_path)) {
      logs.emplace_back(lp, std::move(first_log));
      continue;
    }
    if (!fs().exists(lp)) continue;  // its entry was written, its log never was
    std::unique_ptr<rt::File> log;
    if (const rt::DosError e = fs().open(lp, kDenyAllRw, log); e != rt::dos::kOk) {
      if (e == rt::dos::kFileNotFound) continue;  // removed meanwhile
      if (e == rt::dos::kAccessDenied || e == rt::dos::kSharingViolation) return false;
      stop_rollback();
    }
    logs.emplace_back(lp, std::move(log));
  }
  for (auto& [p, log] : logs)
    if (!undo.undo_log(*log)) stop_rollback();
  for (const Entry& e : entries)
    if (e.data_number == 0) undo.clear_lock_bit(e);
  tx.reset();
  if (!remove_when_free(tx_path)) stop_rollback();
  for (auto& [p, log] : logs) {
    log.reset();
    fs().remove(p);
  }
  refresh_files_of(entries);
  return true;
}

// --- the active transaction --------------------------------------------------------

struct Logged {
  std::uint16_t number = 0;
  std::uint16_t data_number = 0;  // 0: a data file with its log below
  std::string path;
  std::string log_path;
  std::unique_ptr<rt::File> log;
  std::uint64_t log_size = 0;
  // What the log holds of this file: its size when the transaction first
  // changed it (the file's first record, a cut to that size), and the
  // byte ranges below that size whose old bytes are saved. Only the first
  // change of a byte needs its old value; bytes past the first size go
  // with the cut.
  bool touched = false;
  std::uint64_t first_size = 0;
  std::map<std::uint64_t, std::uint64_t> saved;  // start -> end, disjoint
  unsigned saves = 0;  // how often old bytes of this file were saved
};

// Old bytes are saved a whole aligned block at a time around the bytes a
// write changes: the first block of a file is a 4 KiB page, each later one
// twice the one before up to 256 KiB. A transaction that changes a few
// records saves little; one that rewrites thousands of records (a rename)
// waits for the log's sync once per block instead of once per record.
// Saving bytes the transaction then leaves alone is harmless: a rollback
// puts back the value they still have, and no other program writes the
// file meanwhile (it is locked, or not shared).
constexpr std::uint64_t kFirstSaveBlock = 4096;
constexpr unsigned kSaveBlockDoublings = 6;  // up to 256 KiB

std::uint64_t save_block(const Logged& l) {
  return kFirstSaveBlock << std::min(l.saves, kSaveBlockDoublings);
}

// The parts of [from, to) not saved yet.
std::vector<std::pair<std::uint64_t, std::uint64_t>> unsaved(const Logged& l, std::uint64_t from,
                                                             std::uint64_t to) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  auto it = l.saved.upper_bound(from);
  if (it != l.saved.begin()) --it;
  std::uint64_t at = from;
  for (; it != l.saved.end() && it->first < to && at < to; ++it) {
    if (it->second <= at) continue;
    if (it->first > at) out.emplace_back(at, it->first);
    at = std::max(at, it->second);
  }
  if (at < to) out.emplace_back(at, to);
  return out;
}

void mark_saved(Logged& l, std::uint64_t from, std::uint64_t to) {
  auto it = l.saved.upper_bound(from);
  if (it != l.saved.begin() && std::prev(it)->second >= from) --it;
  while (it != l.saved.end() && it->first <= to) {
    from = std::min(from, it->first);
    to = std::max(to, it->second);
    it = l.saved.erase(it);
  }
  l.saved.emplace(from, to);
}

// The syncs a transaction makes, in rounds of syncs side by side:
//   1. before the first write of a file that needs old bytes saved: the
//      log (with them) and the transaction file (with the entries written
//      since its last sync, and its name in the folder) together;
//   2. COMMIT: the files the transaction wrote, together;
//   3. the removal of the transaction file (the commit point); the logs
//      are removed after it without a sync of their own (a log left
//      without its transaction file is removed at the next OPEN).
// A stop in round 1 may leave the log durable without the newest entries:
// its last records then name no file of the transaction, and the undo
// leaves them out as a cut-off append (Undo::whole_end); their writes were
// never made. A transaction file durable without its log leaves nothing to
// undo.
struct Transaction {
  std::string path;
  std::unique_ptr<rt::File> file;
  bool file_synced = false;  // every entry written is on the disk, and the name
  std::uint64_t size = 0;
  std::vector<std::unique_ptr<Logged>> files;
  WriteHook* previous_hook = nullptr;
};

std::optional<Transaction>& current() {
  static std::optional<Transaction> t;
  return t;
}

Logged* find_logged(Transaction& t, std::string_view path) {
  for (auto& l : t.files)
    if (same_file(l->path, path)) return l.get();
  return nullptr;
}

// Written now, synced with the next log sync (round 1 above).
void append_entry(Transaction& t, const Entry& e) {
  const std::string stored = encode_path(e.path, t.path);
  if (stored.empty()) stop_start();
  const Bytes b = encode_entry(e, stored);
  rt::IoResult r = t.file->write_at(t.size, b);
  if (!r.ok() || r.count != b.size()) stop_start();
  t.size += b.size();
  t.file_synced = false;
}

// Syncs a log, and the transaction file with it when it has entries not
// synced yet: side by side, the log first where they go one after the
// other. False when either fails.
bool sync_log(Transaction& t, rt::File& log, rt::CommitCrew& crew) {
  if (t.file_synced) return log.commit() == rt::dos::kOk;
  rt::File* both[] = {&log, t.file.get()};
  if (crew.commit(both) != rt::dos::kOk) return false;
  t.file_synced = true;
  return true;
}

// The log that keeps the saved bytes of `file`, started when this is the
// first logged write of it; every failure stops the program.
Logged& logged_for(Transaction& t, rt::File& file, OpenFileState& s) {
  const std::string data_path = s.data->path();
  Logged* d = find_logged(t, data_path);
  if (d == nullptr) {
    auto l = std::make_unique<Logged>();
    l->number = static_cast<std::uint16_t>(t.files.size() + 1);
    l->path = data_path;
    l->log_path = log_path_for(data_path);
    // A log left by a committed transaction goes before this one names it.
    if (fs().exists(l->log_path) && !remove_when_free(l->log_path)) stop_start();
    append_entry(t, Entry{l->number, 0, data_path});
    if (!create_when_free(l->log_path, l->log)) stop_start();
    const std::string stored = encode_path(t.path, l->log_path);
    if (stored.empty()) stop_start();
    Bytes head(kPathBytes, 0);
    put_path(head, stored);
    append_record(head, LogRecord{0, static_cast<std::uint16_t>(kPathBytes), 0});
    // Made durable by the sync of the first saved bytes, before the write
    // they cover: until then a stop leaves a log without its header, and
    // nothing to undo.
    rt::IoResult r = l->log->write_at(0, head);
    if (!r.ok() || r.count != head.size()) stop_start();
    l->log_size = head.size();
    d = l.get();
    t.files.push_back(std::move(l));
  }
  if (same_file(file.path(), data_path)) return *d;
  if (Logged* l = find_logged(t, file.path())) return *l;
  auto l = std::make_unique<Logged>();
  l->number = static_cast<std::uint16_t>(t.files.size() + 1);
  l->data_number = d->number;
  l->path = file.path();
  append_entry(t, Entry{l->number, d->number, l->path});
  t.files.push_back(std::move(l));
  return *t.files.back();
}

Logged& log_of(Transaction& t, Logged& l) {
  if (l.data_number == 0) return l;
  for (auto& x : t.files)
    if (x->number == l.data_number) return *x;
  return l;
}

// Appends to `out` the records that undo a change of [from, to) of `file`
// (whose size is `size` now): at its first change, a cut to its size; then
// the old bytes of the part below that size not saved before. `gaps`
// receives the ranges saved.
ErrorCode save_range(rt::File& file, const Logged& l, std::uint64_t from, std::uint64_t to, std::uint64_t size,
                     Bytes& out, std::vector<std::pair<std::uint64_t, std::uint64_t>>& gaps) {
  const std::uint64_t first = l.touched ? l.first_size : size;
  if (first > 0xFFFFFFFFu) return err::kUnableToLogTransaction;
  if (!l.touched) append_record(out, LogRecord{static_cast<std::uint32_t>(first), 0, l.number});
  gaps = unsaved(l, from, std::min(to, first));
  if (!gaps.empty()) {
    // Widened to the block around it. Every byte below the file's first
    // size not saved yet still holds its old value (each change saved it
    // first, a cut saved everything from the cut on), and lies below the
    // file's size now.
    const std::uint64_t block = save_block(l);
    const std::uint64_t lo = from / block * block;
    const std::uint64_t hi = std::max(std::min(to, first), std::min({(to + block - 1) / block * block, first, size}));
    gaps = unsaved(l, lo, hi);
  }
  for (const auto& [start, end] : gaps) {
    for (std::uint64_t at = start; at < end;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kMaxSaved, end - at));
      const std::size_t base = out.size();
      out.resize(base + n);
      rt::IoResult r = file.read_at(at, std::span(out).subspan(base, n));
      if (!r.ok() || r.count != n) return err::kUnableToLogTransaction;
      append_record(out, LogRecord{static_cast<std::uint32_t>(at), static_cast<std::uint16_t>(n), l.number});
      at += n;
    }
  }
  return err::kNone;
}

class LogHook final : public WriteHook {
 public:
  ErrorCode before_write(rt::File& file, std::uint64_t offset, std::size_t length) override {
    return log_change(file, offset, offset + length, false);
  }
  ErrorCode before_cut(rt::File& file, std::uint64_t size) override { return log_change(file, size, 0, true); }

 private:
  // A write of [from, to), or a cut at `from`.
  ErrorCode log_change(rt::File& file, std::uint64_t from, std::uint64_t to, bool cut) {
    std::optional<Transaction>& t = current();
    OpenFileState* s = current_operation_file();
    if (!t || s == nullptr || !s->in_transaction || !s->data) return err::kNone;
    Logged& l = logged_for(*t, file, *s);
    Logged& d = log_of(*t, l);
    std::uint64_t size = 0;
    if (file.size(size) != rt::dos::kOk) return err::kUnableToLogTransaction;
    if (cut) to = std::max(size, l.touched ? l.first_size : size);
    Bytes out;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> gaps;
    if (ErrorCode e = save_range(file, l, from, to, size, out, gaps); e != err::kNone) return e;
    if (out.empty()) return err::kNone;  // every old byte is in the log already
    rt::IoResult r = d.log->write_at(d.log_size, out);
    if (!r.ok() || r.count != out.size() || !sync_log(*t, *d.log, s->commit_crew)) {
      d.log->truncate(d.log_size);
      return err::kUnableToLogTransaction;
    }
    d.log_size += out.size();
    if (!l.touched) {
      l.touched = true;
      l.first_size = size;
    }
    for (const auto& [start, end] : gaps) mark_saved(l, start, end);
    if (!gaps.empty()) ++l.saves;
    return err::kNone;
  }
};

LogHook& hook() {
  static LogHook h;
  return h;
}

std::vector<Entry> entries_of(const Transaction& t) {
  std::vector<Entry> out;
  for (const auto& l : t.files) out.push_back(Entry{l->number, l->data_number, l->path});
  return out;
}

void end(Transaction& t) {
  set_write_hook(t.previous_hook);
  current().reset();
}

// Removes a log nobody needs: 0 once it is gone, 56 when another program
// holds it (a transaction of its own has started under that name).
ErrorCode gone_or_in_use(const std::string& path) {
  const rt::DosError e = fs().remove(path);
  if (e == rt::dos::kOk || e == rt::dos::kFileNotFound) return err::kNone;
  if (e == rt::dos::kAccessDenied || e == rt::dos::kSharingViolation) return err::kLogoutAlreadyActive;
  stop_rollback();
}

// A transaction file nobody holds whose files have no log left (the
// program stopped before it logged anything) stands for nothing: it goes,
// so that it is not taken for an unfinished transaction.
void remove_when_nothing_logged(const std::string& tx_path, std::unique_ptr<rt::File> tx) {
  std::vector<Entry> entries;
  if (!read_entries(*tx, tx_path, entries)) return;
  for (const Entry& e : entries)
    if (e.data_number == 0 && fs().exists(log_path_for(e.path))) return;
  tx.reset();
  remove_when_free(tx_path);
}


ErrorCode recover(std::string_view data_path) {
  const std::string lp = log_path_for(data_path);
  if (!fs().exists(lp) || fs().is_directory(lp)) return err::kNone;
  std::unique_ptr<rt::File> log;
  if (fs().open(lp, kDenyAllRw, log) != rt::dos::kOk) return err::kLogoutAlreadyActive;
  std::array<std::uint8_t, kLogHeaderSize> head{};
  rt::IoResult r = log->read_at(0, head);
  if (!r.ok()) stop_rollback();
  const std::string stored = r.count == head.size() ? get_path(std::span(head).first(kPathBytes)) : std::string();
  // The transaction file of a log is the one beside it, whatever folder
  // the log's header names (the folder may have been moved or copied).
  const std::string tx_path = stored.empty() ? std::string() : transaction_path_for(data_path);
  if (tx_path.empty()) {
    // No header yet: nothing was logged. The program that is creating it
    // holds its transaction file; otherwise it stopped, and the log goes.
    log.reset();
    const std::string beside = transaction_path_for(data_path);
    std::unique_ptr<rt::File> tx;
    if (fs().exists(beside) && fs().open(beside, kDenyAllRw, tx) != rt::dos::kOk) return err::kLogoutAlreadyActive;
    const ErrorCode gone = gone_or_in_use(lp);
    if (gone == err::kNone && tx) remove_when_nothing_logged(beside, std::move(tx));
    return gone;
  }
  if (!fs().exists(tx_path)) {
    // The commit point has passed: the log only has to go. Another program
    // may be removing it at the same time.
    log.reset();
    return gone_or_in_use(lp);
  }
  std::unique_ptr<rt::File> tx;
  if (fs().open(tx_path, kDenyAllRw, tx) != rt::dos::kOk) return err::kLogoutAlreadyActive;
  std::vector<Entry> entries;
  if (!read_entries(*tx, tx_path, entries)) stop_rollback();
  const bool listed = std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
    return e.data_number == 0 && same_file(log_path_for(e.path), lp);
  });
  if (!listed) {
    // Left by a committed transaction whose file name a later one reuses.
    log.reset();
    return gone_or_in_use(lp);
  }
  if (!undo_leftover(tx_path, std::move(tx), lp, std::move(log))) return err::kLogoutAlreadyActive;
  return err::kNone;
}

}  // namespace

std::string transaction_path_for(std::string_view data_path) {
  return join_directory(rt::directory_of(data_path), kTransactionFileName);
}

std::string log_path_for(std::string_view data_path) { return with_extension(data_path, kLogExtension); }

std::string encode_path(std::string_view path, std::string_view holder) {
  constexpr std::size_t kFits = kPathBytes - 1;
  if (!path.empty() && path.front() == '/' && path.size() <= kFits) return std::string(path);
  const std::string dir = rt::directory_of(holder);
  std::string rel;
  if (dir.empty()) {
    if (!path.empty() && path.front() == '/') return {};
    rel = std::string(strip_dot(path));
  } else {
    const std::string prefix = dir == "/" ? dir : dir + "/";
    if (path.substr(0, prefix.size()) != prefix) return {};
    rel = std::string(path.substr(prefix.size()));
  }
  if (rel.empty() || rel.size() > kFits) return {};
  return rel;
}

std::string decode_path(std::string_view stored, std::string_view holder) {
  const std::string_view name = rt::base_name(stored);
  if (name.empty() || name == "." || name == "..") return {};
  return join_directory(rt::directory_of(holder), name);
}

bool active() { return current().has_value(); }

ErrorCode begin(OpenFileState& first) {
  if (active()) return err::kNone;
  const std::string tx_path = transaction_path_for(first.data->path());
  if (fs().exists(tx_path)) {
    std::unique_ptr<rt::File> held;
    if (fs().open(tx_path, kDenyAllRw, held) != rt::dos::kOk) return err::kUnableToLogTransaction;
    // Left by a program that stopped: its changes are undone first.
    if (!undo_leftover(tx_path, std::move(held), {}, nullptr)) return err::kUnableToLogTransaction;
  }
  Transaction t;
  t.path = tx_path;
  // Its name and entries reach the disk with the first log sync, before
  // the first write they cover (round 1 above).
  if (fs().create(tx_path, kDenyAllRw, t.file) != rt::dos::kOk) stop_start();
  t.previous_hook = set_write_hook(&hook());
  current() = std::move(t);
  return err::kNone;
}

ErrorCode commit() {
  std::optional<Transaction>& t = current();
  if (!t) return err::kNone;
  // Every change is durable before the commit point; a change that may not
  // be keeps the transaction undoable. What the key files hold is written
  // first (through the log), then the files the transaction wrote are
  // synced together; files it never wrote need no sync.
  std::vector<rt::File*> written;
  OpenFileState* crew_owner = nullptr;
  auto note = [&](rt::File* f) {
    if (f == nullptr) return;
    if (const Logged* l = find_logged(*t, f->path()); l != nullptr && l->touched) written.push_back(f);
  };
  for (OpenFileState* s : ops::open_files()) {
    if (!s->in_transaction) continue;
    crew_owner = s;
    const OperationScope logged(s);  // the held key pages go through the log
    for (auto& k : s->keys) {
      if (!k->file.is_open()) continue;
      if (const ErrorCode e = k->file.flush(); e != err::kNone) return e;
    }
  }
  for (OpenFileState* s : ops::open_files()) {
    if (!s->in_transaction) continue;
    if (s->data && !s->read_only) note(s->data.get());
    if (s->memo.is_open()) note(s->memo.file());
    for (auto& k : s->keys)
      if (k->file.is_open()) note(k->file.file());
  }
  if (crew_owner != nullptr && !written.empty())
    if (const rt::DosError e = crew_owner->commit_crew.commit(written); e != rt::dos::kOk) return write_error(e);
  t->file.reset();
  remove_when_free(t->path);  // the commit point
  for (auto& l : t->files) {
    if (!l->log) continue;
    l->log.reset();
    fs().remove_unsynced(l->log_path);
  }
  end(*t);
  return err::kNone;
}

void rollback() {
  std::optional<Transaction>& t = current();
  if (!t) return;
  // The restoring writes are not logged.
  set_write_hook(t->previous_hook);
  const std::vector<Entry> entries = entries_of(*t);
  {
    Undo undo(entries);
    for (auto& l : t->files)
      if (l->log && !undo.undo_log(*l->log)) stop_rollback();
    for (const Entry& e : entries)
      if (e.data_number == 0) undo.clear_lock_bit(e);
  }
  t->file.reset();
  if (!remove_when_free(t->path)) stop_rollback();
  for (auto& l : t->files) {
    if (!l->log) continue;
    l->log.reset();
    fs().remove(l->log_path);
  }
  end(*t);
  refresh_files_of(entries);
}

void abandon() {
  std::optional<Transaction>& t = current();
  if (!t) return;
  // The key pages the transaction held die with the memory.
  for (OpenFileState* s : ops::open_files())
    if (s->in_transaction)
      for (auto& k : s->keys)
        if (k->file.is_open()) k->file.close_unwritten();
  end(*t);
}

ErrorCode recover_at_open(std::string_view data_path) {
  if (active()) return err::kNone;
  return recover(data_path);
}

ErrorCode recover_stale(std::string_view data_path) {
  if (active()) return err::kNone;
  return recover(data_path);
}

std::optional<Leftover> inspect_folder(std::string_view dir, const std::vector<std::string>& data_paths) {
  Leftover out;
  const std::string tx_path = join_directory(dir, kTransactionFileName);
  for (const std::string& d : data_paths) {
    const std::string lp = log_path_for(d);
    if (fs().exists(lp) && !fs().is_directory(lp)) out.logs.push_back(lp);
  }
  if (fs().exists(tx_path)) {
    out.transaction = tx_path;
    std::unique_ptr<rt::File> tx;
    if (fs().open(tx_path, rt::mode::kRead | rt::mode::kDenyNone, tx) != rt::dos::kOk) {
      out.in_use = true;
    } else {
      std::vector<Entry> entries;
      read_entries(*tx, tx_path, entries);
      for (const Entry& e : entries) out.files.push_back(e.path);
    }
  } else {
    out.committed = !out.logs.empty();
  }
  if (out.transaction.empty() && out.logs.empty()) return std::nullopt;
  return out;
}

ErrorCode recover_folder(std::string_view dir, const std::vector<std::string>& data_paths) {
  for (const std::string& d : data_paths)
    if (ErrorCode e = recover(d); e != err::kNone) return e;
  // A transaction file without logs (stopped before its first logged
  // write, or during COMMIT) goes too.
  const std::string tx_path = join_directory(dir, kTransactionFileName);
  if (fs().exists(tx_path)) {
    std::unique_ptr<rt::File> tx;
    if (fs().open(tx_path, kDenyAllRw, tx) != rt::dos::kOk) return err::kLogoutAlreadyActive;
    if (!undo_leftover(tx_path, std::move(tx), {}, nullptr)) return err::kLogoutAlreadyActive;
  }
  return err::kNone;
}

}  // namespace vtl::store::txlog
