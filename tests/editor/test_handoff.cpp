#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <functional>

#include "controls/controlid.h"
#include "editor/viewtiff.h"
#include "editorpages.h"
#include "imagefiles/gui/lprprintdlgs.h"
#include "imagefiles/lprprint.h"
#include "lpdharness.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/appstate.h"
#include "settings/installvalues.h"
#include "testsupport.h"

namespace {

// Answers the LPR dialog as soon as it shows: `edit` sets its controls, then OK.
void AnswerLprDialog(std::function<void(CSelPageFTP&)> edit) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, edit] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dlg = dynamic_cast<CSelPageFTP*>(w);
      if (!dlg || !dlg->isVisible()) continue;
      timer->stop();
      timer->deleteLater();
      if (edit) edit(*dlg);
      GetDlgItemAs<QPushButton>(dlg, 1)->click();
      return;
    }
  });
  timer->start(20);
}

struct LprHandOff : ::testing::Test {
  CScriptedUIServices ui;
  COpenDocument open;
  QString path;
  void SetUp() override {
    SetUIServices(&ui);
    path = MakeTestDir(QStringLiteral("lprhandoff")) + QStringLiteral("/plan.tif");
  }
  void TearDown() override {
    CAppState& app = theAppState();
    app.SetLprServers(CLprServerArray{});
    app.m_bEnableLprPrint = 0;
    ftpQueryList job;
    app.TakeOverPendingLprJobs();
    while (app.FirstWorkingLprJob(job)) app.RemoveFirstWorkingLprJob();
    SetUIServices(nullptr);
  }
  void UseServer(const QString& server) {
    CLprServerArray servers{};
    servers[3].SetServer(server);
    servers[3].SetAlias(QStringLiteral("プロッタ"));
    servers[3].SetQueue(QStringLiteral("plot"));
    theAppState().SetLprServers(servers);
    theAppState().m_bEnableLprPrint = 1;
  }
  // The jobs queued so far, in order.
  static std::vector<ftpQueryList> Queued() {
    CAppState& app = theAppState();
    app.TakeOverPendingLprJobs();
    std::vector<ftpQueryList> jobs;
    ftpQueryList job;
    while (app.FirstWorkingLprJob(job)) {
      jobs.push_back(job);
      app.RemoveFirstWorkingLprJob();
    }
    return jobs;
  }
};

TEST_F(LprHandOff, JobFieldsForOneAndForSeveralPages) {
  UseServer(QStringLiteral("127.0.0.1:1"));
  // One page: no page number, the all-pages box is not offered.
  ASSERT_TRUE(WritePages(path, {{300, 200}}));
  ASSERT_TRUE(open.Open(path));
  EXPECT_TRUE(RouteUpdate({open.view.get()}, ID_LPR_PRINT).IsEnabled());
  bool allPagesOffered = true;
  AnswerLprDialog([&](CSelPageFTP& d) {
    allPagesOffered = GetDlgItem(&d, CSelPageFTP::IDC_ALL_PAGES)->isEnabled();
    GetDlgItemAs<QSpinBox>(&d, CSelPageFTP::IDC_COPIES)->setValue(2);
  });
  open.view->OnLprPrint();
  EXPECT_FALSE(allPagesOffered);
  std::vector<ftpQueryList> jobs = Queued();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].nPage, 0);
  EXPECT_EQ(jobs[0].bAllPages, 0);
  EXPECT_EQ(jobs[0].nCopies, 2);
  EXPECT_EQ(jobs[0].server.Queue(), QStringLiteral("plot"));
  EXPECT_EQ(jobs[0].ShownName(), path);
  // The job's file is a private copy of the working file.
  EXPECT_NE(jobs[0].File(), open.doc->m_strWorkFile);
  EXPECT_EQ(ReadAll(jobs[0].File()), ReadAll(open.doc->m_strWorkFile));
  QFile::remove(jobs[0].File());

  // Several pages: the current page, and all pages as ticked.
  open.Close();
  QFile::remove(path);
  ASSERT_TRUE(WritePages(path, {{300, 200}, {200, 300}, {100, 100}}));
  ASSERT_TRUE(open.Open(path));
  open.view->LoadPage(2);
  for (int all : {0, 1}) {
    AnswerLprDialog([all](CSelPageFTP& d) { GetDlgItemAs<QCheckBox>(&d, CSelPageFTP::IDC_ALL_PAGES)->setChecked(all); });
    open.view->OnLprPrint();
    jobs = Queued();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].nPage, 2);
    EXPECT_EQ(jobs[0].bAllPages, all);
    QFile::remove(jobs[0].File());
  }
}

