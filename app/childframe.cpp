#include "app/childframe.h"

#include <QCloseEvent>
#include <QStackedWidget>

#include "controls/focusreturn.h"
#include "docview/windowtitle.h"
#include "platform/messages.h"

namespace {

CChildFrame::ViewFactory& Factory() {
  static CChildFrame::ViewFactory factory;
  return factory;
}

std::array<CChildFrame::KindFactory, 4>& KindFactories() {
  static std::array<CChildFrame::KindFactory, 4> factories;
  return factories;
}

}  // namespace

void CChildFrame::SetViewFactory(ViewFactory factory) { Factory() = std::move(factory); }

void CChildFrame::SetViewFactory(Kind kind, KindFactory factory) {
  KindFactories()[static_cast<size_t>(kind)] = std::move(factory);
}


CChildFrame::CChildFrame(CScanPrefDoc& doc, QWidget* parent) : QMdiSubWindow(parent), m_doc(doc) {
  setAttribute(Qt::WA_DeleteOnClose);
  m_pStack = new QStackedWidget(this);
  setWidget(m_pStack);
  const Kind kinds[] = {Kind::ScanSettings, Kind::Scanjob, Kind::Checkin, Kind::Checkout};
  CScanDocFormView** slots[] = {&m_pScanPrefView, &m_pScanjobView, &m_pCheckinView, &m_pCheckoutView};
  for (int i = 0; i < 4; ++i) {
    const KindFactory& byKind = KindFactories()[static_cast<size_t>(kinds[i])];
    CScanDocFormView* view = byKind ? byKind(doc) : nullptr;
    if (!view && Factory()) view = Factory()(kinds[i], doc);
    if (!view) view = new CEmptyFormView(kinds[i]);
    m_pStack->addWidget(view);
    doc.AddView(view);
    *slots[i] = view;
    m_ids[static_cast<size_t>(i)] = {view, AFX_IDW_PANE_FIRST + i};
  }
  m_pActiveView = m_pScanPrefView;
  m_pStack->setCurrentWidget(m_pActiveView);
  SetLiteralWindowTitle(this, doc.GetTitle());
}

CScanDocFormView* CChildFrame::ViewOf(Kind kind) const {
  for (const auto& [view, id] : m_ids)
    if (view && view->ViewKind() == kind) return view;
  return nullptr;
}

int CChildFrame::ViewId(const CView* view) const {
  for (const auto& [v, id] : m_ids)
    if (v == view) return id;
  return 0;
}

CView* CChildFrame::SwitchFormView(CView* view) { return Switch(view, WM_CHANGE_FORMVIEW); }
CView* CChildFrame::SwitchFormViewForRescan(CView* view) { return Switch(view, WM_CHANGE_FORMVIEW_RESCAN); }

CView* CChildFrame::Switch(CView* view, unsigned message) {
  if (!view || !m_pActiveView) return nullptr;
  if (view == m_pActiveView) return view;
  auto target = std::find_if(m_ids.begin(), m_ids.end(), [view](const auto& e) { return e.first == view; });
  auto current = std::find_if(m_ids.begin(), m_ids.end(), [this](const auto& e) { return e.first == m_pActiveView; });
  if (target == m_ids.end() || current == m_ids.end()) return nullptr;
  std::swap(target->second, current->second);
  m_pActiveView = target->first;
  m_pStack->setCurrentWidget(m_pActiveView);  // hides the old view, shows the new one
  m_pActiveView->setFocus();
  if (auto* receiver = dynamic_cast<CMessageTarget*>(m_pActiveView)) SendRegisteredMessage(receiver, message);
  // The keyboard goes to a control of the view shown (the first in its Tab order), unless the
  // view has put it on one of its own controls already.
  QWidget* focus = m_pActiveView->window()->focusWidget();
  if (!focus || focus == m_pActiveView || !m_pActiveView->isAncestorOf(focus)) FocusFirstControl(m_pActiveView);
  return view;
}

void CChildFrame::closeEvent(QCloseEvent* event) {
  if (!m_bClosingWithProgram && !m_doc.CanCloseFrame()) {
    event->ignore();
    return;
  }
  m_doc.OnCloseDocument();
  QMdiSubWindow::closeEvent(event);
}
