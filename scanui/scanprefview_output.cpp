// The scan settings view's save folder and output controls: folder choice, output format,
// deskew, despeckle, LPR print, rotation, CSV linkage and the default settings.
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>

#include "controls/browsefolder.h"
#include "controls/controlid.h"
#include "controls/dropedit.h"
#include "controls/mylistctrl.h"
#include "imagefiles/gui/lprprintdlgs.h"
#include "platform/codepage.h"
#include "platform/profile.h"
#include "platform/removablemedia.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scanui/pagesetup2.h"
#include "scanui/rotatedlg.h"
#include "scanui/scanpage.h"
#include "scanui/scanprefrules.h"
#include "scanui/scanprefview.h"
#include "scanui/scanprefview_p.h"
#include "settings/appstate.h"
#include "settings/filehelpers.h"

using namespace scanprefview_detail;

namespace {

constexpr int kMsgForbiddenChars = 1001;
constexpr int kMsgPathTooLong = 1021;
constexpr int kStrBrowseTitle = 2514;
constexpr int kMsgNotReady = 2516;

}  // namespace

void CScanPrefView::CloseScanLogFile() { m_scanLog.ReleaseScanLogFile(); }

// The steps every folder change ends with: the held scan log is given up, the folder stored
// and shown, and the new folder's scan log held when it has one.
void CScanPrefView::ChangeSaveFolder(const QString& folder) {
  m_scanLog.ForgetSubfolderLog();
  CScanParam& p = Param();
  if (!p.SetOutputFolder(folder)) {
    m_editSaveFolder->setText(p.OutputFolder());
    return;
  }
  m_editSaveFolder->setText(p.OutputFolder());
  m_scanLog.ReopenScanLogFile(CScanLog::GetScanLogPath(p.OutputFolder(), m_doc.GetTitle()));
}

void CScanPrefView::OnBrowseSaveFolder() {
  CScanParam& p = Param();
  QString chosen = BrowseFolder(this, LoadStringRes(kStrBrowseTitle), p.OutputFolder());
  if (chosen.isEmpty()) {
    UpdateFreeSpace();
    return;
  }
  QString root;
  if (const int refusal = CheckRemovableSaveFolder(chosen, &root)) {
    AfxMessageBox(refusal, MB_OK | MB_ICONERROR, refusal == kMsgNotReady ? root : QString());
    return;
  }
  if (!IsFolderWritable(chosen)) {
    AfxMessageBox(kMsgNotReady, MB_OK | MB_ICONERROR, chosen);
    return;
  }
  QStringList names;
  const int column = NameColumn();
  for (int i = 0; i < p.nameCount; ++i) names << m_listFileNames->GetItemText(i, column);
  if (const int row = FirstTooLongName(chosen, names, p.nameCount); row >= 0) {
    SelectRowAndShow(row);
    AfxMessageBox(kMsgPathTooLong, MB_OK | MB_ICONERROR);
    return;
  }
  // The record keeps the folder in 260 bytes of code page 932: a folder it cannot carry whole
  // would send the pages elsewhere.
  if (!SaveFolderFitsRecord(chosen)) {
    AfxMessageBox(cp932::CanCarry(chosen) ? kMsgPathTooLong : kMsgForbiddenChars, MB_OK | MB_ICONERROR);
    return;
  }
  QString target;
  if (ResolveShortcut(&target, chosen, false) == 0 && !target.isEmpty() && SaveFolderFitsRecord(target)) chosen = target;
  ChangeSaveFolder(chosen);
  m_doc.SetModifiedFlag(true);
  UpdateFreeSpace();
}

