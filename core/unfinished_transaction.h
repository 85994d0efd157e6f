// A transaction that a stopped program left in the data folder (its
// transaction file and logs, store/share/transaction_log.h) is rolled back before
// anything else works on the folder: the program's start and the data
// tool's commands that read every file call this first, so that nothing is
// ever read or copied half-changed.
#pragma once

#include <string>
#include <vector>

#include "store/errors.h"

namespace vtl::app {

// The data file of every declaration, in the store's data directory.
std::vector<std::string> data_set_paths();

// Rolls back what a stopped program left in the store's data directory
// (only removes the logs of a transaction past its commit point): 0 when
// there was nothing or it is done, 56 when another program's transaction
// holds it. A rollback that cannot complete stops the program (run-time
// error 65).
store::ErrorCode recover_unfinished_transaction();

}  // namespace vtl::app
