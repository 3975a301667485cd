// Benchmark tool: writes a colour page as the scanner's page files hold it (RGB, 8 bits, one
// row per strip), with smooth shading and fine texture so that JPEG has real work.
// Usage: qz3conv_page_tool <path> <widthPx> <heightPx> none|packbits

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: qz3conv_page_tool PATH WIDTH HEIGHT none|packbits\n");
    return 2;
  }
  const uint32_t w = uint32_t(std::atol(argv[2])), h = uint32_t(std::atol(argv[3]));
  TIFF* t = TIFFOpen(argv[1], "w");
  if (!t || w == 0 || h == 0) return 2;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_COMPRESSION, std::strcmp(argv[4], "packbits") == 0 ? COMPRESSION_PACKBITS : COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0f);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  std::vector<unsigned char> row(size_t(w) * 3);
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = int(seed >> 28) - 8;
      const bool ink = ((x / 7) % 40 < 3) && ((y / 9) % 30 < 20);  // lines of "text"
      row[3 * x] = static_cast<unsigned char>(ink ? 20 : std::clamp(200 + noise + int(x * 40 / w), 0, 255));
      row[3 * x + 1] = static_cast<unsigned char>(ink ? 20 : std::clamp(190 + noise + int(y * 50 / h), 0, 255));
      row[3 * x + 2] = static_cast<unsigned char>(ink ? 60 : std::clamp(170 + noise, 0, 255));
    }
    if (TIFFWriteScanline(t, row.data(), y, 0) < 0) return 2;
  }
  TIFFClose(t);
  return 0;
}
