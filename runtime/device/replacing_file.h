// Where a file the program writes for the user may go, and the writing of
// a regular one beside its name.
//
//   at the name            an output (report, card)     an archive
//   nothing, regular file  work file, renamed over it   work file, renamed
//   FIFO, device node      written through              refused
//   symbolic link          refused                      refused
//   folder, socket         refused                      refused
//
// The work file is NAME.tmp-XXXXXX in the folder of NAME, made new
// (O_EXCL), with the mode of the file it replaces (new files: the mode of
// every file the program makes, rt::new_file_mode()). It stays locked
// (flock) while it is written and is named as a scratch file, so a signal
// or exit() removes it; commit() synchronises it to disk, renames it over
// NAME and synchronises the folder, so NAME holds the old content or the
// new, never a cut one. A work file of that name that no writer holds (a
// run killed with SIGKILL left it) is removed when the next one is made.
#pragma once

#include <memory>
#include <string>

#include "runtime/program/scratch_files.h"

namespace vtl::rt::device {

enum class PathKind { missing, regular, symlink, directory, fifo, device, other };

// What stands at `path` itself (a link is not followed).
PathKind path_kind(const std::string& path);
// "is a symbolic link", "is a folder", ... for a kind that cannot be
// written; empty for missing and regular.
std::string refusal(PathKind kind);

class ReplacingFile {
 public:
  // Nullptr with `error` ("Cannot create ...: ...") when the work file
  // cannot be made; the caller has checked what stands at `path`.
  static std::unique_ptr<ReplacingFile> create(const std::string& path, std::string& error);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  int fd() const { return fd_; }
  const std::string& work_path() const { return scratch_.path(); }
  // Puts the written file in place of `path`; false with `error`, the work
  // file removed and `path` as it was.
  bool commit(std::string& error);

 private:
  ReplacingFile(std::string path, int fd, ScratchFile scratch);
  std::string path_;
  int fd_;
  ScratchFile scratch_;
};

// Removes the work files of `path` that no writer holds.
void remove_stale_work_files(const std::string& path);

}  // namespace vtl::rt::device
