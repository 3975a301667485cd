#pragma once
// A flat header with a sort arrow, per-item width limits, a check-box area in each item
// (16 pixels from 8 pixels right of the item's left edge) and, with the drag-drop style,
// column dragging with a floating image of the item and a red drop marker between the
// columns. And the flat list: a report list that uses this header and draws its cells as the
// standard list does, showing the sort arrow on the column last clicked.
//
// Reports go to the nearest CMessageTarget at or above the list's parent (the window that
// holds the list):
//   WM_FLISTCTRL_CHECKBOX_CLICKED (0, item) after a press in an item's check-box area;
//   WM_FLISTCTRL_HEADER_CLICKED (0, item) on a release outside it when no drag took place;
//   WM_FLISTCTRL_DRAG_HEADER (0, item) after a column drag ended.
// The check-box state is the item's owner word (kHeaderParamRole): 1 unchecked, 2 checked;
// the owner shows it, usually through the item's image.

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <vector>

#include "controls/headerctrl.h"
#include "controls/listctrl.h"

// Header styles.
enum : unsigned { HDS_DRAGDROP = 0x40 };
// Hit-test flags.
enum : unsigned { HHT_ONHEADER = 0x2, HHT_ONDIVIDER = 0x4 };
// Extension style of an item that keeps its width.
enum : unsigned { HDIS_FIXEDWIDTH = 4 };

struct _HDITEMEX {
  unsigned nStyle = 0;
  int iMinWidth = 0;
  int iMaxWidth = -1;
};

class CFlatHeaderCtrl;

// The floating image of the dragged item.
class CFHDragWnd : public QWidget {
 public:
  CFHDragWnd(CFlatHeaderCtrl* header, int iItem, QSize size);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CFlatHeaderCtrl* m_pFlatHeaderCtrl;
  int m_iItem;
};

// The drop marker: two arrows, above and below the header, pointing at the gap.
class CFHDropWnd : public QWidget {
 public:
  CFHDropWnd(COLORREF color, int iHeight);
  int m_iHeight;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  COLORREF m_color;
};

class CFlatHeaderCtrl : public CHeaderCtrl, public CHeaderHooks {
  Q_OBJECT
 public:
  explicit CFlatHeaderCtrl(QWidget* parent = nullptr);
  ~CFlatHeaderCtrl() override;

  unsigned GetStyle() const { return m_dwStyle; }
  void ModifyStyle(unsigned remove, unsigned add) { m_dwStyle = (m_dwStyle & ~remove) | add; }

  bool GetItemEx(int iItem, _HDITEMEX& hie) const;
  // Sets an item's width limits and style (HDIS_FIXEDWIDTH keeps its width).
  bool SetItemEx(int iItem, const _HDITEMEX& hie);
  // The item's owner word (its check-box state: 1 unchecked, 2 checked).
  int GetItemParam(int iItem) const;
  bool SetItemParam(int iItem, int lParam);

  // The box is the owner word's (1 unchecked, 2 checked); a click flips it and tells the holder.
  int GetItemCheckState(int iItem) const override;
  bool ClickCheckbox(int iItem) override;

  // The item at `pt` (header coordinates), -1 none, and HHT_* flags.
  int HitTest(QPoint pt, unsigned* flags) const;
  // Shows the drop marker at drop position `order` (0 .. item count); outside that range it
  // goes. Returns the position kept.
  int SetHotDivider(int order);
  // The drop position for a global point over the header or the list's columns; -1 none.
  int DropPositionAt(QPoint global) const;

  // Asked when a drag starts and ends; true vetoes (no image, no reordering).
  std::function<bool(int iItem)> m_onBeginDrag;
  std::function<bool(int iItem)> m_onEndDrag;

  void DrawItem(QPainter& painter, QRect rect, int iItem, bool bSort, bool bSortAscending);

  QSize m_sizeArrow{8, 8};
  int m_iHotIndex = -1;
  int m_iHotOrder = 0;
  bool m_bHotItemResizable = true;
  unsigned m_nHotFlags = 0;
  bool m_bResizing = false;
  int m_iHotDivider = -1;
  COLORREF m_crHotDivider = 0x0000FF;
  CFHDropWnd* m_pDropWnd = nullptr;
  bool m_bDragging = false;
  CFHDragWnd* m_pDragWnd = nullptr;
  Qt::MouseButtons m_nClickFlags;
  QPoint m_ptClickPoint;
  bool m_bSortAscending = false;
  int m_iSortColumn = -1;
  std::vector<_HDITEMEX> m_arrayHdrItemEx;

 protected:
  void DrawItem(QPainter& painter, QRect rect, int iItem) override;
  void DrawItemOverlay(QPainter& painter, const QRect& itemRect, int iItem) override;
  COLORREF TextColor() const override;
  void setModel(QAbstractItemModel* model) override;
  void OnItemInserted(int iItem) override;
  void OnItemDeleted(int iItem) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QRect CheckArea(int iItem) const;
  // A press in an item's check-box area: a box there flips, and the holder hears of the press.
  void PressCheckArea(int iItem);
  void SendToHolder(unsigned id, int iItem);
  void Drag(QPoint global);
  void EndDrag();
  void AutoScroll();
  void OnSectionResized(int logical, int oldSize, int newSize);
  void ApplyResizeModes();

  unsigned m_dwStyle = 0;
  QTimer m_scrollTimer;
  QElapsedTimer m_scrollSince;
  int m_nScrollStep = 0;
};

class CFlatListCtrl : public CListCtrl {
  Q_OBJECT
 public:
  explicit CFlatListCtrl(QWidget* parent = nullptr);
  CFlatHeaderCtrl* GetHeaderCtrl() const { return m_wndFlatHeader; }
  void OnCustomDraw(QPainter& painter, int nItem, int nSubItem, const QRect& cell) override;

 protected:
  // Rows striped and the bands continued below them, as every list; a list without rows is
  // plain, not ruled.
  void PaintBackground(QPainter& painter, const QRect& area) override;

 private:
  void OnColumnClick(int nColumn);
  CFlatHeaderCtrl* m_wndFlatHeader;
};