TEST_F(LprHandOff, NoJobWithoutAServer) {
  ASSERT_TRUE(WritePages(path, {{300, 200}}));
  ASSERT_TRUE(open.Open(path));
  theAppState().m_bEnableLprPrint = 0;
  EXPECT_FALSE(RouteUpdate({open.view.get()}, ID_LPR_PRINT).IsEnabled());
  // No printer configured: said, nothing queued.
  AnswerLprDialog({});
  open.view->OnLprPrint();
  EXPECT_TRUE(Queued().empty());
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(2100));
}

TEST_F(LprHandOff, TheQueuedJobReachesAnLpdServer) {
  const QString why = CTestLpd::UnavailableReason();
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  CTestLpd lpd;
  ASSERT_TRUE(lpd.Start({QStringLiteral("plot")})) << lpd.Error().toStdString();
  ASSERT_TRUE(WriteInstallValues(BinDir(), nullptr));
  LoadInstallSettings();
  UseServer(lpd.ServerName());
  ASSERT_TRUE(WritePages(path, {{300, 200}}));
  ASSERT_TRUE(open.Open(path));
  AnswerLprDialog({});
  open.view->OnLprPrint();
  ASSERT_TRUE(LprPrintCycle(theAppState()));
  const QList<CTestLpd::Job> jobs = lpd.WaitForJobs(QStringLiteral("plot"), 1);
  ASSERT_EQ(jobs.size(), 1);
  EXPECT_GT(jobs[0].size, 0);
  const QByteArray sent = lpd.Captured(QStringLiteral("plot"));
  EXPECT_TRUE(sent.startsWith("II*") || sent.startsWith("MM")) << "a TIFF file";
}

TEST(PageViewDrops, OnlySupportedImageFilesAreTakenAndOpened) {
  CScriptedUIServices ui;
  SetUIServices(&ui);
  const QString dir = MakeTestDir(QStringLiteral("drops"));
  COpenDocument open;
  ASSERT_TRUE(WritePages(dir + QStringLiteral("/p.tif"), {{100, 100}}));
  ASSERT_TRUE(open.Open(dir + QStringLiteral("/p.tif")));
  QStringList opened;
  CViewTIFF::SetOpenDocumentHook([&opened](const QString& file) { opened << file; });
  QWidget* target = open.view->Area()->viewport();

  auto filesData = [&dir](const QStringList& names) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& name : names) urls << QUrl::fromLocalFile(dir + u'/' + name);
    data->setUrls(urls);
    return data;
  };
  auto enter = [target](QMimeData* data) {
    QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
    return event.isAccepted() && event.dropAction() == Qt::CopyAction;
  };
  std::unique_ptr<QMimeData> textOnly(filesData({QStringLiteral("notes.txt")}));
  EXPECT_FALSE(enter(textOnly.get()));
  std::unique_ptr<QMimeData> mixed(filesData({QStringLiteral("notes.txt"), QStringLiteral("plan.TIF"),
                                              QStringLiteral("a.docx"), QStringLiteral("b.pdf")}));
  EXPECT_TRUE(enter(mixed.get()));
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, mixed.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
  EXPECT_EQ(opened, QStringList({dir + QStringLiteral("/plan.TIF"), dir + QStringLiteral("/b.pdf")}));
  CViewTIFF::SetOpenDocumentHook({});
  SetUIServices(nullptr);
}

}  // namespace
