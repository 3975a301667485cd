#pragma once
// The scan settings view: the first form view of a scan settings document. It shows and edits
// the document's active settings (save folder and free space, reading mode, output format,
// deskew, despeckle, LPR print, rotation, preview switch, output file names), hosts the scan
// log page and the three settings pages in a tab control, starts and stops scans, and carries
// out the scan log commands (open, external viewer, LPR print, join into one multi-page file).
//
// The scanning engine reaches the view through IScanOwner, IScanPrefViewPort and
// IScanStartStopView; calls from the scan thread are handed to the GUI thread (a blocking
// queued call), so widgets and the log array are touched only there.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "controls/focusreturn.h"
#include "controls/resizableformview.h"
#include "docview/scanprefdoc.h"
#include "platform/messages.h"
#include "scan/queuedscanowner.h"
#include "scan/scanlog.h"
#include "scan/scanowner.h"
#include "scan/scanprefviewport.h"
#include "scan/scanstartstop.h"
#include "scanui/scanpagehost.h"
#include "settings/lprrecords.h"
#include "settings/scanparam.h"

class CDropEdit;
class CLogListAdapter;
class CListCtrl;
class CMyListCtrl;
class CMyProgressCtrl;
class CPageSetup1;
class CPageSetup2;
class CPageSetup3;
class CPreviewDlg;
class CScanOutputFormats;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QTimer;

