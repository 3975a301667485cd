#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSet>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/heldfolder.h"
#include "platform/profile.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/datafolders.h"
#include "settings/installvalues.h"
#include "settings/joblog.h"
#include "dirlisting.h"
#include "otherprocesshold.h"
#include "resourcelimits.h"
#include "endedrun.h"
#include "testsupport.h"

namespace {

QString DataRoot() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Quorvane/Pellaro1.0";
}

void WriteInstallKey(const QList<std::pair<QString, QString>>& values) {
  EXPECT_TRUE(CProfile::DeleteSection(ProfileScope::System, ""));
  for (const auto& [key, value] : values) EXPECT_TRUE(CProfile::WriteString(ProfileScope::System, "", key, value));
}

QList<QByteArray> LinesOf(const QString& path) {
  QList<QByteArray> lines = ReadAll(path).split('\n');
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

}  // namespace

TEST(DataFolders, LayOutTheDataRootAndCreateEachFolder) {
  const QString root = DataRoot();
  struct Case { QString (*get)(); QString path; };
  const Case cases[] = {
      {GetAppDataFolder, root},
      {GetLogFolder, root + "/log/"},
      {GetTemplateFolder, root + "/job/template/"},
      {GetInProgressFolder, root + "/job/inprogress/"},
      {GetLabelFolder, root + "/job/label/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.get(), c.path);
    EXPECT_TRUE(QFileInfo(c.path).isDir()) << c.path.toStdString();
  }
  EXPECT_EQ(GetScannerErrorLogPath(), root + "/log/daiErrorLog.log");
  // Scanned pages go to a folder of this process's own inside the work folder.
  const QString work = GetWorkDirectory();
  EXPECT_EQ(QFileInfo(QDir::cleanPath(work)).absolutePath(), root + "/log/work");
  EXPECT_TRUE(QFileInfo(QDir::cleanPath(work)).fileName().startsWith(QString("p%1-").arg(::getpid())));
  EXPECT_TRUE(QFileInfo(work).isDir());
  EXPECT_EQ(GetWorkDirectory(), work);

  WriteAll(GetTemplateFolder() + "0001.tpl", "x");
  WriteAll(GetTemplateFolder() + "0005.tpl", "x");
  EXPECT_EQ(GetNewTemplatePath(), "0006.tpl");
}

TEST(DataFolders, TemporaryNamesAreFreshAndPrivate) {
  const QString work = GetTempWorkDirectory();
  EXPECT_EQ(QFileInfo(QDir::cleanPath(work)).absolutePath(), QDir::tempPath() + "/QZ6WORK");
  EXPECT_TRUE(QFileInfo(QDir::cleanPath(work)).fileName().startsWith(QString("p%1-").arg(::getpid())));
  for (const QString& folder : {work, QDir::tempPath() + "/QZ6WORK/"}) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder.toStdString();
  }

  const QString a = GetWorkTempFileName();
  const QString b = GetWorkTempFileName();
  EXPECT_NE(a, b);
  for (const QString& name : {a, b}) {
    EXPECT_TRUE(name.startsWith(work + "btemp")) << name.toStdString();
    EXPECT_TRUE(name.endsWith(".tmp"));
    EXPECT_FALSE(QFile::exists(name));  // only the name is handed out
  }

  const QString out = MakeTestDir("multipage");
  const QString page = GetMultipageTempFileName(out + "/plan.tif");
  EXPECT_EQ(QFileInfo(page).absolutePath(), out + "/MULTIPAGETMPplan");
  EXPECT_TRUE(QFileInfo(out + "/MULTIPAGETMPplan").isDir());
  EXPECT_FALSE(QFile::exists(page));
}

