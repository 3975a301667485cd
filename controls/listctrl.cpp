#include "controls/listctrl.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextBoundaryFinder>

#include <algorithm>

#include "controls/readablecolor.h"

// ---------------------------------------------------------------------------------------------
// Colours

void RGBtoHSL(COLORREF cr, int& h, int& s, int& l) {
  const float r = float(cr & 0xFF) / 255.0f;
  const float g = float((cr >> 8) & 0xFF) / 255.0f;
  const float b = float((cr >> 16) & 0xFF) / 255.0f;
  const float mx = std::max(r, std::max(g, b));
  const float mn = std::min(r, std::min(g, b));
  const float L = (mx + mn) / 2.0f;
  float H = 0.0f, S = 0.0f;
  if (mx != mn) {
    const float d = mx - mn;
    S = (L < 0.5f) ? d / (mx + mn) : d / (2.0f - mx - mn);
    // Tested in this order; a later match wins when two components share the maximum.
    if (r == mx) H = (g - b) / d;
    if (g == mx) H = (b - r) / d + 2.0f;
    if (b == mx) H = (r - g) / d + 4.0f;
    H *= 60.0f;
    if (H < 0.0f) H += 360.0f;
  }
  h = int(H);
  s = int(S * 100.0f);
  l = int(L * 100.0f);
}

namespace {
float HueToComponent(float t1, float t2, float x) {
  if (6.0f * x < 1.0f) return t1 + (t2 - t1) * 6.0f * x;
  if (2.0f * x < 1.0f) return t2;
  if (3.0f * x < 2.0f) return t1 + (t2 - t1) * (0.66666f - x) * 6.0f;
  return t1;
}
int PercentToByte(int percent) { return int(float(percent) / 100.0f * 255.0f); }
}  // namespace

COLORREF HSLtoRGB(int H, int S, int L) {
  int r, g, b;
  if (S == 0) {
    r = g = b = L;
  } else {
    const float h = float(H) / 360.0f;
    const float s = float(S) / 100.0f;
    const float l = float(L) / 100.0f;
    const float t2 = (l < 0.5f) ? l * (1.0f + s) : l + s - l * s;
    const float t1 = 2.0f * l - t2;
    float xr = h + 0.33333f;
    if (xr > 1.0f) xr -= 1.0f;
    float xb = h - 0.33333f;
    if (xb < 0.0f) xb += 1.0f;
    r = int(100.0f * HueToComponent(t1, t2, xr));
    g = int(100.0f * HueToComponent(t1, t2, h));
    b = int(100.0f * HueToComponent(t1, t2, xb));
  }
  return RGB(PercentToByte(r), PercentToByte(g), PercentToByte(b));
}

COLORREF LightenColor(COLORREF cr) {
  int h, s, l;
  RGBtoHSL(cr, h, s, l);
  return HSLtoRGB(h, s, std::min(l + 10, 100));
}

// ---------------------------------------------------------------------------------------------
// Texts

QString MakeShortString(const QFontMetrics& fm, const QString& text, int width) {
  if (text.isEmpty() || fm.horizontalAdvance(text) + 2 <= width) return text;
  static const QString kDots = QStringLiteral("...");
  const int dots = fm.horizontalAdvance(kDots);
  // Character boundaries after the first character, shortest cut first.
  std::vector<int> cuts;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  for (int pos = finder.toNextBoundary(); pos > 0 && pos < text.size(); pos = finder.toNextBoundary())
    cuts.push_back(pos);
  if (cuts.empty()) return text + kDots;  // one character: it stays, with the dots
  // The longest cut that fits; widths grow with the cut, so a binary search finds the one the
  // walk down from the full length would stop at.
  int lo = 0, hi = int(cuts.size()) - 1, best = 0;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (dots + fm.horizontalAdvance(text.left(cuts[mid])) + 2 <= width) {
      best = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return text.left(cuts[best]) + kDots;
}

QString FlattenLineBreaks(const QString& text) {
  QString out = text;
  if (out.contains(QLatin1String("\r\n")))
    out.replace(QLatin1String("\r\n"), QLatin1String(" "));
  else
    out.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return out;
}

// ---------------------------------------------------------------------------------------------

bool CImageList::Draw(QPainter& painter, int index, QPoint pt, int maxWidth) const {
  if (index < 0 || index >= GetImageCount()) return false;
  const QPixmap& pm = m_images[size_t(index)];
  if (maxWidth >= 0 && maxWidth < pm.width())
    painter.drawPixmap(pt, pm, QRect(0, 0, maxWidth, pm.height()));
  else
    painter.drawPixmap(pt, pm);
  return true;
}

// ---------------------------------------------------------------------------------------------

namespace {
// Hands every cell to its list's drawing; rows take the list's row height.
class CListCellDelegate : public QStyledItemDelegate {
 public:
  explicit CListCellDelegate(CListCtrl* list) : QStyledItemDelegate(list), m_list(list) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    m_list->OnCustomDraw(*painter, index.row(), index.column(), option.rect);
    painter->restore();
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), m_list->RowHeight());
  }

 private:
  CListCtrl* m_list;
};

