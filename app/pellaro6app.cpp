#include "app/pellaro6app.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMdiArea>
#include <QTranslator>
#include <cstdio>
#include <unistd.h>

#include "app/analyzecommandline.h"
#include "app/childframe.h"
#include "app/resourceids.h"
#include "docview/scanprefdoc.h"
#include "helper/rasterregistration.h"
#include "helper/velmoraresult.h"
#include "imagefiles/lprprint.h"
#include "imagefiles/tiffuty.h"
#include "imagefiles/xdwdecoder.h"
#include "platform/childprocess.h"
#include "platform/profile.h"
#include "platform/uiservices.h"
#include "platform/userfolder.h"
#include "resources/stringtable.h"
#include "settings/datafolders.h"
#include "settings/filehelpers.h"
#include "settings/installvalues.h"
#include "settings/tokenizer.h"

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
  OnCommand(ID_FILE_NEW, [this] { OnFileNew(); });
  OnUpdateCommand(ID_FILE_NEW, [this](CCmdUI& ui) { ui.Enable(m_nScanDocCount < 5); });
  OnCommand(ID_FILE_OPEN, [this] {
    const QString path = QFileDialog::getOpenFileName(m_pMainWnd, QString(), QString(),
                                                      QStringLiteral("Pellaro VI Files (*.qz6)"));
    if (!path.isEmpty()) OpenDocumentFile(path);
  });
}

CPellaro6App::~CPellaro6App() {
  m_pLprWorker.reset();
  if (m_pMainWnd && &UIServices() == static_cast<IUIServices*>(m_pMainWnd.data())) SetUIServices(nullptr);
  delete m_pMainWnd.data();
  delete m_pServer;
  SetTheAppState(nullptr);
  if (g_pTheApp == this) g_pTheApp = nullptr;
}

CPellaro6App* CPellaro6App::Instance() { return g_pTheApp; }

void CPellaro6App::SetXdwProbe(XdwProbe probe) { Probe() = std::move(probe); }

bool CPellaro6App::AcquireStartupLock(int waitMs) {
  if (UserRuntimeFolder().isEmpty()) return false;
  m_startupLock = std::make_unique<QLockFile>(StartupLockPath());
  // A lock counts as stale only when its process is gone: a long conversion keeps it.
  m_startupLock->setStaleLockTime(0);
  if (m_startupLock->tryLock(waitMs)) return true;
  m_startupLock.reset();
  return false;
}

void CPellaro6App::ReleaseStartupLock() {
  if (m_startupLock) m_startupLock->unlock();
  m_startupLock.reset();
}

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
  if (!registration || registration->threadingModel.isEmpty()) {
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
  QFile::remove(tif);
  if (result != 0) {
    AfxMessageBox(IDS_HELPER_BLOCKED, MB_ICONERROR);
    return 0;
  }
  return 1;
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
    m_pMainWnd->showNormal();
    m_pMainWnd->raise();
    m_pMainWnd->activateWindow();
  }
  static const char* const kTypes[] = {".tif", ".pdf", ".jpg", ".xdw", ".qz6"};
  for (const QByteArray& part : parts) {
    const QString name = QString::fromUtf8(part).trimmed();
    if (name.isEmpty()) continue;
    const QString path = QFileInfo::exists(name) ? QFileInfo(name).absoluteFilePath() : name;
    const QString lower = path.toLower();
    bool refused = false;
    for (const char* type : kTypes) {
      if (lower.indexOf(QLatin1String(type), 1) < 1) continue;
      if (QByteArray(type) == ".qz6") {
        if (!FindOpenDocument(path)) OpenDocumentFile(path, false);
      } else if (!refused) {
        // Image documents are opened by the image editor, which this build does not have.
        AfxMessageBox(IDS_UNSUPPORTED_FILE, MB_ICONERROR, path);
        refused = true;
      }
    }
  }
}

