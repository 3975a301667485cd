#include "imagefiles/imaging/orientation.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

namespace imaging {
namespace {

// Every orientation is a transposition (5 to 8) followed by mirrors of the result:
//   shown = mirrorLR? mirrorTB? (transpose? (stored))
// 2, 3, 6, 7 mirror left-right; 3, 4, 7, 8 mirror top-bottom.
struct Steps {
  bool transpose, mirrorLR, mirrorTB;
};
constexpr Steps StepsOf(int orientation) {
  const int o = ValidOrientation(orientation);
  const int k = (o - 1) % 4;
  return Steps{o >= 5, k == 1 || k == 2, k == 2 || k == 3};
}

std::array<uint8_t, 256> MakeReversedBytes() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= 0x80 >> b;
    t[i] = static_cast<uint8_t>(r);
  }
  return t;
}

void MirrorTopBottom(CImgBitmap& b) {
  const size_t n = b.BytesPerLine();
  for (uint32_t top = 0, bottom = b.Height(); top + 1 < bottom; ++top, --bottom)
    std::swap_ranges(b.Row(top), b.Row(top) + n, b.Row(bottom - 1));
}

void MirrorLeftRight(CImgBitmap& b) {
  const uint32_t w = b.Width();
  const size_t n = b.BytesPerLine();
  if (b.BitsPerPixel() == 1) {
    // Bytes and bits reversed put the row's padding bits in front; a shift by their number
    // brings the row back to column 0 and clears the padding again.
    static const std::array<uint8_t, 256> reversed = MakeReversedBytes();
    const unsigned pad = static_cast<unsigned>(n * 8 - w);
    for (uint32_t y = 0; y < b.Height(); ++y) {
      uint8_t* row = b.Row(y);
      std::reverse(row, row + n);
      for (size_t i = 0; i < n; ++i) row[i] = reversed[row[i]];
      if (pad == 0) continue;
      for (size_t i = 0; i < n; ++i)
        row[i] = static_cast<uint8_t>((row[i] << pad) | (i + 1 < n ? row[i + 1] >> (8 - pad) : 0));
    }
    return;
  }
  const size_t px = static_cast<size_t>(b.BitsPerPixel() / 8);
  for (uint32_t y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.Row(y);
    for (size_t l = 0, r = w - 1; l < r; ++l, --r) std::swap_ranges(row + l * px, row + (l + 1) * px, row + r * px);
  }
}

// The 8 x 8 bit block of `in` (rows in[0..7], most significant bit first) mirrored about its
// diagonal.
void TransposeBits8(const uint8_t in[8], uint8_t out[8]) {
  uint64_t x = 0;
  for (int i = 0; i < 8; ++i) x = (x << 8) | in[i];
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  for (int i = 7; i >= 0; --i, x >>= 8) out[i] = static_cast<uint8_t>(x);
}

// `out` (allocated height x width of `in`, same depth) gets `in` mirrored about its diagonal:
// out(x, y) = in(y, x).
void Transpose(const CImgBitmap& in, CImgBitmap& out) {
  const uint32_t W = in.Width(), H = in.Height();
  if (in.BitsPerPixel() == 1) {
    // Eight stored rows at a time, a byte of each: eight shown rows get one byte each.
    uint8_t block[8], turned[8];
    for (uint32_t y0 = 0; y0 < H; y0 += 8) {
      const uint32_t rows = std::min<uint32_t>(8, H - y0);
      for (uint32_t xb = 0; xb < (W + 7) / 8; ++xb) {
        for (uint32_t i = 0; i < 8; ++i) block[i] = i < rows ? in.Row(y0 + i)[xb] : 0;
        TransposeBits8(block, turned);
        const uint32_t cols = std::min<uint32_t>(8, W - xb * 8);
        for (uint32_t j = 0; j < cols; ++j) out.Row(xb * 8 + j)[y0 / 8] = turned[j];
      }
    }
    return;
  }
  // In square blocks, so that the rows of both pages being read and written stay in the cache.
  const size_t px = static_cast<size_t>(in.BitsPerPixel() / 8);
  constexpr uint32_t kBlock = 64;
  for (uint32_t y0 = 0; y0 < H; y0 += kBlock) {
    const uint32_t y1 = std::min(H, y0 + kBlock);
    for (uint32_t x0 = 0; x0 < W; x0 += kBlock) {
      const uint32_t x1 = std::min(W, x0 + kBlock);
      for (uint32_t x = x0; x < x1; ++x) {
        uint8_t* o = out.Row(x);
        for (uint32_t y = y0; y < y1; ++y) std::memcpy(o + y * px, in.Row(y) + x * px, px);
      }
    }
  }
}

}  // namespace

int ImgApplyOrientation(CImgBitmap& bitmap, int orientation) {
  if (!bitmap.IsAllocated()) return IMG_ERR_NOT_ALLOCATED;
  const Steps steps = StepsOf(orientation);
  if (steps.transpose) {
    CImgBitmap turned;
    const int rc = turned.Allocate(bitmap.Height(), bitmap.Width(), bitmap.BitsPerPixel(), true);
    if (rc != IMG_SUCCESS) return rc;
    turned.MakeRows(turned.Height());  // every row is written below
    Transpose(bitmap, turned);
    turned.Palette() = bitmap.Palette();
    turned.m_nXResolution = bitmap.m_nYResolution;
    turned.m_nYResolution = bitmap.m_nXResolution;
    bitmap = std::move(turned);
  }
  if (steps.mirrorLR) MirrorLeftRight(bitmap);
  if (steps.mirrorTB) MirrorTopBottom(bitmap);
  bitmap.m_nViewPerspective = 1;
  bitmap.m_region = QRegion();
  return IMG_SUCCESS;
}

}  // namespace imaging
