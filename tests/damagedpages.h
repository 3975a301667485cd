#pragma once
// Pages whose coded data ends early or is corrupt, for the tests of every reader that decodes
// pages for a result. The decoders concerned do not fail on such data: libjpeg warns and makes
// up grey for what is missing, libtiff's fax decoders warn and make up white rows, and libtiff's
// whole-page reader goes on past failing strips and tiles.
//
// - JPEG streams (a .jpg, the data of a PDF image or of a TIFF page) cut at several points, and
//   one broken by a marker in the middle of its scan data.
// - TIFF pages (Group 4, Deflate, JPEG or old-style JPEG; in strips or in tiles; with or without
//   an Orientation, also one out of range that readers take as none) whose strips or tiles hold
//   only the first part of their data: the page's byte counts are cut in place, so every other
//   byte of the file stays as it was written.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <tiffio.h>
#include <vector>

#include "imagefiles/pdftestsupport.h"

namespace damagedpages {

// A picture with detail everywhere (so that every part of its coded data matters): value of
// sample `c` (0..2) at (x, y).
inline uint8_t Sample(int x, int y, int c) {
  return static_cast<uint8_t>((x * (3 + c) + y * (5 - c) + ((x / 7) ^ (y / 5)) * 37 + ((x * y) >> (3 + c))) & 0xFF);
}

// A baseline JPEG of width x height (colour or grey), at `dpi` when above 0.
inline QByteArray Jpeg(int width, int height, bool colour, int dpi = 0) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = colour ? 3 : 1;
  cinfo.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  if (dpi > 0) {
    cinfo.density_unit = 1;
    cinfo.X_density = cinfo.Y_density = static_cast<UINT16>(dpi);
  }
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < (colour ? 3 : 1); ++c) row[static_cast<size_t>(x) * (colour ? 3 : 1) + c] = Sample(x, y, c);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  QByteArray out(reinterpret_cast<const char*>(buffer), static_cast<qsizetype>(size));
  std::free(buffer);
  return out;
}

// Where the scan data of a JPEG stream starts (after the SOS segment); 0 when none.
inline qsizetype ScanStart(const QByteArray& jpeg) {
  const qsizetype sos = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
  if (sos < 0 || sos + 4 > jpeg.size()) return 0;
  const int length = (uint8_t(jpeg[sos + 2]) << 8) | uint8_t(jpeg[sos + 3]);
  return sos + 2 + length;
}

struct Damaged {
  const char* name;
  QByteArray data;
};

// The stream cut inside its scan data at a tenth, a half and nine tenths of it, and whole but
// with a marker in the middle of the scan data (where there are no restart intervals).
inline std::vector<Damaged> JpegCuts(const QByteArray& whole) {
  const qsizetype start = ScanStart(whole), scan = whole.size() - 2 - start;
  QByteArray marked = whole;
  const qsizetype middle = start + scan / 2;
  marked[middle] = char(0xFF);
  marked[middle + 1] = char(0xD3);
  return {
      {"cut at a tenth of its scan", whole.left(start + scan / 10)},
      {"cut at half its scan", whole.left(start + scan / 2)},
      {"cut at nine tenths of its scan", whole.left(start + scan * 9 / 10)},
      {"a marker in the middle of its scan", marked},
  };
}

// A one-page PDF showing `jpeg` (width x height, colour) as a DCT image at 72 dpi.
inline QByteArray JpegPdf(const QByteArray& jpeg, int width, int height) {
  pdftest::PdfBuilder b;
  const QByteArray w = QByteArray::number(width), h = QByteArray::number(height);
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + " " + h +
               "] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>");
  b.Add(4, pdftest::PdfBuilder::Stream("/Type /XObject /Subtype /Image /Width " + w + " /Height " + h +
                                           " /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode",
                                       jpeg));
  b.Add(5, pdftest::PdfBuilder::Stream("", "q " + w + " 0 0 " + h + " 0 0 cm /Im0 Do Q"));
  return b.Build();
}

// Old-style JPEG: one strip holding a whole baseline JPEG stream (colour as YCbCr, or grey),
// which JPEGInterchangeFormat points at as well.
enum class Coding { Group4, Deflate, Jpeg, OldJpeg, OldJpegGrey };

struct PageKind {
  const char* name;
  Coding coding;
  bool tiles = false;
  int orientation = 1;  // 0 and above 8 are stored as they are, though no page means them
};