class CScanPrefView : public TResizableFormView<CScanDocFormView>,
                      public CMessageTarget,
                      public IScanOwner,
                      public IScanPrefViewPort,
                      public IScanStartStopView {
 public:
  enum {
    IDD = 101,
    IDC_PROGRESS = 1001,
    IDC_BROWSE = 1022,
    IDC_OPENFOLDER = 1023,
    IDC_FREESPACE = 1024,
    IDC_READMODE = 1025,
    IDC_SUBFOLDER = 1027,
    IDC_DESKEW = 1028,
    IDC_DESPECKLE = 1029,
    IDC_LPRPRINT = 1030,
    IDC_DESPECKLESIZE = 1031,
    IDC_PRINTSETTINGS = 1032,
    IDC_ROTATEPERSIZE = 1033,
    IDC_ROTATION = 1034,
    IDC_STARTNUMBER = 1035,
    IDC_SERIALMAX = 1036,
    IDC_NAMELIST = 1037,
    IDC_SAVENAME = 1038,
    IDC_MULTIPAGE = 1039,
    IDC_CSVNAMES = 1040,
    IDC_TABPLACE = 1041,
    IDC_START = 1042,
    IDC_STATUS = 1043,
    IDC_PREVIEWGROUP = 1044,
    IDC_PREVIEW = 1045,
    IDC_NAMEGROUP = 1046,
    IDC_SAVENAMELABEL = 1047,
    IDC_SAVEFOLDER = 1048,
    IDC_DEMOSCAN = 1049,
    IDC_FORMAT = 1126,
  };
  enum { kTimerControls = 100, kTimerFreeSpace = 1000 };
  enum {
    ID_LOG_OPEN_IMAGE = 32852,
    ID_LOG_OPEN_VIEWER = 32853,
    ID_LOG_LPR_PRINT = 32813,
    ID_LOG_TO_MULTIPAGE = 32854,
    ID_SAVE_DEFAULT = 32862,
    ID_RESET_DEFAULT = 32863,
    ID_CSV_LINK = 32004,
  };

  explicit CScanPrefView(CScanPrefDoc& doc, QWidget* parent = nullptr);
  ~CScanPrefView() override;

  CScanPrefDoc& Doc() const { return m_doc; }
  CScanParam& Param() const { return m_doc.GetActiveScanParam(); }

  // ---- Hooks the shell installs ----
  // The scan preview dialog: made for the view (hidden) and handed to the document; may throw,
  // which ends the view's set-up as a start failure.
  using PreviewFactory = std::function<QWidget*(CScanPrefView& view)>;
  static void SetPreviewFactory(PreviewFactory factory);
  // The factory the shell installs: the scan preview dialog over the view's settings pages,
  // initialised and handed to the document.
  static QWidget* MakePreviewDialog(CScanPrefView& view);
  // The page host the view's and the preview's settings pages share.
  IScanPageHost* PageHost() const;
  // Opens a file as a document (image files in the editor, settings files as documents).
  using DocumentOpener = std::function<void(const QString& path)>;
  static void SetDocumentOpener(DocumentOpener opener);
  // Starts the external viewer with an argument list (tests record it).
  using ViewerLauncher = std::function<bool(const QString& program, const QStringList& arguments)>;
  static void SetViewerLauncher(ViewerLauncher launcher);
  // Opens a folder in the desktop's file manager.
  using FolderOpener = std::function<void(const QString& folder)>;
  static void SetFolderOpener(FolderOpener opener);
  // The LPR dialogs: the print settings block (100 bytes) and the per-file choice.
  using LprSettingsDialog = std::function<bool(QWidget* parent, lprPrintSettings& settings)>;
  static void SetLprSettingsDialog(LprSettingsDialog dialog);
  struct LprChoice {
    divFTPserverList server{};
    int copies = 1;
  };
  using LprPageDialog = std::function<bool(QWidget* parent, LprChoice& choice)>;
  static void SetLprPageDialog(LprPageDialog dialog);
  // Disables the start buttons of the other scan views while this view's scan runs.
  static void SetOtherStartsDisabler(std::function<void()> disabler);

  // ---- CScanDocFormView ----
  CScanDocFormView::Kind ViewKind() const override { return CScanDocFormView::Kind::ScanSettings; }
  QString SaveNameText() const override;
  void SetSaveNameText(const QString& text) override;
  void SetSelectedRowFileName(const QString& name) override;
  QProgressBar* ProgressCtrl() const override;
  void StoreFileNames() override;
  bool OwnsScan() const override { return m_startStop.m_bOwnsScan != 0; }
  void DisableScanStart() override;

  // ---- Set-up ----
  void OnInitialUpdate() override;
  bool IsInitialUpdateDone() const { return m_bInitialUpdateDone; }

  // ---- Operations other windows call ----
  void ShowStatusText(int stringId);
  void UpdateFreeSpace();
  void EnableControlsByMode();
  void SetSaveFolder(const QString& folder);
  bool CheckPathLengths() override;
  void UpdateNameListLayout();
  void ClearNameSelection();
  QList<QStringList> LogRows() const;

  // ---- Handlers (control and command) ----
  void OnReadingModeChanged();
  void OnPreviewClicked();
  void OnTimer(int id);
  void OnNameListDblClk();
  void OnNameListItemChanged();
  void OnDropFiles(const QStringList& paths);
  void OnChangeFormView();
  void OnEditCommand(int id);
  bool EditCommandEnabled(int id) const;

  void OnBrowseSaveFolder();
  void OnOpenSaveFolder(bool rooted = false);
  void OnSubfolderClicked();
  void OnFormatChanged();
  void OnDeskewClicked();
  void OnDespeckleClicked();
  void OnDespeckleSizeChanged();
  void OnLprPrintClicked();
  void OnPrintSettings();
  void OnRotationChanged();
  void OnRotationPerSize();
  void OnCsvLink();
  void OnSaveDefaultSettings();
  void OnResetDefaultSettings();
  void CloseScanLogFile();

  void OnStartNumberKillFocus();
  void OnSerialMaxKillFocus();
  void OnSaveNameKillFocus();
  void OnSaveNameEnter();
  void OnMultipageClicked();
  void OnNamesFromCsv();
  void ReadNamesFromCsv(const QString& path);

  void OnLogDoubleClick(bool shift = false);
  void ShowLogContextMenu(const QPoint& globalPos);
  // The scan log commands and Enter in the name edits; true when handled.
  bool OnCommandId(int id);
  bool IsLoggedFile(const QString& path) const;
  int QueueLogLprJob(int row, const QString& file, const QString& heldFile);
  int AppendLogPageToMultipage(int position, int row, const QString& source, const QString& workTarget);
  // The rows the log commands work on (the log list's selection).
  std::vector<int> SelectedLogRows() const;
  // The scan log menu's enable state for the current selection.
  struct LogMenu {
    bool openImage, openViewer, lprPrint, toMultipage;
  };
  LogMenu LogMenuEnables() const;

  // ---- IScanOwner (GUI-thread side; the scan thread goes through m_queuedOwner) ----
  IScanOwner::Kind OwnerKind() const override { return IScanOwner::Kind::ScanPrefView; }
  void OnControlSysMenuKL5(int wParam) override;
  void OnScanJobDisplayMessage(int stringId) override;
  void OnTerminateScan() override;
  void ResetAfterScan() override;
  void OnSerialLimitReached() override;
  void ReleaseHeldFileRefs() override;
  CScanParam* GetActiveScanParam() override { return &Param(); }
  QString DocumentTitle() const override;
  void StorePageBlock(const tagScanParam& block) override;
  void SetPendingPageCount(int count) override { m_nPendingPages = count; }
  IProgressControl* OwnerProgressBar() override;
  bool IsPreviewVisible() const override;
  void HidePreview() override;
  IProgressControl* PreviewProgressBar() override;
  void SetPreviewStatus(const QString& text) override;
  void EnablePreviewControls(bool enable) override;
  void HandBackFromPreview() override;
  void LockRowControls() override;
  void BringMainWindowToFront() override;
  void BringOwnerViewToTop() override;
  void ShowWaitCursor(bool shown) override;
  void SetMarquee(bool running) override;
  IPreviewRequests* PreviewRequests() override;
  std::shared_ptr<IPreviewRequests> PreviewChannel() override;
  // The document's preview dialog (null when there is none).
  CPreviewDlg* Preview() const;
  // Read-ahead pages of the running scan still waiting to be worked off.
  int PendingPageCount() const { return m_nPendingPages; }
  IScanPrefViewPort* ViewPort() override { return this; }
  int PageDone(CUSBKORVEL& session) override;

  // ---- IScanPrefViewPort (any thread) ----
  QString FileNameListText(int row, int column) const override;
  void SetFileNameListText(int row, int column, const QString& text) override;
  void SelectFileNameRow(int previousRow, int row) override;
  void SetCurrentRow(int row) override;
  void SetStartNumberText(const QString& text) override;
  void SetSaveFileNameText(const QString& text) override;
  IProgressControl* ProgressCtrl() override;
  void AppendScanLogListRow(const QStringList& columns) override;
  void StoreScanLogEntry(const scanLogList& entry) override;
  void SetDocumentModified() override;
  QString SubfolderPath() const override;
  void SetSubfolderPath(const QString& path) override;
  void SetSavedPageInfo(const CTIFFUty::tiffinfoRec& info) override;
  CTIFFUty::tiffinfoRec SavedPageInfo() const override;
  int AddPageToMultipage(const QString& outputName, const QString& pageFile, QString* failureText,
                         int* xdwResult) override;
  int FindMultipagePageCount(const QString& outputName) const override;
  CScanOutputFormats& OutputFormats() override;
  CScanLog& ScanLog() override { return m_scanLog; }

  // ---- IScanStartStopView ----
  CScanParam& ActiveParam() override { return Param(); }
  IScanOwner& ScanOwner() override { return m_queuedOwner; }
  void SetStartStopButton(const QString& caption, bool enabled) override;
  void EnableStartStopButton(bool enabled) override;
  QString StartNumberText() const override;
  void SelectOnlyFileNameRow(int row, bool fully) override;
  void EnableIdleControls(bool enable) override;
  void MirrorPreviewControls(bool toPreview) override;
  void EnableSettingsPages(bool page1, bool page2, bool page3) override;
  void SetCloseEnabled(bool enabled) override;
  void ReleaseSubfolderScanLog() override;
  void ClearMultipageLists() override;
  void DisableScanStartButtons() override;
  int AssembleMultipageFiles() override;
  void SelectFileNameRowsFrom(int first) override;

  QObject* MessageObject() override { return this; }

  // ---- Members ----
  std::vector<scanLogList>& m_scanLogRows;  // the scan log's entries, one per log list row
  int& m_bScanOwner;  // this view's scan runs (the Start/Stop control's flag)
  QPointer<QWidget> m_pageLogList;
  CPageSetup1* m_pageSetup1 = nullptr;
  CPageSetup2* m_pageSetup2 = nullptr;
  CPageSetup3* m_pageSetup3 = nullptr;
  int m_nNameColumnWidth = 275;
  int m_nMultiNameColumnWidth = 275;
  int& m_bStopping;
  int m_bSubfolderPending = 0;
  divFTPserverList m_lprServer{};
  int m_nLprDialogResult = 0;
  int m_nLprCopies = 0;
  // The pages of the join's work target so far, kept while the rows are joined (-1: not known).
  QString m_joinPagesOf;
  int m_nJoinPages = -1;
  int m_bNameEditBusy = 0;
  QPushButton* m_btnBrowseFolder;
  QPushButton* m_btnOpenFolder;
  CMyListCtrl* m_listFileNames;
  QTabWidget* m_tabSettings = nullptr;
  QLineEdit* m_editSaveName;
  QCheckBox* m_chkPreview;
  QPushButton* m_btnStart;
  // Start and Stop are one button: a run disables it now and then (a page read, a stop), and
  // the focus it had comes back to it.
  CFocusReturn m_startFocus;
  QCheckBox* m_chkSubfolder;
  QCheckBox* m_chkMultipage;
  QCheckBox* m_chkLprPrint;
  QPushButton* m_btnPrintSettings;
  QCheckBox* m_chkDespeckle;
  QComboBox* m_comboDespeckleSize;
  QCheckBox* m_chkDeskew;
  QComboBox* m_comboFormat;
  QComboBox* m_comboRotation;
  QLineEdit* m_editStartNumber;
  QLineEdit* m_editSerialMax;
  CDropEdit* m_editSaveFolder;
  QLineEdit* m_editFreeSpace;
  QComboBox* m_comboReadingMode;
  QPushButton* m_btnRotationPerSize;
  CMyProgressCtrl* m_progress;
  QLabel* m_staticStatus;
  QPushButton* m_btnCsvNames;
  QPushButton* m_btnDemoScan;
  CListCtrl* m_pLogListCtrl = nullptr;  // list 1172 of the scan log page

  // Free bytes at a folder (tests); null: the system's answer.
  static void SetFreeSpaceReaderForTests(std::function<quint64(const QString&)> reader);

 protected:
  void showEvent(QShowEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class CViewPageHost;
  void BuildForm();
  void CreatePages();
  void LoadControls();
  void InitFileNameControls();
  void FillFileNameList();
  void RestoreScanLogRows();
  void SelectRowsFrom(int first);
  void SelectRowAndShow(int row);
  void StartNumberSteps(int row);
  int NameColumn() const;
  void SetPreviewRotation(int choice);
  void ApplyRotationWords(const uint32_t words[5]);
  void ChangeSaveFolder(const QString& folder);
  void RunLogRowLoop(int id);
  bool ChooseJoinTarget(QString* target, QString* workTarget);
  // What a join row's `file`, read at `readFrom`, is joined from: `readFrom` itself, or for a
  // PDF or XDW file a TIFF made of it in the work folder (`*temporary`). Empty when the file
  // cannot be turned into pages.
  QString ConvertJoinSource(const QString& file, const QString& readFrom, bool* temporary);
  void FinishJoin(const QString& target, const QString& workTarget);
  QString RowFile(const scanLogList& row) const;
  bool StartViewer(const QString& file);

  CScanPrefDoc& m_doc;
  // Null once the document is deleted: a closed document and its window are both deleted
  // later, the document possibly first.
  QPointer<CScanPrefDoc> m_docAlive{&m_doc};
  std::unique_ptr<CViewPageHost> m_host;
  int m_nPendingPages = 0;
  std::unique_ptr<CLogListAdapter> m_logListAdapter;
  CScanLog m_scanLog;
  CScanStartStop m_startStop;
  CQueuedScanOwner m_queuedOwner;
  int m_timerControls = 0;
  int m_timerFreeSpace = 0;
  bool m_bInitialUpdateDone = false;
  quint64 m_lastFreeMiB = ~quint64(0);
  CTIFFUty::tiffinfoRec m_savedPageInfo{};
  QString m_joinTemp;
};
