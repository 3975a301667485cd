#pragma once
// The hidden host of the raster control for the one command velmora runs. It is the parent
// ("window") the control is created in and the owner handed to the control's effects; it shows
// nothing and needs no windowing system.

#include <cstdint>

class CContDlg {
 public:
  CContDlg();
  ~CContDlg();
  CContDlg(const CContDlg&) = delete;
  CContDlg& operator=(const CContDlg&) = delete;

  // True until the host is destroyed.
  bool IsWindow() const { return m_created; }
  // The 32-bit value that stands for this host where the control asks for an owner.
  int32_t OwnerHandle() const;
  void DestroyWindow() { m_created = false; }

 private:
  bool m_created = false;
};