TEST(DataFolders, TemporaryWorkFolderHeldBySomeoneElseIsNotUsed) {
  // Names in the shared temporary folder that are links, or folders of another user (as
  // anyone could plant them), are passed over for a folder of this user's own.
  const QString shared = QDir::tempPath() + "/QZ6WORK";
  const QString perUser = shared + "-" + QString::number(::geteuid());
  const QString elsewhere = MakeTestDir("planted");
  auto plantLink = [&](const QString& at) { return QFile::link(elsewhere, at); };
  auto plantForeignFolder = [&](const QString& at) {
    // Only the superuser can give a folder away; others test the links alone.
    return ::geteuid() == 0 && QDir().mkpath(at) && ::chown(QFile::encodeName(at).constData(), 65534, 65534) == 0 &&
           ::chmod(QFile::encodeName(at).constData(), 0777) == 0;
  };
  for (const auto& plant : {std::function<bool(const QString&)>(plantLink), std::function<bool(const QString&)>(plantForeignFolder)}) {
    for (const QString& at : {shared, perUser}) {
      QFile::remove(at);
      QDir(at).removeRecursively();
    }
    if (!plant(shared) || !plant(perUser)) continue;
    const QString work = GetTempWorkDirectory();
    EXPECT_FALSE(work.startsWith(shared + "/"));
    EXPECT_FALSE(work.startsWith(perUser + "/"));
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(work).constData(), &st), 0) << work.toStdString();
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_TRUE(GetWorkTempFileName().startsWith(work));
  }
  for (const QString& at : {shared, perUser}) {
    QFile::remove(at);
    QDir(at).removeRecursively();
  }
}

// Every process works in a folder of its own inside the shared work folders. A start takes
// away what ended processes left (their folders, by their ledgers), never the folder of a
// process that still runs, nor its own, nor loose files for their names.
TEST(DataFolders, StartRemovesOnlyWhatEndedProcessesLeft) {
  const QString own = GetTempWorkDirectory();
  const QString ownScan = GetWorkDirectory();
  ASSERT_TRUE(WriteAll(own + "pdfpages1.tif", "mine"));
  ASSERT_TRUE(WriteAll(ownScan + "qz1.tif", "page"));
  struct Base {
    QString path;
    std::unique_ptr<CHeldFolder> running;  // another process's, as this one holds it
    QString ended;
  };
  std::vector<Base> bases;
  for (const QString& path : {QFileInfo(QDir::cleanPath(own)).absolutePath(), QFileInfo(QDir::cleanPath(ownScan)).absolutePath()}) {
    Base b{path, CHeldFolder::Make(path, "p4194304-"), {}};
    ASSERT_TRUE(b.running);
    ASSERT_TRUE(WriteAll(b.running->Path() + "/qz6xdw1.tif", "running"));
    // A process that was killed: its folder, with files and a subfolder, is held by no one.
    b.ended = InEndedRun(GetMadeLedgerFolder(), [&] {
      auto ended = CHeldFolder::Make(path, "p4194305-", true);
      return ended ? ended->Path() : QString();
    });
    ASSERT_FALSE(b.ended.isEmpty());
    ASSERT_TRUE(QDir().mkpath(b.ended + "/thumbs"));
    ASSERT_TRUE(WriteAll(b.ended + "/thumbs/thumb1.bmp", "x"));
    ASSERT_TRUE(WriteAll(b.ended + "/btemp1.tmp.tif", "x"));
    // Loose files of the names the program gives them (a page, a claimed temporary name): no
    // ledger names them.
    ASSERT_TRUE(WriteAll(path + "/qz20250101120000000.tif", "loose"));
    ASSERT_TRUE(WriteAll(path + "/btemp1a2b3c.tmp.tif", "loose"));
    bases.push_back(std::move(b));
  }

  RemoveAbandonedWorkFolders();
  for (const Base& b : bases) {
    SCOPED_TRACE(b.path.toStdString());
    EXPECT_FALSE(QFileInfo::exists(b.ended));
    EXPECT_EQ(ReadAll(b.path + "/qz20250101120000000.tif"), QByteArray("loose"));
    EXPECT_EQ(ReadAll(b.path + "/btemp1a2b3c.tmp.tif"), QByteArray("loose"));
    EXPECT_EQ(ReadAll(b.running->Path() + "/qz6xdw1.tif"), QByteArray("running"));
  }
  EXPECT_EQ(ReadAll(own + "pdfpages1.tif"), QByteArray("mine"));
  EXPECT_EQ(ReadAll(ownScan + "qz1.tif"), QByteArray("page"));
  EXPECT_EQ(GetTempWorkDirectory(), own);

  // A folder of its own that someone took away is made anew.
  ASSERT_TRUE(QDir(own).removeRecursively());
  const QString again = GetTempWorkDirectory();
  EXPECT_NE(again, own);
  EXPECT_TRUE(QFileInfo(again).isDir());
  for (Base& b : bases) b.running->Remove();
}

