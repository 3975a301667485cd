#pragma once
// Fixtures of the PDF tests: TIFF pages made by code, pixels read back through libtiff, PDF
// files assembled object by object, and the peer programs.

#include <tiffio.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "testsupport.h"

namespace pdftest {

// One TIFF page: rows are produced by `pixel(x, y)` giving the sample(s) of a pixel packed
// into an int (1-bit: 0/1; grey/palette: 0..255; RGB: 0xRRGGBB).
struct Page {
  uint32_t width = 200;  // 36 x 18 points at 400 dpi: no rounding in the page size
  uint32_t height = 100;
  uint16_t bps = 1;
  uint16_t spp = 1;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  uint16_t compression = COMPRESSION_CCITTFAX4;
  uint16_t fillOrder = FILLORDER_MSB2LSB;
  float resolution = 400;  // 0: no resolution tags
  uint16_t resolutionUnit = RESUNIT_INCH;
  uint32_t rowsPerStrip = 0;  // 0: one strip
  uint32_t tileSize = 0;      // square tiles of this size instead of strips (a multiple of 16)
  std::vector<uint16_t> colormap;  // 3 x 256 entries for a palette page
  std::function<int(uint32_t, uint32_t)> pixel = [](uint32_t x, uint32_t y) { return ((x / 8 + y / 4) % 3) == 0; };
};

inline bool WriteTiff(const QString& path, const std::vector<Page>& pages) {
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!t) return false;
  for (const Page& p : pages) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, p.bps);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, p.spp);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, p.compression);
    TIFFSetField(t, TIFFTAG_FILLORDER, p.fillOrder);
    if (p.compression == COMPRESSION_LZW && p.spp == 3) TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    if (p.resolution > 0) {
      TIFFSetField(t, TIFFTAG_XRESOLUTION, p.resolution);
      TIFFSetField(t, TIFFTAG_YRESOLUTION, p.resolution);
      TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, p.resolutionUnit);
    }
    if (!p.colormap.empty())
      TIFFSetField(t, TIFFTAG_COLORMAP, p.colormap.data(), p.colormap.data() + 256, p.colormap.data() + 512);
    if (p.tileSize) {
      TIFFSetField(t, TIFFTAG_TILEWIDTH, p.tileSize);
      TIFFSetField(t, TIFFTAG_TILELENGTH, p.tileSize);
    } else {
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.rowsPerStrip ? p.rowsPerStrip : p.height);
    }
    const size_t rowBytes = (size_t(p.width) * p.bps * p.spp + 7) / 8;
    std::vector<unsigned char> row(rowBytes);
    std::vector<unsigned char> raster;  // the whole page, for tiles
    for (uint32_t y = 0; y < p.height; ++y) {
      std::fill(row.begin(), row.end(), 0);
      for (uint32_t x = 0; x < p.width; ++x) {
        const int v = p.pixel(x, y);
        if (p.bps == 1) {
          if (v) row[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        } else if (p.bps < 8) {
          const uint32_t bit = x * p.bps;
          row[bit / 8] |= static_cast<unsigned char>((v & ((1 << p.bps) - 1)) << (8 - p.bps - bit % 8));
        } else if (p.spp == 1) {
          row[x] = static_cast<unsigned char>(v);
        } else {
          row[3 * x] = static_cast<unsigned char>(v >> 16);
          row[3 * x + 1] = static_cast<unsigned char>(v >> 8);
          row[3 * x + 2] = static_cast<unsigned char>(v);
        }
      }
      if (p.tileSize) {
        raster.insert(raster.end(), row.begin(), row.end());
      } else if (TIFFWriteScanline(t, row.data(), y, 0) < 0) {
        TIFFClose(t);
        return false;
      }
    }
    if (p.tileSize) {
      const size_t tileRow = (size_t(p.tileSize) * p.bps * p.spp + 7) / 8;
      std::vector<unsigned char> tile(tileRow * p.tileSize);
      for (uint32_t ty = 0; ty < p.height; ty += p.tileSize)
        for (uint32_t tx = 0; tx < p.width; tx += p.tileSize) {
          std::fill(tile.begin(), tile.end(), 0);
          const size_t from = size_t(tx) * p.bps * p.spp / 8;
          for (uint32_t y = ty; y < std::min(p.height, ty + p.tileSize); ++y)
            std::copy_n(raster.begin() + y * rowBytes + from, std::min(tileRow, rowBytes - from),
                        tile.begin() + (y - ty) * tileRow);
          if (TIFFWriteEncodedTile(t, TIFFComputeTile(t, tx, ty, 0, 0), tile.data(), tmsize_t(tile.size())) < 0) {
            TIFFClose(t);
            return false;
          }
        }
    }
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  return true;
}

