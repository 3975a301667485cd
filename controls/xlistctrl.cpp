#include "controls/xlistctrl.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "controls/readablecolor.h"

namespace {
// Win32-style rectangle edges: right and bottom are one past the last pixel.
struct Edges {
  int l, t, r, b;
  explicit Edges(const QRect& q) : l(q.left()), t(q.top()), r(q.left() + q.width()), b(q.top() + q.height()) {}
  Edges(int l_, int t_, int r_, int b_) : l(l_), t(t_), r(r_), b(b_) {}
  QRect ToQRect() const { return QRect(l, t, r - l, b - t); }
};

// A line from (x1, y1) to (x2, y2) without its end point, horizontal or vertical.
// The colours of a cell's check box.
constexpr COLORREF kCheckboxFace = 0xFFFFFF;
constexpr COLORREF kCheckboxShadow = 0x808080;
constexpr COLORREF kCheckboxHighlight = 0xFFFFFF;
constexpr COLORREF kCheckboxDarkShadow = 0x404040;
constexpr COLORREF kCheckboxLight = 0xC8D0D4;
constexpr COLORREF kCheckboxMark = 0x000000;
constexpr COLORREF kCheckboxGrayMark = 0x808080;

void Line(QPainter& p, int x1, int y1, int x2, int y2, COLORREF cr) {
  if (y1 == y2)
    p.fillRect(QRect(std::min(x1, x2 + 1), y1, std::abs(x2 - x1), 1), ToQColor(cr));
  else
    p.fillRect(QRect(x1, std::min(y1, y2 + 1), 1, std::abs(y2 - y1)), ToQColor(cr));
}

// The arrow of a combo button: lines of 5, 3 and 1 pixels, each one pixel right and down.
void ComboArrow(QPainter& p, int x, int y, const QColor& color) {
  for (int i = 0; i < 3; ++i) p.fillRect(QRect(x + i, y + i, 5 - 2 * i, 1), color);
}

class CXListItem : public CListItem {
 public:
  QVariant data(int column, int role) const override {
    // Assistive technology reads the check boxes and progress bars from here.
    if (column >= 0 && size_t(column) < m_recs.size()) {
      const XListCellRec& rec = m_recs[size_t(column)];
      if (role == Qt::CheckStateRole && rec.nCheckedState >= 0)
        return rec.nCheckedState == 1 ? Qt::Checked : Qt::Unchecked;
      if (role == Qt::AccessibleTextRole && rec.bShowProgress)
        return rec.strProgressText.isEmpty() ? QStringLiteral("%1%").arg(rec.nProgressPercent) : rec.strProgressText;
    }
    return CListItem::data(column, role);
  }
  bool m_bHasRecords = false;
  std::vector<XListCellRec> m_recs;
};
}  // namespace

// ---------------------------------------------------------------------------------------------

void CXHeaderCtrl::DrawItem(QPainter& painter, QRect rect, int iItem) {
  const int image = GetItemImage(iItem);
  if (image != 0) {
    const int w = DrawImage(painter, rect, image);
    if (w > 0) rect.setLeft(rect.left() + w + m_iSpacing);
  }
  const QString text = GetItemText(iItem);
  if (text.isEmpty() || rect.width() <= 0) return;
  painter.setPen(SchemeTextColor(palette(), Qt::black, ToQColor(m_cr3DFace)));
  painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   painter.fontMetrics().elidedText(text, Qt::ElideRight, rect.width()));
}

int CXHeaderCtrl::GetItemCheckState(int iItem) const {
  const int image = GetItemImage(iItem);
  return image == 1 || image == 2 ? image - 1 : -1;
}

bool CXHeaderCtrl::ClickCheckbox(int iItem) {
  if (GetItemCheckState(iItem) < 0) return false;
  Q_EMIT sectionClicked(iItem);
  return true;
}

// ---------------------------------------------------------------------------------------------

CXListCtrl::CXListCtrl(QWidget* parent) : CListCtrl(parent), m_HeaderCtrl(new CXHeaderCtrl(this)) {
  ReplaceHeader(m_HeaderCtrl);
  LoadColors(true);
  connect(m_HeaderCtrl, &QHeaderView::sectionClicked, this, &CXListCtrl::OnColumnClick);
  setMouseTracking(true);
}

CXListCtrl::~CXListCtrl() {
  delete m_pListBox;
  m_pListBox = nullptr;
}

void CXListCtrl::LoadColors(bool atConstruction) {
  const QPalette& pal = palette();
  auto c = [&](QPalette::ColorRole role) { return FromQColor(pal.color(QPalette::Active, role)); };
  m_cr3DShadow = c(QPalette::Dark);
  // Until the first colour change this holds the highlight, as the list always had it.
  m_crBtnFace = atConstruction ? c(QPalette::Highlight) : c(QPalette::Button);
  m_crBtnShadow = c(QPalette::Dark);
  m_crGrayText = FromQColor(pal.color(QPalette::Disabled, QPalette::Text));
  m_crHighLight = c(QPalette::Highlight);
  m_crHighLightText = c(QPalette::HighlightedText);
  m_crWindow = c(QPalette::Base);
  m_crWindowText = c(QPalette::Text);
}

