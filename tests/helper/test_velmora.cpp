// velmora as its callers see it: the real program and its raster control, run on generated pages.

#include "helper/rasterregistration.h"
#include "platform/profile.h"
#include "helper/velmoraresult.h"
#include "settings/datafolders.h"
#include "bytearguments.h"
#include "damagedpages.h"
#include "testpages.h"
#include "testsupport.h"
#include "tracedcalls.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// The ordinary user that runs velmora where a test needs file permissions to count.
constexpr uid_t kUser = 65534;

// A folder under /tmp that an ordinary user may enter, with a profile store holding the
// control's registration. Removed with the object.
class SharedFolder {
 public:
  SharedFolder() {
    char tmpl[] = "/tmp/p6velmora.XXXXXX";
    if (const char* made = ::mkdtemp(tmpl)) path = QString::fromLocal8Bit(made);
    ::chmod(QFile::encodeName(path).constData(), 0755);
    // The build folder may lie where the user cannot enter (a checkout under /root), so the
    // user runs copies of the program and the control from here.
    const QDir bin(qEnvironmentVariable("PELLARO6_BIN_DIR"));
    for (const char* name : {"velmora", "velmorabasic.so"}) {
      const QString copy = File(QString::fromLatin1(name));
      QFile::copy(bin.filePath(QString::fromLatin1(name)), copy);
      ::chmod(QFile::encodeName(copy).constData(), 0755);
    }
    CProfile::SetRoot(QDir(path).filePath(QStringLiteral("profile")));
    EXPECT_TRUE(WriteRasterRegistration(File(QStringLiteral("velmorabasic.so"))));
    CProfile::SetRoot(QString());
  }
  ~SharedFolder() {
    ::chmod(QFile::encodeName(path).constData(), 0755);
    QDir(path).removeRecursively();
  }
  QString File(const QString& name) const { return QDir(path).filePath(name); }
  QString path;
};

struct VelmoraRun {
  QByteArray out;
  QByteArray err;
  int status = -1;
  int result = 0;  // as callers take it
  QList<QByteArray> Lines() const {
    QList<QByteArray> lines = out.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
  }
};

// Runs velmora; `asUser`, when set, names a folder for an ordinary user's run: the program then
// runs as that user (when the tests run as root) with its profile store in that folder.
VelmoraRun RunVelmoraProgram(const QStringList& args, const QString& asUser = QString()) {
  QProcess p;
  if (!asUser.isEmpty()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELLARO6_PROFILE_ROOT"), QDir(asUser).filePath(QStringLiteral("profile")));
    p.setProcessEnvironment(env);
    if (::geteuid() == 0)
      p.setChildProcessModifier([] {
        if (::setgid(kUser) != 0 || ::setuid(kUser) != 0) ::_exit(99);
      });
  }
  const QString program = asUser.isEmpty() ? QDir(BinDir()).filePath(QStringLiteral("velmora"))
                                            : QDir(asUser).filePath(QStringLiteral("velmora"));
  p.start(program, args);
  VelmoraRun r;
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished();
    ADD_FAILURE() << "velmora did not finish";
    return r;
  }
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  const bool exited = p.exitStatus() == QProcess::NormalExit;
  if (exited) r.status = p.exitCode();
  r.result = VelmoraResultFromRun(r.out, exited ? std::optional<int>(r.status) : std::nullopt);
  // Every run that prints its result exits with the result's low eight bits.
  if (r.out.contains("nRetCode=")) {
    EXPECT_EQ(r.status, VelmoraExitStatus(r.result)) << r.out.constData();
  }
  return r;
}

QString ControlLibrary() { return QDir(BinDir()).filePath(QStringLiteral("velmorabasic.so")); }

PIX* ReadPage(const QString& path) { return pixRead(QFile::encodeName(path).constData()); }

class VelmoraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BinDir().isEmpty());
    ASSERT_TRUE(WriteRasterRegistration(ControlLibrary()));
    dir = MakeTestDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }
  void TearDown() override { EXPECT_TRUE(DeleteRasterRegistration()); }

  // A small text page at `dpi` turned by `ccw` degrees, written as a TIFF.
  QString WritePage(const QString& name, int width, int height, int dpi, double ccw) {
    const QString path = QDir(dir).filePath(name);
    PIX* pix = testpages::MakeTextPage(width, height, dpi, ccw);
    EXPECT_TRUE(testpages::WriteTiff(pix, QFile::encodeName(path).toStdString()));
    pixDestroy(&pix);
    return path;
  }

  QString dir;
};

TEST_F(VelmoraTest, ArgumentsAndResultCodes) {
  // A blank page: its skew is none for certain.
  const QString page = QDir(dir).filePath(QStringLiteral("a.tif"));
  PIX* blank = pixCreate(600, 800, 1);
  pixSetResolution(blank, 300, 300);
  ASSERT_TRUE(testpages::WriteTiff(blank, QFile::encodeName(page).toStdString()));
  pixDestroy(&blank);
  const QString missing = QDir(dir).filePath(QStringLiteral("missing.tif"));
  const QString fifo = QDir(dir).filePath(QStringLiteral("fifo.tif"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QByteArray p = page.toLocal8Bit();
  struct Case {
    QStringList args;
    int result;
    QList<QByteArray> lines;  // standard output, line by line
  };
  const std::vector<Case> cases = {
      // A level outside 1..30 is refused at once for every command, printing nothing.
      {{page, QStringLiteral("despeck"), QStringLiteral("31")}, -2, {}},
      {{page, QStringLiteral("TEST"), QStringLiteral("0")}, -2, {}},
      {{missing, QStringLiteral("TEST"), QStringLiteral("abc")}, -2, {}},
      // A level in fourth place is neither read nor checked.
      {{page, QStringLiteral("TEST"), QStringLiteral("0"), QStringLiteral("x")},
       0,
       {"velmora.Test begin " + p, "velmora.Test end 0", "nRetCode=0"}},
      {{page}, -2, {"nRetCode=-2"}},
      {{}, -2, {"nRetCode=-2"}},
      {{missing, QStringLiteral("TEST")}, -1, {"nRetCode=-1"}},
      // Only a regular file is a page: a FIFO would keep the program waiting for a writer.
      {{fifo, QStringLiteral("DESKEW")}, -1, {"nRetCode=-1"}},
      {{dir, QStringLiteral("TEST")}, -1, {"nRetCode=-1"}},
      {{page, QStringLiteral("ROTATE")}, -2, {"nRetCode=-2"}},
      // Commands in any case.
      {{page, QStringLiteral("test")}, 0, {"velmora.Test begin " + p, "velmora.Test end 0", "nRetCode=0"}},
      {{page, QStringLiteral("Despeck"), QStringLiteral("30")},
       0,
       {"velmora.Despeckle begin " + p, "velmora.Despeckle end 0", "nRetCode=0"}},
      {{page, QStringLiteral("deskew")}, 0, {"velmora.Deskew begin " + p, "velmora.Deskew end 0", "nRetCode=0"}},
  };
  for (const Case& c : cases) {
    const VelmoraRun r = RunVelmoraProgram(c.args);
    SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
    EXPECT_EQ(r.result, c.result) << r.err.constData();
    EXPECT_EQ(r.status, c.result & 0xFF);
    EXPECT_EQ(r.Lines(), c.lines);
  }
}

TEST_F(VelmoraTest, ReadOnlyImageIsRefusedBeforeTheControlIsCreated) {
  // The access test is the system's: as root a read-only file is still writable, so the run
  // drops to an ordinary user for this case. The folder must let that user in.
  SharedFolder shared;
  const QString page = shared.File(QStringLiteral("ro.tif"));
  PIX* pix = testpages::MakeTextPage(300, 300, 300, 0.0);
  ASSERT_TRUE(testpages::WriteTiff(pix, QFile::encodeName(page).toStdString()));
  pixDestroy(&pix);
  ::chmod(QFile::encodeName(page).constData(), 0444);
  for (const char* command : {"TEST", "DESKEW", "DESPECK"}) {
    const VelmoraRun r = RunVelmoraProgram({page, QString::fromLatin1(command)}, shared.path);
    EXPECT_EQ(r.result, -1) << command << " " << r.err.constData();
    EXPECT_EQ(r.Lines(), QList<QByteArray>{"nRetCode=-1"});
  }
  EXPECT_FALSE(QFileInfo::exists(page + QStringLiteral(".dst.tif")));
}

TEST_F(VelmoraTest, MissingRegistrationOrControlIsAFailure) {
  const QString page = WritePage(QStringLiteral("a.tif"), 600, 800, 300, 2.0);
  const QString notALibrary = QDir(dir).filePath(QStringLiteral("velmorabasic.so"));
  ASSERT_TRUE(WriteAll(notALibrary, "not a library"));
  const std::vector<std::function<void()>> setups = {
      [] { EXPECT_TRUE(DeleteRasterRegistration()); },
      [&] { EXPECT_TRUE(WriteRasterRegistration(QDir(dir).filePath(QStringLiteral("vlm/absent.so")))); },
      [&] { EXPECT_TRUE(WriteRasterRegistration(notALibrary)); },
  };
  for (size_t i = 0; i < setups.size(); ++i) {
    setups[i]();
    for (const char* command : {"TEST", "DESKEW", "DESPECK"}) {
      const VelmoraRun r = RunVelmoraProgram({page, QString::fromLatin1(command)});
      EXPECT_EQ(r.result, -3) << "setup " << i << " " << command;
      EXPECT_FALSE(r.err.isEmpty()) << "setup " << i << " " << command;
    }
  }
  EXPECT_FALSE(QFileInfo::exists(page + QStringLiteral(".dst.tif")));
}

TEST_F(VelmoraTest, TheInstallStepRegistersTheControlOfTheInstallation) {
  // An installation as the install rules lay it out: the control in its "vlm" folder.
  EXPECT_TRUE(DeleteRasterRegistration());
  const QString install = MakeTestDir(QStringLiteral("install"));
  QDir(install).mkpath(QStringLiteral("vlm"));
  ASSERT_TRUE(QFile::copy(ControlLibrary(), QDir(install).filePath(QStringLiteral("vlm/velmorabasic.so"))));
  // The folder is given relative to the step's working folder, as an operator types it; the
  // registration must still find the control from anywhere else.
  QProcess step;
  step.setWorkingDirectory(QFileInfo(install).absolutePath());
  step.start(QDir(BinDir()).filePath(QStringLiteral("pellaro6-installvalues")),
             {QStringLiteral("./") + QFileInfo(install).fileName()});
  ASSERT_TRUE(step.waitForFinished(30000));
  ASSERT_EQ(step.exitCode(), 0) << step.readAllStandardError().constData();

  const std::optional<CRasterRegistration> reg = ReadRasterRegistration();
  ASSERT_TRUE(reg.has_value());
  EXPECT_EQ(reg->libraryPath, RasterControlLibraryPath(install));
  EXPECT_EQ(reg->threadingModel.value_or(QString()), QStringLiteral("Apartment"));
  const QString page = WritePage(QStringLiteral("a.tif"), 600, 800, 300, 0.0);
  EXPECT_EQ(RunVelmoraProgram({page, QStringLiteral("TEST")}).result, 0);
}

TEST_F(VelmoraTest, UnreadableImageFailsEveryCommandButTest) {
  const QString junk = QDir(dir).filePath(QStringLiteral("junk.tif"));
  ASSERT_TRUE(WriteAll(junk, "this is no image"));
  EXPECT_EQ(RunVelmoraProgram({junk, QStringLiteral("TEST")}).result, 0);
  EXPECT_EQ(RunVelmoraProgram({junk, QStringLiteral("DESKEW")}).result, -3);
  EXPECT_EQ(RunVelmoraProgram({junk, QStringLiteral("DESPECK"), QStringLiteral("3")}).result, -3);
  EXPECT_FALSE(QFileInfo::exists(junk + QStringLiteral(".dst.tif")));
}

TEST_F(VelmoraTest, DeskewReportsTheTurnWithItsSign) {
  // Content turned counter-clockwise by t reports +t; within 0.05 degrees.
  struct Case {
    double ccw;
    int dpi;
  };
  const Case cases[] = {{-4.9, 300}, {-2.37, 300}, {-0.5, 300}, {0.3, 300}, {1.23, 300},
                        {4.9, 300},  {3.3, 400},   {-1.8, 200}, {0.0, 300}};
  for (const Case& c : cases) {
    const int w = 2480 * c.dpi / 300, h = 3508 * c.dpi / 300;  // A4
    const QString page = WritePage(QStringLiteral("skew.tif"), w, h, c.dpi, c.ccw);
    const QByteArray before = ReadAll(page);
    const VelmoraRun r = RunVelmoraProgram({page, QStringLiteral("DESKEW")});
    SCOPED_TRACE(testing::Message() << c.ccw << " degrees at " << c.dpi << " dpi: code " << r.result);
    const std::optional<double> angle = DecodeDeskewAngle(r.result);
    if (std::fabs(c.ccw) <= 0.0625) {
      EXPECT_EQ(r.result, 0);
    } else {
      ASSERT_TRUE(angle.has_value()) << r.err.constData();
      EXPECT_NEAR(*angle, c.ccw, 0.05);
    }
    EXPECT_EQ(ReadAll(page), before);
    EXPECT_FALSE(QFileInfo::exists(page + QStringLiteral(".dst.tif")));
  }
}

TEST_F(VelmoraTest, DeskewOfABlankPageIsNoSkew) {
  const QString path = QDir(dir).filePath(QStringLiteral("blank.tif"));
  PIX* pix = pixCreate(1200, 1600, 1);
  pixSetResolution(pix, 300, 300);
  ASSERT_TRUE(testpages::WriteTiff(pix, QFile::encodeName(path).toStdString()));
  pixDestroy(&pix);
  EXPECT_EQ(RunVelmoraProgram({path, QStringLiteral("DESKEW")}).result, 0);
}

// A despeckle fixture: a rule, text strokes, a thin hairline and square specks of every size
// from 1 to maxSpeck + 2 pixels, some touching the strokes. `expected` is the same page
// without the free specks of up to `removed` pixels.
struct SpeckPage {
  PIX* page = nullptr;
  PIX* expected = nullptr;
  ~SpeckPage() {
    pixDestroy(&page);
    pixDestroy(&expected);
  }
};

void DrawSpeckPage(SpeckPage* f, int dpi, int maxSpeck, int removed) {
  const int w = 200 + maxSpeck * 60, h = 700;
  f->page = pixCreate(w, h, 1);
  pixSetResolution(f->page, dpi, dpi);
  pixRenderLine(f->page, 20, 40, w - 20, 40, 3, L_SET_PIXELS);     // a rule, 3 pixels high
  pixRenderLine(f->page, 20, 80, w - 20, 80, 1, L_SET_PIXELS);     // a hairline
  pixRenderLine(f->page, 40, 120, 40, 420, 2, L_SET_PIXELS);       // a thin upright stroke
  for (int x = 80; x < w - 100; x += 90) pixRenderLine(f->page, x, 200, x + 60, 200, 14, L_SET_PIXELS);
  // Dots touching a stroke belong to it and stay.
  pixRasterop(f->page, 80, 207, 2, 2, PIX_SET, nullptr, 0, 0);
  f->expected = pixCopy(nullptr, f->page);
  for (int size = 1; size <= maxSpeck + 2; ++size) {
    const int x = 60 + (size - 1) * 50;
    for (int y : {300, 500}) {
      pixRasterop(f->page, x, y, size, size, PIX_SET, nullptr, 0, 0);
      if (size > removed) pixRasterop(f->expected, x, y, size, size, PIX_SET, nullptr, 0, 0);
    }
    // A thin speck as long as the size allows: removed with the squares of its length.
    pixRasterop(f->page, x, 600, size, 1, PIX_SET, nullptr, 0, 0);
    if (size > removed) pixRasterop(f->expected, x, 600, size, 1, PIX_SET, nullptr, 0, 0);
  }
}

TEST_F(VelmoraTest, DespeckleRemovesSpecksUpToTheLevelAndKeepsStrokes) {
  struct Case {
    const char* level;  // nullptr: no level, the control's automatic size
    int dpi;
    int pixels;         // the size removed
  };
  const Case cases[] = {{"5", 300, 5}, {"3", 400, 3}, {"30", 300, 30}, {"1", 200, 1}, {nullptr, 300, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << (c.level ? c.level : "none") << " at " << c.dpi << " dpi");
    SpeckPage f;
    DrawSpeckPage(&f, c.dpi, c.pixels, c.pixels);
    const QString path = QDir(dir).filePath(QStringLiteral("specks.tif"));
    ASSERT_TRUE(testpages::WriteTiff(f.page, QFile::encodeName(path).toStdString()));
    const QByteArray before = ReadAll(path);
    QStringList args{path, QStringLiteral("despeck")};
    if (c.level) args << QString::fromLatin1(c.level);
    const VelmoraRun r = RunVelmoraProgram(args);
    ASSERT_EQ(r.result, 0) << r.err.constData();
    PIX* out = ReadPage(path + QStringLiteral(".dst.tif"));
    ASSERT_NE(out, nullptr);
    l_int32 same = 0;
    pixEqual(out, f.expected, &same);
    EXPECT_TRUE(same);
    EXPECT_EQ(pixGetXRes(out), c.dpi);
    pixDestroy(&out);
    EXPECT_EQ(ReadAll(path), before);  // the input is left alone
  }
}

// The page's name as bytes: a name that is text is read and its result written beside it under
// the same bytes; one that is no valid UTF-8 would have its result written under another name,
// so it is refused before anything is done.
TEST_F(VelmoraTest, PageNamesAreUsedAsGivenOrRefused) {
  const QString fixture = WritePage(QStringLiteral("page.tif"), 400, 300, 200, 0);
  const QByteArray page = ReadAll(fixture);
  QFile::remove(fixture);
  const QByteArray folder = QFile::encodeName(dir);
  struct Case {
    QByteArray name;
    bool carried;
  };
  const Case cases[] = {
      {QByteArray("\xE5\x9B\xB3\xE9\x9D\xA2.tif"), true},  // 図面 in UTF-8
      {QByteArray("\x90\x7D\x96\xCA.tif"), false},         // the same in code page 932
      {QByteArray("a\xFF.tif"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toHex().constData());
    for (const char* command : {"TEST", "DESPECK"}) {
      SCOPED_TRACE(command);
      ASSERT_TRUE(WriteByteNamedFile(folder + "/" + c.name, page));
      const CByteRun run = RunWithByteArguments(QFile::encodeName(BinDir() + "/velmora"), {c.name, command}, folder);
      ASSERT_TRUE(run.finished);
      const int result = VelmoraResultFromRun(run.standardOutput, run.exitCode);
      QList<QByteArray> expected{c.name};
      if (c.carried && QByteArray(command) == "DESPECK") expected << c.name + ".dst.tif";
      if (c.carried) {
        EXPECT_EQ(result, 0) << run.standardError.constData();
      } else {
        EXPECT_EQ(result, kVelmoraBadArguments);
        EXPECT_TRUE(run.standardError.contains("is not valid UTF-8")) << run.standardError.constData();
        EXPECT_FALSE(run.standardOutput.contains("begin"));
      }
      EXPECT_EQ(ByteNamesIn(folder), expected);
      for (const QByteArray& name : ByteNamesIn(folder)) ::unlink((folder + "/" + name).constData());
    }
  }
}

TEST_F(VelmoraTest, DespeckleReplacesAnOlderResult) {
  SpeckPage f;
  DrawSpeckPage(&f, 300, 5, 5);
  const QString path = QDir(dir).filePath(QStringLiteral("again.tif"));
  const QString result = path + QStringLiteral(".dst.tif");
  ASSERT_TRUE(testpages::WriteTiff(f.page, QFile::encodeName(path).toStdString()));
  ASSERT_TRUE(WriteAll(result, QByteArray(100000, 'x')));
  ASSERT_EQ(RunVelmoraProgram({path, QStringLiteral("DESPECK"), QStringLiteral("5")}).result, 0);
  PIX* out = ReadPage(result);
  ASSERT_NE(out, nullptr);
  l_int32 same = 0;
  pixEqual(out, f.expected, &same);
  EXPECT_TRUE(same);
  pixDestroy(&out);
  // Nothing but the result is left beside the input.
  EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 2);
}

// Killed while the result is being written beside the page (at each write, sync and rename of
// its temporary file), a run leaves that temporary there; the program's next start removes it,
// and the page stays as it was.
TEST_F(VelmoraTest, ADespeckleKilledWhileWritingItsResultLeavesNothingAfterTheNextStart) {
  SpeckPage f;
  DrawSpeckPage(&f, 300, 5, 5);
  const QString page = QDir(dir).filePath(QStringLiteral("page.tif"));
  ASSERT_TRUE(testpages::WriteTiff(f.page, QFile::encodeName(page).toStdString()));
  const QByteArray pageBytes = ReadAll(page);
  const QString program = QDir(BinDir()).filePath(QStringLiteral("velmora"));
  const QStringList args{page, QStringLiteral("DESPECK"), QStringLiteral("5")};
  const QString log = QDir(dir).filePath(QStringLiteral("strace.log"));
  ASSERT_EQ(RunUnderStrace({QStringLiteral("-y"), QStringLiteral("-o"), log, QStringLiteral("-e"), kTracedFileCalls},
                           program, args),
            0);
  const std::vector<TracedCall> calls = TracedCalls(ReadAll(log));
  QFile::remove(log);
  QFile::remove(page + QStringLiteral(".dst.tif"));
  const QString temporary = QDir(dir).filePath(QStringLiteral(".page.tif.dst.tif."));
  std::vector<size_t> killPoints;
  for (size_t i = 0; i < calls.size(); ++i)
    if ((IsWriteCall(calls[i]) || IsSyncCall(calls[i]) || IsRenameCall(calls[i])) && calls[i].file.startsWith(temporary))
      killPoints.push_back(i);
  ASSERT_FALSE(killPoints.empty());
  ASSERT_TRUE(IsRenameCall(calls[killPoints.back()])) << "the result takes its name last";
  for (const size_t at : killPoints) {
    SCOPED_TRACE(calls[at].name.toStdString() + " #" + std::to_string(at));
    ASSERT_EQ(RunUnderStrace(KillAtArguments(calls, at), program, args), -1) << "not killed";
    const auto files = [&] { return QDir(dir).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString(); };
    ASSERT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 2) << files();
    RemoveAbandonedWorkFolders();  // what the next start does
    EXPECT_EQ(files(), "page.tif");
    EXPECT_EQ(ReadAll(page), pageBytes);
  }
}

TEST_F(VelmoraTest, FailedDespeckleKeepsTheOlderResult) {
  // The result cannot be written (its folder is read-only for the run), so the older result
  // stays as it was and the run fails.
  SharedFolder shared;
  const QString path = shared.File(QStringLiteral("page.tif"));
  const QString result = path + QStringLiteral(".dst.tif");
  SpeckPage f;
  DrawSpeckPage(&f, 300, 5, 5);
  ASSERT_TRUE(testpages::WriteTiff(f.page, QFile::encodeName(path).toStdString()));
  ASSERT_TRUE(WriteAll(result, "older result"));
  // The image itself stays readable and writable for the user, its folder does not take new files.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), kUser, kUser), 0);
  }
  ::chmod(QFile::encodeName(path).constData(), 0644);
  ::chmod(QFile::encodeName(shared.path).constData(), 0555);
  const VelmoraRun r = RunVelmoraProgram({path, QStringLiteral("DESPECK"), QStringLiteral("5")}, shared.path);
  EXPECT_EQ(r.result, -3) << r.err.constData();
  EXPECT_TRUE(r.err.contains("cannot write")) << r.err.constData();
  EXPECT_EQ(ReadAll(result), QByteArray("older result"));
}

