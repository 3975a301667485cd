// Helper of bench/pdf_convert.sh: makes the A0 test page and runs one conversion of ours per
// process. It prints the conversion's own time and the memory it added to the process
// ("seconds kB"); the script measures the whole process as well, as it does for the peers.
//   pdf_convert_tool page OUT.tif WIDTH HEIGHT DPI   a drawing-like 1-bit Group 4 page
//   pdf_convert_tool pages OUT.tif COUNT WIDTH HEIGHT DPI   COUNT such pages in one file
//   pdf_convert_tool tiny OUT.tif COUNT KIND         COUNT 1 x 1 pages, KIND g4, grey or rgb
//   pdf_convert_tool convert IN.tif OUT.pdf          the conversion behind `Pellaro6 /c1`
//   pdf_convert_tool topdf IN.tif OUT.pdf            the TIFF-to-PDF writer
//   pdf_convert_tool totiff IN.pdf OUT.tif           the PDF reader's extraction

#include <tiffio.h>

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "imagefiles/imaginghelper.h"
#include "imagefiles/pdfparse.h"
#include "imagefiles/pdfwriter.h"
#include "settings/appstate.h"

namespace {

// The tags of a 1-bit Group 4 page in one strip.
void SetPageTags(TIFF* t, uint32_t w, uint32_t h, float dpi) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, dpi);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, dpi);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
}

int MakePage(const char* path, uint32_t w, uint32_t h, float dpi) {
  TIFF* t = TIFFOpen(path, "w");
  if (!t) return 1;
  SetPageTags(t, w, h, dpi);
  std::vector<unsigned char> row((w + 7) / 8);
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < h; ++y) {
    std::memset(row.data(), 0, row.size());
    // A frame, a grid of thin lines every 5 mm, and short strokes like lettering in a title block.
    for (uint32_t x = 0; x < w; ++x) {
      const bool frame = x < 40 || x >= w - 40 || y < 40 || y >= h - 40;
      const bool grid = (x % 79) < 2 || (y % 79) < 2;
      bool text = false;
      if (y > h - 1200 && x > w - 4000 && (y / 24) % 3 == 0) {
        seed = seed * 1103515245 + 12345;
        text = ((seed >> 16) & 7) < 3;
      }
      if (frame || grid || text) row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    }
    if (TIFFWriteScanline(t, row.data(), y, 0) < 0) return 1;
  }
  TIFFClose(t);
  return 0;
}

// COUNT copies of one generated page, their coded strips written as they are.
int MakePages(const char* path, int count, uint32_t w, uint32_t h, float dpi) {
  const std::string one = std::string(path) + ".one.tif";
  if (MakePage(one.c_str(), w, h, dpi) != 0) return 1;
  TIFF* in = TIFFOpen(one.c_str(), "r");
  TIFF* out = TIFFOpen(path, "w");
  if (!in || !out) return 1;
  std::vector<char> strip(TIFFGetStrileByteCount(in, 0));
  if (TIFFReadRawStrip(in, 0, strip.data(), static_cast<tmsize_t>(strip.size())) != static_cast<tmsize_t>(strip.size()))
    return 1;
  TIFFClose(in);
  std::remove(one.c_str());
  for (int k = 0; k < count; ++k) {
    SetPageTags(out, w, h, dpi);
    if (TIFFWriteRawStrip(out, 0, strip.data(), static_cast<tmsize_t>(strip.size())) < 0 || !TIFFWriteDirectory(out))
      return 1;
  }
  TIFFClose(out);
  return 0;
}

// COUNT pages of one pixel: 1-bit Group 4, or uncompressed 8-bit grey or 24-bit colour.
int MakeTinyPages(const char* path, int count, const std::string& kind) {
  TIFF* out = TIFFOpen(path, "w");
  if (!out) return 1;
  const bool g4 = kind == "g4", rgb = kind == "rgb";
  if (!g4 && !rgb && kind != "grey") return 1;
  for (int k = 0; k < count; ++k) {
    SetPageTags(out, 1, 1, 200);
    if (!g4) {
      TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
      TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, rgb ? 3 : 1);
      TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
      TIFFSetField(out, TIFFTAG_PHOTOMETRIC, rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
      TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    }
    unsigned char row[3] = {static_cast<unsigned char>(k & 0xFF), 0x80, 0x40};
    if (TIFFWriteScanline(out, row, 0, 0) < 0 || !TIFFWriteDirectory(out)) return 1;
  }
  TIFFClose(out);
  return 0;
}

long RssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// Runs `work` and prints its time and the peak memory above what the process held before.
template <typename F>
int Measured(F work) {
  const long before = RssKb();
  const auto t0 = std::chrono::steady_clock::now();
  const int rc = work();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::fprintf(stderr, "work %.4f %ld\n", seconds, usage.ru_maxrss - before);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "page") == 0)
    return MakePage(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atof(argv[5]));
  if (argc == 7 && std::strcmp(argv[1], "pages") == 0)
    return MakePages(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atof(argv[6]));
  if (argc == 5 && std::strcmp(argv[1], "tiny") == 0) return MakeTinyPages(argv[2], std::atoi(argv[3]), argv[4]);
  if (argc == 4 && std::strcmp(argv[1], "topdf") == 0) {
    std::freopen("/dev/null", "w", stdout);  // the writer's progress lines
    const QString in = QString::fromLocal8Bit(argv[2]), out = QString::fromLocal8Bit(argv[3]);
    return Measured([&] { return convertTiffToPdf(out, nullptr, nullptr, in, 1) == 1 ? 0 : 1; });
  }
  if (argc == 4 && std::strcmp(argv[1], "convert") == 0) {
    std::freopen("/dev/null", "w", stdout);
    CAppStateScope settings;
    const QString in = QString::fromLocal8Bit(argv[2]), out = QString::fromLocal8Bit(argv[3]);
    return Measured([&] { return ConvertImageFileChecked(in, nullptr, out) == 1 ? 0 : 1; });
  }
  if (argc == 4 && std::strcmp(argv[1], "totiff") == 0) {
    const QString in = QString::fromLocal8Bit(argv[2]), out = QString::fromLocal8Bit(argv[3]);
    return Measured([&] {
      CPDFParse parse(in, false);
      return parse.ExtractToTiff(out) == 1 ? 0 : 1;
    });
  }
  std::fprintf(stderr, "usage: pdf_convert_tool page|pages|tiny|convert|topdf|totiff ...\n");
  return 2;
}
