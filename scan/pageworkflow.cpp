// The per-page workflow of the scanner session: the corrections of a page through the preview
// requests, the choice between the preview road and the direct save, the scan log row and the
// step to the next output name.

#include <QDateTime>
#include <QDir>

#include <algorithm>

#include "platform/progress.h"
#include "platform/madeitems.h"
#include "platform/sharelock.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scan/previewrequests.h"
#include "scan/scanlog.h"
#include "scan/scanowner.h"
#include "scan/scanprefviewport.h"
#include "scan/usbkorvel.h"
#include "settings/appstate.h"
#include "settings/checkin.h"
#include "settings/units.h"

namespace {

constexpr int kNone = 61424;
constexpr int kApplied = 61426;

}  // namespace

QString CUSBKORVEL::CurrentOutputName() const {
  if (!m_pViewPort) return QString();
  // Past the last name (the run ends there) the last name still stands for the page.
  const int row = std::max(0, std::min(m_pParam->currentRow, m_pParam->nameCount - 1));
  return m_pViewPort->FileNameListText(row, m_pParam->multipage ? 2 : 1);
}

QString CUSBKORVEL::OutputFolder() {
  if (!m_pParam->saveToSubfolder || !m_pViewPort) return m_pParam->OutputFolder();
  if (m_bSubfolderPending) {
    const QDateTime now = QDateTime::currentDateTime();
    const QString title = m_pViewPort->DocumentTitle();
    const qsizetype dot = title.indexOf(u'.');
    const QString base = (dot >= 0 ? title.left(dot) : title) + now.toString(QStringLiteral("MMddHHmmss"));
    const QString path = QDir(m_pParam->OutputFolder()).filePath(base);
    QDir().mkpath(path);
    m_pViewPort->ScanLog().ReleaseScanLogFile();
    m_pViewPort->SetSubfolderPath(path);
    m_pViewPort->ScanLog().MoveToSubfolderLog(CScanLog::GetScanLogPath(path, title));
    m_bSubfolderPending = 0;
    return path;
  }
  const QString path = m_pViewPort->SubfolderPath();
  QDir().mkpath(path);
  return path;
}

int CUSBKORVEL::RunPageWorkflow() {
  m_strDeskewResult = m_strDespeckleSize = LoadStringRes(kNone);
  const bool checkin = m_pOwnerView && m_pOwnerView->OwnerKind() == IScanOwner::Kind::CheckinView;
  QString jobName;
  if (checkin && m_pCheckinJobs) jobName = m_pCheckinJobs->StartNextJob(m_strPageFile);
  m_strPreviewName = checkin ? jobName : CurrentOutputName();
  bool show = m_pOwnerView && m_pOwnerView->IsPreviewVisible();

  const CScanParam& p = *m_pParam;
  const bool due = p.fixedSaveSize || App().m_nStrpatOnScan || show || m_bSizeCorrected || m_nRotation ||
                   p.autoDeskew || p.despeckle || p.previewEachPage;
  if (due && m_nPageState != PAGE_OUT_OF_MEMORY && m_pPreview) {
    m_pPreview->SetShownFileName(m_strPreviewName);
    m_pPreview->SetShownPageNumber(ShownPageNumber());
    RunCorrections(show);
  }
  if (show || (p.previewEachPage && m_nPageState != PAGE_OUT_OF_MEMORY)) return PreviewDecision();
  return DirectSave();
}

