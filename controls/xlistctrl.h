#pragma once
// The extended list: every cell carries a record of its own (colours, enabled row, bold text,
// image, three-state check box, combo cell, progress bar, tooltip, and in the row's first cell
// a data word for the owner). It draws every cell itself, toggles check boxes on a click and
// keeps a header check box in step with its column. Its header is a CXHeaderCtrl whose item
// images (0 none, 1 unchecked, 2 checked) carry the header check box.
//
// Reports go to the nearest CMessageTarget at or above the list's parent:
//   WM_XLISTCTRL_CHECKBOX_CLICKED (row, column) after a click toggled a cell's box;
//   WM_XLISTCTRL_COMBO_SELECTION (row, column) after a choice was committed into a combo cell.

#include <QFrame>
#include <QListWidget>
#include <QPointer>
#include <QScrollBar>
#include <QStringList>
#include <QTimer>

#include "controls/headerctrl.h"
#include "controls/listctrl.h"

struct XListCellRec {
  bool bEnabled = true;  // read from the row's first record: false greys and locks the row
  bool bBold = false;
  int nImage = -1;
  QString strToolTip;
  bool bCombo = false;
  bool bComboButtonDown = false;
  const QStringList* psaComboChoices = nullptr;  // owned by the owner
  int nComboListHeight = 10;
  int nInitialComboSel = 0;
  COLORREF crText = 0;
  COLORREF crBackground = 0xFFFFFF;
  bool bShowProgress = false;
  int nProgressPercent = 0;
  QString strProgressText;
  bool bShowProgressMessage = true;
  int nCheckedState = -1;  // -1 no box, 0 unchecked, 1 checked
  quintptr dwItemData = 0;
};

class CXHeaderCtrl : public CHeaderCtrl {
  Q_OBJECT
 public:
  explicit CXHeaderCtrl(QWidget* parent = nullptr) : CHeaderCtrl(parent) {}
  // The box is the item's image (1 unchecked, 2 checked); a click on the item flips it and
  // every box of its column with it.
  int GetItemCheckState(int iItem) const override;
  bool ClickCheckbox(int iItem) override;

 protected:
  void DrawItem(QPainter& painter, QRect rect, int iItem) override;
};

class CXListCtrl;

// The drop-down of a combo cell: a pop-up holding a list of the choices and a slim scroll bar.
class CXComboList : public QFrame {
  Q_OBJECT
 public:
  explicit CXComboList(CXListCtrl* parent);
  ~CXComboList() override;
  // Gives the focus to the list; the first time it also places and sizes the pop-up.
  void SetActive();
  QListWidget* ListBox() const { return m_ListBox; }

  QListWidget* m_ListBox;
  QScrollBar* m_wndSBVert;
  CXListCtrl* m_pParent;
  bool m_bFirstTime = true;
  // The button release of the press that opened the pop-up belongs to the list.
  bool m_bIgnoreRelease = true;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // The pop-up's end was reported to the list (or the list closed it itself).
  bool m_bReported = false;
  friend class CXListCtrl;
};

class CXListCtrl : public CListCtrl {
  Q_OBJECT
 public:
  explicit CXListCtrl(QWidget* parent = nullptr);
  ~CXListCtrl() override;

  // Inserts an empty row with default records; the first record takes the colours. -1 on
  // failure.
  int InsertItem(int nItem, COLORREF crText, COLORREF crBackground);
  bool SetItemText(int nItem, int nSubItem, const QString& text);
  bool SetItemImage(int nItem, int nSubItem, int nImage);
  // Stores the state and, when the column's header shows a box, sets it to 2 when every row's
  // cell is checked and to 1 otherwise.
  bool SetCheckbox(int nItem, int nSubItem, int nCheckedState);
  int GetCheckbox(int nItem, int nSubItem) const;
  // The box of a cell's record; a click toggles it only in an enabled row.
  int GetCellCheckState(int nItem, int nSubItem) const override;
  bool ClickCheckbox(int nItem, int nSubItem) override;
  // The data word of the row's first record; 0 without one.
  quintptr GetItemData(int nItem) const;
  bool DeleteAllItems() override;
  void UpdateSubItem(int nItem, int nSubItem);
  int GetColumns() const { return GetColumnCount(); }
  int GetHeaderCheckedState(int nSubItem) const;
  bool SetHeaderCheckedState(int nSubItem, int nState);
  int CountCheckedItems(int nSubItem) const;
  // The cell's bounds; column 0 ends where column 1 begins.
  using CListCtrl::GetSubItemRect;
  bool GetSubItemRect(int nItem, int nSubItem, QRect& rect) const;

