#include "viewer/viewerresources.h"

#include "viewer/viewercommands.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPixmap>

namespace {

QPixmap CursorPixmap() {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  return pm;
}

void DrawHand(QPainter& p, bool closed) {
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::white);
  const int fingerTop = closed ? 12 : 6;
  for (int i = 0; i < 4; ++i) p.drawRoundedRect(QRect(9 + i * 4, fingerTop + (i == 0 || i == 3 ? 2 : 0), 4, 12), 2, 2);
  p.drawRoundedRect(QRect(8, 14, 17, 12), 4, 4);
  if (!closed) p.drawRoundedRect(QRect(4, 15, 5, 9), 2, 2);
}

void DrawCross(QPainter& p, int mark) {
  p.setPen(QPen(Qt::white, 3));
  p.drawLine(15, 2, 15, 28);
  p.drawLine(2, 15, 28, 15);
  p.setPen(QPen(Qt::black, 1));
  p.drawLine(15, 2, 15, 28);
  p.drawLine(2, 15, 28, 15);
  if (mark) {
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(20, 24, 28, 24);
    if (mark > 0) p.drawLine(24, 20, 24, 28);
  }
}

}  // namespace

QCursor ViewerCursor(int id) {
  QPixmap pm = CursorPixmap();
  QPainter p(&pm);
  switch (id) {
    case 317: DrawHand(p, true); p.end(); return QCursor(pm, 16, 16);
    case 318: DrawHand(p, false); p.end(); return QCursor(pm, 16, 16);
    case 401: DrawCross(p, 0); break;
    case 402: DrawCross(p, -1); break;
    case 403: DrawCross(p, 1); break;
    default: p.end(); return QCursor(Qt::ArrowCursor);
  }
  p.end();
  return QCursor(pm, 15, 15);
}

namespace {
QAction* Item(QMenu* m, const QString& text, int command) {
  QAction* a = m->addAction(text);
  a->setData(command);
  return a;
}
}  // namespace

QAction* FindMenuCommand(QMenu* menu, int command) {
  for (QAction* a : menu->actions()) {
    if (a->menu()) {
      if (QAction* found = FindMenuCommand(a->menu(), command)) return found;
    } else if (a->data().toInt() == command && !a->isSeparator()) {
      return a;
    }
  }
  return nullptr;
}

QMenu* ViewerMenu(int id, QWidget* parent) {
  auto* m = new QMenu(parent);
  m->setObjectName(QString::number(id));
  switch (id) {
    case 318:
      Item(m, QStringLiteral("このページを表示"), ID_THUMB_SHOWPAGE);
      m->addSeparator();
      Item(m, QStringLiteral("小 (64×64)"), ID_THUMB_SMALL)->setCheckable(true);
      Item(m, QStringLiteral("中 (128×128)"), ID_THUMB_MEDIUM)->setCheckable(true);
      Item(m, QStringLiteral("大 (192×192)"), ID_THUMB_LARGE)->setCheckable(true);
      m->addSeparator();
      Item(m, QStringLiteral("高解像度表示"), ID_THUMB_HIGHRES)->setCheckable(true);
      break;
    case 319:
      Item(m, QStringLiteral("キャンセル"), ID_LINE_CANCEL);
      Item(m, QStringLiteral("実行"), ID_LINE_EXECUTE);
      break;
    case 320:
      Item(m, QStringLiteral("水平線を指定して補正"), ID_DESKEW_LINE);
      Item(m, QStringLiteral("角度を指定して補正"), ID_DESKEW_ANGLE);
      break;
    case 379:
    case 380: {
      Item(m, QStringLiteral("拡大"), ID_ZOOM_IN);                      // 0
      Item(m, QStringLiteral("縮小"), ID_ZOOM_OUT);                     // 1
      Item(m, QStringLiteral("全体表示"), ID_ZOOM_FIT);                 // 2
      Item(m, QStringLiteral("範囲を指定して拡大"), ID_ZOOM_RECT);      // 3
      m->addSeparator();                                                // 4
      QMenu* image = m->addMenu(QStringLiteral("画像"));                // 5
      Item(image, QStringLiteral("左90度回転"), ID_TURN_LEFT);
      Item(image, QStringLiteral("右90度回転"), ID_TURN_RIGHT);
      Item(image, QStringLiteral("180度回転"), ID_TURN_180);
      Item(image, QStringLiteral("自動傾き補正"), ID_AUTO_DESKEW);
      Item(image, QStringLiteral("ノイズ除去"), ID_DESPECKLE);
      QMenu* gradation = m->addMenu(QStringLiteral("表示方法"));        // 6
      Item(gradation, QStringLiteral("細線強調"), ID_DISPLAY_FINE)->setCheckable(true);
      Item(gradation, QStringLiteral("階調表示"), ID_DISPLAY_GRAY)->setCheckable(true);
      Item(m, QStringLiteral("高解像度表示"), ID_HIGHRES_DISPLAY)->setCheckable(true);  // 7
      QMenu* pages = m->addMenu(QStringLiteral("ページ移動"));          // 8
      Item(pages, QStringLiteral("先頭ページ"), ID_PAGE_FIRST);
      Item(pages, QStringLiteral("前ページ"), ID_PAGE_PREV);
      Item(pages, QStringLiteral("次ページ"), ID_PAGE_NEXT);
      Item(pages, QStringLiteral("最終ページ"), ID_PAGE_LAST);
      QMenu* edit = m->addMenu(QStringLiteral("編集"));                 // 9
      Item(edit, QStringLiteral("元に戻す"), ID_EDIT_UNDO);
      Item(edit, QStringLiteral("切り取り"), ID_EDIT_CUT);
      Item(edit, QStringLiteral("コピー"), ID_EDIT_COPY);
      Item(edit, QStringLiteral("貼り付け"), ID_EDIT_PASTE);
      Item(edit, QStringLiteral("削除"), ID_EDIT_DELETE);
      if (id == 379) {
        QMenu* hatch = m->addMenu(QStringLiteral("網掛け"));            // 10
        Item(hatch, QStringLiteral("網掛け実行"), ID_HATCH);
        QMenu* patterns = hatch->addMenu(QStringLiteral("パターン"));
        const char* names[] = {"黒　斜線", "黒　縦線", "黒　横線", "赤　斜線", "赤　縦線", "赤　横線"};
        for (int i = 0; i < 6; ++i) Item(patterns, QString::fromUtf8(names[i]), ID_PATTERN_FIRST + i)->setCheckable(true);
        QMenu* text = m->addMenu(QStringLiteral("文字入れ"));           // 11
        Item(text, QStringLiteral("文字入れ実行"), ID_STAMP_TEXT);
        Item(text, QStringLiteral("文字入れ設定..."), ID_STAMP_SETTINGS);
        QMenu* colours = text->addMenu(QStringLiteral("文字色"));
        Item(colours, QStringLiteral("黒"), ID_TEXT_BLACK)->setCheckable(true);
        Item(colours, QStringLiteral("赤"), ID_TEXT_RED)->setCheckable(true);
        Item(colours, QStringLiteral("グレー"), ID_TEXT_GRAY)->setCheckable(true);
        QMenu* colour = m->addMenu(QStringLiteral("色変換"));           // 12
        Item(colour, QStringLiteral("白黒に変換"), ID_TO_BLACKWHITE);
        Item(colour, QStringLiteral("白赤に変換"), ID_TO_WHITERED);
      }
      break;
    }
    default: break;
  }
  return m;
}

