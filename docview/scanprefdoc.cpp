#include "docview/scanprefdoc.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProgressBar>
#include <QWidget>

#include "platform/codepage.h"
#include "platform/filesystemname.h"
#include "platform/publish.h"
#include "platform/regularfile.h"
#include "platform/safefile.h"
#include "platform/sharelock.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "imagefiles/tiffuty.h"
#include "platform/progress.h"
#include "scan/scanoutputformats.h"
#include "scan/scanstartstop.h"
#include "settings/appstate.h"
#include "settings/filenames.h"
#include "settings/installvalues.h"
#include "settings/scanjob.h"
#include "settings/textfile.h"

namespace {

constexpr int kIdNotOurFile = 1015;
constexpr int kIdSaveScanLog = 1019;
constexpr int kIdSaveFailed = 1020;
constexpr int kIdLeaveCsvLink = 3508;
constexpr int kIdForbiddenChars = 1001;
constexpr int kMaxScanDocs = 5;

CScanPrefDoc::FormViewSwitcher& Switcher() {
  static CScanPrefDoc::FormViewSwitcher switcher;
  return switcher;
}
CScanPrefDoc::FormViewSwitcher& RescanSwitcher() {
  static CScanPrefDoc::FormViewSwitcher switcher;
  return switcher;
}

CsvColumnChooser& ColumnChooser() {
  static CsvColumnChooser chooser;
  return chooser;
}

QDate& TodayOverride() {
  static QDate day;
  return day;
}

// The wait cursor for the length of a scope, when there is a GUI to show it.
class ScopedWaitCursor {
 public:
  ScopedWaitCursor() : m_shown(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
    if (m_shown) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~ScopedWaitCursor() {
    if (m_shown) QGuiApplication::restoreOverrideCursor();
  }

 private:
  bool m_shown;
};

}  // namespace

QString SanitizeFileName(const QString& name) {
  const auto forbidden = [](QChar c) { return IsForbiddenFileNameChar(c); };
  const auto leadingAllowed = [&](const QString& text) {
    qsizetype n = 0;
    while (n < text.size() && !forbidden(text[n])) ++n;
    return text.left(n);
  };
  const QString head = leadingAllowed(name);
  if (!head.isEmpty()) {
    if (head.compare(name, Qt::CaseInsensitive) != 0) AfxMessageBox(kIdForbiddenChars, MB_OK | MB_ICONEXCLAMATION);
    return head;
  }
  // The name begins with forbidden characters (or is empty): they go, and the name is cut at
  // the next one.
  qsizetype start = 0;
  while (start < name.size() && forbidden(name[start])) ++start;
  AfxMessageBox(kIdForbiddenChars, MB_OK | MB_ICONEXCLAMATION);
  return leadingAllowed(name.mid(start));
}

CScanPrefDoc::CScanPrefDoc(QObject* parent)
    : CDocument(parent), m_checkinjob(std::make_unique<CCheckinjob>()) {
  m_pCheckinjob = m_checkinjob.get();
  m_multipageLists.SetPageHeightReader([](const QString& path) -> qint64 {
    std::vector<CTIFFUty::tiffinfoRec> pages;
    if (!CTIFFUty::GetPageInfoList(path, pages) || pages.empty()) return -1;
    return pages.front().height;
  });
}

CScanPrefDoc::~CScanPrefDoc() {
  if (m_previewWindow) {
    m_previewWindow->hide();
    delete m_previewWindow.data();
  }
  m_pPreviewDlg = nullptr;
  m_pScanjob = nullptr;
  m_scanjob.reset();  // its destructor saves the set
  m_pCheckinjob = nullptr;
  m_checkinjob.reset();
  const QString install = GetInstallPath();
  if (!install.isEmpty()) QDir::setCurrent(install);
}

void CScanPrefDoc::SetTodayForTests(const QDate& day) { TodayOverride() = day; }

QDate CScanPrefDoc::Today() { return TodayOverride().isValid() ? TodayOverride() : QDate::currentDate(); }

void CScanPrefDoc::SetFormViewSwitcher(FormViewSwitcher switcher) { Switcher() = std::move(switcher); }
void CScanPrefDoc::SetRescanSwitcher(FormViewSwitcher switcher) { RescanSwitcher() = std::move(switcher); }

void CScanPrefDoc::SetCsvColumnChooser(CsvColumnChooser chooser) { ColumnChooser() = std::move(chooser); }

const CsvColumnChooser& CScanPrefDoc::CsvColumnChooserHook() { return ColumnChooser(); }

namespace {

// The output routines step the owner view's progress bar and follow the active colour mode.
class CDocOutputFormats : public CScanOutputFormats {
 public:
  explicit CDocOutputFormats(CScanPrefDoc& doc) : m_doc(doc) {}
  IProgressControl* GetProgressCtrl() const override {
    return dynamic_cast<IProgressControl*>(m_doc.GetProgressCtrl());
  }
  int ActiveColorMode() const override { return m_doc.GetActiveScanParam().colorMode; }

