// Benchmark tool for the simulated scanner's feed: writes a 1-bit drawing as a TIFF, and feeds a
// sheet (that file, or the device's generated drawing) through the driver functions, reading the
// page as the scanning engine does, in blocks of about 1 MiB, and dropping it.
// Usage: scanner_feed_tool write <path> <none|g4> <widthMm> <lengthMm> <dpi>
//        scanner_feed_tool feed <path|generated> <widthMm> <lengthMm> <dpi>
// "feed" prints: bytes=... seconds=... peak_kib=...

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/resource.h>

#include <tiffio.h>

#include "standins/scannerdriver/daiapi.h"
#include "standins/scannerdriver/daisim.h"

namespace {

uint32_t Dots(double mm, int dpi) { return uint32_t(mm / 25.4 * dpi + 0.5); }

int Write(const char* path, const char* compression, double widthMm, double lengthMm, int dpi) {
  const uint32_t w = Dots(widthMm, dpi), h = Dots(lengthMm, dpi);
  TIFF* t = TIFFOpen(path, "w");
  if (!t) return 1;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_COMPRESSION, std::strcmp(compression, "g4") == 0 ? COMPRESSION_CCITTFAX4 : COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::strcmp(compression, "g4") == 0 ? h : 64);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, float(dpi));
  TIFFSetField(t, TIFFTAG_YRESOLUTION, float(dpi));
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  // A drawing: frame, a grid every 25 mm, a diagonal, lines of "text" in a title block.
  std::vector<uint8_t> row((w + 7) / 8);
  const uint32_t grid = Dots(25, dpi), edge = Dots(10, dpi);
  auto set = [&](uint32_t x0, uint32_t x1) {
    for (uint32_t x = x0; x < x1 && x < w; ++x) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
  };
  for (uint32_t y = 0; y < h; ++y) {
    std::fill(row.begin(), row.end(), 0);
    if (y < edge || y >= h - edge || y % grid < 3) set(0, w);
    set(0, edge);
    set(w - edge, w);
    for (uint32_t x = 0; x < w; x += grid) set(x, x + 3);
    const uint32_t xd = uint32_t(uint64_t(y) * w / h);
    set(xd > 4 ? xd - 4 : 0, xd + 4);
    if (y > h - Dots(80, dpi) && y % 40 < 25)
      for (uint32_t x = w - Dots(180, dpi); x < w - edge; x += 12) set(x, x + 1 + (x * 7 + y) % 7);
    if (TIFFWriteScanline(t, row.data(), y, 0) < 0) {
      TIFFClose(t);
      return 1;
    }
  }
  TIFFClose(t);
  return 0;
}

int Feed(const std::string& sheet, double widthMm, double lengthMm, int dpi) {
  daisim::Reset();
  if (sheet == "generated") daisim::AddSheet(widthMm, lengthMm);
  else daisim::AddSheetFile(sheet);
  const char16_t name[] = u"scanner";
  const char16_t* names[2] = {name, name};
  DAIHANDLE h = 0;
  if (daiOpenMulti(names, 2, 0, 1, nullptr, &h) != DAI_OK || daiLockEx(h, 3000, 1) != DAI_OK) return 1;
  const auto t0 = std::chrono::steady_clock::now();
  if (daiScanReady(h) != DAI_OK || daiScan(h) != DAI_OK) return 1;
  daiWindowParamRec* w = nullptr;
  if (daiGetWindowParam(h, &w) != DAI_OK) return 1;
  DaiSet8(w, DAI_WIN_COMPOSITION_OFF, 0);
  DaiSet32(w, DAI_WIN_XRES_OFF, uint32_t(dpi));
  DaiSet32(w, DAI_WIN_YRES_OFF, uint32_t(dpi));
  DaiSet32(w, DAI_WIN_READFLAGS_OFF, 2 | 3u << 3);  // the whole sheet, its own width and length
  DaiSet32(w, DAI_WIN_WIDTH_OFF, 0);
  if (daiSetWindowParam(h, w) != DAI_OK) return 1;
  daiFreeMemory(reinterpret_cast<void**>(&w));
  std::vector<uint8_t> block(1 << 20);
  uint64_t bytes = 0;
  for (;;) {
    uint32_t count = uint32_t(block.size());
    const DAIRESULT r = daiRead(h, block.data(), &count);
    if (r != DAI_OK && r != DAI_END && r != DAI_READY) {
      std::fprintf(stderr, "daiRead %08X\n", r);
      return 1;
    }
    bytes += count;
    if (r == DAI_END) break;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  daiUnLock(h, 1000);
  daiClose(&h);
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("bytes=%llu seconds=%.3f peak_kib=%ld\n", (unsigned long long)bytes, seconds, ru.ru_maxrss);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 7 && std::strcmp(argv[1], "write") == 0)
    return Write(argv[2], argv[3], std::atof(argv[4]), std::atof(argv[5]), std::atoi(argv[6]));
  if (argc == 6 && std::strcmp(argv[1], "feed") == 0)
    return Feed(argv[2], std::atof(argv[3]), std::atof(argv[4]), std::atoi(argv[5]));
  std::fprintf(stderr, "usage: %s write <path> <none|g4> <widthMm> <lengthMm> <dpi>\n"
                       "       %s feed <path|generated> <widthMm> <lengthMm> <dpi>\n", argv[0], argv[0]);
  return 2;
}