void CUSBKORVEL::RunCorrections(bool& show) {
  const CScanParam& p = *m_pParam;
  IProgressControl* bar = m_pOwnerView ? m_pOwnerView->OwnerProgressBar() : nullptr;
  if (bar) bar->SetPos(0);
  // A page the dialog cannot take is saved as it was read.
  if (!m_pPreview->PreparePreview(m_strPageFile)) return;
  m_pPreview->EnableControls(false);
  if (show || p.previewEachPage) Status(61342);

  if (m_curWindow.bitsPerPixel == 1) {
    const QString size = QStringLiteral("%1x%1").arg(p.despeckleSize + 1);
    if (p.despeckle && p.autoDeskew) {
      Status(61355);
      m_strDeskewResult = LoadStringRes(kApplied);
      m_strDespeckleSize = size;
      m_pPreview->ExecDespeckelAutoDeskew(p.despeckleSize);
    } else if (p.despeckle) {
      Status(2206);
      m_strDespeckleSize = size;
      m_pPreview->ExecDespeckel(p.despeckleSize);
    } else if (p.autoDeskew) {
      Status(2207);
      m_strDeskewResult = LoadStringRes(kApplied);
      m_pPreview->ExecAutoDeskew();
    }
  }

  if (p.fixedSaveSize) {
    int w = m_nPageWidthPx, h = m_nPageHeightPx;
    if (m_pPreview->ExecResize(&w, &h)) {
      m_nPageWidthPx = w;
      m_nPageHeightPx = h;
      // The size correction of the reduced page, worked out on a private copy of the settings
      // with the fixed size off: the run's settings are shared with the GUI thread.
      const int widthMm01 = m_nPageWidth01mm, lengthMm01 = m_nPageLength01mm;
      const int res = m_curWindow.resolution > 0 ? m_curWindow.resolution : 400;
      m_nPageWidth01mm = 10 * DotsToMm(w, res);
      m_nPageLength01mm = 10 * DotsToMm(h, res);
      CScanParam unfixed(*m_pParam);
      unfixed.fixedSaveSize = 0;
      CScanParam* shared = m_pParam;
      m_pParam = &unfixed;
      m_bSizeCorrected = GetSizeCorrection();
      m_pParam = shared;
      m_nPageWidth01mm = widthMm01;
      m_nPageLength01mm = lengthMm01;
    }
  }

  if (m_nRotation != 0) {
    Status(2208);
    static const int degrees[] = {0, 90, 270, 180};
    m_pPreview->ExecRotate(degrees[std::clamp(m_nRotation, 0, 3)]);
    if (m_nRotation == 1 || m_nRotation == 2) std::swap(m_nPageWidthPx, m_nPageHeightPx);
  }
  if (m_bSizeCorrected)
    m_pPreview->ExecCorrectSize(m_nPageWidthPx, m_nPageHeightPx, m_sizeCorrection, m_nRotation);

  m_pPreview->SetStampControls(App().m_nStrpatPreview, App().m_nStrpatOnScan);
  if (App().m_nStrpatOnScan) {
    const CScanParam* active = m_pOwnerView ? m_pOwnerView->GetActiveScanParam() : m_pParam;
    const QString ext = (active ? active : m_pParam)->GetExtension().toLower();
    if (App().m_nStrpatPreview == 1 && p.colorMode <= 1 && ext.contains(QLatin1String(".xdw")) &&
        !App().m_bXdwDecoderOk) {
      AfxMessageBox(2039, MB_OK | MB_ICONERROR);
      show = true;
    } else {
      int fits = 1, stamped = 1;
      m_pPreview->ExecStrpat(&fits, &stamped);
      if (!fits) {
        if (!p.previewEachPage) {
          if (AfxMessageBox(2059, MB_YESNO) == IDYES) show = true;
        } else {
          AfxMessageBox(2058, MB_OK);
        }
      }
      if (!stamped) AfxMessageBox(2061, MB_OK);
    }
  }
  if (bar) bar->SetPos(0);

  if (!p.previewEachPage && !show) {
    Status(61343);
    int w = 0, h = 0;
    if (m_pPreview->IsModified() && m_pPreview->SaveToFile(m_strPageFile, &w, &h)) {
      m_nPageWidthPx = m_curWindow.widthPx = w;
      m_nPageHeightPx = m_curWindow.heightPx = h;
    }
  }
  m_pPreview->EnableControls(true);
}

int CUSBKORVEL::DirectSave() {
  if (m_pPreview) m_pPreview->DisposePreview();
  if (m_pOwnerView) {
    m_pOwnerView->HidePreview();
    m_pOwnerView->BringMainWindowToFront();
  }
  SaveAndFile(false, false);
  return 1;
}

