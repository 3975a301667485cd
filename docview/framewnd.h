#pragma once
// The frames as the lower layers see them. The shell's main window and child frames implement
// these interfaces; controls, viewers and views reach the main window only through
// IMainFrame (toolbars and their controls, the status bar panes, the active view) and never
// include the shell.
//
// The main frame owns the command actions and the route of every command (see cmdtarget.h):
// the active child frame's active view, that view's document, the child frame, the main frame
// itself and the application target the shell installs.

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>

#include <QAction>

#include "docview/cmdtarget.h"

class CDocument;
class CView;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QStatusBar;
class QToolBar;
class QWidget;

// A child frame: one document's window inside the main frame.
class IChildFrame : public CCmdTarget {
 public:
  // The view that has the commands first; null when the frame has none.
  virtual CView* GetActiveView() const = 0;
  // Called before a command runs, so a frame can choose which of its views takes it.
  virtual void OnBeforeCommand(int id) {}
};

// Shows `frame` in `area` the way every document window is shown, whoever opens it (File New,
// File Open, a file named at start or by a second start): added to the area when it is not
// yet, with the program's icon, filling its tab, as the active child with its active view
// focused, so that its commands are offered at once. When the area's window is not the active
// window, the activation is repeated once it is. Open documents into a shown main window: a
// child added while the area is hidden does not become its active child when it is shown.
void ShowChildFrame(QMdiArea* area, QMdiSubWindow* frame);

class IMainFrame : public CCmdTarget {
 public:
  ~IMainFrame() override;

  // The program's main frame; null when there is none (command-line runs, most tests).
  static IMainFrame* Get();
  // Installed by the shell when it makes its main window; a frame that is destroyed uninstalls
  // itself.
  static void Set(IMainFrame* frame);

  // ---- What lower layers use ----
  virtual QWidget* GetWindow() = 0;
  // The active child frame; null when no document is open.
  virtual IChildFrame* GetActiveChildFrame() const = 0;
  // The active child frame's active view and its document; null when there is none.
  CView* GetActiveView() const;
  CDocument* GetActiveDocument() const;
  // A toolbar by its resource id, and a control that stands in a toolbar in place of a
  // button (page number edit, zoom combo, ...), by its command id.
  virtual QToolBar* GetToolBar(int resourceId) const = 0;
  virtual QWidget* GetToolbarControl(int id) const = 0;
  virtual QStatusBar* GetStatusBar() const = 0;
  // The label of status bar pane `index`; null when there is no such pane.
  virtual QLabel* GetPane(int index) const = 0;
  // Shows and enables (or hides and disables) the menu bar and the toolbars.
  virtual void EnableFrameBars(bool enable) {}

  // ---- Commands ----
  // Makes `action` the action of command `id`: the id goes into its data, its object name
  // becomes "command<id>", and triggering it runs ExecuteCommand(id).
  void AddCommandAction(QAction* action, int id);
  QAction* Command(int id) const { return m_commandActions.value(id).data(); }
  QList<int> CommandIds() const { return m_commandActions.keys(); }

  // The application's target: the last station of every route.
  void SetApplicationTarget(CCmdTarget* target) { m_pAppTarget = target; }
  CCmdTarget* ApplicationTarget() const { return m_pAppTarget; }

  // The route of a command now: active view, its document, active child frame, this frame,
  // the application target (missing stations are left out).
  CCmdRoute CommandRoute() const;
  // The state of `id` along the route, after FilterCommandState.
  CCmdUI CommandState(int id) const;
  // Runs `id` along the route when it is enabled, then updates the states of all actions.
  // False when it was disabled or nobody handles it.
  bool ExecuteCommand(int id);
  // The update pass: sets the enabled state of every command action, and the check mark of a
  // checkable action whose update handler set one.
  void UpdateCommandStates();

 protected:
  // Called at the end of every update pass, for state that follows the active child (menus).
  virtual void OnUpdatePass() {}
  // A last word on a command's state, for rules that hold for all stations (e.g. commands
  // that change documents are disabled while a scan runs). The default changes nothing.
  virtual void FilterCommandState(CCmdUI& ui) const {}

 private:
  QMap<int, QPointer<QAction>> m_commandActions;
  CCmdTarget* m_pAppTarget = nullptr;
};
