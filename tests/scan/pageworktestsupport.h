#pragma once
// Fakes of the scan settings view port and of the preview dialog's requests, and an owner
// view that runs the per-page workflow for every page, as the scan settings view does.

#include <QMap>
#include <QPair>

#include "scan/previewrequests.h"
#include "scan/scanlog.h"
#include "scan/scanoutputformats.h"
#include "scan/scanprefviewport.h"
#include "scantestsupport.h"
#include "settings/checkin.h"
#include "settings/multipagestore.h"

class CFakeViewPort : public IScanPrefViewPort {
 public:
  explicit CFakeViewPort(CScanParam& param) : m_param(param) {}
  QString FileNameListText(int row, int column) const override {
    const QStringList& list = column == 2 ? m_param.secondNames : m_param.fileNames;
    return row >= 0 && row < list.size() ? list[row] : QString();
  }
  void SetFileNameListText(int row, int column, const QString& text) override {
    QStringList& list = column == 2 ? m_param.secondNames : m_param.fileNames;
    if (row >= 0 && row < list.size()) list[row] = text;
  }
  void SelectFileNameRow(int, int row) override { m_selectedRow = row; }
  void SetCurrentRow(int row) override { m_param.currentRow = row; }
  void SetStartNumberText(const QString& text) override { m_startNumber = text; }
  QString StartNumberText() const override { return m_startNumber; }
  void SetSaveFileNameText(const QString& text) override { m_saveName = text; }
  IProgressControl* ProgressCtrl() override { return nullptr; }
  void AppendScanLogListRow(const QStringList& columns) override { m_rows << columns; }
  QString DocumentTitle() const override { return QStringLiteral("plan.qz6"); }
  void SetDocumentModified() override { m_modified = true; }
  QString SubfolderPath() const override { return m_subfolder; }
  void SetSubfolderPath(const QString& path) override { m_subfolder = path; }
  void SetSavedPageInfo(const CTIFFUty::tiffinfoRec& info) override { m_info = info; }
  CTIFFUty::tiffinfoRec SavedPageInfo() const override { return m_info; }
  int AddPageToMultipage(const QString& outputName, const QString& pageFile, QString* failureText,
                         int* xdwResult) override {
    CMultipageStore::Context context;
    context.outputFormat = m_param.outputFormat;
    const CMultipageStore::Result r = m_store.AddPage(outputName, pageFile, context);
    if (r == CMultipageStore::Result::PageTooTall && xdwResult) *xdwResult = 35;
    if (r == CMultipageStore::Result::NoSpace && failureText) *failureText = QStringLiteral("no space");
    return r == CMultipageStore::Result::Filed || r == CMultipageStore::Result::ReserveFailed ? 1 : 0;
  }
  int FindMultipagePageCount(const QString& outputName) const override { return m_store.FindPageCount(outputName); }
  CScanOutputFormats& OutputFormats() override { return m_formats; }
  CScanLog& ScanLog() override { return m_log; }

  CScanParam& m_param;
  QList<QStringList> m_rows;
  QString m_startNumber, m_saveName, m_subfolder;
  int m_selectedRow = -1;
  bool m_modified = false;
  CTIFFUty::tiffinfoRec m_info{};
  CMultipageStore m_store;
  CScanOutputFormats m_formats;
  CScanLog m_log;
};

