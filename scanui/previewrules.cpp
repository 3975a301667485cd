#include "scanui/previewrules.h"

#include <QDir>

#include <cstdlib>

#include "platform/codepage.h"
#include "settings/filenames.h"

namespace {

constexpr qsizetype kMaxNameBytes = 252;
constexpr qsizetype kMaxFileSystemName = 255;  // bytes of UTF-8 in one name, with the extension

}  // namespace

int CheckPreviewSaveName(QString& name, const QString& saveFolder) {
  QString n = name.trimmed();
  // A name that is only an image extension names nothing, as in the name lists.
  if (WithoutImageExtension(n).isEmpty()) n.clear();
  if (!n.isEmpty() && !IsNotDeviceName(n)) return 1002;
  if (n.isEmpty()) return 2004;
  if (n.size() > 4) {
    const QString tail = n.right(4).toLower();
    if (tail == QLatin1String(".tif") || tail == QLatin1String(".pdf") || tail == QLatin1String(".xdw")) n.chop(4);
  }
  if (cp932::ByteLength(n) > kMaxNameBytes) return 2005;
  const QString full = saveFolder + QLatin1Char('/') + n;
  if (cp932::ByteLength(full) > kMaxNameBytes || n.toUtf8().size() + 4 > kMaxFileSystemName) return 1021;
  for (QChar c : n)
    if (IsForbiddenFileNameChar(c)) return 1001;
  name = n;
  return 0;
}

PreviewFit PreviewFitTarget(int pageWidth, int pageHeight, int widthMm, int heightMm, int dpi) {
  int tw = widthMm, th = heightMm;
  if (!(widthMm < heightMm && pageWidth < pageHeight)) std::swap(tw, th);
  PreviewFit fit;
  fit.target = QSize(int(tw * dpi / 25.4 + 0.5), int(th * dpi / 25.4 + 0.5));
  const bool notLarger = pageWidth <= fit.target.width() && pageHeight <= fit.target.height();
  const bool close = std::abs(pageWidth - fit.target.width()) <= 200 && std::abs(pageHeight - fit.target.height()) <= 200;
  fit.reduce = !notLarger && !close;
  return fit;
}

PreviewCorrection PreviewCorrectionGeometry(int w, int h, const int m[4], int turnCase) {
  switch (turnCase) {
    case 1: return {QSize(w + m[3] + m[2], h + m[1] + m[0]), QPoint(m[3], m[0])};
    case 2: return {QSize(w + m[3] + m[2], h + m[1] + m[0]), QPoint(m[2], m[1])};
    case 3: return {QSize(w + m[1] + m[0], h + m[3] + m[2]), QPoint(m[1], m[3])};
    default: return {QSize(w + m[0] + m[1], h + m[2] + m[3]), QPoint(m[0], m[2])};
  }
}
