#pragma once
// The check-in view: the jobs of a CSV-linked check-in, one document scanned per job. The
// list shows each job with a skip box; the reading options and the three settings pages edit
// the scan job's settings; Start runs the scan thread with this view as its owner, and the
// engine reports each page back through the owner calls below. "チェックイン完了" hands the
// results to the check-out view (or writes them at once), "チェックイン中止" drops them.
//
// Rows carry their job index as item data in both modes: every job in a normal check-in, the
// jobs waiting for a re-check-in otherwise.

#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

#include "controls/resizableformview.h"
#include "docview/scanprefdoc.h"
#include "platform/messages.h"
#include "scan/scanowner.h"
#include "scanui/scanpagehost.h"

class CImageList;
class CMyProgressCtrl;
class CPageSetup1;
class CPageSetup2;
class CPageSetup3;
class CPreviewDlg;
class CQueuedScanOwner;
class CXListCtrl;
struct tagCheckin;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

class CCheckinFormView : public TResizableFormView<CScanDocFormView>, public CMessageTarget, public IScanPageHost {
 public:
  explicit CCheckinFormView(QWidget* parent = nullptr);
  ~CCheckinFormView() override;

  Kind ViewKind() const override { return Kind::Checkin; }
  QObject* MessageObject() override { return this; }
  void OnInitialUpdate() override;
  QProgressBar* ProgressCtrl() const override;
  bool OwnsScan() const override { return m_bScanningHere != 0; }
  void DisableScanStart() override;

  // ---- IScanPageHost ----
  CScanPrefDoc* Document() const override;
  CScanPageSet ViewPages() const override;
  CScanPageSet PreviewPages() const override { return {}; }
  void ColourModeChanged() override { UpdateColourModeControls(); }

  // ---- The view ----
  // WM_CHANGE_FORMVIEW (false) and WM_CHANGE_FORMVIEW_RESCAN (true).
  void OnChangeFormView(bool recheckin);
  void FillList();
  // The skip box of `row` was toggled by the operator.
  void OnSkipBoxClicked(int row);
  // "すべてのスキップを解除".
  void OnClearAllSkips();
  void OnCheckinComplete();
  void OnCheckinCancel();
  void OnReadingModeChanged();
  void OnFormatChanged();
  void OnRotationChanged();
  void OnRotateBySize();
  void ToggleDetails();
  void UpdateColourModeControls();
  // The timers' work: 100 (every 500 ms) and every tick.
  void OnTimer100();
  void UpdateStartButton();

  // ---- Scanning ----
  void OnStartStop();
  // Start's checks and the start of the scan thread; false when refused.
  bool Start();
  void Stop();
  // "マルチページ終了".
  void EndMultipage();
  void OnSingleMode();
  void OnMultiMode();

  // ---- Called by the engine (on the GUI thread, through the queued owner) ----
  int SkipCurrentJob();
  int CompleteCurrentJob();
  void OnScanFinished();
  void OnControlSysMenuKL5(int wParam);
  void OnScanJobDisplayMessage(int stringId);
  // After each decision in the preview: the preview's choices come back to the view, whose
  // settings pages stay locked while the scan runs.
  void HandBackFromPreview();

  // The document's scan preview (null while there is none). The view's "プレビュー" box, its
  // rotation choice, "サイズ別" and its settings pages go to the preview when a scan starts and
  // come back after each decision and when the scan ends.
  CPreviewDlg* Preview() const;
  // The preview is on screen (a page waits for the operator's decision).
  bool IsPreviewShown() const;
  void MirrorToPreview();
  void MirrorFromPreview();

  // The rotation-per-size dialog (edits the five words; true after OK). Installed by the shell.
  using RotateDialog = std::function<bool(QWidget* parent, uint32_t words[5])>;
  static void SetRotateDialog(RotateDialog dialog);
  // Disables the Start buttons of every other scan settings and check-in view while a scan
  // runs; called by Start once this view owns the run. Installed by the shell.
  static void SetOtherStartsDisabler(std::function<void()> disabler);
  // Whether a file is a palette (red-black) TIFF; replaceable for tests.
  static void SetPaletteTest(std::function<bool(const QString&)> test);
  // The free space of the temporary folder's volume (tests); null: the system's answer.
  std::function<quint64()> m_freeTempSpace;

