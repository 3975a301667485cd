#pragma once
// A standard report list whose cells are edited where they stand: a click on a cell of the
// focused row opens a drop-down of choices (combo columns; the choices are asked from the
// owner each time) or an edit box (every other column that is not read-only). The end of each
// edit is stored into the cell and reported to the owner once; Escape restores the text the
// cell had when the editor opened.
//
// Each list makes its own editor per edit, over the clicked cell, and destroys it when the
// edit ends, so lists never share an editor and deleting one list leaves another's edit alone.
//
// Reports go to the nearest CMessageTarget at or above the list's parent:
//   WM_COMBOLIST_SETITEMS (column, QStringList* to fill): non-zero opens the combo;
//   WM_COMBOLIST_ENDEDIT (the list's control id, LVDISPINFO*).

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>

#include "controls/mylistctrl.h"

constexpr unsigned WM_COMBOLIST_SETITEMS = 0x8000 + 0x3FC;
constexpr unsigned WM_COMBOLIST_ENDEDIT = 0x8000 + 0x3FD;

// The end of one edit: the cell and its new text (already stored in the cell).
struct LVDISPINFO {
  struct {
    int idFrom = 0;  // the in-place window's own control id
  } hdr;
  struct {
    int iItem = -1;
    int iSubItem = -1;
    QString pszText;
  } item;
};

class CComboListCtrl;

// The drop-down list over a combo cell.
class CInPlaceCombo : public QComboBox {
  Q_OBJECT
 public:
  CInPlaceCombo(CComboListCtrl* list, int nItem, int nSubItem, const QStringList& choices, const QString& initial);
  void hidePopup() override;

  int m_nItem;
  int m_nSubItem;
  bool m_bESC = false;
  QString m_strInitialText;
  QStringList m_DropDownList;
  bool m_bEnded = false;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CComboListCtrl* m_pList;
};

// The edit box over a text cell.
class CInPlaceEdit : public QLineEdit {
  Q_OBJECT
 public:
  CInPlaceEdit(CComboListCtrl* list, int nItem, int nSubItem, const QString& initial, const QString& validChars);

  int m_nItem;
  int m_nSubItem;
  bool m_bESC = false;
  QString m_strValidChars;
  QString m_strInitialText;
  bool m_bEnded = false;

 Q_SIGNALS:
  // A typed character was refused (the operator hears a beep).
  void CharRefused(QChar c);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  bool Accepts(QChar c) const;
  CComboListCtrl* m_pList;
};

class CComboListCtrl : public CMyListCtrl {
  Q_OBJECT
 public:
  explicit CComboListCtrl(QWidget* parent = nullptr);
  ~CComboListCtrl() override;

  void SetComboColumn(int nColumn);
  void SetReadOnlyColumn(int nColumn);
  bool IsCombo(int nColumn) const { return m_ComboColumns.contains(nColumn); }
  bool IsReadOnly(int nColumn) const { return m_ReadOnlyColumns.contains(nColumn); }

  // Opens the drop-down over the cell (nSel -1: no choice selected); null when the row
  // cannot be shown or the column is missing or narrower than 10 pixels.
  CInPlaceCombo* ShowInPlaceCombo(int nItem, int nColumn, const QStringList& choices, const QString& strCurText, int nSel);
  // Opens the edit box over the cell.
  CInPlaceEdit* ShowInPlaceEdit(int nItem, int nColumn, const QString& strCurText);
  // The open editors (null when none).
  CInPlaceCombo* InPlaceCombo() const { return m_pInPlaceCombo && !m_pInPlaceCombo->m_bEnded ? m_pInPlaceCombo : nullptr; }
  CInPlaceEdit* InPlaceEdit() const { return m_pInPlaceEdit && !m_pInPlaceEdit->m_bEnded ? m_pInPlaceEdit : nullptr; }
  // Height in pixels of the combo's drop-down part as opened last.
  int DropDownHeight() const { return m_nDropDownHeight; }

  // The end of an edit: stores the text and reports it to the owner.
  void OnEndLabelEdit(const LVDISPINFO& info);

  // The cell under `pt` (viewport coordinates): the row's bounds and the columns from its left
  // edge, both ends of a column included. -1 when the point is in no cell.
  int HitTestEx(QPoint pt, int* nCol) const;

  QList<int> m_ComboColumns;
  QList<int> m_ReadOnlyColumns;
  QString m_strValidEditCtrlChars;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // A left press, as the window gets it, that falls on the list's empty part.
  bool IsPressOnNoCell(const QMouseEvent& press) const;
  // Scrolls column nColumn of row nItem into view; the cell's rectangle afterwards.
  QRect ScrollToView(int nItem, int nColumn);
  void EndEditByScrolling();

  QPointer<CInPlaceCombo> m_pInPlaceCombo;
  QPointer<CInPlaceEdit> m_pInPlaceEdit;
  int m_nDropDownHeight = 0;
};
