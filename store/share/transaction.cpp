#include "store/share/transaction.h"

#include <vector>

#include "runtime/clock/clock.h"
#include "store/driver.h"
#include "store/ops/operations.h"
#include "store/share/transaction_log.h"

namespace vtl::store {

namespace {

// The pause between two tries to start a transaction while another
// program's transaction holds the transaction file.
constexpr std::uint64_t kRetryPauseMs = 50;

std::vector<FileDeclaration*> taking_part() {
  std::vector<FileDeclaration*> out;
  for (OpenFileState* s : ops::open_files())
    if (s->in_transaction) out.push_back(s->decl);
  return out;
}

ErrorCode end_with(bool keep) {
  // A COMMIT that cannot make every change durable undoes them all and
  // says why, so that the files never keep half a transaction.
  if (keep) {
    if (const ErrorCode e = txlog::commit(); e != err::kNone) {
      end_with(false);
      clear_error();
      post_error(e);
      return e;
    }
  }
  ErrorCode first = err::kNone;
  const std::vector<FileDeclaration*> files = taking_part();
  for (FileDeclaration* f : files) {
    if (ErrorCode e = keep ? commit(*f) : rollback(*f); e != err::kNone && first == err::kNone) first = e;
    if (ErrorCode e = unlock(*f); e != err::kNone && first == err::kNone) first = e;
  }
  // A transaction with no file marked (its first LOGOUT stopped half-way);
  // its COMMIT has been done above.
  if (files.empty() && !keep) txlog::rollback();
  clear_error();
  if (first != err::kNone) post_error(first);
  return first;
}

ErrorCode fail(ErrorCode code) {
  rollback_transaction();
  clear_error();
  post_error(code);
  return code;
}

}  // namespace

bool transaction_active() { return txlog::active(); }

ErrorCode logout(std::uint16_t limit, std::span<FileDeclaration* const> files) {
  clear_error();
  if (txlog::active()) return fail(err::kLogoutAlreadyActive);
  std::vector<FileDeclaration*> list;
  for (FileDeclaration* f : files) {
    if (f == nullptr || !is_open(*f)) break;
    list.push_back(f);
  }
  if (list.empty()) return fail(err::kUnableToLogTransaction);
  const std::uint64_t start = rt::monotonic_ticks();
  const std::uint64_t limit_ticks = rt::ticks_from_tenths(limit);
  for (FileDeclaration* f : list) {
    if (ErrorCode e = lock(*f, limit); e != err::kNone && e != err::kUnsupportedDriverFunction)
      return fail(err::kUnableToLogTransaction);
    ErrorCode e = err::kNone;
    for (;;) {
      e = logout(*f);
      if (e != err::kUnableToLogTransaction || rt::monotonic_ticks() - start >= limit_ticks) break;
      rt::sleep_ms(kRetryPauseMs);
    }
    if (e != err::kNone) {
      unlock(*f);
      return fail(err::kUnableToLogTransaction);
    }
  }
  clear_error();
  return err::kNone;
}

ErrorCode commit_transaction() { return end_with(true); }
ErrorCode rollback_transaction() { return end_with(false); }

void end_of_program() {
  if (txlog::active()) commit_transaction();
}

}  // namespace vtl::store
