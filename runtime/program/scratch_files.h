// Files that must not outlive the run: the temporary report of the screen,
// the work file of an output being written beside its name. Each is named
// here while it exists and removed however the program ends: by its owner
// on every ordinary path, by an exit handler on exit(), and by a handler of
// SIGTERM, SIGHUP, SIGINT and SIGQUIT that removes them and then lets the
// signal do what it did before (the handler installed earlier, or the
// default end). SIGKILL leaves them; the next writer of the same name
// removes what a killed run left (replacing_file.h).
//
//   ScratchFile scratch("/tmp/RPT00001.$$$");   // named
//   ...                                           // written
//   scratch.remove();                             // or kept: scratch.keep()
//
// The signal handler touches only what was prepared beforehand (fixed slots
// of path bytes) and calls unlink alone. A signal whose action was "ignore"
// when the first file was named (nohup) stays ignored.
#pragma once

#include <cstddef>
#include <string>

namespace vtl::rt {

inline constexpr std::size_t kScratchSlots = 16;

class ScratchFile {
 public:
  ScratchFile() = default;
  // Names `path` (made absolute, so that a change of folder does not
  // matter). Without a free slot the file is still removed by its owner.
  explicit ScratchFile(const std::string& path);
  // Removes the file unless kept.
  ~ScratchFile();
  ScratchFile(ScratchFile&& other) noexcept;
  ScratchFile& operator=(ScratchFile&& other) noexcept;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& path() const { return path_; }
  bool empty() const { return path_.empty(); }
  // Removes the file now; false (errno set) when it was there and stayed.
  bool remove();
  // The file stays (renamed to its final name, say): no longer removed.
  void keep();

 private:
  void release_slot();
  std::string path_;
  int slot_ = -1;
};

// How many scratch files are named now (for the tests).
std::size_t scratch_files_named();

}  // namespace vtl::rt
