// What runs of the program leave among the user's files when they are killed, and what the next
// start takes away: only what those runs recorded as made, never an item of the user's that
// merely has the shape of one of the program's names.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>

#include <cstring>
#include <functional>
#include <sys/stat.h>

#include "app/analyzecommandline.h"
#include "editor/kl5tiffdoc.h"
#include "imagefiles/imaging/imgbitmap.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/xdwdecoder.h"
#include "settings/appstate.h"
#include "platform/uiservices.h"
#include "settings/datafolders.h"
#include "testsupport.h"
#include "tracedcalls.h"
#include "xdwcontainer.h"

using namespace imaging;

namespace {

constexpr char kChildTest[] = "LeftoversChild.WritesBesideTheUsersFilesAsTheProgramDoes";

// The folders of the run in `dir`: its data folder (whose scan work folder is a link to the
// user's work space), the save folder and a conversion's destination folder.
QString Data(const QString& dir) { return dir + QStringLiteral("/data"); }
QString Space(const QString& dir) { return dir + QStringLiteral("/space"); }
QString Save(const QString& dir) { return dir + QStringLiteral("/save"); }
QString Dest(const QString& dir) { return dir + QStringLiteral("/dest"); }

// What the next start of the user of the runs in `dir` removes of what ended runs left.
void StartOfTheSameUser(const QString& dir) {
  const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", QFile::encodeName(Data(dir)));
  RemoveAbandonedWorkFolders();
  qputenv("XDG_DATA_HOME", dataHome);
  GetAppDataFolder();  // this process's data folder again
}

// The run's temporary folder, and the temporary work folder in it that every process of the
// user shares (the program's and its XDW library's own folders are made there).
QString Temp(const QString& dir) { return dir + QStringLiteral("/tmp"); }
QString TempWork(const QString& dir) { return Temp(dir) + QStringLiteral("/QZ6WORK"); }

// The names of the entries right inside `folder`, hidden ones too.
QStringList Entries(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// The folders in the temporary work folder of the run in `dir`, as one text.
std::string TempWorkFolders(const QString& dir) { return Entries(TempWork(dir)).join(u' ').toStdString(); }

}  // namespace

// The child of the kill test: a page in the scan work folder, a single-page XDW output and a JPEG
// Save As in the save folder, a conversion into the destination folder, each as the program
// writes them beside the user's files.
TEST(LeftoversChild, WritesBesideTheUsersFilesAsTheProgramDoes) {
  const QString dir = TracedChildFolder();
  if (dir.isEmpty()) GTEST_SKIP() << "the run of the kill test, run by it";
  qputenv("XDG_DATA_HOME", QFile::encodeName(Data(dir)));
  XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(BinDir() + QStringLiteral("/libxdwapi.so"));
  // An A4 page at 200 dpi.
  const QString page = GetWorkDirectory() + QStringLiteral("page.tif");
  CImgBitmap sheet;
  ASSERT_EQ(sheet.Allocate(1654, 2339, 1), IMG_SUCCESS);
  sheet.m_nXResolution = sheet.m_nYResolution = 200;
  ASSERT_EQ(ImgSaveFile(page, sheet, FILE_TIF_G4, 1, 0, 0, {}, {}), IMG_SUCCESS);
  XDWCONVERTER::CXDWDecoder decoder;
  QString source = page;
  ASSERT_EQ(decoder.ConvertImageToXdw({}, nullptr, source, Save(dir) + QStringLiteral("/scan.xdw")), 0);
  CImgBitmap grey;
  ASSERT_EQ(grey.Allocate(300, 200, 8), IMG_SUCCESS);
  for (uint32_t y = 0; y < 200; ++y)
    for (uint32_t x = 0; x < 300; ++x) grey.Row(y)[x] = uint8_t((x * 7 + y * 3) & 0xFF);
  ASSERT_EQ(ImgSaveFile(Save(dir) + QStringLiteral("/photo.jpg"), grey, FILE_JPEG, 0, 10, SAVEFLAG_GRAY, {}, {}),
            IMG_SUCCESS);
  CAppStateScope scope;
  CAnalyzeCommandLine conversion(scope.state());
  ASSERT_EQ(conversion.Analyze({QStringLiteral("/c1"), page, QStringLiteral("/d:") + Dest(dir) + QStringLiteral("/out.pdf")}),
            0);
}

// One table: items of the user's named as the program names its own (in the destination folder,
// in a work folder that is a link to the user's space, in the save folder) beside what a run
// killed in the middle of each of its writers left there. The next start removes the run's
// leftovers, and each item of the user's stays byte for byte.
TEST(Leftovers, AKilledRunsLeftoversGoAtTheNextStartAndTheUsersLookAlikesStay) {
  const QString dir = MakeTestDir(QStringLiteral("leftovers"));
  ASSERT_TRUE(QDir().mkpath(Data(dir) + QStringLiteral("/Quorvane/Pellaro1.0/log")));
  for (const QString& folder : {Space(dir), Save(dir), Dest(dir)}) ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(QFile::link(Space(dir), Data(dir) + QStringLiteral("/Quorvane/Pellaro1.0/log/work")));

  // The user's items, each a file with content; a folder among them is closed to others, as
  // the program's own are.
  const struct UsersItem {
    const char* where;
    QString folder;
    const char* name;
  } users[] = {
      {"a destination folder", Dest(dir), ".cv-backup/notes.txt"},
      {"a destination folder", Dest(dir), ".cv-drafts/scan.tif"},
      {"a destination folder", Dest(dir), ".cv-a1b2c3/notes.txt"},
      {"a linked work folder", Space(dir), "p2024-myproj/plan.txt"},
      {"a linked work folder", Space(dir), "btemp12.tmp.mine"},
      {"a linked work folder", Space(dir), "qz20240101010101010.tif"},
      {"the save folder", Save(dir), ".qz6xdwa1b2c3/notes.txt"},
      {"the save folder", Save(dir), ".qz6a1b2.jpg"},
      {"the save folder", Save(dir), "qz6xdw1a2b.xdw"},
      {"the save folder", Save(dir), ".photo.jpg.1a2b.tmp"},
  };
  QMap<QString, QByteArray> userBytes;
  QMap<QString, QStringList> userNames;  // of each folder, the user's entries right in it
  for (const UsersItem& u : users) {
    const QString path = u.folder + u'/' + QLatin1String(u.name);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    const QByteArray bytes = QByteArray("the user's ") + u.name + " in " + u.where;
    ASSERT_TRUE(WriteAll(path, bytes));
    if (QFileInfo(path).path() != u.folder)
      ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(path).path()).constData(), 0700), 0);
    userBytes.insert(path, bytes);
    userNames[u.folder] << QString::fromLatin1(u.name).section(u'/', 0, 0);
  }
  const QStringList outputs = {QStringLiteral("scan.xdw"), QStringLiteral("photo.jpg"), QStringLiteral("out.pdf")};
  // What stands in the three folders that is neither the user's nor an output the run finished.
  auto programsItems = [&] {
    QStringList items;
    for (const QString& folder : {Space(dir), Save(dir), Dest(dir)})
      for (const QString& name : Entries(folder))
        if (!userNames[folder].contains(name) && !outputs.contains(name)) items << folder + u'/' + name;
    return items;
  };
  auto nextStart = [&] { StartOfTheSameUser(dir); };
  auto usersItemsStay = [&] {
    for (auto it = userBytes.cbegin(); it != userBytes.cend(); ++it) EXPECT_EQ(ReadAll(it.key()), it.value()) << it.key().toStdString();
  };

  const std::vector<TracedCall> calls = TraceChildTest(QString::fromLatin1(kChildTest), dir);
  ASSERT_FALSE(calls.empty());
  for (const QString& output : outputs) EXPECT_TRUE(QFileInfo::exists((output == "out.pdf" ? Dest(dir) : Save(dir)) + u'/' + output));
  // A run that ended by itself leaves its work folder for the next start too (its end is not
  // this child's to do).
  nextStart();
  EXPECT_EQ(programsItems(), QStringList{});
  usersItemsStay();

  // Killed in the middle of each writer: at its first write into the file it writes (not the
  // mark of a folder made for it, which comes before).
  auto writeInto = [](const QString& part, const QString& name) {
    return [=](const TracedCall& c) {
      return (c.name == "write" || c.name == "pwrite64") && c.file.contains(part) && c.file.endsWith(name);
    };
  };
  const struct {
    const char* what;
    std::function<bool(const TracedCall&)> at;
  } kills[] = {
      {"the page in the scan work folder", writeInto(Space(dir) + QStringLiteral("/p"), QStringLiteral(".tif"))},
      {"the XDW writer in the save folder", writeInto(Save(dir) + QStringLiteral("/.qz6xdw"), QStringLiteral(".tmp"))},
      {"the JPEG writer in the save folder", writeInto(Save(dir) + QStringLiteral("/.qz6"), QStringLiteral(".jpg"))},
      {"the conversion in the destination folder", writeInto(Dest(dir) + QStringLiteral("/.cv-"), QStringLiteral(".tmp"))},
  };
  for (const auto& kill : kills) {
    SCOPED_TRACE(kill.what);
    for (const QString& output : outputs) {
      QFile::remove(Save(dir) + u'/' + output);
      QFile::remove(Dest(dir) + u'/' + output);
    }
    const int at = FirstCall(calls, kill.at);
    ASSERT_GE(at, 0);
    ASSERT_TRUE(KillChildTestAt(QString::fromLatin1(kChildTest), dir, calls, size_t(at)));
    EXPECT_FALSE(programsItems().isEmpty()) << "the kill left nothing of the run's";
    nextStart();
    EXPECT_EQ(programsItems(), QStringList{});
    usersItemsStay();
  }
}

