#pragma once
// The report list that every list control of the program is built on: rows of texts under a
// header, with the list-control operations the windows use (columns, rows, texts, item data,
// selection and focus, item rectangles, hit tests, scrolling). Rows are items of a QTreeWidget
// without branches; a delegate hands every cell to the list's own drawing (`OnCustomDraw`),
// and the background under and below the rows is striped before the rows are drawn, so an
// empty or short list still looks ruled.
//
// Row and column indices are logical (insertion) indices; an index out of range makes an
// operation fail with its failure value. GUI thread only.

#include <QColor>
#include <QPointer>
#include <QTreeWidget>
#include <cstdint>
#include <vector>

#include "platform/messages.h"

using COLORREF = uint32_t;

// Colour values as the system stores them: red in the low byte, blue in the third.
constexpr COLORREF RGB(int r, int g, int b) {
  return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}
inline QColor ToQColor(COLORREF cr) { return QColor(cr & 0xFF, (cr >> 8) & 0xFF, (cr >> 16) & 0xFF); }
inline COLORREF FromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

// Item states.
enum : unsigned { LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2 };
// Column justification (the header item's format & 3).
enum : int { LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2 };
// GetNextItem flags.
enum : int { LVNI_ALL = 0, LVNI_FOCUSED = 1, LVNI_SELECTED = 2 };
// Rectangle kinds.
enum : int { LVIR_BOUNDS = 0 };
// Window styles of a list.
enum : unsigned {
  LVS_SINGLESEL = 0x4,
  LVS_SHOWSELALWAYS = 0x8,
  LVS_EDITLABELS = 0x200,
  LVS_NOCOLUMNHEADER = 0x4000,
};
// Extended styles of a list.
enum : unsigned { LVS_EX_HEADERDRAGDROP = 0x10, LVS_EX_FULLROWSELECT = 0x20 };
// Image list kinds.
enum : int { LVSIL_NORMAL = 0, LVSIL_SMALL = 1 };

// What the header item keeps per column besides its text: the justification (LVCFMT_*), the
// image index (the header check box of the extended list) and the owner word (the flat
// header's check-box state).
constexpr int kHeaderFormatRole = Qt::UserRole + 1;
constexpr int kHeaderImageRole = Qt::UserRole + 2;
constexpr int kHeaderParamRole = Qt::UserRole + 3;
// The bitmap a header item shows beside its text (a QPixmap), with HDF_BITMAP in its format.
constexpr int kHeaderBitmapRole = Qt::UserRole + 4;

// The stripe colours shared by every list: row 0 tinted, row 1 white, and so on, under every
// colour scheme (a dark scheme's light text is not drawn on them, see TextColorOn).
constexpr COLORREF kListRowEven = 0xEFE8E5;
constexpr COLORREF kListRowOdd = 0xFFFFFF;

// Hue (0-359), saturation and luminance (0-100) of a colour, all whole numbers, computed in
// single precision with every conversion truncating toward zero.
void RGBtoHSL(COLORREF cr, int& h, int& s, int& l);
COLORREF HSLtoRGB(int h, int s, int l);
// One step lighter: luminance plus 10 points, at most 100. The background of a selection
// while its list has no focus.
COLORREF LightenColor(COLORREF cr);

// `text` when its width plus 2 fits `width`; else the longest leading part that fits with
// "..." after it (plus 2), and at least one character. Cuts fall between characters, never
// inside one.
QString MakeShortString(const QFontMetrics& fm, const QString& text, int width);

// A row's multi-line text flattened: every "\r\n" becomes one blank when the text has one,
// else every "\n" does.
QString FlattenLineBreaks(const QString& text);

// Images for cells and header items, all of one size.
class CImageList {
 public:
  CImageList() = default;
  explicit CImageList(QSize size) : m_size(size) {}
  int Add(const QPixmap& pixmap) {
    m_images.push_back(pixmap);
    return int(m_images.size()) - 1;
  }
  int GetImageCount() const { return int(m_images.size()); }
  QSize GetImageSize() const { return m_size.isValid() || m_images.empty() ? m_size : m_images.front().size(); }
  // Draws image `index` with its top-left corner at `pt`; false when there is no such image.
  bool Draw(QPainter& painter, int index, QPoint pt, int maxWidth = -1) const;

