#include "app/pellaro6app.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMdiArea>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QSessionManager>
#include <QTranslator>
#include <cstdio>
#include <unistd.h>

#include "app/analyzecommandline.h"
#include "app/aboutdlg.h"
#include "app/childframe.h"
#include "app/profilewrites.h"
#include "app/sessionend.h"
#include "app/startjoinbox.h"
#include "imagefiles/gui/ftpdlg.h"
#include "imagefiles/gui/lprprintdlgs.h"
#include "scan/gui/scsitest.h"
#include "scan/multipagejoin.h"
#include "scanui/customsizedlg.h"
#include "app/envset.h"
#include "controls/contextmenus.h"
#include "app/formviews.h"
#include "controls/filedialogs.h"
#include "controls/dialogunits.h"
#include "controls/enterkey.h"
#include "controls/formscrolling.h"
#include "controls/popupmenukeys.h"
#include "csvlink/coldialog.h"
#include "csvlink/csvviews.h"
#include "csvlink/csvwizard.h"
#include "csvlink/scanjobformview.h"
#include "docview/imagetemplate.h"
#include "app/resourceids.h"
#include "docview/scanprefdoc.h"
#include "editor/enumprinters.h"
#include "editor/viewtiff.h"
#include "helper/rasterregistration.h"
#include "helper/velmoraresult.h"
#include "scan/joboutput.h"
#include "imagefiles/lprprint.h"
#include "imagefiles/tiffuty.h"
#include "imagefiles/xdwdecoder.h"
#include "platform/childprocess.h"
#include "platform/endsignals.h"
#include "platform/madeitems.h"
#include "platform/profile.h"
#include "platform/regularfile.h"
#include "platform/safefile.h"
#include "platform/shellfiletypes.h"
#include "platform/uiservices.h"
#include "platform/userfolder.h"
#include "resources/stringtable.h"
#include "settings/datafolders.h"
#include "settings/filehelpers.h"
#include "settings/installvalues.h"
#include "settings/scanjob.h"
#include "settings/waitingpages.h"
#include "settings/scanparam.h"
#include "settings/tokenizer.h"
#include "viewer/filerenamedlg.h"
#include "scanui/pagesetup1.h"
#include "scanui/previewdlg.h"
#include "scanui/scanprefview.h"
#include "scanui/sheetenlargedlg.h"
#include "scanui/strannDlg.h"
#include "viewer/viewerresources.h"

namespace {

CPellaro6App* g_pTheApp = nullptr;

const QString kSettings = QStringLiteral("Settings");

CPellaro6App::XdwProbe& Probe() {
  static CPellaro6App::XdwProbe probe = [] { return XDWCONVERTER::ReadXdwLibraryVersion(); };
  return probe;
}

// The lock and the socket live where only this user can write: a name in a shared folder could
// be taken first by another user, who would then hold every start or receive its arguments.
QString StartupLockPath() { return QDir(UserRuntimeFolder()).filePath(QStringLiteral("CPellaro6App.lock")); }

QString InstanceServerName() { return QDir(UserRuntimeFolder()).filePath(QString::fromLatin1(kInstanceService)); }

constexpr int kHelperTestTimeoutMs = 60000;
// How long the session manager's request waits for a run to end and its pages to be joined.
constexpr int kSessionEndWaitMs = 120000;

// Scan settings documents open at one time at most.
constexpr int kMaxScanSettingsDocs = 5;

// The notices for files a second start handed over that are not opened; the last argument is
// their paths, one a line.
const char kNotOpenedWhileScanning[] =
    "読み取り中のため、次のファイルを開くことができません。\n読み取りが終わってから、もう一度開いてください。\n%1";
const char kNotOpenedBeyondLimit[] =
    "読み取り設定は同時に %1 つまでしか開けないため、次のファイルを開くことができません。\n"
    "開いている読み取り設定を閉じてから、もう一度開いてください。\n%2";

// The scan settings document type as the desktop learns it: the name of its file filter
// ("Pellaro VI Files"), its extension, and a type named after its type id Pellaro6.Document.
CShellFileType ScanSettingsShellType() {
  return {QStringLiteral("application/x-pellaro6-document"), QStringLiteral("Pellaro VI Files"), QStringLiteral(".qz6"),
          QStringLiteral("Pellaro6"), QStringLiteral("pellaro6")};
}

}  // namespace

CXdwFlags XdwFlagsFromVersion(const QString& versionText, bool offersMultiImage) {
  const QStringList parts = versionText.split(QLatin1Char('.'));
  if (parts.size() < 2) return {};
  const int major = AtoL(parts[0]);
  const int minor = AtoL(parts[1]);
  const int patch = parts.size() >= 3 ? AtoL(parts[2]) : 0;
  if (major <= 5) return {};
  CXdwFlags flags;
  flags.available = 1;
  const bool recent = (major == 7 && minor == 2 && patch >= 2) || (major == 7 && minor >= 3) || major >= 8;
  flags.decoderOk = recent && offersMultiImage ? 1 : 0;
  return flags;
}

