#include "imagefiles/tiffappend.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <tiffio.h>
#include <vector>

namespace {

std::atomic<int> g_faultAfterPages{-1};
constexpr uint64_t kChunk = 1 << 20;

// The file offset of the next-directory field of the file's last directory; -1 when the
// file is no classic TIFF or its chain cannot be followed.
qint64 LastLinkOffset(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const qint64 size = f.size();
  uchar head[8];
  if (f.read(reinterpret_cast<char*>(head), 8) != 8) return -1;
  const bool le = head[0] == 'I' && head[1] == 'I';
  if (!le && !(head[0] == 'M' && head[1] == 'M')) return -1;
  auto u16 = [le](const uchar* p) { return le ? uint32_t(p[0] | p[1] << 8) : uint32_t(p[0] << 8 | p[1]); };
  auto u32 = [le](const uchar* p) {
    return le ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
              : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
  };
  if (u16(head + 2) != 42) return -1;
  qint64 link = 4;
  uint32_t next = u32(head + 4);
  for (int guard = 0; next != 0; ++guard) {
    if (guard > 1000000 || qint64(next) + 2 > size || !f.seek(next)) return -1;
    uchar count[2];
    if (f.read(reinterpret_cast<char*>(count), 2) != 2) return -1;
    link = qint64(next) + 2 + 12 * qint64(u16(count));
    uchar nextBytes[4];
    if (link + 4 > size || !f.seek(link) || f.read(reinterpret_cast<char*>(nextBytes), 4) != 4) return -1;
    next = u32(nextBytes);
  }
  return link;
}

template <class T>
void CopyField(TIFF* in, TIFF* out, ttag_t tag) {
  T v;
  if (TIFFGetField(in, tag, &v)) TIFFSetField(out, tag, v);
}

bool CopyPage(TIFF* in, QFile& file, TIFF* out) {
  // Tiles and old-style JPEG carry their data in ways this copy does not follow.
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &compression);
  if (TIFFIsTiled(in) || compression == COMPRESSION_OJPEG) return false;
  CopyField<uint32_t>(in, out, TIFFTAG_IMAGEWIDTH);
  CopyField<uint32_t>(in, out, TIFFTAG_IMAGELENGTH);
  CopyField<uint16_t>(in, out, TIFFTAG_BITSPERSAMPLE);
  CopyField<uint16_t>(in, out, TIFFTAG_SAMPLESPERPIXEL);
  CopyField<uint16_t>(in, out, TIFFTAG_COMPRESSION);
  CopyField<uint16_t>(in, out, TIFFTAG_PHOTOMETRIC);
  CopyField<uint16_t>(in, out, TIFFTAG_FILLORDER);
  CopyField<uint16_t>(in, out, TIFFTAG_PLANARCONFIG);
  CopyField<uint32_t>(in, out, TIFFTAG_ROWSPERSTRIP);
  CopyField<float>(in, out, TIFFTAG_XRESOLUTION);
  CopyField<float>(in, out, TIFFTAG_YRESOLUTION);
  CopyField<uint16_t>(in, out, TIFFTAG_RESOLUTIONUNIT);
  CopyField<uint16_t>(in, out, TIFFTAG_ORIENTATION);
  CopyField<uint32_t>(in, out, TIFFTAG_T4OPTIONS);
  CopyField<uint32_t>(in, out, TIFFTAG_T6OPTIONS);
  CopyField<uint16_t>(in, out, TIFFTAG_PREDICTOR);
  uint16_t subH = 0, subV = 0;
  if (TIFFGetField(in, TIFFTAG_YCBCRSUBSAMPLING, &subH, &subV)) TIFFSetField(out, TIFFTAG_YCBCRSUBSAMPLING, subH, subV);
  float* refBlackWhite = nullptr;
  if (TIFFGetField(in, TIFFTAG_REFERENCEBLACKWHITE, &refBlackWhite))
    TIFFSetField(out, TIFFTAG_REFERENCEBLACKWHITE, refBlackWhite);
  uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
  if (TIFFGetField(in, TIFFTAG_COLORMAP, &r, &g, &b)) TIFFSetField(out, TIFFTAG_COLORMAP, r, g, b);
  uint32_t tablesLen = 0;
  void* tables = nullptr;
  if (TIFFGetField(in, TIFFTAG_JPEGTABLES, &tablesLen, &tables)) TIFFSetField(out, TIFFTAG_JPEGTABLES, tablesLen, tables);
  TIFFSetField(out, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);

  // The stored bytes are read straight from the file in bounded chunks, each appended to the
  // strip: a one-strip colour page of hundreds of megabytes never sits in memory.
  const tstrip_t strips = TIFFNumberOfStrips(in);
  std::vector<char> buf(kChunk);
  for (tstrip_t s = 0; s < strips; ++s) {
    int err = 0;
    const uint64_t offset = TIFFGetStrileOffsetWithErr(in, s, &err);
    const uint64_t count = err ? 0 : TIFFGetStrileByteCountWithErr(in, s, &err);
    if (err || (count > 0 && (offset + count > uint64_t(file.size()) || !file.seek(qint64(offset))))) return false;
    if (count == 0 && TIFFWriteRawStrip(out, s, buf.data(), 0) != 0) return false;
    for (uint64_t done = 0; done < count;) {
      const qint64 n = qint64(std::min<uint64_t>(count - done, kChunk));
      if (file.read(buf.data(), n) != n || TIFFWriteRawStrip(out, s, buf.data(), n) != n) return false;
      done += uint64_t(n);
    }
  }
  return TIFFWriteDirectory(out) != 0;
}

// Cuts the file back and clears the link the append may have set.
void Restore(const QString& path, qint64 size, qint64 link) {
  QFile f(path);
  if (!f.open(QIODevice::ReadWrite)) return;
  f.resize(size);
  if (f.seek(link)) f.write(QByteArray(4, '\0'));
  f.flush();
}

}  // namespace

void SetTiffAppendFaultForTests(int pagesBeforeFailure) { g_faultAfterPages = pagesBeforeFailure; }

int AppendTiffPagesInPlace(const QString& target, const QString& source) {
  const qint64 oldSize = QFileInfo(target).size();
  const qint64 link = LastLinkOffset(target);
  if (link < 0) return 0;
  QFile sourceFile(source);
  if (!sourceFile.open(QIODevice::ReadOnly)) return 0;
  // Without strip chopping: the strips are copied as the file stores them.
  TIFF* in = TIFFOpen(QFile::encodeName(source).constData(), "rc");
  if (!in) return 0;
  TIFF* out = TIFFOpen(QFile::encodeName(target).constData(), "a");
  if (!out) {
    TIFFClose(in);
    return 0;
  }
  bool ok = true;
  int pages = 0;
  do {
    const int fault = g_faultAfterPages.load();
    if (fault >= 0 && pages >= fault) ok = false;
    else ok = CopyPage(in, sourceFile, out);
    ++pages;
  } while (ok && TIFFReadDirectory(in));
  TIFFClose(in);
  TIFFClose(out);
  if (!ok) {
    Restore(target, oldSize, link);
    return 0;
  }
  return 1;
}
