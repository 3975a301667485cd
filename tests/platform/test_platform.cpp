#include <gtest/gtest.h>

#include <QFile>
#include <QDateTime>
#include <QFileInfo>

#include <sys/stat.h>

#include "platform/codepage.h"
#include "platform/profile.h"
#include "platform/safefile.h"
#include "platform/shellfiletypes.h"
#include "platform/uiservices.h"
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
    f.Write("abandoned");
  }  // destroyed without Commit
  EXPECT_EQ(ReadAll(target), "old content");

  ASSERT_TRUE(WriteFileAtomically(target, "new content"));
  EXPECT_EQ(ReadAll(target), "new content");
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(AtomicFile, RenameNoReplaceNeverOverwrites) {
  const QString dir = MakeTestDir("norep");
  ASSERT_TRUE(WriteAll(dir + "/a", "a"));
  ASSERT_TRUE(WriteAll(dir + "/b", "b"));
  EXPECT_FALSE(RenameNoReplace(dir + "/a", dir + "/b"));
  EXPECT_EQ(ReadAll(dir + "/b"), "b");
  EXPECT_TRUE(RenameNoReplace(dir + "/a", dir + "/c"));
  EXPECT_FALSE(QFile::exists(dir + "/a"));
  EXPECT_EQ(ReadAll(dir + "/c"), "a");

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
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 3) << "temporary file left behind";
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
