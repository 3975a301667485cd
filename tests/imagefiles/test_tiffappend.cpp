// Pages appended in place: every kind of page arrives with its tags and its strips as stored,
// in either byte order; a file grown many times, or changed by someone else in between, keeps
// every page in order; a refused or failed append leaves the file byte for byte as it was.

#include "imagefiles/tiffappend.h"
#include "testsupport.h"
#include "tiffpeers.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <tiffio.h>
#include <vector>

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

RefPage Bilevel(uint32_t w, uint32_t h, int seed) {
  RefPage p = RefPage::Make(w, h, 1, 1, PHOTOMETRIC_MINISWHITE);
  p.compression = COMPRESSION_CCITTFAX4;
  for (uint32_t y = seed % 5; y < h; y += 3) p.Row(y)[(y / 3) % p.RowBytes()] = static_cast<uint8_t>(0xF0 ^ seed);
  return p;
}

// A page as the scanner and the converters write them.
struct Kind {
  const char* name;
  uint16_t bps, spp, photometric, compression;
  uint32_t rowsPerStrip;
  uint16_t predictor;
  float res;
};

const Kind kKinds[] = {
    {"G4 bilevel", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, 0, 0, 400},
    {"uncompressed bilevel", 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 7, 0, 300},
    {"PackBits palette", 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS, 16, 0, 72.5f},
    {"LZW grey with predictor", 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 20, PREDICTOR_HORIZONTAL, 300},
    {"JPEG colour", 8, 3, PHOTOMETRIC_YCBCR, COMPRESSION_JPEG, 16, 0, 400},
    {"RGB one row a strip", 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, 1, 0, 72.5f},
};

bool WriteKind(const QString& path, const Kind& k, bool bigEndian, uint32_t w = 120, uint32_t h = 90) {
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), bigEndian ? "wb" : "wl");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, k.bps);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, k.spp);
  TIFFSetField(t, TIFFTAG_COMPRESSION, k.compression);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, k.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, k.rowsPerStrip ? k.rowsPerStrip : h);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, k.res);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, k.res);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (k.compression == COMPRESSION_CCITTFAX4) TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  if (k.predictor) TIFFSetField(t, TIFFTAG_PREDICTOR, k.predictor);
  if (k.compression == COMPRESSION_JPEG) {
    TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  std::vector<uint16_t> map(3 * 256);
  if (k.photometric == PHOTOMETRIC_PALETTE) {
    for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint16_t>(i * 257 * 7);
    TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
  }
  std::vector<uint8_t> row(TIFFScanlineSize(t));
  bool ok = true;
  for (uint32_t y = 0; y < h && ok; ++y) {
    for (size_t x = 0; x < row.size(); ++x) row[x] = static_cast<uint8_t>((x / 5 + y / 3) * 37 + (x * y) % 7);
    ok = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
  }
  ok = ok && TIFFWriteDirectory(t);
  TIFFClose(t);
  return ok;
}

