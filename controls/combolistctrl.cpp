#include "controls/combolistctrl.h"

#include "controls/controlid.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>

namespace {
bool IsReturn(const QKeyEvent* e) { return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter; }

// Ends an edit once, when its editor loses the focus: the list stores and reports `text` (the
// initial text after Escape), and the editor goes.
void FinishEdit(QWidget* editor, CComboListCtrl* list, bool& ended, int nItem, int nSubItem, const QString& text) {
  ended = true;
  LVDISPINFO info;
  info.hdr.idFrom = GetControlId(editor);
  info.item.iItem = nItem;
  info.item.iSubItem = nSubItem;
  info.item.pszText = text;
  list->OnEndLabelEdit(info);
  editor->hide();
  editor->deleteLater();
}
}  // namespace

// ---------------------------------------------------------------------------------------------

CInPlaceCombo::CInPlaceCombo(CComboListCtrl* list, int nItem, int nSubItem, const QStringList& choices,
                             const QString& initial)
    : QComboBox(list->viewport()),
      m_nItem(nItem),
      m_nSubItem(nSubItem),
      m_strInitialText(initial),
      m_DropDownList(choices),
      m_pList(list) {
    setFont(list->font());
  setEditable(false);
  addItems(m_DropDownList);
  view()->installEventFilter(this);
}

void CInPlaceCombo::hidePopup() {
  QComboBox::hidePopup();
  // The choice made in the list is stored after the list hides: end the edit once it is.
  QTimer::singleShot(0, this, [this] {
    if (!m_bEnded) m_pList->setFocus(Qt::OtherFocusReason);
  });
}

void CInPlaceCombo::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    m_bESC = true;
    m_pList->setFocus(Qt::OtherFocusReason);
    return;
  }
  if (IsReturn(event)) {
    m_pList->setFocus(Qt::OtherFocusReason);
    return;
  }
  QComboBox::keyPressEvent(event);
}

bool CInPlaceCombo::eventFilter(QObject* watched, QEvent* event) {
  // Escape in the open list cancels the whole edit, as it does in the closed combo.
  if (watched == view() && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
    m_bESC = true;
  return QComboBox::eventFilter(watched, event);
}

void CInPlaceCombo::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  if (event->reason() != Qt::PopupFocusReason && !m_bEnded)
    FinishEdit(this, m_pList, m_bEnded, m_nItem, m_nSubItem, m_bESC ? m_strInitialText : currentText());
}

// ---------------------------------------------------------------------------------------------

CInPlaceEdit::CInPlaceEdit(CComboListCtrl* list, int nItem, int nSubItem, const QString& initial,
                           const QString& validChars)
    : QLineEdit(list->viewport()),
      m_nItem(nItem),
      m_nSubItem(nSubItem),
      m_strValidChars(validChars),
      m_strInitialText(initial),
      m_pList(list) {
    setFont(list->font());
  setFrame(true);
  setText(m_strInitialText);
  selectAll();
}

bool CInPlaceEdit::Accepts(QChar c) const {
  if (m_strValidChars.isEmpty()) return true;
  switch (c.unicode()) {
    case 0x08:  // Backspace
    case 0x03:  // Ctrl+C
    case 0x16:  // Ctrl+V
    case 0x18:  // Ctrl+X
    case 0x7F:  // the Delete key, which types nothing
      return true;
    default:
      return m_strValidChars.contains(c);
  }
}

void CInPlaceEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape || IsReturn(event)) {
    if (event->key() == Qt::Key_Escape) m_bESC = true;
    m_pList->setFocus(Qt::OtherFocusReason);
    return;
  }
  QString text = event->text();
  // Ctrl with a letter types that letter's control character (Ctrl+C is 3).
  if ((event->modifiers() & Qt::ControlModifier) && event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z)
    text = QChar(event->key() - Qt::Key_A + 1);
  if (!text.isEmpty() && !Accepts(text.at(0))) {
    Q_EMIT CharRefused(text.at(0));
    QApplication::beep();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void CInPlaceEdit::inputMethodEvent(QInputMethodEvent* event) {
  const QString commit = event->commitString();
  QString kept;
  for (QChar c : commit) {
    if (Accepts(c)) {
      kept += c;
    } else {
      Q_EMIT CharRefused(c);
      QApplication::beep();
    }
  }
  if (kept == commit) {
    QLineEdit::inputMethodEvent(event);
    return;
  }
  QInputMethodEvent filtered(event->preeditString(), event->attributes());
  filtered.setCommitString(kept, event->replacementStart(), event->replacementLength());
  QLineEdit::inputMethodEvent(&filtered);
}

void CInPlaceEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  if (event->reason() != Qt::PopupFocusReason && !m_bEnded)
    FinishEdit(this, m_pList, m_bEnded, m_nItem, m_nSubItem, m_bESC ? m_strInitialText : text());
}

// ---------------------------------------------------------------------------------------------

CComboListCtrl::CComboListCtrl(QWidget* parent) : CMyListCtrl(parent) {
  // Scrolling by the operator ends an open edit, keeping what was typed.
  connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, &CComboListCtrl::EndEditByScrolling);
  connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &CComboListCtrl::EndEditByScrolling);
}

CComboListCtrl::~CComboListCtrl() {
  // An editor dying with its list reports nothing: the list is no longer there to store it.
  if (m_pInPlaceCombo) {
    m_pInPlaceCombo->m_bEnded = true;
    delete m_pInPlaceCombo;
  }
  if (m_pInPlaceEdit) {
    m_pInPlaceEdit->m_bEnded = true;
    delete m_pInPlaceEdit;
  }
}

void CComboListCtrl::SetComboColumn(int nColumn) {
  if (!m_ComboColumns.contains(nColumn)) m_ComboColumns.append(nColumn);
}

void CComboListCtrl::SetReadOnlyColumn(int nColumn) {
  if (!m_ReadOnlyColumns.contains(nColumn)) m_ReadOnlyColumns.append(nColumn);
}

int CComboListCtrl::HitTestEx(QPoint pt, int* nCol) const {
  if (nCol) *nCol = -1;
  const int row = RowAt(pt);
  if (row < 0) return -1;
  for (int c = 0; c < GetColumnCount(); ++c) {
    const int left = header()->sectionViewportPosition(c);
    if (!header()->isSectionHidden(c) && left <= pt.x() && pt.x() <= left + GetColumnWidth(c)) {
      if (nCol) *nCol = c;
      return row;
    }
  }
  return -1;
}

void CComboListCtrl::showEvent(QShowEvent* event) {
  CMyListCtrl::showEvent(event);
  // A press reaches the window before Qt gives the focus to the control under it; only there
  // can a press on no cell be swallowed before the focus moves.
  if (QWindow* handle = window()->windowHandle()) handle->installEventFilter(this);
}

bool CComboListCtrl::eventFilter(QObject* watched, QEvent* event) {
  if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
      watched == window()->windowHandle() && IsPressOnNoCell(*static_cast<QMouseEvent*>(event)))
    return true;
  return CMyListCtrl::eventFilter(watched, event);
}

bool CComboListCtrl::IsPressOnNoCell(const QMouseEvent& press) const {
  if (press.button() != Qt::LeftButton || !isVisible() || !isEnabled()) return false;
  if (QApplication::activePopupWidget() || QWidget::mouseGrabber()) return false;
  const QPoint global = press.globalPosition().toPoint();
  // Only the list's own empty part: not an editor, header or scroll bar over it.
  if (window()->childAt(window()->mapFromGlobal(global)) != viewport()) return false;
  return HitTestEx(viewport()->mapFromGlobal(global), nullptr) < 0;
}

