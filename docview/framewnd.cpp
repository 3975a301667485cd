#include "docview/framewnd.h"

#include <QApplication>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "docview/docview.h"

namespace {

IMainFrame* g_mainFrame = nullptr;

void ActivateChild(QMdiArea* area, QMdiSubWindow* frame) {
  if (!frame->isMaximized() || frame->isHidden()) frame->showMaximized();
  area->setActiveSubWindow(frame);
  if (auto* child = dynamic_cast<IChildFrame*>(frame))
    if (CView* view = child->GetActiveView()) view->setFocus();
}

// Activates a child again once its main window becomes the active window: a child activated
// while the window was not active may not be the area's active child, and its commands would
// stay disabled.
class CActivateWhenWindowActive : public QObject {
 public:
  CActivateWhenWindowActive(QMdiArea* area, QMdiSubWindow* frame) : QObject(frame), m_area(area), m_frame(frame) {
    area->window()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowActivate && m_area && watched == m_area->window()) {
      watched->removeEventFilter(this);
      // The area activates its own current child on this event; this one comes after that.
      QMetaObject::invokeMethod(this, [this] {
        // Unless the operator has chosen another document meanwhile.
        if (m_area && m_frame && m_area->subWindowList().contains(m_frame.data()) &&
            (!m_area->activeSubWindow() || m_area->activeSubWindow() == m_frame))
          ActivateChild(m_area, m_frame);
        deleteLater();
      }, Qt::QueuedConnection);
    }
    return false;
  }

 private:
  QPointer<QMdiArea> m_area;
  QPointer<QMdiSubWindow> m_frame;
};

}  // namespace

void ShowChildFrame(QMdiArea* area, QMdiSubWindow* frame) {
  if (!area || !frame) return;
  if (frame->mdiArea() != area) area->addSubWindow(frame);
  frame->setWindowIcon(QApplication::windowIcon());
  ActivateChild(area, frame);
  if (!area->window()->isActiveWindow()) new CActivateWhenWindowActive(area, frame);
}

IMainFrame::~IMainFrame() {
  if (g_mainFrame == this) g_mainFrame = nullptr;
}

IMainFrame* IMainFrame::Get() { return g_mainFrame; }
void IMainFrame::Set(IMainFrame* frame) { g_mainFrame = frame; }

CView* IMainFrame::GetActiveView() const {
  IChildFrame* child = GetActiveChildFrame();
  return child ? child->GetActiveView() : nullptr;
}

CDocument* IMainFrame::GetActiveDocument() const {
  CView* view = GetActiveView();
  return view ? view->GetDocument() : nullptr;
}

void IMainFrame::AddCommandAction(QAction* action, int id) {
  action->setData(id);
  action->setObjectName(QStringLiteral("command%1").arg(id));
  m_commandActions.insert(id, action);
  QObject::connect(action, &QAction::triggered, action, [this, id] { ExecuteCommand(id); });
}

CCmdRoute IMainFrame::CommandRoute() const {
  CCmdRoute route;
  IChildFrame* child = GetActiveChildFrame();
  if (CView* view = child ? child->GetActiveView() : nullptr) {
    route.append(view);
    if (CDocument* doc = view->GetDocument()) route.append(doc);
  }
  if (child) route.append(child);
  route.append(const_cast<IMainFrame*>(this));
  if (m_pAppTarget) route.append(m_pAppTarget);
  return route;
}

CCmdUI IMainFrame::CommandState(int id) const {
  CCmdUI ui = RouteUpdate(CommandRoute(), id);
  FilterCommandState(ui);
  return ui;
}

bool IMainFrame::ExecuteCommand(int id) {
  bool ran = false;
  if (IChildFrame* child = GetActiveChildFrame()) child->OnBeforeCommand(id);
  if (CommandState(id).IsEnabled()) {
    for (CCmdTarget* t : CommandRoute())
      if (t->RunCommand(id)) {
        ran = true;
        break;
      }
  }
  UpdateCommandStates();
  return ran;
}

void IMainFrame::UpdateCommandStates() {
  const CCmdRoute route = CommandRoute();
  for (auto it = m_commandActions.cbegin(); it != m_commandActions.cend(); ++it) {
    QAction* action = it.value();
    if (!action) continue;
    CCmdUI ui = RouteUpdate(route, it.key());
    FilterCommandState(ui);
    action->setEnabled(ui.IsEnabled());
    if (ui.Check() && action->isCheckable()) action->setChecked(*ui.Check());
    if (ui.Text()) action->setText(*ui.Text());
  }
  OnUpdatePass();
}
