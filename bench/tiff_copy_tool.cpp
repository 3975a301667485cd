// Benchmark tool for bench/tiff_copy.sh: makes the test pages and runs our copies of them.
//   page1 OUT        A0 at 400 dpi, 1 bit, Group 4 (13244 x 18724), a drawing-like pattern
//   page24 OUT       A1 at 300 dpi, 24 bit, LZW (7016 x 9933), gradients and noise
//   g4 IN OUT        CTIFFUty::CopyPages (1-bit pages to Group 4, row by row)
//   lzw IN OUT       CTIFFUty::CopyPagesToLzw (deeper pages to LZW with the predictor)
//   img IN OUT FMT   the imaging layer: the page loaded whole, then saved in format code FMT
// Prints "work SECONDS KB" on standard error: the time of the operation and the memory it
// added to the process's peak.

#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/tiffuty.h"

#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <tiffio.h>
#include <vector>

namespace {

long CurrentRssKb() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  long pages = 0, rss = 0;
  if (f) {
    if (std::fscanf(f, "%ld %ld", &pages, &rss) != 2) rss = 0;
    std::fclose(f);
  }
  return rss * (sysconf(_SC_PAGESIZE) / 1024);
}

long PeakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

bool MakePage(const char* path, uint32_t w, uint32_t h, bool colour) {
  TIFF* t = TIFFOpen(path, "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, colour ? 8 : 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, colour ? 3 : 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_COMPRESSION, colour ? COMPRESSION_LZW : COMPRESSION_CCITTFAX4);
  if (colour) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, colour ? 64 : h);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, colour ? 300.0f : 400.0f);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, colour ? 300.0f : 400.0f);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  std::vector<uint8_t> row(TIFFScanlineSize(t));
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < h; ++y) {
    std::fill(row.begin(), row.end(), 0);
    for (uint32_t x = 0; x < w; ++x) {
      seed = seed * 1103515245 + 12345;
      if (colour) {
        row[3 * x] = static_cast<uint8_t>((x * 255) / w);
        row[3 * x + 1] = static_cast<uint8_t>((y * 255) / h);
        row[3 * x + 2] = static_cast<uint8_t>(128 + ((seed >> 16) & 15));
      } else {
        // Grid lines, diagonals and small "lettering" blocks.
        const bool line = x % 400 < 3 || y % 400 < 3 || (x + y) % 997 < 2 || (x > y ? x - y : y - x) % 1499 < 2;
        const bool letter = (x / 24 + y / 40) % 5 == 0 && x % 24 < 14 && y % 40 < 28 && ((seed >> 20) & 7) == 0 &&
                            (y / 40) % 7 < 2;
        if (line || letter) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      }
    }
    if (TIFFWriteScanline(t, row.data(), y, 0) < 0) {
      TIFFClose(t);
      return false;
    }
  }
  TIFFClose(t);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  if (mode == "page1") return MakePage(argv[2], 13244, 18724, false) ? 0 : 1;
  if (mode == "page24") return MakePage(argv[2], 7016, 9933, true) ? 0 : 1;
  if (argc < 4) return 2;
  const QString in = QString::fromLocal8Bit(argv[2]), out = QString::fromLocal8Bit(argv[3]);
  const long before = CurrentRssKb();
  const auto start = std::chrono::steady_clock::now();
  bool ok = false;
  if (mode == "g4") {
    ok = CTIFFUty::CopyPages(in, nullptr, out) == 1;
  } else if (mode == "lzw") {
    ok = CTIFFUty::CopyPagesToLzw(in, out, nullptr) == 1;
  } else if (mode == "img" && argc >= 5) {
    imaging::CImgBitmap page;
    ok = imaging::ImgLoadFile(in, page, 0, 0x43, {}, 1) == imaging::IMG_SUCCESS &&
         imaging::ImgSaveFile(out, page, std::atoi(argv[4]), 0, 0, 0, {}, {}) == imaging::IMG_SUCCESS;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(stderr, "work %.2f %ld\n", seconds, PeakRssKb() - before);
  return ok ? 0 : 1;
}