void CXListCtrl::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) LoadColors(false);
  CListCtrl::changeEvent(event);
}

CListItem* CXListCtrl::NewRow() { return new CXListItem; }

std::vector<XListCellRec>* CXListCtrl::GetRowRecords(int nItem) const {
  auto* item = static_cast<CXListItem*>(Row(nItem));
  return item && item->m_bHasRecords ? &item->m_recs : nullptr;
}

XListCellRec* CXListCtrl::GetCellRecord(int nItem, int nSubItem) const {
  std::vector<XListCellRec>* recs = GetRowRecords(nItem);
  // Columns inserted after the row have no record.
  return recs && nSubItem >= 0 && size_t(nSubItem) < recs->size() ? &(*recs)[size_t(nSubItem)] : nullptr;
}

bool CXListCtrl::RowEnabled(int nItem) const {
  const XListCellRec* first = GetCellRecord(nItem, 0);
  return !first || first->bEnabled;
}

int CXListCtrl::InsertItem(int nItem, COLORREF crText, COLORREF crBackground) {
  if (nItem < 0) return -1;
  const int row = CListCtrl::InsertItem(nItem, QString());
  if (row < 0) return row;
  auto* item = static_cast<CXListItem*>(Row(row));
  XListCellRec rec;
  rec.crText = m_crWindowText;
  rec.crBackground = m_crWindow;
  item->m_recs.assign(size_t(GetColumns()), rec);
  if (!item->m_recs.empty()) {
    item->m_recs[0].crText = crText;
    item->m_recs[0].crBackground = crBackground;
  }
  item->m_bHasRecords = true;
  return row;
}

bool CXListCtrl::SetItemText(int nItem, int nSubItem, const QString& text) {
  return CListCtrl::SetItemText(nItem, nSubItem, text);
}

bool CXListCtrl::SetItemImage(int nItem, int nSubItem, int nImage) {
  if (!ValidCell(nItem, nSubItem)) return false;
  if (XListCellRec* rec = GetCellRecord(nItem, nSubItem)) rec->nImage = nImage;
  UpdateSubItem(nItem, nSubItem);
  return true;
}

bool CXListCtrl::SetCheckbox(int nItem, int nSubItem, int nCheckedState) {
  if (!ValidCell(nItem, nSubItem)) return false;
  XListCellRec* rec = GetCellRecord(nItem, nSubItem);
  if (!rec) return false;
  rec->nCheckedState = nCheckedState;
  UpdateSubItem(nItem, nSubItem);
  UpdateHeaderCheck(nSubItem);
  return true;
}

void CXListCtrl::UpdateHeaderCheck(int nSubItem) {
  if (GetHeaderCheckedState(nSubItem) <= 0) return;
  SetHeaderCheckedState(nSubItem, CountCheckedItems(nSubItem) == GetItemCount() ? 2 : 1);
}

int CXListCtrl::GetCheckbox(int nItem, int nSubItem) const {
  if (!ValidCell(nItem, nSubItem)) return -1;
  const XListCellRec* rec = GetCellRecord(nItem, nSubItem);
  return rec ? rec->nCheckedState : -1;
}

quintptr CXListCtrl::GetItemData(int nItem) const {
  const XListCellRec* rec = GetCellRecord(nItem, 0);
  return rec ? rec->dwItemData : 0;
}

bool CXListCtrl::DeleteAllItems() {
  DestroyComboList();
  return CListCtrl::DeleteAllItems();
}

void CXListCtrl::UpdateSubItem(int nItem, int nSubItem) {
  // A hidden or frozen viewport drops the repaint anyway (it is repainted whole when shown or
  // unfrozen); looking up the cell's rectangle would lay out every row, once per changed cell.
  if (!viewport()->isVisible() || !viewport()->updatesEnabled()) return;
  QRect r;
  if (!GetSubItemRect(nItem, nSubItem, r)) return;
  viewport()->update(r);
}

int CXListCtrl::GetHeaderCheckedState(int nSubItem) const { return m_HeaderCtrl->GetItemImage(nSubItem); }

bool CXListCtrl::SetHeaderCheckedState(int nSubItem, int nState) { return m_HeaderCtrl->SetItemImage(nSubItem, nState); }

int CXListCtrl::CountCheckedItems(int nSubItem) const {
  if (nSubItem < 0 || nSubItem >= GetColumns()) return 0;
  int n = 0;
  for (int i = 0; i < GetItemCount(); ++i) {
    const XListCellRec* rec = GetCellRecord(i, nSubItem);
    n += rec && rec->nCheckedState == 1;
  }
  return n;
}

