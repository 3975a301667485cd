#pragma once
// Cases that file permissions decide run as an ordinary user: the tests run as the superuser,
// to whom permissions do not apply. setpriv gives a child uid and gid 4711 and no other group.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <sys/stat.h>
#include <unistd.h>

#include "testsupport.h"

constexpr uid_t kOrdinaryUid = 4711;
constexpr gid_t kOrdinaryGid = 4711;

// Why the ordinary user's cases cannot run here; empty when they can.
inline QString WhyNoOrdinaryUser() {
  if (::geteuid() != 0) return QStringLiteral("only the superuser can run a child as another user");
  if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) return QStringLiteral("setpriv is missing");
  return QString();
}

// True in a process that runs as the ordinary user.
inline bool IsOrdinaryUser() { return ::geteuid() == kOrdinaryUid; }

// Makes `path` (under the sandbox) a folder of the ordinary user's own, mode 0755 without the
// sticky bit, and lets that user reach it: every folder above it up to the sandbox's root gets
// search permission for others (the sandbox is private to the superuser).
inline bool MakeOrdinaryUsersFolder(const QString& path) {
  if (!QDir().mkpath(path)) return false;
  const QString root = QDir(QString::fromStdString(TestSandbox())).absolutePath();
  for (QString folder = QFileInfo(path).absolutePath(); folder.startsWith(root); folder = QFileInfo(folder).absolutePath()) {
    struct stat st {};
    const QByteArray native = QFile::encodeName(folder);
    if (::stat(native.constData(), &st) != 0 || ::chmod(native.constData(), (st.st_mode & 07777) | S_IXOTH) != 0)
      return false;
    if (folder == root) break;
  }
  const QByteArray native = QFile::encodeName(path);
  return ::chown(native.constData(), kOrdinaryUid, kOrdinaryGid) == 0 && ::chmod(native.constData(), 0755) == 0;
}

// An environment whose home, temporary, data, settings and runtime folders are the ordinary
// user's own, in `home` (made here), on the offscreen platform.
inline QProcessEnvironment OrdinaryUserEnvironment(const QString& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  const struct {
    const char* variable;
    const char* folder;
  } folders[] = {{"HOME", ""},
                 {"TMPDIR", "/tmp"},
                 {"XDG_DATA_HOME", "/data"},
                 {"XDG_CONFIG_HOME", "/config"},
                 {"XDG_RUNTIME_DIR", "/run"},
                 {"PELLARO6_PROFILE_ROOT", "/profile"}};
  for (const auto& f : folders) {
    const QString folder = home + QLatin1String(f.folder);
    MakeOrdinaryUsersFolder(folder);
    env.insert(QLatin1String(f.variable), folder);
  }
  ::chmod(QFile::encodeName(home + QStringLiteral("/run")).constData(), 0700);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  return env;
}

// Starts `program` with `args` as the ordinary user, in `env`.
inline void StartAsOrdinaryUser(QProcess& process, const QString& program, const QStringList& args,
                                const QProcessEnvironment& env) {
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=%1").arg(kOrdinaryUid),
                                                        QStringLiteral("--regid=%1").arg(kOrdinaryGid),
                                                        QStringLiteral("--clear-groups"), QStringLiteral("--"), program} +
                                               args);
}

// Runs the current test again in a child of the test program as the ordinary user, with
// `variable` set to `value` (the child's cue and its material), and fails with the child's
// output when the test fails there or did not run.
inline void RunCurrentTestAsOrdinaryUser(const QString& variable, const QString& value, const QString& home) {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const QString filter = QStringLiteral("--gtest_filter=%1.%2").arg(QLatin1String(info->test_suite_name()), QLatin1String(info->name()));
  QProcessEnvironment env = OrdinaryUserEnvironment(home);
  env.insert(variable, value);
  QProcess child;
  StartAsOrdinaryUser(child, QCoreApplication::applicationFilePath(), {filter}, env);
  const bool finished = child.waitForFinished(240000);
  if (!finished) child.kill(), child.waitForFinished();
  const QByteArray out = child.readAll();
  EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
              out.contains("[  PASSED  ] 1 test"))
      << "as uid " << kOrdinaryUid << ":\n"
      << out.constData();
}

// Run by the superuser: makes the two drop folders the ordinary user may write but not list,
// `own`, the user's own at mode 0300, and `shared`, the superuser's at mode 0733; runs the current
// test again as the ordinary user under umask 022 with `variable` naming them as "own:shared".
inline void RunInDropFolders(const QString& variable, const QString& own, const QString& shared, const QString& home) {
  ASSERT_TRUE(MakeOrdinaryUsersFolder(own));
  ASSERT_TRUE(MakeOrdinaryUsersFolder(shared));
  ASSERT_EQ(::chmod(QFile::encodeName(own).constData(), 0300), 0);
  ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), 0, 0), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0733), 0);
  const mode_t mask = ::umask(022);
  RunCurrentTestAsOrdinaryUser(variable, own + u':' + shared, home);
  ::umask(mask);
}

// Run by the superuser: makes `shared`, a folder of the ordinary user's, holding `name`, a file
// of the superuser's that the ordinary user may not write; runs the current test again as the
// ordinary user with `variable` naming the folder; then checks that the file stayed byte for
// byte and that nothing else was left beside it.
inline void RunBesideAnotherUsersProtectedFile(const char* variable, const QString& shared, const QString& home,
                                               const QString& name) {
  const QString file = shared + u'/' + name;
  ASSERT_TRUE(MakeOrdinaryUsersFolder(shared));
  ASSERT_TRUE(WriteAll(file, "root's page"));
  ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
  RunCurrentTestAsOrdinaryUser(QLatin1String(variable), shared, home);
  EXPECT_EQ(ReadAll(file), "root's page");
  EXPECT_EQ(QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{name});
}