bool InstallQtTranslations() {
  static QTranslator* installed = nullptr;
  if (installed) return true;
  auto translator = std::make_unique<QTranslator>(QCoreApplication::instance());
  if (!translator->load(QLocale(QLocale::Japanese), QStringLiteral("qt"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  if (!QCoreApplication::installTranslator(translator.get())) return false;
  installed = translator.release();  // owned by the application object
  return true;
}

void DisableScanStartButtons() {
  if (CPellaro6App* app = CPellaro6App::Instance(); app && app->MainFrame()) app->MainFrame()->DisableScanStartButtons();
}

CPellaro6App::CPellaro6App() {
  g_pTheApp = this;
  SetTheAppState(this);
  // The application's commands. The main frame refuses those that change documents or
  // settings while a scan or a print runs.
  OnCommand(ID_FILE_NEW, [this] { OnFileNew(); });
  OnUpdateCommand(ID_FILE_NEW, [this](CCmdUI& ui) { ui.Enable(!m_bScanning && !m_bPrinting && m_nScanDocCount < kMaxScanSettingsDocs); });
  OnCommand(ID_FILE_OPEN, [this] { OnFileOpen(); });
  OnCommandRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE1 + CRecentFileList::kSize - 1,
                 [this](int id) { OnOpenRecentFile(id - ID_FILE_MRU_FILE1); });
  OnUpdateCommandRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE1 + CRecentFileList::kSize - 1, [this](CCmdUI& ui) {
    ui.Enable(!m_bScanning && !m_bPrinting && ui.m_nID - ID_FILE_MRU_FILE1 < m_recentFiles.Entries().size());
  });
  OnCommand(ID_FILE_PRINT_SETUP, [this] { OnFilePrintSetup(); });
  OnUpdateCommand(ID_FILE_PRINT_SETUP, [this](CCmdUI& ui) { ui.Enable(!m_bScanning); });
  OnCommand(ID_ENV_SETTINGS, [this] {
    int major = 0;
    if (const auto version = Probe()()) major = version->first.section(QLatin1Char('.'), 0, 0).trimmed().toInt();
    RunEnvironmentSettings(*this, major, m_pMainWnd);
  });
  OnUpdateCommand(ID_ENV_SETTINGS, [this](CCmdUI& ui) { ui.Enable(!m_bScanning && !m_bPrinting); });
  OnCommand(ID_LPR_SETTINGS, [this] { OnLprSettings(); });
  // The standard-size correction: the dialog changes the table and base resolution on OK,
  // which are then written to the profile.
  OnCommand(ID_SIZE_CORRECTION, [this] {
    if (m_bScanning || m_bPrinting) return;
    CCustomSizeDlg dialog(m_pMainWnd);
    if (dialog.exec() != QDialog::Accepted) return;
    if (!SaveStandardSizes()) TellSettingsNotSaved();
  });
  OnUpdateCommand(ID_SIZE_CORRECTION, [this](CCmdUI& ui) { ui.Enable(!m_bScanning && !m_bPrinting); });
  // The scanner information opens the scanner itself: never while a scan thread may still hold
  // it (a Stop waiting for the thread serves the menus meanwhile).
  OnCommand(ID_SCANNER_INFO, [this] {
    CScsiTest dialog(m_pMainWnd);
    dialog.DoModal();
  });
  OnUpdateCommand(ID_SCANNER_INFO, [this](CCmdUI& ui) {
    ui.Enable(!m_bScanning && !m_bPrinting && !m_bStopPending && !m_bDeviceBusy);
  });
  // The print settings dialog offers the server list command itself.
  CSelectFTPDlg::SetLprSettingsCommand([this] { return OnLprSettings(); });
  OnCommand(ID_APP_ABOUT, [this] {
    CAboutDlg dialog(m_pMainWnd);
    dialog.exec();
  });
  // The viewers' text stamp settings, from the image editor's stamp menu; the page view says
  // when it is offered, and without one it is not.
  OnCommand(ID_VIEWER_STAMP_SETTINGS, [this] { EditViewerTextStamp(*this, m_pMainWnd); });
  OnUpdateCommand(ID_VIEWER_STAMP_SETTINGS, [](CCmdUI& ui) { ui.Enable(false); });
  OnCommand(ID_CSV_WIZARD, [this] { OnCsvWizard(); });
  OnCommand(ID_FILENAME_TOOL, [this] {
    CFileRenameDlg dlg(m_pMainWnd);
    dlg.exec();
  });
}

CPellaro6App::~CPellaro6App() {
  if (m_bRecentFilesLoaded) CDocument::SetRecentFileHook({});
  CSelectFTPDlg::SetLprSettingsCommand({});
  if (m_pMainWnd) CScanPrefDoc::SetCsvColumnChooser(nullptr);
  m_pLprWorker.reset();
  if (m_pMainWnd && &UIServices() == static_cast<IUIServices*>(m_pMainWnd.data())) SetUIServices(nullptr);
  const bool hooksInstalled = m_pMainWnd != nullptr;
  if (m_pMainWnd && IMainFrame::Get() == m_pMainWnd.data()) IMainFrame::Set(nullptr);
  delete m_pMainWnd.data();
  // The hooks CreateMainWindow installed are process-wide and most of them call this object:
  // none may outlive it (another application object, as tests make them, installs its own).
  if (hooksInstalled) {
    CDocument::SetSavePathChooser({});
    CPageSetup1::SetPaperSizeDialog({});
    SetTextStampEditor({});
    CPreviewDlg::SetStampSettingsHook({});
    CChildFrame::SetViewFactory(CChildFrame::Kind::ScanSettings, CChildFrame::KindFactory{});
    CScanPrefView::SetDocumentOpener({});
    CScanPrefView::SetPreviewFactory({});
    CScanPrefView::SetOtherStartsDisabler({});
    UninstallFormViews();
    CViewTIFF::SetOpenDocumentHook({});
    CScanPrefDoc::SetFormViewSwitcher({});
  }
  delete m_pServer;
  SetTheAppState(nullptr);
  if (g_pTheApp == this) g_pTheApp = nullptr;
}

CPellaro6App* CPellaro6App::Instance() { return g_pTheApp; }

void CPellaro6App::SetXdwProbe(XdwProbe probe) { Probe() = std::move(probe); }

int CPellaro6App::OnCsvWizard() {
  CCSVWizard wizard;
  const int result = wizard.DoModal();
  if (result != ID_WIZFINISH || !m_pMainWnd) return result;
  // With "start reading" the wizard made a new document in its scan job view; otherwise only
  // a scan job view that was already active takes the set.
  if (auto* view = dynamic_cast<CScanjobFormView*>(m_pMainWnd->GetActiveView())) {
    view->OpenJobFile(GetInProgressFolder() + wizard.m_strProgressFileName);
    m_pMainWnd->raise();
    m_pMainWnd->activateWindow();
  }
  return result;
}

bool CPellaro6App::AcquireStartupLock(int waitMs) {
  if (UserRuntimeFolder().isEmpty()) return false;
  return m_startupLock.Lock(StartupLockPath(), waitMs);
}

void CPellaro6App::ReleaseStartupLock() { m_startupLock.Unlock(); }

void CPellaro6App::LoadSettings() {
  CAppState::LoadSettings();
  CXdwFlags flags;
  if (const auto version = Probe()()) flags = XdwFlagsFromVersion(version->first, version->second);
  ApplyXdwAvailability(flags.available, flags.decoderOk);
}


int CPellaro6App::CheckInstallation() {
  const QString folder = GetInstallPath();
  const QString helper = QDir(folder).filePath(QStringLiteral("velmora"));
  // The XDW library is optional: without it XDW is simply not offered.
  const QString files[] = {helper, QDir(folder).filePath(QStringLiteral("vlm/velmorabasic.so"))};
  for (const QString& f : files) {
    if (folder.isEmpty() || !QFileInfo(f).isFile()) {
      AfxMessageBox(IDS_NOT_INSTALLED, MB_ICONERROR);
      return 0;
    }
  }
  const auto registration = ReadRasterRegistration();
  if (!registration || !registration->threadingModel) {
    AfxMessageBox(IDS_NOT_INSTALLED, MB_ICONERROR);
    return 0;
  }

  // The helper must be able to run at all: a TEST run on a blank page.
  const QString tif = GetWorkTempFileName() + QStringLiteral(".tif");
  int result = kVelmoraFailed;
  if (CTIFFUty::CreateBlankTIFF(tif)) {
    const CChildResult run = childprocess::Run(helper, {tif, QStringLiteral("TEST")}, kHelperTestTimeoutMs);
    result = VelmoraResultFromRun(run.standardOutput,
                                  run.Finished() ? std::optional<int>(run.exitCode) : std::nullopt);
  }
  (void)RemoveMade(tif);  // what stays keeps its record: a later start removes it
  if (result != 0) {
    AfxMessageBox(IDS_HELPER_BLOCKED, MB_ICONERROR);
    return 0;
  }
  return 1;
}

bool CPellaro6App::CheckDataFolder() {
  const QString folder = UnwritableDataFolder();
  if (folder.isEmpty()) return true;
  AfxMessageBox(IDS_DATA_FOLDER_UNWRITABLE, MB_ICONWARNING, QDir::toNativeSeparators(folder));
  return false;
}

bool CPellaro6App::HandOverToFirstInstance(const QStringList& arguments) {
  QLocalSocket socket;
  if (UserRuntimeFolder().isEmpty()) return false;
  socket.connectToServer(InstanceServerName());
  if (!socket.waitForConnected(2000)) return false;
  if (!PeerIsThisUser(socket.socketDescriptor())) {  // the arguments go to this user's instance only
    socket.abort();
    return false;
  }
  QByteArray message(kInstanceTopic);
  for (const QString& arg : arguments) {
    // The first instance has another working folder: names go over as absolute paths.
    const QString name = QFileInfo(arg).isRelative() && QFileInfo::exists(arg) ? QFileInfo(arg).absoluteFilePath() : arg;
    const QByteArray bytes = '\0' + name.toUtf8();
    if (message.size() + bytes.size() > kMaxInstanceMessage) break;
    message += bytes;
  }
  socket.write(message);
  const bool sent = socket.waitForBytesWritten(5000);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(2000);
  return sent;
}

bool CPellaro6App::ListenAsFirstInstance() {
  delete m_pServer;
  m_pServer = new QLocalServer();
  m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
  // Nobody answered under the start-up lock: a socket file left is a dead instance's.
  if (UserRuntimeFolder().isEmpty()) return false;
  QLocalServer::removeServer(InstanceServerName());
  if (!m_pServer->listen(InstanceServerName())) return false;
  QObject::connect(m_pServer, &QLocalServer::newConnection, m_pServer, [this] {
    while (QLocalSocket* socket = m_pServer->nextPendingConnection()) {
      if (!PeerIsThisUser(socket->socketDescriptor())) {  // only this user's starts hand over
        socket->abort();
        socket->deleteLater();
        continue;
      }
      auto buffer = std::make_shared<QByteArray>();
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
        *buffer += socket->readAll();
        if (buffer->size() > kMaxInstanceMessage) {  // not one of ours
          buffer->clear();
          socket->abort();
        }
      });
      QObject::connect(socket, &QLocalSocket::disconnected, socket, [this, socket, buffer] {
        *buffer += socket->readAll();
        if (!buffer->isEmpty() && buffer->size() <= kMaxInstanceMessage) OnInstanceMessage(*buffer);
        socket->deleteLater();
      });
    }
  });
  return true;
}