bool CXListCtrl::GetSubItemRect(int nItem, int nSubItem, QRect& rect) const {
  if (!ValidCell(nItem, nSubItem)) return false;
  if (nSubItem != 0 || GetColumns() < 2)
    return CListCtrl::GetSubItemRect(nItem, nSubItem, LVIR_BOUNDS, rect);
  QRect row;
  CListCtrl::GetItemRect(nItem, row);
  rect = row;
  rect.setRight(header()->sectionViewportPosition(1) - 1);
  return true;
}

void CXListCtrl::ReportToOwner(unsigned id, int nItem, int nSubItem) {
  SendToOwner(this, id, WPARAM(nItem), LPARAM(nSubItem));
}

// ---------------------------------------------------------------------------------------------
// Drawing

void CXListCtrl::OnCustomDraw(QPainter& painter, int nItem, int nSubItem, const QRect& cell) {
  COLORREF text = m_crWindowText, back = m_crWindow;
  const XListCellRec* rec = GetCellRecord(nItem, nSubItem);
  if (rec) {
    text = rec->crText;
    back = rec->crBackground;
    if (!RowEnabled(nItem)) text = m_crGrayText;
  }
  const COLORREF stripe = StripeColor(nItem);
  if (rec && rec->bShowProgress) {
    DrawProgress(painter, nItem, nSubItem, cell, text, back);
  } else if (rec && rec->bCombo) {
    if (GetItemState(nItem, LVIS_SELECTED))
      DrawComboBox(painter, nItem, nSubItem, cell);
    else
      DrawText(painter, nItem, nSubItem, cell, text, back);
  } else if (rec && rec->nCheckedState != -1) {
    DrawCheckbox(painter, nItem, nSubItem, cell, text, stripe);
  } else {
    const int used = DrawImage(painter, nItem, nSubItem, cell, text, stripe);
    DrawText(painter, nItem, nSubItem, cell.adjusted(used, 0, 0, 0), text, stripe);
  }
}

void CXListCtrl::GetDrawColors(int nItem, int nSubItem, COLORREF& text, COLORREF& back) const {
  if (!GetItemState(nItem, LVIS_SELECTED)) return;
  const bool focus = IsFocusWindow();
  const bool always = GetStyle() & LVS_SHOWSELALWAYS;
  if (GetExtendedStyle() & LVS_EX_FULLROWSELECT) {
    if (focus || always) {
      text = m_crHighLightText;
      back = m_crHighLight;
    }
  } else if (nSubItem == 0) {
    if (focus) {
      text = m_crHighLightText;
      back = m_crHighLight;
    } else if (always) {
      text = m_crWindowText;
      back = m_crBtnFace;
    }
  }
}

COLORREF CXListCtrl::CellTextColor(int nItem, COLORREF text, COLORREF back) const {
  // A disabled row's grey stays grey: made black or white it would no longer look disabled.
  return !RowEnabled(nItem) && text == m_crGrayText ? text : TextColorOn(text, back);
}

