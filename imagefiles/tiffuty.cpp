#include "imagefiles/tiffuty.h"

#include "platform/filesystemname.h"
#include "platform/madeitems.h"
#include "settings/appstate.h"
#include "imagefiles/imaginghelper.h"
#include "imagefiles/tiffsupport.h"
#include "platform/uiservices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <sys/statvfs.h>

using namespace tiffsupport;

namespace {

constexpr int kMsgOverwrite = 2120;
constexpr uint64_t kBandLimit = 2147483648ull;  // 2 GiB of uncompressed rows

// The banded file of the scan thread's current page. It is written to a temporary file beside
// its path and renamed into place when it is closed.
struct BandState {
  TiffPtr tif;
  QString path;
  QString tempPath;
  uint64_t bytesWritten = 0;
  uint32_t rowsWritten = 0;
  uint64_t scanline = 0;
  bool palette = false;
  std::vector<uint8_t> expanded;
};

BandState& Band() {
  static BandState state;
  return state;
}

std::atomic<int64_t> g_freeSpaceForTests{-1};

// Progress helpers: every bar may be null.
void SetBars(IProgressControl* a, IProgressControl* b, int pos) {
  if (a) a->SetPos(pos);
  if (b) b->SetPos(pos);
}
void RangeBars(IProgressControl* a, IProgressControl* b, int upper) {
  if (a) a->SetRange(0, upper);
  if (b) b->SetRange(0, upper);
}
int ClampInt(uint64_t v) { return static_cast<int>(std::min<uint64_t>(v, INT32_MAX)); }

// Bilevel, red-black and grey/colour compressions of the banded file for an output format.
struct BandCompressions {
  uint16_t bilevel;
  uint32_t t4options;
  uint16_t redBlack;
  uint16_t greyColour;
};

BandCompressions ChooseCompressions(int outputFormat) {
  const CAppState& s = theAppState();
  int bilevel = 0, index = 0, grey = 0;
  switch (outputFormat) {
    case 0: bilevel = s.m_nTiffCompression; index = s.m_nTiffCompressionIndex; grey = s.m_nTiffCompressionGray; break;
    case 1: bilevel = s.m_nPdfCompression; index = s.m_nPdfCompressionIndex; grey = s.m_nPdfCompressionGray; break;
    case 3: bilevel = s.m_nXdwCompression; index = s.m_nXdwCompressionIndex; grey = s.m_nXdwCompressionGray; break;
    default: break;  // JPEG output counts as 0
  }
  BandCompressions c{};
  switch (bilevel) {
    case 0: c.bilevel = COMPRESSION_NONE; break;
    case 1: c.bilevel = COMPRESSION_CCITTRLE; break;
    case 2: c.bilevel = COMPRESSION_PACKBITS; break;
    case 3: c.bilevel = COMPRESSION_CCITTFAX3; c.t4options = 4; break;
    case 4: c.bilevel = COMPRESSION_CCITTFAX3; c.t4options = 5; break;
    default: c.bilevel = COMPRESSION_CCITTFAX4; break;
  }
  c.redBlack = index == 0 ? COMPRESSION_NONE : COMPRESSION_PACKBITS;
  c.greyColour = grey == 0 ? COMPRESSION_NONE : COMPRESSION_PACKBITS;
  if (outputFormat == 1) {
    if (s.m_nPdfCompression == 0) { c.bilevel = COMPRESSION_CCITTFAX4; c.t4options = 0; }
    c.greyColour = COMPRESSION_PACKBITS;
    if (s.m_nPdfCompressionIndex == 0) c.redBlack = COMPRESSION_PACKBITS;
  } else if (outputFormat == 3) {
    if (s.m_nXdwCompression == 0) { c.bilevel = COMPRESSION_CCITTFAX4; c.t4options = 0; }
    if (s.m_nXdwCompressionGray == 0) c.greyColour = COMPRESSION_PACKBITS;
    if (s.m_nXdwCompressionIndex == 0) c.redBlack = COMPRESSION_PACKBITS;
  } else if (outputFormat == 2) {
    c.greyColour = COMPRESSION_PACKBITS;
  }
  return c;
}

void SetRedBlackColorMap(TIFF* out) {
  std::array<uint16_t, 256> r{}, g{}, b{};
  r[0] = g[0] = b[0] = 65535;
  r[1] = 65535;
  TIFFSetField(out, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
}

// Row copy of the whole page with optional progress every 1000 rows. False when a row could
// not be read or written.
bool CopyRows(TIFF* in, TIFF* out, uint32_t rows, IProgressControl* bar1, IProgressControl* bar2) {
  StreamStrips(out);
  std::vector<uint8_t> row(static_cast<size_t>(ScanlineSize(in)) + 8);
  for (uint32_t y = 0; y < rows; ++y) {
    if (y % 1000 == 0) SetBars(bar1, bar2, static_cast<int>(y));
    if (TIFFReadScanline(in, row.data(), y, 0) < 0) return false;
    if (TIFFWriteScanline(out, row.data(), y, 0) < 0) return false;
  }
  return true;
}

// Sets single-valued SHORT or LONG fields of a classic TIFF's first directory in place. False
// when a field is missing, has another form, or the file cannot be written.
bool PatchFirstDirectory(const QString& path, std::initializer_list<std::pair<uint16_t, uint64_t>> fields) {
  QFile f(path);
  if (!OpenFile(f, QIODevice::ReadWrite)) return false;
  const QByteArray head = f.read(8);
  if (head.size() != 8 || (!head.startsWith("II") && !head.startsWith("MM"))) return false;
  const bool le = head.startsWith("II");
  auto get16 = [le](const char* p) { return le ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p); };
  auto get32 = [le](const char* p) { return le ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p); };
  if (get16(head.constData() + 2) != 42) return false;
  const quint32 ifd = get32(head.constData() + 4);
  if (!f.seek(ifd)) return false;
  const QByteArray countField = f.read(2);
  if (countField.size() != 2) return false;
  const quint16 entries = get16(countField.constData());
  const QByteArray table = f.read(qint64(entries) * 12);
  if (table.size() != qint64(entries) * 12) return false;
  for (const auto& [tag, value] : fields) {
    int i = 0;
    while (i < entries && get16(table.constData() + i * 12) != tag) ++i;
    if (i == entries) return false;
    const char* e = table.constData() + i * 12;
    const quint16 type = get16(e + 2);
    if (get32(e + 4) != 1) return false;
    char bytes[4] = {};
    if (type == TIFF_SHORT && value <= 0xFFFF) {
      le ? qToLittleEndian<quint16>(quint16(value), bytes) : qToBigEndian<quint16>(quint16(value), bytes);
    } else if (type == TIFF_LONG && value <= UINT32_MAX) {
      le ? qToLittleEndian<quint32>(quint32(value), bytes) : qToBigEndian<quint32>(quint32(value), bytes);
    } else {
      return false;
    }
    if (!f.seek(ifd + 2 + qint64(i) * 12 + 8) || f.write(bytes, 4) != 4) return false;
  }
  return f.flush();
}

