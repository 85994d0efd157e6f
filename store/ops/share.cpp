// LOCK, UNLOCK, HOLD and RELEASE, the per-file transaction operations and
// the driver option.
//
// A file that is not shared (opened with any sharing but deny-none) is
// kept from other stations by DOS itself: LOCK and UNLOCK do nothing and
// succeed, and a held bit can only be a leftover. HOLD and RELEASE still
// set and clear the held bit of the record read.
#include <charconv>
#include <string>

#include "runtime/clock/clock.h"
#include "runtime/types/text.h"
#include "store/keys/key_marker.h"
#include "store/ops/operations.h"
#include "store/share/transaction_log.h"

namespace vtl::store::ops {

namespace {
std::int32_t g_recovery_tenths = 0;
}  // namespace

std::int32_t recovery_time() { return g_recovery_tenths; }

// The operation's frame has waited until no other station holds the file
// (with LOCK's limit) and holds the header lock.
ErrorCode lock(OpenFileState& s, std::int32_t limit) {
  (void)limit;
  if (!s.shared) return err::kNone;
  if (s.locked) return err::kFileAlreadyLocked;
  s.header.set_attributes(s.header.attributes() | datafmt::attr::kLocked);
  if (ErrorCode e = write_header(s, false); e != err::kNone) return e;
  if (ErrorCode e = commit_data(s); e != err::kNone) return e;
  s.locked = true;
  return err::kNone;
}

ErrorCode unlock(OpenFileState& s) {
  if (!s.shared || !s.locked) return err::kNone;
  s.header.set_attributes(s.header.attributes() & ~datafmt::attr::kLocked);
  s.locked = false;
  if (ErrorCode e = write_header(s, false); e != err::kNone) return e;
  return commit_data(s);
}

ErrorCode hold(OpenFileState& s, std::int32_t limit) {
  s.hold_armed = true;
  s.hold_limit = limit;
  return err::kNone;
}

ErrorCode release(OpenFileState& s) {
  s.hold_armed = false;
  return release_held(s);
}

// The per-file transaction operations. The undo log itself is kept by
// store/share/transaction_log.h through the write routine's hook; a file takes
// part once it is marked, and while it does every write of its data, memo
// and key files is made at once (nothing is held back in a cache that a
// ROLLBACK could not reach); their syncs wait for COMMIT.
ErrorCode logout(OpenFileState& s) {
  // Key syncs that durable writes left waiting belong to the work before
  // the transaction, as what STREAM held back does below.
  if (ErrorCode e = settle_lagging_keys(s); e != err::kNone) return e;
  if (ErrorCode e = txlog::begin(s); e != err::kNone) return e;
  if (s.in_transaction) return err::kNone;
  // What STREAM held back belongs to the work before the transaction: it
  // is written now, before logging starts, so that a ROLLBACK cannot undo
  // it.
  // From here on the key pages the transaction changes are held in the
  // key cache and written once each, in page order, at COMMIT (through the
  // log like every write); a ROLLBACK drops them.
  ErrorCode first = err::kNone;
  for (auto& k : s.keys) {
    if (!k->file.is_open()) continue;
    if (ErrorCode e = k->file.flush(); e != err::kNone && first == err::kNone) first = e;
    k->file.set_commit_after_write(false);
    k->file.set_sync_at_commit(false);
  }
  // The syncs of the file's own writes wait for COMMIT: the log is synced
  // before each of them, so a stop is undone from it.
  if (s.memo.is_open()) s.memo.set_commit_after_write(false);
  s.streamed_before_transaction = !s.commit_each_write;
  s.commit_each_write = true;
  hold_data_writes(s, false);
  if (first != err::kNone) return first;
  s.in_transaction = true;
  return err::kNone;
}

namespace {
void end_transaction(OpenFileState& s) {
  if (s.in_transaction) {
    const bool streamed = s.streamed_before_transaction;
    s.commit_each_write = !streamed;
    if (streamed) hold_data_writes(s, true);
    s.memo.set_commit_after_write(!streamed);
    for (auto& k : s.keys) {
      k->file.set_commit_after_write(!streamed);
      k->file.set_sync_at_commit(true);
    }
  }
  s.streamed_before_transaction = false;
  s.in_transaction = false;
  s.hold_armed = false;
  release_held(s);
  invalidate_current(s);
  s.eof = s.bof = false;
}
}  // namespace

ErrorCode commit(OpenFileState& s) {
  if (const ErrorCode e = txlog::commit(); e != err::kNone) return e;
  end_transaction(s);
  return err::kNone;
}

ErrorCode rollback(OpenFileState& s) {
  txlog::rollback();
  end_transaction(s);
  return read_header(s);  // the header as the undo left it; unreadable: 36, for the caller to report
}

std::string driver_option(std::string_view option) {
  constexpr std::string_view kRecover = "RECOVER=";
  if (rt::starts_with_ascii_nocase(option, kRecover)) {
    std::string_view digits = option.substr(kRecover.size());
    std::int32_t n = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec == std::errc() && n >= 0) {
      g_recovery_tenths = n;
      return std::to_string(n);
    }
  }
  return {};
}

}  // namespace vtl::store::ops
