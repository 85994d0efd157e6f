#include <system_error>
#include <thread>
#include <vector>

#include "runtime/fs/file_services.h"

namespace vtl::rt {

DosError commit_together(std::span<File* const> files) {
  std::vector<DosError> results(files.size(), dos::kOk);
  std::vector<std::thread> threads;
  threads.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    File& f = *files[i];
    // The last one (and any a thread cannot be had for) on this thread.
    if (i + 1 < files.size() && f.commits_concurrently()) {
      try {
        threads.emplace_back([&f, &r = results[i]] { r = f.commit(); });
        continue;
      } catch (const std::system_error&) {
      }
    }
    results[i] = f.commit();
  }
  for (std::thread& t : threads) t.join();
  for (DosError e : results)
    if (e != dos::kOk) return e;
  return dos::kOk;
}

}  // namespace vtl::rt