void CXListCtrl::DrawCheckbox(QPainter& p, int nItem, int nSubItem, const QRect& r, COLORREF text, COLORREF back) {
  GetDrawColors(nItem, nSubItem, text, back);
  p.fillRect(r, ToQColor(back));
  const Edges c(r);
  const QString label = GetItemText(nItem, nSubItem);
  Edges box(c.l + 9, c.t, 0, c.b - 1);
  if (label.isEmpty()) box.l = c.l + (c.r - c.l) / 2 - (box.b - box.t) / 2 - 1;
  box.r = box.l + (box.b - box.t);
  // The box is drawn in fixed colours, whatever the scheme: a white face in a sunken edge, the
  // mark black (grey in a disabled row). Taken from a dark scheme, an empty box would be a dark
  // square on the light stripes, which reads as a checked one.
  p.fillRect(Edges(box.l + 1, box.t, box.r, box.b).ToQRect(), ToQColor(kCheckboxFace));
  // Sunken edge: shadow outside top-left, highlight outside bottom-right, dark and light inside.
  Line(p, box.l, box.t, box.r - 1, box.t, kCheckboxShadow);
  Line(p, box.l, box.t, box.l, box.b - 1, kCheckboxShadow);
  Line(p, box.l, box.b - 1, box.r, box.b - 1, kCheckboxHighlight);
  Line(p, box.r - 1, box.t, box.r - 1, box.b - 1, kCheckboxHighlight);
  Line(p, box.l + 1, box.t + 1, box.r - 2, box.t + 1, kCheckboxDarkShadow);
  Line(p, box.l + 1, box.t + 1, box.l + 1, box.b - 2, kCheckboxDarkShadow);
  Line(p, box.l + 1, box.b - 2, box.r - 1, box.b - 2, kCheckboxLight);
  Line(p, box.r - 2, box.t + 1, box.r - 2, box.b - 2, kCheckboxLight);
  if (GetCheckbox(nItem, nSubItem) == 1) {
    const COLORREF mark = RowEnabled(nItem) ? kCheckboxMark : kCheckboxGrayMark;
    int x = box.l + 9, y = box.t + 3;
    for (int i = 0; i < 7; ++i) {
      p.fillRect(QRect(x, y, 1, 3), ToQColor(mark));
      if (i < 4) ++y; else --y;
      --x;
    }
  }
  if (!label.isEmpty()) {
    p.setPen(ToQColor(CellTextColor(nItem, text, back)));
    p.drawText(Edges(box.r + 4, c.t, c.r, c.b).ToQRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label);
  }
  // The box that Space toggles shows the focus while the list has it.
  if (IsFocusWindow() && currentIndex().row() == nItem && FocusedBoxColumn() == nSubItem) {
    p.save();
    p.setPen(QPen(ToQColor(TextColorOn(0x000000, back)), 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(c.l, c.t, c.r - c.l - 1, c.b - c.t - 1));
    p.restore();
  }
}

int CXListCtrl::DrawImage(QPainter& p, int nItem, int nSubItem, const QRect& r, COLORREF text, COLORREF back) {
  if (m_bBlankExtraColumns && nSubItem > 2) return 0;
  GetDrawColors(nItem, nSubItem, text, back);
  p.fillRect(r, ToQColor(back));
  const XListCellRec* rec = GetCellRecord(nItem, nSubItem);
  CImageList* images = GetImageList(LVSIL_SMALL);
  const int spacing = m_HeaderCtrl->m_iSpacing;
  if (!images || !rec || rec->nImage == -1) return 0;
  const QSize size = images->GetImageSize();
  const Edges c(r);
  const int y = (c.t + c.b) / 2 - size.height() / 2;
  p.save();
  p.setClipRect(r);
  const bool drawn = images->Draw(p, rec->nImage, QPoint(c.l + spacing, y));
  p.restore();
  return drawn ? spacing + size.width() : 0;
}

void CXListCtrl::DrawText(QPainter& p, int nItem, int nSubItem, const QRect& r, COLORREF text, COLORREF back) {
  if (m_bBlankExtraColumns && nSubItem > 2) return;
  GetDrawColors(nItem, nSubItem, text, back);
  p.fillRect(r, ToQColor(back));
  const QString label = GetItemText(nItem, nSubItem);
  if (label.isEmpty()) return;
  QRect t = r;
  int align = Qt::AlignLeft;
  switch (GetColumnFormat(nSubItem) & 3) {
    case LVCFMT_CENTER: align = Qt::AlignHCenter; break;
    case LVCFMT_RIGHT:
    case 3: align = Qt::AlignRight; t.translate(-4, 0); break;
    default: t.translate(4, 0); break;
  }
  const XListCellRec* rec = GetCellRecord(nItem, nSubItem);
  if (rec && rec->bBold) {
    QFont bold = p.font();
    bold.setWeight(QFont::Bold);
    p.setFont(bold);
  }
  p.setPen(ToQColor(CellTextColor(nItem, text, back)));
  p.setClipRect(r);
  p.drawText(t, align | Qt::AlignVCenter | Qt::TextSingleLine, label);
  p.setClipping(false);
}

void CXListCtrl::DrawProgress(QPainter& p, int nItem, int nSubItem, const QRect& cell, COLORREF text, COLORREF back) {
  const XListCellRec* rec = GetCellRecord(nItem, nSubItem);
  Edges r(cell);
  r.b -= 1;
  r.l += 1;
  r.r -= 2;
  Line(p, r.l, r.b, r.r + 1, r.b, m_crBtnShadow);
  Line(p, r.l, r.t, r.r, r.t, m_crBtnShadow);
  Line(p, r.l, r.t, r.l, r.b, m_crBtnShadow);
  Line(p, r.r, r.t, r.r, r.b, m_crBtnShadow);
  constexpr COLORREF kTrough = 0xE0E0E0;
  p.fillRect(Edges(r.l + 1, r.t + 1, r.r, r.b).ToQRect(), ToQColor(kTrough));
  Line(p, r.l + 1, r.t + 1, r.r, r.t + 1, 0x000000);
  Line(p, r.l + 1, r.t + 1, r.l + 1, r.b, 0x000000);
  const int percent = rec->nProgressPercent;
  if (percent <= 0) return;
  const int x = (r.r - (r.l + 2)) * percent / 100 + r.l + 2;
  const QRect bar = Edges(r.l + 2, r.t + 2, x, r.b).ToQRect();
  p.fillRect(bar, ToQColor(m_crHighLight));
  if (!rec->bShowProgressMessage) return;
  const QString label = rec->strProgressText.isEmpty() ? QStringLiteral("%1%").arg(percent) : rec->strProgressText;
  const QRect textRect = Edges(r.l + 1, r.t + 2, r.r - 1, r.b - 1).ToQRect();
  const int flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine;
  p.save();
  p.setClipRect(bar);
  p.setPen(ToQColor(CellTextColor(nItem, back, m_crHighLight)));
  p.drawText(textRect, flags, label);
  p.setClipRect(Edges(x + 1, r.t + 2, r.r, r.b).ToQRect());
  p.setPen(ToQColor(CellTextColor(nItem, text, kTrough)));
  p.drawText(textRect, flags, label);
  p.restore();
}

void CXListCtrl::DrawComboBox(QPainter& p, int nItem, int nSubItem, const QRect& cell) {
  XListCellRec* rec = GetCellRecord(nItem, nSubItem);
  Edges r(cell);
  r.l += 1;
  r.r -= 2;
  r.b += 1;
  Line(p, r.l, r.b - 2, r.r, r.b - 2, m_crBtnShadow);
  Line(p, r.l, r.t, r.r, r.t, m_crBtnShadow);
  Line(p, r.l, r.t, r.l, r.b - 2, m_crBtnShadow);
  Line(p, r.r, r.t, r.r, r.b - 1, m_crBtnShadow);
  p.fillRect(Edges(r.l + 2, r.t + 2, r.r - 2, r.b - 2).ToQRect(), Qt::white);
  const Edges b(r.r + 1 - (r.b - r.t) + 2, r.t + 2, r.r + 1 - 2, r.b - 2);
  QString text = GetItemText(nItem, nSubItem);
  if (text.isEmpty() && rec->psaComboChoices && rec->nInitialComboSel >= 0 &&
      rec->nInitialComboSel < rec->psaComboChoices->size()) {
    text = rec->psaComboChoices->at(rec->nInitialComboSel);
    // Stored once the painting is over: the model is not changed while it is drawn.
    QMetaObject::invokeMethod(
        this, [this, nItem, nSubItem, text] {
          if (GetItemText(nItem, nSubItem).isEmpty()) SetItemText(nItem, nSubItem, text);
        },
        Qt::QueuedConnection);
  }
  if (!text.isEmpty()) {
    p.setPen(ToQColor(RowEnabled(nItem) ? TextColorOn(m_crWindowText, 0xFFFFFF) : m_crGrayText));
    p.drawText(Edges(r.l + 2, r.t - 1, b.l - 1, r.b).ToQRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  }
  const QRect button = b.ToQRect();
  if (rec->bComboButtonDown) {
    m_rectComboButton = button;
    p.setPen(Qt::NoPen);
    p.fillRect(button, ToQColor(m_cr3DShadow));
    p.fillRect(button.adjusted(1, 1, -1, -1), ToQColor(m_crBtnFace));
    ComboArrow(p, b.l + 4, b.t + 5, ToQColor(TextColorOn(0x000000, m_crBtnFace)));
  } else {
    const QPalette& pal = palette();
    p.fillRect(button, pal.color(QPalette::Active, QPalette::Light));
    p.fillRect(button.adjusted(1, 1, 0, 0), pal.color(QPalette::Active, QPalette::Shadow));
    p.fillRect(button.adjusted(1, 1, -1, -1), pal.color(QPalette::Active, QPalette::Dark));
    p.fillRect(button.adjusted(2, 2, -2, -2), ToQColor(m_crBtnFace));
    ComboArrow(p, b.l + 3, b.t + 4, ToQColor(TextColorOn(0x000000, m_crBtnFace)));
  }
}

void CXListCtrl::paintEvent(QPaintEvent* event) {
  CListCtrl::paintEvent(event);
  if (GetItemCount() == 0) {
    QPainter p(viewport());
    p.fillRect(QRect(0, 10, viewport()->width(), viewport()->height()), ToQColor(m_crWindow));
  }
}

// ---------------------------------------------------------------------------------------------
// Mouse

void CXListCtrl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    CListCtrl::mousePressEvent(event);
    return;
  }
  const QPoint pt = event->position().toPoint();
  const int before = GetNextItem(-1, LVNI_SELECTED);
  const int row = RowAt(pt);
  if (row < 0) {
    CancelComboList();
    CListCtrl::mousePressEvent(event);
    return;
  }
  if (!GetRowRecords(row) || !RowEnabled(row)) {
    event->accept();
    return;
  }
  int column = -1;
  for (int c = 0; c < GetColumns() && column < 0; ++c) {
    QRect r;
    if (GetSubItemRect(row, c, r) && r.contains(pt)) column = c;
  }
  if (column < 0) {
    CancelComboList();
    CListCtrl::mousePressEvent(event);
    return;
  }
  XListCellRec* rec = GetCellRecord(row, column);
  bool toggled = false;
  if (rec && rec->nCheckedState != -1) {
    ToggleCheckbox(row, column, *rec);
    toggled = true;
  } else if (rec && rec->bCombo) {
    PressComboButton(row, column, pt);
  } else {
    CancelComboList();
  }
  CListCtrl::mousePressEvent(event);
  if (toggled && m_bRestoreSelection && before >= 0)
    SetItemState(before, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  if (rec && rec->bCombo && rec->bComboButtonDown && GetItemState(row, LVIS_SELECTED) && !m_pListBox)
    OpenComboList(row, column);
}

void CXListCtrl::ToggleCheckbox(int nItem, int nSubItem, XListCellRec& rec) {
  rec.nCheckedState = rec.nCheckedState == 0 ? 1 : 0;
  UpdateSubItem(nItem, nSubItem);
  ReportToOwner(WM_XLISTCTRL_CHECKBOX_CLICKED, nItem, nSubItem);
  if (GetHeaderCheckedState(nSubItem) != 0)
    SetHeaderCheckedState(nSubItem, CountCheckedItems(nSubItem) == GetItemCount() ? 2 : 1);
}

int CXListCtrl::GetCellCheckState(int nItem, int nSubItem) const {
  const int state = GetCheckbox(nItem, nSubItem);
  return state < 0 ? -1 : state == 1 ? 1 : 0;
}

bool CXListCtrl::ClickCheckbox(int nItem, int nSubItem) {
  XListCellRec* rec = GetCellRecord(nItem, nSubItem);
  if (!rec || rec->nCheckedState == -1 || !RowEnabled(nItem)) return false;
  const int before = GetNextItem(-1, LVNI_SELECTED);
  ToggleCheckbox(nItem, nSubItem, *rec);
  // The press then selects the row, unless the list keeps the selection it had.
  if (!m_bRestoreSelection || before < 0) setCurrentIndex(model()->index(nItem, nSubItem));
  return true;
}

int CXListCtrl::FocusedBoxColumn() const {
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return -1;
  const auto hasBox = [&](int column) {
    const XListCellRec* rec = GetCellRecord(current.row(), column);
    return rec && rec->nCheckedState != -1;
  };
  if (hasBox(current.column())) return current.column();
  for (int c = 0; c < GetColumns(); ++c)
    if (hasBox(c)) return c;
  return -1;
}

void CXListCtrl::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  const int box = FocusedBoxColumn();
  if (modifiers != Qt::NoModifier || box < 0 || !RowEnabled(current.row())) return CListCtrl::keyPressEvent(event);
  if (event->key() == Qt::Key_Space) {
    if (!event->isAutoRepeat()) ToggleCheckbox(current.row(), box, *GetCellRecord(current.row(), box));
    return event->accept();
  }
  if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
    const int step = event->key() == Qt::Key_Left ? -1 : 1;
    for (int c = box + step; c >= 0 && c < GetColumns(); c += step) {
      const XListCellRec* rec = GetCellRecord(current.row(), c);
      if (!rec || rec->nCheckedState == -1) continue;
      // Only the current cell moves: the row keeps its selection.
      selectionModel()->setCurrentIndex(model()->index(current.row(), c, current.parent()), QItemSelectionModel::NoUpdate);
      viewport()->update(visualRect(current).united(visualRect(currentIndex())));
      return event->accept();
    }
  }
  CListCtrl::keyPressEvent(event);
}