 private:
  QSize m_size;
  std::vector<QPixmap> m_images;
};

// The check box a model item shows (its check state, when it is user-checkable): -1 none,
// 0 clear, 1 checked, 2 partly checked. ClickItemCheckbox moves its check on through the
// model, as a click on the box does.
int ItemCheckState(const QModelIndex& index);
bool ClickItemCheckbox(QAbstractItemView* view, const QModelIndex& index);

// One row: its texts are the item's columns; the owner's data word belongs to the row.
class CListItem : public QTreeWidgetItem {
 public:
  CListItem() : QTreeWidgetItem(QTreeWidgetItem::UserType) { setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable); }
  quintptr m_lParam = 0;
};

// A header that keeps records per item hears of columns inserted and deleted.
class CHeaderHooks {
 public:
  virtual ~CHeaderHooks() = default;
  virtual void OnItemInserted(int iItem) = 0;
  virtual void OnItemDeleted(int iItem) = 0;
};

class CListCtrl : public QTreeWidget {
  Q_OBJECT
 public:
  explicit CListCtrl(QWidget* parent = nullptr);
  ~CListCtrl() override;

  // Styles. Changing them takes effect at once.
  unsigned GetStyle() const { return m_dwStyle; }
  void ModifyStyle(unsigned remove, unsigned add);
  unsigned GetExtendedStyle() const { return m_dwExStyle; }
  void SetExtendedStyle(unsigned exStyle);

  // Columns. InsertColumn returns the new column's index or -1; a negative width keeps the
  // header's default width.
  int InsertColumn(int nCol, const QString& heading, int nFormat = LVCFMT_LEFT, int nWidth = -1);
  bool DeleteColumn(int nCol);
  int GetColumnCount() const { return columnCount(); }
  int GetColumnWidth(int nCol) const;
  bool SetColumnWidth(int nCol, int cx);
  // The justification of a column (LVCFMT_*); -1 for no such column.
  int GetColumnFormat(int nCol) const;
  QString GetColumnText(int nCol) const;

  // Rows. InsertItem returns the new row's index (nItem limited to the row count) or -1.
  int InsertItem(int nItem, const QString& text);
  bool DeleteItem(int nItem);
  virtual bool DeleteAllItems();
  int GetItemCount() const { return topLevelItemCount(); }
  bool SetItemText(int nItem, int nSubItem, const QString& text);
  QString GetItemText(int nItem, int nSubItem) const;
  bool SetItemData(int nItem, quintptr data);
  quintptr GetItemData(int nItem) const;

  // Selection and focus (LVIS_SELECTED, LVIS_FOCUSED). SetItemState with nItem -1 applies to
  // every row.
  unsigned GetItemState(int nItem, unsigned mask) const;
  bool SetItemState(int nItem, unsigned state, unsigned mask);
  // The next row after nStart (-1: from the top) that has the flags; -1 when none.
  int GetNextItem(int nStart, int flags) const;
  int GetSelectedCount() const;
  std::vector<int> GetSelectedItems() const;

  // Scrolling.
  bool EnsureVisible(int nItem, bool bPartialOK);
  int GetTopIndex() const;
  int GetCountPerPage() const;
  // Scrolls by dx, dy pixels.
  void Scroll(int dx, int dy);

  // Geometry, in viewport coordinates. GetItemRect: the row across all columns.
  // GetSubItemRect: the cell; column 0 gives the whole row, as the system's list does.
  bool GetItemRect(int nItem, QRect& rect, int nCode = LVIR_BOUNDS) const;
  bool GetSubItemRect(int nItem, int nSubItem, int nCode, QRect& rect) const;
  // The row at `pt` (viewport coordinates), -1 when none; *pSubItem gets the column.
  int HitTest(QPoint pt, int* pSubItem = nullptr) const;
  // The row whose bounds (GetItemRect) contain `pt`; -1 when none does.
  int RowAt(QPoint pt) const;
  // Height of one row: from the style for the list's font, whether or not rows exist.
  int RowHeight() const;