namespace {

constexpr char kXdwChildTest[] = "LeftoversChild.ConvertsALayeredXdwTwiceAndOpensItInTheEditor";

// The layered XDW the child converts and opens: one red-black page at 200 dpi.
QString LayeredXdw(const QString& dir) { return Save(dir) + QStringLiteral("/layered.xdw"); }

// A child of the XDW tests, set up as the program's start sets itself up for the run in `dir`:
// the run's data and temporary folders, the built XDW library found, questions answered by a
// script.
struct CXdwChildRun {
  explicit CXdwChildRun(const QString& dir) {
    qputenv("XDG_DATA_HOME", QFile::encodeName(Data(dir)));
    qputenv("TMPDIR", QFile::encodeName(Temp(dir)));
    GetAppDataFolder();  // where the ledgers are
    XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(BinDir() + QStringLiteral("/libxdwapi.so"));
    SetUIServices(&ui);
    scope.state().m_bXdwDecoderOk = 1;
  }
  ~CXdwChildRun() { SetUIServices(nullptr); }
  CScriptedUIServices ui;
  CAppStateScope scope;
};

// A plane of an XDW page as a G4 TIFF file's bytes: 400 x 240 pixels at 200 dpi, a black bar
// whose place `k` sets. Empty when it could not be made.
QByteArray Plane(const QString& dir, int k) {
  CImgBitmap plane;
  if (plane.Allocate(400, 240, 1) != IMG_SUCCESS) return {};
  plane.m_nXResolution = plane.m_nYResolution = 200;
  for (uint32_t y = 20 + 50u * k; y < 60 + 50u * k; ++y) std::memset(plane.Row(y) + 5, 0xFF, 20);
  const QString file = dir + QStringLiteral("/plane.tif");
  const QByteArray bytes = ImgSaveFile(file, plane, FILE_TIF_G4, 1, 0, 0, {}, {}) == IMG_SUCCESS ? ReadAll(file) : QByteArray();
  QFile::remove(file);
  return bytes;
}

}  // namespace