// What a page looks like: its RGBA pixels as libtiff renders them, top row first.
struct Look {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> rgba;
  bool operator==(const Look& o) const { return width == o.width && height == o.height && rgba == o.rgba; }
};

inline Look ReadLook(const QString& path, int page) {
  Look look;
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
  if (!t) return look;
  if (TIFFSetDirectory(t, static_cast<tdir_t>(page))) {
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &look.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &look.height);
    look.rgba.resize(size_t(look.width) * look.height);
    if (!TIFFReadRGBAImageOriented(t, look.width, look.height, look.rgba.data(), ORIENTATION_TOPLEFT, 0))
      look = Look();
  }
  TIFFClose(t);
  return look;
}

// Largest difference of any colour component between two looks of the same size; 256 when
// their sizes differ.
inline int MaxDifference(const Look& a, const Look& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.empty()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.rgba.size(); ++i)
    for (int s = 0; s < 24; s += 8)
      worst = std::max(worst, std::abs(int((a.rgba[i] >> s) & 255) - int((b.rgba[i] >> s) & 255)));
  return worst;
}

inline int PageCount(const QString& path) {
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
  if (!t) return 0;
  const int n = TIFFNumberOfDirectories(t);
  TIFFClose(t);
  return n;
}

// A tag of a page (16 or 32 bits, or a float resolution rounded); -1 when absent.
inline double Tag(const QString& path, int page, uint32_t tag) {
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
  double v = -1;
  if (t && TIFFSetDirectory(t, static_cast<tdir_t>(page))) {
    const TIFFField* f = TIFFFieldWithTag(t, tag);
    if (f && TIFFFieldDataType(f) == TIFF_SHORT) {
      uint16_t s;
      if (TIFFGetField(t, tag, &s)) v = s;
    } else if (f && (TIFFFieldDataType(f) == TIFF_RATIONAL || TIFFFieldDataType(f) == TIFF_FLOAT)) {
      float x;
      if (TIFFGetField(t, tag, &x)) v = x;
    } else if (f) {
      uint32_t l;
      if (TIFFGetField(t, tag, &l)) v = l;
    }
  }
  if (t) TIFFClose(t);
  return v;
}

struct ToolRun {
  int exitCode = -1;
  QByteArray out;
};

inline ToolRun RunTool(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  ToolRun r;
  if (!p.waitForStarted(10000) || !p.waitForFinished(120000)) return r;
  r.out = p.readAll();
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return r;
}

// A PDF assembled from object bodies, with a correct cross-reference table unless told
// otherwise.
struct PdfBuilder {
  std::map<int, QByteArray> objects;  // number -> body (between "obj" and "endobj")
  std::vector<int> order;             // order in the file (default: by number)
  QByteArray trailerExtra;
  bool writeXref = true;
  int64_t xrefShift = 0;  // added to every offset: a damaged table

  void Add(int num, const QByteArray& body) { objects[num] = body; }
  static QByteArray Stream(const QByteArray& dict, const QByteArray& data) {
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
  }
  QByteArray Build() const {
    QByteArray out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::map<int, int64_t> offsets;
    std::vector<int> seq = order;
    if (seq.empty())
      for (const auto& [n, b] : objects) seq.push_back(n);
    for (int n : seq) {
      offsets[n] = out.size();
      out += QByteArray::number(n) + " 0 obj\n" + objects.at(n) + "\nendobj\n";
    }
    const int size = objects.empty() ? 1 : objects.rbegin()->first + 1;
    const int64_t xref = out.size();
    if (writeXref) {
      out += "xref\n0 " + QByteArray::number(size) + "\n0000000000 65535 f \n";
      for (int n = 1; n < size; ++n) {
        char line[32];
        if (offsets.count(n))
          std::snprintf(line, sizeof line, "%010lld 00000 n \n", static_cast<long long>(offsets[n] + xrefShift));
        else
          std::snprintf(line, sizeof line, "0000000000 65535 f \n");
        out += line;
      }
    }
    out += "trailer\n<< /Size " + QByteArray::number(size) + " /Root 1 0 R " + trailerExtra + ">>\n";
    if (writeXref) out += "startxref\n" + QByteArray::number(xref) + "\n";
    out += "%%EOF\n";
    return out;
  }
};

