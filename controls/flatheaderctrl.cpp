#include "controls/flatheaderctrl.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QRegion>
#include <QScrollBar>

// ---------------------------------------------------------------------------------------------

CFHDragWnd::CFHDragWnd(CFlatHeaderCtrl* header, int iItem, QSize size)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_pFlatHeaderCtrl(header),
      m_iItem(iItem) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFont(header->font());
  resize(size);
}

void CFHDragWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const CFlatHeaderCtrl* h = m_pFlatHeaderCtrl;
  const QRect r = rect();
  p.fillRect(r, ToQColor(h->m_cr3DFace));
  p.fillRect(QRect(0, 0, r.width(), 1), ToQColor(h->m_cr3DHighLight));
  p.fillRect(QRect(0, 0, 1, r.height()), ToQColor(h->m_cr3DHighLight));
  p.fillRect(QRect(0, r.height() - 1, r.width(), 1), ToQColor(h->m_cr3DShadow));
  p.fillRect(QRect(r.width() - 1, 0, 1, r.height()), ToQColor(h->m_cr3DShadow));
  p.setPen(ToQColor(h->m_crText));
  m_pFlatHeaderCtrl->DrawItem(p, r.adjusted(h->m_iSpacing, 0, -h->m_iSpacing, 0), m_iItem, m_iItem == h->m_iSortColumn,
                              h->m_bSortAscending);
}

CFHDropWnd::CFHDropWnd(COLORREF color, int iHeight)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_iHeight(iHeight + 20),
      m_color(color) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_ShowWithoutActivating);
  resize(12, m_iHeight);
  const int H = m_iHeight;
  const QPolygon down({QPoint(8, 0), QPoint(8, 4), QPoint(11, 4), QPoint(6, 9), QPoint(1, 4), QPoint(4, 4), QPoint(4, 0)});
  const QPolygon up({QPoint(4, H), QPoint(4, H - 4), QPoint(0, H - 4), QPoint(6, H - 10), QPoint(12, H - 4), QPoint(8, H - 4),
                     QPoint(8, H)});
  setMask(QRegion(down).united(QRegion(up)));
}

void CFHDropWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QRect(0, 0, 12, m_iHeight), ToQColor(m_color));
}

// ---------------------------------------------------------------------------------------------

CFlatHeaderCtrl::CFlatHeaderCtrl(QWidget* parent) : CHeaderCtrl(parent) {
  setSectionsMovable(false);  // columns move only by the header's own drag
  m_scrollTimer.setSingleShot(false);
  connect(&m_scrollTimer, &QTimer::timeout, this, &CFlatHeaderCtrl::AutoScroll);
  connect(this, &QHeaderView::sectionResized, this, &CFlatHeaderCtrl::OnSectionResized);
}

CFlatHeaderCtrl::~CFlatHeaderCtrl() {
  delete m_pDropWnd;
  delete m_pDragWnd;
}

void CFlatHeaderCtrl::setModel(QAbstractItemModel* m) {
  CHeaderCtrl::setModel(m);
  m_arrayHdrItemEx.assign(size_t(m ? m->columnCount() : 0), _HDITEMEX());
}

void CFlatHeaderCtrl::OnItemInserted(int iItem) {
  const size_t at = std::min(size_t(std::max(iItem, 0)), m_arrayHdrItemEx.size());
  m_arrayHdrItemEx.insert(m_arrayHdrItemEx.begin() + long(at), _HDITEMEX());
  ApplyResizeModes();
}

void CFlatHeaderCtrl::OnItemDeleted(int iItem) {
  if (iItem < 0 || size_t(iItem) >= m_arrayHdrItemEx.size()) return;
  m_arrayHdrItemEx.erase(m_arrayHdrItemEx.begin() + iItem);
  ApplyResizeModes();
}

void CFlatHeaderCtrl::ApplyResizeModes() {
  for (int i = 0; i < count() && size_t(i) < m_arrayHdrItemEx.size(); ++i)
    setSectionResizeMode(i, (m_arrayHdrItemEx[size_t(i)].nStyle & HDIS_FIXEDWIDTH) ? QHeaderView::Fixed
                                                                                     : QHeaderView::Interactive);
}

bool CFlatHeaderCtrl::GetItemEx(int iItem, _HDITEMEX& hie) const {
  if (iItem < 0 || size_t(iItem) >= m_arrayHdrItemEx.size()) return false;
  hie = m_arrayHdrItemEx[size_t(iItem)];
  return true;
}

