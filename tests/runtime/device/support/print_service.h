// A print service of the test's own: the host's print scheduler started on
// private folders and a private socket (CUPS_SERVER points the program at
// it), raw queues sending to a listener on the loopback address that keeps
// every byte it receives.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace vtl::test {

// Whether the scheduler is installed; tests that need it skip without it
// outside CI and fail in CI.
bool print_scheduler_installed();

class PrintService {
 public:
  PrintService();  // starts the scheduler; ok() tells
  ~PrintService();
  PrintService(const PrintService&) = delete;
  PrintService& operator=(const PrintService&) = delete;

  bool ok() const { return pid_ > 0; }
  const std::string& error() const { return error_; }
  // A raw queue to 127.0.0.1:port; default makes it the default destination.
  bool add_queue(const std::string& name, int port, bool make_default = false);
  bool run(const std::string& command);  // an lp tool with CUPS_SERVER set

 private:
  std::string dir_;
  int pid_ = -1;
  std::string error_;
};

// Accepts connections on 127.0.0.1 (an ephemeral port) and keeps the bytes.
class ByteSink {
 public:
  ByteSink();
  ~ByteSink();
  int port() const { return port_; }
  // Waits (at most `seconds`) until `size` bytes have come, then a moment
  // more for any excess; returns what came.
  std::string wait_for(std::size_t size, int seconds = 120);
  void clear();

 private:
  void serve();
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::string bytes_;
  std::thread thread_;
};

}  // namespace vtl::test
