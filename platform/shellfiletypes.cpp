#include "platform/shellfiletypes.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <optional>

#include "platform/childprocess.h"
#include "platform/regularfile.h"
#include "platform/safefile.h"

namespace {

QString XmlEscaped(const QString& text) { return text.toHtmlEscaped(); }

// A desktop entry's string value: backslashes and control characters in their escaped form.
QString EntryValue(const QString& text) {
  QString value;
  for (const QChar c : text) {
    switch (c.unicode()) {
      case '\\': value += QStringLiteral("\\\\"); break;
      case '\n': value += QStringLiteral("\\n"); break;
      case '\t': value += QStringLiteral("\\t"); break;
      case '\r': value += QStringLiteral("\\r"); break;
      default: value += c;
    }
  }
  return value;
}

// Writes `content` to `path` unless it holds exactly that already. Nullopt when it failed.
// Only a regular file is read; a pipe or anything else in its place is replaced by the rename.
std::optional<bool> WriteWhenDifferent(const QString& path, const QByteArray& content) {
  if (ReadRegularFile(path, content.size()) == content) return false;
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return std::nullopt;
  if (!WriteFileAtomically(path, content)) return std::nullopt;
  return true;
}

// Runs a cache tool on `folder` when it is installed; true when it ended with 0. The run ends
// at the time-out, or as soon as `keepRunning` is cleared, and never outlives the program.
bool RunCacheTool(const QString& program, const QString& folder, int timeoutMs, const std::atomic<int>* keepRunning) {
  if (program.isEmpty() || folder.isEmpty()) return false;
  const CChildResult run = childprocess::Run(program, {folder}, timeoutMs, QString(), keepRunning, true);
  return run.Finished() && run.exitCode == 0;
}

}  // namespace

QByteArray ShellMimePackage(const CShellFileType& type) {
  QString xml;
  xml += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  xml += QStringLiteral("<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n");
  xml += QStringLiteral("  <mime-type type=\"%1\">\n").arg(XmlEscaped(type.mimeType));
  xml += QStringLiteral("    <comment>%1</comment>\n").arg(XmlEscaped(type.description));
  xml += QStringLiteral("    <glob pattern=\"*%1\"/>\n").arg(XmlEscaped(type.extension));
  xml += QStringLiteral("  </mime-type>\n</mime-info>\n");
  return xml.toUtf8();
}

QString DesktopExecProgram(const QString& program) {
  QString quoted;
  for (const QChar c : program) {
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
    quoted += c;
  }
  quoted = u'"' + quoted + u'"';
  quoted.replace(u'%', QStringLiteral("%%"));  // a field code otherwise
  // The value's own escapes come on top of the quoting rules.
  return EntryValue(quoted);
}

QByteArray ShellDesktopEntry(const CShellFileType& type, const QString& program) {
  // The entry serves the file type only: it stays out of the application menus, as the
  // program's registration of its type adds no menu entry either.
  QString entry;
  entry += QStringLiteral("[Desktop Entry]\n");
  entry += QStringLiteral("Type=Application\n");
  entry += QStringLiteral("Name=%1\n").arg(EntryValue(type.appName));
  entry += QStringLiteral("Exec=%1 %F\n").arg(DesktopExecProgram(program));
  entry += QStringLiteral("MimeType=%1;\n").arg(EntryValue(type.mimeType));
  entry += QStringLiteral("Terminal=false\n");
  entry += QStringLiteral("NoDisplay=true\n");
  return entry.toUtf8();
}

CShellRegistration RegisterShellFileTypes(const CShellFileType& type, const QString& program, const QString& dataHome) {
  CShellRegistration result;
  const QString home = dataHome.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) : dataHome;
  if (home.isEmpty() || program.isEmpty() || type.fileId.isEmpty()) return result;
  const QString mime = QDir(home).filePath(QStringLiteral("mime"));
  const QString applications = QDir(home).filePath(QStringLiteral("applications"));
  const auto package = WriteWhenDifferent(QDir(mime).filePath(QStringLiteral("packages/%1.xml").arg(type.fileId)),
                                          ShellMimePackage(type));
  const auto entry = WriteWhenDifferent(QDir(applications).filePath(type.fileId + QStringLiteral(".desktop")),
                                        ShellDesktopEntry(type, program));
  result.ok = package && entry;
  result.wroteMimePackage = package.value_or(false);
  result.wroteDesktopEntry = entry.value_or(false);
  // A cache the tools never made (they were installed later, failed or were stopped): made too.
  if (package && (*package || !QFileInfo::exists(QDir(mime).filePath(QStringLiteral("mime.cache")))))
    result.mimeFolderToRefresh = mime;
  if (entry && (*entry || !QFileInfo::exists(QDir(applications).filePath(QStringLiteral("mimeinfo.cache")))))
    result.applicationsFolderToRefresh = applications;
  return result;
}

CShellCacheRefresh::CShellCacheRefresh(const CShellRegistration& registration, int timeoutMs) {
  // The tools are looked up here, on the caller's thread, with the caller's PATH.
  QStringList runs;
  if (!registration.mimeFolderToRefresh.isEmpty())
    runs << QStandardPaths::findExecutable(QStringLiteral("update-mime-database")) << registration.mimeFolderToRefresh;
  if (!registration.applicationsFolderToRefresh.isEmpty())
    runs << QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"))
         << registration.applicationsFolderToRefresh;
  if (runs.isEmpty()) {
    m_finished = true;
    return;
  }
  m_thread = std::thread([this, runs, timeoutMs] {
    for (qsizetype i = 0; i + 1 < runs.size() && m_keepRunning.load(); i += 2)
      RunCacheTool(runs[i], runs[i + 1], timeoutMs, &m_keepRunning);
    m_finished = true;
  });
}

CShellCacheRefresh::~CShellCacheRefresh() {
  m_keepRunning = 0;
  if (m_thread.joinable()) m_thread.join();
}