constexpr int kFormatRole = kHeaderFormatRole;
// Everything a column of a row or of the header holds.
constexpr int kColumnRoles[] = {Qt::DisplayRole, Qt::TextAlignmentRole, Qt::CheckStateRole, Qt::AccessibleTextRole,
                                Qt::DecorationRole, Qt::UserRole, kFormatRole, kHeaderImageRole, kHeaderParamRole,
                                kHeaderBitmapRole};
}  // namespace

CListCtrl::CListCtrl(QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setIndentation(0);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(false);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setColumnCount(0);
  ReplaceHeader(header());
  setItemDelegate(new CListCellDelegate(this));
  m_crHighlightBase = HighlightColor();
  m_crInactiveSel = LightenColor(m_crHighlightBase);
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &CListCtrl::OnSelectionChanged);
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, &CListCtrl::OnCurrentChanged);
}

void CListCtrl::ReplaceHeader(QHeaderView* h) {
  if (h != header()) setHeader(h);
  h->setStretchLastSection(false);
  h->setMinimumSectionSize(0);
  h->setSectionsMovable(m_dwExStyle & LVS_EX_HEADERDRAGDROP);
  h->setSectionsClickable(true);
  h->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  connect(h, &QHeaderView::sectionClicked, this, &CListCtrl::ColumnClick, Qt::UniqueConnection);
}

CListCtrl::~CListCtrl() = default;

int ItemCheckState(const QModelIndex& index) {
  if (!index.isValid() || !(index.flags() & Qt::ItemIsUserCheckable)) return -1;
  const QVariant state = index.data(Qt::CheckStateRole);
  if (!state.isValid()) return -1;
  switch (state.value<Qt::CheckState>()) {
    case Qt::Checked: return 1;
    case Qt::PartiallyChecked: return 2;
    default: return 0;
  }
}

bool ClickItemCheckbox(QAbstractItemView* view, const QModelIndex& index) {
  const int state = ItemCheckState(index);
  if (state < 0 || !(index.flags() & Qt::ItemIsEnabled)) return false;
  // A click on the box moves its check on and leaves the selection alone, as the item views do.
  Qt::CheckState next = state == 1 ? Qt::Unchecked : Qt::Checked;
  if (state == 0 && (index.flags() & Qt::ItemIsUserTristate)) next = Qt::PartiallyChecked;
  return view->model()->setData(index, next, Qt::CheckStateRole);
}

int CListCtrl::GetCellCheckState(int nItem, int nSubItem) const {
  return ValidCell(nItem, nSubItem) ? ItemCheckState(model()->index(nItem, nSubItem)) : -1;
}

bool CListCtrl::ClickCheckbox(int nItem, int nSubItem) {
  return ValidCell(nItem, nSubItem) && ClickItemCheckbox(this, model()->index(nItem, nSubItem));
}

