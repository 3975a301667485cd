#include "helper/contdlg.h"

#include <cstdint>

// The control runs in-process on the one thread of the program; there is nothing to start for
// it beyond marking the host as present.
CContDlg::CContDlg() : m_created(true) {}

CContDlg::~CContDlg() { DestroyWindow(); }

int32_t CContDlg::OwnerHandle() const {
  return static_cast<int32_t>(reinterpret_cast<std::uintptr_t>(this) & 0x7FFFFFFF);
}