  // The records of a row (one per column), null for a row without them. The owner reads and
  // sets fields directly.
  std::vector<XListCellRec>* GetRowRecords(int nItem) const;
  XListCellRec* GetCellRecord(int nItem, int nSubItem) const;

  CXHeaderCtrl* GetHeaderCtrl() const { return m_HeaderCtrl; }
  CXComboList* ComboList() const { return m_pListBox; }

  void OnCustomDraw(QPainter& painter, int nItem, int nSubItem, const QRect& cell) override;

  bool m_bRestoreSelection = false;
  bool m_bBlankExtraColumns = false;

  // System colours (reloaded when the palette changes).
  COLORREF m_cr3DShadow = 0, m_crBtnFace = 0, m_crBtnShadow = 0, m_crGrayText = 0, m_crHighLight = 0,
           m_crHighLightText = 0, m_crWindow = 0, m_crWindowText = 0;

  // Combo cells.
  bool m_bComboIsClicked = false;
  int m_nComboItem = 0, m_nComboSubItem = 0;
  QRect m_rectComboButton;
  QRect m_rectComboList;  // global coordinates
  CXComboList* m_pListBox = nullptr;
  QString m_strInitialString;

  // The drop-down's reports.
  void OnComboReturn();
  void OnComboEscape();
  void OnComboKeyDown();
  void OnComboLButtonUp();

 protected:
  CListItem* NewRow() override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  // Space toggles the focused row's box as a click does; Left and Right move among the boxes of
  // a row that has several.
  void keyPressEvent(QKeyEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void LoadColors(bool atConstruction);
  void GetDrawColors(int nItem, int nSubItem, COLORREF& text, COLORREF& back) const;
  // The colour a cell's text is drawn in on `back` (TextColorOn; a disabled row's grey as it is).
  COLORREF CellTextColor(int nItem, COLORREF text, COLORREF back) const;
  void DrawCheckbox(QPainter& p, int nItem, int nSubItem, const QRect& r, COLORREF text, COLORREF back);
  int DrawImage(QPainter& p, int nItem, int nSubItem, const QRect& r, COLORREF text, COLORREF back);
  void DrawText(QPainter& p, int nItem, int nSubItem, const QRect& r, COLORREF text, COLORREF back);
  void DrawProgress(QPainter& p, int nItem, int nSubItem, const QRect& r, COLORREF text, COLORREF back);
  void DrawComboBox(QPainter& p, int nItem, int nSubItem, const QRect& r);
  void OnColumnClick(int nColumn);
  void UpdateHeaderCheck(int nSubItem);
  // What a click on a cell's box does to it: the box toggled, the owner told, the header box
  // kept in step.
  void ToggleCheckbox(int nItem, int nSubItem, XListCellRec& rec);
  bool RowEnabled(int nItem) const;
  // The column of the box that Space toggles in the focused row: the current cell's when it has
  // one, else the row's first; -1 when the row has none.
  int FocusedBoxColumn() const;
  void ReportToOwner(unsigned id, int nItem, int nSubItem);
  // Combo cells.
  void PressComboButton(int nItem, int nSubItem, QPoint pt);
  void UnpressComboButton();
  void OpenComboList(int nItem, int nSubItem);
  void CancelComboList();
  void DestroyComboList();
  void WriteComboChoice();

  CXHeaderCtrl* m_HeaderCtrl;
  friend class CXComboList;
};