void CListCtrl::ModifyStyle(unsigned remove, unsigned add) {
  m_dwStyle = (m_dwStyle & ~remove) | add;
  setSelectionMode((m_dwStyle & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                               : QAbstractItemView::ExtendedSelection);
  setHeaderHidden(m_dwStyle & LVS_NOCOLUMNHEADER);
}

void CListCtrl::SetExtendedStyle(unsigned exStyle) {
  m_dwExStyle = exStyle;
  header()->setSectionsMovable(exStyle & LVS_EX_HEADERDRAGDROP);
  viewport()->update();
}

int CListCtrl::InsertColumn(int nCol, const QString& heading, int nFormat, int nWidth) {
  if (nCol < 0) return -1;
  nCol = std::min(nCol, columnCount());
  const int oldCount = columnCount();
  setColumnCount(oldCount + 1);
  QTreeWidgetItem* head = headerItem();
  // Columns right of the new one move one place right, in the header and in every row.
  if (nCol < oldCount) {
    std::vector<QTreeWidgetItem*> items{head};
    for (int i = 0; i < topLevelItemCount(); ++i) items.push_back(topLevelItem(i));
    for (QTreeWidgetItem* item : items) {
      for (int c = oldCount; c > nCol; --c)
        for (int role : kColumnRoles) item->setData(c, role, item->data(c - 1, role));
      for (int role : kColumnRoles) item->setData(nCol, role, QVariant());
    }
    for (int c = oldCount; c > nCol; --c) header()->resizeSection(c, header()->sectionSize(c - 1));
  }
  if (auto* h = dynamic_cast<CHeaderHooks*>(header())) h->OnItemInserted(nCol);
  head->setText(nCol, heading);
  head->setData(nCol, kFormatRole, nFormat);
  const Qt::Alignment align = (nFormat & 3) == LVCFMT_RIGHT    ? Qt::AlignRight
                              : (nFormat & 3) == LVCFMT_CENTER ? Qt::AlignHCenter
                                                               : Qt::AlignLeft;
  head->setTextAlignment(nCol, int(align | Qt::AlignVCenter));
  if (nWidth >= 0) header()->resizeSection(nCol, nWidth);
  return nCol;
}

bool CListCtrl::DeleteColumn(int nCol) {
  const int oldCount = columnCount();
  if (nCol < 0 || nCol >= oldCount) return false;
  // Columns right of it move one place left, in the header and in every row.
  std::vector<QTreeWidgetItem*> items{headerItem()};
  for (int i = 0; i < topLevelItemCount(); ++i) items.push_back(topLevelItem(i));
  for (QTreeWidgetItem* item : items)
    for (int c = nCol; c + 1 < oldCount; ++c)
      for (int role : kColumnRoles) item->setData(c, role, item->data(c + 1, role));
  for (int c = nCol; c + 1 < oldCount; ++c) header()->resizeSection(c, header()->sectionSize(c + 1));
  setColumnCount(oldCount - 1);
  if (auto* h = dynamic_cast<CHeaderHooks*>(header())) h->OnItemDeleted(nCol);
  return true;
}

int CListCtrl::GetColumnWidth(int nCol) const {
  return nCol >= 0 && nCol < columnCount() ? header()->sectionSize(nCol) : 0;
}

bool CListCtrl::SetColumnWidth(int nCol, int cx) {
  if (nCol < 0 || nCol >= columnCount() || cx < 0) return false;
  header()->resizeSection(nCol, cx);
  return true;
}

int CListCtrl::GetColumnFormat(int nCol) const {
  if (nCol < 0 || nCol >= columnCount()) return -1;
  return headerItem()->data(nCol, kFormatRole).toInt();
}

QString CListCtrl::GetColumnText(int nCol) const {
  return nCol >= 0 && nCol < columnCount() ? headerItem()->text(nCol) : QString();
}

int CListCtrl::InsertItem(int nItem, const QString& text) {
  if (nItem < 0) return -1;
  nItem = std::min(nItem, topLevelItemCount());
  CListItem* item = NewRow();
  item->setText(0, text);
  insertTopLevelItem(nItem, item);
  return nItem;
}

bool CListCtrl::DeleteItem(int nItem) {
  if (!Row(nItem)) return false;
  // Taken out of the list whole first: removing the row moves the selection, and the
  // selection handlers read the row's item, which must not be half destroyed by then.
  delete takeTopLevelItem(nItem);
  return true;
}

bool CListCtrl::DeleteAllItems() {
  clear();
  return true;
}

bool CListCtrl::SetItemText(int nItem, int nSubItem, const QString& text) {
  if (!ValidCell(nItem, nSubItem)) return false;
  Row(nItem)->setText(nSubItem, text);
  return true;
}

QString CListCtrl::GetItemText(int nItem, int nSubItem) const {
  return ValidCell(nItem, nSubItem) ? Row(nItem)->text(nSubItem) : QString();
}

bool CListCtrl::SetItemData(int nItem, quintptr data) {
  CListItem* item = Row(nItem);
  if (!item) return false;
  item->m_lParam = data;
  return true;
}

quintptr CListCtrl::GetItemData(int nItem) const {
  CListItem* item = Row(nItem);
  return item ? item->m_lParam : 0;
}

unsigned CListCtrl::GetItemState(int nItem, unsigned mask) const {
  QTreeWidgetItem* item = Row(nItem);
  if (!item) return 0;
  unsigned state = 0;
  if (item->isSelected()) state |= LVIS_SELECTED;
  if (currentIndex().isValid() && currentIndex().row() == nItem) state |= LVIS_FOCUSED;
  return state & mask;
}

bool CListCtrl::SetItemState(int nItem, unsigned state, unsigned mask) {
  if (nItem == -1) {
    if (mask & LVIS_SELECTED) {
      if (state & LVIS_SELECTED)
        selectAll();
      else
        clearSelection();
    }
    return true;
  }
  QTreeWidgetItem* item = Row(nItem);
  if (!item) return false;
  const QModelIndex index = indexFromItem(item);
  if (mask & LVIS_FOCUSED) {
    if (state & LVIS_FOCUSED)
      selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    else if (currentIndex().row() == nItem)
      selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }
  if (mask & LVIS_SELECTED) {
    if ((state & LVIS_SELECTED) && selectionMode() == QAbstractItemView::SingleSelection)
      selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
      selectionModel()->select(index, ((state & LVIS_SELECTED) ? QItemSelectionModel::Select
                                                                : QItemSelectionModel::Deselect) |
                                          QItemSelectionModel::Rows);
  }
  return true;
}

int CListCtrl::GetNextItem(int nStart, int flags) const {
  for (int i = std::max(nStart + 1, 0); i < topLevelItemCount(); ++i) {
    const unsigned state = GetItemState(i, LVIS_SELECTED | LVIS_FOCUSED);
    if ((flags & LVNI_SELECTED) && !(state & LVIS_SELECTED)) continue;
    if ((flags & LVNI_FOCUSED) && !(state & LVIS_FOCUSED)) continue;
    return i;
  }
  return -1;
}

int CListCtrl::GetSelectedCount() const { return int(selectionModel()->selectedRows().size()); }

std::vector<int> CListCtrl::GetSelectedItems() const {
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

bool CListCtrl::EnsureVisible(int nItem, bool bPartialOK) {
  QTreeWidgetItem* item = Row(nItem);
  if (!item) return false;
  const QRect r = visualItemRect(item);
  const QRect vp = viewport()->rect();
  if (bPartialOK && r.top() < vp.bottom() && r.bottom() > vp.top()) return true;
  if (r.top() >= vp.top() && r.bottom() <= vp.bottom()) return true;
  scrollToItem(item, QAbstractItemView::EnsureVisible);
  return true;
}

int CListCtrl::GetTopIndex() const {
  if (topLevelItemCount() == 0) return 0;
  return std::clamp(verticalScrollBar()->value(), 0, topLevelItemCount() - 1);
}

int CListCtrl::GetCountPerPage() const {
  const int h = RowHeight();
  return h > 0 ? viewport()->height() / h : 0;
}

void CListCtrl::Scroll(int dx, int dy) {
  if (dx) horizontalScrollBar()->setValue(horizontalScrollBar()->value() + dx);
  if (dy) {
    const int h = RowHeight();
    verticalScrollBar()->setValue(verticalScrollBar()->value() + (h > 0 ? dy / h : 0));
  }
}

bool CListCtrl::GetItemRect(int nItem, QRect& rect, int) const {
  QTreeWidgetItem* item = Row(nItem);
  if (!item) return false;
  const QRect r = visualItemRect(item);
  int width = 0;
  for (int c = 0; c < columnCount(); ++c)
    if (!header()->isSectionHidden(c)) width += header()->sectionSize(c);
  rect = QRect(-header()->offset(), r.top(), width, r.height());
  return true;
}

bool CListCtrl::GetSubItemRect(int nItem, int nSubItem, int nCode, QRect& rect) const {
  if (!ValidCell(nItem, nSubItem)) return false;
  if (nSubItem == 0) return GetItemRect(nItem, rect, nCode);
  QRect row;
  GetItemRect(nItem, row, nCode);
  rect = QRect(header()->sectionViewportPosition(nSubItem), row.top(), header()->sectionSize(nSubItem), row.height());
  return true;
}

int CListCtrl::HitTest(QPoint pt, int* pSubItem) const {
  QTreeWidgetItem* item = itemAt(pt);
  int row = item ? indexOfTopLevelItem(item) : -1;
  // Between the last column and the right edge there is no cell, but the row is there.
  if (row < 0 && topLevelItemCount() > 0) {
    const QModelIndex index = indexAt(QPoint(0, pt.y()));
    row = index.isValid() ? index.row() : -1;
  }
  if (pSubItem) *pSubItem = row >= 0 ? header()->logicalIndexAt(pt.x()) : -1;
  return row;
}

int CListCtrl::RowAt(QPoint pt) const {
  for (int i = GetTopIndex(); i < GetItemCount(); ++i) {
    QRect bounds;
    GetItemRect(i, bounds);
    if (bounds.top() > pt.y()) break;
    if (bounds.contains(pt)) return i;
  }
  return -1;
}

int CListCtrl::RowHeight() const {
  if (m_nRowHeight == 0) {
    QStyleOptionViewItem opt;
    opt.initFrom(this);
    opt.font = font();
    opt.fontMetrics = QFontMetrics(font());
    opt.features = QStyleOptionViewItem::HasDisplay;
    opt.text = QStringLiteral("Ag");
    m_nRowHeight = std::max(style()->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), this).height(),
                            QFontMetrics(font()).height());
  }
  return m_nRowHeight;
}

