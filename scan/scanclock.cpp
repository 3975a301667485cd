#include "scan/scanclock.h"

#include <chrono>
#include <thread>

namespace {
class CSystemScanClock : public IScanClock {
 public:
  int64_t Ticks() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
  void Sleep(int ms) override {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
};
}  // namespace

IScanClock& SystemScanClock() {
  static CSystemScanClock clock;
  return clock;
}
