#pragma once
// Shared by the list-control tests: a shown window holding one list with a fixed palette and
// font, grabs of the list's viewport, and an owner that records the registered messages it
// receives.

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <vector>

#include "controls/listctrl.h"
#include "platform/messages.h"

constexpr COLORREF kTestHighlight = RGB(51, 153, 255);

// A window that receives registered messages and remembers them.
class CRecordingOwner : public QWidget, public CMessageTarget {
 public:
  struct Message {
    unsigned id;
    WPARAM wParam;
    LPARAM lParam;
  };
  QObject* MessageObject() override { return this; }
  // Records `id` and answers `result`.
  void Record(unsigned id, LRESULT result = 0) {
    OnMessage(id, [this, id, result](WPARAM w, LPARAM l) {
      messages.push_back({id, w, l});
      return result;
    });
  }
  int Count(unsigned id) const {
    int n = 0;
    for (const Message& m : messages) n += m.id == id;
    return n;
  }
  std::vector<Message> messages;
};

// Puts `list` into a shown, active window with a second focusable widget, a fixed palette
// and a fixed font, so that grabs are the same on every machine.
inline void ShowInWindow(CRecordingOwner& window, CListCtrl& list, QSize size = QSize(320, 200)) {
  QPalette pal = window.palette();
  pal.setColor(QPalette::Highlight, ToQColor(kTestHighlight));
  pal.setColor(QPalette::HighlightedText, Qt::white);
  pal.setColor(QPalette::Text, Qt::black);
  pal.setColor(QPalette::Base, Qt::white);
  window.setPalette(pal);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(12);
  window.setFont(font);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  list.setParent(&window);
  layout->addWidget(&list);
  auto* other = new QLineEdit(&window);
  other->setObjectName(QStringLiteral("other"));
  layout->addWidget(other);
  window.resize(size);
  window.show();
  window.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window, 30000));
}

inline QImage GrabViewport(CListCtrl& list) { return list.viewport()->grab().toImage(); }
inline COLORREF PixelAt(const QImage& image, QPoint pt) { return FromQColor(image.pixelColor(pt)); }

// Colours found in `area` of `image`.
inline std::vector<COLORREF> ColoursIn(const QImage& image, const QRect& wanted) {
  const QRect area = wanted & image.rect();
  std::vector<COLORREF> out;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const COLORREF c = PixelAt(image, QPoint(x, y));
      if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    }
  return out;
}

// Whether some colour of `colours` lies within `tolerance` of `target` in every component (text
// is smoothed, so its strokes rarely hit the pen colour exactly).
inline bool HasColourNear(const std::vector<COLORREF>& colours, COLORREF target, int tolerance = 60) {
  const QColor t = ToQColor(target);
  for (COLORREF c : colours) {
    const QColor q = ToQColor(c);
    if (std::abs(q.red() - t.red()) <= tolerance && std::abs(q.green() - t.green()) <= tolerance &&
        std::abs(q.blue() - t.blue()) <= tolerance)
      return true;
  }
  return false;
}

// The left- and rightmost columns of `area` holding a pixel other than `background`; (-1, -1)
// when none does.
inline std::pair<int, int> InkSpan(const QImage& image, const QRect& area, COLORREF background) {
  int lo = -1, hi = -1;
  for (int x = area.left(); x <= area.right(); ++x)
    for (int y = area.top(); y <= area.bottom(); ++y)
      if (PixelAt(image, QPoint(x, y)) != background) {
        if (lo < 0) lo = x;
        hi = x;
        break;
      }
  return {lo, hi};
}
