#include "tiffpeers.h"

#include <QFile>
#include <QRegularExpression>

bool WriteRefTiff(const QString& path, const std::vector<RefPage>& pages, bool bigEndian) {
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), bigEndian ? "wb" : "wl");
  if (!t) return false;
  bool ok = true;
  for (const RefPage& p : pages) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, p.bps);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, p.spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, p.compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.rowsPerStrip ? p.rowsPerStrip : p.height);
    if (p.xres > 0) {
      TIFFSetField(t, TIFFTAG_XRESOLUTION, p.xres);
      TIFFSetField(t, TIFFTAG_YRESOLUTION, p.xres);
      TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, p.resUnit);
    }
    if (!p.colormap.empty()) {
      const size_t n = size_t{1} << p.bps;
      TIFFSetField(t, TIFFTAG_COLORMAP, p.colormap.data(), p.colormap.data() + n, p.colormap.data() + 2 * n);
    }
    std::vector<uint8_t> row(p.RowBytes() + 8);
    for (uint32_t y = 0; y < p.height && ok; ++y) {
      std::copy(p.data.begin() + y * p.RowBytes(), p.data.begin() + (y + 1) * p.RowBytes(), row.begin());
      ok = TIFFWriteScanline(t, row.data(), y, 0) >= 0;
    }
    ok = ok && TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  return ok;
}

bool ReadRefTiff(const QString& path, int page, RefPage& out) {
  TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
  if (!t) return false;
  bool ok = TIFFSetDirectory(t, static_cast<tdir_t>(page));
  if (ok) {
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &out.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &out.height);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &out.bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &out.spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &out.compression);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &out.photometric);
    uint16_t *r, *g, *b;
    if (TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b)) {
      const size_t n = size_t{1} << out.bps;
      out.colormap.assign(r, r + n);
      out.colormap.insert(out.colormap.end(), g, g + n);
      out.colormap.insert(out.colormap.end(), b, b + n);
    }
    out.data.assign(out.RowBytes() * out.height, 0);
    std::vector<uint8_t> row(TIFFScanlineSize(t) + 8);
    for (uint32_t y = 0; y < out.height && ok; ++y) {
      ok = TIFFReadScanline(t, row.data(), y, 0) >= 0;
      std::copy(row.begin(), row.begin() + out.RowBytes(), out.data.begin() + y * out.RowBytes());
    }
  }
  TIFFClose(t);
  return ok;
}

PeerRun RunPeer(const QString& program, const QStringList& args) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  PeerRun run;
  if (!p.waitForStarted(10000)) return run;
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished();
    return run;
  }
  run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  run.out = QString::fromLocal8Bit(p.readAll());
  return run;
}

QString TiffInfo(const QString& path) { return RunPeer(QStringLiteral("tiffinfo"), {path}).out; }

::testing::AssertionResult SamePixels(const QString& a, const QString& b) {
  const PeerRun run = RunPeer(QStringLiteral("tiffcmp"), {QStringLiteral("-t"), a, b});
  // With -t tag differences are only listed; differing pixels end with a non-zero status.
  if (run.exitCode == 0 && !run.out.contains(QStringLiteral("Scanline")) && !run.out.contains(QStringLiteral("differ")))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "tiffcmp " << run.exitCode << ": " << run.out.left(600).toStdString();
}

QString ByteOrder(const QString& path) {
  const QString out = RunPeer(QStringLiteral("tiffdump"), {path}).out;
  if (out.contains(QStringLiteral("<little-endian>"))) return QStringLiteral("II");
  if (out.contains(QStringLiteral("<big-endian>"))) return QStringLiteral("MM");
  return QString();
}

QStringList TiffInfoField(const QString& path, const QString& field) {
  QStringList values;
  const QRegularExpression re(QStringLiteral("^\\s*") + QRegularExpression::escape(field) +
                                  QStringLiteral(":\\s*(.*)$"),
                              QRegularExpression::MultilineOption);
  auto it = re.globalMatch(TiffInfo(path));
  while (it.hasNext()) values << it.next().captured(1).trimmed();
  return values;
}
