#pragma once
// The application object of Pellaro6: the shared state (CAppState) plus what only the GUI
// program has: the start-up and exit sequence, the single instance, the installation check,
// the document template of scan settings documents and the main window.
//
// Start-up, in order: the start-up lock (one starting process at a time), the settings, the
// command-line modes (which end the process with their result), the installation check, the
// single instance (a second GUI start hands its command line to the first and ends; the lock is
// held until this process's server listens), then the main window with a new scan settings
// document or the files named. Exit writes back the settings that change while it runs.

#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

#include "app/mainframe.h"
#include "docview/cmdtarget.h"
#include "settings/appstate.h"

class CChildFrame;
class CLprWorker;
class CScanPrefDoc;
class QLocalServer;

// The single-instance exchange: the service's socket name and the topic that must open every
// message, followed by the handed-over arguments (NUL-separated, UTF-8).
inline constexpr char kInstanceService[] = "QZ6SCAN1_SERVER";
inline constexpr char kInstanceTopic[] = "QZ6SCAN1_TOPIC";
inline constexpr qint64 kMaxInstanceMessage = 64 * 1024;

// The XDW flags for a library version text: available from major version 6 on (at least two
// parts), the converter from 7.2.2 on when the library offers multi-image creation.
struct CXdwFlags {
  int available = 0;
  int decoderOk = 0;
};
CXdwFlags XdwFlagsFromVersion(const QString& versionText, bool offersMultiImage);

// The main window's DisableScanStartButtons, for the scan starters; nothing without a window.
void DisableScanStartButtons();

// Makes Qt's own windows and buttons (file, print and message boxes) speak Japanese like the
// rest of the program: installs Qt's Japanese catalogue once. False when it cannot be found.
bool InstallQtTranslations();

// The application is the last station of every command route: it runs New and Open.
class CPellaro6App : public CAppState, public CCmdTarget {
 public:
  CPellaro6App();
  ~CPellaro6App() override;

  // The whole life of the program for `arguments` (without the program name): start-up, the
  // message loop when the GUI runs, exit. Returns the process exit code. The caller has made
  // the QApplication (a QCoreApplication is enough for the command-line modes).
  int Run(const QStringList& arguments);

  // ---- Steps of start-up and exit (public for tests) ----
  // Waits for and takes the start-up lock, at most `waitMs` (a hung start must not keep every
  // later one waiting); false when it was not taken. The lock lives in the user's runtime
  // folder, where no one else can place a file.
  bool AcquireStartupLock(int waitMs = 60000);
  void ReleaseStartupLock();
  // The settings of the "Settings" section, the LPR servers and the XDW probe.
  void LoadSettings();
  // 1 when the installation is usable, else 0 after message 105 or 106.
  int CheckInstallation();
  // Hands `arguments` to a running instance; true when one took them.
  bool HandOverToFirstInstance(const QStringList& arguments);
  // Starts serving the single-instance service; false when it cannot listen.
  bool ListenAsFirstInstance();
  // A message of a second instance: raises the main window and opens the files it names.
  void OnInstanceMessage(const QByteArray& message);
  // Writes back the settings at exit; the window placement only when the window was shown.
  void ExitInstance();

  // Opens a new scan settings document in a new child frame; null when refused.
  CScanPrefDoc* OnFileNew();
  // Opens `path` as a document: scan settings files only in this build. Null on failure.
  CScanPrefDoc* OpenDocumentFile(const QString& path, bool checked = true);
  // 1 (and its frame activated) when a document with `path` is open.
  int FindOpenDocument(const QString& path);

  CMainFrame* MainFrame() const { return m_pMainWnd; }
  // Makes the main window and makes it the place where messages are shown.
  bool CreateMainWindow();

  // The XDW probe: the library's version text and whether it offers multi-image creation,
  // or nullopt when no XDW library can be loaded. Tests replace it.
  using XdwProbe = std::function<std::optional<std::pair<QString, bool>>()>;
  static void SetXdwProbe(XdwProbe probe);

  CWindowPlacement m_windowPlacement;
  int m_bPlacementValid = 0;  // a placement of this process's own window is held

  static CPellaro6App* Instance();

 private:
  int InitInstance(const QStringList& arguments, bool* runLoop);
  void EmptyWorkFolders();

  std::unique_ptr<QLockFile> m_startupLock;
  QLocalServer* m_pServer = nullptr;
  QPointer<CMainFrame> m_pMainWnd;
  std::unique_ptr<CLprWorker> m_pLprWorker;
};