void CXListCtrl::mouseReleaseEvent(QMouseEvent* event) {
  CListCtrl::mouseReleaseEvent(event);
  UnpressComboButton();
}

void CXListCtrl::OnColumnClick(int nColumn) {
  const int state = GetHeaderCheckedState(nColumn);
  if (state <= 0) return;
  const int now = state == 1 ? 2 : 1;
  SetHeaderCheckedState(nColumn, now);
  m_HeaderCtrl->viewport()->repaint();
  for (int i = 0; i < GetItemCount(); ++i) {
    XListCellRec* rec = GetCellRecord(i, nColumn);
    if (!rec || rec->nCheckedState == -1) continue;
    rec->nCheckedState = now == 2 ? 1 : 0;
    UpdateSubItem(i, nColumn);
  }
}

bool CXListCtrl::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    int column = -1;
    const int row = HitTest(help->pos(), &column);
    const XListCellRec* rec = GetCellRecord(row, column);
    if (rec && !rec->strToolTip.isEmpty())
      QToolTip::showText(help->globalPos(), rec->strToolTip, viewport());
    else
      QToolTip::hideText();
    return true;
  }
  return CListCtrl::viewportEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Combo cells

void CXListCtrl::PressComboButton(int nItem, int nSubItem, QPoint pt) {
  DestroyComboList();  // a press on a combo cell closes an open drop-down without restoring
  QRect cell;
  GetSubItemRect(nItem, nSubItem, cell);
  if (pt.x() < cell.left() + cell.width() - cell.height()) return;
  XListCellRec* rec = GetCellRecord(nItem, nSubItem);
  rec->bComboButtonDown = true;
  m_bComboIsClicked = true;
  m_nComboItem = nItem;
  m_nComboSubItem = nSubItem;
  UpdateSubItem(nItem, nSubItem);
}

