// Pages appended in place: the strips arrive as stored, also a single strip larger than the
// pieces the copy reads at a time.

#include "imagefiles/tiffappend.h"
#include "testsupport.h"
#include "tiffpeers.h"

#include <QFile>
#include <gtest/gtest.h>
#include <tiffio.h>

namespace {

QByteArray RawStrip(const QString& path, int page) {
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "rc");
  if (!tif) return {};
  QByteArray bytes;
  if (TIFFSetDirectory(tif, static_cast<tdir_t>(page)) && TIFFNumberOfStrips(tif) == 1) {
    bytes.resize(static_cast<qsizetype>(TIFFRawStripSize(tif, 0)));
    if (TIFFReadRawStrip(tif, 0, bytes.data(), bytes.size()) != bytes.size()) bytes.clear();
  }
  TIFFClose(tif);
  return bytes;
}

RefPage Colour(uint32_t w, uint32_t h) {
  RefPage p = RefPage::Make(w, h, 8, 3, PHOTOMETRIC_RGB);
  for (size_t i = 0; i < p.data.size(); ++i) p.data[i] = static_cast<uint8_t>(i * 31 + i / 997);
  return p;
}

TEST(TiffAppend, OneLargeColourStripArrivesByteForByte) {
  const QString dir = MakeTestDir("TiffAppendLargeStrip");
  const QString target = dir + "/multi.tif", source = dir + "/page.tif";
  const RefPage first = Colour(30, 20);
  RefPage page = Colour(800, 701);  // one coded strip of more than 1.6 MiB
  page.compression = COMPRESSION_PACKBITS;
  ASSERT_TRUE(WriteRefTiff(target, {first}));
  ASSERT_TRUE(WriteRefTiff(source, {page}));

  ASSERT_EQ(AppendTiffPagesInPlace(target, source), 1);
  const QByteArray stored = RawStrip(source, 0);
  ASSERT_GT(stored.size(), 800 * 701 * 3);
  EXPECT_TRUE(RawStrip(target, 1) == stored) << "the strip is copied as stored";
  ASSERT_TRUE(WriteRefTiff(dir + "/expected.tif", {first, page}));
  EXPECT_TRUE(SamePixels(dir + "/expected.tif", target));
}

}  // namespace
