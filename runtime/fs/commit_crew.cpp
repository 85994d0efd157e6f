/*
 * Spreads file commits over worker threads. commit() puts jobs into per-thread slots under mutex_,
 * wakes the workers, commits its own share and sleeps until running_ is back at 0. Slots and
 * threads outlast the call, so the next commit reuses them.
 */
#include "runtime/fs/commit_crew.h"

#include <system_error>

#include "runtime/fs/file_services.h"

namespace vtl::rt {

CommitCrew::~CommitCrew() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool CommitCrew::start_thread() {
  std::lock_guard lock(mutex_);
  // The slot comes before the thread that indexes it; a failed start takes it back, so jobs_ and
  // threads_ stay equally long.
  jobs_.emplace_back();
  try {
    threads_.emplace_back([this, i = jobs_.size() - 1] { work(i); });
  } catch (const std::system_error&) {
    jobs_.pop_back();
    return false;
  }
  return true;
}

void CommitCrew::work(std::size_t index) {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || jobs_[index].file != nullptr; });
    if (jobs_[index].file == nullptr) return;  // stopped and idle
    // Copied because start_thread may reallocate jobs_ while the lock is released.
    const Job job = jobs_[index];
    lock.unlock();
    const DosError e = job.file->commit();
    lock.lock();
    *job.result = e;
    jobs_[index] = Job{};
    --running_;
    done_.notify_one();
  }
}

DosError CommitCrew::commit(std::span<File* const> files) {
  std::vector<DosError> results(files.size(), dos::kOk);
  std::vector<std::size_t> here;  // files committed on the calling thread
  std::size_t handed = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Of three willing files, 0 and 1 go to workers and 2 stays here.
    const bool aside = i + 1 < files.size() && files[i]->commits_concurrently();
    if (aside && (handed < threads_.size() || start_thread())) {
      std::lock_guard lock(mutex_);
      jobs_[handed++] = Job{files[i], &results[i]};
      ++running_;
    } else {
      here.push_back(i);
    }
  }
  if (handed > 0) wake_.notify_all();
  for (std::size_t i : here) results[i] = files[i]->commit();
  {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return running_ == 0; });
  }
  for (DosError e : results)
    if (e != dos::kOk) return e;
  return dos::kOk;
}

}  // namespace vtl::rt