// Small hand-made PDFs of single-strip Group 4 pages, each with what the reader makes of it.
// The pages are white: in Group 4 a white row under a white row is one bit.
struct ShapeCase {
  const char* name;
  QByteArray pdf;
  int code;           // the parse's error code
  int pages;          // the pages read
  bool usable;        // IsUsable: every page has its image
  double resolution;  // of the first extracted page, both ways (when usable)
};

// The Group 4 data of a white page of `height` rows, whatever its width.
inline QByteArray WhiteG4(int height) { return QByteArray((height + 7) / 8, '\xff'); }

inline std::vector<ShapeCase> ShapeCases() {
  // One image page (object `num`) showing image `num` + 1, `width` x `height` pixels.
  auto addPage = [](PdfBuilder& b, int num, const QByteArray& mediaBox, int width, int height,
                    const QByteArray& filter = "/Filter /CCITTFaxDecode /DecodeParms << /K -1 >>") {
    const QByteArray image = QByteArray::number(num + 1);
    b.Add(num, "<< /Type /Page /MediaBox " + mediaBox + " /Resources << /XObject << /Im0 " + image +
                   " 0 R >> >> >>");
    const QByteArray data = filter.isEmpty() ? QByteArray((width + 7) / 8 * height, '\xff') : WhiteG4(height);
    b.Add(num + 1, PdfBuilder::Stream("/Type /XObject /Subtype /Image /Width " + QByteArray::number(width) +
                                          " /Height " + QByteArray::number(height) +
                                          " /BitsPerComponent 1 /ColorSpace /DeviceGray " + filter,
                                      data));
  };
  auto pdf = [&](const QByteArray& pages, const std::function<void(PdfBuilder&)>& more = {}) {
    PdfBuilder b;
    b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    b.Add(2, pages);
    addPage(b, 3, "[0 0 842 1191]", 4677, 6622);
    if (more) more(b);
    return b.Build();
  };
  auto secondPage = [&](PdfBuilder& b) { addPage(b, 5, "[0 0 72 72]", 200, 200); };
  return {
      // 4677 pixels across 842 points: 400 dpi, whatever the height of image and page.
      {"A4 page", pdf("<< /Type /Pages /Kids [3 0 R] /Count 1 >>"), 0, 1, true, 400},
      {"square page", pdf("<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          [&](PdfBuilder& b) { addPage(b, 3, "[0 0 842 842]", 4677, 6622); }),
       0, 1, true, 400},
      {"image without a filter", pdf("<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     [&](PdfBuilder& b) { addPage(b, 3, "[0 0 36 18]", 200, 100, ""); }),
       0, 1, false, 0},
      {"count larger than the kids", pdf("<< /Type /Pages /Kids [3 0 R] /Count 2 >>"), 5, 0, false, 0},
      {"no count", pdf("<< /Type /Pages /Kids [3 0 R 5 0 R] >>", secondPage), 1, 0, false, 0},
      {"count smaller than the kids", pdf("<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 1 >>", secondPage), 0, 1, true,
       400},
      // Leaves of a nested tree count against the root's /Count.
      {"nested tree", pdf("<< /Type /Pages /Kids [7 0 R] /Count 2 >>",
                          [&](PdfBuilder& b) {
                            secondPage(b);
                            b.Add(7, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
                          }),
       0, 2, true, 400},
      {"nested tree short of the root's count", pdf("<< /Type /Pages /Kids [7 0 R] /Count 3 >>",
                                                    [&](PdfBuilder& b) {
                                                      secondPage(b);
                                                      b.Add(7, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>");
                                                    }),
       5, 0, false, 0},
  };
}

// Raw bytes of the first strip of a TIFF page.
inline QByteArray RawStrip(const QString& path, int page) {
  QByteArray data;
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
  if (t && TIFFSetDirectory(t, static_cast<tdir_t>(page))) {
    data.resize(static_cast<qsizetype>(TIFFGetStrileByteCount(t, 0)));
    if (TIFFReadRawStrip(t, 0, data.data(), data.size()) != data.size()) data.clear();
  }
  if (t) TIFFClose(t);
  return data;
}

}  // namespace pdftest