void CScanPrefView::OnOpenSaveFolder(bool rooted) {
  Q_UNUSED(rooted);  // the desktop's file manager always opens at the folder itself
  const QString folder = Param().OutputFolder();
  if (TheHooks().folderOpener) TheHooks().folderOpener(folder);
  else QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void CScanPrefView::OnSubfolderClicked() {
  Param().saveToSubfolder = m_chkSubfolder->isChecked() ? 1 : 0;
  m_doc.SetModifiedFlag(true);
}

void CScanPrefView::OnFormatChanged() {
  CScanParam& p = Param();
  CAppState& app = theAppState();
  const int format = m_comboFormat->currentIndex();
  const int refusal = FormatRefusal(format, {p.readMode, p.colorMode, p.multipage, app.m_bXdwDecoderOk});
  if (refusal) {
    AfxMessageBox(refusal, MB_OK | MB_ICONERROR);
    SelectComboIndex(m_comboFormat, p.outputFormat & 0xFF);
    return;
  }
  if (format == 3 && m_comboReadingMode->currentIndex() != 0 && (p.colorMode == 2 || p.colorMode == 3)) {
    p.colorMode = 0;
    if (m_pageSetup2) SelectComboIndex(m_pageSetup2->m_comboColorMode, 0);
  }
  p.outputFormat = format & 0xFF;
  m_doc.SetModifiedFlag(true);
}

void CScanPrefView::OnDeskewClicked() {
  Param().autoDeskew = m_chkDeskew->isChecked() ? 1 : 0;
  m_doc.SetModifiedFlag(true);
}

void CScanPrefView::OnDespeckleClicked() {
  Param().despeckle = m_chkDespeckle->isChecked() ? 1 : 0;
  m_comboDespeckleSize->setEnabled(m_chkDespeckle->isChecked());
  m_doc.SetModifiedFlag(true);
}

void CScanPrefView::OnDespeckleSizeChanged() {
  Param().despeckleSize = m_comboDespeckleSize->currentIndex();
  m_doc.SetModifiedFlag(true);
}

void CScanPrefView::OnLprPrintClicked() {
  Param().lprPrint = m_chkLprPrint->isChecked() ? 1 : 0;
  m_doc.SetModifiedFlag(true);
}

void CScanPrefView::OnPrintSettings() {
  CScanParam& p = Param();
  lprPrintSettings settings = p.lpr;
  bool ok = false;
  if (TheHooks().lprSettings) {
    ok = TheHooks().lprSettings(this, settings);
  } else {
    CSelectFTPDlg dialog(this);
    dialog.m_lprSettings = settings;
    ok = dialog.DoModal() == IDOK;
    settings = dialog.m_lprSettings;
  }
  if (ok) p.lpr = settings;
}

void CScanPrefView::SetPreviewRotation(int choice) {
  if (QWidget* preview = m_doc.PreviewWindow())
    if (auto* combo = GetDlgItemAs<QComboBox>(preview, IDC_ROTATION)) SelectComboIndex(combo, choice);
}

void CScanPrefView::ApplyRotationWords(const uint32_t words[5]) {
  CScanParam& p = Param();
  for (int i = 0; i < 5; ++i) p.rotatePerSize[i] = words[i];
}

void CScanPrefView::OnRotationChanged() {
  CScanParam& p = Param();
  int choice = m_comboRotation->currentIndex();
  if (choice >= 0 && choice <= 3) {
    p.SetUniformRotation(choice);
  } else if (choice == 4) {
    uint32_t words[5];
    for (int i = 0; i < 5; ++i) words[i] = p.rotatePerSize[i];
    if (CRotateDlg::Edit(this, words)) ApplyRotationWords(words);
    choice = p.RotationCodeOfPerSize();
    SelectComboIndex(m_comboRotation, choice);
  }
  p.rotation = choice & 0xFF;
  SetPreviewRotation(p.rotation);
}

void CScanPrefView::OnRotationPerSize() {
  CScanParam& p = Param();
  uint32_t words[5];
  for (int i = 0; i < 5; ++i) words[i] = p.rotatePerSize[i];
  if (!CRotateDlg::Edit(this, words)) return;
  ApplyRotationWords(words);
  p.rotation = p.RotationCodeOfPerSize();
  SelectComboIndex(m_comboRotation, p.rotation);
  SetPreviewRotation(p.rotation);
}

void CScanPrefView::OnCsvLink() { m_doc.ShowScanjobView(); }

void CScanPrefView::OnSaveDefaultSettings() {
  if (!theAppState().SaveDefaultScanParams(m_doc.m_scanParam)) TellSettingsNotSaved();
}

void CScanPrefView::OnResetDefaultSettings() {
  CScanParam factory;
  factory.SetDefaults(false);
  if (!theAppState().SaveDefaultScanParams(factory)) TellSettingsNotSaved();
}
