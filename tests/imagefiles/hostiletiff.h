#pragma once
// Damaged and hostile TIFF files made byte by byte: a page that declares any size, depth and
// strip, whatever its data holds; and a multi-page file cut inside its chain of directories.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>
#include <cstdint>
#include <tiffio.h>
#include <vector>

namespace hostiletiff {

struct Page {
  uint32_t width = 64;
  uint32_t height = 64;
  uint16_t compression = COMPRESSION_CCITTFAX4;
  uint16_t bitsPerSample = 1;
  uint16_t samplesPerPixel = 1;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  QByteArray strip;             // the coded data, written right after the directory
  int64_t stripOffset = -1;     // -1: where the data is; else this offset (past the end, say)
};

// One little-endian classic TIFF page with a single strip.
inline QByteArray Build(const Page& p) {
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  std::vector<Entry> entries = {
      {TIFFTAG_IMAGEWIDTH, TIFF_LONG, p.width},
      {TIFFTAG_IMAGELENGTH, TIFF_LONG, p.height},
      {TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, p.bitsPerSample},
      {TIFFTAG_COMPRESSION, TIFF_SHORT, p.compression},
      {TIFFTAG_PHOTOMETRIC, TIFF_SHORT, p.photometric},
      {TIFFTAG_STRIPOFFSETS, TIFF_LONG, 0},
      {TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, p.samplesPerPixel},
      {TIFFTAG_ROWSPERSTRIP, TIFF_LONG, p.height},
      {TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, static_cast<uint32_t>(p.strip.size())},
  };
  const uint32_t dataAt = 8 + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
  entries[5].value = p.stripOffset < 0 ? dataAt : static_cast<uint32_t>(p.stripOffset);
  QByteArray out("II*\0", 4);
  auto put16 = [&](uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
  auto put32 = [&](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
  put32(8);
  put16(static_cast<uint16_t>(entries.size()));
  for (const Entry& e : entries) {
    put16(e.tag);
    put16(e.type);
    put32(1);
    if (e.type == TIFF_SHORT) {
      put16(static_cast<uint16_t>(e.value));
      put16(0);
    } else {
      put32(e.value);
    }
  }
  put32(0);
  return out + p.strip;
}

// The Group 4 data of `rows` white rows of `width` pixels, as libtiff codes them.
inline QByteArray WhiteG4Rows(const QString& scratch, uint32_t width, uint32_t rows) {
  TIFF* t = TIFFOpen(QFile::encodeName(scratch).constData(), "w");
  if (!t) return {};
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
  std::vector<uint8_t> row((width + 7) / 8, 0);
  for (uint32_t y = 0; y < rows; ++y) TIFFWriteScanline(t, row.data(), y, 0);
  TIFFClose(t);
  QByteArray strip;
  t = TIFFOpen(QFile::encodeName(scratch).constData(), "r");
  if (!t) return {};
  strip.resize(static_cast<qsizetype>(TIFFGetStrileByteCount(t, 0)));
  if (TIFFReadRawStrip(t, 0, strip.data(), strip.size()) != strip.size()) strip.clear();
  TIFFClose(t);
  QFile::remove(scratch);
  return strip;
}

// A `pages`-page bilevel TIFF at `path` (libtiff writes each directory behind its page's data),
// cut where the last page's directory begins: the page before it points at a directory that
// is not there.
inline bool WriteCutMultiPage(const QString& path, int pages, uint32_t width = 64, uint32_t height = 64) {
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!t) return false;
  std::vector<uint8_t> row((width + 7) / 8, 0);
  for (int k = 0; k < pages; ++k) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
    for (uint32_t y = 0; y < height; ++y) {
      row[y % row.size()] = static_cast<uint8_t>(0x80 >> (y % 8));
      TIFFWriteScanline(t, row.data(), y, 0);
    }
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  t = TIFFOpen(QFile::encodeName(path).constData(), "r");
  if (!t || !TIFFSetDirectory(t, static_cast<tdir_t>(pages - 1))) return false;
  const uint64_t lastDirectory = TIFFCurrentDirOffset(t);
  TIFFClose(t);
  QFile f(path);
  return f.resize(static_cast<qint64>(lastDirectory));
}

}  // namespace hostiletiff