CImageList* CListCtrl::SetImageList(CImageList* list, int nType) {
  if (nType != LVSIL_SMALL) return nullptr;
  CImageList* old = m_pSmallImages;
  m_pSmallImages = list;
  viewport()->update();
  return old;
}

void CListCtrl::RedrawCell(int nItem, int nSubItem) {
  if (!viewport()->isVisible() || !viewport()->updatesEnabled()) return;  // see CXListCtrl::UpdateSubItem
  QRect r;
  if (nSubItem < 0 ? GetItemRect(nItem, r) : GetSubItemRect(nItem, nSubItem, LVIR_BOUNDS, r))
    viewport()->update(nSubItem < 0 ? QRect(0, r.top(), viewport()->width(), r.height()) : r);
}

bool CListCtrl::IsFocusWindow() const { return QApplication::focusWidget() == this; }

COLORREF CListCtrl::HighlightColor() const { return FromQColor(palette().color(QPalette::Active, QPalette::Highlight)); }
COLORREF CListCtrl::HighlightTextColor() const {
  return FromQColor(palette().color(QPalette::Active, QPalette::HighlightedText));
}
COLORREF CListCtrl::WindowTextColor() const { return FromQColor(palette().color(QPalette::Active, QPalette::Text)); }
COLORREF CListCtrl::WindowColor() const { return FromQColor(palette().color(QPalette::Active, QPalette::Base)); }

