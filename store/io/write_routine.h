// The one write routine of the data store, and the undo of one operation.
//
// Every byte the store writes to a data, memo or key file, and every cut of
// such a file, goes through write_at() / cut_at() here. A write hook
// installed with set_write_hook() sees each change before it is made, so
// that the transaction log can save the bytes about to be overwritten; when
// the hook refuses (it could not save them) the change is not made and its
// error is returned. Without a hook the bytes are written directly.
//
// The hook learns which data file the running operation works on from
// OperationScope, which the driver entry sets for the length of every
// operation; the key and memo code need not pass it along.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "runtime/fs/file_services.h"
#include "store/errors.h"

namespace vtl::store {

struct OpenFileState;

class WriteHook {
 public:
  virtual ~WriteHook() = default;
  // Called before `length` bytes are written at `offset` of `file`. A
  // non-zero result (48, Unable To Log Transaction) stops the write.
  virtual ErrorCode before_write(rt::File& file, std::uint64_t offset, std::size_t length) = 0;
  // Called before `file` is cut to `size` bytes.
  virtual ErrorCode before_cut(rt::File& file, std::uint64_t size) {
    (void)file;
    (void)size;
    return err::kNone;
  }
};

// Installs a hook (nullptr: none); returns the previous one.
WriteHook* set_write_hook(WriteHook* hook);

// Writes the bytes at the offset. Returns 0, the hook's error, or the write
// error of the DOS failure (store::write_error: codes below 19 as they are,
// a full disk as 339, other codes of 19 and above as 5). A short write
// without a DOS error is a full disk too.
ErrorCode write_at(rt::File& file, std::uint64_t offset, std::span<const std::uint8_t> data);
// The same, for a caller that knows the bytes the file holds there now
// (a cache of clean pages): `before`, as long as `data`, spares the
// operation undo its read of them.
ErrorCode write_at(rt::File& file, std::uint64_t offset, std::span<const std::uint8_t> data,
                   std::span<const std::uint8_t> before);
// Cuts the file to `size` bytes; errors as for write_at().
ErrorCode cut_at(rt::File& file, std::uint64_t size);
// True while a hook or an operation undo sees the writes: they keep their
// own account of them, so that writes must then come from one thread.
bool writes_watched();

// The operation undo: before-images of the writes of one operation, kept
// in memory (never on disk; the transaction log is another thing) so that
// an operation that fails half-way can put back every byte it changed:
// while one is active, write_at() and cut_at() first save what they are
// about to change. rollback() writes the saved bytes back, newest first,
// cuts files back to their old sizes and commits every file it touched.
// They do not nest; each record write keeps one (store/ops/write.cpp).
//
// Caches that hold changes in memory (the key files' pages while commits
// wait) enlist as participants: rollback() asks them to put back what they
// held when they enlisted, and the end of the undo (discard, or its
// destruction) tells them the operation's changes stay.
class UndoParticipant {
 public:
  virtual void undo_rolled_back() = 0;
  virtual void undo_ended() = 0;

 protected:
  ~UndoParticipant() = default;
};

class OperationUndo {
 public:
  OperationUndo();
  ~OperationUndo();  // forgets whatever was not rolled back
  OperationUndo(const OperationUndo&) = delete;
  OperationUndo& operator=(const OperationUndo&) = delete;

  // Puts every saved before-image back; returns the first error met (the
  // rest is still tried). Nothing is saved afterwards.
  ErrorCode rollback();
  void discard();
  bool empty() const { return entries_.empty(); }

  // Called by the write routine: saves what `length` bytes at `offset` hold
  // now (read from the file unless `known` gives them).
  ErrorCode save(rt::File& file, std::uint64_t offset, std::uint64_t length,
                 std::span<const std::uint8_t> known = {});
  // The write routine reports each change made, so the undo knows the
  // file's size without asking it on every write.
  void written(rt::File& file, std::uint64_t end);
  void cut(rt::File& file, std::uint64_t size);
  void unknown_size(rt::File& file);
  // The file's size as the operation left it so far (asked once).
  rt::DosError size_of(rt::File& file, std::uint64_t& out);

  void enlist(UndoParticipant& p);
  void withdraw(UndoParticipant& p);

 private:
  struct Entry {
    rt::File* file;
    std::uint64_t offset;
    std::vector<std::uint8_t> before;  // the bytes that were there
    std::uint64_t old_size;            // the file's size before the change
  };
  struct KnownSize {
    rt::File* file;
    std::uint64_t size;
  };
  KnownSize* known_size(rt::File& file);
  void end_participants();

  std::vector<Entry> entries_;
  std::vector<KnownSize> sizes_;  // the few files one operation writes
  std::vector<UndoParticipant*> participants_;
  OperationUndo* previous_;
};

// The open data file the running operation works on (nullptr outside of
// an operation). Nested scopes restore the outer one.
class OperationScope {
 public:
  explicit OperationScope(OpenFileState* file);
  ~OperationScope();
  OperationScope(const OperationScope&) = delete;
  OperationScope& operator=(const OperationScope&) = delete;

 private:
  OpenFileState* previous_;
};
OpenFileState* current_operation_file();

// The operation undo of the running record write, or nullptr.
OperationUndo* active_undo();

// Writes made while one exists are not the running operation's and are not
// saved for its undo (held pages of earlier operations, written out).
class UndoPause {
 public:
  UndoPause();
  ~UndoPause();
  UndoPause(const UndoPause&) = delete;
  UndoPause& operator=(const UndoPause&) = delete;

 private:
  OperationUndo* paused_;
};

}  // namespace vtl::store
