#pragma once
// The program's document type as the desktop knows it: a shared-mime-info package that gives
// the type its name pattern and description, and a desktop entry that opens files of the type
// with the program. Both live in the user's data folder ($XDG_DATA_HOME, else ~/.local/share),
// so the file manager opens a document in this program without any system-wide install step.

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <thread>

struct CShellFileType {
  QString mimeType;     // e.g. "application/x-pellaro6-document"
  QString description;  // the type's name as file managers show it
  QString extension;    // with its dot, e.g. ".qz6"
  QString appName;      // the desktop entry's name
  QString fileId;       // base name of both files: <fileId>.xml and <fileId>.desktop
};

// What RegisterShellFileTypes did. Nothing is reported to the operator: a desktop that cannot
// take the type only loses the double click.
struct CShellRegistration {
  bool ok = false;                // both files hold what they should
  bool wroteMimePackage = false;  // the package was missing or different and was written
  bool wroteDesktopEntry = false;
  // The desktop's caches to refresh (see CShellCacheRefresh): the folder to run the tool on,
  // empty when its cache is up to date.
  QString mimeFolderToRefresh;          // update-mime-database
  QString applicationsFolderToRefresh;  // update-desktop-database
};

// The package XML for `type`.
QByteArray ShellMimePackage(const CShellFileType& type);
// The desktop entry that opens files of `type` with `program` (an absolute path).
QByteArray ShellDesktopEntry(const CShellFileType& type, const QString& program);
// `program` as the first word of a desktop entry's Exec value: quoted, with the characters the
// entry format reserves escaped, so any path names exactly that file.
QString DesktopExecProgram(const QString& program);

// Makes sure `dataHome` (empty: the user's data folder) holds both files for `type` and
// `program`: each is written (atomically) only when it is missing or its content differs. What
// is there is read only when it is a regular file (anything else is replaced by the new file,
// never read or written through). After a write, or when the desktop's cache is missing, the
// result names the cache folders to refresh; no tool runs here.
CShellRegistration RegisterShellFileTypes(const CShellFileType& type, const QString& program,
                                          const QString& dataHome = QString());

// Refreshes the caches that a registration asks for, with the desktop's tools when they are
// installed, on a thread of its own: the caller never waits for them. Each tool run is ended
// when it has not finished within `timeoutMs`; destroying the object ends a run still going on
// at once (so the program's exit is not held up) and waits for the thread. A tool still running
// when the program is ended by a signal or dies is ended with it.
class CShellCacheRefresh {
 public:
  explicit CShellCacheRefresh(const CShellRegistration& registration, int timeoutMs = 10000);
  ~CShellCacheRefresh();
  CShellCacheRefresh(const CShellCacheRefresh&) = delete;
  CShellCacheRefresh& operator=(const CShellCacheRefresh&) = delete;

  // True once every tool run has ended (or none was needed).
  bool IsFinished() const { return m_finished.load(); }

 private:
  std::atomic<int> m_keepRunning{1};
  std::atomic<bool> m_finished{false};
  std::thread m_thread;
};