TEST_F(VelmoraTest, PagesWhoseDataEndsEarlyAreRefusedByEveryCommand) {
  using namespace damagedpages;
  const QString whole = QDir(dir).filePath(QStringLiteral("whole.tif"));
  const QString cut = QDir(dir).filePath(QStringLiteral("cut.tif"));
  const QString result = cut + QStringLiteral(".dst.tif");
  std::vector<Damaged> jpegFiles = JpegCuts(Jpeg(400, 300, true, 200));
  for (const PageKind& kind : PageKinds()) {
    SCOPED_TRACE(kind.name);
    ASSERT_TRUE(damagedpages::WritePage(whole, kind));
    const QByteArray damaged = CutData(ReadAll(whole), 1.0 / 3);
    ASSERT_TRUE(WriteAll(cut, damaged));
    ASSERT_TRUE(WriteAll(result, "older result"));
    const VelmoraRun deskew = RunVelmoraProgram({cut, QStringLiteral("DESKEW")});
    EXPECT_EQ(deskew.result, -3) << deskew.out.constData();
    const VelmoraRun despeck = RunVelmoraProgram({cut, QStringLiteral("DESPECK"), QStringLiteral("3")});
    EXPECT_EQ(despeck.result, -3) << despeck.out.constData();
    EXPECT_TRUE(despeck.err.contains("cannot load")) << despeck.err.constData();
    EXPECT_EQ(ReadAll(result), QByteArray("older result"));
    EXPECT_EQ(ReadAll(cut), damaged);
    // The whole page is worked on.
    EXPECT_NE(RunVelmoraProgram({whole, QStringLiteral("DESKEW")}).result, -3);
    EXPECT_EQ(RunVelmoraProgram({whole, QStringLiteral("DESPECK"), QStringLiteral("3")}).result, 0);
    EXPECT_TRUE(QFileInfo::exists(whole + QStringLiteral(".dst.tif")));
    QFile::remove(whole + QStringLiteral(".dst.tif"));
  }
  // A .jpg page cut short is refused as well.
  const QString jpg = QDir(dir).filePath(QStringLiteral("cut.jpg"));
  for (const Damaged& c : jpegFiles) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteAll(jpg, c.data));
    EXPECT_EQ(RunVelmoraProgram({jpg, QStringLiteral("DESKEW")}).result, -3);
    EXPECT_EQ(RunVelmoraProgram({jpg, QStringLiteral("DESPECK"), QStringLiteral("3")}).result, -3);
    EXPECT_FALSE(QFileInfo::exists(jpg + QStringLiteral(".dst.tif")));
  }
}

}  // namespace
