#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QStringList>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <future>
#include <optional>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dirlisting.h"
#include "platform/codepage.h"
#include "platform/profile.h"
#include "platform/regularfile.h"
#include "platform/safefile.h"
#include "platform/shellfiletypes.h"
#include "platform/uiservices.h"
#include "platform/xdgenvironment.h"
#include "resources/stringtable.h"
#include "testsupport.h"

TEST(CodePage, RoundTripsTheCharactersWhoseTrailByteIsABackslash) {
  // 表 is 95 5C and ～ is 81 60 in code page 932.
  const QString text = QStringLiteral("図面表～A");
  const QByteArray bytes = cp932::Encode(text);
  EXPECT_EQ(bytes, QByteArray("\x90\x7D\x96\xCA\x95\x5C\x81\x60" "A", 9));
  EXPECT_EQ(cp932::Decode(bytes), text);
  EXPECT_EQ(cp932::ByteLength(text), 9);
}

TEST(CodePage, EachCallStandsAlone) {
  // The converters are kept between calls: a lead byte or a high surrogate left at the end of
  // one call must not reach the next.
  EXPECT_TRUE(cp932::Decode(QByteArray("A\x95", 2)).startsWith(u'A'));
  EXPECT_EQ(cp932::Decode(QByteArray("\x5C\x95\x5C")), QStringLiteral("\\表"));
  EXPECT_EQ(cp932::Decode(QByteArray("~b")), QStringLiteral("~b"));
  cp932::Encode(QString(QChar(0xD83D)));
  EXPECT_EQ(cp932::Encode(QStringLiteral("表~")), QByteArray("\x95\x5C~"));
  EXPECT_EQ(cp932::Encode(QStringLiteral("\\~")), QByteArray("\x5C~"));
  EXPECT_TRUE(cp932::Decode(QByteArray()).isEmpty());
}

// Every byte the code page cannot decode reads as U+FFFD, never as a control code; the ASCII
// codes, control codes included, are themselves both ways.
TEST(CodePage, UndecodableBytesBecomeTheReplacementCharacter) {
  const QString r(QChar(0xFFFD));
  struct Case { QByteArray bytes; QString text; };
  const Case cases[] = {
      {QByteArray("a\xA0z"), "a" + r + "z"},          // no character
      {QByteArray("a\x80z"), "a" + r + "z"},
      {QByteArray("a\xFDz"), "a" + r + "z"},
      {QByteArray("a\x81 z"), "a" + r + " z"},         // a lead byte without its trail byte
      {QByteArray("a\x95"), "a" + r},                  // a lead byte at the end
      {QByteArray("a\x85\x40z"), "a" + r + "z"},      // a well-formed but unmapped pair
      {QByteArray("\xB1\x95\x5C"), QStringLiteral("ｱ表")},
      {QByteArray("x\x1Ay\x1Cz\x7F", 6), QStringLiteral("x_y_z_").replace(1, 1, QChar(0x1A)).replace(3, 1, QChar(0x1C)).replace(5, 1, QChar(0x7F))},
  };
  for (const Case& c : cases) EXPECT_EQ(cp932::Decode(c.bytes), c.text) << c.bytes.toHex().constData();
  EXPECT_EQ(cp932::Encode(QString(QChar(0x1A)) + QChar(0x1C) + QChar(0x7F) + QStringLiteral("表")),
            QByteArray("\x1A\x1C\x7F\x95\x5C"));
  EXPECT_FALSE(cp932::CanCarry("a" + r));
  // A full field cut inside a character keeps what stands before the cut.
  const char cut[3] = {'a', '\x95', '\x5C'};
  EXPECT_EQ(cp932::ReadField(cut, 2), QStringLiteral("a"));
  EXPECT_EQ(cp932::ReadField(cut, 3), QStringLiteral("a表"));
}

// Names from logs and lists are opened only when they are regular files; the test opens none.
TEST(SafeFile, OnlyReadableRegularFilesCount) {
  const QString dir = MakeTestDir(QStringLiteral("regular"));
  ASSERT_TRUE(WriteAll(dir + QStringLiteral("/f.tif"), "x"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(dir + QStringLiteral("/p.tif")).constData(), 0600), 0);
  ASSERT_TRUE(QFile::link(dir + QStringLiteral("/f.tif"), dir + QStringLiteral("/l.tif")));
  ASSERT_TRUE(QFile::link(dir + QStringLiteral("/p.tif"), dir + QStringLiteral("/lp.tif")));
  EXPECT_TRUE(IsReadableRegularFile(dir + QStringLiteral("/f.tif")));
  EXPECT_TRUE(IsReadableRegularFile(dir + QStringLiteral("/l.tif")));
  EXPECT_FALSE(IsReadableRegularFile(dir + QStringLiteral("/p.tif")));
  EXPECT_FALSE(IsReadableRegularFile(dir + QStringLiteral("/lp.tif")));
  EXPECT_FALSE(IsReadableRegularFile(dir));
  EXPECT_FALSE(IsReadableRegularFile(dir + QStringLiteral("/missing.tif")));
  EXPECT_FALSE(IsReadableRegularFile(QString()));
  EXPECT_FALSE(IsReadableRegularFile(QStringLiteral("/dev/null")));
}