  // The small images of the cells (not owned).
  CImageList* SetImageList(CImageList* list, int nType);
  CImageList* GetImageList(int nType) const { return nType == LVSIL_SMALL ? m_pSmallImages : nullptr; }

  // Redraws one cell (or the whole row for nSubItem -1).
  void RedrawCell(int nItem, int nSubItem = -1);

  // Draws one cell; the delegate calls it for every visible cell.
  virtual void OnCustomDraw(QPainter& painter, int nItem, int nSubItem, const QRect& cell) {}

  // The check box of a cell as the operator works it: -1 when the cell shows none, else 0
  // clear, 1 checked, 2 partly checked. ClickCheckbox changes it as a click on it does, with
  // all that follows a click (what the window hears, the selection the click gives); false
  // when there is no box to change. Lists that keep their boxes themselves override both.
  virtual int GetCellCheckState(int nItem, int nSubItem) const;
  virtual bool ClickCheckbox(int nItem, int nSubItem);

  COLORREF m_crRowOdd = kListRowOdd;
  COLORREF m_crRowEven = kListRowEven;

 Q_SIGNALS:
  // The state of a row changed (LVIS_* bits before and after).
  void ItemStateChanged(int nItem, unsigned newState, unsigned oldState);
  // A click, double click or right click on a row (nItem -1: on no row).
  void ItemClick(int nItem, int nSubItem);
  void ItemDblClick(int nItem, int nSubItem);
  void ItemRClick(int nItem, int nSubItem, QPoint globalPos);
  void ColumnClick(int nColumn);

 protected:
  CListItem* Row(int nItem) const {
    return nItem >= 0 && nItem < topLevelItemCount() ? static_cast<CListItem*>(topLevelItem(nItem)) : nullptr;
  }
  // Puts `header` in place of the list's header (the list owns it); derived lists call it in
  // their constructor, before any column exists.
  void ReplaceHeader(QHeaderView* header);
  // Makes the row object of a new row; derived lists keep more per row.
  virtual CListItem* NewRow() { return new CListItem; }
  bool ValidCell(int nItem, int nSubItem) const { return Row(nItem) && nSubItem >= 0 && nSubItem < columnCount(); }
  // The band colour of row i (even rows tinted).
  COLORREF StripeColor(int i) const { return (i % 2 == 0) ? m_crRowEven : m_crRowOdd; }
  // The list is the focus window (its in-place editors are other windows).
  bool IsFocusWindow() const;
  // The background of selected rows while the list is not the focus window: one step lighter
  // than the current highlight, recomputed when the highlight colour changed.
  COLORREF InactiveSelectionColor();
  COLORREF HighlightColor() const;
  COLORREF HighlightTextColor() const;
  COLORREF WindowTextColor() const;
  COLORREF WindowColor() const;
  // The colour a text is drawn in on `back`, a colour the list chose (a stripe, a selection):
  // `text` under a light scheme; under a dark one, black or white where `text` would not stand
  // out (see readablecolor.h).
  COLORREF TextColorOn(COLORREF text, COLORREF back) const;

  // The standard cell: stripe or selection background over `rect`, the text flattened to one
  // line, shortened to the width and placed by the column's justification, at the top.
  void DrawPlainCell(QPainter& painter, int nItem, int nSubItem, const QRect& rect);

  // Stripes across `area` of the viewport: a band per row at the row's place, continued at
  // the row height below the last row.
  virtual void PaintBackground(QPainter& painter, const QRect& area);

  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;

  COLORREF m_crInactiveSel = 0;
  COLORREF m_crHighlightBase = 0;

 private:
  void OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
  void OnCurrentChanged(const QModelIndex& current, const QModelIndex& previous);

  unsigned m_dwStyle = 0;
  unsigned m_dwExStyle = 0;
  CImageList* m_pSmallImages = nullptr;
  mutable int m_nRowHeight = 0;
};