void CopyTags(TIFF* in, TIFF* out, std::initializer_list<ttag_t> tags) {
  for (ttag_t t : tags) CopyTag(in, out, t);
}

uint32_t ImageLength(TIFF* tif) {
  uint32_t v = 0;
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &v);
  return v;
}

uint16_t Field16(TIFF* tif, ttag_t tag, uint16_t def) {
  uint16_t v = def;
  if (!TIFFGetField(tif, tag, &v)) v = def;
  return v;
}

// Canonical colour map of a red-black page, or nothing when the map is to stay.
enum class MapKind { Keep, BlackRedWhite, WhiteRedBlack };

MapKind ClassifyMap(const uint16_t* r, const uint16_t* g, const uint16_t* b) {
  auto is = [&](int k, uint16_t R, uint16_t G, uint16_t B) { return r[k] == R && g[k] == G && b[k] == B; };
  if (is(0, 0, 0, 0) && (is(1, 1, 1, 1) || is(1, 256, 256, 256) || (is(1, 65535, 0, 0) && is(2, 65535, 65535, 65535))))
    return MapKind::Keep;
  if (is(0, 0, 0, 0) && is(1, 65280, 0, 0) && is(2, 65280, 65280, 65280)) return MapKind::BlackRedWhite;
  return MapKind::WhiteRedBlack;
}

void CanonicalMap(MapKind kind, std::array<uint16_t, 256>& r, std::array<uint16_t, 256>& g,
                  std::array<uint16_t, 256>& b) {
  r.fill(0);
  g.fill(0);
  b.fill(0);
  if (kind == MapKind::WhiteRedBlack) {
    r[0] = g[0] = b[0] = 65535;
    r[1] = 65535;
  } else {
    r[1] = 65535;
    r[2] = g[2] = b[2] = 65535;
  }
}