// The scan work folder a link to a folder of the user's (a work space moved to a larger disk),
// with the user's own files, folders and links in it beside what processes of the program left:
// a start takes away only what ended processes made there, and follows no link.
TEST(DataFolders, StartCleansALinkedWorkFolderOfOnlyWhatTheProgramMade) {
  const QString data = MakeTestDir("linked-data");
  const QString space = MakeTestDir("linked-space");  // where the work folder links to
  const QString outside = MakeTestDir("linked-outside");
  ASSERT_TRUE(QDir().mkpath(data + "/Quorvane/Pellaro1.0/log"));
  ASSERT_TRUE(QFile::link(space, data + "/Quorvane/Pellaro1.0/log/work"));
  ASSERT_TRUE(WriteAll(outside + "/plan.tif", "outside the work folder"));
  std::unique_ptr<COtherProcessHold> running;
  enum Kind { File, Folder, PrivateFolder, Link, StaleOwn, HeldOwn };
  const struct Case {
    const char* what;
    Kind kind;
    const char* name;
    bool stays;
  } cases[] = {
      {"a user's file", File, "notes.txt", true},
      {"a user's hidden file", File, ".settings", true},
      {"a user's file named like nothing of the program's", File, "qz6left.tif", true},
      {"a user's folder with files", Folder, "drawings", true},
      {"a user's folder closed to others, held by no one", PrivateFolder, "archive", true},
      {"a user's folder named like a process's", PrivateFolder, "p2024-myproj", true},
      {"a user's file named like a claimed temporary name", File, "btemp12.tmp.mine", true},
      {"a user's file named like a page", File, "qz20240101010101010.tif", true},
      {"a link to a folder outside", Link, "elsewhere", true},
      {"a link named as a process's folder", Link, "p4194306-abcdef", true},
      {"a folder of an ended process, a link to the outside in it", StaleOwn, "p4194305-", false},
      {"a folder of a running process", HeldOwn, "p4194304-", true},
      {"a file named like the write probe", File, "wrtemp1k2j3.tmp", true},
  };
  QStringList gone;  // the paths (under the work folder) that must go
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QString path = space + u'/' + QLatin1String(c.name);
    switch (c.kind) {
      case File: ASSERT_TRUE(WriteAll(path, QByteArray("bytes of ") + c.what)); break;
      case Folder: case PrivateFolder:
        ASSERT_TRUE(QDir().mkpath(path + "/sub"));
        ASSERT_TRUE(WriteAll(path + "/sub/page.tif", c.what));
        if (c.kind == PrivateFolder) ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0700), 0);
        break;
      case Link: ASSERT_TRUE(QFile::link(outside, path)); break;
      case StaleOwn: case HeldOwn: {
        path = InEndedRun(data + "/Quorvane/Pellaro1.0/made", [&] {
          auto made = CHeldFolder::Make(space, QLatin1String(c.name), true);
          return made ? made->Path() : QString();
        });  // a process that was killed
        ASSERT_FALSE(path.isEmpty());
        ASSERT_TRUE(QDir().mkpath(path + "/thumbs"));
        ASSERT_TRUE(WriteAll(path + "/thumbs/thumb1.bmp", "x"));
        ASSERT_TRUE(WriteAll(path + "/qz20250101120000001.tif", "page"));
        ASSERT_TRUE(QFile::link(outside, path + "/elsewhere"));
        if (c.kind == HeldOwn) {
          running = std::make_unique<COtherProcessHold>(path);
          ASSERT_TRUE(running->Held());
        }
        break;
      }
    }
    if (!c.stays) gone << QFileInfo(path).fileName();
  }
  QStringList expected;
  for (const QString& entry : TreeListing(space))
    if (!gone.contains(entry.section(u'/', 0, 0).section(u'|', 0, 0))) expected << entry;
  const QStringList outsideBefore = TreeListing(outside);

  const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", QFile::encodeName(data));
  RemoveAbandonedWorkFolders();
  qputenv("XDG_DATA_HOME", dataHome);

  EXPECT_TRUE(QFileInfo(data + "/Quorvane/Pellaro1.0/log/work").isSymLink());
  EXPECT_EQ(TreeListing(space).join(u'\n').toStdString(), expected.join(u'\n').toStdString());
  EXPECT_EQ(TreeListing(outside).join(u'\n').toStdString(), outsideBefore.join(u'\n').toStdString());
}

