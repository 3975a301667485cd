#pragma once
// A copy of the run's settings taken on the thread where the operator edits them, collected by
// the scan thread. The owner fills it when it gets to it; the scan thread goes on reading sheets
// and collects the copy only when it works the sheet's page off, after the operator's decision.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "settings/scanparam.h"

class CScanParamSnapshot {
 public:
  // Stores a copy of `param` and wakes the collector. A second fill is ignored.
  void Fill(const CScanParam& param) {
    {
      std::lock_guard lock(m_mutex);
      if (m_copy) return;
      m_copy = std::make_unique<CScanParam>(param);
    }
    m_filled.notify_all();
  }
  // Waits for the copy in short slices; null when `giveUp` answers true first.
  std::unique_ptr<CScanParam> Take(const std::function<bool()>& giveUp) {
    std::unique_lock lock(m_mutex);
    while (!m_copy) {
      if (giveUp && giveUp()) return nullptr;
      m_filled.wait_for(lock, std::chrono::milliseconds(50));
    }
    return std::move(m_copy);
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_filled;
  std::unique_ptr<CScanParam> m_copy;
};
