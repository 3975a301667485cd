// A conversion ends with 0 only once its result lasts through a power cut: traced under strace,
// the built program's /c0, /c1 and /c2, replacing a file of the user's and (with /w) into a new
// name, sync the destination's bytes before it takes its name and its folder after that.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "testsupport.h"
#include "tracedcalls.h"

using namespace imaging;

namespace {

// The built program's environment: `data` as its data folder, and the XDW library beside it.
QProcessEnvironment ProgramEnvironment(const QString& data) {
  QProcessEnvironment env;
  env.insert(QStringLiteral("XDG_DATA_HOME"), data);
  env.insert(QStringLiteral("LD_LIBRARY_PATH"), BinDir());
  return env;
}

// The built program run with `args` under strace; its traced calls, or nothing when it did not
// end with 0.
std::vector<TracedCall> TraceProgram(const QStringList& args, const QString& data, const QString& log) {
  const QProcessEnvironment env = ProgramEnvironment(data);
  const int rc = RunUnderStrace({QStringLiteral("-y"), QStringLiteral("-o"), log, QStringLiteral("-e"), kTracedFileCalls},
                                BinDir() + QStringLiteral("/Pellaro6"), args, env);
  EXPECT_EQ(rc, 0) << args.join(u' ').toStdString();
  return rc == 0 ? TracedCalls(ReadAll(log)) : std::vector<TracedCall>{};
}

int RunProgram(const QStringList& args, const QString& data) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(ProgramEnvironment(data));
  p.setProcessEnvironment(env);
  p.start(BinDir() + QStringLiteral("/Pellaro6"), args);
  if (!p.waitForFinished(120000)) return -1;
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

}  // namespace

TEST(DurableConversions, EachConversionIsOnTheDiskBeforeItEndsWithZero) {
  const QString dir = MakeTestDir(QStringLiteral("durable-conversions"));
  const QString data = dir + QStringLiteral("/data"), log = dir + QStringLiteral("/strace.log");
  const QString tif = dir + QStringLiteral("/in.tif"), xdw = dir + QStringLiteral("/in.xdw");
  // Two bilevel pages of a paper's size, as an XDW page must be.
  for (int k = 1; k <= 2; ++k) {
    CImgBitmap page;
    ASSERT_EQ(page.Allocate(1700, 2200, 1), IMG_SUCCESS);
    page.m_nXResolution = page.m_nYResolution = 200;
    ImgPutPixel(page, k, k, RGBREF(0, 0, 0));
    ASSERT_EQ(ImgSaveFile(tif, page, FILE_TIF_G4, 1, 2, 0, {}, SAVEOPTIONS{k, SAVE_PAGE_AT}), IMG_SUCCESS);
  }
  ASSERT_EQ(RunProgram({QStringLiteral("/c2"), tif, QStringLiteral("/d:") + xdw}, data), 0);

  const struct {
    const char* mode;
    QString input;
    const char* dest;
  } cases[] = {{"/c0", xdw, "out.tif"}, {"/c1", tif, "out.pdf"}, {"/c1", xdw, "out2.pdf"}, {"/c2", tif, "out.xdw"}};
  for (const auto& c : cases) {
    for (const bool keep : {false, true}) {
      const QString dest = dir + u'/' + QLatin1String(c.dest);
      SCOPED_TRACE(QStringLiteral("%1 %2%3").arg(QLatin1String(c.mode), dest, keep ? QStringLiteral(" /w") : QString()).toStdString());
      // Without /w the result replaces a file of the user's; with it, it takes a free name.
      QFile::remove(dest);
      if (!keep) ASSERT_TRUE(WriteAll(dest, "the user's file before"));
      QStringList args{QLatin1String(c.mode), c.input, QStringLiteral("/d:") + dest};
      if (keep) args << QStringLiteral("/w");
      const std::vector<TracedCall> calls = TraceProgram(args, data, log);
      ASSERT_FALSE(calls.empty());
      const QByteArray result = ReadAll(dest);
      EXPECT_GT(result.size(), 100);
      if (!dest.endsWith(QLatin1String(".xdw"))) {
        FILEINFO info;
        ASSERT_EQ(ImgFileInfo(dest, info, 0), IMG_SUCCESS);
        EXPECT_EQ(info.pageCount, 2);
      }
      // The program's end follows its last call: the folder's sync must be among them.
      EXPECT_EQ(ReplacementOutOfOrder(calls, dest, [](const TracedCall&) { return false; }).join(u'\n').toStdString(), "");
    }
  }
}