TEST(DataFolders, TimestampNamesNeverRepeat) {
  const QString dir = MakeTestDir("stamps") + "/new";
  const QRegularExpression form("^qz[0-9]{17}$");
  std::vector<QStringList> names(4);
  std::vector<std::thread> threads;
  for (auto& list : names)
    threads.emplace_back([&list, dir] {
      for (int i = 0; i < 10; ++i) list << MakeTimestampFileName(dir);
    });
  for (auto& t : threads) t.join();
  QSet<QString> all;
  for (const auto& list : names)
    for (const QString& name : list) {
      EXPECT_EQ(QFileInfo(name).absolutePath(), dir);
      EXPECT_TRUE(form.match(QFileInfo(name).fileName()).hasMatch()) << name.toStdString();
      all.insert(name);
    }
  EXPECT_EQ(all.size(), 40);
  // A name that is taken is not handed out.
  const QString taken = MakeTimestampFileName(dir);
  WriteAll(taken, "x");
  EXPECT_NE(MakeTimestampFileName(dir), taken);
}

TEST(InstallValues, ReadsTheInstallationKeyWithItsRules) {
  struct Case {
    QList<std::pair<QString, QString>> values;
    int margin, enterKey, logLevel, csvOption;
  };
  const Case cases[] = {
      {{{"sheetsizeMargin", "0"}}, 1, 0, 0, 0},
      {{{"sheetsizeMargin", "-4"}}, 1, 0, 0, 0},
      {{{"sheetsizeMargin", "31"}}, 30, 0, 0, 0},
      {{{"sheetsizeMargin", "abc"}}, 1, 0, 0, 0},
      {{{"sheetsizeMargin", " 12mm"}}, 12, 0, 0, 0},
      {{{"sheetsizeMargin", "99999999999999"}}, 30, 0, 0, 0},
      {{{"usbiflog", "2"}}, 5, 0, 2, 0},
      {{{"OnPreviewEnterKeyForSave", "2"}, {"openPrefWithCSVoption", "12"}}, 5, 1, 0, 12},
      {{{"OnPreviewEnterKeyForSave", "0"}, {"usbiflog", "x1"}}, 5, 0, 0, 0},
  };
  for (const auto& c : cases) {
    WriteInstallKey(c.values);
    LoadInstallSettings();
    const auto v = InstallValues();
    EXPECT_EQ(v->nSheetSizeMargin, c.margin) << c.values.first().second.toStdString();
    EXPECT_EQ(v->bPreviewEnterKeyForSave, c.enterKey);
    EXPECT_EQ(v->nDaiLogLevel, c.logLevel);
    EXPECT_EQ(v->nOpenPrefWithCsvOption, c.csvOption);
    EXPECT_EQ(v->bXdwInitiallyAvailable, 1);
  }
}

