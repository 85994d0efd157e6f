// Other programs run by the benchmarks, timed as whole processes with their
// peak memory.
//
// The peak resident set of a program is read from the kernel's account of
// its children (wait4), which starts from the resident set of the process
// that forked it. So the program is not forked from the benchmark (which
// holds every generated row) but from a small copy of this program started
// for the purpose (`--child-measure`), whose own resident set is a few MiB.
#pragma once

#include <string>
#include <vector>

namespace vtl::bench {

struct ProcessRun {
  double seconds = 0;  // from fork to exit
  long peak_kib = 0;   // peak resident set
  int status = 0;      // exit status
  std::string err;     // what it wrote on its standard error
};

// Runs `argv` (argv[0] a path) with standard input from `in` ("" for
// /dev/null) and standard output to `out`; throws when it cannot be started
// or was killed.
ProcessRun run_measured(const std::vector<std::string>& argv, const std::string& in,
                        const std::string& out);

// Runs this program again with `args`; the child reports its peak resident
// set itself on its standard output ("peak KiB"). Returns it in KiB, with
// the child's wall time.
std::pair<long, double> run_self(const std::vector<std::string>& args);

// The path of this program, and of a program beside it.
std::string self_path();
std::string sibling_path(const std::string& name);

// This process's peak resident set in KiB (VmHWM).
long peak_rss_kib();

// The `--child-measure IN OUT ERR PROGRAM ARGS...` side of run_measured.
int child_measure(int argc, char** argv);

}  // namespace vtl::bench
