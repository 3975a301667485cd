#include "controls/dialogunits.h"

#include <QApplication>
#include <QFontMetrics>
#include <QWidget>
#include <cmath>

namespace {

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c) {
  const long long p = static_cast<long long>(a) * b;
  const long long q = (std::llabs(p) + c / 2) / c;
  return static_cast<int>(p < 0 ? -q : q);
}

}  // namespace

CDialogUnits CDialogUnits::ForFont(const QFont& font) {
  const QFontMetrics fm(font);
  const int letters = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {std::max(1, (letters / 26 + 1) / 2), std::max(1, fm.height())};
}

CDialogUnits CDialogUnits::ForWidget(const QWidget* widget) {
  return ForFont(widget ? widget->font() : QApplication::font());
}

int CDialogUnits::X(int units) const { return MulDiv(units, m_baseX, 4); }
int CDialogUnits::Y(int units) const { return MulDiv(units, m_baseY, 8); }

QRect CDialogUnits::Rect(int x, int y, int cx, int cy) const {
  const QPoint topLeft(X(x), Y(y));
  return {topLeft, QPoint(X(x + cx), Y(y + cy)) - QPoint(1, 1)};
}

void CDialogUnits::Place(QWidget* widget, int x, int y, int cx, int cy) const {
  if (widget) widget->setGeometry(Rect(x, y, cx, cy));
}

int GetDlgTextWidth(const QString& text, const QWidget* dialog) {
  return QFontMetrics(dialog ? dialog->font() : QApplication::font()).horizontalAdvance(text);
}
