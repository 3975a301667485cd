// Benchmark tool for bench/tiff_append.sh: the cost of filing one page into a growing
// multi-page TIFF with AppendTiffPagesInPlace.
//   g4 DIR     a small Group 4 page (1728 x 2200) filed 104 times into one file; prints the
//              time of the appends that make pages 5, 50 and 100 (each the median of it and
//              its two neighbours on either side, best of 3 runs)
//   rgb DIR    an A1 page at 300 dpi in 24 bit, uncompressed, one row a strip
//              (7016 x 9933, 9933 strips, 209 MB) filed behind a one-page file; best of 3

#include "imagefiles/tiffappend.h"
#include "bench/benchclock.h"

#include <QFile>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <tiffio.h>
#include <vector>

namespace {

bool MakePage(const QString& path, uint32_t w, uint32_t h, bool colour) {
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, colour ? 8 : 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, colour ? 3 : 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, colour ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_COMPRESSION, colour ? COMPRESSION_NONE : COMPRESSION_CCITTFAX4);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, colour ? 1u : h);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, colour ? 300.0f : 200.0f);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, colour ? 300.0f : 200.0f);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  std::vector<uint8_t> row(TIFFScanlineSize(t));
  bool ok = true;
  for (uint32_t y = 0; y < h && ok; ++y) {
    for (size_t x = 0; x < row.size(); ++x)
      row[x] = colour ? uint8_t(x * 7 + y * 3) : uint8_t((y / 40 + x / 30) % 5 == 0 ? 0xFF : (y % 97 == 0 ? 0x3C : 0));
    ok = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
  }
  ok = ok && TIFFWriteDirectory(t);
  TIFFClose(t);
  return ok;
}

double Median5(const std::vector<double>& v, size_t at) {
  std::vector<double> w(v.begin() + long(at) - 2, v.begin() + long(at) + 3);
  std::sort(w.begin(), w.end());
  return w[2];
}

int G4(const QString& dir) {
  const QString page = dir + "/g4page.tif", target = dir + "/g4multi.tif";
  if (!MakePage(page, 1728, 2200, false)) return 1;
  double best5 = 1e9, best50 = 1e9, best100 = 1e9;
  for (int run = 0; run < 3; ++run) {
    QFile::remove(target);
    if (!QFile::copy(page, target)) return 1;
    // cost[n]: the append that makes page n.
    std::vector<double> cost(2, 0.0);
    for (int n = 2; n <= 104; ++n) {
      const auto t0 = std::chrono::steady_clock::now();
      if (AppendTiffPagesInPlace(target, page) != 1) return 1;
      cost.push_back(benchclock::Seconds(t0));
    }
    best5 = std::min(best5, Median5(cost, 5));
    best50 = std::min(best50, Median5(cost, 50));
    best100 = std::min(best100, Median5(cost, 100));
  }
  std::printf("G4 1728x2200 (%lld bytes): page 5 %.3f ms, page 50 %.3f ms (%.2fx), page 100 %.3f ms (%.2fx)\n",
              static_cast<long long>(QFile(page).size()), best5 * 1e3, best50 * 1e3, best50 / best5,
              best100 * 1e3, best100 / best5);
  return 0;
}

int Rgb(const QString& dir) {
  const QString page = dir + "/a1.tif", first = dir + "/first.tif", target = dir + "/a1multi.tif";
  if (!MakePage(page, 7016, 9933, true) || !MakePage(first, 64, 64, true)) return 1;
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    QFile::remove(target);
    if (!QFile::copy(first, target)) return 1;
    const auto t0 = std::chrono::steady_clock::now();
    if (AppendTiffPagesInPlace(target, page) != 1) return 1;
    best = std::min(best, benchclock::Seconds(t0));
  }
  QFile::remove(target);
  std::printf("A1 RGB 7016x9933, one row a strip (%lld bytes): %.3f s, peak %ld kB\n",
              static_cast<long long>(QFile(page).size()), best, benchclock::PeakRssKb());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const QString dir = QString::fromLocal8Bit(argv[2]);
  if (std::strcmp(argv[1], "g4") == 0) return G4(dir);
  if (std::strcmp(argv[1], "rgb") == 0) return Rgb(dir);
  return 2;
}
