/*
 * Runs child programs through fork, exec and wait, and times each from just before the fork until
 * it has been waited for. capture() is the shared core: it returns a child's standard output, exit
 * status and wall time. run_self() uses it to start this program again and reads a peak from its
 * output, while run_measured() uses it to start child_measure(), which forks the real program and
 * prints one line of figures. That printf and the sscanf in run_measured() must keep the same
 * fields in the same order.
 */
#include "bench/process.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vtl::bench {

namespace {

// Starts `argv` with its standard output into a pipe and returns all it
// wrote, with its exit status and wall time.
struct Captured {
  std::string text;
  int status = 0;
  double seconds = 0;
};

Captured capture(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  // The pointers in argv point into copy, so copy must stay unchanged until execv.
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    execv(argv[0], argv.data());
    // _exit leaves without flushing the stdio buffers inherited from the parent, whose contents
    // would otherwise be written twice.
    _exit(127);
  }
  // The parent must drop its own write end, or the read loop below would never see end of file.
  close(fds[1]);
  Captured c;
  char buf[256];
  // The pipe is drained before waitpid, since a child that fills it blocks until someone reads.
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) c.text.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) throw std::runtime_error("waitpid failed");
  c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!WIFEXITED(status)) throw std::runtime_error("child " + args.at(1) + " was killed");
  c.status = WEXITSTATUS(status);
  return c;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

std::string self_path() {
  char self[4096];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) throw std::runtime_error("cannot find this program");
  return std::string(self, static_cast<std::size_t>(len));
}

std::string sibling_path(const std::string& name) {
  const std::string self = self_path();
  // The + 1 keeps the slash: /opt/b/tool gives /opt/b/ followed by name.
  return self.substr(0, self.rfind('/') + 1) + name;
}

long peak_rss_kib() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f) != nullptr)
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(f);
  return kib;
}

std::pair<long, double> run_self(const std::vector<std::string>& args) {
  std::vector<std::string> argv{self_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  const Captured c = capture(argv);
  if (c.status != 0) throw std::runtime_error("child " + args.front() + " failed");
  long kib = -1;
  if (std::sscanf(c.text.c_str(), "peak %ld", &kib) != 1) throw std::runtime_error("child gave no peak");
  return {kib, c.seconds};
}

ProcessRun run_measured(const std::vector<std::string>& argv, const std::string& in,
                        const std::string& out) {
  const std::string err = out + ".err";
  std::vector<std::string> args{self_path(), "--child-measure", in.empty() ? "/dev/null" : in, out, err};
  args.insert(args.end(), argv.begin(), argv.end());
  const Captured c = capture(args);
  ProcessRun r;
  int killed = 0;
  // A line such as "measured 1.250000 20480 3 0" fills all four: 1.25 s, 20480 KiB, exit status 3,
  // not killed. A nonzero status of the program is handed back in r.status, not thrown.
  if (c.status != 0 ||
      std::sscanf(c.text.c_str(), "measured %lf %ld %d %d", &r.seconds, &r.peak_kib, &r.status,
                  &killed) != 4)
    throw std::runtime_error("cannot run " + argv.front());
  r.err = read_file(err);
  if (killed != 0) throw std::runtime_error(argv.front() + " was killed: " + r.err);
  return r;
}

int child_measure(int argc, char** argv) {
  // argv: self --child-measure IN OUT ERR PROGRAM ARGS...
  if (argc < 6) return 2;
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    const int in = open(argv[2], O_RDONLY);
    const int out = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(argv[4], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execvp(argv[5], argv + 5);
    _exit(127);
  }
  int status = 0;
  rusage use{};
  if (wait4(pid, &status, 0, &use) != pid) return 2;
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Standard output is still the pipe read by capture(), because only the forked program was
  // redirected to OUT.
  std::printf("measured %.6f %ld %d %d\n", secs, use.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1,
              WIFEXITED(status) ? 0 : 1);
  return 0;
}

}  // namespace vtl::bench
