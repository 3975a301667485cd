#include "controls/resizablelayout.h"

#include "controls/controlid.h"
#include "controls/dialogunits.h"

namespace {

// Where the child's parent sits in the resizable window.
QPoint ParentOffset(const QWidget* wnd, const QWidget* child) {
  const QWidget* parent = child->parentWidget();
  return parent == wnd || !parent ? QPoint() : parent->mapTo(wnd, QPoint(0, 0));
}

}  // namespace

QRect CResizableLayout::GetLayoutRect() const {
  const QWidget* wnd = GetLayoutWnd();
  return wnd ? wnd->rect() : QRect();
}

QRect CResizableLayout::ChildRect(const QWidget* child) const {
  return child->geometry().translated(ParentOffset(GetLayoutWnd(), child));
}

void CResizableLayout::FitControlsOnce() {
  if (!m_arrLayout.empty()) return;
  const QSize growth = FitTemplateControls(GetLayoutWnd());
  if (!growth.isNull()) GrowLayoutArea(growth);
}

void CResizableLayout::GrowLayoutArea(const QSize& growth) {
  if (QWidget* wnd = GetResizableWnd()) wnd->resize(wnd->size() + growth);
}

void CResizableLayout::AddAnchor(QWidget* child, CAnchor topLeft, CAnchor bottomRight) {
  FitControlsOnce();
  const QWidget* wnd = GetLayoutWnd();
  if (!child || !wnd || !wnd->isAncestorOf(child)) return;
  if (bottomRight == NOANCHOR) bottomRight = topLeft;
  const QRect layout = GetLayoutRect();
  const int w = layout.width(), h = layout.height();
  const QRect r = ChildRect(child);
  LayoutInfo info;
  info.hWnd = child;
  info.sizeTypeTL = topLeft;
  info.sizeTypeBR = bottomRight;
  info.sizeMarginTL = QPoint(r.left() - w * topLeft.x / 100, r.top() - h * topLeft.y / 100);
  info.sizeMarginBR = QPoint(r.left() + r.width() - w * bottomRight.x / 100,
                             r.top() + r.height() - h * bottomRight.y / 100);
  m_arrLayout.insert(m_arrLayout.begin() + m_iFirstCallback, info);
  ++m_iFirstCallback;
}

bool CResizableLayout::AddAnchorById(int id, CAnchor topLeft, CAnchor bottomRight) {
  QWidget* child = GetDlgItem(GetLayoutWnd(), id);
  if (!child) return false;
  AddAnchor(child, topLeft, bottomRight);
  return true;
}

void CResizableLayout::AddAnchorCallback(int callbackId) {
  LayoutInfo info;
  info.nCallbackID = callbackId;
  m_arrLayout.push_back(info);
}

void CResizableLayout::RemoveAllAnchors() {
  m_arrLayout.clear();
  m_arrLayout.shrink_to_fit();
  m_iFirstCallback = 0;
}

void CResizableLayout::ArrangeLayout() {
  QWidget* wnd = GetLayoutWnd();
  if (!wnd) return;
  const QRect layout = GetLayoutRect();
  const int w = layout.width(), h = layout.height();
  // A callback may change the array (it runs the owner's code): work on copies.
  const std::vector<LayoutInfo> entries = m_arrLayout;
  for (LayoutInfo entry : entries) {
    if (entry.nCallbackID != 0 && !ArrangeLayoutCallback(entry)) continue;
    QWidget* child = entry.hWnd;
    if (!child || !wnd->isAncestorOf(child)) continue;
    const int left = w * entry.sizeTypeTL.x / 100 + entry.sizeMarginTL.x();
    const int top = h * entry.sizeTypeTL.y / 100 + entry.sizeMarginTL.y();
    const int right = w * entry.sizeTypeBR.x / 100 + entry.sizeMarginBR.x();
    const int bottom = h * entry.sizeTypeBR.y / 100 + entry.sizeMarginBR.y();
    // A window smaller than the margins allow gives the child no size rather than a negative one.
    const QRect target(left, top, std::max(0, right - left), std::max(0, bottom - top));
    if (target == ChildRect(child)) continue;
    child->setGeometry(target.translated(-ParentOffset(wnd, child)));
  }
}
