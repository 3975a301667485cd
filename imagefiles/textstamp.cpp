#include "imagefiles/textstamp.h"

#include "imagefiles/imaginghelper.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "imagefiles/imaging/pagerender.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/appstate.h"
#include "settings/saveformat.h"

#include <QFileInfo>
#include <QLocale>

using namespace imaging;

namespace {

constexpr int kTextProcessing = 207;
constexpr int kMsgStampOutside = 2060;

QString Two(int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); }
QString Four(int v) { return QStringLiteral("%1").arg(v, 4, 10, QLatin1Char('0')); }

}  // namespace

void FormatTextStampText(QString& text, const TextStampInput& input, const QString& fileName) {
  const StringPatternRec& r = input.rec;
  text.clear();
  if (r.bText) text = r.Text();
  if (r.bDate) {
    const QDate d = input.time.date();
    const QTime t = input.time.time();
    const QString clock = Two(t.hour()) + u':' + Two(t.minute());
    QString line;
    switch (r.nDateFormat) {
      case 1: line = Two(d.day()) + u'/' + Two(d.month()) + u'/' + Four(d.year()) + u' ' + clock; break;
      case 2: line = Two(d.month()) + u'/' + Two(d.day()) + u'/' + Four(d.year()) + u' ' + clock; break;
      case 3:
        // The program runs with the Japanese locale.
        line = QLocale(QLocale::Japanese, QLocale::Japan).toString(d, QLocale::LongFormat) + u' ' + clock;
        break;
      default: line = Four(d.year()) + u'/' + Two(d.month()) + u'/' + Two(d.day()) + u' ' + clock; break;
    }
    if (!text.isEmpty()) text += u'\n';
    text += line;
  }
  if (r.bFileName) {
    if (!text.isEmpty()) text += u'\n';
    text += fileName;
  }
}

void MakeTextStampFont(const TextStampInput& input, QFont& font, int resolution) {
  font = QFont();
  font.setFamilies({input.rec.FaceName(), QStringLiteral("IPAGothic"), QStringLiteral("IPAPGothic")});
  font.setPixelSize(std::max(1, input.rec.nFontSize * resolution / 400));
  font.setWeight(QFont::Normal);
  font.setStyleStrategy(QFont::PreferAntialias);
}

void CalcTextStampRect(QRect& rect, const TextStampInput& input, const QFontMetrics& metrics, const QString& text,
                       int left, int top, int right, int bottom, int resolution) {
  const int w = right - left;
  // The text's extent, lines broken only at line breaks.
  const QRect extent = metrics.boundingRect(QRect(0, 0, std::max(1, w / 2), 100), Qt::AlignLeft | Qt::AlignTop, text);
  const int cw = extent.width(), ch = extent.height();
  const double perMm = resolution / 25.4;
  const int x = static_cast<int>(input.rec.nOffsetXMm * perMm);
  const int y = static_cast<int>(input.rec.nOffsetYMm * perMm);
  const int h = bottom - top - y;
  switch (input.rec.nCorner) {
    case 1: rect = QRect(w - x - cw, y, cw, ch); break;
    case 2: rect = QRect(x, h - ch, cw, ch); break;
    case 3: rect = QRect(w - x - cw, h - ch, cw, ch); break;
    default: rect = QRect(x, y, cw, ch); break;
  }
}

TextStampResult DrawTextStamp(CImgBitmap& bitmap, const TextStampInput& input, const QString& fileName, int colour,
                              int resolution, const DepthChange& changeDepth) {
  if (!bitmap.IsAllocated()) return TextStampResult::Failed;
  ImgFreeRegion(bitmap);
  QString text;
  FormatTextStampText(text, input, fileName);
  QFont font;
  MakeTextStampFont(input, font, resolution);
  const QFontMetrics metrics(font);
  // The stamp is placed on the page as it is shown.
  const QSize shown = ShownPageSize(bitmap);
  const int width = shown.width(), height = shown.height();
  QRect rect;
  CalcTextStampRect(rect, input, metrics, text, 0, 0, width, height, resolution);
  // The place is checked before anything changes, so a refused stamp leaves the page as it was.
  if (!QRect(0, 0, width, height).contains(rect)) return TextStampResult::NotFitted;
  // Depth: red on a grey page and grey on a red-black page need colour; other coloured text on
  // a 1-bit page takes an 8-bit page with the palette of the text's kind.
  if (colour != STAMP_BLACK && bitmap.BitsPerPixel() != 24) {
    const bool grey = IsGrayPage(bitmap), redBlack = IsRedBlackPage(bitmap);
    const int depth = ((colour == STAMP_RED && grey) || (colour == STAMP_GREY && redBlack)) ? 24 : 8;
    if (depth != bitmap.BitsPerPixel()) {
      const std::vector<RGBQUAD> palette = colour == STAMP_GREY ? CreateGrayPalette() : CreateRedBlackPalette();
      const std::vector<RGBQUAD>* with = depth == 8 ? &palette : nullptr;
      if ((changeDepth ? changeDepth(bitmap, depth, with) : ImgColorRes(bitmap, depth, 0, with)) != IMG_SUCCESS)
        return TextStampResult::Failed;
    }
  }
  const QColor ink = colour == STAMP_RED ? QColor(255, 0, 0) : colour == STAMP_GREY ? QColor(0x80, 0x80, 0x80)
                                                                                   : QColor(0, 0, 0);
  // The text is laid out upright on the shown page, then each of its pixels goes where the
  // page's orientation stores that pixel of the shown page.
  QImage upright(rect.size(), QImage::Format_ARGB32_Premultiplied);
  if (upright.isNull()) return TextStampResult::Failed;
  upright.fill(Qt::transparent);
  {
    QPainter p(&upright);
    p.translate(-rect.topLeft());
    p.setFont(font);
    p.setPen(ink);
    const int corner = input.rec.nCorner;
    const Qt::Alignment align = (corner == 1 || corner == 3) ? Qt::AlignRight : Qt::AlignLeft;
    p.drawText(rect, align | Qt::AlignTop, text);
  }
  const QRect stored = ShownToStoredRect(bitmap, rect);
  QImage placed(stored.size(), QImage::Format_ARGB32_Premultiplied);
  if (placed.isNull()) return TextStampResult::Failed;
  for (int y = 0; y < rect.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(upright.constScanLine(y));
    for (int x = 0; x < rect.width(); ++x) {
      const QPoint at = ShownToStoredRect(bitmap, QRect(rect.left() + x, rect.top() + y, 1, 1)).topLeft() - stored.topLeft();
      reinterpret_cast<QRgb*>(placed.scanLine(at.y()))[at.x()] = line[x];
    }
  }
  CImgPainter painter(bitmap, stored);
  if (!painter.IsValid()) return TextStampResult::Failed;
  painter.painter().setCompositionMode(QPainter::CompositionMode_Source);
  painter.painter().drawImage(stored.topLeft(), placed);
  painter.End();
  return TextStampResult::Drawn;
}

