// A check of a data file, its memo file and its key entries, for the data
// tool and the tests. Every problem is a line of text that names the file
// and the record, block or page concerned:
//
//   header        against the declaration (the checks of OPEN, and the
//                 descriptor area CREATE would write), against the size of
//                 the file; the change time a time of day; no lock left in
//                 it (the reserved dword, and the lock bit when no program
//                 has the file open)
//   records       status bits (known ones only, the bit of a written slot
//                 always, no held bit when no program has the file open);
//                 the deleted count; the deleted chain from
//                 the free head (in range, only deleted slots, no loop, every
//                 deleted slot on it); the lowest/highest-written range
//                 covering every live record
//   memo          each live record's chain inside the file, without loops,
//                 sharing no block with another record or with the free
//                 list; the free list inside the file and without loops
//   keys          the structure of every key file (store/verify/key_verify.h) and
//                 its entries against the records: every live record has
//                 exactly its entry in each key, no entry names a deleted or
//                 missing record or carries a value the record does not have
//
// Every walk is bounded by the sizes of the files, so damaged links cannot
// make it run for ever. A file that is closed is opened read-only for the
// check and closed again; an open file is checked through its open state.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "store/declarations.h"

namespace vtl::store {

// An empty result means no problem was found. At most max_problems lines.
std::vector<std::string> verify_data_file(FileDeclaration& file, std::size_t max_problems = 200);

}  // namespace vtl::store