  // The job of list row `row`; -1 when the row has none.
  int JobOfRow(int row) const;
  // Every row's job, in row order.
  QList<int> RowJobs() const;
  // The status line's text as set (line ends as the messages have them).
  QString StatusText() const;

  CXListCtrl* m_listJobs = nullptr;
  QComboBox* m_comboColumns = nullptr;
  QComboBox* m_comboSpeckle = nullptr;
  QComboBox* m_comboMode = nullptr;
  QComboBox* m_comboFormat = nullptr;
  QComboBox* m_comboRotation = nullptr;
  QPushButton* m_btnStart = nullptr;
  QPushButton* m_btnComplete = nullptr;
  QPushButton* m_btnCancel = nullptr;
  QPushButton* m_btnEndMultipage = nullptr;
  QPushButton* m_btnRotateBySize = nullptr;
  QPushButton* m_btnDetails = nullptr;
  QRadioButton* m_radioSingle = nullptr;
  QRadioButton* m_radioMulti = nullptr;
  QCheckBox* m_checkPreview = nullptr;
  QCheckBox* m_checkDeskew = nullptr;
  QCheckBox* m_checkDespeckle = nullptr;
  QTabWidget* m_tabs = nullptr;
  CPageSetup1* m_page1 = nullptr;
  CPageSetup2* m_page2 = nullptr;
  CPageSetup3* m_page3 = nullptr;
  QPlainTextEdit* m_editStatus = nullptr;
  QLabel* m_staticMessage = nullptr;
  CMyProgressCtrl* m_progress = nullptr;

  int m_nCurrentRow = 0;
  int m_bRecheckin = 0;
  int m_nPageNumber = 1;
  int m_nMultipageJob = -1;
  int m_bStopping = 0;
  int m_bScanningHere = 0;
  // Pages read ahead that still wait for the preview (the running session posts the count).
  int m_nPendingPages = 0;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  class COwner;
  CScanParam* Param() const;
  CCheckinjob* Jobs() const;
  // The job at `index`; null for an index outside the list.
  tagCheckin* JobAt(int index) const;
  void SelectRow(int row);
  void SetRowStatus(int row, const QString& text, int image);
  void ShowTargetStatus(bool withMode);
  void EnableIdleControls();
  void FinishMultipageJob(bool selectNext);
  // The next row after a completed or skipped page: see CompleteCurrentJob. -1 when none.
  int NextRow() const;
  bool AnyListedWaiting() const;
  void StoreRotationWords(const uint32_t words[5]);
  void SetupAnchors();
  void SetStatus(const QString& text);
  // At the end of a run (the scan ended or was stopped, the controls enabled again): the
  // focus goes back to the button or list the operator left, or to the next step
  // (チェックイン完了 once no job waits, else the start button), never to a setting where the
  // run's disabling left it. Nothing moves when the operator took the focus out of the view.
  void ReturnFocusAfterRun();
  // Settings page 2's midtone split (slider, edit, default box) off: it applies to black and
  // white reading only.
  void SwitchOffMidtoneSplit();

  std::unique_ptr<CImageList> m_images;
  QPointer<QWidget> m_pFocusBeforeRun;  // the control the operator left when the run started
  bool m_bFocusToReturn = false;
  std::unique_ptr<COwner> m_owner;
  std::unique_ptr<CQueuedScanOwner> m_queued;
  QTimer m_timer100;
  QTimer m_timer1000;
  bool m_bInitialized = false;
  bool m_bDetailsShown = true;
  // A job was loaded before page 2 was first shown: the page's own making decides the split
  // anew, so the view decides again when the page shows.
  bool m_bSplitAtFirstShow = false;
  QString m_strStatus;
};