 private:
  CScanPrefDoc& m_doc;
};

}  // namespace

CScanOutputFormats& CScanPrefDoc::Outputs() {
  if (!m_outputs) m_outputs = std::make_unique<CDocOutputFormats>(*this);
  return *m_outputs;
}

int CScanPrefDoc::ConvertToPdf(const QString& source, const QString& dest) { return Outputs().ConvertToPdf(source, dest); }

int CScanPrefDoc::ConvertToXdw(const QString& source, const QString& dest) { return Outputs().ConvertToXdw(source, dest); }

bool CScanPrefDoc::CountAndAccept() {
  if (!m_bCounted) {
    ++theAppState().m_nScanDocCount;
    m_bCounted = true;
  }
  return true;
}

bool CScanPrefDoc::OnNewDocument() {
  if (!CDocument::OnNewDocument()) return false;
  if (!m_bCounted && theAppState().m_nScanDocCount >= kMaxScanDocs) return false;
  MakeNewDocumentNames(m_scanParam, Today());
  return CountAndAccept();
}

bool CScanPrefDoc::OnOpenDocument(const QString& path) {
  ScopedWaitCursor wait;
  if (!CDocument::OnOpenDocument(path)) return false;
  CAppState& app = theAppState();
  if (!m_bCounted && app.m_nScanDocCount >= kMaxScanDocs) return false;
  if (app.m_bScanning) return false;

  // Opened for reading and writing with writes denied to others: a read-only file, or one
  // that an owner in this program or another holds, is not opened.
  {
    QFile probe(path);
    if (!OpenRegularFile(probe, QIODevice::ReadWrite) || CShareLock::IsInUse(path)) {
      ReportSaveLoadException(path, false);
      return false;
    }
  }
  if (path.right(3).toLower() != QLatin1String("qz6")) {
    AfxMessageBox(kIdNotOurFile, MB_OK | MB_ICONERROR, path);
    return false;
  }
  const qint64 size = QFileInfo(path).size();
  if (size == 0) return OnNewDocument();
  // A file shorter than the block is no document of ours, whatever its first bytes say.
  if (size < tagScanParam::kBlockSize || !m_scanParam.LoadFromFile(path)) {
    AfxMessageBox(kIdNotOurFile, MB_OK | MB_ICONERROR, path);
    return false;
  }
  if (m_scanParam.nameCount == 0) m_scanParam.nameCount = tagScanParam::kDefaultNameCount;
  if (m_scanParam.nameCount > kMaxOutputNames) m_scanParam.nameCount = kMaxOutputNames;
  if (m_scanParam.currentRow > m_scanParam.nameCount - 1) m_scanParam.currentRow = m_scanParam.nameCount - 1;
  if (m_scanParam.currentRow < 0) m_scanParam.currentRow = 0;

  CLFStdioFile text;
  if (!text.Open(path)) {
    ReportSaveLoadException(path, false);
    return false;
  }
  text.SeekInBuffer(tagScanParam::kBlockSize, 0);
  ReadDocumentNameLines(text, m_scanParam, Today());
  text.Close();

  ReadNamesFromCsv(SiblingCsvPath(path), m_scanParam, Today(), ColumnChooser());

  SetPathName(path);
  SetModifiedFlag(false);
  return CountAndAccept();
}

bool CScanPrefDoc::OnSaveDocument(const QString& path) {
  if (auto* view = dynamic_cast<CScanDocFormView*>(GetFirstView())) view->StoreFileNames();

  // The file is created exclusively: one that an owner holds (a scan job's parameter file)
  // is not replaced behind its back, nor one this user may not write.
  CAtomicFile file(path);
  if (CShareLock::IsInUse(path) || !MayReplace(path) || !file.Open()) {
    ReportSaveLoadException(path, true);
    return false;
  }
  {
    ScopedWaitCursor wait;
    QByteArray bytes;
    // The file is written beside the target and renamed over it: a failure leaves the
    // document's previous file as it was.
    if (!FormatScanDocFile(m_scanParam, bytes) || !file.Write(bytes) || !file.Commit()) {
      file.Discard();
      AfxMessageBox(kIdSaveFailed, MB_OK | MB_ICONERROR);
      return false;
    }
    m_scanParam.MarkSaved();
  }

  if (m_pLogList) {
    const QList<QStringList> rows = m_pLogList->Rows();
    if (!rows.isEmpty() && AfxMessageBox(kIdSaveScanLog, MB_YESNO | MB_ICONQUESTION) == IDYES) {
      const QString logPath = path + QStringLiteral(".log");
      if (!WriteFileAtomically(logPath, FormatScanLogExport(rows))) {
        ReportSaveLoadException(logPath, true);
        return false;
      }
    }
  }
  SetModifiedFlag(false);
  return true;
}

void CScanPrefDoc::OnCloseDocument() {
  const bool counted = m_bCounted;
  m_bCounted = false;
  CDocument::OnCloseDocument();
  if (counted) {
    CAppState& app = theAppState();
    if (app.m_nScanDocCount > 0) --app.m_nScanDocCount;
  }
}

bool CScanPrefDoc::CanCloseFrame() {
  if (m_bCsvLink) {
    if (AfxMessageBox(kIdLeaveCsvLink, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return false;
  } else if (!IsModified()) {
    SetModifiedFlag(m_scanParam.IsModified() != 0);
  }
  return CDocument::CanCloseFrame();
}

bool CScanPrefDoc::SaveModified() {
  if (!IsModified()) SetModifiedFlag(m_scanParam.IsModified() != 0);
  // Also while a stopped run's thread is still finishing: it reaches the views and the settings.
  if (theAppState().m_bScanning || IsScanThreadRunning()) return false;
  return CDocument::SaveModified();
}

CScanParam& CScanPrefDoc::GetActiveScanParam() {
  if (m_bCsvLink && m_pScanjob) return m_pScanjob->Param();
  return m_scanParam;
}

void CScanPrefDoc::SwitchTo(CScanDocFormView::Kind kind) {
  if (!Switcher()) return;
  if (CScanDocFormView* view = Switcher()(*this, kind)) m_pOwnerView = view;
}

void CScanPrefDoc::ShowScanjobView() {
  m_bCsvLink = 1;
  SwitchTo(CScanDocFormView::Kind::Scanjob);
}

void CScanPrefDoc::ShowScanSettingsView() { SwitchTo(CScanDocFormView::Kind::ScanSettings); }

void CScanPrefDoc::ShowCheckinView() { SwitchTo(CScanDocFormView::Kind::Checkin); }

void CScanPrefDoc::ShowCheckoutView() { SwitchTo(CScanDocFormView::Kind::Checkout); }

void CScanPrefDoc::ShowCheckinViewForRescan() {
  if (!RescanSwitcher()) return;
  if (CScanDocFormView* view = RescanSwitcher()(*this, CScanDocFormView::Kind::Checkin)) m_pOwnerView = view;
}

QString CScanPrefDoc::GetSaveName() const {
  if (m_bCsvLink || !m_pOwnerView) return QString();
  return m_pOwnerView->SaveNameText();
}

void CScanPrefDoc::SetSaveName(const QString& name) {
  if (m_bCsvLink || m_scanParam.multipage || !m_pOwnerView) return;
  m_pOwnerView->SetSaveNameText(name);
  if (name.isEmpty()) return;
  const QString safe = MakeSafeImageName(SanitizeFileName(name));
  // A name the document file cannot carry is refused and the operator told why.
  if (!cp932::CanCarry(safe)) {
    CheckFileNameWithMessage(safe);
    return;
  }
  m_pOwnerView->SetSaveNameText(safe);
  m_pOwnerView->SetSelectedRowFileName(safe);
}

QProgressBar* CScanPrefDoc::GetProgressCtrl() const {
  if (!m_pOwnerView) return nullptr;
  if (m_bCsvLink) {
    return m_pOwnerView->ViewKind() == CScanDocFormView::Kind::Checkin ? m_pOwnerView->ProgressCtrl() : nullptr;
  }
  return m_pOwnerView->ProgressCtrl();
}

void CScanPrefDoc::SetScanjob(std::unique_ptr<CScanjob> job) {
  m_scanjob = std::move(job);
  m_pScanjob = m_scanjob.get();
}

int CScanPrefDoc::AddPageToMultipage(const QString& outputName, const QString& pageFile) {
  m_strFreeSpaceText.clear();
  // The XDW result tells why this filing failed, never what an earlier conversion or filing
  // of the document gave.
  int& xdwResult = Outputs().m_nXdwResult;
  xdwResult = 0;
  CMultipageStore::Context context;
  context.outputFormat = m_scanParam.outputFormat;
  if (QFile* held = theAppState().m_pReserveFile) context.heldTargetLength = held->size();
  switch (m_multipageLists.AddPage(outputName, pageFile, context)) {
    case CMultipageStore::Result::Filed:
      return 1;
    case CMultipageStore::Result::NoSpace:
      m_strFreeSpaceText = LoadStringRes(1009);
      return 0;
    case CMultipageStore::Result::PageTooTall:
      xdwResult = 35;
      return 0;
    default:
      return 0;
  }
}

int CScanPrefDoc::FindMultipagePageCount(const QString& outputName) const {
  return m_multipageLists.FindPageCount(outputName);
}