void CComboListCtrl::mousePressEvent(QMouseEvent* event) {
  int column = -1;
  const int row = HitTestEx(event->position().toPoint(), &column);
  if (row < 0) {
    event->accept();  // a press on no cell changes nothing, not even the selection
    return;
  }
  CMyListCtrl::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) return;
  const QString text = GetItemText(row, column);
  if (!(GetItemState(row, LVIS_FOCUSED) & LVIS_FOCUSED) || !(GetStyle() & LVS_EDITLABELS)) return;
  if (IsCombo(column)) {
    QStringList choices;
    if (!SendToOwner(this, WM_COMBOLIST_SETITEMS, WPARAM(column), LPARAM(&choices))) return;
    if (CInPlaceCombo* combo = ShowInPlaceCombo(row, column, choices, text, -1)) {
      // The first choice that begins with the cell's text, in any case.
      const int found = combo->findText(text, Qt::MatchStartsWith);
      if (found >= 0) combo->setCurrentIndex(found);
    }
  } else if (!IsReadOnly(column)) {
    ShowInPlaceEdit(row, column, text);
  }
}

QRect CComboListCtrl::ScrollToView(int nItem, int nColumn) {
  QRect row;
  GetItemRect(nItem, row);
  const QRect client = viewport()->rect();
  row.setRight(std::min(row.right(), client.right()));
  const int x = header()->sectionViewportPosition(nColumn);
  const int w = GetColumnWidth(nColumn);
  int amount = 0;
  if (x >= client.left() && x <= client.right())
    amount = x + w > client.right() ? x + w - client.right() : 0;
  else
    amount = x;
  if (amount) Scroll(amount, 0);
  const int left = header()->sectionViewportPosition(nColumn);
  return QRect(left, row.top(), w, row.height());
}

CInPlaceCombo* CComboListCtrl::ShowInPlaceCombo(int nItem, int nColumn, const QStringList& choices,
                                                const QString& strCurText, int nSel) {
  if (!EnsureVisible(nItem, true)) return nullptr;
  if (nColumn < 0 || nColumn >= GetColumnCount() || GetColumnWidth(nColumn) < 10) return nullptr;
  const QRect rect = ScrollToView(nItem, nColumn);
  const int extraRows = choices.size() < 10 ? int(choices.size()) + 10 : 11;
  m_nDropDownHeight = extraRows * RowHeight();
  if (InPlaceCombo()) m_pInPlaceCombo->clearFocus();
  auto* combo = new CInPlaceCombo(this, nItem, nColumn, choices, nSel == -1 ? strCurText : choices.value(nSel));
  combo->setMaxVisibleItems(std::max(1, std::min(int(choices.size()), 10)));
  combo->setGeometry(rect);
  combo->setCurrentIndex(nSel);
  combo->show();
  combo->setFocus(Qt::OtherFocusReason);
  m_pInPlaceCombo = combo;
  return combo;
}

CInPlaceEdit* CComboListCtrl::ShowInPlaceEdit(int nItem, int nColumn, const QString& strCurText) {
  if (!ValidCell(nItem, nColumn)) return nullptr;
  const QRect rect = ScrollToView(nItem, nColumn);
  if (InPlaceEdit()) m_pInPlaceEdit->clearFocus();
  auto* edit = new CInPlaceEdit(this, nItem, nColumn, strCurText, m_strValidEditCtrlChars);
  edit->setGeometry(rect);
  edit->show();
  edit->setFocus(Qt::OtherFocusReason);
  m_pInPlaceEdit = edit;
  return edit;
}

void CComboListCtrl::OnEndLabelEdit(const LVDISPINFO& info) {
  SetItemText(info.item.iItem, info.item.iSubItem, info.item.pszText);
  SendToOwner(this, WM_COMBOLIST_ENDEDIT, WPARAM(GetControlId(this)), LPARAM(&info));
}

void CComboListCtrl::EndEditByScrolling() {
  if ((InPlaceCombo() || InPlaceEdit()) && !hasFocus()) setFocus(Qt::OtherFocusReason);
}
