// Benchmark tool for bench/viewer_canvas.sh: the embedded viewer's canvas and thumbnails.
//   open IN            loads page 1 into a 1920 x 1080 canvas at whole-page view and paints it
//   paint IN           repaints at whole page, 25, 50 and 100 % (each zoom rendered afresh),
//                      then a scroll step at each zoom; prints one line per case
//   thumbs IN          makes the thumbnail of every page of IN, as the strip does
//   pages OUT N        writes an N-page A3 300 dpi 1-bit Group 4 file
// Prints "work SECONDS KB" on standard error: the time of the operation and the memory it
// added to the process's peak.

#include "bench/benchclock.h"
#include "imagefiles/imaging/imgfile.h"
#include "viewer/imgviewer.h"
#include "viewer/thumb.h"

#include <QApplication>
#include <QScrollBar>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

namespace {

using benchclock::PeakRssKb;
using benchclock::Seconds;

bool MakePages(const char* path, int count) {
  TIFF* t = TIFFOpen(path, "w");
  if (!t) return false;
  const uint32_t w = 3508, h = 4961;
  std::vector<uint8_t> row((w + 7) / 8);
  for (int p = 0; p < count; ++p) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(t, TIFFTAG_PAGENUMBER, p, count);
    for (uint32_t y = 0; y < h; ++y) {
      std::fill(row.begin(), row.end(), 0);
      // A drawing: a grid of thin lines and a band of text-like strokes per page.
      if (y % 200 < 2) std::fill(row.begin(), row.end(), 0xFF);
      for (uint32_t x = 0; x < w; x += 150) row[x / 8] |= 0x80 >> (x % 8);
      if (y / 40 % 7 == static_cast<uint32_t>(p % 7))
        for (uint32_t x = 300; x < w - 300; x += 24) row[x / 8] |= 0xF0;
      if (TIFFWriteScanline(t, row.data(), y, 0) < 0) return false;
    }
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!std::strcmp(argv[1], "pages")) return MakePages(argv[2], argc > 3 ? std::atoi(argv[3]) : 50) ? 0 : 1;
  QApplication app(argc, argv);
  const QString path = QString::fromLocal8Bit(argv[2]);
  const long before = PeakRssKb();
  if (!std::strcmp(argv[1], "thumbs")) {
    const auto start = std::chrono::steady_clock::now();
    imaging::FILEINFO info;
    if (imaging::ImgFileInfo(path, info, 0) != imaging::IMG_SUCCESS) return 1;
    for (int p = 1; p <= info.pageCount; ++p) {
      double reduction = 0;
      if (CThumb::MakeThumbnailImage(path, p, 0, &reduction).isNull()) return 1;
    }
    std::fprintf(stderr, "work %.3f %ld\n", Seconds(start), PeakRssKb() - before);
    return 0;
  }
  CImgViewer canvas;
  canvas.resize(1920, 1080);
  canvas.show();
  QApplication::processEvents();
  if (!std::strcmp(argv[1], "open")) {
    const auto start = std::chrono::steady_clock::now();
    if (!canvas.LoadFile(path, 1)) return 1;
    canvas.viewport()->repaint();
    std::fprintf(stderr, "work %.3f %ld\n", Seconds(start), PeakRssKb() - before);
    return 0;
  }
  if (!std::strcmp(argv[1], "paint")) {
    if (!canvas.LoadFile(path, 1)) return 1;
    const long loaded = PeakRssKb();
    for (int zoom : {0, 25, 50, 100}) {
      canvas.SetZoom(zoom, false);
      auto start = std::chrono::steady_clock::now();
      canvas.viewport()->repaint();
      const double first = Seconds(start);
      start = std::chrono::steady_clock::now();
      canvas.viewport()->repaint();
      const double again = Seconds(start);
      // Idle time first: the tiles around the window are rendered ahead of the scroll.
      for (int i = 0; i < 400; ++i) QApplication::processEvents();
      // One line step down (a tenth of the window), as the scroll bar's arrow moves it.
      double step = 0;
      if (canvas.HasVertBar()) {
        start = std::chrono::steady_clock::now();
        canvas.ScrollTo(canvas.HorzPos(), canvas.VertPos() + canvas.viewport()->height() / 10);
        QApplication::processEvents();  // paints only the strip that came into view
        step = Seconds(start);
      }
      std::printf("%-5s first %8.1f ms  again %6.1f ms  scroll step %6.1f ms\n",
                  zoom ? QByteArray::number(zoom).append('%').constData() : "fit", first * 1000, again * 1000, step * 1000);
    }
    std::printf("memory above the loaded page: %ld kB (tiles kept: %llu kB)\n", PeakRssKb() - loaded,
                static_cast<unsigned long long>(canvas.Renderer().CachedBytes() / 1024));
    return 0;
  }
  return 2;
}