// The same tags and byte-identical strips, each of which decodes.
::testing::AssertionResult SamePage(const QString& a, int pageA, const QString& b, int pageB) {
  TIFF* ta = TIFFOpen(QFile::encodeName(a).constData(), "rc");
  TIFF* tb = TIFFOpen(QFile::encodeName(b).constData(), "rc");
  auto fail = [&](const std::string& what) {
    if (ta) TIFFClose(ta);
    if (tb) TIFFClose(tb);
    return ::testing::AssertionFailure() << what;
  };
  if (!ta || !tb) return fail("cannot open");
  if (!TIFFSetDirectory(ta, static_cast<tdir_t>(pageA)) || !TIFFSetDirectory(tb, static_cast<tdir_t>(pageB)))
    return fail("no such page");
  for (ttag_t tag : {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_ROWSPERSTRIP, TIFFTAG_T6OPTIONS}) {
    uint32_t va = 0, vb = 0;
    if (TIFFGetField(ta, tag, &va) != TIFFGetField(tb, tag, &vb) || va != vb) return fail("tag " + std::to_string(tag));
  }
  for (ttag_t tag : {TIFFTAG_BITSPERSAMPLE, TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_COMPRESSION, TIFFTAG_PHOTOMETRIC,
                     TIFFTAG_FILLORDER, TIFFTAG_ORIENTATION, TIFFTAG_PLANARCONFIG, TIFFTAG_RESOLUTIONUNIT,
                     TIFFTAG_PREDICTOR}) {
    uint16_t va = 0, vb = 0;
    if (TIFFGetField(ta, tag, &va) != TIFFGetField(tb, tag, &vb) || va != vb) return fail("tag " + std::to_string(tag));
  }
  for (ttag_t tag : {TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION}) {
    float va = 0, vb = 0;
    if (TIFFGetField(ta, tag, &va) != TIFFGetField(tb, tag, &vb) || va != vb) return fail("resolution");
  }
  uint16_t sa[2] = {}, sb[2] = {};
  if (TIFFGetField(ta, TIFFTAG_YCBCRSUBSAMPLING, sa, sa + 1) != TIFFGetField(tb, TIFFTAG_YCBCRSUBSAMPLING, sb, sb + 1) ||
      sa[0] != sb[0] || sa[1] != sb[1])
    return fail("subsampling");
  float *ra = nullptr, *rb = nullptr;
  if (TIFFGetField(ta, TIFFTAG_REFERENCEBLACKWHITE, &ra) != TIFFGetField(tb, TIFFTAG_REFERENCEBLACKWHITE, &rb) ||
      (ra && !std::equal(ra, ra + 6, rb)))
    return fail("reference black and white");
  uint32_t na = 0, nb = 0;
  void *ja = nullptr, *jb = nullptr;
  if (TIFFGetField(ta, TIFFTAG_JPEGTABLES, &na, &ja) != TIFFGetField(tb, TIFFTAG_JPEGTABLES, &nb, &jb) || na != nb ||
      (na && memcmp(ja, jb, na) != 0))
    return fail("JPEG tables");
  uint16_t *ca[3] = {}, *cb[3] = {};
  if (TIFFGetField(ta, TIFFTAG_COLORMAP, ca, ca + 1, ca + 2) != TIFFGetField(tb, TIFFTAG_COLORMAP, cb, cb + 1, cb + 2))
    return fail("colour map");
  for (int c = 0; c < 3 && ca[0]; ++c)
    if (!std::equal(ca[c], ca[c] + 256, cb[c])) return fail("colour map");
  if (TIFFNumberOfStrips(ta) != TIFFNumberOfStrips(tb)) return fail("strip count");
  std::vector<char> da(TIFFStripSize(ta)), db(TIFFStripSize(tb));
  for (tstrip_t s = 0; s < TIFFNumberOfStrips(ta); ++s) {
    const tmsize_t n = TIFFRawStripSize(ta, s);
    std::vector<char> rawA(n), rawB(n);
    if (TIFFRawStripSize(tb, s) != n || TIFFReadRawStrip(ta, s, rawA.data(), n) != n ||
        TIFFReadRawStrip(tb, s, rawB.data(), n) != n || rawA != rawB)
      return fail("strip " + std::to_string(s));
    if (TIFFReadEncodedStrip(tb, s, db.data(), -1) < 0) return fail("strip does not decode " + std::to_string(s));
  }
  TIFFClose(ta);
  TIFFClose(tb);
  return ::testing::AssertionSuccess();
}

int Pages(const QString& path) {
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
  if (!t) return -1;
  const int n = TIFFNumberOfDirectories(t);
  TIFFClose(t);
  return n;
}

// tiffinfo reads every page and decodes its data without a complaint.
::testing::AssertionResult CleanForPeers(const QString& path) {
  const PeerRun run = RunPeer(QStringLiteral("tiffinfo"), {QStringLiteral("-D"), path});
  if (run.exitCode == 0 && !run.out.contains(QStringLiteral("rror")) && !run.out.contains(QStringLiteral("arning")))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << run.out.left(600).toStdString();
}

