#include "store/keys/key_marker.h"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "store/file_names.h"
#include "store/ops/operations.h"

namespace vtl::store {

std::string key_marker_path(std::string_view data_path) {
  return with_extension(data_path, kKeyMarkerExtension);
}

bool key_marker_present(std::string_view data_path) {
  return ops::fs().exists(key_marker_path(data_path));
}

namespace ops {

ErrorCode mark_keys_behind(OpenFileState& s) {
  if (s.keys_marked || s.read_only) return err::kNone;
  std::unique_ptr<rt::File> marker;
  if (rt::DosError e = fs().create(key_marker_path(s.path), rt::mode::kReadWrite | rt::mode::kDenyNone,
                                   marker);
      e != rt::dos::kOk)
    return write_error(e);
  if (rt::DosError e = marker->commit(); e != rt::dos::kOk) {
    // Nothing was written under it: it goes again, as if never made.
    marker.reset();
    fs().remove(key_marker_path(s.path));
    return write_error(e);
  }
  s.keys_marked = true;
  return err::kNone;
}

KeysBehindMark::~KeysBehindMark() { wait(); }

void KeysBehindMark::wait() {
  if (commit_.joinable()) commit_.join();
}

ErrorCode KeysBehindMark::start(OpenFileState& s) {
  if (s.keys_marked || s.read_only) return err::kNone;
  if (rt::DosError e = fs().create(key_marker_path(s.path), rt::mode::kReadWrite | rt::mode::kDenyNone,
                                   marker_);
      e != rt::dos::kOk) {
    marker_.reset();
    return write_error(e);
  }
  s_ = &s;
  if (marker_->commits_concurrently()) {
    try {
      commit_ = std::thread([this] { committed_ = marker_->commit(); });
      return err::kNone;
    } catch (const std::system_error&) {
    }
  }
  committed_ = marker_->commit();
  return err::kNone;
}

ErrorCode KeysBehindMark::finish() {
  wait();
  if (s_ == nullptr) return err::kNone;  // marked before, or nothing to mark
  OpenFileState& s = *s_;
  s_ = nullptr;
  marker_.reset();
  if (committed_ != rt::dos::kOk) return write_error(committed_);
  s.keys_marked = true;
  return err::kNone;
}

ErrorCode clear_keys_behind(OpenFileState& s) {
  if (!s.keys_marked || s.keys_await_build) return err::kNone;
  if (rt::DosError e = fs().remove(key_marker_path(s.path));
      e != rt::dos::kOk && e != rt::dos::kFileNotFound)
    return write_error(e);
  s.keys_marked = false;
  s.keys_lag = false;
  return err::kNone;
}

ErrorCode commit_all_and_clear_marker(OpenFileState& s) {
  // Without its data file (a compaction that could not swap its files)
  // nothing is in step: the marker stays.
  if (!s.keys_marked || s.keys_await_build || !s.data) return err::kNone;
  if (s.memo.is_open()) {
    if (ErrorCode e = s.memo.commit(); e != err::kNone) return e;
  }
  // What the key files hold is written, then they and the data file are
  // committed together (the marker still stands meanwhile).
  std::vector<rt::File*> files{s.data.get()};
  for (auto& k : s.keys) {
    if (!k->file.is_open()) continue;
    if (ErrorCode e = k->file.flush(); e != err::kNone) return e;
    files.push_back(k->file.file());
  }
  if (ErrorCode e = commit_files_together(s, files); e != err::kNone) return e;
  return clear_keys_behind(s);
}

ErrorCode settle_lagging_keys(OpenFileState& s) {
  if (!s.keys_lag || !s.commit_each_write) return err::kNone;
  return commit_all_and_clear_marker(s);
}

namespace {
int g_writes_in_progress = 0;
}  // namespace

WriteInProgress::WriteInProgress() { ++g_writes_in_progress; }
WriteInProgress::~WriteInProgress() { --g_writes_in_progress; }

ErrorCode settle_all_lagging_keys(bool idle_only) {
  if (g_writes_in_progress != 0) return err::kNone;
  const auto now = std::chrono::steady_clock::now();
  ErrorCode first = err::kNone;
  for (OpenFileState* s : open_files()) {
    if (!s->keys_lag || (idle_only && now - s->lag_since < kKeyLagIdle)) continue;
    if (ErrorCode e = settle_lagging_keys(*s); e != err::kNone && first == err::kNone) first = e;
  }
  return first;
}

void settle_keys_at_program_end() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  // Every end but a kill passes through exit: a return from main, the
  // runtime's end of the program, a stop window.
  std::atexit([] { settle_all_lagging_keys(false); });
}

}  // namespace ops
}  // namespace vtl::store
