#pragma once
// An owning pointer to a reference-counted interface of the raster control: releases its one
// reference when it goes away.

#include "platform/rastercontrol.h"

#include <utility>

template <class T>
class CComPtr {
 public:
  CComPtr() = default;
  CComPtr(const CComPtr&) = delete;
  CComPtr& operator=(const CComPtr&) = delete;
  CComPtr(CComPtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
  CComPtr& operator=(CComPtr&& o) noexcept {
    if (this != &o) {
      Reset();
      m_p = std::exchange(o.m_p, nullptr);
    }
    return *this;
  }
  ~CComPtr() { Reset(); }

  void Reset() {
    if (m_p) std::exchange(m_p, nullptr)->Release();
  }
  // For out-parameters: drops what is held and hands out the slot.
  T** Receive() {
    Reset();
    return &m_p;
  }
  void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
  T* get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }

 private:
  T* m_p = nullptr;
};