// The page kinds of the tests: 1-bit Group 4, 24-bit Deflate and 24-bit JPEG, in strips and in
// tiles, a Deflate page with an Orientation, pages whose Orientation is out of range, and
// old-style JPEG pages in colour and in grey.
inline std::vector<PageKind> PageKinds() {
  return {
      {"Group 4 strip", Coding::Group4},
      {"Group 4 tiles", Coding::Group4, true},
      {"Deflate strips", Coding::Deflate},
      {"Deflate strips turned (Orientation 6)", Coding::Deflate, false, 6},
      {"Deflate tiles", Coding::Deflate, true},
      {"JPEG strips", Coding::Jpeg},
      {"JPEG tiles", Coding::Jpeg, true},
      {"Group 4 strip, Orientation 0", Coding::Group4, false, 0},
      {"Deflate strips, Orientation 9", Coding::Deflate, false, 9},
      {"JPEG strips, Orientation 65535", Coding::Jpeg, false, 65535},
      {"old-style JPEG strip", Coding::OldJpeg},
      {"old-style JPEG strip, grey", Coding::OldJpegGrey},
  };
}

// Little-endian classic TIFF of one page, built entry by entry; values that do not fit in an
// entry follow the directory.
class TiffBuilder {
 public:
  void Add(uint16_t tag, uint16_t type, std::vector<uint32_t> values) { m_entries.push_back({tag, type, std::move(values)}); }
  // `data` follows everything else at the file offset Build() gives to DataAt().
  QByteArray Build(const QByteArray& data) {
    std::sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    const auto bytesOf = [](const Entry& e) { return uint32_t(e.values.size()) * (e.type == TIFF_SHORT ? 2u : 4u); };
    uint32_t extra = 8 + 2 + 12 * uint32_t(m_entries.size()) + 4;
    const uint32_t extraStart = extra;
    for (const Entry& e : m_entries)
      if (bytesOf(e) > 4) extra += bytesOf(e);
    m_dataAt = extra;
    QByteArray out("II*\0", 4), tail;
    const auto u16 = [](QByteArray& b, uint32_t v) {
      b.append(char(v & 0xFF));
      b.append(char((v >> 8) & 0xFF));
    };
    const auto u32 = [&](QByteArray& b, uint32_t v) {
      u16(b, v & 0xFFFF);
      u16(b, v >> 16);
    };
    u32(out, 8);
    u16(out, uint32_t(m_entries.size()));
    uint32_t at = extraStart;
    for (const Entry& e : m_entries) {
      // A rational is two values.
      const uint32_t count = e.type == TIFF_RATIONAL ? uint32_t(e.values.size() / 2) : uint32_t(e.values.size());
      u16(out, e.tag);
      u16(out, e.type);
      u32(out, count);
      QByteArray value;
      for (const uint32_t v : e.values) {
        if (e.type == TIFF_SHORT) u16(value, v);
        else u32(value, v);
      }
      if (value.size() <= 4) {
        out.append(value.leftJustified(4, '\0'));
      } else {
        u32(out, at);
        tail.append(value);
        at += uint32_t(value.size());
      }
    }
    u32(out, 0);
    return out + tail + data;
  }
  uint32_t DataAt() const { return m_dataAt; }

 private:
  struct Entry {
    uint16_t tag, type;
    std::vector<uint32_t> values;
  };
  std::vector<Entry> m_entries;
  uint32_t m_dataAt = 0;
};

