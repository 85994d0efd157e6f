// The transaction statements the program frames its multi-file changes
// with: LOGOUT over a list of files, then COMMIT or ROLLBACK. They work
// over every file open in the program and post their outcome as the
// current error, like the driver's operations.
//
//   LOGOUT: 56 when a transaction is already active (it is rolled back);
//           48 when the list holds no open file, or when a file cannot be
//           locked within the wait limit or cannot take part (what already
//           took part is rolled back and unlocked).
//   COMMIT, ROLLBACK: every file taking part ends it and is unlocked.
//
// At a normal end of the program an active transaction is committed
// (end_of_program).
#pragma once

#include <cstdint>
#include <span>

#include "store/declarations.h"
#include "store/errors.h"

namespace vtl::store {

// The wait limit is in tenths of a second; the list ends at its first file
// that is not open.
ErrorCode logout(std::uint16_t limit_tenths, std::span<FileDeclaration* const> files);
ErrorCode commit_transaction();
ErrorCode rollback_transaction();
bool transaction_active();
// Commits a transaction still active when the program ends normally.
void end_of_program();

}  // namespace vtl::store
