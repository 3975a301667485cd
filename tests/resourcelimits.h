#pragma once
// Lowered resource limits of this test process for one scope, restored when it ends. They stand
// for a full volume and for a system short of open files without root or mounts.

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

class CScopedLimit {
 public:
  CScopedLimit(int resource, rlim_t value) : m_resource(resource) {
    ::getrlimit(resource, &m_saved);
    const rlimit lowered{value, m_saved.rlim_max};
    ::setrlimit(resource, &lowered);
  }
  ~CScopedLimit() { ::setrlimit(m_resource, &m_saved); }
  CScopedLimit(const CScopedLimit&) = delete;
  CScopedLimit& operator=(const CScopedLimit&) = delete;

 private:
  int m_resource;
  rlimit m_saved{};
};

// Writes past `bytes` into any file fail (EFBIG) as they would on a full volume: a write that
// crosses the limit stores what fits and returns short, the next fails.
class CScopedFileSizeLimit {
 public:
  explicit CScopedFileSizeLimit(long long bytes)
      : m_savedSignal(std::signal(SIGXFSZ, SIG_IGN)), m_limit(RLIMIT_FSIZE, rlim_t(bytes)) {}
  ~CScopedFileSizeLimit() { std::signal(SIGXFSZ, m_savedSignal); }

 private:
  void (*m_savedSignal)(int);
  CScopedLimit m_limit;
};

// The address space this process has mapped now (VmSize), in bytes; 0 when it cannot be read.
// A limit of RLIMIT_AS this much plus some headroom lets a test bound what one call may take.
inline rlim_t AddressSpaceInUse() {
  unsigned long long pages = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  const int read = std::fscanf(f, "%llu", &pages);
  std::fclose(f);
  return read == 1 ? rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) : 0;
}
