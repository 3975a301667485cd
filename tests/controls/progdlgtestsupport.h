#pragma once
// What of the processing box reached the screen: the screen's copy of its window, not a fresh
// rendering of the widget, so a box that was never drawn is found out.

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include "controls/progdlg.h"

// True when `box` is exposed and the screen shows it drawn: mostly the window's own colour (not
// black), its text in dark pixels, and its bar in the bar's own colours.
inline bool ProcessingBoxOnScreen(const CProgDlg& box) {
  if (!box.isVisible() || !box.windowHandle() || !box.windowHandle()->isExposed()) return false;
  const QImage shot = box.screen()->grabWindow(box.winId()).toImage();
  if (shot.size() != box.size()) return false;
  const QRgb window = box.palette().color(QPalette::Window).rgb() & 0xFFFFFF;
  int plain = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) plain += (shot.pixel(x, y) & 0xFFFFFF) == window;
  if (plain < shot.width() * shot.height() / 2) return false;
  const QLabel* text = box.findChild<QLabel*>();
  if (!text) return false;
  int dark = 0;
  const QRect textArea = text->geometry().intersected(shot.rect());
  for (int y = textArea.top(); y <= textArea.bottom(); ++y)
    for (int x = textArea.left(); x <= textArea.right(); ++x) dark += qGray(shot.pixel(x, y)) < 128;
  if (dark < 20) return false;
  // The bar as it painted itself last (the work may have moved it since): its own colours only.
  const CMyProgressCtrl* bar = box.Progress();
  const QRect barArea = bar->geometry().intersected(shot.rect());
  const QRgb ground = bar->palette().color(QPalette::Button).rgb() & 0xFFFFFF;
  const QRgb highlight = bar->palette().color(QPalette::Highlight).rgb() & 0xFFFFFF;
  for (int y = barArea.top(); y <= barArea.bottom(); ++y)
    for (int x = barArea.left(); x <= barArea.right(); ++x)
      if (const QRgb c = shot.pixel(x, y) & 0xFFFFFF; c != ground && c != highlight) return false;
  return true;
}
