// The scan settings view as the scanning engine sees it: the owner of a run, the port of the
// per-page workflow and the Start/Stop button's view. Calls from the scan thread are handed to
// the GUI thread and wait there.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>

#include "controls/controlid.h"
#include "controls/dialogunits.h"
#include "controls/listctrl.h"
#include "controls/mylistctrl.h"
#include "controls/myprogressctrl.h"
#include "controls/progdlg.h"
#include "controls/waitcursor.h"
#include "docview/framewnd.h"
#include "scan/multipagejoin.h"
#include "scan/scanoutputformats.h"
#include "scan/usbkorvel.h"
#include "scanui/pagesetup1.h"
#include "scanui/pagesetup2.h"
#include "scanui/pagesetup3.h"
#include "scanui/previewdlg.h"
#include "scanui/scanpage.h"
#include "scanui/scanprefview.h"
#include "scanui/scanprefview_p.h"
#include "settings/appstate.h"

using namespace scanprefview_detail;

template <class F>
static auto RunOnGui(const QObject* context, F&& f) {
  using R = decltype(f());
  auto* target = const_cast<QObject*>(context);
  if (QThread::currentThread() == context->thread()) return f();
  if constexpr (std::is_void_v<R>) {
    QMetaObject::invokeMethod(target, [&] { f(); }, Qt::BlockingQueuedConnection);
  } else {
    R result{};
    QMetaObject::invokeMethod(target, [&] { result = f(); }, Qt::BlockingQueuedConnection);
    return result;
  }
}

// ---- IScanOwner ----

void CScanPrefView::OnControlSysMenuKL5(int wParam) { m_startStop.OnControlSysMenuKL5(wParam); }

void CScanPrefView::OnScanJobDisplayMessage(int stringId) { ShowStatusText(stringId); }

void CScanPrefView::OnTerminateScan() {
  m_startStop.OnTerminateScan();
}

void CScanPrefView::ResetAfterScan() { m_startStop.ResetAfterScan(); }

void CScanPrefView::OnSerialLimitReached() {
  CScanParam& p = Param();
  // Where the run stopped: the count of names, and the row the next run starts at.
  m_editStartNumber->setText(QString::number(p.nameCount));
  SelectFileNameRow(-1, p.currentRow);
  const int last = std::max(0, p.nameCount - 1);
  m_editSaveName->setText(m_listFileNames->GetItemText(last, NameColumn()));
}

void CScanPrefView::ReleaseHeldFileRefs() {
  for (scanLogList& row : m_scanLogRows) row.heldFile.clear();
}

QString CScanPrefView::DocumentTitle() const { return RunOnGui(this, [this] { return m_doc.GetTitle(); }); }

void CScanPrefView::StorePageBlock(const tagScanParam& block) { m_doc.m_pageBlock.CopyBlockFrom(block); }


IProgressControl* CScanPrefView::OwnerProgressBar() { return m_progress; }

bool CScanPrefView::IsPreviewVisible() const {
  return RunOnGui(this, [this] {
    QWidget* preview = m_doc.PreviewWindow();
    return preview && preview->isVisible();
  });
}

void CScanPrefView::HidePreview() {
  if (QWidget* preview = m_doc.PreviewWindow()) preview->hide();
}

int CScanPrefView::PageDone(CUSBKORVEL& session) { return session.RunPageWorkflow(); }

// ---- The preview dialog ----

IScanPageHost* CScanPrefView::PageHost() const { return m_host.get(); }

QWidget* CScanPrefView::MakePreviewDialog(CScanPrefView& view) {
  auto* dlg = new CPreviewDlg(&view, view.PageHost());
  dlg->InitDialog();
  view.Doc().SetPreviewDlg(dlg);
  return dlg;
}

CPreviewDlg* CScanPrefView::Preview() const { return dynamic_cast<CPreviewDlg*>(m_doc.PreviewWindow()); }

IPreviewRequests* CScanPrefView::PreviewRequests() {
  return RunOnGui(this, [this]() -> IPreviewRequests* {
    CPreviewDlg* dlg = Preview();
    return dlg ? dlg->Requests() : nullptr;
  });
}

std::shared_ptr<IPreviewRequests> CScanPrefView::PreviewChannel() {
  return RunOnGui(this, [this]() -> std::shared_ptr<IPreviewRequests> {
    CPreviewDlg* dlg = Preview();
    return dlg ? dlg->SharedRequests() : nullptr;
  });
}

IProgressControl* CScanPrefView::PreviewProgressBar() {
  CPreviewDlg* dlg = Preview();
  return dlg ? dlg->ProgressBar() : nullptr;
}

