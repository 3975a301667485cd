#pragma once
// Small TIFF files for the LPR tests, made and read back with libtiff.

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

struct TiffPage {
  uint32_t width = 64;
  uint32_t height = 16;
  uint16_t bitsPerSample = 1;     // 1 or 8
  uint16_t compression = 4;       // libtiff COMPRESSION_ value
  uint16_t photometric = 0;       // 0 min-is-white, 3 palette
  QList<uint16_t> colorMap;       // palette pages: red, green, blue of entries 0, 1, 2 (9 values)
  QByteArray pixels;              // rows one after the other (scanline size each)
};

// A page whose rows show `seed` (so pages and files can be told apart).
TiffPage PatternPage(int seed, uint16_t bitsPerSample = 1, uint16_t compression = 4, uint32_t width = 64,
                     uint32_t height = 16);

bool WriteTiff(const QString& path, const QList<TiffPage>& pages);
// The pages of a TIFF file (empty when it cannot be read); pixels decoded.
QList<TiffPage> ReadTiff(const QString& path);
QList<TiffPage> ReadTiffBytes(const QByteArray& bytes);
