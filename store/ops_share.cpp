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
#include "store/open_file.h"

namespace vtl::store::ops {

namespace {
std::int32_t g_recovery_tenths = 0;
}  // namespace

std::int32_t recovery_time() { return g_recovery_tenths; }

ErrorCode lock(OpenFileState& s, std::int32_t limit) {
  if (!s.shared) return err::kNone;
  if (s.locked) return err::kFileAlreadyLocked;
  const std::uint64_t start = rt::monotonic_ticks();
  for (;;) {
    if (ErrorCode e = read_header(s); e != err::kNone) return e;
    const bool taken = (s.header.attributes() & datafmt::attr::kLocked) != 0 || s.header.reserved() != 0;
    if (!taken) break;
    if (limit >= 0 && rt::monotonic_ticks() - start >= rt::ticks_from_tenths(static_cast<std::uint64_t>(limit)))
      return err::kFileAlreadyLocked;
    rt::sleep_ms(limit >= 0 ? 100 : 1000);
  }
  s.header.set_attributes(s.header.attributes() | datafmt::attr::kLocked);
  if (ErrorCode e = write_header(s, false); e != err::kNone) return e;
  if (ErrorCode e = commit_data(s); e != err::kNone) return e;
  s.locked = true;
  return err::kNone;
}

ErrorCode unlock(OpenFileState& s) {
  if (!s.shared || !s.locked) return err::kNone;
  if (ErrorCode e = read_header(s); e != err::kNone) return e;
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

// The transaction of several files (LOGOUT, COMMIT, ROLLBACK) keeps its
// undo log through the write hook of store/write_log.h. Until that log
// exists, a file can take part, COMMIT keeps what was written, and
// ROLLBACK of a file that took part reports that it cannot undo (80)
// rather than claim a restore it did not make.
ErrorCode logout(OpenFileState& s) {
  s.in_transaction = true;
  return err::kNone;
}

namespace {
void end_transaction(OpenFileState& s) {
  s.in_transaction = false;
  s.hold_armed = false;
  release_held(s);
  invalidate_current(s);
  s.eof = s.bof = false;
}
}  // namespace

ErrorCode commit(OpenFileState& s) {
  end_transaction(s);
  return err::kNone;
}

ErrorCode rollback(OpenFileState& s) {
  const bool took_part = s.in_transaction;
  end_transaction(s);
  return took_part ? err::kUnsupportedDriverFunction : err::kNone;
}

std::string driver_option(std::string_view option) {
  constexpr std::string_view kRecover = "RECOVER=";
  if (option.size() >= kRecover.size()) {
    bool match = true;
    for (std::size_t i = 0; i < kRecover.size() && match; ++i) {
      char c = option[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      match = c == kRecover[i];
    }
    if (match) {
      std::string_view digits = option.substr(kRecover.size());
      std::int32_t n = 0;
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      if (ec == std::errc() && n >= 0) {
        g_recovery_tenths = n;
        return std::to_string(n);
      }
    }
  }
  return {};
}

}  // namespace vtl::store::ops