// The map a page needs, or Keep when it is not a red-black page or already canonical.
MapKind PageMapRepair(TIFF* tif) {
  if (Field16(tif, TIFFTAG_BITSPERSAMPLE, 1) != 8 || Field16(tif, TIFFTAG_PHOTOMETRIC, 0) != PHOTOMETRIC_PALETTE)
    return MapKind::Keep;
  uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) return MapKind::Keep;
  const MapKind kind = ClassifyMap(r, g, b);
  if (kind == MapKind::Keep) return kind;
  std::array<uint16_t, 256> R, G, B;
  CanonicalMap(kind, R, G, B);
  if (std::equal(R.begin(), R.end(), r) && std::equal(G.begin(), G.end(), g) && std::equal(B.begin(), B.end(), b))
    return MapKind::Keep;
  return kind;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Banded writer

int CTIFFUty::OpenTIFFBanding(const QString& path, uint32_t width, int outputFormat, int colorMode, int resolution,
                              uint32_t* scanlineSize) {
  BandState& band = Band();
  if (band.tif) CloseTIFFBanding();
  band.path = path;
  if (QFileInfo(path).isFile() && QFileInfo(path).isReadable()) {
    if (AfxMessageBox(kMsgOverwrite, MB_YESNO | MB_ICONQUESTION, path) != IDYES) return BAND_DECLINED;
  }
  // The page is written beside its path and renamed into place at the close, so a file that
  // is being replaced stays whole until the new page is.
  const QString temp = MakeTempBeside(path);
  if (temp.isEmpty() || width == 0) {
    if (!temp.isEmpty()) (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
    return BAND_WRITE_ERROR;
  }
  band.bytesWritten = 0;
  band.rowsWritten = 0;
  band.tif = OpenWrite(temp);
  if (!band.tif) {
    (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
    return BAND_WRITE_ERROR;
  }
  band.tempPath = temp;
  TIFF* out = band.tif.get();
  const BandCompressions c = ChooseCompressions(outputFormat);
  // Samples, photometric and compression of the colour mode.
  struct ModeTags {
    uint16_t bitsPerSample, samplesPerPixel, photometric, compression;
  };
  const bool redBlack = colorMode == 2 || colorMode == 3;
  const ModeTags m = redBlack         ? ModeTags{8, 1, PHOTOMETRIC_PALETTE, c.redBlack}
                     : colorMode == 4 ? ModeTags{8, 1, PHOTOMETRIC_MINISWHITE, c.greyColour}
                     : colorMode == 5 ? ModeTags{8, 3, PHOTOMETRIC_RGB, c.greyColour}
                                      : ModeTags{1, 1, PHOTOMETRIC_MINISWHITE, c.bilevel};
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, m.bitsPerSample);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, m.samplesPerPixel);
  TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(out, TIFFTAG_COMPRESSION, m.compression);
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, m.photometric);
  TIFFSetField(out, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  if (redBlack) SetRedBlackColorMap(out);
  if (m.bitsPerSample == 1 && c.bilevel == COMPRESSION_CCITTFAX3) TIFFSetField(out, TIFFTAG_GROUP3OPTIONS, c.t4options);
  band.palette = redBlack;
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(out, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(out, TIFFTAG_XRESOLUTION, static_cast<float>(resolution));
  TIFFSetField(out, TIFFTAG_YRESOLUTION, static_cast<float>(resolution));
  TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  // The rows go into one strip that grows as bands arrive. RowsPerStrip states that (2^32 - 1,
  // the format's own default) so the close can set the final length in its place.
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, UINT32_MAX);
  band.scanline = ScanlineSize(out);
  StreamStrips(out);
  if (scanlineSize) *scanlineSize = static_cast<uint32_t>(band.scanline);
  return BAND_OK;
}