namespace {
constexpr int kSmallestFittedPixels = 6;

// The font, `font` or a smaller size of it, at which `text` is whole inside `box` on `device`
// when drawn with `flags` and Qt::TextWordWrap. The smallest size tried when nothing fits.
QFont FitTextToBox(const QFont& font, const QRectF& box, int flags, const QString& text, QPaintDevice* device) {
  flags &= ~Qt::TextWordWrap;
  const int size = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
  QFont fitted = font;
  auto whole = [&](int pixels, int lineFlags) {
    fitted.setPixelSize(pixels);
    const QFontMetricsF metrics(fitted, device);
    const QRectF laidOut = metrics.boundingRect(box, flags | lineFlags, text);
    return laidOut.width() <= box.width() && laidOut.height() <= box.height();
  };
  // One line, somewhat smaller, reads best; a longer text is wrapped over lines at the full size,
  // and made smaller only where even that is too long for the box.
  for (int pixels = size; pixels * 4 >= size * 3; --pixels)
    if (whole(pixels, Qt::TextSingleLine)) return fitted;
  for (int pixels = size; pixels > kSmallestFittedPixels; --pixels)
    if (whole(pixels, Qt::TextWordWrap)) return fitted;
  fitted.setPixelSize(kSmallestFittedPixels);
  return fitted;
}

}  // namespace

QString ViewerBitmapText(int id) {
  switch (id) {
    case 386: return QStringLiteral("ファイルを開けませんでした。");
    case 387: return QStringLiteral("このファイルは表示できません。");
    case 385: return QStringLiteral("この画像は表示できません。");
    case 395: return QStringLiteral("表示可能な画像ファイルが存在しません。");
    default: return QString();
  }
}

QImage ViewerIcon400() {
  QImage icon(32, 32, QImage::Format_ARGB32);
  icon.fill(Qt::transparent);
  QPainter p(&icon);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(QColor(255, 255, 224));
  p.drawRect(6, 2, 20, 27);
  p.setPen(QPen(QColor(64, 64, 64), 1));
  for (int y = 8; y < 26; y += 4) p.drawLine(10, y, 22, y);
  return icon;
}

QFont ViewerBitmapTextFont(int id, QPaintDevice* device) {
  QFont font = QGuiApplication::font();
  font.setPixelSize(20);
  font.setBold(false);
  // The message is whole whatever the font and the screen's scale: a font whose glyphs are wide,
  // or a longer text, is wrapped or drawn smaller instead of being cut at the box's edge.
  return FitTextToBox(font, kViewerBitmapTextBox, kViewerBitmapTextFlags, ViewerBitmapText(id), device);
}

QImage ViewerBitmap(int id, qreal devicePixelRatio) {
  const QString text = ViewerBitmapText(id);
  if (text.isEmpty()) return QImage();
  // Drawn at the screen's own pixels, the bitmap keeping its size in widget pixels.
  const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
  QImage image(qRound(kViewerBitmapSize.width() * ratio), qRound(kViewerBitmapSize.height() * ratio),
               QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 2));
  p.setBrush(QColor(255, 255, 0));
  p.drawPolygon(QPolygon({QPoint(49, 14), QPoint(84, 80), QPoint(14, 80)}));
  QFont font = p.font();
  font.setPixelSize(34);
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRect(14, 30, 70, 50), Qt::AlignCenter, QStringLiteral("!"));
  p.setFont(ViewerBitmapTextFont(id, &image));
  p.drawText(kViewerBitmapTextBox, kViewerBitmapTextFlags, text);
  p.end();
  // 16 colours, as the bitmaps were drawn.
  QImage shown = image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither).convertToFormat(QImage::Format_RGB32);
  shown.setDevicePixelRatio(ratio);
  return shown;
}
