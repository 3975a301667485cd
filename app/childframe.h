#pragma once
// The child frame of a scan settings document: four form views of the same document at once,
// one visible. The CSV linkage moves the operator between them by switching the visible view;
// the view that becomes visible is told with WM_CHANGE_FORMVIEW (WM_CHANGE_FORMVIEW_RESCAN
// for a re-check-in) so that it can refresh itself.
//
// The active view always carries the control id 59648, the others 59649..59651 in some order.

#include <QMdiSubWindow>
#include <array>
#include <functional>

#include "docview/framewnd.h"
#include "docview/scanprefdoc.h"

class QStackedWidget;

// The view ids the frame hands out.
enum : int { AFX_IDW_PANE_FIRST = 59648 };

class CChildFrame : public QMdiSubWindow, public IChildFrame {
 public:
  using Kind = CScanDocFormView::Kind;
  // Makes the form view of `kind` for `doc`; the frame takes ownership. Until the settings
  // user interface provides its views, every view is an empty panel.
  using ViewFactory = std::function<CScanDocFormView*(Kind kind, CScanPrefDoc& doc)>;

  // Creates the four views in the order scan settings, scan job, check-in, check-out with the
  // ids 59648..59651; the scan settings view is the visible one.
  explicit CChildFrame(CScanPrefDoc& doc, QWidget* parent = nullptr);

  CScanDocFormView* m_pScanPrefView = nullptr;
  CScanDocFormView* m_pScanjobView = nullptr;
  CScanDocFormView* m_pCheckinView = nullptr;
  CScanDocFormView* m_pCheckoutView = nullptr;

  CScanDocFormView* GetActiveView() const override { return m_pActiveView; }
  CScanDocFormView* ViewOf(Kind kind) const;
  // The control id a view carries now; 0 for a view of another frame.
  int ViewId(const CView* view) const;
  CScanPrefDoc& Document() const { return m_doc; }

  // Makes `view` the visible, active view and tells it with WM_CHANGE_FORMVIEW. Null when no
  // view is given, the frame has no active view or the view is not one of this frame's; the
  // view itself at once (no message) when it already is the active one.
  CView* SwitchFormView(CView* view);
  CView* SwitchFormViewForRescan(CView* view);

  static void SetViewFactory(ViewFactory factory);
  // One creator per kind (each window's folder registers its own); it is asked before the
  // general factory. An empty function removes it.
  using KindFactory = std::function<CScanDocFormView*(CScanPrefDoc& doc)>;
  static void SetViewFactory(Kind kind, KindFactory factory);

  // Set by the main window when the program closes: it has asked its questions and saved, so
  // the frame closes without asking the document again.
  void SetClosingWithProgram() { m_bClosingWithProgram = true; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  CView* Switch(CView* view, unsigned message);

  CScanPrefDoc& m_doc;
  QStackedWidget* m_pStack = nullptr;
  CScanDocFormView* m_pActiveView = nullptr;
  std::array<std::pair<CScanDocFormView*, int>, 4> m_ids{};
  bool m_bClosingWithProgram = false;
};

// An empty form view: the frame's view of a kind whose window is not part of this build.
class CEmptyFormView : public CScanDocFormView {
 public:
  CEmptyFormView(Kind kind, QWidget* parent = nullptr) : CScanDocFormView(parent), m_kind(kind) {}
  Kind ViewKind() const override { return m_kind; }

 private:
  Kind m_kind;
};
