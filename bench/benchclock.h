#pragma once
// Time and memory figures of the benchmark tools: the "work SECONDS KB" line they print is made
// from these.

#include <sys/resource.h>

#include <chrono>

namespace benchclock {

// The process's peak resident memory so far, in kB.
inline long PeakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

inline double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace benchclock