int CTIFFUty::WriteTIFFBanding(const QString& path, uint32_t rowCount, uint32_t firstRow, const uint8_t* buffer,
                               uint32_t step, bool rowAligned) {
  BandState& band = Band();
  if (!band.tif || (!buffer && rowCount > 0)) return BAND_WRITE_ERROR;
  uint64_t freeBytes = 0;
  GetDiskFreeSpace(QFileInfo(path.isEmpty() ? band.path : path).absolutePath(), &freeBytes);
  if (freeBytes < 2 * band.scanline) return BAND_WRITE_ERROR;
  band.bytesWritten += static_cast<uint64_t>(rowCount) * band.scanline;
  if (band.bytesWritten > kBandLimit) return BAND_TOO_LARGE;
  band.rowsWritten += rowCount;
  const uint64_t rowStep = step ? step : band.scanline;
  TIFF* out = band.tif.get();
  if (!band.palette) {
    for (uint32_t i = 0; i < rowCount; ++i) {
      auto* row = const_cast<uint8_t*>(buffer + i * rowStep);
      if (TIFFWriteScanline(out, row, firstRow + i, 0) < 0) return BAND_WRITE_ERROR;
    }
    return BAND_OK;
  }
  // Red-black: two packed 1-bit planes per 32 pixels, 4 bytes of black then 4 bytes of red.
  // Red wins where both bits are set. The position inside a group of four byte pairs carries
  // on from row to row.
  const size_t outSize = static_cast<size_t>(band.scanline) + 800;
  band.expanded.assign(outSize, 0);
  const uint64_t pairs = rowStep / 2;
  const uint8_t* p = buffer;
  int inGroup = 0;
  for (uint32_t r = 0; r < rowCount; ++r) {
    if (rowAligned) p = buffer + static_cast<uint64_t>(r) * rowStep;
    std::memset(band.expanded.data(), 0, std::min<size_t>(outSize, band.scanline + 8));
    uint8_t* o = band.expanded.data();
    uint8_t* const end = band.expanded.data() + outSize;
    for (uint64_t k = 0; k < pairs; ++k) {
      const uint8_t black = p[0];
      const uint8_t red = p[4];
      ++p;
      if (++inGroup == 4) {
        inGroup = 0;
        p += 4;
      }
      for (int bit = 7; bit >= 0 && o < end; --bit) {
        const uint8_t mask = static_cast<uint8_t>(1u << bit);
        *o++ = (red & mask) ? 1 : (black & mask) ? 2 : 0;
      }
    }
    if (TIFFWriteScanline(out, band.expanded.data(), firstRow + r, 0) < 0) return BAND_WRITE_ERROR;
  }
  return BAND_OK;
}

int CTIFFUty::CloseTIFFBanding() {
  BandState& band = Band();
  if (!band.tif) return 0;
  band.tif.reset();
  // what stays keeps its record: a later start removes it
  if (!ReplaceWith(band.tempPath, band.path, PublishDurability::Scratch)) (void)RemoveMade(band.tempPath);
  band.tempPath.clear();
  return 0;
}

int CTIFFUty::CloseTIFFBandingWithLength(IProgressControl* bar1, IProgressControl* bar2, uint32_t length) {
  BandState& band = Band();
  if (!band.tif) return 0;
  TIFF* tif = band.tif.get();
  const uint32_t finalRows = std::min(length, band.rowsWritten);
  const bool shortened = finalRows < band.rowsWritten;
  const bool uncompressed = Field16(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) == COMPRESSION_NONE;
  const uint64_t keptBytes = static_cast<uint64_t>(finalRows) * band.scanline;
  // The rows already sit in one strip: stating the final length is enough, and a page of
  // hundreds of megabytes is not copied a second time.
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, finalRows);
  band.tif.reset();
  const QString banded = band.tempPath;
  band.tempPath.clear();
  RangeBars(bar1, bar2, static_cast<int>(finalRows));
  SetBars(bar1, bar2, 0);

  // Surplus rows of an uncompressed strip are cut off by its byte count. Coded rows cannot be
  // cut that way: only then is the page copied row by row.
  bool patched = finalRows == 0 && !shortened;
  if (finalRows > 0 && !shortened)
    patched = PatchFirstDirectory(banded, {{TIFFTAG_ROWSPERSTRIP, finalRows}});
  else if (finalRows > 0 && uncompressed)
    patched = PatchFirstDirectory(banded, {{TIFFTAG_ROWSPERSTRIP, finalRows}, {TIFFTAG_STRIPBYTECOUNTS, keptBytes}});
  if (patched) {
    // what stays keeps its record: a later start removes it
    if (!ReplaceWith(banded, band.path, PublishDurability::Scratch)) (void)RemoveMade(banded);
    return 0;
  }

  // Copy the kept rows into one clean strip; the surplus rows fall away.
  bool copied = false;
  const QString temp = MakeTempBeside(band.path);
  if (!temp.isEmpty()) {
    TiffPtr in = OpenRead(banded, false);
    TiffPtr out = in ? OpenWrite(temp) : nullptr;
    if (in && out) {
      CopyTags(in.get(), out.get(),
               {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_BITSPERSAMPLE, TIFFTAG_COMPRESSION,
                TIFFTAG_PHOTOMETRIC, TIFFTAG_FILLORDER, TIFFTAG_ORIENTATION, TIFFTAG_SAMPLESPERPIXEL,
                TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION, TIFFTAG_T4OPTIONS, TIFFTAG_T6OPTIONS,
                TIFFTAG_RESOLUTIONUNIT, TIFFTAG_PLANARCONFIG, TIFFTAG_COLORMAP, TIFFTAG_PAGENUMBER,
                TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_SOFTWARE});
      const uint32_t rows = ImageLength(in.get());
      TIFFSetField(out.get(), TIFFTAG_ROWSPERSTRIP, std::max<uint32_t>(rows, 1));
      copied = rows > 0 && CopyRows(in.get(), out.get(), rows, bar1, bar2);
      in.reset();
      if (copied) copied = TIFFWriteDirectory(out.get()) != 0;
      out.reset();
    }
  }
  if (copied && ReplaceWith(temp, band.path, PublishDurability::Scratch)) {
    (void)RemoveMade(banded);  // what stays keeps its record: a later start removes it
  } else {
    if (!temp.isEmpty()) (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
    // what stays keeps its record: a later start removes it
    if (!ReplaceWith(banded, band.path, PublishDurability::Scratch)) (void)RemoveMade(banded);
  }
  SetBars(bar1, bar2, 0);
  return 0;
}