// The child of the XDW test: a layered XDW converted to TIFF (/c0) and to PDF (/c1) and opened in
// the editor, each reaching the XDW library. After each, the temporary work folder holds this
// process's own folder alone: nothing the library made there outlives its call.
TEST(LeftoversChild, ConvertsALayeredXdwTwiceAndOpensItInTheEditor) {
  const QString dir = TracedChildFolder();
  if (dir.isEmpty()) GTEST_SKIP() << "the run of the XDW library's leftovers test, run by it";
  CXdwChildRun run(dir);
  CAppStateScope& scope = run.scope;
  const std::string own = QFileInfo(QDir::cleanPath(GetTempWorkDirectory())).fileName().toStdString();
  for (const char* target : {"/c0 out.tif", "/c1 out.pdf"}) {
    SCOPED_TRACE(target);
    const QStringList words = QString::fromLatin1(target).split(u' ');
    CAnalyzeCommandLine conversion(scope.state());
    ASSERT_EQ(conversion.Analyze({words[0], LayeredXdw(dir), QStringLiteral("/d:") + Dest(dir) + u'/' + words[1]}), 0);
    EXPECT_EQ(TempWorkFolders(dir), own);
  }
  {
    CKL5TIFFDoc doc;
    doc.SetAutoDelete(false);
    ASSERT_TRUE(doc.OnOpenDocument(LayeredXdw(dir)));
    EXPECT_EQ(doc.m_nPageCount, 1);
    EXPECT_EQ(TempWorkFolders(dir), own) << "opened in the editor";
  }
}

