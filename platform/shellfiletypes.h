#pragma once
// The program's document type as the desktop knows it: a shared-mime-info package that gives
// the type its name pattern and description, and a desktop entry that opens files of the type
// with the program. Both live in the user's data folder ($XDG_DATA_HOME, else ~/.local/share),
// so the file manager opens a document in this program without any system-wide install step.

#include <QByteArray>
#include <QString>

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
  bool refreshedMime = false;          // update-mime-database ran and ended with 0
  bool refreshedApplications = false;  // update-desktop-database ran and ended with 0
};

// The package XML for `type`.
QByteArray ShellMimePackage(const CShellFileType& type);
// The desktop entry that opens files of `type` with `program` (an absolute path).
QByteArray ShellDesktopEntry(const CShellFileType& type, const QString& program);
// `program` as the first word of a desktop entry's Exec value: quoted, with the characters the
// entry format reserves escaped, so any path names exactly that file.
QString DesktopExecProgram(const QString& program);

// Makes sure `dataHome` (empty: the user's data folder) holds both files for `type` and
// `program`: each is written (atomically) only when it is missing or its content differs. After
// a write, or when the desktop's cache is missing, the MIME database and the application cache
// are refreshed by their tools when they are installed (each run bounded by a time-out).
CShellRegistration RegisterShellFileTypes(const CShellFileType& type, const QString& program,
                                          const QString& dataHome = QString());