void CXListCtrl::UnpressComboButton() {
  static bool busy = false;
  if (busy) return;
  busy = true;
  if (m_bComboIsClicked) {
    if (XListCellRec* rec = GetCellRecord(m_nComboItem, m_nComboSubItem)) {
      rec->bComboButtonDown = false;
      UpdateSubItem(m_nComboItem, m_nComboSubItem);
    }
  }
  m_bComboIsClicked = false;
  busy = false;
}

void CXListCtrl::OpenComboList(int nItem, int nSubItem) {
  const XListCellRec* rec = GetCellRecord(nItem, nSubItem);
  m_nComboItem = nItem;
  m_nComboSubItem = nSubItem;
  QRect cell;
  GetSubItemRect(nItem, nSubItem, cell);
  const Edges c(cell);
  const int height = (c.b - c.t - 1) * rec->nComboListHeight;
  m_rectComboList = QRect(viewport()->mapToGlobal(QPoint(c.l + 1, c.b)), QSize(c.r - 3 - (c.l + 1), height));
  m_pListBox = new CXComboList(this);
  m_pListBox->setGeometry(m_rectComboList);
  m_strInitialString.clear();
  QListWidget* box = m_pListBox->m_ListBox;
  if (rec->psaComboChoices)
    for (const QString& choice : *rec->psaComboChoices)
      if (!choice.isEmpty()) box->addItem(choice);
  const QString text = GetItemText(nItem, nSubItem);
  int sel = -1;
  if (!text.isEmpty()) {
    for (int i = 0; i < box->count() && sel < 0; ++i)
      if (box->item(i)->text().compare(text, Qt::CaseInsensitive) == 0) sel = i;
    if (sel < 0 && box->count() > 0) sel = 0;
  } else if (box->count() > 0) {
    sel = 0;
    SetItemText(nItem, nSubItem, box->item(0)->text());
  }
  if (sel >= 0) {
    box->setCurrentRow(sel);
    m_strInitialString = box->item(sel)->text();
  }
  m_pListBox->show();
  m_pListBox->SetActive();
}