int CUSBKORVEL::SaveAndFile(bool fromPreview, bool writeBackFailed) {
  if (!fromPreview) Status(61295);
  auto toFront = [&] {
    if (fromPreview && m_pOwnerView) m_pOwnerView->BringMainWindowToFront();
  };
  if (m_pOwnerView && m_pOwnerView->OwnerKind() == IScanOwner::Kind::CheckinView) {
    if (m_pCheckinJobs) {
      BuildMultipageOnScanEnd();
      if (!m_pOwnerView->CompleteCurrentJob()) {
        StopRun();
        m_pOwnerView->OnControlSysMenuKL5(0);
      }
    }
    toFront();
    return 2;
  }
  // The page file is of no further use once the page was saved, filed or given up; the
  // work folder keeps only what others still wait for (check-in pages).
  struct RemovePage {
    QString path;
    // what stays keeps its record: a later start removes it
    ~RemovePage() { (void)RemoveMade(path); }
  } removePage{m_strPageFile};
  if (!SavePage()) {
    toFront();
    if (m_nPageState == PAGE_CONVERT_FAILED) return 1;
    m_nPageState = PAGE_SAVE_CANCELLED;
    m_nEndReason = 1118;
    LogPage(QString());
    Advance();
    return 2;
  }
  toFront();
  // A page saved from the preview is a saved page, whatever state it was shown in (a refused
  // re-read, a page read ahead): its LPR copies go by that.
  if (fromPreview) m_nPageState = PAGE_COMPLETE;
  if (!BuildMultipageOnScanEnd()) {
    // The filing's message may have come up over another window: the operator is taken back
    // to the view whose page was not filed.
    toFront();
    if (fromPreview && m_pOwnerView) m_pOwnerView->BringOwnerViewToTop();
    m_nPageState = PAGE_SAVE_CANCELLED;
    m_nEndReason = 1118;
    if (!m_bFilingRefused) return 1;
    // An output this user may not write refuses every page of its name: the page is logged
    // as not saved and the next name is taken, as after a refused save.
    LogPage(QString());
    Advance();
    return 2;
  }
  QueueLprPrint();
  m_nPageState = writeBackFailed ? PAGE_SAVE_ERROR : PAGE_COMPLETE;
  QString held;
  if (m_pParam->multipage) held = m_pMultipageTarget ? m_pMultipageTarget->Path() : QString();
  else if (!m_heldFiles.empty()) held = m_heldFiles.back()->Path();
  LogPage(held);
  // With no preview shown the single page need not stay held once it is logged; after a
  // preview it stays held, so that no later page of the run is saved over it.
  if (!fromPreview && !m_pParam->multipage && !m_heldFiles.empty()) m_heldFiles.back()->Release();
  Advance();
  return 2;
}

void CUSBKORVEL::LogPage(const QString& heldFile) {
  if (!m_pViewPort) return;
  const QString folder = OutputFolder();
  CScanLog::Page page;
  page.settings = m_pParam;
  page.outputFolder = folder;
  page.extension = m_pParam->GetExtension();
  page.state = m_nPageState;
  page.deskewText = m_strDeskewResult;
  page.despeckleText = m_strDespeckleSize;
  page.heldFile = heldFile;
  // The hold behind the held file: what the log reads of that file it reads as the run's own.
  if (!heldFile.isEmpty())
    page.hold = m_pParam->multipage ? m_pMultipageTarget.get() : m_heldFiles.empty() ? nullptr : m_heldFiles.back().get();
  page.countedFile = m_strCountedTarget;
  page.countedPages = m_nCountedTargetPages;
  if (m_pParam->multipage && !heldFile.isEmpty() && heldFile != m_strCountedTarget) {
    if (const int pages = HeldTargetPages(heldFile); pages > 0) {
      page.countedFile = heldFile;
      page.countedPages = pages;
    }
  }
  CScanLog& log = m_pViewPort->ScanLog();
  log.AddScanLogRow(*m_pViewPort, page, m_curWindow);
  log.AppendScanLogLine(App().m_bEnableLogFile != 0, CScanLog::GetScanLogPath(folder, m_pViewPort->DocumentTitle()));
}

void CUSBKORVEL::Advance(bool step) {
  CScanParam& p = *m_pParam;
  // The settings belong to the GUI thread: the view changes the row there.
  auto setRow = [&](int row) {
    if (m_pViewPort) m_pViewPort->SetCurrentRow(row);
    else p.currentRow = row;
  };
  const int previous = p.currentRow;
  if (step) setRow(p.currentRow + 1);
  if (p.currentRow + 1 > p.nameCount) {
    setRow(p.nameCount);
    m_nEndReason = 1118;
    StopRun();
    m_bSerialLimitReached = 1;
    if (m_pOwnerView) m_pOwnerView->OnControlSysMenuKL5(0);
  }
  if (!m_pViewPort) return;
  m_pViewPort->SetStartNumberText(QString::number(p.currentRow + 1));
  m_pViewPort->SelectFileNameRow(step ? previous : p.currentRow - 1, p.currentRow);
  m_pViewPort->SetSaveFileNameText(CurrentOutputName());
}

int CUSBKORVEL::FinishPreview() {
  if (m_pPreview) {
    m_pPreview->DisposePreview();
    m_pParam->previewEachPage = m_pPreview->PreviewEachFlag();
  }
  return 1;
}
