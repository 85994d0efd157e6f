/*
 * Makes writes and cuts that can be undone. write_at() and cut_at() first ask the installed hook,
 * then have the innermost living UndoJournal save the old bytes, and change the file last; an
 * error in either earlier step returns before that change. A journal installs itself on
 * construction and gathers entries from both functions, and rollback() replays them through the
 * same two functions.
 */
#include "store/write_log.h"

#include <algorithm>
#include <set>

namespace vtl::store {

namespace {
WriteHook* g_hook = nullptr;
OpenFileState* g_operation_file = nullptr;
UndoJournal* g_journal = nullptr;
}  // namespace

WriteHook* set_write_hook(WriteHook* hook) {
  WriteHook* previous = g_hook;
  g_hook = hook;
  return previous;
}

WriteHook* write_hook() { return g_hook; }

ErrorCode write_at(rt::File& file, std::uint64_t offset, std::span<const std::uint8_t> data) {
  if (g_hook != nullptr) {
    if (ErrorCode e = g_hook->before_write(file, offset, data.size()); e != err::kNone) return e;
  }
  if (g_journal != nullptr) {
    if (ErrorCode e = g_journal->save(file, offset, data.size()); e != err::kNone) return e;
  }
  rt::IoResult r = file.write_at(offset, data);
  if (!r.ok()) return write_error(r.error);
  if (r.count != data.size()) return err::kAccessDenied;  // disk full
  return err::kNone;
}

ErrorCode cut_at(rt::File& file, std::uint64_t size) {
  if (g_hook != nullptr) {
    if (ErrorCode e = g_hook->before_cut(file, size); e != err::kNone) return e;
  }
  if (g_journal != nullptr) {
    std::uint64_t now = 0;
    if (rt::DosError e = file.size(now); e != rt::dos::kOk) return write_error(e);
    if (now > size) {
      // Only bytes past the new end are lost: cutting 1000 bytes to 600 saves 400 bytes at offset
      // 600.
      if (ErrorCode e = g_journal->save(file, size, now - size); e != err::kNone) return e;
    }
  }
  rt::DosError e = file.truncate(size);
  return e == rt::dos::kOk ? err::kNone : write_error(e);
}

UndoJournal::UndoJournal() : previous_(g_journal) { g_journal = this; }

// Journals must end in reverse order of construction, or this puts back a pointer to one already
// gone.
UndoJournal::~UndoJournal() { g_journal = previous_; }

ErrorCode UndoJournal::save(rt::File& file, std::uint64_t offset, std::uint64_t length) {
  Entry e{&file, offset, {}, 0};
  if (rt::DosError d = file.size(e.old_size); d != rt::dos::kOk) return write_error(d);
  // Bytes past the old end have no before-image: at size 100, writing 20 bytes at 90 saves 10, and
  // rollback() cuts off the growth.
  if (offset < e.old_size) {
    e.before.resize(static_cast<std::size_t>(std::min(length, e.old_size - offset)));
    rt::IoResult r = file.read_at(offset, e.before);
    if (!r.ok()) return write_error(r.error);
    e.before.resize(r.count);
  }
  entries_.push_back(std::move(e));
  return err::kNone;
}

ErrorCode UndoJournal::rollback() {
  // The restoring writes are not journalled themselves.
  UndoJournal* active = g_journal;
  g_journal = nullptr;
  ErrorCode first = err::kNone;
  auto note = [&first](ErrorCode e) {
    if (first == err::kNone) first = e;
  };
  std::set<rt::File*> touched;
  // Newest first, so that where writes overlap the oldest image lands last.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    touched.insert(it->file);
    if (!it->before.empty()) {
      if (ErrorCode e = write_at(*it->file, it->offset, it->before); e != err::kNone) note(e);
    }
    std::uint64_t now = 0;
    if (it->file->size(now) == rt::dos::kOk && now > it->old_size) {
      if (ErrorCode e = cut_at(*it->file, it->old_size); e != err::kNone) note(e);
    }
  }
  for (rt::File* f : touched) {
    if (rt::DosError d = f->commit(); d != rt::dos::kOk) note(write_error(d));
  }
  // The entries go even after an error, so a second call restores nothing.
  entries_.clear();
  g_journal = active;
  return first;
}

OperationScope::OperationScope(OpenFileState* file) : previous_(g_operation_file) {
  g_operation_file = file;
}

OperationScope::~OperationScope() { g_operation_file = previous_; }

OpenFileState* current_operation_file() { return g_operation_file; }

}  // namespace vtl::store
