#include "settings/saveformat.h"

#include <span>

#include "settings/appstate.h"

namespace {

constexpr int kUncompressedTiff = 3;
constexpr int kJpeg = 10;

// Codes by setting value, one table per format and kind of page.
constexpr int kTiffBitonal[] = {3, 25, 87, 27, 28, 29};
constexpr int kTiffRedBlack[] = {3, 87};
constexpr int kTiffGray[] = {3, 87, 17, 11};
constexpr int kPdfBitonal[] = {149};
constexpr int kPdfRedBlack[] = {179};
constexpr int kPdfGray[] = {179, 150};
constexpr int kXdwBitonal[] = {29};
constexpr int kXdwRedBlack[] = {87};
constexpr int kXdwGray[] = {11};

int Pick(std::span<const int> codes, int setting) {
  return setting >= 0 && static_cast<size_t>(setting) < codes.size() ? codes[setting] : kUncompressedTiff;
}

struct Rows {
  std::span<const int> bitonal, redBlack, gray;
  int bitonalSetting, redBlackSetting, graySetting;
};

int Choose(const Rows& rows, int bitsPerPixel, bool isRedBlack) {
  if (bitsPerPixel == 1) return Pick(rows.bitonal, rows.bitonalSetting);
  if (bitsPerPixel == 8 && isRedBlack) return Pick(rows.redBlack, rows.redBlackSetting);
  if (bitsPerPixel >= 8) return Pick(rows.gray, rows.graySetting);
  return kUncompressedTiff;
}

QString Suffix(const QString& path) { return path.right(3).toUpper(); }

}  // namespace

int IsSupportedImageFile(const QString& path) {
  const QString s = Suffix(path);
  return s == u"TIF" || s == u"XDW" || s == u"PDF" || s == u"JPG" ? 1 : 0;
}

int GetSaveFileFormat(const QString& path, const CAppState& st, int bitsPerPixel, bool isRedBlack) {
  const QString s = Suffix(path);
  if (s == u"TIF")
    return Choose({kTiffBitonal, kTiffRedBlack, kTiffGray, st.m_nTiffCompression, st.m_nTiffCompressionIndex,
                   st.m_nTiffCompressionGray},
                  bitsPerPixel, isRedBlack);
  if (s == u"PDF")
    return Choose({kPdfBitonal, kPdfRedBlack, kPdfGray, st.m_nPdfCompression, st.m_nPdfCompressionIndex,
                   st.m_nPdfCompressionGray},
                  bitsPerPixel, isRedBlack);
  if (s == u"JPG") return kJpeg;
  if (s == u"XDW")
    return Choose({kXdwBitonal, kXdwRedBlack, kXdwGray, st.m_nXdwCompression, st.m_nXdwCompressionIndex,
                   st.m_nXdwCompressionGray},
                  bitsPerPixel, isRedBlack);
  return kUncompressedTiff;
}

int GetSaveFileFormat(const QString& path, int bitsPerPixel, bool isRedBlack) {
  return GetSaveFileFormat(path, theAppState(), bitsPerPixel, isRedBlack);
}

int GetJpegQFactor(const CAppState& settings) {
  switch (settings.m_nJpegQuality) {
    case 10: return 100;
    case 40: return 80;
    case 80: return 40;
    case 100: return 10;
    default: return 60;
  }
}

int GetJpegQFactor() { return GetJpegQFactor(theAppState()); }