bool CFlatHeaderCtrl::SetItemEx(int iItem, const _HDITEMEX& hie) {
  if (iItem < 0 || size_t(iItem) >= m_arrayHdrItemEx.size()) return false;
  m_arrayHdrItemEx[size_t(iItem)] = hie;
  ApplyResizeModes();
  OnSectionResized(iItem, sectionSize(iItem), sectionSize(iItem));
  return true;
}

void CFlatHeaderCtrl::OnSectionResized(int logical, int, int newSize) {
  _HDITEMEX hie;
  if (!GetItemEx(logical, hie) || hie.iMaxWidth < hie.iMinWidth) return;
  const int limited = std::clamp(newSize, hie.iMinWidth, hie.iMaxWidth);
  if (limited != newSize) resizeSection(logical, limited);
}

int CFlatHeaderCtrl::GetItemParam(int iItem) const {
  return model() && iItem >= 0 && iItem < count() ? model()->headerData(iItem, Qt::Horizontal, kHeaderParamRole).toInt() : 0;
}

bool CFlatHeaderCtrl::SetItemParam(int iItem, int lParam) {
  if (!model() || iItem < 0 || iItem >= count()) return false;
  model()->setHeaderData(iItem, Qt::Horizontal, lParam, kHeaderParamRole);
  return true;
}

int CFlatHeaderCtrl::HitTest(QPoint pt, unsigned* flags) const {
  *flags = 0;
  if (!rect().contains(pt)) return -1;
  const int grip = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
  // A divider belongs to the item on its left.
  for (int v = 0; v < count(); ++v) {
    const int item = logicalIndex(v);
    if (isSectionHidden(item)) continue;
    const int right = sectionViewportPosition(item) + sectionSize(item);
    if (std::abs(pt.x() - right) <= grip) {
      *flags = HHT_ONDIVIDER;
      return item;
    }
  }
  const int item = logicalIndexAt(pt.x());
  if (item >= 0) *flags = HHT_ONHEADER;
  return item;
}

QRect CFlatHeaderCtrl::CheckArea(int iItem) const {
  const QRect r = GetItemRect(iItem);
  return QRect(r.left() + 8, r.top(), std::min(16, std::max(0, r.width() - 8)), r.height());
}

void CFlatHeaderCtrl::SendToHolder(unsigned id, int iItem) {
  // The header's parent is the list; the window holding the list is asked.
  SendToOwner(parentWidget() ? static_cast<QObject*>(parentWidget()) : this, id, 0, LPARAM(iItem));
}

void CFlatHeaderCtrl::PressCheckArea(int iItem) {
  const int state = GetItemParam(iItem);
  if (state == 1 || state == 2) SetItemParam(iItem, 3 - state);
  SendToHolder(WM_FLISTCTRL_CHECKBOX_CLICKED, iItem);
}

int CFlatHeaderCtrl::GetItemCheckState(int iItem) const {
  const int state = GetItemParam(iItem);
  return state == 1 || state == 2 ? state - 1 : -1;
}

bool CFlatHeaderCtrl::ClickCheckbox(int iItem) {
  if (GetItemCheckState(iItem) < 0) return false;
  viewport()->update(GetItemRect(iItem));
  PressCheckArea(iItem);
  return true;
}

void CFlatHeaderCtrl::mousePressEvent(QMouseEvent* event) {
  m_nClickFlags = event->buttons();
  m_ptClickPoint = event->position().toPoint();
  m_iHotIndex = HitTest(m_ptClickPoint, &m_nHotFlags);
  if (m_iHotIndex >= 0 && event->button() == Qt::LeftButton) {
    m_iHotOrder = visualIndex(m_iHotIndex);
    _HDITEMEX hie;
    if (GetItemEx(m_iHotIndex, hie)) m_bHotItemResizable = !(hie.nStyle & HDIS_FIXEDWIDTH);
    if (m_nHotFlags & HHT_ONHEADER) {
      viewport()->update(GetItemRect(m_iHotIndex));
      if (CheckArea(m_iHotIndex).contains(m_ptClickPoint)) PressCheckArea(m_iHotIndex);
    } else if (m_nHotFlags & HHT_ONDIVIDER) {
      if (!m_bHotItemResizable) {
        event->accept();  // a fixed width cannot be dragged
        return;
      }
      m_bResizing = true;
    }
  }
  CHeaderCtrl::mousePressEvent(event);
}

void CFlatHeaderCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
  unsigned flags = 0;
  const int item = HitTest(event->position().toPoint(), &flags);
  _HDITEMEX hie;
  if ((flags & HHT_ONDIVIDER) && GetItemEx(item, hie) && (hie.nStyle & HDIS_FIXEDWIDTH)) {
    event->accept();
    return;
  }
  CHeaderCtrl::mouseDoubleClickEvent(event);
}

void CFlatHeaderCtrl::mouseMoveEvent(QMouseEvent* event) {
  m_scrollTimer.stop();  // the pointer moved: automatic scrolling ends
  if (!(m_nClickFlags & Qt::LeftButton) || m_iHotIndex < 0 || m_bResizing || !(m_nHotFlags & HHT_ONHEADER)) {
    CHeaderCtrl::mouseMoveEvent(event);
    return;
  }
  const QPoint pt = event->position().toPoint();
  if (!m_bDragging) {
    if (!(m_dwStyle & HDS_DRAGDROP)) return;
    const int dx = QApplication::startDragDistance();
    if (std::abs(pt.x() - m_ptClickPoint.x()) <= dx && std::abs(pt.y() - m_ptClickPoint.y()) <= dx) return;
    const bool vetoed = m_onBeginDrag && m_onBeginDrag(m_iHotIndex);
    if (!vetoed) {
      const QRect r = GetItemRect(m_iHotIndex);
      m_pDragWnd = new CFHDragWnd(this, m_iHotIndex, r.size());
      m_pDragWnd->move(viewport()->mapToGlobal(r.topLeft()));
    }
    m_bDragging = true;
  }
  Drag(viewport()->mapToGlobal(pt));
}

void CFlatHeaderCtrl::Drag(QPoint P) {
  auto* list = qobject_cast<QAbstractScrollArea*>(parentWidget());
  QWidget* holder = list ? static_cast<QWidget*>(list) : this;
  const QRect R(holder->mapToGlobal(QPoint(0, 0)), holder->size());
  const QRect leftBand(R.left() - 100, R.top(), 100, R.height());
  const QRect rightBand(R.left() + R.width(), R.top(), 100, R.height());
  if (list && (leftBand.contains(P) || rightBand.contains(P))) {
    m_nScrollStep = leftBand.contains(P) ? -1 : 1;
    setCursor(Qt::ArrowCursor);
    m_scrollSince.start();
    m_scrollTimer.start(40);
    AutoScroll();
    return;
  }
  if (!R.contains(P) || !m_pDragWnd) {
    setCursor(Qt::ForbiddenCursor);
    return;
  }
  m_pDragWnd->move(P.x() - m_pDragWnd->width() / 2, P.y() - m_pDragWnd->height() / 2);
  m_pDragWnd->show();
  m_pDragWnd->raise();
  int pos = DropPositionAt(P);
  setCursor(pos < 0 ? Qt::ForbiddenCursor : Qt::ArrowCursor);
  if (pos == m_iHotOrder || pos == m_iHotOrder + 1) pos = -1;
  if (pos != m_iHotDivider) SetHotDivider(pos);
}

void CFlatHeaderCtrl::AutoScroll() {
  auto* list = qobject_cast<QAbstractScrollArea*>(parentWidget());
  if (!list) return;
  list->horizontalScrollBar()->triggerAction(m_nScrollStep < 0 ? QAbstractSlider::SliderSingleStepSub
                                                                : QAbstractSlider::SliderSingleStepAdd);
  if (m_scrollSince.elapsed() > 1000) m_scrollTimer.setInterval(10);
}

int CFlatHeaderCtrl::DropPositionAt(QPoint P) const {
  const QPoint pt = viewport()->mapFromGlobal(P);
  unsigned flags = 0;
  const int item = rect().contains(pt) ? logicalIndexAt(pt.x()) : -1;
  (void)flags;
  if (item >= 0) {
    const QRect r = GetItemRect(item);
    return visualIndex(item) + (pt.x() > (r.left() + r.left() + r.width()) / 2 ? 1 : 0);
  }
  auto* list = qobject_cast<QAbstractScrollArea*>(parentWidget());
  const int H = list ? list->height() : height();
  for (int i = 0; i < count(); ++i) {
    QRect r = GetItemRect(i);
    if (r.isEmpty()) continue;
    r = QRect(viewport()->mapToGlobal(r.topLeft()), QSize(r.width(), H));
    if (r.contains(P)) return visualIndex(i);
  }
  return -1;
}