void CPellaro6App::OnInstanceMessage(const QByteArray& message) {
  QList<QByteArray> parts = message.split('\0');
  if (parts.isEmpty() || parts.first() != QByteArray(kInstanceTopic)) return;  // exact topic only
  parts.removeFirst();
  if (m_pMainWnd) {
    // The window comes forward as it is: a minimised one in the state it had before (maximised
    // stays maximised). Nothing else changes its state or size.
    if (m_pMainWnd->isMinimized()) m_pMainWnd->setWindowState(m_pMainWnd->windowState() & ~Qt::WindowMinimized);
    if (m_pMainWnd->isHidden()) m_pMainWnd->show();
    m_pMainWnd->raise();
    m_pMainWnd->activateWindow();
  }
  // Files handed over open through the templates directly, also while a print runs. The
  // documents refuse to open while a scan runs, and a scan settings document beyond the limit:
  // such files are not tried but named in a notice with the reason. Nobody waits on these
  // messages, so a scan that runs meanwhile goes on.
  static const char* const kTypes[] = {".tif", ".pdf", ".jpg", ".xdw", ".qz6"};
  QStringList duringScan, beyondLimit;
  const auto refuse = [](QStringList& list, const QString& path) {
    if (!list.contains(path)) list << path;
  };
  for (const QByteArray& part : parts) {
    const QString name = QString::fromUtf8(part).trimmed();
    if (name.isEmpty()) continue;
    const QString path = QFileInfo::exists(name) ? QFileInfo(name).absoluteFilePath() : name;
    const QString lower = path.toLower();
    for (const char* type : kTypes) {
      if (lower.indexOf(QLatin1String(type), 1) < 1) continue;
      if (FindOpenDocument(path)) continue;
      const bool settings = QByteArray(type) == ".qz6";
      if (QByteArray(type) == ".xdw" && !m_bXdwAvailable) {
        UIServices().ShowNotice(FormatStringRes(IDS_UNSUPPORTED_FILE, path), MB_ICONERROR);
      } else if (m_bScanning) {
        refuse(duringScan, path);
      } else if (settings && m_nScanDocCount >= kMaxScanSettingsDocs) {
        refuse(beyondLimit, path);
      } else if (settings) {
        OpenScanSettingsFile(path);
      } else {
        OpenImageFile(path);
      }
    }
  }
  if (!duringScan.isEmpty())
    UIServices().ShowNotice(QString::fromUtf8(kNotOpenedWhileScanning).arg(duringScan.join(u'\n')), MB_ICONWARNING);
  if (!beyondLimit.isEmpty())
    UIServices().ShowNotice(QString::fromUtf8(kNotOpenedBeyondLimit).arg(QString::number(kMaxScanSettingsDocs), beyondLimit.join(u'\n')), MB_ICONWARNING);
}

