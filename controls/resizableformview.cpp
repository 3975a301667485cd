#include "controls/resizableformview.h"

#include <QEvent>
#include <QScrollArea>
#include <QVBoxLayout>

CResizableFormView::CResizableFormView(QWidget* parent) : CView(parent) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  m_pScroll = new QScrollArea(this);
  m_pScroll->setFrameShape(QFrame::NoFrame);
  m_pScroll->setWidgetResizable(false);  // the view sizes the form itself
  m_pForm = new QWidget;
  m_pScroll->setWidget(m_pForm);
  box->addWidget(m_pScroll);
  m_pScroll->viewport()->installEventFilter(this);
}

void CResizableFormView::SetFormSize(const QSize& size) {
  m_totalSize = size;
  if (!m_bInitDone) m_pForm->resize(size);
}

QSize CResizableFormView::GetTotalSize() const {
  if (m_totalSize.isValid()) return m_totalSize;
  const QRect extent = m_pForm->childrenRect();
  return QSize(std::max(0, extent.left() + extent.width()), std::max(0, extent.top() + extent.height()));
}

QRect CResizableFormView::GetLayoutRect() const {
  const QSize total = GetTotalSize();
  if (!m_bInitDone) return QRect(QPoint(0, 0), total);
  const QSize visible = m_pScroll->viewport()->size();
  return QRect(0, 0, std::max(visible.width(), total.width()), std::max(visible.height(), total.height()));
}

void CResizableFormView::OnInitialUpdate() {
  if (!m_totalSize.isValid()) m_totalSize = GetTotalSize();
  CView::OnInitialUpdate();
  m_bInitDone = true;
  Arrange();
}

void CResizableFormView::Arrange() {
  const QRect layout = GetLayoutRect();
  if (m_pForm->size() != layout.size()) m_pForm->resize(layout.size());
  ArrangeLayout();
}

bool CResizableFormView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_pScroll->viewport() && event->type() == QEvent::Resize && m_bInitDone) Arrange();
  return CView::eventFilter(watched, event);
}
