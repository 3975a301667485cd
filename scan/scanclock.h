#pragma once
// Time as the scanning engine sees it: a millisecond tick count and a sleep. Every wait of the
// engine goes through it, so tests can run hours of waiting in no time.

#include <cstdint>

class IScanClock {
 public:
  virtual ~IScanClock() = default;
  // Milliseconds since an arbitrary start; never goes backwards.
  virtual int64_t Ticks() = 0;
  virtual void Sleep(int ms) = 0;
};

// Steady clock and a real sleep.
IScanClock& SystemScanClock();