int CFlatHeaderCtrl::SetHotDivider(int order) {
  m_iHotDivider = order;
  if (order < 0 || order > count()) {
    delete m_pDropWnd;
    m_pDropWnd = nullptr;
    return m_iHotDivider;
  }
  if (!m_pDropWnd) m_pDropWnd = new CFHDropWnd(m_crHotDivider, viewport()->height());
  int x;
  if (order < count()) {
    x = GetItemRect(logicalIndex(order)).left() - 1;
  } else {
    const QRect last = GetItemRect(logicalIndex(count() - 1));
    x = last.left() + last.width();
  }
  const QPoint at = viewport()->mapToGlobal(QPoint(x, viewport()->height() / 2));
  m_pDropWnd->move(at.x() - 6, at.y() - m_pDropWnd->m_iHeight / 2);
  m_pDropWnd->show();
  m_pDropWnd->raise();
  return m_iHotDivider;
}

void CFlatHeaderCtrl::EndDrag() {
  const bool vetoed = m_onEndDrag && m_onEndDrag(m_iHotIndex);
  if (!vetoed && m_iHotDivider >= 0) {
    const int n = count();
    std::vector<int> order(static_cast<size_t>(n)), reordered(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) order[size_t(i)] = logicalIndex(i);
    for (int i = 0, j = 0; i < n; ++i) {
      if (j == m_iHotOrder) ++j;
      const bool fromLeft = m_iHotOrder < m_iHotDivider;
      if ((fromLeft && i == m_iHotDivider - 1) || (!fromLeft && i == m_iHotDivider))
        reordered[size_t(i)] = order[size_t(m_iHotOrder)];
      else
        reordered[size_t(i)] = order[size_t(j++)];
    }
    for (int i = 0; i < n; ++i) moveSection(visualIndex(reordered[size_t(i)]), i);
  }
  delete m_pDragWnd;
  m_pDragWnd = nullptr;
  m_bDragging = false;
  SetHotDivider(-1);
  viewport()->update();
  SendToHolder(WM_FLISTCTRL_DRAG_HEADER, m_iHotIndex);
}

void CFlatHeaderCtrl::mouseReleaseEvent(QMouseEvent* event) {
  m_scrollTimer.stop();
  const QPoint pt = event->position().toPoint();
  m_nClickFlags = event->buttons();
  m_ptClickPoint = pt;
  if (m_iHotIndex >= 0 && event->button() == Qt::LeftButton) {
    if (m_bResizing) m_bResizing = false;
    if (m_bDragging) {
      EndDrag();
      setCursor(Qt::ArrowCursor);
      event->accept();
      return;  // a drag is no click
    }
    if (m_nHotFlags & HHT_ONHEADER) {
      viewport()->update(GetItemRect(m_iHotIndex));
      unsigned flags = 0;
      const int item = HitTest(pt, &flags);
      if (item >= 0 && (flags & HHT_ONHEADER) && !CheckArea(item).contains(pt))
        SendToHolder(WM_FLISTCTRL_HEADER_CLICKED, item);
    }
  }
  CHeaderCtrl::mouseReleaseEvent(event);
}

COLORREF CFlatHeaderCtrl::TextColor() const {
  return parentWidget() && !parentWidget()->isEnabled() ? 0x808080 : m_crText;
}

