#pragma once
// The application object of Pellaro6: the shared state (CAppState) plus what only the GUI
// program has: the start-up and exit sequence, the single instance, the installation check,
// the document template of scan settings documents and the main window.
//
// Start-up, in order: the removal of work folders that ended processes left, the settings, the
// command-line modes (which end the process with their result and never wait for other starts),
// the start-up lock (one starting window at a time), the installation check, the single instance
// (a second GUI start hands its command line to the first and ends; the lock is held until this
// process's server listens), then the main window with a new scan settings document or the
// files named. Exit writes back the settings that change while it runs.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

#include "app/analyzecommandline.h"
#include "app/mainframe.h"
#include "platform/filesystemname.h"
#include "platform/heldfolder.h"
#include "app/recentfiles.h"
#include "docview/cmdtarget.h"
#include "settings/appstate.h"

class CChildFrame;
class CDocument;
class CEnumPrinters;
class CImageDocTemplate;
class QPrinter;
class CLprWorker;
class CShellCacheRefresh;
class CScanPrefDoc;
class QLocalServer;

// The single-instance exchange: the service's socket name and the topic that must open every
// message, followed by the handed-over arguments (NUL-separated, UTF-8).
inline constexpr char kInstanceService[] = "QZ6SCAN1_SERVER";
inline constexpr char kInstanceTopic[] = "QZ6SCAN1_TOPIC";
inline constexpr qint64 kMaxInstanceMessage = 64 * 1024;
// How long a start waits for the start-up lock by default.
inline constexpr int kStartupLockWaitMs = 60000;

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
class CSessionEnd;

class CPellaro6App : public CAppState, public CCmdTarget {
 public:
  CPellaro6App();
  ~CPellaro6App() override;

  // The whole life of the program for `arguments` (without the program name): start-up, the
  // message loop when the GUI runs, exit. Returns the process exit code. The caller has made
  // the QApplication (a QCoreApplication is enough for the command-line modes). A file
  // argument that cannot be carried as text ends the start with a message on standard error
  // and the code for bad arguments, before anything is opened, written or handed over.
  int Run(const CProgramArguments& arguments);
  int Run(const QStringList& arguments) { return Run(CProgramArguments{arguments, {}}); }

  // ---- Steps of start-up and exit (public for tests) ----
  // Waits for and takes the start-up lock, at most `waitMs` (a hung start must not keep every
  // later one waiting); false when it was not taken, and the start then ends. The lock lives in
  // the user's runtime folder, where no one else can place a file, and goes with its process.
  bool AcquireStartupLock(int waitMs = kStartupLockWaitMs);
  void ReleaseStartupLock();
  // The start-up clean step: work files that processes which have ended left behind.
  void EmptyWorkFolders();
  // Pages that runs of ended processes filed and never joined: joined into their files where
  // those are free, and the operator told once which file's pages were joined or still wait where.
  void JoinWaitingPages();
  // The settings of the "Settings" section, the LPR servers and the XDW probe.
  void LoadSettings();
  // 1 when the installation is usable, else 0 after message 105 or 106.
  int CheckInstallation();
  // Scanned pages are read into the data folder, wherever the save folder is: a window start
  // names a data folder that cannot be written (message 5143, warning icon) once its window
  // shows, rather than every page of a run failing later. The start goes on: documents can
  // still be opened, converted and printed. False when the message was shown.
  bool CheckDataFolder();
  // Hands `arguments` to a running instance; true when one took them.
  bool HandOverToFirstInstance(const QStringList& arguments);
  // Starts serving the single-instance service; false when it cannot listen.
  bool ListenAsFirstInstance();
  // A message of a second instance: raises the main window and opens the files it names.
  // Files that cannot open now (a scan runs, or as many scan settings documents as may be are
  // open) are named in a notice with the reason, which does not wait for the operator.
  void OnInstanceMessage(const QByteArray& message);
  // Writes back the settings at exit; the window placement only when the window was shown.
  void ExitInstance();

  // Opens a new scan settings document in a new child frame; null when refused.
  CScanPrefDoc* OnFileNew();
  // File Open: the open dialog with the image and the scan settings filter (the one of the last
  // open preselected); the chosen file opens by its last three characters.
  void OnFileOpen();
  // Opens `path` as the document its extension selects (a symbolic link by its target's):
  // image files through the image template, ".qz6" as scan settings. Null when refused while a
  // scan or a print runs, when the file is missing (1043), already open (its window is brought
  // to the front) or of a type that cannot be opened (1000).
  CDocument* OpenDocumentFile(const QString& path);
  // Files dropped on the main window, opened one by one as OpenDocumentFile opens them. While a
  // scan runs none opens: a notice that does not wait names them.
  void OnDropFiles(const QStringList& paths);
  // Opening through a template directly, without the checks above (File Open, a second
  // instance's files). Null when it failed.
  CDocument* OpenScanSettingsFile(const QString& path);
  CDocument* OpenImageFile(const QString& path);
  // 1 (and its window brought to the front) when a document of either type is open under
  // `path`; files are the same when their canonical paths are equal (case-sensitive).
  int FindOpenDocument(const QString& path);

