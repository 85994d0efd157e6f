// Rebuilding a key file from the records of its data file.
//
// The key file is made empty, an entry is built for every live record
// (an OPT key leaves out records whose key fields are all empty), the
// entries are sorted by value and record number, and the sorted entries are
// loaded into leaves filled to capacity from left to right, with the
// interior levels built over them as the leaves are written.
//
// Sorting uses bounded memory: entries are gathered in runs of at most
// BuildOptions::run_bytes; when they do not all fit in one run, each sorted
// run is written to a work file next to the key file (its name with the
// extension ".$SR") and the runs are merged from there. The work file is
// removed afterwards.
//
// A key without DUP keeps only the first entry (lowest record number) of
// each value; the others are left out and listed in the duplicate report,
// a text file named like the key file with the extension ".BLD":
//
//   The Following record numbers are duplicates for:
//   C:\DATA\MEDPERSO.K01
//
//   RECORD NUMBER: 3        <- the record kept
//   RECORD NUMBER: 9        <- each record left out
//
// with CR LF line ends. The report is created at the first duplicate of a
// BUILD; a later key of the same BUILD with duplicates adds its own heading
// after a line break. The BUILD still succeeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "runtime/fs/file_services.h"
#include "store/errors.h"
#include "store/keys/key_file.h"

namespace vtl::store {

// Called for every live record, in record order; a non-zero result stops
// the scan and is returned by it.
using RecordVisitor = std::function<ErrorCode(std::span<const std::uint8_t> image, RecordNumber number)>;
// Visits every live record of the data file (the data file's side).
using RecordScan = std::function<ErrorCode(const RecordVisitor& visit)>;

struct BuildOptions {
  // Memory for the entries of one sorted run.
  std::size_t run_bytes = std::size_t{16} << 20;
  // Memory for the read buffers while merging spilled runs.
  std::size_t merge_bytes = std::size_t{16} << 20;
  // The sort's work file; empty: work_path_for the first key's file.
  std::string work_path;
};

// The ".BLD" report of one BUILD, shared by the keys it rebuilds. The file
// is created only when the first duplicate is found.
class DuplicateReport {
 public:
  // path: the report's path (see report_path_for).
  DuplicateReport(rt::FileSystem& fs, std::string path);
  ~DuplicateReport();
  DuplicateReport(const DuplicateReport&) = delete;
  DuplicateReport& operator=(const DuplicateReport&) = delete;

  // A group of equal values in key_name: the record kept, then one record
  // left out; repeated calls with the same kept record continue the group.
  ErrorCode left_out(std::string_view key_name, RecordNumber kept, RecordNumber dropped);
  // Counts the records left out so far.
  std::size_t dropped() const { return dropped_; }
  bool created() const { return file_ != nullptr; }
  const std::string& path() const { return path_; }

 private:
  ErrorCode write(std::string_view text);

  rt::FileSystem& fs_;
  std::string path_;
  std::unique_ptr<rt::File> file_;
  std::uint64_t at_ = 0;
  std::string current_key_;
  RecordNumber current_kept_ = 0;
  bool any_heading_ = false;
  std::size_t dropped_ = 0;
  ErrorCode failed_ = err::kNone;  // the report could not be created
};

// The report's path for a key file: the same name with the extension ".BLD".
std::string report_path_for(std::string_view key_path);
// The sort's work file for a key file: the same name with the extension ".$SR".
std::string work_path_for(std::string_view key_path);

struct BuildResult {
  std::uint64_t entries = 0;  // entries in the rebuilt key
  std::uint64_t dropped = 0;  // duplicates left out
  std::size_t runs = 0;       // sorted runs (more than 1: the work file was used)
};

// Rebuilds the open key file from the records the scan visits. fs is where
// the work file and the report are made. A report that cannot be written
// leaves the key built and its write error is returned.
ErrorCode build_key(KeyFile& key, const RecordScan& scan, rt::FileSystem& fs, DuplicateReport& report,
                    BuildResult* result = nullptr, const BuildOptions& options = {});

// Makes key i ready to be rebuilt: its file open and empty (as creating it
// leaves it); a non-zero result stops the build and is returned.
using PrepareKey = std::function<ErrorCode(std::size_t i)>;

// Rebuilds several keys of one data file from a single scan of its records,
// with the same result, key by key, as build_key of each in turn: the
// entries of every key are gathered while the records are read (the run
// memory of BuildOptions shared among them), then each key is sorted and
// loaded. No key file changes while the records are read: prepare (may be
// empty: each key file, open already, is then made empty where it is) is
// called for each key after the scan, so that a failure while the records
// are read or sorted leaves every key as it was. Runs that do not fit in
// memory go to one work file (BuildOptions::work_path).
// The runs of the keys after the first are sorted on threads of their own
// while the first is sorted; then prepare is called for every key in key
// order, and the keys are loaded: a key with DUP sorted in memory whose
// file may be written from another thread (File::commits_concurrently),
// while no hook or undo watches the writes, on its sorting thread, the
// others on the caller's thread in key order (the duplicate report is
// written there only). The first failure in key order is returned.
// results, when given, has one place per key.
ErrorCode build_keys(std::span<KeyFile* const> keys, const RecordScan& scan, rt::FileSystem& fs,
                     DuplicateReport& report, const PrepareKey& prepare = {},
                     BuildResult* results = nullptr, const BuildOptions& options = {});

}  // namespace vtl::store