void CScanPrefView::SetPreviewStatus(const QString& text) {
  if (CPreviewDlg* dlg = Preview())
    if (QWidget* status = GetDlgItem(dlg, CPreviewDlg::IDC_STATUS)) status->setProperty("text", text);
}

void CScanPrefView::EnablePreviewControls(bool enable) {
  if (CPreviewDlg* dlg = Preview()) dlg->EnableControls(enable);
}

void CScanPrefView::HandBackFromPreview() {
  if (CPreviewDlg* dlg = Preview()) dlg->HandBackToOwner();
  EnableSettingsPages(false, false, false);
}

void CScanPrefView::LockRowControls() {
  for (QWidget* w : std::initializer_list<QWidget*>{m_editStartNumber, m_btnCsvNames, m_editSerialMax, m_listFileNames})
    w->setEnabled(false);
}

void CScanPrefView::BringMainWindowToFront() { BringWindowToFront(window()); }

void CScanPrefView::BringOwnerViewToTop() {
  raise();
  repaint();
}

void CScanPrefView::ShowWaitCursor(bool shown) { SetWaitCursor(shown); }

void CScanPrefView::SetMarquee(bool running) {
  m_progress->SetMarquee(running);
  if (CPreviewDlg* dlg = Preview()) dlg->SetMarquee(running);
}

// ---- IScanPrefViewPort ----

QString CScanPrefView::FileNameListText(int row, int column) const {
  return RunOnGui(this, [&] { return m_listFileNames->GetItemText(row, column); });
}

void CScanPrefView::SetFileNameListText(int row, int column, const QString& text) {
  RunOnGui(this, [&] { m_listFileNames->SetItemText(row, column, text); });
}

void CScanPrefView::SelectFileNameRow(int previousRow, int row) {
  RunOnGui(this, [&] {
    const QSignalBlocker block(m_listFileNames);
    m_listFileNames->SetItemState(previousRow, 0, LVIS_SELECTED | LVIS_FOCUSED);
    m_listFileNames->SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_listFileNames->EnsureVisible(row, false);
    m_listFileNames->viewport()->repaint();
  });
}

void CScanPrefView::SetCurrentRow(int row) { RunOnGui(this, [&] { Param().currentRow = row; }); }

void CScanPrefView::SetStartNumberText(const QString& text) { RunOnGui(this, [&] { m_editStartNumber->setText(text); }); }

void CScanPrefView::SetSaveFileNameText(const QString& text) { RunOnGui(this, [&] { m_editSaveName->setText(text); }); }

IProgressControl* CScanPrefView::ProgressCtrl() { return m_progress; }

void CScanPrefView::AppendScanLogListRow(const QStringList& columns) {
  RunOnGui(this, [&] {
    CListCtrl* list = m_pLogListCtrl;
    if (!list) return;
    const int row = list->InsertItem(list->GetItemCount(), columns.value(0));
    for (int c = 1; c < 7; ++c) list->SetItemText(row, c, columns.value(c));
    list->SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    list->SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    list->EnsureVisible(row, false);
  });
}

void CScanPrefView::StoreScanLogEntry(const scanLogList& entry) {
  RunOnGui(this, [&] { m_scanLogRows.push_back(entry); });
}

void CScanPrefView::SetDocumentModified() { RunOnGui(this, [&] { m_doc.SetModifiedFlag(true); }); }

QString CScanPrefView::SubfolderPath() const { return RunOnGui(this, [&] { return m_doc.m_strSubfolderPath; }); }

void CScanPrefView::SetSubfolderPath(const QString& path) { RunOnGui(this, [&] { m_doc.m_strSubfolderPath = path; }); }

void CScanPrefView::SetSavedPageInfo(const CTIFFUty::tiffinfoRec& info) {
  RunOnGui(this, [&] { m_savedPageInfo = info; });
}

CTIFFUty::tiffinfoRec CScanPrefView::SavedPageInfo() const { return RunOnGui(this, [&] { return m_savedPageInfo; }); }

int CScanPrefView::AddPageToMultipage(const QString& outputName, const QString& pageFile, QString* failureText,
                                      int* xdwResult) {
  return RunOnGui(this, [&] {
    const int filed = m_doc.AddPageToMultipage(outputName, pageFile);
    if (failureText) *failureText = m_doc.m_strFreeSpaceText;
    if (xdwResult) *xdwResult = m_doc.Outputs().m_nXdwResult;
    return filed;
  });
}

int CScanPrefView::FindMultipagePageCount(const QString& outputName) const {
  return RunOnGui(this, [&] { return m_doc.FindMultipagePageCount(outputName); });
}