  // The image document type, registered by the image editor; null while there is none.
  CImageDocTemplate* ImageTemplate() const { return m_pImageTemplate.get(); }
  void SetImageTemplate(std::unique_ptr<CImageDocTemplate> imageTemplate);
  using ImageTemplateFactory = std::function<std::unique_ptr<CImageDocTemplate>()>;
  // What start-up registers as the image template (the image editor installs it).
  static void SetImageTemplateFactory(ImageTemplateFactory factory);

  // "/p" and "/pt": opens the file in a hidden main window and prints it there without a
  // dialog. Returns the exit code: 0 when every page reached the printer; non-zero (after a
  // message) when no image document type is registered, the type cannot be printed, the file
  // does not open, the printer is unknown or the print failed.
  int PrintFromCommandLine(const CCommandLineInfo& info);
  // Makes the print queue `device` the current printer (the port word is kept with the choice
  // but has no role in printing here); false when there is no such queue.
  bool SelectPrinter(const QString& device, const QString& port);
  // Printer setup: the operator chooses the printer among the system's queues and, through its
  // properties, the paper, its source and the orientation. After OK that printer and page
  // set-up are the current printer, which the print dialog offers first and exit stores.
  void OnFilePrintSetup();
  // The current printer's queue ("" = the system's default) and the page set-up the printer
  // setup command edits.
  QString CurrentPrinter() const;
  QPrinter& Printer();
  // The print queues, listed at the first use and never again.
  CEnumPrinters& Printers();

  // The LPR settings command: the server list dialog; after OK the switch and the slots are
  // stored and written to the profile. True after OK. Also run by the LPR print settings dialog.
  bool OnLprSettings();

  // Registers the popup menus that windows show through the context-menu manager: 119 under
  // the name "編集" and 316, 318, 379, 380 under "My menu". Runs before the main frame exists.
  void PreLoadState();

  // The CSV linkage settings wizard. After Finish the set it wrote opens in the active view
  // when that is a scan job view. Returns the wizard's result.
  int OnCsvWizard();

  // The recent-file list and its menu entries.
  CRecentFileList& RecentFiles() { return m_recentFiles; }
  void OnOpenRecentFile(int index);
  void UpdateRecentFileMenu();

  CMainFrame* MainFrame() const { return m_pMainWnd; }
  // Makes the main window and makes it the place where messages are shown.
  bool CreateMainWindow();
  // The end of a GUI start: a new scan settings document, or the file named first in
  // `arguments`, then the main window shown at its stored placement. False when the document
  // could not be made or opened.
  bool ShowMainWindow(const QStringList& arguments);
  // The path to save `doc` under, from the save dialog of its type ("" when cancelled, and for
  // document types that save otherwise).
  QString ChooseSavePath(CDocument& doc);

  // The XDW probe: the library's version text and whether it offers multi-image creation,
  // or nullopt when no XDW library can be loaded. Tests replace it.
  using XdwProbe = std::function<std::optional<std::pair<QString, bool>>()>;
  static void SetXdwProbe(XdwProbe probe);

  CCommandLineInfo m_cmdInfo;  // the print request of a command-line print
  int m_nStartupLockWaitMs = kStartupLockWaitMs;  // how long Run waits for the start-up lock
  CWindowPlacement m_windowPlacement;
  int m_bPlacementValid = 0;  // a placement of this process's own window is held

  static CPellaro6App* Instance();

 private:
  int InitInstance(const CProgramArguments& arguments, bool* runLoop);
  // From here on a logout or a closed terminal ends the window program as the operator would:
  // also while the start still asks or tells something, before its event loop runs.
  void TakeOverEndSignals();
  // At a session's end, before the documents close: the kept folder of a check-in under way (its
  // pages kept as they were checked in) is left as it is for the next start.
  void KeepCheckedInPages();

  CSessionEnd* m_pSessionEnd = nullptr;  // the end of the running Run

  bool m_bStoreRefused = false;  // the start ended on a store that is no regular file: nothing is written
  CHeldLock m_startupLock;
  QLocalServer* m_pServer = nullptr;
  QPointer<CMainFrame> m_pMainWnd;
  std::unique_ptr<CLprWorker> m_pLprWorker;
  // The desktop's cache tools, run after the window shows; ended at exit if still running.
  std::unique_ptr<CShellCacheRefresh> m_pShellCacheRefresh;
  std::unique_ptr<CImageDocTemplate> m_pImageTemplate;
  std::unique_ptr<QPrinter> m_pPrinter;
  std::unique_ptr<CEnumPrinters> m_printers;
  CRecentFileList m_recentFiles;
  bool m_bRecentFilesLoaded = false;
};