namespace {

// The file a path names for comparisons: its canonical path, or the absolute one while it
// does not exist.
QString CanonicalOrAbsolute(const QString& path) {
  const QFileInfo info(path);
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// The last three characters of a path, upper-cased: what File Open and the command-line print
// decide the type by.
QString LastThree(const QString& path) { return path.right(3).toUpper(); }

}  // namespace

int CPellaro6App::FindOpenDocument(const QString& path) {
  if (!m_pMainWnd || path.isEmpty()) return 0;
  const QString wanted = CanonicalOrAbsolute(path);
  for (CChildFrame* frame : m_pMainWnd->ChildFrames()) {
    const QString docPath = frame->Document().GetPathName();
    if (!docPath.isEmpty() && CanonicalOrAbsolute(docPath) == wanted) {
      m_pMainWnd->MdiArea()->setActiveSubWindow(frame);
      return 1;
    }
  }
  if (m_pImageTemplate) {
    for (CDocument* doc : m_pImageTemplate->GetDocuments()) {
      if (!doc->GetPathName().isEmpty() && CanonicalOrAbsolute(doc->GetPathName()) == wanted) {
        m_pImageTemplate->ActivateFrame(doc);
        return 1;
      }
    }
  }
  return 0;
}

CScanPrefDoc* CPellaro6App::OnFileNew() {
  if (!m_pMainWnd || m_bScanning || m_bPrinting) return nullptr;
  auto* doc = new CScanPrefDoc();
  if (!doc->OnNewDocument()) {
    delete doc;
    return nullptr;
  }
  static int s_untitled = 0;
  doc->SetTitle(QStringLiteral("名称未設定%1").arg(++s_untitled));
  m_pMainWnd->AddChildFrame(new CChildFrame(*doc));
  return doc;
}

CDocument* CPellaro6App::OpenScanSettingsFile(const QString& path) {
  if (!m_pMainWnd) return nullptr;
  // The document refuses a sixth of its kind; the operator learns why, as for files handed over.
  if (m_nScanDocCount >= kMaxScanSettingsDocs) {
    UIServices().ShowNotice(QString::fromUtf8(kNotOpenedBeyondLimit).arg(QString::number(kMaxScanSettingsDocs), path),
                            MB_ICONWARNING);
    return nullptr;
  }
  auto* doc = new CScanPrefDoc();
  if (!doc->OnOpenDocument(path)) {
    delete doc;
    return nullptr;
  }
  doc->SetPathName(QFileInfo(path).absoluteFilePath());
  m_pMainWnd->AddChildFrame(new CChildFrame(*doc));
  return doc;
}

CDocument* CPellaro6App::OpenImageFile(const QString& path) {
  if (!m_pMainWnd) return nullptr;
  if (!m_pImageTemplate) {
    // No image document type is registered in this build.
    AfxMessageBox(IDS_UNSUPPORTED_FILE, MB_ICONERROR, path);
    return nullptr;
  }
  return m_pImageTemplate->OpenDocumentFile(QFileInfo(path).absoluteFilePath(), m_pMainWnd->MdiArea());
}

CDocument* CPellaro6App::OpenDocumentFile(const QString& path) {
  if (!m_pMainWnd || m_bScanning || m_bPrinting) return nullptr;
  if (!QFileInfo::exists(path)) {
    AfxMessageBox(IDS_FILE_NOT_FOUND, MB_ICONERROR, path);
    return nullptr;
  }
  if (FindOpenDocument(path)) return nullptr;
  // A symbolic link (the shortcut here) opens as what it points to.
  QString target = path;
  if (QFileInfo(path).isSymLink()) target = QFileInfo(path).canonicalFilePath();
  const QString ext = QFileInfo(target).suffix().toUpper();
  if (ext == QLatin1String("QZ6")) return OpenScanSettingsFile(target);
  if (ext == QLatin1String("TIF") || ext == QLatin1String("TIFF") || ext == QLatin1String("PDF") ||
      ext == QLatin1String("JPG") || (ext == QLatin1String("XDW") && m_bXdwAvailable))
    return OpenImageFile(target);
  AfxMessageBox(IDS_UNSUPPORTED_FILE, MB_ICONERROR, target);
  return nullptr;
}

void CPellaro6App::OnDropFiles(const QStringList& paths) {
  if (!m_pMainWnd) return;
  m_pMainWnd->raise();
  m_pMainWnd->activateWindow();
  // While a scan runs nothing opens: the operator learns which files, as for files handed over.
  if (m_bScanning) {
    QStringList named = paths;
    named.removeDuplicates();
    UIServices().ShowNotice(QString::fromUtf8(kNotOpenedWhileScanning).arg(named.join(u'\n')), MB_ICONWARNING);
    return;
  }
  for (const QString& path : paths) OpenDocumentFile(path);
}

void CPellaro6App::OnFileOpen() {
  if (!m_pMainWnd || m_bScanning || m_bPrinting) return;
  CFileDialogRequest request;
  const QString images = m_bXdwAvailable ? QStringLiteral(" (*.tif *.pdf *.jpg *.xdw *.TIF *.PDF *.JPG *.XDW)")
                                         : QStringLiteral(" (*.tif *.pdf *.jpg *.TIF *.PDF *.JPG)");
  request.filters = {LoadStringRes(m_bXdwAvailable ? IDS_FILTER_IMAGES_XDW : IDS_FILTER_IMAGES) + images,
                     LoadStringRes(IDS_FILTER_SCAN_SETTINGS) + QStringLiteral(" (*.qz6 *.QZ6)")};
  request.filterIndex = m_bLastOpenWasImage ? 1 : 2;
  const CFileDialogAnswer answer = FileDialogs().GetOpenFileName(m_pMainWnd, request);
  if (!answer.Ok() || FindOpenDocument(answer.path)) return;
  const QString type = LastThree(answer.path);
  if (type == QLatin1String("TIF") || type == QLatin1String("PDF") || type == QLatin1String("JPG") ||
      (type == QLatin1String("XDW") && m_bXdwAvailable)) {
    OpenImageFile(answer.path);
    m_bLastOpenWasImage = 1;
  } else if (type == QLatin1String("QZ6")) {
    OpenScanSettingsFile(answer.path);
    m_bLastOpenWasImage = 0;
  } else {
    AfxMessageBox(IDS_UNSUPPORTED_FILE, MB_ICONERROR, answer.path);
  }
}

void CPellaro6App::SetImageTemplate(std::unique_ptr<CImageDocTemplate> imageTemplate) {
  m_pImageTemplate = std::move(imageTemplate);
}

namespace {
CPellaro6App::ImageTemplateFactory& TemplateFactory() {
  static CPellaro6App::ImageTemplateFactory factory;
  return factory;
}
}  // namespace

void CPellaro6App::SetImageTemplateFactory(ImageTemplateFactory factory) { TemplateFactory() = std::move(factory); }

QString CPellaro6App::CurrentPrinter() const { return ::CurrentPrinter().device; }

CEnumPrinters& CPellaro6App::Printers() {
  if (!m_printers) m_printers = std::make_unique<CEnumPrinters>();
  return *m_printers;
}

QPrinter& CPellaro6App::Printer() {
  if (!m_pPrinter) m_pPrinter = std::make_unique<QPrinter>();
  ApplyPrinterRecord(::CurrentPrinter(), *m_pPrinter);
  return *m_pPrinter;
}

void CPellaro6App::OnFilePrintSetup() {
  // Without a print queue there is nothing to choose: the dialog would offer an empty list.
  if (QPrinterInfo::availablePrinterNames().isEmpty()) {
    AfxMessageBox(IDS_NO_PRINTER, MB_ICONEXCLAMATION);
    return;
  }
  QPrinter& printer = Printer();
  // The platform's printer choice, with the page set-up under its properties; what it would
  // print (copies, range, a file) has no place here.
  QPrintDialog dialog(&printer, m_pMainWnd);
  dialog.setWindowTitle(QStringLiteral("プリンタの設定"));
  dialog.setOptions(QAbstractPrintDialog::PrintShowPageSize);
  if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
    if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok)) ok->setText(QStringLiteral("OK"));
    // The button that unfolds those print options.
    for (QAbstractButton* b : buttons->buttons())
      if (buttons->buttonRole(b) == QDialogButtonBox::ResetRole) b->hide();
  }
  if (dialog.exec() != QDialog::Accepted || printer.printerName().isEmpty()) return;
  ::CurrentPrinter() = PrinterRecordOf(printer, ::CurrentPrinter());
}

