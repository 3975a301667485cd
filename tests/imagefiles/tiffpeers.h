#pragma once
// Test helpers for TIFF files: reference files written directly with libtiff, and libtiff's
// own tools (tiffinfo, tiffcmp, tiffdump) as the peers that read what the program writes.

#include <QProcess>
#include <gtest/gtest.h>
#include <ostream>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <tiffio.h>
#include <vector>

struct RefPage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bps = 1;
  uint16_t spp = 1;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  uint16_t compression = COMPRESSION_NONE;
  uint32_t rowsPerStrip = 0;  // 0: one strip
  std::vector<uint8_t> data;  // rows of TIFFScanlineSize bytes
  std::vector<uint16_t> colormap;  // r, g, b arrays of 1 << bps each, one after the other
  float xres = 0;             // 0: no resolution tags
  uint16_t resUnit = RESUNIT_INCH;

  size_t RowBytes() const { return (static_cast<size_t>(width) * bps * spp + 7) / 8; }
  uint8_t* Row(uint32_t y) { return data.data() + y * RowBytes(); }
  static RefPage Make(uint32_t w, uint32_t h, uint16_t bps, uint16_t spp, uint16_t photometric) {
    RefPage p;
    p.width = w;
    p.height = h;
    p.bps = bps;
    p.spp = spp;
    p.photometric = photometric;
    p.data.assign(p.RowBytes() * h, 0);
    return p;
  }
};

// Writes the pages as one TIFF; false on failure.
bool WriteRefTiff(const QString& path, const std::vector<RefPage>& pages, bool bigEndian = false);
// Reads page `page` (from 0) back as rows of raw decoded bytes.
bool ReadRefTiff(const QString& path, int page, RefPage& out);

struct PeerRun {
  int exitCode = -1;
  QString out;
};
PeerRun RunPeer(const QString& program, const QStringList& args);

// tiffinfo's text of a file (all pages).
QString TiffInfo(const QString& path);
// tiffcmp -t: the same pixels page by page, tags aside.
::testing::AssertionResult SamePixels(const QString& a, const QString& b);
// "II" or "MM" as tiffdump reports the byte order.
QString ByteOrder(const QString& path);
// The values of one tiffinfo field ("Compression Scheme", "Photometric Interpretation", ...)
// for each page, in order.
QStringList TiffInfoField(const QString& path, const QString& field);

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