TEST(TiffAppend, EveryKindOfPageArrivesWithItsTagsAndStripsInEitherByteOrder) {
  const QString dir = MakeTestDir("TiffAppendKinds");
  for (const bool bigEndian : {false, true}) {
    const QString target = dir + (bigEndian ? "/mm.tif" : "/ii.tif");
    ASSERT_TRUE(WriteRefTiff(target, {Bilevel(50, 40, 1)}, bigEndian));
    int page = 1;
    for (const Kind& k : kKinds) {
      SCOPED_TRACE(std::string(k.name) + (bigEndian ? " into MM" : " into II"));
      // The source in the other byte order: the directory is written in the target's.
      const QString source = dir + "/" + k.name + (bigEndian ? ".ii.tif" : ".mm.tif");
      ASSERT_TRUE(WriteKind(source, k, !bigEndian));
      ASSERT_EQ(AppendTiffPagesInPlace(target, source), 1);
      EXPECT_TRUE(SamePage(source, 0, target, page++));
    }
    EXPECT_EQ(ByteOrder(target), bigEndian ? "MM" : "II");
    EXPECT_EQ(Pages(target), page);
    EXPECT_TRUE(CleanForPeers(target));
    // The first page has none.
    EXPECT_EQ(TiffInfoField(target, "Resolution"),
              QStringList({"400, 400 pixels/inch", "300, 300 pixels/inch", "72.5, 72.5 pixels/inch",
                           "300, 300 pixels/inch", "400, 400 pixels/inch", "72.5, 72.5 pixels/inch"}));
  }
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

// Page i of the grown file is the i-th page filed; width tells them apart.
void ExpectWidths(const QString& path, const std::vector<uint32_t>& widths) {
  ASSERT_EQ(Pages(path), int(widths.size()));
  for (size_t i = 0; i < widths.size(); ++i) {
    RefPage p;
    ASSERT_TRUE(ReadRefTiff(path, int(i), p)) << i;
    EXPECT_EQ(p.width, widths[i]) << i;
  }
}

TEST(TiffAppend, ManyAppendsKeepEveryPageInOrderAlsoWhenTheFileChangesInBetween) {
  const QString dir = MakeTestDir("TiffAppendMany");
  const QString target = dir + "/multi.tif", source = dir + "/page.tif";
  ASSERT_TRUE(WriteRefTiff(target, {Bilevel(40, 30, 0)}));
  std::vector<uint32_t> widths{40};
  auto file = [&](uint32_t w) {
    ASSERT_TRUE(WriteRefTiff(source, {Bilevel(w, 30, int(w))}));
    ASSERT_EQ(AppendTiffPagesInPlace(target, source), 1);
    widths.push_back(w);
  };
  for (uint32_t i = 1; i <= 60; ++i) file(40 + i);
  ExpectWidths(target, widths);
  EXPECT_TRUE(CleanForPeers(target));

  // Another writer adds a page: the next append links behind that one.
  TIFF* other = TIFFOpen(QFile::encodeName(target).constData(), "a");
  ASSERT_TRUE(other);
  RefPage page = Bilevel(17, 30, 3);
  page.compression = COMPRESSION_NONE;
  TIFFSetField(other, TIFFTAG_IMAGEWIDTH, page.width);
  TIFFSetField(other, TIFFTAG_IMAGELENGTH, page.height);
  TIFFSetField(other, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(other, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(other, TIFFTAG_ROWSPERSTRIP, page.height);
  ASSERT_EQ(TIFFWriteEncodedStrip(other, 0, page.data.data(), tmsize_t(page.data.size())), tmsize_t(page.data.size()));
  ASSERT_TRUE(TIFFWriteDirectory(other));
  TIFFClose(other);
  widths.push_back(17);
  file(120);
  ExpectWidths(target, widths);

  // The file is replaced by another of the very same length: its directories lie elsewhere.
  const qint64 size = QFileInfo(target).size();
  const QString other2 = dir + "/other.tif";
  ASSERT_TRUE(WriteRefTiff(other2, {Bilevel(33, 30, 5), Bilevel(34, 30, 6)}));
  ASSERT_LT(QFileInfo(other2).size(), size);
  ASSERT_TRUE(QFile::resize(other2, size));
  ASSERT_TRUE(QFile::remove(target));
  ASSERT_TRUE(QFile::rename(other2, target));
  widths = {33, 34};
  file(121);
  file(122);
  ExpectWidths(target, widths);
  EXPECT_TRUE(CleanForPeers(target));
}

TEST(TiffAppend, AFailureAtAnyPageLeavesTheFileAsItWas) {
  const QString dir = MakeTestDir("TiffAppendFault");
  const QString target = dir + "/multi.tif", source = dir + "/three.tif";
  ASSERT_TRUE(WriteRefTiff(target, {Bilevel(40, 30, 0)}, true));
  ASSERT_TRUE(WriteRefTiff(source, {Bilevel(41, 30, 1)}));
  ASSERT_EQ(AppendTiffPagesInPlace(target, source), 1);  // the file's end is known from here on
  ASSERT_TRUE(WriteRefTiff(source, {Bilevel(42, 30, 2), Bilevel(43, 30, 3), Bilevel(44, 30, 4)}));
  const QByteArray before = ReadAll(target);
  // Before the first page, after one, and after all three before the old file links them.
  for (const int fault : {0, 1, 3}) {
    SetTiffAppendFaultForTests(fault);
    EXPECT_EQ(AppendTiffPagesInPlace(target, source), 0) << fault;
    EXPECT_TRUE(ReadAll(target) == before) << fault;
  }
  SetTiffAppendFaultForTests(-1);
  ASSERT_EQ(AppendTiffPagesInPlace(target, source), 1);
  ExpectWidths(target, {40, 41, 42, 43, 44});
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(SamePage(source, i, target, 2 + i)) << i;
}

TEST(TiffAppend, RefusedAppendsLeaveTheFileAsItWas) {
  const QString dir = MakeTestDir("TiffAppendRefused");
  const QString page = dir + "/page.tif";
  ASSERT_TRUE(WriteRefTiff(page, {Bilevel(40, 30, 0)}));
  const QString tiled = dir + "/tiled.tif";
  {
    TIFF* t = TIFFOpen(QFile::encodeName(tiled).constData(), "w");
    ASSERT_TRUE(t);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 32);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 32);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    std::vector<uint8_t> tile(256, 9);
    for (int i = 0; i < 4; ++i) TIFFWriteEncodedTile(t, i, tile.data(), 256);
    TIFFClose(t);
  }
  const QString wide = dir + "/wide.tif";
  RefPage sixteen = RefPage::Make(20, 10, 16, 1, PHOTOMETRIC_MINISBLACK);
  ASSERT_TRUE(WriteRefTiff(wide, {sixteen}, true));
  const QString big = dir + "/big.tif";
  {
    TIFF* t = TIFFOpen(QFile::encodeName(big).constData(), "w8");
    ASSERT_TRUE(t);
    RefPage p = Bilevel(40, 30, 0);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFWriteEncodedStrip(t, 0, p.data.data(), tmsize_t(p.data.size()));
    TIFFClose(t);
  }
  const QString text = dir + "/text.tif";
  ASSERT_TRUE(WriteAll(text, "not a picture at all"));
  const QString loop = dir + "/loop.tif";
  {
    QByteArray bytes = ReadAll(page);
    // The directory links back to itself.
    const quint32 ifd = qFromLittleEndian<quint32>(bytes.constData() + 4);
    const quint16 n = qFromLittleEndian<quint16>(bytes.constData() + ifd);
    qToLittleEndian<quint32>(ifd, bytes.data() + ifd + 2 + 12 * n);
    ASSERT_TRUE(WriteAll(loop, bytes));
  }

  struct Case {
    const char* name;
    QString target, source;
  } cases[] = {
      {"tiled source", page, tiled},
      {"16-bit samples in the other byte order", page, wide},
      {"BigTIFF target", big, page},
      {"target no TIFF", text, page},
      {"source no TIFF", page, text},
      {"target's directories in a loop", loop, page},
      {"no source", page, dir + "/missing.tif"},
  };
  for (const Case& c : cases) {
    const QByteArray before = ReadAll(c.target);
    EXPECT_EQ(AppendTiffPagesInPlace(c.target, c.source), 0) << c.name;
    EXPECT_TRUE(ReadAll(c.target) == before) << c.name;
  }
}

TEST(TiffAppend, NoOffsetGoesBeyondWhatAClassicFileReaches) {
  const QString dir = MakeTestDir("TiffAppendLimit");
  const QString source = dir + "/page.tif", probe = dir + "/probe.tif", target = dir + "/multi.tif";
  ASSERT_TRUE(WriteRefTiff(source, {Bilevel(40, 30, 7)}));
  ASSERT_TRUE(WriteRefTiff(probe, {Bilevel(40, 30, 0)}));
  ASSERT_TRUE(QFile::resize(probe, (QFileInfo(probe).size() + 1) / 2 * 2));
  const qint64 probeSize = QFileInfo(probe).size();
  ASSERT_EQ(AppendTiffPagesInPlace(probe, source), 1);
  const qint64 grows = QFileInfo(probe).size() - probeSize;

  // The target is made long with a hole: the page lands right below the limit, or would
  // cross it.
  const qint64 fits = (qint64(0xFFFFFFFF) - grows) / 2 * 2;
  for (const qint64 length : {fits, fits + 2}) {
    ASSERT_TRUE(WriteRefTiff(target, {Bilevel(40, 30, 0)}));
    const QByteArray head = ReadAll(target);
    ASSERT_TRUE(QFile::resize(target, length));
    const int done = AppendTiffPagesInPlace(target, source);
    if (length == fits) {
      ASSERT_EQ(done, 1);
      EXPECT_LE(QFileInfo(target).size(), qint64(0xFFFFFFFF));
      EXPECT_TRUE(SamePage(source, 0, target, 1));
    } else {
      EXPECT_EQ(done, 0);
      EXPECT_EQ(QFileInfo(target).size(), length);
      QFile f(target);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      EXPECT_TRUE(f.read(head.size()) == head);
    }
    QFile::remove(target);
  }
}

}  // namespace