bool CPellaro6App::SelectPrinter(const QString& device, const QString& port) {
  // A print queue is chosen by its name alone; the port of the command line has no role here.
  return Printers().MakePrinterHandles(QStringLiteral("winspool"), ::CurrentPrinter(), device, port);
}

int CPellaro6App::PrintFromCommandLine(const CCommandLineInfo& info) {
  if (!m_pImageTemplate && TemplateFactory()) m_pImageTemplate = TemplateFactory()();
  if (!m_pImageTemplate || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
    AfxMessageBox(IDS_PRINT_NOT_AVAILABLE, MB_ICONERROR, info.m_strFileName);
    return CMDLINE_BAD_ARGUMENTS;
  }
  // The main window exists only to hold the document; it is never shown. Only the image
  // template takes part: scan settings files are not printed.
  if (!m_pMainWnd) {
    m_pMainWnd = new CMainFrame(*this);
    IMainFrame::Set(m_pMainWnd);
    m_pMainWnd->SetApplicationTarget(this);
  }
  m_bDirectPrint = 1;
  const QString type = LastThree(info.m_strFileName);
  if (!(type == QLatin1String("TIF") || type == QLatin1String("PDF") || type == QLatin1String("JPG") ||
        (type == QLatin1String("XDW") && m_bXdwAvailable))) {
    AfxMessageBox(IDS_UNSUPPORTED_FILE, MB_ICONERROR, info.m_strFileName);
    return CMDLINE_NOT_OFFERED;
  }
  CDocument* doc = OpenImageFile(info.m_strFileName);
  if (!doc) return CMDLINE_INPUT_UNREADABLE;
  // No event loop runs after the print: the document's window closes here, and the deletions
  // it leaves for later run now, so the document goes with it.
  const auto closeDocument = qScopeGuard([this] {
    m_pMainWnd->MdiArea()->closeAllSubWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  });
  m_cmdInfo = info;
  if (info.m_nShellCommand == CCommandLineInfo::FilePrintTo && !SelectPrinter(info.m_strPrinterName, info.m_strDriverName)) {
    AfxMessageBox(IDS_PRINTER_NOT_FOUND, MB_ICONERROR, info.m_strPrinterName);
    return CMDLINE_NO_PRINTER;
  }
  const int printed = m_pImageTemplate->PrintDirect(doc, CurrentPrinter());
  // No printer to print on has a result code of its own; the print's other outcomes pass as they are.
  return printed == PRINT_PRINTER_UNUSABLE ? CMDLINE_NO_PRINTER : printed;
}

bool CPellaro6App::OnLprSettings() {
  CFtpDlg dialog(m_pMainWnd);
  dialog.m_bEnable = m_bEnableLprPrint;
  dialog.m_servers = LprServers();
  dialog.OnInitDialog();
  if (dialog.exec() != QDialog::Accepted) return false;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  m_bEnableLprPrint = dialog.m_bEnable;
  m_nLprResult = 0;
  SetLprServers(dialog.m_servers);
  // The switch and the 300 slot values go to the profile in one pass.
  CProfileWriter writer(ProfileScope::User);
  writer.WriteInt(kSettingsSection, QStringLiteral("ENABLEFTPPRINT"), dialog.m_bEnable);
  WriteLprServerList(writer, dialog.m_servers);
  QGuiApplication::restoreOverrideCursor();
  CommitOrReport(writer);
  return true;
}

void CPellaro6App::OnOpenRecentFile(int index) {
  if (index < 0 || index >= m_recentFiles.Entries().size()) return;
  const QString path = m_recentFiles.Entries()[index];
  // An entry leaves the list only when its file is gone, not when it was refused or is open.
  const bool gone = !QFileInfo::exists(path);
  OpenDocumentFile(path);
  if (gone && !m_bScanning && !m_bPrinting) {
    m_recentFiles.Remove(index);
    UpdateRecentFileMenu();
  }
}

