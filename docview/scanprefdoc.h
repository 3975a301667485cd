#pragma once
// The scan settings document: one scan setup, edited in the scan settings view, saved as a
// ".qz6" file and scanned with. It owns the scan parameter record with its output names, the
// scan job of the CSV linkage and its check-in job list, the multi-page page store and the
// scan preview dialog. Its child frame switches between four form views; the document
// remembers which of them owns it. At most five are open at a time.
//
// The document reaches its views only through CScanDocFormView and IScanLogList, and the
// frame and the column dialog through hooks the shell installs, so it is tested without them.

#include <QDate>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "docview/docview.h"
#include "settings/checkin.h"
#include "settings/multipagestore.h"
#include "settings/scandocfile.h"
#include "settings/scanparam.h"

class CPreviewDlg;
class CScanOutputFormats;
class CScanjob;
class QProgressBar;

// A form view of a scan settings document's child frame, as the document sees it.
class CScanDocFormView : public CView {
 public:
  enum class Kind { ScanSettings, Scanjob, Checkin, Checkout };
  using CView::CView;

  virtual Kind ViewKind() const = 0;
  // The save-name edit (1038) of the scan settings view.
  virtual QString SaveNameText() const { return QString(); }
  virtual void SetSaveNameText(const QString& text) {}
  // Puts `name` into the file-name column of the selected row of the file-name list (1037),
  // when a row is selected.
  virtual void SetSelectedRowFileName(const QString& name) {}
  // The view's progress bar: 1001 in the scan settings view, 1014 in the check-in view.
  virtual QProgressBar* ProgressCtrl() const { return nullptr; }
  // Copies the file-name list into the active record's name lists (before a save).
  virtual void StoreFileNames() {}
  // The scan settings and check-in views: whether this view started the running scan, and
  // disabling its start control (1042, or OK in the check-in view) while another view's scan runs.
  virtual bool OwnsScan() const { return false; }
  virtual void DisableScanStart() {}
};

// The scan log list of the scan settings view: seven texts per row.
class IScanLogList {
 public:
  virtual ~IScanLogList() = default;
  virtual QList<QStringList> Rows() const = 0;
};

class CScanPrefDoc : public CDocument {
 public:
  using multipageList = ::multipageList;
  using FormViewSwitcher = std::function<CScanDocFormView*(CScanPrefDoc&, CScanDocFormView::Kind)>;

  explicit CScanPrefDoc(QObject* parent = nullptr);
  // Hides and deletes the preview dialog, saves and deletes the scan job, empties the
  // check-in job list.
  ~CScanPrefDoc() override;

  // A sixth document is refused without a message.
  bool OnNewDocument() override;
  bool OnOpenDocument(const QString& path) override;
  bool OnSaveDocument(const QString& path) override;
  void OnCloseDocument() override;
  bool CanCloseFrame() override;
  bool SaveModified() override;

  // The settings in use: the current scan job's in CSV-link mode, else the document's own.
  CScanParam& GetActiveScanParam();

  // Switch the child frame to the scan job view (entering CSV-link mode), the check-in view
  // or the check-out view; the view becomes the owner.
  void ShowScanjobView();
  void ShowScanSettingsView();
  void ShowCheckinView();
  void ShowCheckoutView();
  // The check-in view for a re-check-in of the jobs the check-out view flagged.
  void ShowCheckinViewForRescan();

  QString GetSaveName() const;
  void SetSaveName(const QString& name);
  QProgressBar* GetProgressCtrl() const;

  // Files one page of a multi-page output (1), or refuses it (0) with m_strFreeSpaceText
  // or the output routines' XDW result (Outputs().m_nXdwResult, 35 for a page too tall for
  // XDW, else 0) telling why.
  int AddPageToMultipage(const QString& outputName, const QString& pageFile);
  int FindMultipagePageCount(const QString& outputName) const;

  // Takes over the preview dialog the scan settings view created; deleted with the document.
  template <class Dialog>
  void SetPreviewDlg(Dialog* dialog) {
    m_pPreviewDlg = dialog;
    m_previewWindow = dialog;
  }
  // The preview dialog's window (null while there is none).
  QWidget* PreviewWindow() const { return m_previewWindow.data(); }
  // The document's output routines (the scan's page saves, the join's conversions).
  CScanOutputFormats& Outputs();
  int ConvertToPdf(const QString& source, const QString& dest);
  int ConvertToXdw(const QString& source, const QString& dest);
  // The column dialog the shell installed (empty while there is none).
  static const CsvColumnChooser& CsvColumnChooserHook();
  // Takes over a scan job (CSV linkage); the previous one is saved and deleted.
  void SetScanjob(std::unique_ptr<CScanjob> job);

  // Installed by the shell: the child frame's view switch, and the file-name column dialog.
  static void SetFormViewSwitcher(FormViewSwitcher switcher);
  // The same for the switch to the check-in view that starts a re-check-in.
  static void SetRescanSwitcher(FormViewSwitcher switcher);
  static void SetCsvColumnChooser(CsvColumnChooser chooser);
  // Names made from the date use this day (tests); an invalid date restores the clock.
  static void SetTodayForTests(const QDate& day);
  static QDate Today();

  // ---- Members, as the scan engine and the views use them ----
  IScanLogList* m_pLogList = nullptr;
  QString m_strSubfolderPath;
  CPreviewDlg* m_pPreviewDlg = nullptr;
  CScanjob* m_pScanjob = nullptr;
  CCheckinjob* m_pCheckinjob = nullptr;
  CScanParam m_scanParam;
  tagScanParam m_pageBlock;
  int m_pageCorrection[4] = {0, 0, 0, 0};
  int m_savedPageInfo[5] = {0, 0, 0, 0, 0};
  int m_nPdfResult = 0;
  void* m_pPendingPages = nullptr;
  int m_bCsvLink = 0;
  CMultipageStore m_multipageLists;
  int m_bAskOverwrite = 1;
  int m_bOverwriteAnswer = 0;
  CScanDocFormView* m_pOwnerView = nullptr;
  QString m_strFreeSpaceText;

 private:
  void SwitchTo(CScanDocFormView::Kind kind);
  bool CountAndAccept();
  bool m_bCounted = false;
  QPointer<QWidget> m_previewWindow;
  std::unique_ptr<CScanjob> m_scanjob;
  std::unique_ptr<CCheckinjob> m_checkinjob;
  std::unique_ptr<CScanOutputFormats> m_outputs;
};

// A typed output name cut at its first character that file names cannot hold, after dropping
// such characters at its start; the operator is told (message 1001) when anything was cut.
QString SanitizeFileName(const QString& name);
