// What the fuzz target does with one set of files; kept apart from the
// libFuzzer entry so that the seed corpus program can run the same walks
// over the files it makes and prove that they are valid.
#pragma once

#include <vector>

#include "fuzz/fuzz_input.h"
#include "runtime/fs/file_services.h"
#include "store/declarations.h"

namespace vtl::fuzz {

struct WalkCounts {
  std::size_t opened = 0;          // 1 when OPEN succeeded
  std::size_t key_entries = 0;     // entries read forwards over every key
  std::size_t record_reads = 0;    // records read in record order
  std::size_t verify_problems = 0; // inconsistencies the verify walk found
};

// OPEN, then per key SET + NEXT to the end and SET + PREVIOUS to the start,
// GET by key of the last record read, GET by record number over the slots
// and a few numbers outside them, SET + NEXT in record order. A sequence
// that reads more records than the files can hold is a loop and stops the
// process with a trap.
WalkCounts exercise_operations(store::FileDeclaration& decl, const std::vector<FuzzFile>& files);
// OPEN for writing, then PUT of changed records, DELETE, ADD of a new
// record and a walk over the first key: damaged files must refuse or
// survive the changes, never crash.
void exercise_writes(store::FileDeclaration& decl, const std::vector<FuzzFile>& files);
// Closes the file if it is still open (also after a fatal stop).
void close_after(store::FileDeclaration& decl);
// The store's verify walk of the data file, its memo file and its key
// files (structure, and entries against records); returns the number of
// problems found.
std::size_t verify_walk(store::FileDeclaration& decl, rt::FileSystem& fs);

}  // namespace vtl::fuzz