// A 400 x 400 old-style JPEG page at 200 dpi (libtiff writes no such pages).
inline QByteArray OldStyleJpegPage(bool colour) {
  constexpr uint32_t kSide = 400;
  const QByteArray jpeg = Jpeg(int(kSide), int(kSide), colour);
  const auto build = [&](uint32_t dataAt) {
    TiffBuilder b;
    const uint32_t size = uint32_t(jpeg.size());
    b.Add(TIFFTAG_IMAGEWIDTH, TIFF_LONG, {kSide});
    b.Add(TIFFTAG_IMAGELENGTH, TIFF_LONG, {kSide});
    b.Add(TIFFTAG_BITSPERSAMPLE, TIFF_SHORT, colour ? std::vector<uint32_t>{8, 8, 8} : std::vector<uint32_t>{8});
    b.Add(TIFFTAG_COMPRESSION, TIFF_SHORT, {COMPRESSION_OJPEG});
    b.Add(TIFFTAG_PHOTOMETRIC, TIFF_SHORT, {colour ? uint32_t(PHOTOMETRIC_YCBCR) : uint32_t(PHOTOMETRIC_MINISBLACK)});
    b.Add(TIFFTAG_STRIPOFFSETS, TIFF_LONG, {dataAt});
    b.Add(TIFFTAG_SAMPLESPERPIXEL, TIFF_SHORT, {colour ? 3u : 1u});
    b.Add(TIFFTAG_ROWSPERSTRIP, TIFF_LONG, {kSide});
    b.Add(TIFFTAG_STRIPBYTECOUNTS, TIFF_LONG, {size});
    b.Add(TIFFTAG_XRESOLUTION, TIFF_RATIONAL, {200, 1});
    b.Add(TIFFTAG_YRESOLUTION, TIFF_RATIONAL, {200, 1});
    b.Add(TIFFTAG_RESOLUTIONUNIT, TIFF_SHORT, {RESUNIT_INCH});
    b.Add(TIFFTAG_JPEGPROC, TIFF_SHORT, {JPEGPROC_BASELINE});
    b.Add(TIFFTAG_JPEGIFOFFSET, TIFF_LONG, {dataAt});
    b.Add(TIFFTAG_JPEGIFBYTECOUNT, TIFF_LONG, {size});
    // libjpeg's defaults: chroma halved both ways.
    if (colour) b.Add(TIFFTAG_YCBCRSUBSAMPLING, TIFF_SHORT, {2, 2});
    return b;
  };
  // The data's offset is known once the directory is laid out.
  TiffBuilder layout = build(0);
  layout.Build(QByteArray());
  return build(layout.DataAt()).Build(jpeg);
}

// `tiff` (little-endian classic, one page) with its Orientation entry holding `value`.
inline QByteArray WithOrientation(QByteArray tiff, uint16_t value) {
  const auto u16 = [&](qsizetype at) { return uint32_t(uint8_t(tiff[at])) | uint32_t(uint8_t(tiff[at + 1])) << 8; };
  const qsizetype ifd = qsizetype(u16(4) | u16(6) << 16);
  for (uint32_t i = 0, n = u16(ifd); i < n; ++i) {
    const qsizetype e = ifd + 2 + 12 * qsizetype(i);
    if (u16(e) != TIFFTAG_ORIENTATION) continue;
    tiff[e + 8] = char(value & 0xFF);
    tiff[e + 9] = char(value >> 8);
    return tiff;
  }
  return {};
}

// Writes a 400 x 400 page at 200 dpi: 1-bit for Group 4, else 24-bit RGB (JPEG as YCbCr).
// Group 4 and JPEG pages in strips are one strip (as scanning writes them), so that their cut
// data only draws the decoder's warning; Deflate strips hold 16 rows. Tiles are 64 x 64.
inline bool WritePage(const QString& path, const PageKind& kind) {
  if (kind.coding == Coding::OldJpeg || kind.coding == Coding::OldJpegGrey) {
    QFile f(path);
    const QByteArray page = OldStyleJpegPage(kind.coding == Coding::OldJpeg);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(page) == page.size() && f.flush();
  }
  if (kind.orientation < 1 || kind.orientation > 8) {
    // libtiff writes no such value: the page is written with 1 and the entry set afterwards.
    PageKind stored = kind;
    stored.orientation = 1;
    if (!WritePage(path, stored)) return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite)) return false;
    const QByteArray turned = WithOrientation(f.readAll(), uint16_t(kind.orientation));
    return !turned.isEmpty() && f.seek(0) && f.write(turned) == turned.size() && f.flush();
  }
  constexpr uint32_t kSide = 400, kTile = 64;
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!t) return false;
  const bool bilevel = kind.coding == Coding::Group4;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kSide);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kSide);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(bilevel ? 1 : 8));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(bilevel ? 1 : 3));
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 200.0f);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 200.0f);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, uint16_t(RESUNIT_INCH));
  TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(kind.orientation));
  switch (kind.coding) {
    case Coding::Group4:
      TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_CCITTFAX4));
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISWHITE));
      break;
    case Coding::Deflate:
      TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_ADOBE_DEFLATE));
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
      break;
    case Coding::Jpeg:
      TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_JPEG));
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_YCBCR));
      TIFFSetField(t, TIFFTAG_JPEGQUALITY, 90);
      TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
      break;
  }
  // Packed samples of `count` pixels from (x0, y); pixels outside the page are white.
  const auto pack = [&](uint32_t x0, uint32_t y, uint32_t count, uint8_t* out) {
    if (bilevel) {
      std::memset(out, 0, (count + 7) / 8);
      for (uint32_t i = 0; i < count; ++i)
        if (x0 + i < kSide && y < kSide && Sample(int(x0 + i), int(y), 0) < 100) out[i / 8] |= uint8_t(0x80 >> (i % 8));
      return;
    }
    for (uint32_t i = 0; i < count; ++i)
      for (int c = 0; c < 3; ++c)
        out[i * 3 + c] = x0 + i < kSide && y < kSide ? Sample(int(x0 + i), int(y), c) : 255;
  };
  bool ok = true;
  if (kind.tiles) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, kTile);
    const size_t rowBytes = bilevel ? kTile / 8 : size_t{kTile} * 3;
    std::vector<uint8_t> tile(rowBytes * kTile);
    for (uint32_t ty = 0; ty < kSide && ok; ty += kTile)
      for (uint32_t tx = 0; tx < kSide && ok; tx += kTile) {
        for (uint32_t r = 0; r < kTile; ++r) pack(tx, ty + r, kTile, tile.data() + r * rowBytes);
        ok = TIFFWriteTile(t, tile.data(), tx, ty, 0, 0) >= 0;
      }
  } else {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kind.coding == Coding::Deflate ? 16u : kSide);
    std::vector<uint8_t> line(size_t{kSide} * 3);
    for (uint32_t y = 0; y < kSide && ok; ++y) {
      pack(0, y, kSide, line.data());
      ok = TIFFWriteScanline(t, line.data(), y, 0) >= 0;
    }
  }
  ok = TIFFWriteDirectory(t) && ok;
  TIFFClose(t);
  return ok;
}

