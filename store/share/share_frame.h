// The frame every driver operation on a shared file runs in.
//
// A file opened deny-none is shared with other stations (other programs
// with the same files open). For such a file, and only for it, the frame
//
//   1. takes the header lock: a region lock of byte 0 of the data file,
//      retried while another station has it (a short pause between tries,
//      no limit); an unexpected failure of the lock stops the program with
//      "DOS ERROR LOCKING readfhead" (or "...SETkeyptr" / "...POINTERkey"
//      where an operation positions by ordinal or computes one);
//   2. reads the data header again from disk, so that the operation sees
//      what other stations wrote;
//   3. for the operations that must not run while another station holds
//      the file lock (the header's lock bit 0x0001, or a non-zero reserved
//      dword at offset 71), releases the header lock and waits: a pause,
//      then 1 again. OPEN without a recovery time fails with 5, LOCK with a
//      limit fails with 32 once the limit has passed; with a recovery time
//      ("RECOVER="), a lock whose header has not changed for that long is
//      taken to be stale: a leftover transaction log of the file is rolled
//      back and the lock cleared;
//   4. runs the operation and releases the header lock at its end.
//
// A NEXT or PREVIOUS of a scan of a file shared only for reading skips the
// frame while its batch serves it, from what an earlier one read under the
// lock (store/share/read_batch.h).
//
// The header lock is the only region lock the store uses, and nothing else
// is locked while it is held. Files that are not shared pass through the
// frame untouched: DOS sharing already keeps every other station out.
#pragma once

#include <cstdint>

#include "store/driver.h"
#include "store/errors.h"

namespace vtl::store {

struct OpenFileState;

// Where the header lock is taken; names the stop when DOS fails it.
enum class LockSite : std::uint8_t { ReadHeader, SetKeyPointer, PointerKey };

// How an operation meets a file lock of another station.
enum class LockWait : std::uint8_t {
  None,       // header lock and re-read only (UNLOCK, RELEASE, CLOSE, ...)
  Wait,       // waits until the file is free (reads, writes, positioning)
  Open,       // OPEN: error 5 unless a recovery time is set
  LockLimit,  // LOCK with a limit: error 32 once it has passed
};

namespace shared {

// Takes the header lock of a shared file (nothing for other files); the
// lock stays until release_header_lock. Stops the program on DOS errors 6
// and 36.
void take_header_lock(OpenFileState& s, LockSite site);
void release_header_lock(OpenFileState& s);
// True when another station holds the file lock, as the header last read
// tells.
bool locked_elsewhere(const OpenFileState& s);
// Steps 1 to 3 above (the header lock is held when it returns 0).
ErrorCode enter(OpenFileState& s, LockWait wait, std::int32_t limit, LockSite site);
// The pause between two tries of a holding read of a record held
// elsewhere (the header lock is released meanwhile).
void pause_for_held_record(OpenFileState& s, LockSite site);

}  // namespace shared

// RAII form of the frame for one operation.
class OperationFrame {
 public:
  OperationFrame(OpenFileState* s, Op op, std::int64_t number);
  ~OperationFrame();
  OperationFrame(const OperationFrame&) = delete;
  OperationFrame& operator=(const OperationFrame&) = delete;

  // 0 when the operation may run; otherwise the error it ends with.
  ErrorCode error() const { return error_; }

 private:
  FileDeclaration* file_ = nullptr;
  OpenFileState* s_ = nullptr;
  ErrorCode error_ = err::kNone;
};

}  // namespace vtl::store
