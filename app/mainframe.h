#pragma once
// The program's main window: the menu bar, the standard and image-editing toolbars, the
// documents as tabs, and a six-pane status bar whose right-hand panes show the LPR state once
// a second. It refuses to close while printing, scanning or a scan stop is pending. Its title
// names the active document, and files dropped on it open as File Open opens them.
//
// Commands are actions keyed by their command ids, routed as every frame routes them
// (docview/framewnd.h): active view, document, child frame, this frame (Exit, Close, the bars),
// then the application target the shell installs. A command nobody handles is disabled, and so
// is every command that changes documents or settings while a scan or a print runs. The update
// pass (UpdateCommandStates) runs when the active child changes, after every command and
// a few times a second, as the program's idle-time update did.

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <functional>

#include "docview/framewnd.h"
#include "platform/uiservices.h"

class CAppState;
class CChildFrame;
class CDocument;
class QAction;
class QColor;
class QIcon;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QProgressBar;
class QTabBar;
class QTimer;
class QToolButton;
class QToolBar;

// The main window's placement as it is stored: the 44-byte placement record (eleven
// little-endian int32: length, flags, show command, minimised and maximised positions, normal
// rectangle left, top, right, bottom).
struct CWindowPlacement {
  static constexpr int kSize = 44;
  int32_t flags = 0;
  int32_t showCmd = 1;  // 1 normal, 2 minimised, 3 maximised
  int32_t minPos[2] = {-1, -1};
  int32_t maxPos[2] = {-1, -1};
  int32_t normal[4] = {0, 0, 0, 0};  // left, top, right, bottom

  QByteArray Encode() const;
  // Nullopt unless `bytes` is exactly 44 bytes long and describes a rectangle.
  static std::optional<CWindowPlacement> Decode(const QByteArray& bytes);
};

// The program's icon, for the main window and every document window.
QIcon ProgramIcon();

// The window that owns a message box shown now: the open modal dialog, else the active
// window, else `fallback` when it is shown; null when none is shown.
QWidget* MessageOwner(QWidget* fallback);

// A message box with the buttons, icon and default button of `type`; returns the answer.
int ShowMessageBox(QWidget* parent, const QString& text, unsigned type);

// Message boxes as windows before the main window exists; the rest goes to the console.
class CMessageBoxUIServices : public CConsoleUIServices {
 public:
  int MessageBox(const QString& text, unsigned type) override;
};

class CMainFrame : public QMainWindow, public IUIServices, public IMainFrame {
 public:
  explicit CMainFrame(CAppState& app, QWidget* parent = nullptr);
  ~CMainFrame() override;

  QMdiArea* MdiArea() const { return m_pMdiArea; }
  // IMainFrame. The toolbar controls are those of the image-editing toolbar: page number
  // edit, zoom and speckle-size combo boxes, hatching and text-stamp menu buttons. Panes 0..5.
  QWidget* GetWindow() override { return this; }
  IChildFrame* GetActiveChildFrame() const override;
  QToolBar* GetToolBar(int resourceId) const override;
  QWidget* GetToolbarControl(int id) const override { return m_controls.value(id); }
  QStatusBar* GetStatusBar() const override { return statusBar(); }
  QLabel* GetPane(int index) const override;
  QProgressBar* StatusProgress() const { return m_pProgress; }

  // Adds `frame` as a tab and shows it as the active child.
  void AddChildFrame(CChildFrame* frame);
  // Files dropped where no view takes them (toolbars, menu bar, tabs, status bar, the empty
  // document area): the local ones go to `handler` in the order given, once the drop is over,
  // so that the program they came from is not held up by what opening them shows.
  void SetFileDropHandler(std::function<void(const QStringList&)> handler) { m_dropHandler = std::move(handler); }
  // CSV linkage when no child handled it: with no active child, File New and then the command
  // again, so the new document's view runs it; with one, nothing.
  void OnCsvLink();

  // The menu the frame shows: its own while no document is active, else the active
  // document type's, which adds that type's File entries and a Window menu.
  enum Menu { kFrameMenu = 128, kScanSettingsMenu = 130, kImageMenu = 131 };
  Menu MenuShown() const { return Menu(m_nMenuShown); }
  CChildFrame* ActiveChildFrame() const;
  QList<CChildFrame*> ChildFrames() const;
  // The Window menu: its own command, then every open document by its title in the order they
  // were opened, the active one checked; choosing one activates it. It is filled as it opens.
  // Ctrl+F6 and Ctrl+Tab activate the next document, with Shift the previous one; Ctrl+F4
  // closes the active one as File > Close does.
  QMenu* WindowMenu() const { return m_pWindowMenu; }
  void FillWindowMenu();

  // The colour of a document's tab (invalid for a window that has none yet).
  QColor DocumentTabColor(const QMdiSubWindow* window) const;

  // The LPR panes, as the one-second timer sets them.
  void OnTimer(int timerId);