int CPellaro6App::FindOpenDocument(const QString& path) {
  if (!m_pMainWnd) return 0;
  const QString wanted = QFileInfo(path).absoluteFilePath().toLower();
  for (CChildFrame* frame : m_pMainWnd->ChildFrames()) {
    const QString docPath = frame->Document().GetPathName();
    if (!docPath.isEmpty() && QFileInfo(docPath).absoluteFilePath().toLower() == wanted) {
      m_pMainWnd->MdiArea()->setActiveSubWindow(frame);
      return 1;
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

CScanPrefDoc* CPellaro6App::OpenDocumentFile(const QString& path, bool checked) {
  if (!m_pMainWnd) return nullptr;
  if (checked && (m_bScanning || m_bPrinting)) return nullptr;
  if (!QFileInfo::exists(path)) {
    AfxMessageBox(IDS_FILE_NOT_FOUND, MB_ICONERROR, path);
    return nullptr;
  }
  if (FindOpenDocument(path)) return nullptr;
  if (!path.endsWith(QLatin1String(".qz6"), Qt::CaseInsensitive)) {
    AfxMessageBox(IDS_UNSUPPORTED_FILE, MB_ICONERROR, path);
    return nullptr;
  }
  auto* doc = new CScanPrefDoc();
  if (!doc->OnOpenDocument(path)) {
    delete doc;
    return nullptr;
  }
  doc->SetPathName(QFileInfo(path).absoluteFilePath(), false);
  m_pMainWnd->AddChildFrame(new CChildFrame(*doc));
  return doc;
}

void CPellaro6App::EmptyWorkFolders() {
  const QString work = GetWorkDirectory();
  DeleteFolderTree(work);
  QDir().rmdir(work);
  QStringList lowres;
  ListFilesWithExtension(lowres, GetLogFolder(), QStringLiteral("tif-lowres.tif"));
  for (const QString& f : lowres) QFile::remove(f);
  const QString temp = GetTempWorkDirectory();
  DeleteFolderTree(temp);
  QDir().rmdir(temp);
}

bool CPellaro6App::CreateMainWindow() {
  m_pMainWnd = new CMainFrame(*this);
  SetUIServices(m_pMainWnd);
  IMainFrame::Set(m_pMainWnd);
  m_pMainWnd->SetApplicationTarget(this);
  m_pMainWnd->UpdateCommandStates();
  // The child frame switches its own views for the document.
  CScanPrefDoc::SetFormViewSwitcher([this](CScanPrefDoc& doc, CScanDocFormView::Kind kind) -> CScanDocFormView* {
    if (!m_pMainWnd) return nullptr;
    for (CChildFrame* frame : m_pMainWnd->ChildFrames())
      if (&frame->Document() == &doc) return static_cast<CScanDocFormView*>(frame->SwitchFormView(frame->ViewOf(kind)));
    return nullptr;
  });
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, m_pMainWnd, [this] {
    if (m_pMainWnd && m_pMainWnd->WasShown()) {
      m_windowPlacement = m_pMainWnd->Placement();
      m_bPlacementValid = 1;
    }
  });
  return true;
}

int CPellaro6App::InitInstance(const QStringList& arguments, bool* runLoop) {
  *runLoop = false;
  // Thread locale, COM and common controls have nothing to set up here.
  AcquireStartupLock();
  m_bNotReady = 0;
  LoadInstallSettings();
  InitStandardSizeTable();
  SetDefaultScannerInfo();
  LoadSettings();

  {
    CAnalyzeCommandLine command(*this);
    const int result = command.Analyze(arguments);
    if (result == CMDLINE_SHOW_USAGE) {
      AfxMessageBox(CAnalyzeCommandLine::UsageText(), MB_ICONINFORMATION);
      return 0;
    }
    if (command.Mode() == CAnalyzeCommandLine::kPrint || command.Mode() == CAnalyzeCommandLine::kPrintTo) {
      AfxMessageBox(IDS_PRINT_NOT_AVAILABLE, MB_ICONERROR, arguments.value(1));
      return result;
    }
    if (command.Mode() != CAnalyzeCommandLine::kNone) return result;
  }
  // The GUI needs a widget application; a core one ran the command-line modes.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    std::fprintf(stderr, "Pellaro6: the main window needs a display; DISPLAY is not set.\n");
    return 1;
  }

  if (!CheckInstallation()) return 1;
  if (HandOverToFirstInstance(arguments)) return 0;
  const bool listening = ListenAsFirstInstance();
  ReleaseStartupLock();
  if (!listening) return 1;

  EmptyWorkFolders();
  CreateMainWindow();
  if (arguments.isEmpty()) {
    if (!OnFileNew()) return 1;
  } else if (!OpenDocumentFile(arguments.first())) {
    return 1;
  }

  // The stored placement, only when it is one of ours; never start minimised.
  if (const auto stored = CProfile::GetBinary(ProfileScope::User, kSettings, QStringLiteral("WindowPosition")))
    if (const auto placement = CWindowPlacement::Decode(*stored)) {
      m_windowPlacement = *placement;
      if (m_windowPlacement.showCmd == 2) m_windowPlacement.showCmd = 1;
      m_pMainWnd->ApplyPlacement(m_windowPlacement);
    }
  if (m_windowPlacement.showCmd == 3) m_pMainWnd->showMaximized();
  else m_pMainWnd->show();

  m_pLprWorker = std::make_unique<CLprWorker>(*this);
  m_pLprWorker->Start();
  if (m_bEnableLprPrint && AfxMessageBox(IDS_LPR_START_QUESTION, MB_YESNO | MB_ICONQUESTION) != IDYES)
    m_bEnableLprPrint = 0;  // for this run only
  *runLoop = true;
  return 0;
}

void CPellaro6App::ExitInstance() {
  if (m_pLprWorker) m_pLprWorker->Stop();  // queued jobs are dropped with the process
  m_pLprWorker.reset();
  WriteBackExitSettings();
  // Only a process that showed the main window has a placement of its own to keep.
  if (m_bPlacementValid)
    CProfile::WriteBinary(ProfileScope::User, kSettings, QStringLiteral("WindowPosition"), m_windowPlacement.Encode());
}

int CPellaro6App::Run(const QStringList& arguments) {
  CMessageBoxUIServices boxes;
  const bool windows = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
  if (windows) SetUIServices(&boxes);
  bool runLoop = false;
  int code = InitInstance(arguments, &runLoop);
  if (runLoop) code = QApplication::exec();
  ExitInstance();
  ReleaseStartupLock();
  if (windows && (&UIServices() == &boxes || m_pMainWnd)) SetUIServices(nullptr);
  return code;
}