TEST(InstallValues, SnapshotsSurviveReloadsAndAMissingKey) {
  WriteInstallKey({{"installpath", "/opt/pellaro6"}, {"sheetsizeMargin", "7"}});
  LoadInstallSettings();
  const auto before = InstallValues();
  EXPECT_EQ(GetInstallPath(), "/opt/pellaro6");
  EXPECT_EQ(GetToolsFolder(), "/opt/pellaro6/tools");

  // The snapshot a reader holds does not change under it.
  WriteInstallKey({{"installpath", "/srv/p6"}});
  LoadInstallSettings();
  EXPECT_EQ(before->installPath, "/opt/pellaro6");
  EXPECT_EQ(before->nSheetSizeMargin, 7);
  EXPECT_EQ(InstallValues()->installPath, "/srv/p6");
  EXPECT_EQ(InstallValues()->nSheetSizeMargin, 5);

  // Without the key every value stays as it was.
  EXPECT_TRUE(CProfile::DeleteSection(ProfileScope::System, ""));
  LoadInstallSettings();
  EXPECT_EQ(GetInstallPath(), "/srv/p6");

  SetOpenPrefWithCsvOption(3);
  EXPECT_EQ(InstallValues()->nOpenPrefWithCsvOption, 3);
  EXPECT_EQ(InstallValues()->installPath, "/srv/p6");
}

// Readings of a store that has not changed may be skipped; every change is still seen, also one
// that keeps the size, and one made right after a reading.
TEST(InstallValues, EveryChangeOfTheStoreIsSeen) {
  const QByteArray store = QFile::encodeName(CProfile::StorePath(ProfileScope::System));
  auto age = [&] {  // an hour old: trusted to be unchanged while its time stays
    const timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, store.constData(), old, 0), 0);
  };
  WriteInstallKey({{"usbiflog", "1"}});
  age();
  LoadInstallSettings();
  LoadInstallSettings();
  EXPECT_EQ(InstallValues()->nDaiLogLevel, 1);
  WriteInstallKey({{"usbiflog", "2"}});  // same size, a new time
  LoadInstallSettings();
  EXPECT_EQ(InstallValues()->nDaiLogLevel, 2);
  WriteInstallKey({{"usbiflog", "3"}});  // right after the reading
  LoadInstallSettings();
  EXPECT_EQ(InstallValues()->nDaiLogLevel, 3);
  WriteInstallKey({{"usbiflog", "0"}, {"sheetsizeMargin", "8"}});
  age();
  LoadInstallSettings();
  EXPECT_EQ(InstallValues()->nDaiLogLevel, 0);
  EXPECT_EQ(InstallValues()->nSheetSizeMargin, 8);
  SetOpenPrefWithCsvOption(4);  // the next reading takes the store's value again
  LoadInstallSettings();
  EXPECT_EQ(InstallValues()->nOpenPrefWithCsvOption, 0);
}

TEST(InstallValues, TheInstallStepWritesWhatAFreshInstallationNeeds) {
  const QString program = BinDir() + "/pellaro6-installvalues";
  ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
  const QString store = MakeTestDir("installstore");
  const QString prefix = MakeTestDir("prefix") + "/./inst";

  QProcess run;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("PELLARO6_PROFILE_ROOT", store);
  run.setProcessEnvironment(env);
  // An operator's tuning from an earlier installation survives.
  CProfile::SetRoot(store);
  EXPECT_TRUE(CProfile::WriteString(ProfileScope::System, "", "sheetsizeMargin", "9"));
  run.start(program, {prefix});
  ASSERT_TRUE(run.waitForFinished(30000));
  EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();

  LoadInstallSettings();
  const auto v = InstallValues();
  CProfile::SetRoot(QString());
  EXPECT_EQ(v->installPath, QDir::cleanPath(prefix));
  EXPECT_EQ(v->nSheetSizeMargin, 9);
  EXPECT_EQ(v->nDaiLogLevel, 0);
  EXPECT_EQ(v->bXdwInitiallyAvailable, 1);

  QProcess usage;
  usage.start(program, {});
  ASSERT_TRUE(usage.waitForFinished(30000));
  EXPECT_EQ(usage.exitCode(), 2);
}

