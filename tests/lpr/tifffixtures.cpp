#include "tifffixtures.h"

#include <tiffio.h>

#include <QFile>
#include <QTemporaryFile>
#include <vector>

TiffPage PatternPage(int seed, uint16_t bitsPerSample, uint16_t compression, uint32_t width, uint32_t height) {
  TiffPage page;
  page.width = width;
  page.height = height;
  page.bitsPerSample = bitsPerSample;
  page.compression = compression;
  const int rowBytes = static_cast<int>((page.width * bitsPerSample + 7) / 8);
  page.pixels.resize(rowBytes * static_cast<int>(page.height));
  for (int i = 0; i < page.pixels.size(); ++i) {
    const int v = (i * 7 + seed * 37) % 251;
    page.pixels[i] = static_cast<char>(bitsPerSample == 8 ? v % 3 : v);
  }
  return page;
}

bool WriteTiff(const QString& path, const QList<TiffPage>& pages) {
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!t) return false;
  bool ok = true;
  for (const TiffPage& p : pages) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, p.bitsPerSample);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, p.compression);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 400.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 400.0f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.height);
    if (p.photometric == PHOTOMETRIC_PALETTE) {
      std::vector<uint16_t> r(256, 0), g(256, 0), b(256, 0);
      for (int k = 0; k < 3 && k * 3 + 2 < p.colorMap.size(); ++k) {
        r[k] = p.colorMap[k * 3];
        g[k] = p.colorMap[k * 3 + 1];
        b[k] = p.colorMap[k * 3 + 2];
      }
      TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    const int rowBytes = static_cast<int>((p.width * p.bitsPerSample + 7) / 8);
    QByteArray row;
    for (uint32_t y = 0; y < p.height && ok; ++y) {
      row = p.pixels.mid(static_cast<int>(y) * rowBytes, rowBytes);
      ok = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
    }
    ok = ok && TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  return ok;
}

QList<TiffPage> ReadTiff(const QString& path) {
  QList<TiffPage> pages;
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
  if (!t) return pages;
  do {
    TiffPage p;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p.height);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &p.bitsPerSample);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &p.compression);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &p.photometric);
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (p.photometric == PHOTOMETRIC_PALETTE && TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b)) {
      for (int k = 0; k < 3; ++k) p.colorMap << r[k] << g[k] << b[k];
    }
    const tmsize_t rowBytes = TIFFScanlineSize(t);
    QByteArray row(static_cast<int>(rowBytes), '\0');
    for (uint32_t y = 0; y < p.height; ++y) {
      if (TIFFReadScanline(t, row.data(), y, 0) < 0) break;
      p.pixels += row;
    }
    pages << p;
  } while (TIFFReadDirectory(t));
  TIFFClose(t);
  return pages;
}

QList<TiffPage> ReadTiffBytes(const QByteArray& bytes) {
  QTemporaryFile file;
  if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) return {};
  return ReadTiff(file.fileName());
}