COLORREF CListCtrl::InactiveSelectionColor() {
  const COLORREF highlight = HighlightColor();
  if (highlight != m_crHighlightBase) {
    m_crHighlightBase = highlight;
    m_crInactiveSel = LightenColor(highlight);
  }
  return m_crInactiveSel;
}

COLORREF CListCtrl::TextColorOn(COLORREF text, COLORREF back) const {
  return FromQColor(SchemeTextColor(palette(), ToQColor(text), ToQColor(back)));
}

void CListCtrl::DrawPlainCell(QPainter& painter, int nItem, int nSubItem, const QRect& rect) {
  COLORREF text = isEnabled() ? WindowTextColor() : 0x808080;
  COLORREF back;
  const bool selected = GetItemState(nItem, LVIS_SELECTED);
  if (selected) {
    back = IsFocusWindow() ? HighlightColor() : InactiveSelectionColor();
    text = HighlightTextColor();
  } else {
    back = StripeColor(nItem);
  }
  // The grey of a disabled list is a fixed colour that reads on the stripes alike under every
  // scheme; made black it would no longer look disabled.
  if (selected || isEnabled()) text = TextColorOn(text, back);
  painter.fillRect(rect, ToQColor(back));
  const QString shown = MakeShortString(painter.fontMetrics(), FlattenLineBreaks(GetItemText(nItem, nSubItem)), rect.width());
  if (shown.isEmpty()) return;
  QRect r = rect;
  int align = Qt::AlignLeft;
  switch (GetColumnFormat(nSubItem) & 0xF) {
    case LVCFMT_LEFT: r.translate(2, 0); break;
    case LVCFMT_RIGHT: r.translate(-3, 0); align = Qt::AlignRight; break;
    case LVCFMT_CENTER: align = Qt::AlignHCenter; break;
    default: break;
  }
  painter.setPen(ToQColor(text));
  painter.drawText(r, align | Qt::AlignTop, shown);
}