void CPellaro6App::UpdateRecentFileMenu() {
  if (!m_pMainWnd) return;
  QAction* first = m_pMainWnd->Command(ID_FILE_MRU_FILE1);
  if (!first) return;
  // Each kind of document has its own File menu; the entries go into all of them.
  QList<QMenu*> menus;
  for (QObject* o : first->associatedObjects())
    if (auto* menu = qobject_cast<QMenu*>(o)) menus << menu;
  const QStringList& entries = m_recentFiles.Entries();
  QAction* previous = first;
  for (int i = 0; i < CRecentFileList::kSize; ++i) {
    const int id = ID_FILE_MRU_FILE1 + i;
    QAction* action = m_pMainWnd->Command(id);
    if (!action && i < entries.size() && !menus.isEmpty()) {
      action = new QAction(m_pMainWnd);
      m_pMainWnd->AddCommandAction(action, id);
      for (QMenu* menu : menus) {
        const QList<QAction*> actions = menu->actions();
        menu->insertAction(actions.value(actions.indexOf(previous) + 1), action);
      }
    }
    if (!action) continue;
    if (i < entries.size()) {
      const QString number = i < 9 ? QStringLiteral("&%1").arg(i + 1) : QStringLiteral("1&0");
      action->setText(number + u' ' + QDir::toNativeSeparators(entries[i]));
    } else if (i == 0) {
      action->setText(QStringLiteral("最近使ったファイル"));
    }
    action->setVisible(i == 0 || i < entries.size());
    previous = action;
  }
  m_pMainWnd->UpdateCommandStates();
}

void CPellaro6App::EmptyWorkFolders() {
  // Conversions and prints of other processes may run meanwhile: only what processes that have
  // ended recorded as theirs goes, never a file for its name.
  RemoveAbandonedWorkFolders();
}

namespace {

// A start's notice that the program could not show, because it ended first: the next start
// shows it.
QString UntoldNoticePath() { return GetWaitingPagesFolder() + QStringLiteral("untold.txt"); }

}  // namespace

void CPellaro6App::JoinWaitingPages() {
  // What earlier starts did and could not tell. Only what was done is carried: what still
  // waited then is found again now, as it stands now.
  QStringList done;
  const QString untold = UntoldNoticePath();
  // A few paragraphs at most: a longer one is no notice a start wrote, and is not read.
  if (QFileInfo info(untold); !info.isSymLink())
    if (const std::optional<QByteArray> text = ReadRegularFile(untold, qint64(1) << 20)) done << QString::fromUtf8(*text);
  // Pages that the check-in kept at a logout are written as its end would have written them.
  const CKeptCheckinNotice kept = FinishKeptCheckins(*this);
  CAbandonedJoin joins;
  {
    // The join may take long (many pages, many notes): the processing box says so while the
    // window goes on answering, and it is gone before anything is told.
    CStartJoinBox box(m_pMainWnd);
    joins = JoinAbandonedPages(m_bXdwAvailable && m_bXdwDecoderOk, &box);
  }
  done << kept.done;
  for (const QString& target : joins.joined) done << FormatStringRes(IDS_WAITING_PAGES_JOINED, target);
  QStringList waiting = kept.waiting;
  for (const CAbandonedJoin::Waiting& w : joins.waiting) waiting << w.text;
  done.removeAll(QString());
  waiting.removeAll(QString());
  const QStringList lines = done + waiting;
  if (lines.isEmpty()) {
    (void)RemoveProgramRecord(untold);  // one that cannot go is told by the next start, as it was meant
    RememberKeptCheckinNotice(kept);  // nothing new to tell of the kept folders
    return;
  }
  // What was done stays on the disk until the notice is up: a logout during the start (its
  // box answered at once) or a kill before the notice leaves it to the next start, which tells
  // it beside what it finds itself.
  // Either answer leaves the notice below to be told; only a later start's repeat depends on it.
  if (done.isEmpty()) (void)RemoveProgramRecord(untold);
  else (void)WriteFileAtomically(untold, done.join(QStringLiteral("\n\n")).toUtf8());
  if (IsProgramEnding()) return;
  // Told once, without holding the start up: the window is ready behind the notice.
  UIServices().ShowNotice(lines.join(QStringLiteral("\n\n")), waiting.isEmpty() ? MB_ICONINFORMATION : MB_ICONWARNING);
  if (IsProgramEnding()) return;
  // A record that cannot go is told again by the next start: the notice is up, nothing else to do.
  (void)RemoveProgramRecord(untold);
  // Told: no later start tells it again.
  RememberKeptCheckinNotice(kept);
}

void CPellaro6App::PreLoadState() {
  CContextMenuManager& menus = ContextMenuManager();
  menus.AddMenu(LoadStringRes(306), 119, [](QMenu* menu) {
    const struct {
      const char* text;
      int command;
    } items[] = {{"切り取り(&T)", ID_EDIT_CUT}, {"コピー(&C)", ID_EDIT_COPY}, {"貼り付け(&P)", ID_EDIT_PASTE}};
    for (const auto& item : items) menu->addAction(QString::fromUtf8(item.text))->setData(item.command);
  });
  const QString myMenu = QStringLiteral("My menu");
  // The page view of the image editor gives 316 its items; the viewer's menus are its own.
  menus.AddMenu(myMenu, 316);
  for (int id : {318, 379, 380}) {
    menus.AddMenu(myMenu, id, [id](QMenu* menu) {
      // The viewer's popup stays a child of the menu, so its actions and submenus live as long.
      menu->addActions(ViewerMenu(id, menu)->actions());
    });
  }
}