void CFlatHeaderCtrl::DrawItemOverlay(QPainter& painter, const QRect& itemRect, int iItem) {
  if ((m_nClickFlags & Qt::LeftButton) && iItem == m_iHotIndex && (m_nHotFlags & HHT_ONHEADER) && !m_bDragging) {
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.fillRect(itemRect, Qt::white);  // the pressed look
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
}

void CFlatHeaderCtrl::DrawItem(QPainter& painter, QRect rect, int iItem) {
  DrawItem(painter, rect, iItem, iItem == m_iSortColumn, m_bSortAscending);
}

void CFlatHeaderCtrl::DrawItem(QPainter& painter, QRect rect, int iItem, bool bSort, bool bSortAscending) {
  const QVariant image = model() ? model()->headerData(iItem, Qt::Horizontal, kHeaderImageRole) : QVariant();
  const int format = GetItemFormat(iItem);
  const int justify = format & 3;
  const bool bitmapOnRight = justify == LVCFMT_RIGHT && (format & HDF_BITMAP_ON_RIGHT);
  const QString text = GetItemText(iItem);
  const QFontMetrics fm = painter.fontMetrics();
  const int arrowRoom = bSort ? m_sizeArrow.width() + m_iSpacing : 0;
  // Parts are placed inwards from both edges; each part drawn is followed by the spacing.
  int left = rect.left(), right = rect.left() + rect.width();
  auto bitmapAtLeft = [&] {
    if (const int w = DrawBitmap(painter, rect, left, right - left, iItem)) left += w + m_iSpacing;
  };
  // At the right end; `keepFree` stays free left of it for the arrow, which only limits it.
  int rightBitmap = 0;
  auto bitmapAtRight = [&](int keepFree) {
    const int w = GetItemBitmap(iItem).width();
    if ((rightBitmap = DrawBitmap(painter, rect, right - w, right - left - keepFree, iItem))) right -= rightBitmap + m_iSpacing;
  };
  if (justify == LVCFMT_RIGHT && !bitmapOnRight) bitmapAtLeft();
  // The image; an item that should show one and cannot ends there.
  if (image.isValid()) {
    const int w = DrawImage(painter, QRect(left, rect.top(), right - left, rect.height()), image.toInt());
    if (w <= 0) return;
    left += w + m_iSpacing;
  }
  auto drawArrow = [&](int x) {
    if (right - x < m_sizeArrow.width()) return;
    const int top = rect.top(), bottom = rect.top() + rect.height();
    const int y = top + (bottom - m_sizeArrow.height() - top - 1) / 2;
    const QPen light(ToQColor(m_cr3DHighLight)), dark(ToQColor(m_cr3DShadow));
    if (bSortAscending) {
      painter.setPen(light);
      painter.drawLine(x + 4, y, x + 7, y + 7);
      painter.drawLine(x + 7, y + 7, x, y + 7);
      painter.setPen(dark);
      painter.drawLine(x + 3, y, x, y + 7);
    } else {
      painter.setPen(light);
      painter.drawLine(x + 4, y + 7, x + 7, y);
      painter.setPen(dark);
      painter.drawLine(x + 3, y + 7, x, y);
      painter.drawLine(x, y, x + 8, y);
    }
  };
  if (justify == LVCFMT_LEFT) {
    bitmapAtRight(0);
    const int space = std::max(0, right - left - arrowRoom);
    const int textWidth = std::min(fm.horizontalAdvance(text), space);
    painter.setPen(ToQColor(TextColor()));
    painter.drawText(QRect(left, rect.top(), space, rect.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fm.elidedText(text, Qt::ElideRight, space));
    if (bSort) drawArrow(left + textWidth + m_iSpacing);
    return;
  }
  if (justify != LVCFMT_RIGHT || bitmapOnRight) bitmapAtRight(arrowRoom);
  if (bSort) {
    if (rightBitmap) right -= m_iSpacing;  // two spacings between the arrow and a bitmap right of it
    right -= m_sizeArrow.width();
    drawArrow(right);
    right -= m_iSpacing;
  }
  const int rest = std::max(0, right - left);
  painter.setPen(ToQColor(TextColor()));
  painter.drawText(QRect(left, rect.top(), rest, rect.height()),
                   (justify == LVCFMT_RIGHT ? Qt::AlignRight : Qt::AlignHCenter) | Qt::AlignVCenter | Qt::TextSingleLine,
                   fm.elidedText(text, Qt::ElideRight, rest));
}

// ---------------------------------------------------------------------------------------------

CFlatListCtrl::CFlatListCtrl(QWidget* parent) : CListCtrl(parent), m_wndFlatHeader(new CFlatHeaderCtrl(this)) {
  ReplaceHeader(m_wndFlatHeader);
  m_wndFlatHeader->setSectionsMovable(false);
  connect(m_wndFlatHeader, &QHeaderView::sectionClicked, this, &CFlatListCtrl::OnColumnClick);
}

void CFlatListCtrl::OnColumnClick(int nColumn) {
  if (nColumn == m_wndFlatHeader->m_iSortColumn) {
    m_wndFlatHeader->m_bSortAscending = !m_wndFlatHeader->m_bSortAscending;
  } else {
    m_wndFlatHeader->m_iSortColumn = nColumn;
    m_wndFlatHeader->m_bSortAscending = true;
  }
  m_wndFlatHeader->viewport()->update();
}

void CFlatListCtrl::PaintBackground(QPainter& painter, const QRect& area) {
  if (GetItemCount() == 0) {
    painter.fillRect(area, ToQColor(m_crRowEven));
    return;
  }
  CListCtrl::PaintBackground(painter, area);
}

void CFlatListCtrl::OnCustomDraw(QPainter& painter, int nItem, int nSubItem, const QRect& cell) {
  DrawPlainCell(painter, nItem, nSubItem, cell.adjusted(0, 0, 2, 0));
}
