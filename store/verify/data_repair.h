// Repair of a data file that a stop or a fault left inconsistent, for the
// data tool. It works from the slots, which hold the truth of every record:
//
//   slots      bytes past the last slot the header counts (a slot written
//              by an ADD that stopped before its header) are cut off; a
//              header that counts more slots than the file holds is set to
//              the whole slots there are
//   marks      a lock left by a program that stopped (the lock bit, the
//              reserved dword) and held bits are cleared, a status byte
//              gets the bit of a written slot and loses unknown bits, a
//              change time that is no time of day is stamped anew
//   header     the deleted count, the deleted chain (rebuilt through every
//              deleted slot in record order when it is not exactly that
//              set) and the lowest/highest-written range, from the slots
//   memo       a live record's chain that leaves the file, loops or runs
//              into another record's chain is ended at its last sound
//              block; blocks in no chain are put back on the free list
//              (rebuilt when it is not exactly those blocks); bytes past
//              the last whole block are cut off
//   keys       every key is rebuilt (BUILD)
//
// Nothing a live record holds is changed but a memo link that cannot be
// followed. Each thing done is one line of the result; an empty result
// means the files needed nothing but the key rebuild.
#pragma once

#include <string>
#include <vector>

#include "store/declarations.h"
#include "store/errors.h"

namespace vtl::store {

struct RepairResult {
  ErrorCode error = err::kNone;   // why the repair could not be done (or finished)
  std::vector<std::string> done;  // what it changed, one line each
};

// The file must be closed; it is opened for reading and writing with
// others denied, and closed again.
RepairResult repair_data_file(FileDeclaration& file);

}  // namespace vtl::store