CScanOutputFormats& CScanPrefView::OutputFormats() { return m_doc.Outputs(); }

// ---- IScanStartStopView ----

void CScanPrefView::SetStartStopButton(const QString& caption, bool enabled) {
  m_btnStart->setText(caption);
  m_startFocus.SetEnabled(enabled);
  if (m_bScanOwner) m_bSubfolderPending = Param().saveToSubfolder;
}

void CScanPrefView::EnableStartStopButton(bool enabled) { m_startFocus.SetEnabled(enabled); }

QString CScanPrefView::StartNumberText() const { return m_editStartNumber->text(); }

void CScanPrefView::SelectOnlyFileNameRow(int row, bool fully) {
  ClearNameSelection();
  const QSignalBlocker block(m_listFileNames);
  m_listFileNames->SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  m_listFileNames->EnsureVisible(row, !fully);
}

void CScanPrefView::EnableIdleControls(bool enable) {
  for (QWidget* w : std::initializer_list<QWidget*>{m_listFileNames, m_comboFormat, m_comboReadingMode, m_editSaveName,
                                                    m_editStartNumber, m_editSerialMax, m_btnCsvNames, m_chkMultipage,
                                                    m_btnBrowseFolder, m_chkSubfolder})
    w->setEnabled(enable);
}

void CScanPrefView::MirrorPreviewControls(bool toPreview) {
  if (CPreviewDlg* dlg = Preview()) {
    if (toPreview) dlg->TakeFromOwner();
    else dlg->HandBackToOwner();
    return;
  }
  QWidget* preview = m_doc.PreviewWindow();
  if (!preview) return;
  if (toPreview) {
    if (auto* box = GetDlgItemAs<QCheckBox>(preview, 1115)) CheckButton(box, !m_chkPreview->isChecked());
    if (auto* combo = GetDlgItemAs<QComboBox>(preview, IDC_ROTATION)) {
      SelectComboIndex(combo, m_comboRotation->currentIndex());
      combo->setEnabled(m_comboRotation->isEnabled());
    }
    if (QWidget* button = GetDlgItem(preview, IDC_ROTATEPERSIZE)) button->setEnabled(m_btnRotationPerSize->isEnabled());
    const CScanPageSet pages = m_host->PreviewPages();
    if (pages.page1 && m_pageSetup1) pages.page1->CopyControlStates(*m_pageSetup1);
    if (pages.page2 && m_pageSetup2) pages.page2->CopyControlStates(*m_pageSetup2);
    if (pages.page3 && m_pageSetup3) pages.page3->CopyControlStates(*m_pageSetup3);
  } else {
    if (auto* box = GetDlgItemAs<QCheckBox>(preview, 1115)) CheckButton(m_chkPreview, !box->isChecked());
    if (auto* combo = GetDlgItemAs<QComboBox>(preview, IDC_ROTATION)) SelectComboIndex(m_comboRotation, combo->currentIndex());
  }
}

void CScanPrefView::EnableSettingsPages(bool page1, bool page2, bool page3) {
  if (m_pageSetup1) m_pageSetup1->EnableControls(page1);
  if (m_pageSetup2) m_pageSetup2->EnableControls(page2);
  if (m_pageSetup3) m_pageSetup3->EnableControls(page3);
}

void CScanPrefView::SetCloseEnabled(bool) {
  // The document refuses to close while a scan runs (SaveModified); nothing to grey here.
}

void CScanPrefView::ReleaseSubfolderScanLog() { m_scanLog.ReleaseSubfolderLog(); }

void CScanPrefView::ClearMultipageLists() { ::ClearMultipageLists(m_doc.m_multipageLists); }

void CScanPrefView::DisableScanStartButtons() {
  if (TheHooks().otherStarts) TheHooks().otherStarts();
}

int CScanPrefView::AssembleMultipageFiles() {
  // The join keeps the GUI thread busy: the processing box over the main window says so, as
  // while an image document opens or is saved. It is gone before the caller reports a failure.
  CProgDlg box;
  IMainFrame* main = IMainFrame::Get();
  IProgressControl* bar = box.ShowOver(main ? main->GetWindow() : nullptr) ? box.Progress() : m_progress;
  // The run still holds its target (the scan thread waits for this join): the hold moves onto
  // the joined file.
  const int result = ::AssembleMultipageFiles(m_doc.m_multipageLists, bar, theAppState().m_pMultipageHold.load());
  box.DestroyWindow();
  return result;
}

void CScanPrefView::SelectFileNameRowsFrom(int first) { SelectRowsFrom(first); }