  // While a scan runs: disables the start control of every scan settings view and check-in view
  // that did not start it. Does nothing while no scan runs.
  void DisableScanStartButtons();
  // When the active child is maximised, shows it again maximised without activating it.
  void RefreshMaximizedChild();
  // Shows or hides (and enables or disables) the menu bar and both toolbars.
  void EnableFrameBars(bool enable) override;

  // The placement of the window now, and applying a stored one: its normal rectangle is brought
  // onto the screen it lands on now (PlaceOnScreen), maximised there when it was stored
  // maximised; it is fitted again with the window's own frame once the window manager has
  // framed it.
  CWindowPlacement Placement() const;
  void ApplyPlacement(const CWindowPlacement& placement);
  // Without a stored placement: large enough for the form views to show whole, centred on the
  // screen; maximised on a screen smaller than that (false), with the largest normal rectangle
  // the screen takes. Reckoned with the views' sizes as they are then: again when the window
  // shows (its views take their final size as they are shown) and once the window manager has
  // framed it, whatever came first.
  bool ApplyDefaultPlacement();
  // True once the window was shown on screen.
  bool WasShown() const { return m_bWasShown; }
  // The smallest the window can be made, title bar and frame included; never more than the
  // available area of its screen (what does not fit in the form views scrolls).
  static constexpr QSize kMinimumOuterSize{900, 720};

  // IUIServices: message boxes and the status bar's text and progress panes.
  int MessageBox(const QString& text, unsigned type) override;
  // A box owned by this window that is not modal: closed by its OK button, deleted when closed.
  // It fits the screen; a text too long for that scrolls above OK.
  void ShowNotice(const QString& text, unsigned type) override;
  // The overwrite question of the check-out output, as its own dialog.
  int ConfirmOverwrite(const QString& text, bool* applyToAll) override;
  void SetStatusText(const QString& text) override;
  void SetProgressRange(int total) override;
  void SetProgressPos(int pos) override;
  // While work holds the event loop, pane 2's bar is painted at most this often.
  static constexpr int kProgressPaintIntervalMs = 40;

 protected:
  void closeEvent(QCloseEvent* event) override;

 public:
  // The session's end, once every event loop has returned: every document window closes without
  // a question; what a document would have asked about stays as it is on disk, unsaved.
  void CloseForSessionEnd();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void FilterCommandState(CCmdUI& ui) const override;
  void OnUpdatePass() override;
  bool focusNextPrevChild(bool next) override;

 private:
  QAction* AddCommand(int id, const QString& text);
  void BuildMenus();
  QWidget* MakeToolbarControl(int id);
  void SetPaneText(int pane, const QString& text);
  // The minimum size of the inside for kMinimumOuterSize with the window's frame, on its screen.
  void KeepMinimumOnScreen();
  // The window's own frame has changed (it has been framed): the sizes reckoned with a frame are
  // reckoned again.
  void OnFrameChanged();
  // The window system has shown (exposed) the window.
  void OnExposed();
  // What is reckoned again with the window's own frame once it is known.
  enum class PendingFit { None, Stored, Default };
  // Pane 2's bar on screen now, while the work that moves it holds the event loop; `shown`
  // after the bar came up (its place is laid out first), else at a bounded rate.
  void PaintProgressNow(bool shown);
  // "Pellaro6", and " - " with the active document's title while there is one.
  void UpdateFrameTitle();
  // The document tabs show no icon; a document without a tab colour takes one.
  void DecorateDocumentTabs();
  void ShowCloseButtonOnActiveTab();
  void PlaceDocumentMenuButton();
  // An entry of `menu` that activates `window`, checked while it is the active one.
  QAction* AddDocumentEntry(QMenu* menu, QMdiSubWindow* window, const QString& text);

  CAppState& m_app;
  QMdiArea* m_pMdiArea = nullptr;
  QPointer<QTabBar> m_pTabBar;  // the area's own, which goes with it
  QToolButton* m_pDocumentMenuButton = nullptr;
  QToolBar* m_pStandardBar = nullptr;
  QToolBar* m_pImageBar = nullptr;
  QList<QLabel*> m_panes;
  QProgressBar* m_pProgress = nullptr;
  QElapsedTimer m_progressPainted;
  QTimer* m_pLprTimer = nullptr;
  QTimer* m_pUpdateTimer = nullptr;
  QMap<int, QWidget*> m_controls;
  bool m_bWasShown = false;
  PendingFit m_pendingFit = PendingFit::None;
  QSize m_defaultSize;  // the size the default placement gave, invalid when it maximised
  bool m_bExposedFramed = false;  // shown by the window system once, framed
  QSize m_mappedSize;             // the size it was first shown with
  QMap<int, QList<QMenu*>> m_menus;  // the menu bar's menus, by menu
  QMenu* m_pWindowMenu = nullptr;
  QList<QAction*> m_windowEntries;  // the documents' entries of the Window menu
  int m_nMenuShown = 0;
  std::function<void(const QStringList&)> m_dropHandler;
  QMetaObject::Connection m_titleSource;  // the active document window's title changes
};
