#include "controls/mylistctrl.h"

#include <QHeaderView>

CMyListCtrl::CMyListCtrl(QWidget* parent) : CListCtrl(parent) {}

bool CMyListCtrl::GetCellRect(int nItem, int nSubItem, QRect& rect) const {
  if (nSubItem != 0) return GetSubItemRect(nItem, nSubItem, LVIR_BOUNDS, rect);
  if (GetColumnCount() == 1) return GetItemRect(nItem, rect, LVIR_BOUNDS);
  QRect column1, row;
  if (!GetSubItemRect(nItem, 1, LVIR_BOUNDS, column1) || !GetItemRect(nItem, row, LVIR_BOUNDS)) return false;
  rect = row;
  if (!column1.isEmpty()) rect.setRight(column1.left() - 1);
  return true;
}

void CMyListCtrl::OnCustomDraw(QPainter& painter, int nItem, int nSubItem, const QRect& cell) {
  DrawPlainCell(painter, nItem, nSubItem, cell);
}
