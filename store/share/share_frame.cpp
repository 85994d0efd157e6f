#include "store/share/share_frame.h"

#include "runtime/clock/clock.h"
#include "runtime/program/program_control.h"
#include "store/ops/operations.h"
#include "store/share/read_batch.h"
#include "store/share/transaction_log.h"

namespace vtl::store {

namespace {

// The pause between two tries of the header lock, and between two reads of
// a header whose file another station has locked. Only the limits count;
// the pauses keep the waiting stations from spinning.
constexpr std::uint64_t kHeaderLockPauseMs = 1;
constexpr std::uint64_t kFileLockPauseMs = 50;
constexpr std::uint64_t kHeldRecordPauseMs = 10;

const char* stop_text(LockSite site) {
  switch (site) {
    case LockSite::SetKeyPointer: return "DOS ERROR LOCKING SETkeyptr";
    case LockSite::PointerKey: return "DOS ERROR LOCKING POINTERkey";
    case LockSite::ReadHeader: break;
  }
  return "DOS ERROR LOCKING readfhead";
}

LockWait wait_of(Op op) {
  switch (op) {
    case Op::Add: case Op::Append: case Op::Put: case Op::Delete:
    case Op::GetByKey: case Op::GetByRecord: case Op::GetByOrdinal:
    case Op::Next: case Op::Previous: case Op::Skip:
    case Op::SetRecordOrder: case Op::SetRecordOrderByKey: case Op::SetRecordOrderFrom:
    case Op::SetKeyOrder: case Op::SetKeyOrderByValue: case Op::SetKeyOrderFromOrdinal:
    case Op::SetKeyOrderByEntry: case Op::PointerKey:
    case Op::ResetRecordOrder: case Op::ResetKeyOrder:
    case Op::DuplicateKey: case Op::DuplicateAny:
    case Op::Build: case Op::BuildKey: case Op::BuildIndex: case Op::Pack: case Op::Empty:
    case Op::Lock:
      return LockWait::Wait;
    case Op::LockLimit:
      return LockWait::LockLimit;
    default:
      return LockWait::None;
  }
}

// The operations that take no header lock at all: queries of what this
// station already knows, the settings, and the transaction statements
// (which take it through the operations they call).
bool framed(Op op) {
  switch (op) {
    case Op::Open: case Op::Share: case Op::Create: case Op::Copy: case Op::Rename:
    case Op::Remove: case Op::Name: case Op::DriverOption:
    case Op::Eof: case Op::Bof: case Op::Pointer: case Op::Position: case Op::PositionKey:
    case Op::Records: case Op::RecordsKey: case Op::Bytes:
    case Op::Hold: case Op::HoldLimit: case Op::Stream: case Op::Flush:
    case Op::Logout:
      return false;
    default:
      return true;
  }
}

LockSite site_of(Op op) {
  switch (op) {
    case Op::SetKeyOrderFromOrdinal: case Op::GetByOrdinal: return LockSite::SetKeyPointer;
    case Op::PointerKey: return LockSite::PointerKey;
    default: return LockSite::ReadHeader;
  }
}

// Clears a stale file lock: its leftover transaction is rolled back first,
// then the lock bit and the reserved dword go and the header is committed.
ErrorCode clear_stale_lock(OpenFileState& s) {
  if (ErrorCode e = txlog::recover_stale(s.path); e != err::kNone) return e;
  if (ErrorCode e = ops::read_header(s); e != err::kNone) return e;
  s.header.set_attributes(s.header.attributes() & ~datafmt::attr::kLocked);
  s.header.set_reserved(0);
  if (ErrorCode e = ops::write_header(s, false); e != err::kNone) return e;
  return ops::commit_data(s);
}

}  // namespace

namespace shared {

void take_header_lock(OpenFileState& s, LockSite site) {
  if (!s.shared || s.header_locked || !s.data) return;
  for (;;) {
    const rt::DosError e = s.data->lock_region(0, 1);
    if (e == rt::dos::kOk || e == rt::dos::kInvalidFunction) break;
    if (e == rt::dos::kSharingBufferExceeded || e == rt::dos::kInvalidHandle)
      rt::fatal_error(e.number(), stop_text(site));
    rt::sleep_ms(kHeaderLockPauseMs);
  }
  s.header_locked = true;
}

void release_header_lock(OpenFileState& s) {
  if (!s.header_locked) return;
  s.header_locked = false;
  if (s.data) s.data->unlock_region(0, 1);
}

bool locked_elsewhere(const OpenFileState& s) {
  if (s.header.reserved() != 0) return true;
  return (s.header.attributes() & datafmt::attr::kLocked) != 0 && !s.locked;
}

ErrorCode enter(OpenFileState& s, LockWait wait, std::int32_t limit, LockSite site) {
  if (!s.shared) return err::kNone;
  const std::uint64_t start = rt::monotonic_ticks();
  std::uint64_t unchanged_since = start;
  std::uint32_t seen_time = 0, seen_date = 0;
  bool seen = false;
  for (;;) {
    take_header_lock(s, site);
    if (ErrorCode e = ops::read_header(s); e != err::kNone) {
      release_header_lock(s);
      return e;
    }
    if (wait == LockWait::None || !locked_elsewhere(s)) return err::kNone;
    const std::uint64_t now = rt::monotonic_ticks();
    const std::int32_t recovery = ops::recovery_time();
    if (recovery > 0) {
      if (!seen || seen_time != s.header.change_time() || seen_date != s.header.change_date()) {
        seen = true;
        seen_time = s.header.change_time();
        seen_date = s.header.change_date();
        unchanged_since = now;
      } else if (now - unchanged_since >= rt::ticks_from_tenths(static_cast<std::uint64_t>(recovery))) {
        ErrorCode e = clear_stale_lock(s);
        if (e != err::kNone) {
          release_header_lock(s);
          return e;
        }
        continue;
      }
    }
    release_header_lock(s);
    if (wait == LockWait::Open && recovery <= 0) return err::kAccessDenied;
    if (wait == LockWait::LockLimit &&
        now - start >= rt::ticks_from_tenths(static_cast<std::uint64_t>(limit < 0 ? 0 : limit)))
      return err::kFileAlreadyLocked;
    rt::sleep_ms(kFileLockPauseMs);
  }
}

void pause_for_held_record(OpenFileState& s, LockSite site) {
  const bool had = s.header_locked;
  release_header_lock(s);
  rt::sleep_ms(kHeldRecordPauseMs);
  if (had) take_header_lock(s, site);
}

}  // namespace shared

OperationFrame::OperationFrame(OpenFileState* s, Op op, std::int64_t number) {
  if (s == nullptr || !s->shared || !framed(op)) return;
  // A scan's NEXT that its batch serves reads nothing from the disk
  // (store/share/read_batch.h).
  if ((op == Op::Next || op == Op::Previous) && shared::serves_from_batch(*s, op == Op::Next)) return;
  const std::int32_t limit = static_cast<std::int32_t>(number < 0 ? 0 : (number > 0xFFFF ? 0xFFFF : number));
  error_ = shared::enter(*s, wait_of(op), limit, site_of(op));
  if (error_ == err::kNone) {
    s_ = s;
    file_ = s->decl;
  }
}

OperationFrame::~OperationFrame() {
  // CLOSE ends the state and its handle, and with it the lock.
  if (s_ != nullptr && file_->open_state == s_) shared::release_header_lock(*s_);
}

}  // namespace vtl::store