void CXListCtrl::DestroyComboList() {
  if (!m_pListBox) return;
  CXComboList* list = m_pListBox;
  m_pListBox = nullptr;
  list->m_bReported = true;  // its closing is no cancel
  list->hide();
  list->deleteLater();
}

void CXListCtrl::CancelComboList() {
  if (m_pListBox) OnComboEscape();
}

void CXListCtrl::WriteComboChoice() {
  if (!m_pListBox) return;
  QListWidgetItem* item = m_pListBox->m_ListBox->currentItem();
  if (!item || !item->isSelected()) return;
  if (ValidCell(m_nComboItem, m_nComboSubItem)) {
    SetItemText(m_nComboItem, m_nComboSubItem, item->text());
    UpdateSubItem(m_nComboItem, m_nComboSubItem);
  }
}

void CXListCtrl::OnComboReturn() {
  QTimer::singleShot(50, this, [this] {
    if (!m_pListBox) return;
    QListWidgetItem* item = m_pListBox->m_ListBox->currentItem();
    if (item && item->isSelected()) {
      WriteComboChoice();
      ReportToOwner(WM_XLISTCTRL_COMBO_SELECTION, m_nComboItem, m_nComboSubItem);
    }
    DestroyComboList();
  });
}

void CXListCtrl::OnComboLButtonUp() { OnComboReturn(); }

void CXListCtrl::OnComboEscape() {
  QTimer::singleShot(50, this, [this] { DestroyComboList(); });
  if (ValidCell(m_nComboItem, m_nComboSubItem)) {
    SetItemText(m_nComboItem, m_nComboSubItem, m_strInitialString);
    UpdateSubItem(m_nComboItem, m_nComboSubItem);
  }
}

void CXListCtrl::OnComboKeyDown() {
  QTimer::singleShot(50, this, [this] { WriteComboChoice(); });
}

// ---------------------------------------------------------------------------------------------

