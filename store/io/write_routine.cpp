/*
 * Passes each file change through an optional hook and an optional in-memory undo before making
 * it. The hook is asked first, then the undo saves the old bytes and size, and only then is the
 * file touched, so a refusal at either step leaves it unchanged. The current hook, undo and
 * operation file are plain globals; the scope classes swap them in and put the former value back
 * on destruction, so scopes must end in reverse order of creation. Clearing the undo pointer is
 * how rollback and pauses keep their own writes from being saved.
 */
#include "store/io/write_routine.h"

#include <algorithm>
#include <set>

namespace vtl::store {

namespace {
WriteHook* g_hook = nullptr;
OpenFileState* g_operation_file = nullptr;
OperationUndo* g_undo = nullptr;
}  // namespace

WriteHook* set_write_hook(WriteHook* hook) {
  WriteHook* previous = g_hook;
  g_hook = hook;
  return previous;
}

bool writes_watched() { return g_hook != nullptr || g_undo != nullptr; }

ErrorCode write_at(rt::File& file, std::uint64_t offset, std::span<const std::uint8_t> data) {
  return write_at(file, offset, data, {});
}

ErrorCode write_at(rt::File& file, std::uint64_t offset, std::span<const std::uint8_t> data,
                   std::span<const std::uint8_t> before) {
  if (g_hook != nullptr) {
    if (ErrorCode e = g_hook->before_write(file, offset, data.size()); e != err::kNone) return e;
  }
  // Old bytes of another length cannot be matched to this write, so they are dropped and save()
  // reads the file instead.
  if (before.size() != data.size()) before = {};
  OperationUndo* undo = g_undo;
  if (undo != nullptr) {
    if (ErrorCode e = undo->save(file, offset, data.size(), before); e != err::kNone) return e;
  }
  rt::IoResult r = file.write_at(offset, data);
  // The entry saved above stays after a failure, so rollback also repairs a partly written range.
  if (!r.ok() || r.count != data.size()) {
    // A part may have been written: the size is asked again next time.
    if (undo != nullptr) undo->unknown_size(file);
    if (!r.ok()) return write_error(r.error);
    return err::kDiskFull;  // a short write without an error
  }
  if (undo != nullptr) undo->written(file, offset + data.size());
  return err::kNone;
}

ErrorCode cut_at(rt::File& file, std::uint64_t size) {
  if (g_hook != nullptr) {
    if (ErrorCode e = g_hook->before_cut(file, size); e != err::kNone) return e;
  }
  OperationUndo* undo = g_undo;
  if (undo != nullptr) {
    std::uint64_t now = 0;
    if (rt::DosError e = undo->size_of(file, now); e != rt::dos::kOk) return write_error(e);
    // Only the tail about to vanish is saved: cutting 1000 bytes to 600 keeps the 400 bytes from
    // offset 600.
    if (now > size) {
      if (ErrorCode e = undo->save(file, size, now - size); e != err::kNone) return e;
    }
  }
  rt::DosError e = file.truncate(size);
  if (undo != nullptr) {
    if (e == rt::dos::kOk) {
      undo->cut(file, size);
    } else {
      undo->unknown_size(file);
    }
  }
  return e == rt::dos::kOk ? err::kNone : write_error(e);
}

OperationUndo::OperationUndo() : previous_(g_undo) { g_undo = this; }

OperationUndo::~OperationUndo() {
  end_participants();
  g_undo = previous_;
}

void OperationUndo::discard() {
  entries_.clear();
  sizes_.clear();
  end_participants();
}

void OperationUndo::end_participants() {
  // A participant may write (its cache trimmed) once the operation stands;
  // those writes are not the operation's and are not saved for undo.
  std::vector<UndoParticipant*> ending;
  // The list is emptied before the calls, so a participant may withdraw or enlist during them
  // without disturbing the loop, and the destructor does not notify it again after discard().
  ending.swap(participants_);
  OperationUndo* active = g_undo;
  g_undo = nullptr;
  for (UndoParticipant* p : ending) p->undo_ended();
  g_undo = active;
}

// A second enlistment is ignored, so a participant is notified once. The pointer is not owned; a
// participant that dies earlier must withdraw first.
void OperationUndo::enlist(UndoParticipant& p) {
  if (std::find(participants_.begin(), participants_.end(), &p) == participants_.end())
    participants_.push_back(&p);
}

void OperationUndo::withdraw(UndoParticipant& p) { std::erase(participants_, &p); }

// The pointer leads into sizes_ and holds only until that vector changes.
OperationUndo::KnownSize* OperationUndo::known_size(rt::File& file) {
  for (KnownSize& k : sizes_)
    if (k.file == &file) return &k;
  return nullptr;
}

rt::DosError OperationUndo::size_of(rt::File& file, std::uint64_t& out) {
  if (KnownSize* k = known_size(file)) {
    out = k->size;
    return rt::dos::kOk;
  }
  if (rt::DosError d = file.size(out); d != rt::dos::kOk) return d;
  sizes_.push_back({&file, out});
  return rt::dos::kOk;
}

void OperationUndo::written(rt::File& file, std::uint64_t end) {
  // Overwriting inside the file must not shrink the known size: at 1000, a write ending at 600
  // leaves 1000, one ending at 1200 makes it 1200.
  if (KnownSize* k = known_size(file)) k->size = std::max(k->size, end);
}

void OperationUndo::cut(rt::File& file, std::uint64_t size) {
  if (KnownSize* k = known_size(file)) k->size = size;
}

void OperationUndo::unknown_size(rt::File& file) {
  std::erase_if(sizes_, [&file](const KnownSize& k) { return k.file == &file; });
}

// Bytes past the old end have no earlier content. With a size of 1000, a 200-byte write at 900
// saves 100 bytes, and rollback restores those and cuts back to 1000. A write starting at or past
// the end saves just the size.
ErrorCode OperationUndo::save(rt::File& file, std::uint64_t offset, std::uint64_t length,
                            std::span<const std::uint8_t> known) {
  Entry e{&file, offset, {}, 0};
  if (rt::DosError d = size_of(file, e.old_size); d != rt::dos::kOk) return write_error(d);
  if (offset < e.old_size) {
    const auto n = static_cast<std::size_t>(std::min(length, e.old_size - offset));
    if (known.size() >= n) {
      e.before.assign(known.begin(), known.begin() + static_cast<std::ptrdiff_t>(n));
    } else {
      e.before.resize(n);
      rt::IoResult r = file.read_at(offset, e.before);
      if (!r.ok()) return write_error(r.error);
      // A short read keeps only the bytes really obtained, so rollback does not write filler
      // zeros.
      e.before.resize(r.count);
    }
  }
  entries_.push_back(std::move(e));
  return err::kNone;
}

ErrorCode OperationUndo::rollback() {
  // The restoring writes are not saved for undo themselves.
  OperationUndo* active = g_undo;
  g_undo = nullptr;
  ErrorCode first = err::kNone;
  auto note = [&first](ErrorCode e) {
    if (first == err::kNone) first = e;
  };
  std::set<rt::File*> touched;
  // Going backwards matters when writes overlap: the oldest image is put back last and wins.
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    touched.insert(it->file);
    if (!it->before.empty()) {
      if (ErrorCode e = write_at(*it->file, it->offset, it->before); e != err::kNone) note(e);
    }
    // The file itself is asked, because known sizes are not updated while g_undo is null.
    std::uint64_t now = 0;
    if (it->file->size(now) == rt::dos::kOk && now > it->old_size) {
      if (ErrorCode e = cut_at(*it->file, it->old_size); e != err::kNone) note(e);
    }
  }
  for (rt::File* f : touched) {
    if (rt::DosError d = f->commit(); d != rt::dos::kOk) note(write_error(d));
  }
  entries_.clear();
  sizes_.clear();
  std::vector<UndoParticipant*> restoring;
  restoring.swap(participants_);
  // Participants are called after the files are restored and committed, with saving still off, so
  // their own writes leave no entries.
  for (UndoParticipant* p : restoring) p->undo_rolled_back();
  g_undo = active;
  return first;
}

OperationScope::OperationScope(OpenFileState* file) : previous_(g_operation_file) {
  g_operation_file = file;
}

OperationScope::~OperationScope() { g_operation_file = previous_; }

OpenFileState* current_operation_file() { return g_operation_file; }

OperationUndo* active_undo() { return g_undo; }

// Only the undo is suspended; an installed hook still sees the writes.
UndoPause::UndoPause() : paused_(g_undo) { g_undo = nullptr; }

UndoPause::~UndoPause() { g_undo = paused_; }

}  // namespace vtl::store