namespace {

// Runs `open` on a thread of its own and gives its result, or nullopt when it was still blocked
// after thirty seconds; the pipes it may wait on are then given writers until it ends.
std::optional<bool> OpensWithoutBlocking(const std::function<bool()>& open, const QStringList& pipes) {
  auto result = std::async(std::launch::async, open);
  if (result.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return result.get();
  // A writer that comes and goes lets a blocked open through and ends its read.
  while (result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    for (const QString& pipe : pipes) {
      const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
  }
  return std::nullopt;
}

}  // namespace

// Names a user or the environment gives are opened only as regular files, and the open never
// waits on a pipe in a file's place, whatever the mode.
TEST(RegularFile, OpensOnlyRegularFilesAndNeverBlocks) {
  const QString dir = MakeTestDir(QStringLiteral("regularopen"));
  const QString file = dir + QStringLiteral("/f.tif"), pipe = dir + QStringLiteral("/p.tif");
  ASSERT_TRUE(WriteAll(file, "content"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  ASSERT_TRUE(QFile::link(file, dir + QStringLiteral("/l.tif")));
  ASSERT_TRUE(QFile::link(pipe, dir + QStringLiteral("/lp.tif")));
  ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/d.tif")));
  struct Case {
    const char* name;
    bool opens;
  } cases[] = {{"/f.tif", true}, {"/l.tif", true}, {"/p.tif", false}, {"/lp.tif", false}, {"/d.tif", false}, {"/none.tif", false}};
  for (const Case& c : cases) {
    const QString path = dir + QLatin1String(c.name);
    for (const QIODevice::OpenMode mode : {QIODevice::OpenMode(QIODevice::ReadOnly), QIODevice::ReadWrite | QIODevice::ExistingOnly,
                                           QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly}) {
      SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(int(mode)));
      QFile opened(path);
      const auto result = OpensWithoutBlocking([&] { return OpenRegularFile(opened, mode); }, {pipe});
      ASSERT_TRUE(result.has_value()) << "blocked";
      EXPECT_EQ(*result, c.opens);
      EXPECT_EQ(opened.isOpen(), c.opens);
      if (c.opens && (mode & QIODevice::ReadOnly)) {
        EXPECT_EQ(opened.readAll(), QByteArray("content"));
      }
    }
    const auto read = OpensWithoutBlocking([&] { return ReadRegularFile(path).has_value(); }, {pipe});
    ASSERT_TRUE(read.has_value()) << c.name << " blocked";
    EXPECT_EQ(*read, c.opens) << c.name;
    const auto stream = OpensWithoutBlocking([&] {
      std::FILE* f = OpenRegularFileForReading(path);
      if (f) std::fclose(f);
      return f != nullptr;
    }, {pipe});
    ASSERT_TRUE(stream.has_value()) << c.name << " blocked";
    EXPECT_EQ(*stream, c.opens) << c.name;
  }
  // A pipe that has a reader is not written through either.
  const int reader = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  QFile through(pipe);
  EXPECT_FALSE(OpenRegularFile(through, QIODevice::WriteOnly | QIODevice::Append));
  ::close(reader);
  // A missing file is created by a write mode, as QFile would; a limit refuses a longer file.
  QFile created(dir + QStringLiteral("/new.log"));
  EXPECT_TRUE(OpenRegularFile(created, QIODevice::WriteOnly | QIODevice::Append));
  EXPECT_EQ(ReadRegularFile(file, 7), QByteArray("content"));
  EXPECT_EQ(ReadRegularFile(file, 6), std::nullopt);
}

// A store whose name is a pipe or a folder is never opened: nothing waits on the pipe, reads
// give their defaults, writes fail and nothing is written through the name or beside it. The
// other scope goes on. Each place a store can be: the profile root's two files, Qt's user
// configuration file and an installation's store.
TEST(Profile, AStoreThatIsNoRegularFileIsNeverOpenedNorWritten) {
  const QByteArray rootVariable = qgetenv("PELLARO6_PROFILE_ROOT");
  const auto restore = qScopeGuard([&] {
    qputenv("PELLARO6_PROFILE_ROOT", rootVariable);
    CProfile::SetRoot(QString());
    CProfile::SetInstallationPrefix(QString());
  });
  const QString root = MakeTestDir(QStringLiteral("store-root"));
  const QString prefix = MakeTestDir(QStringLiteral("store-prefix"));
  struct Case {
    const char* what;
    ProfileScope scope;
    bool useRoot;
  } cases[] = {{"user.ini", ProfileScope::User, true},
               {"system.ini", ProfileScope::System, true},
               {"the user configuration file", ProfileScope::User, false},
               {"the installation's store", ProfileScope::System, false}};
  for (const Case& c : cases) {
    if (c.useRoot) {
      CProfile::SetRoot(root);
    } else {
      CProfile::SetRoot(QString());
      qunsetenv("PELLARO6_PROFILE_ROOT");
      CProfile::SetInstallationPrefix(prefix);
    }
    const QString store = CProfile::StorePath(c.scope);
    const ProfileScope other = c.scope == ProfileScope::User ? ProfileScope::System : ProfileScope::User;
    if (!c.useRoot && c.scope == ProfileScope::User) {
      // The file Qt's settings keep the user scope in.
      EXPECT_EQ(store, QSettings(QSettings::IniFormat, QSettings::UserScope, "Quorvane", "Pellaro v1.1").fileName());
    }
    for (const bool pipe : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (pipe ? " as a pipe" : " as a folder"));
      const QString folder = QFileInfo(store).absolutePath();
      QDir(folder).removeRecursively();
      ASSERT_TRUE(QDir().mkpath(pipe ? folder : store));
      if (pipe) ASSERT_EQ(::mkfifo(QFile::encodeName(store).constData(), 0600), 0);
      const QStringList before = Listing(folder);
      EXPECT_EQ(CProfile::UnusableStore(), store);

      const auto read = OpensWithoutBlocking([&] { return CProfile::GetInt(c.scope, "Settings", "RELEASE_TIME", 7) == 7 &&
                                                          CProfile::GetString(c.scope, "", "installpath", "none") == "none" &&
                                                          !CProfile::GetBinary(c.scope, "Settings", "thumbnailSize") &&
                                                          !CProfile::HasValue(c.scope, "Settings", "RELEASE_TIME") &&
                                                          CProfile::Keys(c.scope, "Settings").isEmpty(); },
                                             {store});
      ASSERT_TRUE(read.has_value()) << "blocked";
      EXPECT_TRUE(*read);
      const auto written = OpensWithoutBlocking([&] {
        CProfileWriter writer(c.scope);
        writer.WriteInt("Settings", "RELEASE_TIME", 12);
        return CProfile::WriteInt(c.scope, "Settings", "RELEASE_TIME", 12) ||
               CProfile::WriteBinary(c.scope, "Settings", "thumbnailSize", "ab") ||
               CProfile::DeleteValue(c.scope, "Settings", "RELEASE_TIME") ||
               CProfile::DeleteSection(c.scope, "Settings") || writer.Commit();
      }, {store});
      ASSERT_TRUE(written.has_value()) << "blocked";
      EXPECT_FALSE(*written);
      EXPECT_EQ(Listing(folder), before);
      EXPECT_EQ(CProfile::StorePath(c.scope), store);

      // The other scope is no part of it.
      EXPECT_TRUE(CProfile::WriteInt(other, "Settings", "kept", 3));
      EXPECT_EQ(CProfile::GetInt(other, "Settings", "kept", 0), 3);
      QDir(folder).removeRecursively();
      EXPECT_EQ(CProfile::UnusableStore(), QString());
    }
  }
}

// Logs and lists are appended to only in a regular file of their own: a link at the name (to a
// file elsewhere, or dangling) is replaced by a new file when the log may be made, and refused
// when only an existing one may be opened; its target is never written nor made.
TEST(RegularFile, AppendsNeverThroughALink) {
  const QString dir = MakeTestDir(QStringLiteral("append"));
  const QString outside = MakeTestDir(QStringLiteral("append-outside"));
  const QString target = outside + "/target.txt", missing = outside + "/missing.txt";
  struct Case {
    const char* name;
    bool create;
    bool opens;
    QByteArray after;  // the name's content after "line" was appended; "-" when it is not a file
  } cases[] = {
      {"regular", true, true, "old\nline"},      {"regular", false, true, "old\nline"},
      {"missing", true, true, "line"},           {"missing", false, false, "-"},
      {"link", true, true, "line"},              {"link", false, false, "-"},
      {"dangling", true, true, "line"},          {"dangling", false, false, "-"},
      {"pipe", true, false, "-"},                {"folder", true, false, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.create ? " created" : " existing only"));
    ASSERT_TRUE(WriteAll(target, "outside\n"));
    QFile::remove(missing);
    const QString path = dir + "/" + c.name + ".log";
    QFile::remove(path);
    QDir(path).removeRecursively();
    const QString kind = QString::fromLatin1(c.name);
    if (kind == "regular") ASSERT_TRUE(WriteAll(path, "old\n"));
    if (kind == "link") ASSERT_TRUE(QFile::link(target, path));
    if (kind == "dangling") ASSERT_TRUE(QFile::link(missing, path));
    if (kind == "pipe") ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    if (kind == "folder") ASSERT_TRUE(QDir().mkpath(path));

    QFile file(path);
    const auto opened = OpensWithoutBlocking([&] { return OpenAppendFile(file, c.create); }, {path});
    ASSERT_TRUE(opened.has_value()) << "blocked";
    EXPECT_EQ(*opened, c.opens);
    if (c.opens) {
      EXPECT_EQ(file.write("line"), 4);
      file.close();
    }
    const QFileInfo name(path);
    if (c.after == "-") {
      EXPECT_FALSE(name.isFile() && !name.isSymLink());
    } else {
      EXPECT_FALSE(name.isSymLink());
      EXPECT_EQ(ReadAll(path), c.after);
    }
    EXPECT_EQ(ReadAll(target), QByteArray("outside\n"));
    EXPECT_FALSE(QFileInfo::exists(missing));
  }
  // The descriptor form is the same open; nothing is left beside the logs.
  const int fd = OpenAppendDescriptor(dir + "/link.log");
  ASSERT_GE(fd, 0);
  ::close(fd);
  for (const QString& name : QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
    EXPECT_FALSE(name.startsWith('.')) << name.toStdString();
}

// A relative value of a base directory variable is ignored, as if it were not set; absolute
// ones stay, and lists keep their absolute entries only.
TEST(XdgEnvironment, RelativeValuesAreIgnored) {
  struct Case {
    const char* name;
    const char* value;
    const char* after;  // nullptr: unset
  } cases[] = {
      {"XDG_DATA_HOME", "data", nullptr},          {"XDG_CONFIG_HOME", "./conf", nullptr},
      {"XDG_CACHE_HOME", "/abs/cache", "/abs/cache"}, {"XDG_STATE_HOME", "", nullptr},
      {"XDG_RUNTIME_DIR", "run", nullptr},         {"XDG_DATA_DIRS", "rel:/usr/share:x/y:/opt/share", "/usr/share:/opt/share"},
      {"XDG_CONFIG_DIRS", "a:b", nullptr},         {"XDG_CONFIG_DIRS", "/etc/xdg", "/etc/xdg"},
  };
  for (const Case& c : cases) {
    const QByteArray saved = qgetenv(c.name);
    const bool had = qEnvironmentVariableIsSet(c.name);
    qputenv(c.name, c.value);
    IgnoreRelativeXdgVariables();
    if (c.after) EXPECT_EQ(qgetenv(c.name), QByteArray(c.after)) << c.name << "=" << c.value;
    else EXPECT_FALSE(qEnvironmentVariableIsSet(c.name)) << c.name << "=" << c.value;
    if (had) qputenv(c.name, saved);
    else qunsetenv(c.name);
  }
}

TEST(CodePage, TruncatesOnCharacterBoundaries) {
  const QString text = QStringLiteral("表表A");
  struct Case { qsizetype max; QString expect; };
  const Case cases[] = {{0, ""}, {1, ""}, {2, "表"}, {3, "表"}, {4, "表表"}, {5, "表表A"}, {99, "表表A"}};
  for (const auto& c : cases) EXPECT_EQ(cp932::TruncateToBytes(text, c.max), c.expect) << c.max;
}

TEST(CodePage, FixedFieldsAreBoundedAndTerminated) {
  char field[6];
  EXPECT_FALSE(cp932::WriteField(field, sizeof field, QStringLiteral("表表表")));  // 6 bytes do not fit in 5
  EXPECT_EQ(QByteArray(field, 6), QByteArray("\x95\x5C\x95\x5C\0\0", 6));
  // A field that lacks its terminator still ends at the field's end.
  const char full[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(cp932::ReadField(full, sizeof full), QStringLiteral("abcd"));
}

TEST(CodePage, TextTheFieldCannotCarryIsReportedAndTheExactWriterLeavesTheFieldAlone) {
  const struct {
    QString text;
    std::size_t width;
    bool carried, fits;
  } cases[] = {
      {QStringLiteral("/data/表～"), 11, true, true},
      {QStringLiteral("/data/表～"), 10, true, false},  // 10 bytes leave no room for the terminator
      {QStringLiteral("/home/jos\u00e9/Documents"), 40, false, false},  // e with acute: not in CP932
      {QStringLiteral("a\U0001F600"), 40, false, false},
      {QString(QChar(0)) + u'a', 40, false, false},
  };
  for (const auto& c : cases) {
    const std::string what = c.text.toStdString();
    EXPECT_EQ(cp932::CanCarry(c.text), c.carried) << what;
    EXPECT_EQ(cp932::FitsField(c.text, c.width), c.fits) << what;
    char field[40] = "old";
    EXPECT_EQ(cp932::WriteField(field, c.width, c.text), c.fits) << what;
    char exact[40] = "old";
    EXPECT_EQ(cp932::WriteFieldExact(exact, c.width, c.text), c.fits) << what;
    EXPECT_EQ(cp932::ReadField(exact, c.width), c.fits ? c.text : QStringLiteral("old")) << what;
  }
}

TEST(Profile, KeepsTypesAndExactBinaryLengths) {
  CProfile::SetRoot(QString::fromStdString(TestSandbox()) + "/profile-types");
  EXPECT_EQ(CProfile::GetInt(ProfileScope::User, "Settings", "missing", 7), 7);
  ASSERT_TRUE(CProfile::WriteInt(ProfileScope::User, "Settings", "RELEASE_TIME", 12));
  ASSERT_TRUE(CProfile::WriteString(ProfileScope::User, "FTP_SERVERS", "FTP_SERVER#3", "plotter 1"));
  const QByteArray block("\x01\x00\x00\x00\x00\x81", 6);
  ASSERT_TRUE(CProfile::WriteBinary(ProfileScope::User, "Settings", "thumbnailSize", block));
  ASSERT_TRUE(CProfile::WriteString(ProfileScope::System, "", "installpath", "/opt/p6"));

  EXPECT_EQ(CProfile::GetInt(ProfileScope::User, "Settings", "RELEASE_TIME", 5), 12);
  EXPECT_EQ(CProfile::GetString(ProfileScope::User, "FTP_SERVERS", "FTP_SERVER#3"), "plotter 1");
  EXPECT_EQ(CProfile::GetBinary(ProfileScope::User, "Settings", "thumbnailSize").value(), block);
  // A string is never taken for a record, nor a record for a number.
  EXPECT_FALSE(CProfile::GetBinary(ProfileScope::User, "FTP_SERVERS", "FTP_SERVER#3").has_value());
  EXPECT_EQ(CProfile::GetInt(ProfileScope::User, "FTP_SERVERS", "FTP_SERVER#3", -1), -1);
  // The scopes are apart.
  EXPECT_EQ(CProfile::GetString(ProfileScope::System, "", "installpath"), "/opt/p6");
  EXPECT_EQ(CProfile::GetString(ProfileScope::User, "", "installpath", "none"), "none");

  ASSERT_TRUE(CProfile::DeleteSection(ProfileScope::User, "FTP_SERVERS"));
  EXPECT_FALSE(CProfile::HasValue(ProfileScope::User, "FTP_SERVERS", "FTP_SERVER#3"));
  EXPECT_TRUE(CProfile::HasValue(ProfileScope::User, "Settings", "RELEASE_TIME"));
  CProfile::SetRoot(QString());
}

TEST(AtomicFile, ReplacesOnlyWhenComplete) {
  const QString dir = MakeTestDir("atomic");
  const QString target = dir + "/doc.qz6";
  ASSERT_TRUE(WriteAll(target, "old content"));

  CAtomicFile::SetFaultAfterBytesForTests(4);
  {
    CAtomicFile f(target);
    ASSERT_TRUE(f.Open());
    EXPECT_TRUE(f.Write("new "));
    EXPECT_FALSE(f.Write("content"));
    EXPECT_FALSE(f.Commit());
  }
  CAtomicFile::SetFaultAfterBytesForTests(-1);
  EXPECT_EQ(ReadAll(target), "old content");
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 1) << "temporary file left behind";

  {
    CAtomicFile f(target);
    ASSERT_TRUE(f.Open());
    EXPECT_TRUE(f.Write("abandoned"));
  }  // destroyed without Commit
  EXPECT_EQ(ReadAll(target), "old content");

  ASSERT_TRUE(WriteFileAtomically(target, "new content"));
  EXPECT_EQ(ReadAll(target), "new content");
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(AtomicFile, CommitNewNeverOverwrites) {
  const QString dir = MakeTestDir("norep");
  ASSERT_TRUE(WriteAll(dir + "/c", "a"));

  // A file that must be new is not written over one that appeared meanwhile.
  CAtomicFile late(dir + "/c");
  ASSERT_TRUE(late.Open());
  ASSERT_TRUE(late.Write("late"));
  EXPECT_FALSE(late.CommitNew());
  EXPECT_EQ(ReadAll(dir + "/c"), "a");
  CAtomicFile fresh(dir + "/d");
  ASSERT_TRUE(fresh.Open());
  ASSERT_TRUE(fresh.Write("d"));
  EXPECT_TRUE(fresh.CommitNew());
  EXPECT_EQ(ReadAll(dir + "/d"), "d");
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 2) << "temporary file left behind";
}

// Files handed to the worker are synced in the background; waiting for them ends also when a
// file is gone or handed over twice, and the worker takes more work afterwards.
TEST(AtomicFile, SyncsHandedOverFinish) {
  const QString dir = MakeTestDir("SyncLater");
  const QString a = dir + "/a.bin", gone = dir + "/gone.bin";
  ASSERT_TRUE(WriteFileAtomically(a, QByteArray(1 << 20, 'x')));
  EXPECT_TRUE(SyncToDisk(a));
  EXPECT_FALSE(SyncToDisk(gone));
  for (int round = 0; round < 2; ++round) {
    SyncToDiskLater(a);
    SyncToDiskLater(gone);
    SyncToDiskLater(a);
    FinishSyncsToDisk();
  }
  FinishSyncsToDisk();
}

TEST(TempFiles, PrivateFolderAndExclusiveNames) {
  const QString dir = MakeTestDir("priv") + "/QZ6WORK";
  ASSERT_TRUE(MakePrivateFolder(dir));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const QString a = CreateUniqueFile(dir, "btemp", ".tif");
  const QString b = CreateUniqueFile(dir, "btemp", ".tif");
  ASSERT_FALSE(a.isEmpty());
  EXPECT_NE(a, b);
  EXPECT_TRUE(QFileInfo(a).fileName().startsWith("btemp"));
  EXPECT_TRUE(a.endsWith(".tif"));
}

TEST(UIServices, ScriptedAnswersAndStringTable) {
  EXPECT_EQ(LoadStringRes(200), "LPR Print : ON");
  EXPECT_TRUE(LoadStringRes(999999).isEmpty());

  CScriptedUIServices ui;
  SetUIServices(&ui);
  ui.PushAnswer(IDNO);
  EXPECT_EQ(AfxMessageBox(201, MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(AfxMessageBox(QStringLiteral("続行しますか？"), MB_YESNO | MB_DEFBUTTON2), IDNO);  // default button
  EXPECT_EQ(AfxMessageBox(QStringLiteral("x"), MB_RETRYCANCEL), IDRETRY);
  const auto shown = ui.Messages();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text, "LPR Print : OFF");
  SetUIServices(nullptr);
}

TEST(Profile, WriterStoresEverythingAtCommitAndNothingWithout) {
  CProfile::SetRoot(QString::fromStdString(TestSandbox()) + "/profile-writer");
  {
    CProfileWriter dropped(ProfileScope::User);
    dropped.WriteInt("Settings", "lost", 1);
  }
  EXPECT_FALSE(CProfile::HasValue(ProfileScope::User, "Settings", "lost"));

  CProfileWriter writer(ProfileScope::System);
  for (int n = 0; n < 300; ++n) writer.WriteString("FTP_SERVERS", QStringLiteral("FTP_SERVER#%1").arg(n), "表");
  writer.WriteInt("", "usbiflog", 2);
  writer.WriteBinary("Settings", "baseResolution", QByteArray("\x90\x01\0\0", 4));
  ASSERT_TRUE(writer.Commit());
  EXPECT_EQ(CProfile::GetString(ProfileScope::System, "FTP_SERVERS", "FTP_SERVER#299"), "表");
  EXPECT_EQ(CProfile::GetInt(ProfileScope::System, "", "usbiflog", 0), 2);
  EXPECT_EQ(CProfile::GetBinary(ProfileScope::System, "Settings", "baseResolution").value(),
            QByteArray("\x90\x01\0\0", 4));
  CProfile::SetRoot(QString());
}

// A write gives the store a new file that takes its name through the publishing door, the store
// keeping its format byte for byte (what QSettings writes for the same change), its mode and
// the file a link at its name leads to; nothing else is left beside it. Values of the same
// length written one after another read back each time, however quickly they follow.
TEST(Profile, AWriteReplacesTheStoreWholeAndKeepsItsFormat) {
  const QString root = MakeTestDir(QStringLiteral("profile-publish"));
  const QString other = MakeTestDir(QStringLiteral("profile-expected"));
  const auto restore = qScopeGuard([] { CProfile::SetRoot(QString()); });
  CProfile::SetRoot(root);
  const QString store = root + QStringLiteral("/user.ini");
  const QString expected = other + QStringLiteral("/user.ini");
  // A store as an earlier version left it, and the same change made by QSettings alone.
  for (const QString& file : {store, expected}) {
    QSettings s(file, QSettings::IniFormat);
    s.setValue(QStringLiteral("Settings/RELEASE_TIME"), 12);
    s.setValue(QStringLiteral("FTP_SERVERS/FTP_SERVER#3"), QStringLiteral("plotter 表, \"1\""));
    s.setValue(QStringLiteral("Settings/thumbnailSize"), QVariantList{QStringLiteral("binary"), QByteArray("\x01\0\x81", 3)});
  }
  ASSERT_EQ(::chmod(QFile::encodeName(store).constData(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(::stat(QFile::encodeName(store).constData(), &before), 0);
  {
    QSettings s(expected, QSettings::IniFormat);
    s.setValue(QStringLiteral("Settings/usbiflog"), 2);
    s.remove(QStringLiteral("FTP_SERVERS"));
  }
  CProfileWriter writer(ProfileScope::User);
  writer.WriteInt(QStringLiteral("Settings"), QStringLiteral("usbiflog"), 2);
  ASSERT_TRUE(writer.Commit());
  ASSERT_TRUE(CProfile::DeleteSection(ProfileScope::User, QStringLiteral("FTP_SERVERS")));
  EXPECT_EQ(ReadAll(store), ReadAll(expected));
  struct stat after {};
  ASSERT_EQ(::stat(QFile::encodeName(store).constData(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "written in place";
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(Listing(root), QStringList{QStringLiteral("user.ini|file")});

  for (int n = 0; n < 10; ++n) {
    ASSERT_TRUE(CProfile::WriteInt(ProfileScope::User, QStringLiteral("Settings"), QStringLiteral("RELEASE_TIME"), n % 10));
    ASSERT_EQ(CProfile::GetInt(ProfileScope::User, QStringLiteral("Settings"), QStringLiteral("RELEASE_TIME"), -1), n % 10)
        << "write " << n;
  }

  // A store that is a link to a file elsewhere: the file is written, the link stays.
  const QString target = other + QStringLiteral("/shared.ini");
  ASSERT_TRUE(WriteAll(target, "[Settings]\nkept=1\n"));
  ASSERT_TRUE(QFile::remove(store));
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(store).constData()), 0);
  ASSERT_TRUE(CProfile::WriteInt(ProfileScope::User, QStringLiteral("Settings"), QStringLiteral("added"), 5));
  EXPECT_TRUE(QFileInfo(store).isSymLink());
  EXPECT_EQ(CProfile::GetInt(ProfileScope::User, QStringLiteral("Settings"), QStringLiteral("kept"), 0), 1);
  EXPECT_EQ(CProfile::GetInt(ProfileScope::User, QStringLiteral("Settings"), QStringLiteral("added"), 0), 5);
  EXPECT_EQ(Listing(root), QStringList{QStringLiteral("user.ini|link")});

  // A new store's file takes the mode any file the user makes takes.
  CProfile::SetRoot(other + QStringLiteral("/fresh"));
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(CProfile::WriteInt(ProfileScope::System, QStringLiteral(""), QStringLiteral("usbiflog"), 1));
  ::umask(mask);
  struct stat fresh {};
  ASSERT_EQ(::stat(QFile::encodeName(other + QStringLiteral("/fresh/system.ini")).constData(), &fresh), 0);
  EXPECT_EQ(fresh.st_mode & 07777, 0644u);
}

// The document type reaches the desktop as two files in the user's data folder. Each is written
// only when it is missing or differs, so a start with nothing to change touches nothing, and a
// program that moved rewrites its entry alone. A folder that cannot take them is no error.
TEST(ShellFileTypes, WritesEachFileOnlyWhenMissingOrDifferent) {
  const QString data = MakeTestDir(QStringLiteral("shelltypes"));
  const CShellFileType type{QStringLiteral("application/x-test-doc"), QStringLiteral("Test & Files"),
                            QStringLiteral(".tdoc"), QStringLiteral("TestApp"), QStringLiteral("testapp")};
  const QString package = data + QStringLiteral("/mime/packages/testapp.xml");
  const QString entry = data + QStringLiteral("/applications/testapp.desktop");
  const QDateTime old = QDateTime::fromSecsSinceEpoch(946684800);
  const auto age = [&](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(old, QFileDevice::FileModificationTime);
  };
  const auto untouched = [&](const QString& path) { return QFileInfo(path).lastModified() == old; };

  CShellRegistration r = RegisterShellFileTypes(type, QStringLiteral("/opt/app/TestApp"), data);
  EXPECT_TRUE(r.ok && r.wroteMimePackage && r.wroteDesktopEntry);
  const QByteArray xml = ReadAll(package);
  EXPECT_TRUE(xml.contains("<mime-type type=\"application/x-test-doc\">")) << xml.constData();
  EXPECT_TRUE(xml.contains("<comment>Test &amp; Files</comment>")) << xml.constData();
  EXPECT_TRUE(xml.contains("<glob pattern=\"*.tdoc\"/>")) << xml.constData();
  const QByteArray desktop = ReadAll(entry);
  EXPECT_TRUE(desktop.startsWith("[Desktop Entry]\n")) << desktop.constData();
  EXPECT_TRUE(desktop.contains("\nExec=\"/opt/app/TestApp\" %F\n")) << desktop.constData();
  EXPECT_TRUE(desktop.contains("\nMimeType=application/x-test-doc;\n")) << desktop.constData();

  ASSERT_TRUE(age(package) && age(entry));
  r = RegisterShellFileTypes(type, QStringLiteral("/opt/app/TestApp"), data);
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.wroteMimePackage || r.wroteDesktopEntry);
  EXPECT_TRUE(untouched(package) && untouched(entry));

  r = RegisterShellFileTypes(type, QStringLiteral("/usr/local/TestApp"), data);
  EXPECT_TRUE(r.ok && r.wroteDesktopEntry && !r.wroteMimePackage);
  EXPECT_TRUE(untouched(package));
  EXPECT_TRUE(ReadAll(entry).contains("Exec=\"/usr/local/TestApp\" %F"));

  const QString blocked = data + QStringLiteral("/blocked");
  ASSERT_TRUE(WriteAll(blocked, "a file where the folder would be"));
  EXPECT_FALSE(RegisterShellFileTypes(type, QStringLiteral("/opt/app/TestApp"), blocked).ok);
}

// A pipe planted where either file goes is never read or written through: the registration
// returns at once and the pipe is replaced by the file.
TEST(ShellFileTypes, APipeInPlaceOfAFileIsReplacedWithoutBlocking) {
  const QString data = MakeTestDir(QStringLiteral("shelltypes-pipe"));
  const CShellFileType type{QStringLiteral("application/x-test-doc"), QStringLiteral("Test"), QStringLiteral(".tdoc"),
                            QStringLiteral("TestApp"), QStringLiteral("testapp")};
  const QString package = data + QStringLiteral("/mime/packages/testapp.xml");
  const QString entry = data + QStringLiteral("/applications/testapp.desktop");
  ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/mime/packages")) && QDir().mkpath(data + QStringLiteral("/applications")));
  for (const QString& path : {package, entry}) ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
  const auto result = OpensWithoutBlocking(
      [&] { return RegisterShellFileTypes(type, QStringLiteral("/opt/app/TestApp"), data).ok; }, {package, entry});
  ASSERT_TRUE(result.has_value()) << "blocked";
  EXPECT_TRUE(*result);
  EXPECT_TRUE(QFileInfo(package).isFile() && ReadAll(package).contains("<glob pattern=\"*.tdoc\"/>"));
  EXPECT_TRUE(QFileInfo(entry).isFile() && ReadAll(entry).startsWith("[Desktop Entry]\n"));
}

// The cache tools run on a thread of their own: the caller does not wait for them, a tool that
// hangs is ended at the time-out, and ending the refresh ends a tool still running at once.
TEST(ShellFileTypes, CacheToolsNeverHoldTheCallerAndAreEnded) {
  const QString dir = MakeTestDir(QStringLiteral("shelltypes-tools"));
  const QString tools = dir + QStringLiteral("/bin");
  ASSERT_TRUE(QDir().mkpath(tools));
  // Each tool notes its process id and that it ran, then hangs.
  for (const char* tool : {"update-mime-database", "update-desktop-database"}) {
    const QString path = tools + u'/' + QLatin1String(tool);
    ASSERT_TRUE(WriteAll(path, "#!/bin/sh\necho $$ >> '" + QFile::encodeName(dir) + "/pids'\nexec sleep 600\n"));
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
  }
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QFile::encodeName(tools) + ':' + path);
  const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
  CShellRegistration registration;
  registration.mimeFolderToRefresh = dir;
  registration.applicationsFolderToRefresh = dir;
  const auto pids = [&] {
    QList<pid_t> list;
    for (const QByteArray& line : ReadAll(dir + QStringLiteral("/pids")).split('\n'))
      if (!line.isEmpty()) list << static_cast<pid_t>(line.toInt());
    return list;
  };
  const auto running = [](pid_t pid) { return ::kill(pid, 0) == 0; };

  const auto cleanup = qScopeGuard([&] {
    for (pid_t pid : pids()) ::kill(pid, SIGKILL);
  });
  {
    // Each hanging tool is ended after two seconds: a caller that waited for them would find
    // them done.
    CShellCacheRefresh refresh(registration, 2000);
    EXPECT_FALSE(refresh.IsFinished());
    ASSERT_TRUE(WaitUntil([&] { return refresh.IsFinished(); }, 60000));
  }
  ASSERT_EQ(pids().size(), 2);  // both ran, one after the other
  for (pid_t pid : pids()) EXPECT_FALSE(running(pid));

  QFile::remove(dir + QStringLiteral("/pids"));
  QElapsedTimer clock;
  {
    // A time-out and a tool far longer than any wait below.
    CShellCacheRefresh refresh(registration, 600000);
    ASSERT_TRUE(WaitUntil([&] { return pids().size() == 1; }, 30000));
    clock.start();
  }
  EXPECT_LT(clock.elapsed(), 60000);  // ending it waited neither for the tool nor for its time-out
  ASSERT_EQ(pids().size(), 1);  // the second tool never started
  EXPECT_FALSE(running(pids()[0]));
}

// The program's path as the entry's Exec value names exactly that file: always quoted, with the
// characters the format reserves escaped, and a percent sign that is not a field code.
TEST(ShellFileTypes, ExecNamesAnyProgramPathExactly) {
  const struct {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/opt/p6/Pellaro6", R"("/opt/p6/Pellaro6")"},
      {"/home/a b/Pellaro6", R"("/home/a b/Pellaro6")"},
      {"/opt/100%/P", R"("/opt/100%%/P")"},
      {"/x\"y$z`w\\v", R"("/x\\"y\\$z\\`w\\\\v")"},
      {"/\xe5\x9b\xb3\xe9\x9d\xa2/P", "\"/\xe5\x9b\xb3\xe9\x9d\xa2/P\""},
  };
  for (const auto& c : cases) EXPECT_EQ(DesktopExecProgram(QString::fromUtf8(c.path)), QString::fromUtf8(c.exec)) << c.path;
}