// ---------------------------------------------------------------------------------------
// Colour-map repair

int CTIFFUty::NormalizeRedBlackColorMap(const QString& path) {
  // A first pass decides whether any page needs a new map; a file without one stays as it is.
  {
    TiffPtr in = OpenRead(path);
    if (!in) return 0;
    bool needed = false;
    do {
      if (PageMapRepair(in.get()) != MapKind::Keep) needed = true;
    } while (!needed && TIFFReadDirectory(in.get()));
    if (!needed) return 0;
  }
  const QString temp = MakeTempBeside(path);
  if (temp.isEmpty()) return 0;
  TiffPtr in = OpenRead(path);
  TiffPtr out = in ? OpenWrite(temp) : nullptr;
  if (!in || !out) {
    (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
    return 0;
  }
  bool ok = true;
  do {
    const MapKind kind = PageMapRepair(in.get());
    if (kind == MapKind::Keep) {
      CopyPageWithTags(in.get(), out.get());
    } else {
      CopyTags(in.get(), out.get(),
               {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_BITSPERSAMPLE, TIFFTAG_COMPRESSION,
                TIFFTAG_PHOTOMETRIC, TIFFTAG_FILLORDER, TIFFTAG_ORIENTATION, TIFFTAG_SAMPLESPERPIXEL,
                TIFFTAG_XRESOLUTION, TIFFTAG_YRESOLUTION, TIFFTAG_T4OPTIONS, TIFFTAG_T6OPTIONS,
                TIFFTAG_RESOLUTIONUNIT, TIFFTAG_PLANARCONFIG});
      std::array<uint16_t, 256> r, g, b;
      CanonicalMap(kind, r, g, b);
      TIFFSetField(out.get(), TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
      CopyTags(in.get(), out.get(), {TIFFTAG_PAGENUMBER, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_SOFTWARE});
      const uint32_t rows = ImageLength(in.get());
      TIFFSetField(out.get(), TIFFTAG_ROWSPERSTRIP, std::max<uint32_t>(rows, 1));
      ok = CopyRows(in.get(), out.get(), rows, nullptr, nullptr);
    }
    if (ok) ok = TIFFWriteDirectory(out.get()) != 0;
  } while (ok && TIFFReadDirectory(in.get()));
  in.reset();
  out.reset();
  if (!ok || !ReplaceWith(temp, path)) (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
  return 0;
}

// ---------------------------------------------------------------------------------------
// Blank page

int CTIFFUty::CreateBlankTIFF(const QString& path) {
  const QString temp = MakeTempBeside(path);
  if (temp.isEmpty()) return 0;
  TiffPtr out = OpenWrite(temp);
  if (!out) {
    (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
    return 0;
  }
  // The page is written even when a row fails: the file is closed once in every case.
  WriteBlankPage(out.get(), 100, 100);
  out.reset();
  if (!ReplaceWith(temp, path)) return 0;
  return 1;
}

// ---------------------------------------------------------------------------------------
// Page copies

namespace {

// Set per page by CopyPagesToLzw, read by CopyPageAsLzw; per thread, so the scan thread and the
// LPR worker can copy at the same time.
thread_local bool g_minIsWhite = false;

int CopyAllPages(const QString& source, const QString& dest, IProgressControl* pageBar, IProgressControl* rowBar, bool lzw) {
  const int pages = CTIFFUty::GetPageCount(source);
  TiffPtr in = OpenRead(source);
  if (!in) return 0;
  const QString temp = MakeTempBeside(dest);
  TiffPtr out = temp.isEmpty() ? nullptr : OpenWrite(temp);
  if (!out) {
    if (!temp.isEmpty()) (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
    return 0;
  }
  if (pageBar) {
    pageBar->SetRange(0, pages);
    pageBar->SetPos(0);
  }
  int result = 0;
  bool allOk = true;
  do {
    if (pageBar) pageBar->OffsetPos(1);
    const uint16_t bps = Field16(in.get(), TIFFTAG_BITSPERSAMPLE, 1);
    if (lzw) {
      if (bps <= 1) {
        result = CTIFFUty::CopyBilevelPageAsG4(in.get(), out.get(), rowBar);
      } else {
        g_minIsWhite = Field16(in.get(), TIFFTAG_PHOTOMETRIC, 0) == PHOTOMETRIC_MINISWHITE;
        result = CTIFFUty::CopyPageAsLzw(in.get(), out.get(), rowBar);
      }
    } else {
      result = bps > 1 ? CTIFFUty::CopyPageWithTags(in.get(), out.get())
                       : CTIFFUty::CopyBilevelPageAsG4(in.get(), out.get(), nullptr);
    }
    if (result) result = TIFFWriteDirectory(out.get()) ? 1 : 0;
    if (!result) allOk = false;
  } while (TIFFReadDirectory(in.get()));
  if (pageBar) pageBar->SetPos(0);
  in.reset();
  out.reset();
  // The destination is replaced only by a complete copy.
  if (!allOk || !ReplaceWith(temp, dest)) {
    (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
    return 0;
  }
  return result;
}

// Row copy for the Group 4 and LZW page copies: a row that cannot be read turns it and every
// later row white (zero) and fails the copy; a row that cannot be written stops it.
int CopyRowsFilling(TIFF* in, TIFF* out, IProgressControl* bar, bool invert) {
  StreamStrips(out);
  const uint32_t rows = ImageLength(in);
  const size_t size = static_cast<size_t>(ScanlineSize(in));
  std::vector<uint8_t> row(size + 8);
  if (bar) {
    bar->SetRange(0, ClampInt(rows));
    bar->SetPos(0);
  }
  int result = 1;
  bool readFailed = false;
  for (uint32_t y = 0; y < rows; ++y) {
    if (bar && y % 1000 == 0) bar->SetPos(static_cast<int>(y));
    if (!readFailed && TIFFReadScanline(in, row.data(), y, 0) < 0) {
      readFailed = true;
      result = 0;
    }
    if (readFailed) {
      std::fill(row.begin(), row.end(), 0);
    } else if (invert) {
      for (size_t i = 0; i < size; ++i) row[i] = static_cast<uint8_t>(~row[i]);
    }
    if (TIFFWriteScanline(out, row.data(), y, 0) < 0) {
      result = 0;
      break;
    }
  }
  if (bar) bar->SetPos(0);
  return result;
}

const std::initializer_list<ttag_t> kBilevelCopyTags = {
    TIFFTAG_SUBFILETYPE,   TIFFTAG_TILEWIDTH,     TIFFTAG_TILELENGTH,     TIFFTAG_IMAGEWIDTH,
    TIFFTAG_IMAGELENGTH,   TIFFTAG_BITSPERSAMPLE, TIFFTAG_PHOTOMETRIC,    TIFFTAG_THRESHHOLDING,
    TIFFTAG_FILLORDER,     TIFFTAG_ORIENTATION,   TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_MINSAMPLEVALUE,
    TIFFTAG_MAXSAMPLEVALUE, TIFFTAG_XRESOLUTION,  TIFFTAG_YRESOLUTION,    TIFFTAG_RESOLUTIONUNIT,
    TIFFTAG_PLANARCONFIG};

}  // namespace

int CTIFFUty::CopyPages(const QString& source, IProgressControl* bar, const QString& dest) {
  return CopyAllPages(source, dest, bar, nullptr, false);
}

int CTIFFUty::CopyPagesToLzw(const QString& source, const QString& dest, IProgressControl* bar) {
  return CopyAllPages(source, dest, nullptr, bar, true);
}

int CTIFFUty::CopyPageWithTags(TIFF* in, TIFF* out) {
  CopyTags(in, out,
           {TIFFTAG_SUBFILETYPE,   TIFFTAG_TILEWIDTH,      TIFFTAG_TILELENGTH,     TIFFTAG_IMAGEWIDTH,
            TIFFTAG_IMAGELENGTH,   TIFFTAG_BITSPERSAMPLE,  TIFFTAG_COMPRESSION,    TIFFTAG_PREDICTOR,
            TIFFTAG_PHOTOMETRIC,   TIFFTAG_THRESHHOLDING,  TIFFTAG_FILLORDER,      TIFFTAG_ORIENTATION,
            TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_MINSAMPLEVALUE, TIFFTAG_MAXSAMPLEVALUE, TIFFTAG_XRESOLUTION,
            TIFFTAG_YRESOLUTION,   TIFFTAG_T4OPTIONS,      TIFFTAG_T6OPTIONS,      TIFFTAG_RESOLUTIONUNIT,
            TIFFTAG_PLANARCONFIG,  TIFFTAG_ROWSPERSTRIP,   TIFFTAG_XPOSITION,      TIFFTAG_YPOSITION,
            TIFFTAG_IMAGEDEPTH,    TIFFTAG_TILEDEPTH,      TIFFTAG_EXTRASAMPLES,   TIFFTAG_COLORMAP,
            TIFFTAG_PAGENUMBER,    TIFFTAG_ARTIST,         TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,
            TIFFTAG_MODEL,         TIFFTAG_SOFTWARE,       TIFFTAG_DATETIME,       TIFFTAG_HOSTCOMPUTER,
            TIFFTAG_PAGENAME,      TIFFTAG_DOCUMENTNAME});
  CopyScanlines(in, out);
  return 1;
}

void CTIFFUty::CopyScanlines(TIFF* in, TIFF* out) {
  StreamStrips(out);
  const uint32_t rows = ImageLength(in);
  std::vector<uint8_t> row(static_cast<size_t>(ScanlineSize(in)) + 8);
  bool readFailed = false;
  for (uint32_t y = 0; y < rows; ++y) {
    if (!readFailed && TIFFReadScanline(in, row.data(), y, 0) < 0) readFailed = true;
    if (readFailed) std::fill(row.begin(), row.end(), 0);
    if (TIFFWriteScanline(out, row.data(), y, 0) < 0) break;
  }
}

int CTIFFUty::CopyBilevelPageAsG4(TIFF* in, TIFF* out, IProgressControl* bar) {
  CopyTags(in, out, kBilevelCopyTags);
  TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  const bool minIsBlack = Field16(in, TIFFTAG_PHOTOMETRIC, 0) == PHOTOMETRIC_MINISBLACK;
  return CopyRowsFilling(in, out, bar, minIsBlack);
}

int CTIFFUty::CopyPageAsLzw(TIFF* in, TIFF* out, IProgressControl* bar) {
  CopyTags(in, out, kBilevelCopyTags);
  TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  const uint16_t spp = Field16(in, TIFFTAG_SAMPLESPERPIXEL, 1);
  const uint16_t photometric = Field16(in, TIFFTAG_PHOTOMETRIC, 0);
  if (spp == 1 && photometric == PHOTOMETRIC_PALETTE) {
    CopyTag(in, out, TIFFTAG_COLORMAP);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
  }
  if (spp != 1) TIFFSetField(out, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  // The copy is an intermediate file whose grey rows the PDF writer reads as 0 = black.
  const bool invert = g_minIsWhite && (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK);
  return CopyRowsFilling(in, out, bar, invert);
}

// ---------------------------------------------------------------------------------------
// Page information

namespace {

void FillInfo(TIFF* tif, CTIFFUty::tiffinfoRec& info, bool defaultResolution) {
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  const uint16_t bps = Field16(tif, TIFFTAG_BITSPERSAMPLE, 1);
  const uint16_t spp = Field16(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  const uint16_t photometric = Field16(tif, TIFFTAG_PHOTOMETRIC, 0);
  float xres = 0;
  if (!TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) || !std::isfinite(xres)) xres = 0;
  uint16_t unit = 0;
  double dpi = xres;
  if (TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit) && unit == RESUNIT_CENTIMETER) dpi = xres * 2.54;
  dpi = std::clamp(dpi, -1.0e9, 1.0e9);
  int res = static_cast<int>(std::trunc(dpi));
  if (res == 0 && defaultResolution) res = 400;
  info.width = w;
  info.height = h;
  info.resolution = res;
  info.bitsPerPixel = static_cast<int>(std::min<uint32_t>(uint32_t{bps} * spp, 0xFFFF));
  info.isPalette = photometric == PHOTOMETRIC_PALETTE ? 1 : 0;
}

}  // namespace

int CTIFFUty::GetTIFFInfo(const QString& path, uint32_t* width, uint32_t* height, int* bitsPerPixel,
                          int* isPalette, int* resolution) {
  TiffPtr in = OpenRead(path);
  if (!in) return 0;
  tiffinfoRec info{};
  FillInfo(in.get(), info, true);
  if (width) *width = info.width;
  if (height) *height = info.height;
  if (bitsPerPixel) *bitsPerPixel = info.bitsPerPixel;
  if (isPalette) *isPalette = info.isPalette;
  if (resolution) *resolution = info.resolution;
  return 1;
}

int CTIFFUty::GetTIFFPageInfo(const QString& path, int page, tiffinfoRec* info) {
  TiffPtr in = OpenRead(path);
  if (!in) return 0;
  if (page < 0 || page > 65535 || !TIFFSetDirectory(in.get(), static_cast<tdir_t>(page)) || !info) return 1;
  FillInfo(in.get(), *info, false);
  return 1;
}

int CTIFFUty::GetPageInfoList(const QString& path, std::vector<tiffinfoRec>& list) {
  const int pages = GetImagePageCount(path);
  if (pages <= 0) return 0;
  if (IsJpegImageFile(path)) {
    tiffinfoRec info{};
    if (!GetImagePageInfo(path, info)) return 0;
    list.push_back(info);
    return 1;
  }
  // One pass over the directories of one open file, as GetTIFFPageInfo reads each: a page that
  // cannot be reached keeps an empty record.
  TiffPtr in = OpenRead(path);
  if (!in) return 0;
  bool reached = true;
  for (int page = 0; page < pages; ++page) {
    tiffinfoRec info{};
    reached = reached && (page == 0 ? TIFFSetDirectory(in.get(), 0) : TIFFReadDirectory(in.get()));
    if (reached) FillInfo(in.get(), info, false);
    list.push_back(info);
  }
  return 1;
}

bool CTIFFUty::IsGrayOrColorTIFF(const QString& path, int* bitsPerPixel, int* isPalette) {
  TiffPtr in = OpenRead(path);
  if (!in) return true;
  const uint16_t bps = Field16(in.get(), TIFFTAG_BITSPERSAMPLE, 1);
  const uint16_t spp = Field16(in.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
  const uint16_t photometric = Field16(in.get(), TIFFTAG_PHOTOMETRIC, 0);
  if (bitsPerPixel) *bitsPerPixel = static_cast<int>(std::min<uint32_t>(uint32_t{bps} * spp, 0xFFFF));
  if (isPalette) *isPalette = photometric == PHOTOMETRIC_PALETTE ? 1 : 0;
  return !(bps == 1 || photometric == PHOTOMETRIC_PALETTE);
}

uint16_t CTIFFUty::GetPageCount(const QString& path) {
  TiffPtr in = OpenRead(path);
  if (!in) return 0;
  return static_cast<uint16_t>(std::min(PageCount(in.get()), 65535));
}

void CTIFFUty::GetDiskFreeSpace(const QString& folder, uint64_t* bytes) {
  const int64_t forced = g_freeSpaceForTests.load();
  if (forced >= 0) {
    if (bytes) *bytes = static_cast<uint64_t>(forced);
    return;
  }
  // A folder that does not exist yet gets the free space of its nearest existing parent.
  QString probe = QDir::cleanPath(QFileInfo(folder.isEmpty() ? QStringLiteral(".") : folder).absoluteFilePath());
  while (!QFileInfo::exists(probe)) {
    const QString parent = QFileInfo(probe).absolutePath();
    if (parent == probe) return;
    probe = parent;
  }
  struct statvfs st {};
  if (::statvfs(FileSystemName(probe).constData(), &st) != 0) return;
  if (bytes) *bytes = static_cast<uint64_t>(st.f_bavail) * static_cast<uint64_t>(st.f_frsize);
}

void CTIFFUty::SetFreeSpaceForTests(int64_t bytes) { g_freeSpaceForTests.store(bytes); }
