// The stale-keys marker: a file of its own beside the data file, named as
// the data file with the extension ".K$$", that exists while the key files
// on disk may be behind the data file:
//
//   set by      the first record write while commits wait (STREAM), the
//               first durable record write whose key syncs wait
//               (OpenFileState::keys_lag), and APPEND (which leaves the
//               keys to a later BUILD); BUILD of every key while it
//               rewrites them
//   cleared by  FLUSH and CLOSE once every file of the data file is written
//               and committed (not after an APPEND); settle_lagging_keys
//               (LOGOUT, idle time, the program's end); a BUILD of every
//               key, EMPTY and PACK that got through with commits on; CREATE
//   moved with  RENAME and COPY (to the target's name); REMOVE removes it
//
// A stop in between leaves it behind, and OPEN then reports 46 (Key File
// Must Be Rebuilt) instead of working on keys that lack entries; the files
// themselves keep their formats. The marker holds no bytes.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "runtime/fs/file_services.h"
#include "store/errors.h"

namespace vtl::store {

struct OpenFileState;

inline constexpr std::string_view kKeyMarkerExtension = ".K$$";

std::string key_marker_path(std::string_view data_path);
// Whether a marker stands beside the data file.
bool key_marker_present(std::string_view data_path);

namespace ops {
// Creates (and commits) the marker unless this open file set it already.
ErrorCode mark_keys_behind(OpenFileState& s);
// Removes the marker this open file set; the files must be committed.
ErrorCode clear_keys_behind(OpenFileState& s);
// Commits the data, memo and key files, then removes the marker this open
// file set (nothing to do when it set none).
ErrorCode commit_all_and_clear_marker(OpenFileState& s);

// How long durable record writes may leave their key files unsynced
// without another write before the next operation (or store::settle_keys)
// syncs them.
inline constexpr std::chrono::milliseconds kKeyLagIdle{1000};
// Syncs the key files durable writes of this file left behind and removes
// the marker (commit_all_and_clear_marker); nothing when none lag or while
// commits wait (FLUSH settles them then). A failure leaves the marker.
ErrorCode settle_lagging_keys(OpenFileState& s);
// settle_lagging_keys for every open file whose keys lag, or only those
// idle for kKeyLagIdle; nothing while a record write is in progress (the
// program's end may come in the middle of one). The first error is
// returned.
ErrorCode settle_all_lagging_keys(bool idle_only);
// Marks a record write in progress for as long as it lives.
class WriteInProgress {
 public:
  WriteInProgress();
  ~WriteInProgress();
  WriteInProgress(const WriteInProgress&) = delete;
  WriteInProgress& operator=(const WriteInProgress&) = delete;
};
// Has the program's end settle every file's lagging keys (once).
void settle_keys_at_program_end();

// mark_keys_behind in two steps, for a caller with reading and sorting to
// do before its first change: start() creates the marker and leaves its
// commit running on a thread of its own (where the file allows; otherwise
// it commits at once), finish() waits for it. No key file may change
// before finish() has returned 0; the open file counts as marked only then.
class KeysBehindMark {
 public:
  KeysBehindMark() = default;
  ~KeysBehindMark();
  KeysBehindMark(const KeysBehindMark&) = delete;
  KeysBehindMark& operator=(const KeysBehindMark&) = delete;

  ErrorCode start(OpenFileState& s);
  ErrorCode finish();

 private:
  void wait();

  OpenFileState* s_ = nullptr;
  std::unique_ptr<rt::File> marker_;
  std::thread commit_;
  rt::DosError committed_ = rt::dos::kOk;
};
}  // namespace ops

}  // namespace vtl::store
