#pragma once
// The calls by which a process writes, syncs, renames, links and removes files, in their order,
// as strace sees them; and this test program run as a child under strace, so that a test can
// check that order or kill the child at any of those calls.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <vector>

// One traced call.
struct TracedCall {
  QByteArray name;  // write, pwrite64, copy_file_range, fsync, fdatasync, rename..., link..., unlink...
  QString file;     // what it works on: the written or synced file, the name moved, linked or removed
  QString to;       // the new name of a rename or a link
  qint64 size = 0;  // bytes asked to be written; 0 for other calls
  qint64 thread = 0;  // the thread that made it (strace -f)
};

// The strace filter for the calls TracedCalls reads.
inline const QString kTracedFileCalls = QStringLiteral(
    "trace=write,pwrite64,copy_file_range,fsync,fdatasync,rename,renameat,renameat2,link,linkat,unlink,unlinkat");

// The calls that touch files in a log of strace -y (which names each descriptor's file after it,
// between angle brackets). Every call of those names is kept, so that a call's place among
// those of its name is its place as strace counts it (for inject=...:when=).
inline std::vector<TracedCall> TracedCalls(const QByteArray& log) {
  static const QRegularExpression line(QStringLiteral(
      R"(^(?:\[pid\s+(\d+)\]\s+|(\d+)\s+)?(write|pwrite64|copy_file_range|fdatasync|fsync|renameat2|renameat|rename|linkat|link|unlinkat|unlink)\((.*)$)"));
  // One argument: a descriptor with its file, AT_FDCWD (with the working folder), or a quoted path.
  static const QRegularExpression argument(
      QStringLiteral(R"re(^\s*(?:-?\d+<(.*?)>|AT_FDCWD(?:<.*?>)?|"((?:[^"\\]|\\.)*)"(?:\.\.\.)?|\[?[^,)\]]*\]?)\s*(?:,|\)))re"));
  std::vector<TracedCall> calls;
  for (const QByteArray& text : log.split('\n')) {
    const QRegularExpressionMatch m = line.match(QString::fromUtf8(text));
    if (!m.hasMatch()) continue;
    // The arguments in order: each is the file it names (empty for other arguments).
    QStringList args;
    QString rest = m.captured(4);
    QList<qint64> numbers;
    for (int k = 0; k < 6 && !rest.isEmpty(); ++k) {
      const QRegularExpressionMatch a = argument.match(rest);
      if (!a.hasMatch()) break;
      args << (a.capturedLength(1) ? a.captured(1) : a.captured(2));
      bool number = false;
      numbers << a.captured(0).trimmed().chopped(1).toLongLong(&number);
      if (!number) numbers.back() = -1;
      rest = rest.mid(a.capturedLength(0));
    }
    TracedCall call{m.captured(3).toUtf8(), {}, {}, 0, (m.captured(1) + m.captured(2)).toLongLong()};
    // A path relative to a folder descriptor is joined to that folder's path.
    auto at = [&](int dir, int name) {
      const QString path = args.value(name);
      return path.startsWith(u'/') || args.value(dir).isEmpty() ? path : args.value(dir) + u'/' + path;
    };
    if (call.name == "write" || call.name == "pwrite64") {
      call.file = args.value(0);
      call.size = numbers.value(2, 0);
    } else if (call.name == "copy_file_range") {
      call.file = args.value(2);
      call.size = numbers.value(4, 0);
    } else if (call.name == "fsync" || call.name == "fdatasync") {
      call.file = args.value(0);
    } else if (call.name == "rename" || call.name == "link") {
      call.file = args.value(0);
      call.to = args.value(1);
    } else if (call.name == "unlink") {
      call.file = args.value(0);
    } else if (call.name == "unlinkat") {
      call.file = at(0, 1);
    } else {  // renameat, renameat2, linkat
      call.file = at(0, 1);
      call.to = at(2, 3);
    }
    calls.push_back(call);
  }
  return calls;
}

// The environment variable that gives a child test its folder.
inline constexpr char kTracedChildVariable[] = "PELLARO6_TRACED_CHILD";

// The folder a child test was started with; empty when it was not started as one (it then
// skips).
inline QString TracedChildFolder() { return QFile::decodeName(qgetenv(kTracedChildVariable)); }

// Runs `program` with `arguments` under strace with `straceArgs` (its output and filter) and
// the variables of `extra` set. The program's exit code; -1 when it was killed or did not end.
inline int RunUnderStrace(const QStringList& straceArgs, const QString& program, const QStringList& arguments,
                          const QProcessEnvironment& extra = {}) {
  QProcess p;
  p.setStandardOutputFile(QProcess::nullDevice());
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The leak checker of a sanitizer build cannot run under ptrace; the traced child skips it.
  const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
  env.insert(QStringLiteral("ASAN_OPTIONS"),
             asan.isEmpty() ? QStringLiteral("detect_leaks=0") : asan + QStringLiteral(":detect_leaks=0"));
  env.insert(extra);
  p.setProcessEnvironment(env);
  p.start(QStringLiteral("strace"), straceArgs + QStringList{QStringLiteral("-f"), QStringLiteral("-qq"), program} + arguments);
  const bool done = p.waitForFinished(120000);
  if (!done) p.kill();
  return done && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Runs the test `test` of this test program as a child under strace, giving it `folder`.
inline int RunChildTestUnderStrace(const QString& test, const QString& folder, const QStringList& straceArgs) {
  QProcessEnvironment env;
  env.insert(QString::fromLatin1(kTracedChildVariable), folder);
  return RunUnderStrace(straceArgs, QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test},
                        env);
}

