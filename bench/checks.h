// What every benchmark program times and checks with.
#pragma once

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

namespace vtl::bench {

// The wall time of one run of `work`, in seconds.
inline double seconds_of(const std::function<void()>& work) {
  const auto t0 = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Stops the run when a result is not what it must be: nothing may look fast
// by doing less.
inline void require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("check failed: " + what);
}

}  // namespace vtl::bench