CXComboList::CXComboList(CXListCtrl* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint),
      m_ListBox(new QListWidget(this)),
      m_wndSBVert(new QScrollBar(Qt::Vertical, this)),
      m_pParent(parent) {
  setAttribute(Qt::WA_NoMouseReplay);
  setFont(parent->font());
  m_ListBox->setFont(parent->font());
  m_ListBox->setFrameShape(QFrame::NoFrame);
  m_ListBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_ListBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_ListBox->setUniformItemSizes(true);
  m_ListBox->setMouseTracking(true);
  m_ListBox->installEventFilter(this);
  m_ListBox->viewport()->installEventFilter(this);
  connect(m_wndSBVert, &QScrollBar::valueChanged, m_ListBox->verticalScrollBar(), &QScrollBar::setValue);
  setFrameStyle(QFrame::Box | QFrame::Plain);  // the thin border
  setLineWidth(1);
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
}

CXComboList::~CXComboList() = default;

void CXComboList::SetActive() {
  if (!m_ListBox) return;
  if (m_bFirstTime) {
    m_bFirstTime = false;
    const QRect w = geometry();
    const int h = std::max(1, m_ListBox->sizeHintForRow(0));
    const int rows = w.height() / h;
    resize(w.width(), rows * h + 4);
    m_ListBox->setGeometry(1, 1, width() - 2 - 11, rows * h);
    m_ListBox->raise();
    m_wndSBVert->setGeometry(m_ListBox->geometry().right() + 1, 1, 11, rows * h);
    m_wndSBVert->setRange(0, std::max(0, m_ListBox->count() - rows));
    m_wndSBVert->setPageStep(rows);
    m_wndSBVert->setValue(std::clamp(m_ListBox->currentRow(), 0, m_wndSBVert->maximum()));
    m_ListBox->scrollToItem(m_ListBox->item(std::max(0, m_ListBox->currentRow() - 1)), QAbstractItemView::PositionAtTop);
  }
  m_ListBox->setFocus(Qt::PopupFocusReason);
}

bool CXComboList::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && watched == m_ListBox) {
    auto* key = static_cast<QKeyEvent*>(event);
    const int cur = std::max(0, m_ListBox->currentRow());
    const int page = m_wndSBVert->pageStep();
    const int max = std::max(0, m_ListBox->count() - 1);
    int pos = -1;
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        m_bReported = true;
        m_pParent->OnComboReturn();
        return true;
      case Qt::Key_Escape:
        m_bReported = true;
        m_pParent->OnComboEscape();
        return true;
      case Qt::Key_PageUp: pos = cur - page + 1; break;
      case Qt::Key_PageDown: pos = cur + page - 1; break;
      case Qt::Key_End: pos = max; break;
      case Qt::Key_Home: pos = 0; break;
      case Qt::Key_Up: pos = cur - 1; break;
      case Qt::Key_Down: pos = cur + 1; break;
      default:
        if (key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z) {
          const QString letter(QChar('A' + (key->key() - Qt::Key_A)));
          for (int i = cur + 1; i < m_ListBox->count(); ++i)
            if (m_ListBox->item(i)->text().startsWith(letter, Qt::CaseInsensitive)) {
              pos = i;
              break;
            }
          if (pos < 0) return true;  // no entry begins with it: nothing moves
          m_ListBox->setCurrentRow(pos);
          m_wndSBVert->setValue(std::clamp(pos, 0, m_wndSBVert->maximum()));
          m_pParent->OnComboKeyDown();
          return true;
        }
        return false;
    }
    pos = std::clamp(pos, 0, max);
    m_pParent->OnComboKeyDown();
    m_wndSBVert->setValue(std::clamp(pos, 0, m_wndSBVert->maximum()));
    return false;  // the list itself moves its selection
  }
  if (watched == m_ListBox->viewport()) {
    if (event->type() == QEvent::MouseMove) {
      // The entry under the pointer becomes the selection.
      const QPoint pt = static_cast<QMouseEvent*>(event)->position().toPoint();
      QListWidgetItem* item = m_ListBox->itemAt(pt);
      if (item && item != m_ListBox->currentItem()) m_ListBox->setCurrentItem(item);
      return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
      if (m_bIgnoreRelease) {
        m_bIgnoreRelease = false;
        m_pParent->UnpressComboButton();
        return true;
      }
      m_bReported = true;
      m_pParent->OnComboLButtonUp();
      return true;
    }
    if (event->type() == QEvent::MouseButtonPress) {
      m_bIgnoreRelease = false;
      return false;
    }
  }
  return QFrame::eventFilter(watched, event);
}

void CXComboList::mousePressEvent(QMouseEvent* event) {
  m_bIgnoreRelease = false;
  if (!rect().contains(event->position().toPoint())) {
    QFrame::mousePressEvent(event);  // outside: Qt closes the pop-up, which cancels
    return;
  }
  m_bReported = true;
  m_pParent->OnComboLButtonUp();
}

void CXComboList::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  // Closed by a click elsewhere or by losing the focus: the choice goes back.
  if (!m_bReported && m_pParent->m_pListBox == this) {
    m_bReported = true;
    m_pParent->OnComboEscape();
  }
}