// The XDW library's work folders: a run that converts a layered XDW twice and opens it leaves
// none once the next start has removed what ended runs recorded (the program's own folder goes
// by its ledger), and neither does a run killed while the library writes a page in a call.
TEST(Leftovers, TheXdwLibrarysWorkFoldersGoWithTheirCallsOrAtTheNextStart) {
  const QString dir = MakeTestDir(QStringLiteral("xdwleftovers"));
  for (const QString& folder : {Data(dir), Temp(dir), Save(dir), Dest(dir)}) ASSERT_TRUE(QDir().mkpath(folder));
  // The page: a black plane and a red plane, each a 1-bit page of its own.
  const QByteArray black = Plane(dir, 0), red = Plane(dir, 1);
  ASSERT_FALSE(black.isEmpty() || red.isEmpty());
  ASSERT_TRUE(WriteAll(LayeredXdw(dir), xdwcontainer::Head(1) + xdwcontainer::RecordBytes({400, 240, 1, black, red})));
  auto nextStart = [&] { StartOfTheSameUser(dir); };

  const std::vector<TracedCall> calls = TraceChildTest(QString::fromLatin1(kXdwChildTest), dir);
  ASSERT_FALSE(calls.empty()) << "the run failed (or a folder of the library's outlived a call)";
  EXPECT_TRUE(QFileInfo::exists(Dest(dir) + QStringLiteral("/out.tif")));
  EXPECT_TRUE(QFileInfo::exists(Dest(dir) + QStringLiteral("/out.pdf")));
  nextStart();
  EXPECT_EQ(TempWorkFolders(dir), "");

  // Killed as the library puts the page's work PDF in place, after it joined the page's planes:
  // the page's work files are in the library's own work folder then.
  const int redWritten =
      FirstCall(calls, [](const TracedCall& c) { return IsRenameCall(c) && c.to.endsWith(QStringLiteral(".xdwred")); });
  ASSERT_GE(redWritten, 0);
  const int at = FirstCall(
      calls,
      [&](const TracedCall& c) {
        return IsRenameCall(c) && c.to.startsWith(TempWork(dir) + u'/') && c.to.endsWith(QStringLiteral(".pdf"));
      },
      redWritten + 1);
  ASSERT_GE(at, 0);
  for (const char* output : {"/out.tif", "/out.pdf"}) QFile::remove(Dest(dir) + QLatin1String(output));
  ASSERT_TRUE(KillChildTestAt(QString::fromLatin1(kXdwChildTest), dir, calls, size_t(at)));
  EXPECT_GE(Entries(TempWork(dir)).size(), 2) << "the program's and the library's folders";
  nextStart();
  EXPECT_EQ(TempWorkFolders(dir), "");
}

namespace {

constexpr char kEditorChildTest[] = "LeftoversChild.OpensAnXdwInTheEditorAndEnds";

// The XDW that the editor child opens: named in its folder's "open.txt".
QString ToOpen(const QString& dir) { return dir + QStringLiteral("/open.txt"); }

// The ledger folder in the data folder of the runs in `dir`.
QString Ledgers(const QString& dir) { return Data(dir) + QStringLiteral("/Quorvane/Pellaro1.0/made"); }

// The ledgers there, as one text.
std::string LedgersOf(const QString& dir) {
  return QDir(Ledgers(dir)).entryList({QStringLiteral("ledger-*")}, QDir::Files | QDir::Hidden).join(u' ').toStdString();
}

// The built program run with `args` as the user of the runs in `dir` runs it; its exit code, -1
// when it did not end by itself.
int RunProgram(const QString& dir, const QStringList& args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_DATA_HOME"), Data(dir));
  env.insert(QStringLiteral("TMPDIR"), Temp(dir));
  env.insert(QStringLiteral("LD_LIBRARY_PATH"), BinDir());
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start(BinDir() + QStringLiteral("/Pellaro6"), args);
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished();
    return -1;
  }
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

}  // namespace