void CListCtrl::PaintBackground(QPainter& painter, const QRect& area) {
  const QRect vp = viewport()->rect();
  painter.fillRect(area, ToQColor(m_crRowEven));
  int h = RowHeight();
  int i = 0, y = 0;
  const int count = columnCount() > 0 ? topLevelItemCount() : 0;
  if (count > 0) {
    const QRect first = visualItemRect(topLevelItem(0));
    if (first.height() > 0) h = first.height();
    i = GetTopIndex();
    y = visualItemRect(topLevelItem(i)).top();
  }
  if (h <= 0) return;
  for (; y <= std::min(area.bottom(), vp.bottom()); ++i) {
    if (i < count) y = visualItemRect(topLevelItem(i)).top();
    const QRect band(vp.left(), y, vp.width(), h);
    if (band.intersects(area) && StripeColor(i) != m_crRowEven) painter.fillRect(band & area, ToQColor(StripeColor(i)));
    y += h;
  }
}

void CListCtrl::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(viewport());
    PaintBackground(painter, event->rect());
  }
  QTreeWidget::paintEvent(event);
}

void CListCtrl::focusInEvent(QFocusEvent* event) {
  QTreeWidget::focusInEvent(event);
  viewport()->update();
}

void CListCtrl::focusOutEvent(QFocusEvent* event) {
  QTreeWidget::focusOutEvent(event);
  viewport()->update();
}

void CListCtrl::mouseReleaseEvent(QMouseEvent* event) {
  QTreeWidget::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  int column = -1;
  const int row = HitTest(event->position().toPoint(), &column);
  Q_EMIT ItemClick(row, column);
}

void CListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeWidget::mouseDoubleClickEvent(event);
  if (event->button() != Qt::LeftButton) return;
  int column = -1;
  const int row = HitTest(event->position().toPoint(), &column);
  Q_EMIT ItemDblClick(row, column);
}

void CListCtrl::contextMenuEvent(QContextMenuEvent* event) {
  if (event->reason() == QContextMenuEvent::Keyboard) {
    // The Menu key or Shift+F10: the focused row's menu, over that row (at the top of the list
    // when no row has the focus).
    const QModelIndex focused = currentIndex();
    const int row = focused.isValid() ? focused.row() : -1;
    QRect bounds;
    if (row >= 0) GetItemRect(row, bounds);
    const QRect shown = bounds & viewport()->rect();
    const QPoint at = viewport()->mapToGlobal(shown.isEmpty() ? QPoint(viewport()->width() / 2, 0) : shown.center());
    Q_EMIT ItemRClick(row, row >= 0 ? 0 : -1, at);
    return;
  }
  int column = -1;
  // A mouse request arrives through the viewport in its coordinates.
  const int row = HitTest(viewport()->mapFromGlobal(event->globalPos()), &column);
  Q_EMIT ItemRClick(row, column, event->globalPos());
}

void CListCtrl::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) m_nRowHeight = 0;
  QTreeWidget::changeEvent(event);
}

void CListCtrl::OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  for (const QItemSelection* changes : {&deselected, &selected}) {
    std::vector<int> rows;
    for (const QItemSelectionRange& range : *changes)
      for (int r = range.top(); r <= range.bottom(); ++r) rows.push_back(r);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int r : rows) {
      const unsigned now = GetItemState(r, LVIS_SELECTED | LVIS_FOCUSED);
      Q_EMIT ItemStateChanged(r, now, now ^ LVIS_SELECTED);
    }
  }
}

void CListCtrl::OnCurrentChanged(const QModelIndex& current, const QModelIndex& previous) {
  if (previous.isValid() && previous.row() != current.row()) {
    const unsigned now = GetItemState(previous.row(), LVIS_SELECTED | LVIS_FOCUSED);
    Q_EMIT ItemStateChanged(previous.row(), now, now | LVIS_FOCUSED);
  }
  if (current.isValid() && (!previous.isValid() || previous.row() != current.row())) {
    const unsigned now = GetItemState(current.row(), LVIS_SELECTED | LVIS_FOCUSED);
    Q_EMIT ItemStateChanged(current.row(), now, now & ~LVIS_FOCUSED);
  }
}