TEST(InstallValues, EachInstallationKeepsItsValuesInItsOwnFolder) {
  const QString program = BinDir() + "/pellaro6-installvalues";
  // Without a profile root, as an ordinary install runs: the system folders must stay untouched.
  const QString systemFolders = MakeTestDir("systemxdg");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("PELLARO6_PROFILE_ROOT");
  env.insert("XDG_CONFIG_DIRS", systemFolders);
  auto install = [&](const QString& prefix) {
    QProcess run;
    run.setProcessEnvironment(env);
    run.start(program, {prefix});
    EXPECT_TRUE(run.waitForFinished(30000));
    EXPECT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
  };
  auto stored = [](const QString& prefix, const QString& key) {
    return QSettings(CProfile::InstallationStorePath(prefix), QSettings::IniFormat).value("1.1/" + key).toString();
  };
  const QString first = MakeTestDir("installA");
  const QString second = MakeTestDir("installB");
  install(first);
  install(second);
  EXPECT_TRUE(QDir(systemFolders).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
  EXPECT_EQ(stored(first, "installpath"), first);
  EXPECT_EQ(stored(second, "installpath"), second);
  // A reinstall reads the values of its own installation: the operator's tuning survives.
  QSettings(CProfile::InstallationStorePath(first), QSettings::IniFormat).setValue("1.1/sheetsizeMargin", "9");
  install(first);
  EXPECT_EQ(stored(first, "sheetsizeMargin"), "9");
  EXPECT_EQ(stored(second, "sheetsizeMargin"), "5");

  // A program of an installation reads that installation's values.
  const QByteArray root = qgetenv("PELLARO6_PROFILE_ROOT");
  qunsetenv("PELLARO6_PROFILE_ROOT");
  CProfile::SetInstallationPrefix(second);
  LoadInstallSettings();
  const auto v = InstallValues();
  CProfile::SetInstallationPrefix(QString());
  qputenv("PELLARO6_PROFILE_ROOT", root);
  EXPECT_EQ(v->installPath, second);
  EXPECT_EQ(v->nSheetSizeMargin, 5);
}

// Each test starts without job logs: other tests of this program write to them too.
class JobLog : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString log = GetLogFolder();
    for (const char* name : {"joblog1.log", "joblog2.log", "csvjob.log"}) {
      QFile::remove(log + name);
      QDir(log + name).removeRecursively();
    }
  }
};

TEST_F(JobLog, RollsOverPastItsLimit) {
  const QString log = GetLogFolder();
  const QString current = log + "joblog1.log";
  const QString older = log + "joblog2.log";
  WriteAll(older, "older part\r\n");
  WriteAll(current, QByteArray(kJobLogRollOverBytes, 'a'));
  WriteJobLog("at the limit");  // exactly 8192 bytes: appended to
  EXPECT_EQ(ReadAll(older), QByteArray("older part\r\n"));
  EXPECT_TRUE(ReadAll(current).endsWith("  at the limit\r\n"));

  WriteJobLog("表 moves on");  // now over the limit: rolled over first
  EXPECT_TRUE(ReadAll(older).endsWith("  at the limit\r\n"));
  const QByteArray fresh = ReadAll(current);
  const QRegularExpression form("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d  (.*)\r\n$");
  const auto m = form.match(cp932::Decode(fresh));
  ASSERT_TRUE(m.hasMatch()) << fresh.toStdString();
  EXPECT_EQ(m.captured(1), "表 moves on");

  WriteCsvJobLog("job\tcolumn");
  const QRegularExpression csvForm("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\tjob\tcolumn\r\n$");
  EXPECT_TRUE(csvForm.match(QString::fromLatin1(ReadAll(log + "csvjob.log"))).hasMatch());
}

TEST_F(JobLog, ConcurrentWritersLoseAndMixNoLine) {
  const QString log = GetLogFolder();
  // Start just under the limit, so that exactly one roll-over happens among the writers.
  WriteAll(log + "joblog1.log", QByteArray(8100 - 2, 'p') + "\r\n");
  constexpr int kThreads = 8;
  constexpr int kLines = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        WriteJobLog(QString("writer %1 line %2 ソ").arg(t).arg(i, 2, 10, QChar('0')));
        WriteCsvJobLog(QString("writer %1 line %2").arg(t).arg(i));
      }
    });
  for (auto& th : threads) th.join();

  const QRegularExpression form("^\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d  writer (\\d) line (\\d\\d) ソ\r$");
  QSet<QString> seen;
  for (const QString& part : {log + "joblog2.log", log + "joblog1.log"})
    for (const QByteArray& line : LinesOf(part)) {
      if (line.startsWith("ppp")) continue;
      const auto m = form.match(cp932::Decode(line));
      ASSERT_TRUE(m.hasMatch()) << line.toStdString();
      seen.insert(m.captured(1) + "/" + m.captured(2));
    }
  EXPECT_EQ(seen.size(), kThreads * kLines);
  EXPECT_EQ(LinesOf(log + "csvjob.log").size(), kThreads * kLines);
}