// The child of the next test: the window's editor opens the XDW named in "open.txt", closes it,
// and the run ends as the window's end does, taking its work folders away.
TEST(LeftoversChild, OpensAnXdwInTheEditorAndEnds) {
  const QString dir = TracedChildFolder();
  if (dir.isEmpty()) GTEST_SKIP() << "the run of the XDW ledger test, run by it";
  const CXdwChildRun run(dir);
  {
    CKL5TIFFDoc doc;
    doc.SetAutoDelete(false);
    ASSERT_TRUE(doc.OnOpenDocument(QString::fromUtf8(ReadAll(ToOpen(dir)))));
    EXPECT_GT(doc.m_nPageCount, 1);
  }
  RemoveOwnWorkFolders();
}

// One process keeps one account of what it made, whatever copy of the folder code made it: a
// conversion or an opening of an XDW, plain or layered, writes its records and the XDW library's
// into one ledger, and the run's end settles them all (the program's removal of its work folder
// settles what the library made inside it), so that the next start finds nothing of it to carry:
// no ledger is left, and no work folder.
TEST(Leftovers, AnXdwRunLeavesNothingForTheNextStartToCarry) {
  const QString dir = MakeTestDir(QStringLiteral("xdwledgers"));
  for (const QString& folder : {Data(dir), Temp(dir), Save(dir), Dest(dir)}) ASSERT_TRUE(QDir().mkpath(folder));
  const QByteArray black = Plane(dir, 0), red = Plane(dir, 1), other = Plane(dir, 2);
  ASSERT_FALSE(black.isEmpty() || red.isEmpty() || other.isEmpty());
  const QString plain = Save(dir) + QStringLiteral("/plain.xdw"), layered = Save(dir) + QStringLiteral("/layered.xdw");
  ASSERT_TRUE(WriteAll(plain, xdwcontainer::Head(3) + xdwcontainer::RecordBytes({400, 240, 1, black, {}}) +
                                  xdwcontainer::RecordBytes({400, 240, 1, red, {}}) +
                                  xdwcontainer::RecordBytes({400, 240, 1, other, {}})));
  ASSERT_TRUE(WriteAll(layered, xdwcontainer::Head(2) + xdwcontainer::RecordBytes({400, 240, 1, black, red}) +
                                    xdwcontainer::RecordBytes({400, 240, 1, other, black})));
  const struct {
    const char* what;
    QString xdw;
    const char* mode;  // none: the editor opens it
    const char* output;
  } runs[] = {
      {"/c0 of a plain XDW", plain, "/c0", "out.tif"},      {"/c1 of a plain XDW", plain, "/c1", "out.pdf"},
      {"/c0 of a layered XDW", layered, "/c0", "out.tif"},  {"/c1 of a layered XDW", layered, "/c1", "out.pdf"},
      {"the editor opening a plain XDW", plain, nullptr, nullptr},
      {"the editor opening a layered XDW", layered, nullptr, nullptr},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.what);
    if (run.mode) {
      const QString output = Dest(dir) + u'/' + QLatin1String(run.output);
      QFile::remove(output);
      ASSERT_EQ(RunProgram(dir, {QLatin1String(run.mode), run.xdw, QStringLiteral("/d:") + output}), 0);
      EXPECT_TRUE(QFileInfo(output).size() > 0);
    } else {
      ASSERT_TRUE(WriteAll(ToOpen(dir), run.xdw.toUtf8()));
      ASSERT_FALSE(TraceChildTest(QString::fromLatin1(kEditorChildTest), dir).empty());
    }
    EXPECT_EQ(QDir(Ledgers(dir)).entryList({QStringLiteral("ledger-*")}, QDir::Files | QDir::Hidden).size(), 1)
        << "one ledger of the run: " << LedgersOf(dir);
    EXPECT_EQ(TempWorkFolders(dir), "");
    StartOfTheSameUser(dir);
    EXPECT_EQ(LedgersOf(dir), "");
  }
}