// Records the requests; a request that changes the page sets the modified flag.
class CFakePreview : public IPreviewRequests {
 public:
  bool PreparePreview(const QString& f) override { return Log(QStringLiteral("prepare"), false) && (m_file = f, true); }
  bool ExecDespeckelAutoDeskew(int i) override { return Log(QStringLiteral("despeckle+deskew %1").arg(i)); }
  bool ExecDespeckel(int i) override { return Log(QStringLiteral("despeckle %1").arg(i)); }
  bool ExecAutoDeskew() override { return Log(QStringLiteral("deskew")); }
  bool ExecResize(int* w, int* h) override { return Log(QStringLiteral("resize %1x%2").arg(*w).arg(*h)); }
  bool ExecRotate(int d) override { return Log(QStringLiteral("rotate %1").arg(d)); }
  bool ExecCorrectSize(int w, int h, const int c[4], int r) override {
    return Log(QStringLiteral("correct %1x%2 %3 %4 %5 %6 r%7").arg(w).arg(h).arg(c[0]).arg(c[1]).arg(c[2]).arg(c[3]).arg(r));
  }
  bool ExecStrpat(int* fits, int* stamped) override {
    *fits = m_stampFits;
    *stamped = 1;
    return Log(QStringLiteral("stamp"));
  }
  bool SaveToFile(const QString& p, int* w, int* h) override {
    if (m_writeBackFails) return !Log(QStringLiteral("save failed"), false);
    *w = 11;
    *h = 22;
    return Log(QStringLiteral("save"), false) && p == m_file;
  }
  bool m_writeBackFails = false;
  bool DisposePreview() override { return Log(QStringLiteral("dispose"), false); }
  bool EnableControls(bool e) override { return Log(e ? QStringLiteral("enable") : QStringLiteral("disable"), false); }
  void SetShownFileName(const QString& n) override { m_shownName = n; }
  bool IsModified() const override { return m_modified; }
  void SetStampControls(int, int) override {}
  int PreviewEachFlag() const override { return m_previewEach; }
  bool ShowForDecision(bool) override {
    m_shown << m_shownName;
    m_shownNow = true;
    if (m_onShow) m_onShow();
    return Log(QStringLiteral("show"), false);
  }
  bool RequestSave() override {
    m_decision = 1;
    m_saveRequested = true;
    return Log(QStringLiteral("request save"), false);
  }
  bool DisableReread() override { return true; }
  // Each showing takes the next scripted decision (save when none is left); the operator
  // decides once `m_decideWhen` says so.
  void ResetDecision() override {
    m_decision = m_decisions.isEmpty() ? 1 : m_decisions.takeFirst();
    m_saveRequested = false;
  }
  bool Decided() const override { return m_saveRequested || !m_decideWhen || m_decideWhen(); }
  int Decision() const override { return m_decision; }
  void AppliedCorrections(int* deskew, int* despeckle, int* index) const override {
    *deskew = m_deskewApplied;
    *despeckle = m_despeckleApplied;
    *index = m_despeckleIndex;
  }
  bool Lost() const override { return m_lost; }
  bool IsShown() const override { return m_shownNow; }

  bool Log(const QString& what, bool modifies = true) {
    m_requests << what;
    if (modifies) m_modified = true;
    return true;
  }
  QStringList m_requests;
  QString m_file, m_shownName;
  bool m_modified = false;
  int m_stampFits = 1;
  QList<int> m_decisions;
  QStringList m_shown;
  std::function<bool()> m_decideWhen;
  std::function<void()> m_onShow;
  int m_decision = -1;
  bool m_saveRequested = false;
  int m_previewEach = 1;
  int m_deskewApplied = 0, m_despeckleApplied = 0, m_despeckleIndex = 0;
  bool m_lost = false;
  bool m_shownNow = false;
};

// The scan settings view as owner: every page goes through the workflow. `m_beforeWork`
// runs first (tests keep a copy of the page as read).
class CWorkflowOwner : public CFakeOwner {
 public:
  CWorkflowOwner() : m_port(m_param) {}
  IScanPrefViewPort* ViewPort() override { return &m_port; }
  IPreviewRequests* PreviewRequests() override { return m_withPreview ? &m_preview : nullptr; }
  void HidePreview() override {
    CFakeOwner::HidePreview();
    m_preview.m_shownNow = false;
  }
  int PageDone(CUSBKORVEL& s) override {
    CFakeOwner::PageDone(s);
    if (m_beforeWork) m_beforeWork(s);
    return s.RunPageWorkflow();
  }
  // As the check-in view (m_kind CheckinView): the jobs of `m_jobs`, skipped and completed as
  // that view does outside a re-check-in.
  CCheckinjob* CheckinJobs() override { return m_kind == Kind::CheckinView ? &m_jobs : nullptr; }
  int SkipCurrentJob() override {
    ++m_skips;
    return m_jobs.SkipScanningJob(false);
  }
  int CompleteCurrentJob() override { return m_jobs.CompleteScanningJob(m_param.multipage != 0, false, false); }
  CCheckinjob m_jobs;
  int m_skips = 0;
  CFakeViewPort m_port;
  CFakePreview m_preview;
  bool m_withPreview = false;
  std::function<void(CUSBKORVEL&)> m_beforeWork;
};

// One run of `owner` over `sheets` small sheets (A6); returns the session's serial-limit flag.
inline int RunWorkflowScan(CAppState& app, IScanClock& clock, CWorkflowOwner& owner, int sheets) {
  for (int i = 0; i < sheets; ++i) daisim::AddSheet(105, 148);
  auto s = std::make_unique<CUSBKORVEL>(&app, &clock);
  s->m_pOwnerView = &owner;
  s->Init();
  app.m_bScanning = 1;
  s->RunScan();
  const int limit = s->m_bSerialLimitReached;
  s->StopScan();
  return limit;
}

inline void PrintTo(const QStringList& list, std::ostream* os) { *os << '{' << list.join(QStringLiteral(", ")).toStdString() << '}'; }
