#include "imagefiles/imaging/imgbitmap.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace imaging {

namespace {
std::atomic<uint64_t> g_memoryLimitForTests{0};
}  // namespace

void CImgBitmap::SetMemoryLimitForTests(uint64_t bytes) { g_memoryLimitForTests = bytes; }

void PrepareLargeBuffer(void* data, size_t size) {
#ifdef __linux__
  if (size < (256u << 10)) return;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
  if (end <= begin) return;
  void* const start = reinterpret_cast<void*>(begin);
  madvise(start, end - begin, MADV_HUGEPAGE);
#ifndef MADV_POPULATE_WRITE
  constexpr int MADV_POPULATE_WRITE = 23;
#endif
  madvise(start, end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)size;
#endif
}

int CImgBitmap::Allocate(uint32_t width, uint32_t height, int bitsPerPixel, bool rowsOnDemand) {
  // Memory the bitmap already holds is kept when the new page needs most of it: a bitmap
  // allocated again and again (thumbnails made one after another) then touches no fresh memory.
  const uint64_t bpl = (static_cast<uint64_t>(width) * bitsPerPixel + 7) / 8;
  const uint64_t total = bpl * height;
  const bool reuse = total <= m_data.capacity() && m_data.capacity() / 2 <= total;
  std::vector<uint8_t> kept;
  if (reuse) {
    kept.swap(m_data);
    kept.clear();
  }
  Free();
  if (width == 0 || height == 0 || (bitsPerPixel != 1 && bitsPerPixel != 8 && bitsPerPixel != 24))
    return IMG_ERR_INVALID_PARAM;
  if (total > kMaxPageBytes) return IMG_ERR_PAGE_TOO_LARGE;
  if (const uint64_t limit = g_memoryLimitForTests.load(); limit && total > limit) return IMG_ERR_NO_MEMORY;
  try {
    // White: 0 for 1-bit pages (a set bit is black) and 255 for grey and colour pages.
    if (reuse) {
      m_data.swap(kept);
    } else {
      m_data.reserve(static_cast<size_t>(total));
      PrepareLargeBuffer(m_data.data(), static_cast<size_t>(total));
    }
    if (!rowsOnDemand) m_data.assign(static_cast<size_t>(total), bitsPerPixel == 1 ? 0 : 0xFF);
  } catch (const std::bad_alloc&) {
    m_data.clear();
    return IMG_ERR_NO_MEMORY;
  }
  m_nWidth = width;
  m_nHeight = height;
  m_nBitsPerPixel = bitsPerPixel;
  m_nBytesPerLine = static_cast<size_t>(bpl);
  if (bitsPerPixel == 1) {
    m_palette = {RGBQUAD{255, 255, 255, 0}, RGBQUAD{0, 0, 0, 0}};
  } else if (bitsPerPixel == 8) {
    m_palette = GrayRamp();
  } else {
    m_palette.clear();
  }
  m_bAllocated = true;
  return IMG_SUCCESS;
}

void CImgBitmap::MakeRows(uint32_t rows) {
  const size_t size = static_cast<size_t>(std::min(rows, m_nHeight)) * m_nBytesPerLine;
  if (size > m_data.size()) m_data.resize(size, m_nBitsPerPixel == 1 ? 0 : 0xFF);  // within the reserve
}

void CImgBitmap::Free() {
  m_data.clear();
  m_data.shrink_to_fit();
  m_palette.clear();
  m_region = QRegion();
  m_bAllocated = false;
  m_nWidth = m_nHeight = 0;
  m_nBitsPerPixel = 0;
  m_nBytesPerLine = 0;
  m_nViewPerspective = 1;
}

std::vector<RGBQUAD> GrayRamp() {
  std::vector<RGBQUAD> p(256);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    p[i] = RGBQUAD{v, v, v, 0};
  }
  return p;
}

std::vector<RGBQUAD> RedBlackPalette() {
  std::vector<RGBQUAD> p(256);
  p[0] = RGBQUAD{255, 255, 255, 0};
  p[1] = RGBQUAD{0, 0, 255, 0};
  return p;
}

}  // namespace imaging