bool CPellaro6App::CreateMainWindow() {
  PreLoadState();
  m_pMainWnd = new CMainFrame(*this);
  SetUIServices(m_pMainWnd);
  IMainFrame::Set(m_pMainWnd);
  m_pMainWnd->SetApplicationTarget(this);
  if (!m_pImageTemplate && TemplateFactory()) m_pImageTemplate = TemplateFactory()();
  // The recent-file list: read now, written at exit; every document opened or saved under a
  // name goes to its top.
  m_recentFiles.Load();
  m_bRecentFilesLoaded = true;
  CDocument::SetRecentFileHook([this](const QString& path) {
    m_recentFiles.Add(path);
    UpdateRecentFileMenu();
  });
  // Save As, and Save of a document that has no file yet.
  CDocument::SetSavePathChooser([this](CDocument& doc) { return ChooseSavePath(doc); });
  InstallEnterPressesFocusedButton();
  InstallDialogsFitTheScreen();
  InstallFormScrolling();
  InstallPopupMenuKeys();
  if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(ProgramIcon());
  m_pMainWnd->setWindowIcon(QApplication::windowIcon());
  UpdateRecentFileMenu();
  // The settings windows' dialogs that lower windows open.
  CPageSetup1::SetPaperSizeDialog(&CSheetEnlargeDlg::Edit);
  SetTextStampEditor(&CStrAnnDlg::Edit);
  // The preview's "文字入れ設定" edits the stamp that scanning puts on pages.
  CPreviewDlg::SetStampSettingsHook([this](QWidget* parent) { EditScanTextStamp(*this, parent); });
  // The scan settings view of every scan settings document's frame.
  CChildFrame::SetViewFactory(CChildFrame::Kind::ScanSettings,
                              [](CScanPrefDoc& doc) -> CScanDocFormView* { return new CScanPrefView(doc); });
  CScanPrefView::SetDocumentOpener([this](const QString& path) { OpenDocumentFile(path); });
  CScanPrefView::SetPreviewFactory(&CScanPrefView::MakePreviewDialog);
  CScanPrefView::SetOtherStartsDisabler([] { ::DisableScanStartButtons(); });
  // A document opened with a CSV beside it asks the operator for the name column.
  CScanPrefDoc::SetCsvColumnChooser(RunColumnChooser);
  InstallFormViews(*this);
  // Image files dropped on an image document's page view open as documents of their own.
  CViewTIFF::SetOpenDocumentHook([this](const QString& path) { OpenDocumentFile(path); });
  // The child frame switches its own views for the document.
  CScanPrefDoc::SetFormViewSwitcher([this](CScanPrefDoc& doc, CScanDocFormView::Kind kind) -> CScanDocFormView* {
    if (!m_pMainWnd) return nullptr;
    for (CChildFrame* frame : m_pMainWnd->ChildFrames())
      if (&frame->Document() == &doc) return static_cast<CScanDocFormView*>(frame->SwitchFormView(frame->ViewOf(kind)));
    return nullptr;
  });
  m_pMainWnd->SetFileDropHandler([this](const QStringList& paths) { OnDropFiles(paths); });
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, m_pMainWnd, [this] {
    if (m_pMainWnd && m_pMainWnd->WasShown()) {
      m_windowPlacement = m_pMainWnd->Placement();
      m_bPlacementValid = 1;
    }
  });
  return true;
}

int CPellaro6App::InitInstance(const CProgramArguments& programArguments, bool* runLoop) {
  const QStringList& arguments = programArguments.text;
  *runLoop = false;
  // Before any setting is read: a store that is no regular file is never opened (a pipe would
  // hold the open for ever) and nothing is written through its name. The start ends with the
  // store named, in a box for the window and on standard error for the command-line modes.
  if (const QString store = CProfile::UnusableStore(); !store.isEmpty()) {
    const int mode = CAnalyzeCommandLine::ModeOf(arguments);
    if (mode == CAnalyzeCommandLine::kPrint || mode == CAnalyzeCommandLine::kPrintTo) SetUIServices(nullptr);
    AfxMessageBox(IDS_STORE_UNUSABLE, MB_ICONERROR, store);
    m_bStoreRefused = true;
    return CMDLINE_STORE_UNUSABLE;
  }
  // Thread locale, COM and common controls have nothing to set up here. Every start, also a
  // command-line run, clears what ended processes left in the work folders; each process works
  // in a folder of its own there, so no start waits for another to do so.
  RemoveAbandonedWorkFolders();
  m_bNotReady = 0;
  LoadInstallSettings();
  InitStandardSizeTable();
  SetDefaultScannerInfo();
  LoadSettings();

  {
    CAnalyzeCommandLine command(*this);
    const int result = command.Analyze(programArguments);
    if (result == CMDLINE_SHOW_USAGE) {
      AfxMessageBox(CAnalyzeCommandLine::UsageText(), MB_ICONINFORMATION);
      return 0;
    }
    if (command.Mode() == CAnalyzeCommandLine::kPrint || command.Mode() == CAnalyzeCommandLine::kPrintTo) {
      if (result != 0) return result;
      // A command-line print shows no window: its messages go to the console.
      SetUIServices(nullptr);
      return PrintFromCommandLine(command.m_cmdInfo);
    }
    if (command.Mode() != CAnalyzeCommandLine::kNone) return result;
  }
  // The window's arguments are files to open here or to hand to a running instance: one that
  // would arrive as another name ends this start.
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    if (!programArguments.IsCarried(i)) {
      ReportUncarriedName("Pellaro6", programArguments.uncarried.value(i));
      return CMDLINE_BAD_ARGUMENTS;
    }
    if (RefuseRelativeNameInUncarriedFolder("Pellaro6", arguments[i])) return CMDLINE_BAD_ARGUMENTS;
  }
  // The GUI needs a widget application; a core one ran the command-line modes.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    std::fprintf(stderr, "Pellaro6: the main window needs a display; DISPLAY is not set.\n");
    return 1;
  }

  // Before any box of the window's start: a logout while one waits closes it as cancelled.
  TakeOverEndSignals();
  // Starts of the window, one at a time, until this one serves the others' hand-overs: two that
  // went on together could both take themselves for the first. A start that cannot have the
  // lock ends rather than going on without it.
  if (!AcquireStartupLock(m_nStartupLockWaitMs)) {
    std::fprintf(stderr, "Pellaro6: another start of the program did not finish; this start ends.\n");
    AfxMessageBox(QStringLiteral("Pellaro6 の別の起動処理が終わらないため、起動できません。\nしばらくしてからもう一度起動してください。"),
                  MB_ICONERROR);
    return 1;
  }
  if (!CheckInstallation()) return 1;
  if (HandOverToFirstInstance(arguments)) return 0;
  const bool listening = ListenAsFirstInstance();
  ReleaseStartupLock();
  if (!listening) return 1;

  // The printer chosen in the last run (message 1013 when its queue is gone).
  Printers().LoadPrinterConfig(::CurrentPrinter());
  EmptyWorkFolders();
  CreateMainWindow();
  // The desktop opens scan settings files with this program; a desktop that cannot take the
  // type only loses that, and the start goes on without a word. Its cache tools may take long
  // or hang: they run once the window shows, and the window never waits for them.
  const CShellRegistration registration =
      RegisterShellFileTypes(ScanSettingsShellType(), QCoreApplication::applicationFilePath());
  if (!ShowMainWindow(arguments)) return 1;
  JoinWaitingPages();
  m_pShellCacheRefresh = std::make_unique<CShellCacheRefresh>(registration);
  CheckDataFolder();

  m_pLprWorker = std::make_unique<CLprWorker>(*this);
  m_pLprWorker->Start();
  if (m_bEnableLprPrint && AfxMessageBox(IDS_LPR_START_QUESTION, MB_YESNO | MB_ICONQUESTION) != IDYES)
    m_bEnableLprPrint = 0;  // for this run only
  *runLoop = true;
  return 0;
}

