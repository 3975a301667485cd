#include "docview/framewnd.h"

#include <QApplication>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "docview/docview.h"

namespace {

IMainFrame* g_mainFrame = nullptr;

// `focusView`: a new window starts with its view focused; one that was open gets back the
// control that had its focus.
void ActivateChild(QMdiArea* area, QMdiSubWindow* frame, bool focusView = true) {
  if (!frame->isMaximized() || frame->isHidden()) frame->showMaximized();
  area->setActiveSubWindow(frame);
  if (!focusView) return;
  if (auto* child = dynamic_cast<IChildFrame*>(frame))
    if (CView* view = child->GetActiveView()) view->setFocus();
}

// Keeps the control that last had the focus in a document window and gives it back when the
// window becomes active again, however it is activated (keys, Window menu, tab, a second
// open). Left to itself, the area moves that focus on: its documents are tabs, and it hides
// and shows again both the window it leaves and the one it activates while it maximises them;
// hiding a window moves its focus to its next control, and the area keeps that focus. So
// focus changes are remembered only while the window is shown and not being activated, the
// remembered control takes the focus once the activation is over, and the control the
// activation ends on is remembered.
// Those changes are only the active window's: a control given the focus while another window
// (a message box) is active just becomes the main window's focus control. When the
// application loses the focus and gets it back, the area activates the window again in place,
// nothing hidden; the window's own focus control is then the right one, newer than any change
// seen, and it is what the window gives back.
class CFocusKeeper : public QObject {
 public:
  CFocusKeeper(QMdiArea* area, QMdiSubWindow* frame) : QObject(frame), m_frame(frame) {
    frame->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
      if (now && now != m_frame && !m_bActivating && m_frame->isVisible() && m_frame->isAncestorOf(now))
        m_focus = now;
    });
    connect(frame, &QMdiSubWindow::aboutToActivate, this, [this] {
      m_bActivating = true;
      if (m_bInactiveInPlace)
        if (QWidget* focus = m_frame->window()->focusWidget(); focus && focus != m_frame && m_frame->isAncestorOf(focus))
          m_focus = focus;
      m_bInactiveInPlace = false;
      // A click that activates the window has put the focus on the control clicked.
      m_bRestore = !m_frame->isAncestorOf(QApplication::focusWidget());
    });
    connect(area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* active) {
      // The area leaves its window without activating another when the application loses the
      // focus.
      if (!active && m_bActive && m_frame->isVisible()) m_bInactiveInPlace = true;
      m_bActive = active == m_frame;
      if (!m_bActivating) return;
      m_bActivating = false;
      if (active != m_frame) return;
      if (QWidget* control = m_focus; m_bRestore && control && m_frame->isAncestorOf(control) && control->isVisible() &&
                                      control->isEnabled() && control->focusPolicy() != Qt::NoFocus)
        control->setFocus(Qt::OtherFocusReason);
      // The control the activation ends on is the window's from now on: the one given back, or,
      // where there was none to give back (the view itself had the focus, as in a new window),
      // the control the window chose. Left unrecorded, that choice would move on one control at
      // every visit, as the area's own memory of the focus does.
      if (QWidget* focus = QApplication::focusWidget(); focus && focus != m_frame && m_frame->isAncestorOf(focus))
        m_focus = focus;
    });
  }

 private:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Hiding the window moves its focus control on, as above.
    if (watched == m_frame && event->type() == QEvent::Hide) m_bInactiveInPlace = false;
    return false;
  }

  QMdiSubWindow* m_frame;
  QPointer<QWidget> m_focus;
  bool m_bActivating = false;
  bool m_bRestore = false;
  bool m_bActive = false;            // the area's active window
  bool m_bInactiveInPlace = false;   // left by the area without another activated, and not hidden since
};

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
  const bool isNew = frame->mdiArea() != area;
  if (isNew) {
    area->addSubWindow(frame);
    // Ctrl+F4 is the main window's, closing the active document window as its close box
    // does; each window's own would make the key ambiguous.
    const QKeySequence ctrlF4(Qt::CTRL | Qt::Key_F4);
    for (QAction* a : frame->actions()) {
      QList<QKeySequence> keys = a->shortcuts();
      if (keys.removeAll(ctrlF4)) a->setShortcuts(keys);
    }
    new CFocusKeeper(area, frame);
  }
  frame->setWindowIcon(QApplication::windowIcon());
  ActivateChild(area, frame, isNew);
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
