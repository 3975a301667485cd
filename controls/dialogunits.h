#pragma once
// Dialog units: the coordinates of the dialog templates. A horizontal unit is a quarter of the
// dialog font's average character width, a vertical unit an eighth of its height; conversions
// round to the nearest pixel. A template rectangle (x, y, cx, cy) is converted corner by
// corner, so neighbouring controls stay adjacent.

#include <QFont>
#include <QString>
#include <QRect>

class QWidget;

class CDialogUnits {
 public:
  // Base units in pixels: average character width and character height.
  CDialogUnits(int baseX, int baseY) : m_baseX(baseX), m_baseY(baseY) {}
  // The base units of `font`: the average width of the 52 Latin letters and the line height.
  static CDialogUnits ForFont(const QFont& font);
  // The base units of the widget's font (the application font without a widget).
  static CDialogUnits ForWidget(const QWidget* widget);

  int BaseX() const { return m_baseX; }
  int BaseY() const { return m_baseY; }
  int X(int units) const;
  int Y(int units) const;
  QSize Size(int cx, int cy) const { return {X(cx), Y(cy)}; }
  QRect Rect(int x, int y, int cx, int cy) const;
  // Places `widget` at the template rectangle (x, y, cx, cy).
  void Place(QWidget* widget, int x, int y, int cx, int cy) const;

 private:
  int m_baseX;
  int m_baseY;
};

// The width in pixels of `text` in the font of `dialog` (the application font without one).
int GetDlgTextWidth(const QString& text, const QWidget* dialog);
