#include "controls/resizableformview.h"

#include <QEvent>
#include <QVBoxLayout>

#include "controls/formscrolling.h"

CResizableForm::CResizableForm(QWidget* view, std::function<void()> onResized) : m_onResized(std::move(onResized)) {
  auto* box = new QVBoxLayout(view);
  box->setContentsMargins(0, 0, 0, 0);
  m_pScroll = new CFormScrollArea(view);
  m_pScroll->setWidgetResizable(false);  // the view sizes the form itself
  m_pForm = new QWidget;
  m_pScroll->setWidget(m_pForm);
  box->addWidget(m_pScroll);
  m_pScroll->viewport()->installEventFilter(this);
}

void CResizableForm::SetFormSize(const QSize& size, bool initDone) {
  m_totalSize = size;
  if (initDone) FitForm();
  else m_pForm->resize(size);
}

QSize CResizableForm::GetTotalSize() const {
  if (m_totalSize.isValid()) return m_totalSize;
  const QRect extent = m_pForm->childrenRect();
  return QSize(std::max(0, extent.left() + extent.width()), std::max(0, extent.top() + extent.height()));
}

void CResizableForm::FixTotalSize() {
  if (!m_totalSize.isValid()) m_totalSize = GetTotalSize();
}

QRect CResizableForm::LayoutRect(bool initDone) const {
  const QSize total = GetTotalSize();
  if (!initDone) return QRect(QPoint(0, 0), total);
  const QSize visible = m_pScroll->viewport()->size();
  return QRect(0, 0, std::max(visible.width(), total.width()), std::max(visible.height(), total.height()));
}

void CResizableForm::FitForm() {
  const QSize size = LayoutRect(true).size();
  if (m_pForm->size() != size) m_pForm->resize(size);
}

bool CResizableForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_pScroll->viewport() && event->type() == QEvent::Resize && m_onResized) m_onResized();
  return QObject::eventFilter(watched, event);
}
