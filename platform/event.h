#pragma once
// A manual-reset event: once set, every wait returns at once until it is reset. Waits are
// bounded or polled in slices, so a waiter can keep other work going (the GUI thread runs its
// event loop between slices while it waits for the scan thread).

#include <condition_variable>
#include <mutex>

class CManualResetEvent {
 public:
  explicit CManualResetEvent(bool initiallySet = false) : m_set(initiallySet) {}
  CManualResetEvent(const CManualResetEvent&) = delete;
  CManualResetEvent& operator=(const CManualResetEvent&) = delete;

  void Set() {
    {
      std::lock_guard lock(m_mutex);
      m_set = true;
    }
    m_cv.notify_all();
  }
  void Reset() {
    std::lock_guard lock(m_mutex);
    m_set = false;
  }
  bool IsSet() const {
    std::lock_guard lock(m_mutex);
    return m_set;
  }
  // True when the event is set within `timeoutMs` (negative: wait without a time-out).
  bool Wait(int timeoutMs = -1) {
    std::unique_lock lock(m_mutex);
    if (timeoutMs < 0) {
      m_cv.wait(lock, [this] { return m_set; });
      return true;
    }
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_set; });
  }

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_set;
};