// The child test `test`, run to its end with its file calls traced. Empty when it failed.
inline std::vector<TracedCall> TraceChildTest(const QString& test, const QString& folder) {
  const QString log = folder + QStringLiteral("/strace.log");
  const int rc = RunChildTestUnderStrace(
      test, folder, {QStringLiteral("-y"), QStringLiteral("-o"), log, QStringLiteral("-e"), kTracedFileCalls});
  QFile file(log);
  const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  file.close();
  QFile::remove(log);
  return rc == 0 ? TracedCalls(bytes) : std::vector<TracedCall>{};
}

// The strace arguments that kill a run as it enters the call `call` of `calls` (a whole run
// traced before): strace counts the calls of a name in each thread on its own.
inline QStringList KillAtArguments(const std::vector<TracedCall>& calls, size_t call) {
  const TracedCall& at = calls[call];
  const long when = std::count_if(calls.begin(), calls.begin() + long(call) + 1,
                                  [&](const TracedCall& c) { return c.name == at.name && c.thread == at.thread; });
  return {QStringLiteral("-o"), QProcess::nullDevice(), QStringLiteral("-e"),
          QStringLiteral("inject=%1:signal=KILL:when=%2").arg(QString::fromLatin1(at.name)).arg(when)};
}

// The child test `test`, killed as it enters the call `call` of `calls`. True when it was
// killed.
inline bool KillChildTestAt(const QString& test, const QString& folder, const std::vector<TracedCall>& calls,
                            size_t call) {
  return call < calls.size() && RunChildTestUnderStrace(test, folder, KillAtArguments(calls, call)) == -1;
}

inline bool IsWriteCall(const TracedCall& c) {
  return c.name == "write" || c.name == "pwrite64" || c.name == "copy_file_range";
}
inline bool IsSyncCall(const TracedCall& c) { return c.name == "fsync" || c.name == "fdatasync"; }
inline bool IsRenameCall(const TracedCall& c) { return c.name.startsWith("rename"); }

// The index of the first call at or after `from` that `match` accepts (-1 when none).
inline int FirstCall(const std::vector<TracedCall>& calls, const std::function<bool(const TracedCall&)>& match,
                     int from = 0) {
  for (int i = std::max(0, from); i < int(calls.size()); ++i)
    if (match(calls[size_t(i)])) return i;
  return -1;
}
// The index of the last call before `before` that `match` accepts (-1 when none).
inline int LastCall(const std::vector<TracedCall>& calls, const std::function<bool(const TracedCall&)>& match,
                    int before = -1) {
  for (int i = (before < 0 ? int(calls.size()) : before) - 1; i >= 0; --i)
    if (match(calls[size_t(i)])) return i;
  return -1;
}

// What a traced replacement of `target` did out of the order in which it lasts through a power
// cut: the file renamed onto `target` (its last rename) is synced after its last write and
// before the rename, and `target`'s folder is synced after the rename and before the first call
// after the rename that `next` accepts (a log line that tells the file as saved, the removal of
// what it replaces). Empty when everything was in order.
inline QStringList ReplacementOutOfOrder(const std::vector<TracedCall>& calls, const QString& target,
                                         const std::function<bool(const TracedCall&)>& next) {
  const int rename = LastCall(calls, [&](const TracedCall& c) { return IsRenameCall(c) && c.to == target; });
  if (rename < 0) return {QStringLiteral("nothing was renamed onto ") + target};
  const QString temp = calls[size_t(rename)].file;
  QStringList faults;
  const int written = LastCall(calls, [&](const TracedCall& c) { return IsWriteCall(c) && c.file == temp; }, rename);
  const int synced = LastCall(calls, [&](const TracedCall& c) { return IsSyncCall(c) && c.file == temp; }, rename);
  if (synced < 0 || synced < written) faults << QStringLiteral("%1 renamed onto %2 before its bytes were synced").arg(temp, target);
  const QString folder = QFileInfo(target).absolutePath();
  const int folderSynced = FirstCall(calls, [&](const TracedCall& c) { return IsSyncCall(c) && c.file == folder; }, rename);
  const int after = FirstCall(calls, next, rename + 1);
  if (folderSynced < 0) faults << QStringLiteral("the folder of %1 not synced after the rename").arg(target);
  else if (after >= 0 && after < folderSynced)
    faults << QStringLiteral("%1 of %2 before the folder of %3 was synced").arg(QString::fromLatin1(calls[size_t(after)].name), calls[size_t(after)].file, target);
  return faults;
}