// `whole` (a little-endian classic TIFF of one page, as WritePage writes on this machine)
// with the page's data cut to `fraction` of its length: the strips or tiles, taken as one run
// in their order, keep their bytes up to the cut, the one at the cut keeps its first part and
// those after it keep none; an old-style JPEG page's JPEGInterchangeFormatLength (which the
// decoder reads its stream by) is cut likewise. Only the byte counts change. Empty when the file
// is not of that kind.
inline QByteArray CutData(const QByteArray& whole, double fraction) {
  if (whole.size() < 16 || !whole.startsWith(QByteArray("II*\0", 4))) return {};
  QByteArray out = whole;
  const auto u16 = [&](qsizetype at) { return uint32_t(uint8_t(out[at])) | uint32_t(uint8_t(out[at + 1])) << 8; };
  const auto u32 = [&](qsizetype at) { return u16(at) | u16(at + 2) << 16; };
  const qsizetype ifd = qsizetype(u32(4));
  const uint32_t entries = u16(ifd);
  qsizetype countsAt = -1, interchangeAt = -1;
  uint32_t type = 0, n = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    const qsizetype e = ifd + 2 + 12 * qsizetype(i);
    const uint32_t tag = u16(e);
    if (tag == TIFFTAG_JPEGIFBYTECOUNT) interchangeAt = e + 8;
    if (tag == TIFFTAG_STRIPBYTECOUNTS || tag == TIFFTAG_TILEBYTECOUNTS) {
      type = u16(e + 2);
      n = u32(e + 4);
      const uint32_t size = type == TIFF_SHORT ? 2 : 4;
      countsAt = n * size <= 4 ? e + 8 : qsizetype(u32(e + 8));
    }
  }
  if (countsAt < 0 || (type != TIFF_SHORT && type != TIFF_LONG)) return {};
  const uint32_t size = type == TIFF_SHORT ? 2 : 4;
  std::vector<uint32_t> counts(n);
  uint64_t total = 0;
  for (uint32_t i = 0; i < n; ++i) total += counts[i] = size == 2 ? u16(countsAt + 2 * i) : u32(countsAt + 4 * i);
  uint64_t left = static_cast<uint64_t>(double(total) * fraction);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t keep = static_cast<uint32_t>(std::min<uint64_t>(counts[i], left));
    left -= keep;
    for (uint32_t b = 0; b < size; ++b) out[countsAt + size * i + b] = char((keep >> (8 * b)) & 0xFF);
  }
  if (interchangeAt >= 0) {
    const uint32_t keep = static_cast<uint32_t>(double(u32(interchangeAt)) * fraction);
    for (uint32_t b = 0; b < 4; ++b) out[interchangeAt + b] = char((keep >> (8 * b)) & 0xFF);
  }
  return out;
}

}  // namespace damagedpages