int StampTextOnBitmap(CImgBitmap& bitmap, const QString& path, int colour) {
  return StampTextOnBitmap(bitmap, path, colour, StringPatternRec::FromImage(theAppState().m_patternRecViewer),
                           QDateTime::currentDateTime());
}

namespace {
// The stamp of `path`'s file name at the resolution the page is shown with; one that would leave
// the page is refused with message 2060.
TextStampResult StampWithRefusal(CImgBitmap& bitmap, const QString& path, int colour, const StringPatternRec& rec,
                                 const QDateTime& time) {
  const TextStampResult result = DrawTextStamp(bitmap, TextStampInput{time, rec}, QFileInfo(path).fileName(), colour,
                                               ShownResolution(bitmap.m_nXResolution));
  if (result == TextStampResult::NotFitted) AfxMessageBox(kMsgStampOutside, 0);
  return result;
}
}  // namespace

int StampTextOnBitmap(CImgBitmap& bitmap, const QString& path, int colour, const StringPatternRec& rec,
                      const QDateTime& time) {
  return StampWithRefusal(bitmap, path, colour, rec, time) == TextStampResult::Drawn ? 1 : 0;
}

int StampTextOnAllPages(IProgressControl* progress, const QString& path, const QString& namePath, int colour,
                        StampRunFailure* failure) {
  StampRunFailure why = StampRunFailure::None;
  const auto finish = [&](int result) {
    if (failure) *failure = why;
    return result;
  };
  // A page that cannot be held is a memory fault; every other load or save failure is the file's.
  const auto faultOf = [](int rc) {
    return rc == IMG_ERR_NO_MEMORY || rc == IMG_ERR_PAGE_TOO_LARGE ? StampRunFailure::NoMemory
                                                                   : StampRunFailure::FileFault;
  };
  const int pages = GetImagePageCount(path);
  if (pages <= 0) {
    why = StampRunFailure::FileFault;
    return finish(0);
  }
  IUIServices& ui = UIServices();
  ui.SetStatusText(LoadStringRes(kTextProcessing));
  ui.SetProgressRange(pages);
  const bool motorola = theAppState().m_bTiffByteOrderIntel == 0;
  const StringPatternRec viewerStamp = StringPatternRec::FromImage(theAppState().m_patternRecViewer);
  for (int k = 1; k <= pages && why == StampRunFailure::None; ++k) {
    ui.SetProgressPos(k - 1);
    FILEINFO info;
    CImgBitmap page;
    if (const int rc = ImgFileInfo(path, info, k); rc != IMG_SUCCESS) {
      why = faultOf(rc);
      break;
    }
    if (progress) {
      progress->SetRange(0, static_cast<int>(info.height));
      progress->SetPos(0);
    }
    if (const int rc = ImgLoadFile(path, page, info.bitsPerPixel, 0x43, {}, k); rc != IMG_SUCCESS) {
      why = faultOf(rc);
      break;
    }
    const TextStampResult stamped = StampWithRefusal(page, namePath, colour, viewerStamp, QDateTime::currentDateTime());
    if (stamped != TextStampResult::Drawn) {
      // Drawing fails only when the deeper page or the painter on it cannot be had.
      why = stamped == TextStampResult::NotFitted ? StampRunFailure::NotFitted : StampRunFailure::NoMemory;
      break;
    }
    const bool grey = IsGrayPage(page);
    const int format = GetSaveFileFormat(path, page.BitsPerPixel(), IsRedBlackPage(page));
    const SAVEOPTIONS options{k, SAVE_REPLACE_PAGE | (motorola ? SAVE_MOTOROLA : 0u) | (grey ? SAVE_GRAY : 0u)};
    if (const int rc = ImgSaveFile(path, page, format, page.BitsPerPixel(), GetJpegQFactor(), grey ? SAVEFLAG_GRAY : 0,
                                   {}, options);
        rc != IMG_SUCCESS)
      why = faultOf(rc);
  }
  if (progress) progress->SetPos(0);
  ui.SetProgressPos(0);
  ui.SetProgressRange(-1);
  ui.SetStatusText(QString());
  return finish(why == StampRunFailure::None ? 1 : 0);
}