bool CPellaro6App::ShowMainWindow(const QStringList& arguments) {
  if (!m_pMainWnd) return false;
  // The stored placement, only when it is one of ours; never start minimised.
  // Without a stored placement the window is as large as its form views need, or maximised on
  // a smaller screen.
  bool placed = false;
  if (const auto stored = CProfile::GetBinary(ProfileScope::User, kSettings, QStringLiteral("WindowPosition")))
    if (const auto placement = CWindowPlacement::Decode(*stored)) {
      m_windowPlacement = *placement;
      if (m_windowPlacement.showCmd == 2) m_windowPlacement.showCmd = 1;
      m_pMainWnd->ApplyPlacement(m_windowPlacement);
      placed = true;
    }
  if (m_windowPlacement.showCmd == 3) m_pMainWnd->showMaximized();
  else m_pMainWnd->show();
  // The document opens into the shown window, as File Open opens one: a child added to a
  // hidden area would not become its active child, and its commands would stay disabled.
  const bool opened = arguments.isEmpty() ? OnFileNew() != nullptr : OpenDocumentFile(arguments.first()) != nullptr;
  // The size the document's views need is known once it is open.
  if (opened && !placed && !m_pMainWnd->ApplyDefaultPlacement()) {
    m_windowPlacement.showCmd = 3;
    m_pMainWnd->showMaximized();
  }
  return opened;
}

QString CPellaro6App::ChooseSavePath(CDocument& doc) {
  // Only scan settings documents save through the framework's dialog; image documents have
  // their own Save As.
  if (!dynamic_cast<CScanPrefDoc*>(&doc)) return QString();
  CFileDialogRequest request;
  const QString path = doc.GetPathName();
  request.directory = path.isEmpty() ? UserDocumentsFolder() : QFileInfo(path).absolutePath();
  request.fileName = path.isEmpty() ? doc.GetTitle() : QFileInfo(path).fileName();
  request.filters = {QStringLiteral("Pellaro VI Files (*.qz6)")};
  request.defaultExt = QStringLiteral("qz6");
  const CFileDialogAnswer answer = FileDialogs().GetDocumentSaveFileName(m_pMainWnd, request);
  if (!answer.Ok()) return QString();
  // A typed name without the extension gets it, as the dialog adds it.
  QString chosen = answer.path;
  if (QFileInfo(chosen).suffix().isEmpty()) chosen += QStringLiteral(".qz6");
  return chosen;
}

void CPellaro6App::ExitInstance() {
  m_pShellCacheRefresh.reset();  // a tool still running is ended, not waited for
  if (m_pLprWorker) m_pLprWorker->Stop();  // queued jobs are dropped with the process
  m_pLprWorker.reset();
  // A start that refused its settings store writes none of the settings back.
  if (m_bStoreRefused) return;
  // Each of these writes the store; a store that cannot be written is told once for all of them.
  bool written = true;
  // The printer in use returns at the next start; nothing is stored while none was chosen.
  if (::CurrentPrinter().IsSet()) written = CEnumPrinters::SavePrinterConfig(::CurrentPrinter()) && written;
  written = WriteBackExitSettings() && written;
  if (m_bRecentFilesLoaded) written = m_recentFiles.Save() && written;
  // Only a process that showed the main window has a placement of its own to keep.
  if (m_bPlacementValid)
    written = CProfile::WriteBinary(ProfileScope::User, kSettings, QStringLiteral("WindowPosition"),
                                    m_windowPlacement.Encode()) &&
              written;
  if (!written) TellSettingsNotSaved();
}

void CPellaro6App::KeepCheckedInPages() {
  for (CChildFrame* frame : m_pMainWnd->ChildFrames()) {
    CScanPrefDoc& doc = frame->Document();
    // Only a check-in or its check-out holds pages the operator has not given up: the job view
    // shows after the check-in was cancelled or its outputs were written.
    const CScanDocFormView* view = doc.m_pOwnerView;
    if (!doc.m_bCsvLink || !doc.m_pScanjob || !doc.m_pCheckinjob || !view ||
        (view->ViewKind() != CScanDocFormView::Kind::Checkin && view->ViewKind() != CScanDocFormView::Kind::Checkout))
      continue;
    // Its pages were kept as they were checked in; the list takes what changed since (the
    // output folder), and the folder stays for the next start as any end leaves it.
    KeepCheckinPagesOf(doc);
    doc.m_pCheckinjob->LeaveKeptPages();
  }
}

void CPellaro6App::TakeOverEndSignals() {
  CSessionEnd* const end = m_pSessionEnd;
  if (!end) return;
  InstallEndSignals([end](int) { end->Request(); });
}

int CPellaro6App::Run(const CProgramArguments& arguments) {
  CMessageBoxUIServices boxes;
  const bool windows = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
  if (windows) SetUIServices(&boxes);
  bool runLoop = false;
  // Lives until the program's own end is done: what that end may still ask is not waited for.
  CSessionEnd end(*this);
  m_pSessionEnd = &end;
  int code = InitInstance(arguments, &runLoop);
  if (runLoop) {
    const QMetaObject::Connection commit = QObject::connect(
        qApp, &QGuiApplication::commitDataRequest, &end, [&end](QSessionManager&) { end.OnCommitData(kSessionEndWaitMs); });
    // A request that came while the start asked or told something has closed its box; the loop
    // would not see it any more.
    SetRunningSessionEnd(&end);
    if (!end.IsRequested()) code = QApplication::exec();
    QObject::disconnect(commit);
    // Every loop has returned: no code of the documents' windows is left on the stack, and they
    // close without asking.
    if (end.IsRequested() && m_pMainWnd) {
      KeepCheckedInPages();
      m_pMainWnd->CloseForSessionEnd();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  ExitInstance();
  ReleaseStartupLock();
  RemoveOwnWorkFolders();
  // Only now: a second signal (a terminal closing with the session right after it) is noted
  // while the settings, the window's placement and the recent files are written and the work
  // folders removed, instead of ending the program half way.
  UninstallEndSignals();
  SetRunningSessionEnd(nullptr);
  m_pSessionEnd = nullptr;
  if (windows && (&UIServices() == &boxes || m_pMainWnd)) SetUIServices(nullptr);
  return code;
}
