// Files and devices through the host's file descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runtime/device/output.h"
#include "runtime/device/replacing_file.h"
#include "runtime/fs/file_services.h"
#include "runtime/types/text.h"
#include "runtime/fs/path_names.h"

namespace vtl::rt::device {

namespace {

class FdOutput : public Output {
 public:
  FdOutput(int fd, std::string where) : fd_(fd), where_(std::move(where)) {}
  ~FdOutput() override { close(); }

  bool write(std::string_view bytes) override {
    if (fd_ < 0 || !error_.empty()) return false;
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        error_ = "Cannot write to " + where_ + ": " + std::strerror(errno);
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  bool close() override {
    if (fd_ >= 0) {
      if (::close(fd_) != 0 && error_.empty()) error_ = "Cannot close " + where_ + ": " + std::strerror(errno);
      fd_ = -1;
    }
    return error_.empty();
  }

  std::string where() const override { return where_; }
  // The descriptor is someone else's to close.
  void release() { fd_ = -1; }

 private:
  int fd_;
  std::string where_;
};

// A regular file written beside its name and put in its place by close();
// destroyed without close(), it leaves the name as it was.
class ReplacingOutput : public Output {
 public:
  ReplacingOutput(std::unique_ptr<ReplacingFile> file, std::string where)
      : file_(std::move(file)), out_(file_->fd(), where), where_(std::move(where)) {}

  bool write(std::string_view bytes) override {
    if (!file_) return false;
    if (out_.write(bytes)) return true;
    error_ = out_.error();
    return false;
  }
  bool close() override {
    if (!file_) return error_.empty();
    if (error_.empty() && !file_->commit(error_)) error_ = "Cannot write to " + where_ + ": " + error_;
    out_.release();
    file_.reset();
    return error_.empty();
  }
  std::string where() const override { return where_; }

 private:
  std::unique_ptr<ReplacingFile> file_;
  FdOutput out_;
  std::string where_;
};

std::unique_ptr<Output> open_fd(const std::string& path, int flags, const std::string& what,
                                std::string& error, int* err = nullptr) {
  if (path.empty()) {
    error = "No " + what + " name was given";
    return nullptr;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (err) *err = errno;
    error = "Cannot open " + what + " " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<FdOutput>(fd, what + " " + path);
}

// True when the file services refuse to open the existing file at path for
// writing because an open (the data, key and memo files this program or
// another holds) denies that, whatever path led to it.
bool held_against_writers(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The file itself is probed: the file services open no link for writing.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return false;
  const std::string target(real);
  std::free(real);
  std::unique_ptr<File> probe;
  const DosError e = file_system().open(target, mode::kWrite | mode::kCompat, probe);
  return e == dos::kAccessDenied || e == dos::kSharingViolation;
}

}  // namespace

std::unique_ptr<Output> open_file(const std::string& path, std::string& error) {
  if (path.empty()) {
    error = "No file name was given";
    return nullptr;
  }
  // Replacing a file that is held open would destroy it (a report named
  // MEDHISTO.DAT): such a file cannot be opened, as under DOS.
  if (held_against_writers(path)) {
    error = "Cannot open file " + path + ": it is in use (a data file)";
    return nullptr;
  }
  switch (const PathKind kind = path_kind(path)) {
    case PathKind::missing:
    case PathKind::regular: {
      auto work = ReplacingFile::create(path, error);
      if (!work) return nullptr;
      return std::make_unique<ReplacingOutput>(std::move(work), "file " + path);
    }
    // A FIFO waits for its reader, as any writer of one does.
    case PathKind::fifo: return open_fd(path, O_WRONLY | O_NOCTTY | O_NOFOLLOW, "FIFO", error);
    case PathKind::device: return open_device(path, error);
    default: error = "Cannot open file " + path + ": it " + refusal(kind); return nullptr;
  }
}

std::unique_ptr<Output> create_new_file(const std::string& path, bool& exists, std::string& error) {
  int err = 0;
  auto out = open_fd(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, "file", error, &err);
  exists = !out && err == EEXIST;
  return out;
}

std::unique_ptr<Output> open_device(const std::string& path, std::string& error) {
  // Opened without waiting for a carrier (a serial line with nothing on it
  // would hold the open forever); writes then wait as usual.
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = "Cannot open device " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return std::make_unique<FdOutput>(fd, "device " + path);
}

std::unique_ptr<Output> open_target(const Target& target, std::string& error) {
  switch (target.kind) {
    case TargetKind::file: return open_file(target.name, error);
    case TargetKind::device: return open_device(target.name, error);
    case TargetKind::print_queue: return open_print_job(target.name, error);
  }
  return nullptr;
}

std::unique_ptr<Output> open_output(std::string_view name, std::string& error) {
  if (auto port = parse_port(name)) return open_target(port_target(*port), error);
  return open_file(std::string(rt::trim_right(name)), error);
}

bool target_ready(const Target& target) {
  if (target.kind == TargetKind::print_queue) return print_destination_ready(target.name);
  if (target.name.empty()) return false;
  if (target.kind == TargetKind::file) {
    if (::access(target.name.c_str(), F_OK) == 0) return ::access(target.name.c_str(), W_OK) == 0;
    const std::string dir = folder_of(target.name);
    return ::access(dir.c_str(), W_OK | X_OK) == 0;
  }
  // A device: opened without waiting for a carrier or a reader, then let go.
  const int fd = ::open(target.name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool port_ready(const Port& port, const Environment& env) { return target_ready(port_target(port, env)); }

}  // namespace vtl::rt::device
