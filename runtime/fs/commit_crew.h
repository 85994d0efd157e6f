#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "runtime/fs/dos_error.h"

namespace vtl::rt {

class File;

// Threads kept for committing several files at the same time. A commit
// waits for the disk; committing three key files one after the other
// costs three waits, side by side about one. Starting a thread for each
// commit costs more than a small commit itself, so an owner that commits
// often (an open data file with its keys) keeps a crew: its threads are
// started at the first commit that needs them, wait between commits, and
// are stopped and joined when the crew goes.
//
// One commit at a time: commit() is not to be called from two threads of
// the owner at once.
class CommitCrew {
 public:
  CommitCrew() = default;
  ~CommitCrew();
  CommitCrew(const CommitCrew&) = delete;
  CommitCrew& operator=(const CommitCrew&) = delete;

  // Commits the files together: every file but the last that allows it
  // (File::commits_concurrently) on a thread of the crew, the rest on the
  // calling thread; all are done before it returns. A thread that cannot
  // be started leaves its file to the calling thread. The first error in
  // list order, kOk when every commit worked.
  DosError commit(std::span<File* const> files);

  // Threads started so far.
  std::size_t threads() const { return threads_.size(); }

 private:
  struct Job {
    File* file = nullptr;
    DosError* result = nullptr;
  };

  void work(std::size_t index);
  bool start_thread();

  std::mutex mutex_;
  std::condition_variable wake_;  // a job was handed out, or stop
  std::condition_variable done_;  // a job finished
  std::vector<Job> jobs_;         // one per thread; file null when idle
  std::size_t running_ = 0;       // jobs handed out and not finished
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace vtl::rt
