// Sound files the fuzz targets start from and their seeds are made of: the
// three files of the data set filled by the store itself, and what a
// program stopped inside a transaction leaves beside them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "runtime/fs/mem_file_system.h"
#include "store/declarations.h"

namespace vtl::fuzz {

// The folder of the data set in the in-memory file system.
inline constexpr std::string_view kSetFolder = "/d";

// Records of each file (the mixed letter case, memo lengths, dates before
// 1900 and costs below zero the walks should meet).
void add_categories(store::FileDeclaration& f, int count);
void add_history(store::FileDeclaration& f, int count);
void add_people(store::FileDeclaration& f, int count);
// Deletes every third record, so that the deleted chain (and for people
// the memo free list) is not empty.
void delete_some(store::FileDeclaration& f);

// Every file of the three declarations in kSetFolder, by full name, with a
// few records each (some deleted); made in a file system of its own.
std::vector<FuzzFile> sound_data_set();

// The names in kSetFolder of the transaction file and of a data file's log.
std::string transaction_file_name();
std::string log_file_name(const store::FileDeclaration& decl);

// The transaction file and logs a program leaves when it stops after
// LOGOUT over the given files (indexes into app::all_files()) and a change
// of each: records put, added and deleted; in the recovery target's input
// order.
std::vector<FuzzFile> left_by_a_stop(const std::vector<std::size_t>& which);

}  // namespace vtl::fuzz
