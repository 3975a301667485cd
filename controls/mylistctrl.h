#pragma once
// The program's standard report list: striped rows (row 0 tinted), the system highlight for
// selected rows while the list has the focus and a lighter one while it has not, disabled
// text in grey, multi-line texts on one line and over-long texts ending in "...". It holds no
// application data; the owner fills it with the list operations of CListCtrl.

#include "controls/listctrl.h"

class CMyListCtrl : public CListCtrl {
  Q_OBJECT
 public:
  explicit CMyListCtrl(QWidget* parent = nullptr);

  // The rectangle of one cell: column 0 ends where column 1 begins.
  bool GetCellRect(int nItem, int nSubItem, QRect& rect) const;

  void OnCustomDraw(QPainter& painter, int nItem, int nSubItem, const QRect& cell) override;
};