// A link at a job log's name, to a file elsewhere or to none, is replaced by the log; the file
// it pointed at is never written nor made.
TEST_F(JobLog, ALinkAtALogsNameIsReplacedNeverWrittenThrough) {
  const QString log = GetLogFolder();
  const QString outside = MakeTestDir("joblog-outside");
  const QString target = outside + "/target.txt", missing = outside + "/missing.txt";
  const struct {
    const char* name;
    void (*write)(const QString&);
  } logs[] = {{"joblog1.log", &WriteJobLog}, {"csvjob.log", &WriteCsvJobLog}};
  for (const auto& l : logs) {
    for (const bool dangling : {false, true}) {
      SCOPED_TRACE(std::string(l.name) + (dangling ? ", dangling" : ", to a file outside"));
      const QString path = log + l.name;
      QFile::remove(path);
      ASSERT_TRUE(WriteAll(target, "someone's file\n"));
      ASSERT_TRUE(QFile::link(dangling ? missing : target, path));
      l.write("the line");
      EXPECT_EQ(ReadAll(target), QByteArray("someone's file\n"));
      EXPECT_FALSE(QFileInfo::exists(missing));
      EXPECT_FALSE(QFileInfo(path).isSymLink());
      EXPECT_TRUE(ReadAll(path).endsWith("the line\r\n")) << ReadAll(path).constData();
    }
  }
}

// The volume fills in the middle of a line: the log keeps only whole lines, and the first line
// written once there is room again starts on a line of its own.
TEST_F(JobLog, ALineThatDoesNotFitLeavesTheLogAsItWas) {
  const QString log = GetLogFolder();
  const struct {
    const char* name;
    void (*write)(const QString&);
  } logs[] = {{"joblog1.log", &WriteJobLog}, {"csvjob.log", &WriteCsvJobLog}};
  for (const auto& l : logs) {
    SCOPED_TRACE(l.name);
    const QString path = log + l.name;
    const QByteArray before = "an earlier line\r\n";
    ASSERT_TRUE(WriteAll(path, before));
    {
      const CScopedFileSizeLimit full(before.size() + 10);  // room for the time stamp's start only
      l.write("a line the volume cannot take");
      l.write("nor this one");
    }
    EXPECT_EQ(ReadAll(path), before);
    l.write("room again");
    const QList<QByteArray> lines = LinesOf(path);
    ASSERT_EQ(lines.size(), 2) << ReadAll(path).constData();
    EXPECT_EQ(lines[0], "an earlier line\r");
    EXPECT_TRUE(lines[1].endsWith("room again\r")) << lines[1].constData();
    EXPECT_TRUE(lines[1].startsWith("20")) << lines[1].constData();  // its own time stamp first
  }
}

TEST_F(JobLog, ARollOverThatFailsKeepsTheLine) {
  const QString log = GetLogFolder();
  // The older part's name is taken by a folder: the move fails, the line goes to the long part.
  QDir().mkpath(log + "joblog2.log/x");
  WriteAll(log + "joblog1.log", QByteArray(kJobLogRollOverBytes + 1, 'a'));
  WriteJobLog("kept");
  const QByteArray current = ReadAll(log + "joblog1.log");
  EXPECT_EQ(current.size(), kJobLogRollOverBytes + 1 + 21 + 6);
  EXPECT_TRUE(current.endsWith("  kept\r\n"));
  QDir(log + "joblog2.log").removeRecursively();
}
