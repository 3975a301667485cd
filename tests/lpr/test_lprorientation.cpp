// LPR prints a page with a TIFF Orientation as the program shows it: a whole file and a single
// page taken out of a multi-page file, for every Orientation value. The printer is taken to
// honour the file's Orientation, as a reader that applies it.

#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <QDir>
#include <QFile>

#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/lprprint.h"
#include "lpdharness.h"
#include "orientedpage.h"
#include "settings/appstate.h"
#include "settings/installvalues.h"
#include "testsupport.h"

namespace {

using orientedpage::Layout;

struct Case {
  int orientation;
  int bits;
  Layout layout;
};

// The mark of the page that a printer honouring the Orientation puts on paper.
QString PrintedMark(const QByteArray& bytes, const QString& scratch) {
  if (!WriteAll(scratch, bytes)) return QStringLiteral("not written");
  PIX* pix = pixRead(QFile::encodeName(scratch).constData());
  if (!pix) return QStringLiteral("unreadable");
  PIX* grey = pixConvertTo8(pix, 0);
  const QString mark = orientedpage::MarkIn(pixGetWidth(grey), pixGetHeight(grey), [&](int x, int y) {
    l_uint32 v = 0;
    pixGetPixel(grey, x, y, &v);
    return v < 128;
  });
  const QString size = orientedpage::SizeOf(pixGetWidth(grey), pixGetHeight(grey));
  pixDestroy(&grey);
  pixDestroy(&pix);
  return mark + QLatin1Char(' ') + size;
}

class LprOrientation : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteInstallValues(BinDir(), nullptr));
    LoadInstallSettings();
    dir = MakeTestDir(QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name())
                          .replace(u'/', u'_'));
    app.m_bEnableLprPrint = 1;
  }
  CAppState app;
  CTestLpd lpd;
  QString dir;
};

TEST_P(LprOrientation, PrintsThePageAsShownWholeAndTakenOutOfAFile) {
  const QString why = CTestLpd::UnavailableReason();
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  ASSERT_TRUE(lpd.Start({QStringLiteral("lp")})) << lpd.Error().toStdString();
  const Case c = GetParam();
  orientedpage::Options o;
  o.orientation = c.orientation;
  o.bits = c.bits;
  o.layout = c.layout;
  const QString one = dir + QStringLiteral("/one.tif");
  ASSERT_TRUE(orientedpage::WriteMarkedTiff(one, o));
  // A two-page file whose second page is the turned one, as stored.
  const QString two = dir + QStringLiteral("/two.tif");
  orientedpage::Options plain = o;
  plain.orientation = 1;
  ASSERT_TRUE(orientedpage::WriteMarkedTiff(two, plain, 48, 32, orientedpage::Corner::BottomRight));
  ASSERT_EQ(imaging::ImgCopyPages(one, two), imaging::IMG_SUCCESS);

  divFTPserverList printer{};
  printer.SetServer(lpd.ServerName());
  printer.SetQueue(QStringLiteral("lp"));
  ASSERT_TRUE(QueueLprPrintJob(app, printer, one, 1, 1, false));
  ASSERT_TRUE(QueueLprPrintJob(app, printer, two, 2, 1, false));
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(LprPrintCycle(app));
    ASSERT_EQ(app.m_nLprResult, LPR_SENT);
  }
  const QList<CTestLpd::Job> jobs = lpd.WaitForJobs(QStringLiteral("lp"), 2);
  ASSERT_EQ(jobs.size(), 2);
  const QByteArray all = lpd.Captured(QStringLiteral("lp"));
  EXPECT_EQ(PrintedMark(all.left(jobs[0].size), dir + QStringLiteral("/sent1.tif")), QStringLiteral("TL 48x32"));
  EXPECT_EQ(PrintedMark(all.mid(jobs[0].size), dir + QStringLiteral("/sent2.tif")), QStringLiteral("TL 48x32"));
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (int o = 1; o <= 8; ++o) {
    cases.push_back({o, 1, Layout::Strips});
    cases.push_back({o, 8, Layout::Planes});
    cases.push_back({o, 24, Layout::Tiles});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AllValues, LprOrientation, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) {
                           return "o" + std::to_string(i.param.orientation) + "_" + std::to_string(i.param.bits) +
                                  "bit_" + orientedpage::LayoutName(i.param.layout);
                         });

}  // namespace
