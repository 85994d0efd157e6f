// The disk's floor under a durable ADD (bench/README.md, "durable ADD").
//
// A durable ADD makes its record durable before its key entries: the data
// file's slot and header are written and synced, then the three key files'
// pages and headers are written, their syncs left for later under the
// stale-keys marker (the old pattern synced them side by side at once,
// printed for comparison); the data file grows by a slot each time, so its
// sync also commits the file's new size. A
// write-ahead log makes a row durable with one write and one sync, into a
// log file that is reused after each checkpoint, so its writes mostly land
// on blocks the file already has: the log below is written over, as in that
// steady state. This program does
// only those writes and syncs, with no store and no SQLite, on plain files in
// the folder given, and prints the time of each pattern and their ratio: the
// best the durable ADD line can show against SQLite's on this disk.
//
//   vtl_sync_floor [--dir D] [--rows N]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Sizes as the history file has them: a 317-byte slot, an 85-byte data file
// header, 512-byte key pages with a 35-byte key header; a log record of a
// row about as long as the slot.
constexpr std::size_t kSlot = 317, kDataHeader = 85, kPage = 512, kKeyHeader = 35, kLogRecord = 374;
static_assert(kLogRecord <= kPage && kSlot <= kPage);
constexpr int kKeyPages = 64;

int open_new(const std::filesystem::path& p) {
  const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::perror(p.c_str());
    std::exit(2);
  }
  return fd;
}

void must(bool ok, const char* what) {
  if (!ok) {
    std::perror(what);
    std::exit(2);
  }
}

// Two threads that sync a file each while the caller syncs a third, as the
// open file's commit threads do.
class SideSyncs {
 public:
  explicit SideSyncs(std::array<int, 2> fds) : fds_(fds) {
    for (int i = 0; i < 2; ++i) threads_[i] = std::thread([this, i] { run(i); });
  }
  ~SideSyncs() {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void start() {
    {
      std::lock_guard lock(m_);
      job_ = {true, true};
      running_ = 2;
    }
    wake_.notify_all();
  }
  void wait() {
    std::unique_lock lock(m_);
    done_.wait(lock, [&] { return running_ == 0; });
  }

 private:
  void run(int i) {
    std::unique_lock lock(m_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || job_[i]; });
      if (!job_[i]) return;
      lock.unlock();
      must(::fdatasync(fds_[i]) == 0, "fdatasync");
      lock.lock();
      job_[i] = false;
      --running_;
      done_.notify_one();
    }
  }
  std::array<int, 2> fds_;
  std::array<std::thread, 2> threads_;
  std::mutex m_;
  std::condition_variable wake_, done_;
  std::array<bool, 2> job_{false, false};
  int running_ = 0;
  bool stop_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::string dir = std::filesystem::temp_directory_path().string();
  int rows = 1000;
  CLI::App cli{"The disk's floor under a durable ADD against a log append"};
  cli.add_option("--dir", dir, "Folder of the scratch files (the disk to measure)")->capture_default_str();
  cli.add_option("--rows", rows, "Rows of each pattern")->check(CLI::PositiveNumber)->capture_default_str();
  CLI11_PARSE(cli, argc, argv);

  const std::filesystem::path d = std::filesystem::path(dir) / ("vtl-sync-floor-" + std::to_string(::getpid()));
  std::filesystem::create_directories(d);
  std::array<char, kPage> bytes{};
  bytes.fill(7);

  const int log = open_new(d / "log");
  const int data = open_new(d / "data");
  std::array<int, 3> keys{};
  for (int k = 0; k < 3; ++k) {
    keys[k] = open_new(d / ("key" + std::to_string(k)));
    for (int p = 0; p < kKeyPages; ++p) must(::pwrite(keys[k], bytes.data(), kPage, p * kPage) == kPage, "pwrite");
    must(::fsync(keys[k]) == 0, "fsync");
  }
  must(::pwrite(data, bytes.data(), kDataHeader, 0) == kDataHeader, "pwrite");
  for (int i = 0; i < rows; ++i)
    must(::pwrite(log, bytes.data(), kLogRecord, off_t{i} * kLogRecord) == static_cast<ssize_t>(kLogRecord), "pwrite");
  must(::fsync(data) == 0 && ::fsync(log) == 0, "fsync");

  std::vector<double> log_ms, add_ms, data_ms, key_ms, now_ms;
  off_t log_end = 0;
  for (int i = 0; i < rows; ++i) {
    const auto t0 = Clock::now();
    must(::pwrite(log, bytes.data(), kLogRecord, log_end) == static_cast<ssize_t>(kLogRecord), "pwrite");
    log_end += kLogRecord;
    must(::fdatasync(log) == 0, "fdatasync");
    log_ms.push_back(ms_between(t0, Clock::now()));
  }
  {
    SideSyncs side({keys[0], keys[1]});
    off_t data_end = kDataHeader;
    for (int i = 0; i < rows; ++i) {
      const auto t0 = Clock::now();
      must(::pwrite(data, bytes.data(), kSlot, data_end) == static_cast<ssize_t>(kSlot), "pwrite");
      data_end += kSlot;
      must(::pwrite(data, bytes.data(), kDataHeader, 0) == static_cast<ssize_t>(kDataHeader), "pwrite");
      must(::fdatasync(data) == 0, "fdatasync");
      const auto t1 = Clock::now();
      for (int key : keys) {
        must(::pwrite(key, bytes.data(), kPage, kPage * (1 + i % (kKeyPages - 1))) == kPage, "pwrite");
        must(::pwrite(key, bytes.data(), kKeyHeader, 0) == static_cast<ssize_t>(kKeyHeader), "pwrite");
      }
      now_ms.push_back(ms_between(t0, Clock::now()));
      side.start();
      must(::fdatasync(keys[2]) == 0, "fdatasync");
      side.wait();
      const auto t2 = Clock::now();
      data_ms.push_back(ms_between(t0, t1));
      key_ms.push_back(ms_between(t1, t2));
      add_ms.push_back(ms_between(t0, t2));
    }
  }
  for (int fd : {log, data, keys[0], keys[1], keys[2]}) ::close(fd);
  std::filesystem::remove_all(d);

  const double l = median(log_ms), a = median(add_ms), now = median(now_ms);
  std::printf("rows %d in %s (medians)\n", rows, dir.c_str());
  std::printf("log record written over + sync:           %7.3f ms\n", l);
  std::printf("data write + sync, then 3 keys written:   %7.3f ms  (the durable ADD)\n", now);
  std::printf("old: the same, then the 3 keys synced:    %7.3f ms  (data %.3f, keys %.3f)\n", a, median(data_ms),
              median(key_ms));
  std::printf("floor of the durable ADD ratio:           %7.2fx  (old pattern %.2fx)\n", l / now, l / a);
  return 0;
}
