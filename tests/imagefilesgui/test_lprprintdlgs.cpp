// The LPR print dialogs on real widgets: choice lists, groups, answers and the job they make.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "controls/controlid.h"
#include "imagefiles/gui/ftpdlg.h"
#include "imagefiles/gui/lprprintdlgs.h"
#include "imagefiles/lprprint.h"
#include "scan/lprdistribution.h"
#include "lpdharness.h"
#include "settings/installvalues.h"
#include "testsupport.h"
#include "tifffixtures.h"
#include "settings/appstate.h"

namespace {

void SetSlot(CLprServerArray& servers, int slot, const char* server, const char* alias, const char* queue) {
  servers[slot].SetServer(QString::fromUtf8(server));
  servers[slot].SetAlias(QString::fromUtf8(alias));
  servers[slot].SetQueue(QString::fromUtf8(queue));
}

QStringList Entries(const QWidget* dlg, int id) {
  QStringList items;
  auto* combo = GetDlgItemAs<QComboBox>(dlg, id);
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

class LprPrintDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    CLprServerArray servers{};
    // Slots 1 and 3 (0-based 0 and 2) configured, slot 2 empty; slot 4 has an alias only.
    SetSlot(servers, 0, "10.0.0.1", "設計部", "lp");
    SetSlot(servers, 2, "plotter.local", "", "raw");
    SetSlot(servers, 3, "", "名前だけ", "q");
    theAppState().SetLprServers(servers);
  }
  void TearDown() override {
    theAppState().SetLprServers(CLprServerArray{});
    CSelectFTPDlg::SetLprSettingsCommand({});
  }
};

TEST_F(LprPrintDialogs, ComboIndexesCountOnlySlotsWithAServer) {
  const CLprServerArray servers = theAppState().LprServers();
  EXPECT_EQ(LprSlotOfComboIndex(servers, 0), 0);
  EXPECT_EQ(LprSlotOfComboIndex(servers, 1), 2);
  EXPECT_EQ(LprSlotOfComboIndex(servers, 2), -1);
  EXPECT_EQ(LprSlotOfComboIndex(servers, -1), -1);
}

// A stored server number counts the configured slots from 0, whatever gaps the slot list has:
// the dialog preselects that entry, OK writes the record back byte for byte, and the scan's jobs
// go to the same printer, common and by size.
TEST(LprServerNumbers, CountConfiguredSlotsInTheDialogAndTheScansJobs) {
  struct Layout {
    const char* what;
    QList<int> slots;  // configured slots, in order
  } layouts[] = {
      {"first slot empty", {1, 2}},
      {"middle slot empty", {0, 2}},
      {"several gaps", {3, 7, 8}},
  };
  for (const Layout& layout : layouts) {
    CLprServerArray servers{};
    for (int slot : layout.slots) {
      const QByteArray name = "host" + QByteArray::number(slot);
      SetSlot(servers, slot, name.constData(), "", "lp");
    }
    theAppState().SetLprServers(servers);
    for (int number = 0; number < int(layout.slots.size()); ++number) {
      const QString expected = QStringLiteral("host%1").arg(layout.slots[number]);
      SCOPED_TRACE(std::string(layout.what) + ", server number " + std::to_string(number));
      // A record as the format has it: the reserved integers are zero.
      lprPrintSettings stored;
      stored.commonCopies = 1;
      stored.commonServer = number;
      for (auto& row : stored.rows) row.server = number;
      stored.rows[0].copies[4] = 1;

      CSelectFTPDlg dlg;
      dlg.m_lprSettings = stored;
      dlg.OnInitDialog();
      for (int id : {int(CSelectFTPDlg::IDC_COMMON_SERVER), 1220, 1224, 1234})
        EXPECT_EQ(GetDlgItemAs<QComboBox>(&dlg, id)->currentText(), expected) << id;
      dlg.show();
      QTest::mouseClick(GetDlgItem(&dlg, 1), Qt::LeftButton);
      ASSERT_EQ(dlg.result(), QDialog::Accepted);
      EXPECT_EQ(dlg.m_lprSettings.ToBytes(), stored.ToBytes());

      CAppState app;
      app.m_lprServers = servers;
      const QString dir = MakeTestDir(QStringLiteral("LprServerNumbers"));
      ftpQueryList job;
      ASSERT_TRUE(job.SetFile(dir + QStringLiteral("/page.tif")));
      WriteAll(job.File(), "page");
      const uint32_t a4 = uint32_t(app.m_standardSizes[4].width01mm);
      QueueLprCopies(app, stored, a4, a4 * 3 / 2, job);  // common
      stored.sortBySize = 1;
      QueueLprCopies(app, stored, a4, a4 * 3 / 2, job);  // by size: row 1 has one A4 copy
      app.TakeOverPendingLprJobs();
      for (int n = 0; n < 2; ++n) {
        ftpQueryList queued;
        ASSERT_TRUE(app.FirstWorkingLprJob(queued));
        EXPECT_EQ(queued.server.Server(), expected) << (n == 0 ? "common" : "by size");
        QFile::remove(queued.File());
        app.RemoveFirstWorkingLprJob();
      }
      EXPECT_FALSE(app.FirstWorkingLprJob(job));
    }
  }
  theAppState().SetLprServers(CLprServerArray{});
}

TEST_F(LprPrintDialogs, SelectDialogShowsAndStoresTheDistribution) {
  CSelectFTPDlg dlg;
  dlg.m_lprSettings.sortBySize = 0;
  dlg.m_lprSettings.commonCopies = 3;
  dlg.m_lprSettings.commonServer = 1;
  dlg.m_lprSettings.rows[1].copies[4] = 7;
  dlg.m_lprSettings.rows[1].server = 0;
  dlg.m_lprSettings.rows[2].server = 2;  // only two printers are configured now
  dlg.m_lprSettings.rows[0].reserved = 1234;
  dlg.OnInitDialog();

  const QStringList expected = {QStringLiteral("設計部"), QStringLiteral("plotter.local")};
  for (int id : {int(CSelectFTPDlg::IDC_COMMON_SERVER), 1220, 1224, 1234}) EXPECT_EQ(Entries(&dlg, id), expected) << id;
  EXPECT_EQ(GetDlgItemAs<QComboBox>(&dlg, CSelectFTPDlg::IDC_COMMON_SERVER)->currentIndex(), 1);
  EXPECT_EQ(GetDlgItemAs<QComboBox>(&dlg, 1224)->currentIndex(), 0);
  EXPECT_EQ(GetDlgItemAs<QComboBox>(&dlg, 1234)->currentIndex(), -1);
  EXPECT_EQ(GetDlgItemAs<QSpinBox>(&dlg, CSelectFTPDlg::IDC_COMMON_COPIES)->value(), 3);
  EXPECT_EQ(GetDlgItemAs<QSpinBox>(&dlg, 1253)->value(), 7);
  // Common group on, size group off; the box swaps them.
  auto* common = GetDlgItem(&dlg, CSelectFTPDlg::IDC_COMMON_GROUP);
  auto* bySize = GetDlgItem(&dlg, CSelectFTPDlg::IDC_SIZE_GROUP);
  EXPECT_TRUE(common->isEnabled());
  EXPECT_FALSE(bySize->isEnabled());
  QTest::mouseClick(GetDlgItem(&dlg, CSelectFTPDlg::IDC_SORT_BY_SIZE), Qt::LeftButton);
  EXPECT_FALSE(common->isEnabled());
  EXPECT_TRUE(bySize->isEnabled());
  EXPECT_EQ(dlg.m_lprSettings.sortBySize, 1);

  GetDlgItemAs<QSpinBox>(&dlg, 1217)->setValue(2);
  GetDlgItemAs<QComboBox>(&dlg, 1220)->setCurrentIndex(1);
  GetDlgItemAs<QSpinBox>(&dlg, 1217)->setValue(2);
  dlg.show();
  QTest::mouseClick(GetDlgItem(&dlg, 1), Qt::LeftButton);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.m_lprSettings.rows[0].copies[0], 2);
  EXPECT_EQ(dlg.m_lprSettings.rows[0].server, 1);    // the second configured slot (slot 3)
  EXPECT_EQ(dlg.m_lprSettings.rows[1].server, 0);
  EXPECT_EQ(dlg.m_lprSettings.rows[2].server, -1);   // nothing selected
  EXPECT_EQ(dlg.m_lprSettings.commonServer, 1);
  EXPECT_EQ(dlg.m_lprSettings.reserved, 0);
  EXPECT_EQ(dlg.m_lprSettings.rows[0].reserved, 1234);  // passes through
}

TEST_F(LprPrintDialogs, ServerListEditedFromTheDialogShowsInAllCombosAndCancelKeepsTheSettings) {
  lprPrintSettings stored;
  stored.commonServer = 0;
  stored.rows[0].server = 2;
  CSelectFTPDlg::SetLprSettingsCommand([] {
    CLprServerArray servers = theAppState().LprServers();
    SetSlot(servers, 1, "new.printer", "新しいプリンタ", "lp");
    theAppState().SetLprServers(servers);
    return true;
  });
  CSelectFTPDlg dlg;
  dlg.m_lprSettings = stored;
  dlg.OnInitDialog();
  GetDlgItemAs<QComboBox>(&dlg, 1220)->setCurrentIndex(0);  // not confirmed: given up
  QTest::mouseClick(GetDlgItem(&dlg, CSelectFTPDlg::ID_LPR_SETTINGS), Qt::LeftButton);
  const QStringList expected = {QStringLiteral("設計部"), QStringLiteral("新しいプリンタ"), QStringLiteral("plotter.local")};
  for (int id : {int(CSelectFTPDlg::IDC_COMMON_SERVER), 1220, 1224, 1234}) EXPECT_EQ(Entries(&dlg, id), expected) << id;
  EXPECT_EQ(GetDlgItemAs<QComboBox>(&dlg, 1220)->currentIndex(), 2);  // slot 3 again
  dlg.show();
  QTest::mouseClick(GetDlgItem(&dlg, 2), Qt::LeftButton);
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  // The caller copies back only after OK: the record it handed in is as it was.
  EXPECT_EQ(stored.ToBytes(), lprPrintSettings(stored).ToBytes());
  EXPECT_EQ(stored.rows[0].server, 2);
}

TEST_F(LprPrintDialogs, PageDialogAnswers) {
  struct Case {
    int allPagesIn;   // what the caller set
    bool tick;        // the operator ticks the box (when it is enabled)
    int comboIndex;   // -1: no selection
    int copies;
    int allPagesOut;
    const char* server;
  } cases[] = {
      {0, true, 0, 1, 0, "10.0.0.1"},         // one-page file: box disabled, comes back 0
      {1, true, 1, 5, 1, "plotter.local"},     // index 1 means slot 3
      {1, false, -1, 2, 0, ""},                // no selection: empty record
  };
  for (const Case& c : cases) {
    CSelPageFTP dlg;
    dlg.m_bAllPages = c.allPagesIn;
    dlg.OnInitDialog();
    auto* box = GetDlgItemAs<QCheckBox>(&dlg, CSelPageFTP::IDC_ALL_PAGES);
    EXPECT_EQ(box->isEnabled(), c.allPagesIn != 0);
    auto* copies = GetDlgItemAs<QSpinBox>(&dlg, CSelPageFTP::IDC_COPIES);
    EXPECT_EQ(copies->value(), 1);
    EXPECT_EQ(GetDlgItemAs<QComboBox>(&dlg, CSelPageFTP::IDC_SERVER)->currentIndex(), 0);
    dlg.show();
    if (c.tick) QTest::mouseClick(box, Qt::LeftButton);
    copies->setValue(c.copies);
    GetDlgItemAs<QComboBox>(&dlg, CSelPageFTP::IDC_SERVER)->setCurrentIndex(c.comboIndex);
    QTest::mouseClick(GetDlgItem(&dlg, 1), Qt::LeftButton);
    EXPECT_EQ(dlg.m_nCopies, c.copies);
    EXPECT_EQ(dlg.m_bAllPages, c.allPagesOut);
    EXPECT_EQ(dlg.m_server.Server(), QString::fromUtf8(c.server));
  }
}

// The edits take any two digits, 0 (no copies) included; the arrows keep to 1..99 for the common
// count and the page dialog, 0..99 for the counts per size.
TEST_F(LprPrintDialogs, CopyEditsTakeTwoDigitsAndZeroMeansNone) {
  const auto type = [](QSpinBox* spin, const char* keys) {
    spin->setFocus();
    spin->selectAll();
    if (*keys) QTest::keyClicks(spin, QString::fromLatin1(keys));
    else QTest::keyClick(spin, Qt::Key_Delete);
  };
  struct Case {
    const char* typed;
    int arrowsUp;     // then Up (positive) or Down (negative) so many times
    int common;       // the stored counts
    int perSize;
  } cases[] = {
      {"0", 0, 0, 0},
      {"", 0, 0, 0},       // emptied: not a number, 0
      {"123", 0, 12, 12},  // two digits at most
      {"0", 1, 1, 1},
      {"2", -3, 1, 0},
      {"98", 3, 99, 99},
  };
  for (const Case& c : cases) {
    CSelectFTPDlg dlg;
    dlg.m_lprSettings.sortBySize = 0;
    dlg.OnInitDialog();
    dlg.show();
    auto* common = GetDlgItemAs<QSpinBox>(&dlg, CSelectFTPDlg::IDC_COMMON_COPIES);
    type(common, c.typed);
    for (int i = 0; i < std::abs(c.arrowsUp); ++i) QTest::keyClick(common, c.arrowsUp > 0 ? Qt::Key_Up : Qt::Key_Down);
    GetDlgItemAs<QCheckBox>(&dlg, CSelectFTPDlg::IDC_SORT_BY_SIZE)->click();
    auto* perSize = GetDlgItemAs<QSpinBox>(&dlg, 1217);
    ASSERT_TRUE(perSize->isEnabled());
    type(perSize, c.typed);
    for (int i = 0; i < std::abs(c.arrowsUp); ++i) QTest::keyClick(perSize, c.arrowsUp > 0 ? Qt::Key_Up : Qt::Key_Down);
    QTest::mouseClick(GetDlgItem(&dlg, 1), Qt::LeftButton);
    EXPECT_EQ(dlg.m_lprSettings.commonCopies, c.common) << c.typed << ' ' << c.arrowsUp;
    EXPECT_EQ(dlg.m_lprSettings.rows[0].copies[0], c.perSize) << c.typed << ' ' << c.arrowsUp;

    CSelPageFTP page;
    page.OnInitDialog();
    page.show();
    auto* copies = GetDlgItemAs<QSpinBox>(&page, CSelPageFTP::IDC_COPIES);
    type(copies, c.typed);
    for (int i = 0; i < std::abs(c.arrowsUp); ++i) QTest::keyClick(copies, c.arrowsUp > 0 ? Qt::Key_Up : Qt::Key_Down);
    QTest::mouseClick(GetDlgItem(&page, 1), Qt::LeftButton);
    EXPECT_EQ(page.m_nCopies, c.common) << c.typed << ' ' << c.arrowsUp;
  }
}

TEST_F(LprPrintDialogs, PageDialogWithoutPrintersGivesAnEmptyRecord) {
  theAppState().SetLprServers(CLprServerArray{});
  CSelPageFTP dlg;
  dlg.OnInitDialog();
  EXPECT_EQ(GetDlgItemAs<QComboBox>(&dlg, CSelPageFTP::IDC_SERVER)->count(), 0);
  dlg.show();
  QTest::mouseClick(GetDlgItem(&dlg, 1), Qt::LeftButton);
  EXPECT_TRUE(dlg.m_server.IsEmpty());
  EXPECT_EQ(dlg.m_server.Alias(), QString());
}

}  // namespace

namespace {

TEST(LprServerListDialog, SlotEditsStopAt63Cp932Bytes) {
  CFtpDlg dlg;
  dlg.OnInitDialog();
  dlg.show();
  auto* alias = GetDlgItemAs<QLineEdit>(&dlg, IDC_FTP_ALIAS);
  alias->setFocus();
  // Typed one character at a time (insert validates as typing does): 40 x 図, two bytes each.
  for (int i = 0; i < 40; ++i) alias->insert(QString(QChar(0x56f3)));
  EXPECT_EQ(alias->text(), QString(31, QChar(0x56f3)));  // 62 bytes; one more would make 64
  divFTPserverList slot{};
  EXPECT_TRUE(slot.SetAlias(alias->text()));
  EXPECT_EQ(slot.Alias(), alias->text());
  alias->clear();
  for (QChar c : QStringLiteral("josé")) alias->insert(QString(c));  // é has no code page 932 form
  EXPECT_EQ(alias->text(), QStringLiteral("jos"));
}

}  // namespace

namespace {

TEST(LprPageDialog, TheAnswerBecomesAJobThatReachesTheServerByteForByte) {
  const QString why = CTestLpd::UnavailableReason();
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  CTestLpd lpd;
  ASSERT_TRUE(lpd.Start({QStringLiteral("plot")})) << lpd.Error().toStdString();
  ASSERT_TRUE(WriteInstallValues(BinDir(), nullptr));
  LoadInstallSettings();
  CAppState& app = theAppState();
  CLprServerArray servers{};
  SetSlot(servers, 4, lpd.ServerName().toUtf8().constData(), "プロッタ", "plot");
  app.SetLprServers(servers);
  app.m_bEnableLprPrint = 1;

  const QString file = MakeTestDir(QStringLiteral("lprpage")) + QStringLiteral("/plan.tif");
  ASSERT_TRUE(WriteTiff(file, {PatternPage(3, 1, 32773)}));  // PackBits pages are sent as they are
  CSelPageFTP dlg;
  dlg.m_bAllPages = 0;  // one page
  dlg.OnInitDialog();
  dlg.show();
  QTest::mouseClick(GetDlgItem(&dlg, 1), Qt::LeftButton);
  ASSERT_EQ(dlg.m_server.Queue(), QStringLiteral("plot"));

  ASSERT_TRUE(QueueLprPrintJob(app, dlg.m_server, file, 1, dlg.m_nCopies, dlg.m_bAllPages != 0));
  ASSERT_TRUE(LprPrintCycle(app));
  const QList<CTestLpd::Job> jobs = lpd.WaitForJobs(QStringLiteral("plot"), 1);
  ASSERT_EQ(jobs.size(), 1);
  EXPECT_TRUE(lpd.Captured(QStringLiteral("plot")) == ReadAll(file));
  app.SetLprServers(CLprServerArray{});
  app.m_bEnableLprPrint = 0;
}

// Slot 1 empty, slots 2 and 3 configured: what the dialog stores reaches the printer chosen,
// through the scan's job builder up to a real LPD, by size and by the common setting.
TEST(LprDistributionWithGaps, TheChosenPrinterPrints) {
  const QString why = CTestLpd::UnavailableReason();
  if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
  CTestLpd lpd;
  ASSERT_TRUE(lpd.Start({QStringLiteral("two"), QStringLiteral("three")})) << lpd.Error().toStdString();
  ASSERT_TRUE(WriteInstallValues(BinDir(), nullptr));
  LoadInstallSettings();
  CAppState& app = theAppState();
  CLprServerArray servers{};
  const QByteArray host = lpd.ServerName().toUtf8();
  SetSlot(servers, 1, host.constData(), "二番", "two");
  SetSlot(servers, 2, host.constData(), "三番", "three");
  app.SetLprServers(servers);
  app.m_bEnableLprPrint = 1;

  const QString page = MakeTestDir(QStringLiteral("lprgaps")) + QStringLiteral("/page.tif");
  ASSERT_TRUE(WriteTiff(page, {PatternPage(3, 1, 32773)}));
  const QByteArray bytes = ReadAll(page);
  ftpQueryList job;
  ASSERT_TRUE(job.SetFile(page));
  job.SetShownName(page);
  const auto send = [&](const lprPrintSettings& lpr) {
    const int a2 = app.m_standardSizes[2].width01mm;
    QueueLprCopies(app, lpr, uint32_t(a2), uint32_t(a2 * 1.414), job);
    EXPECT_EQ(app.LprPendingJobCount(), 1);
    EXPECT_TRUE(LprPrintCycle(app));
  };

  int printed[2] = {0, 0};  // jobs on "two", "three" so far
  const auto expectPrinted = [&](int queue) {
    const QString name = queue == 0 ? QStringLiteral("two") : QStringLiteral("three");
    ++printed[queue];
    EXPECT_EQ(lpd.WaitForJobs(name, printed[queue]).size(), printed[queue]) << name.toStdString();
    EXPECT_TRUE(lpd.Captured(name) == bytes.repeated(printed[queue])) << name.toStdString();
  };

  for (const bool bySize : {false, true}) {
    for (int chosen = 0; chosen < 2; ++chosen) {
      SCOPED_TRACE(testing::Message() << (bySize ? "by size" : "common") << ", entry " << chosen);
      CSelectFTPDlg dlg;
      dlg.m_lprSettings.sortBySize = bySize ? 1 : 0;
      dlg.OnInitDialog();
      EXPECT_EQ(Entries(&dlg, CSelectFTPDlg::IDC_COMMON_SERVER), (QStringList{"二番", "三番"}));
      GetDlgItemAs<QComboBox>(&dlg, bySize ? 1224 : int(CSelectFTPDlg::IDC_COMMON_SERVER))->setCurrentIndex(chosen);
      GetDlgItemAs<QSpinBox>(&dlg, 1241)->setValue(1);  // row 2, A2: one copy
      for (int id : {1220, 1234}) GetDlgItemAs<QComboBox>(&dlg, id)->setCurrentIndex(-1);
      dlg.show();
      QTest::mouseClick(GetDlgItem(&dlg, 1), Qt::LeftButton);
      ASSERT_EQ(dlg.result(), QDialog::Accepted);
      send(dlg.m_lprSettings);
      expectPrinted(chosen);
      EXPECT_EQ(app.m_nLprResult, LPR_SENT);

      // The dialog shows what it stored.
      CSelectFTPDlg again;
      again.m_lprSettings = dlg.m_lprSettings;
      again.OnInitDialog();
      EXPECT_EQ(GetDlgItemAs<QComboBox>(&again, bySize ? 1224 : int(CSelectFTPDlg::IDC_COMMON_SERVER))->currentIndex(),
                chosen);
    }
  }

  // Records written by any other writer of the format (reserved integers zero) name the same
  // printers: server number n is the (n + 1)-th configured slot.
  for (int number : {0, 1}) {
    SCOPED_TRACE(number);
    lprPrintSettings record;
    record.commonServer = number;
    send(record);
    expectPrinted(number);
    CSelectFTPDlg dlg;
    dlg.m_lprSettings = record;
    dlg.OnInitDialog();
    EXPECT_EQ(GetDlgItemAs<QComboBox>(&dlg, CSelectFTPDlg::IDC_COMMON_SERVER)->currentIndex(), number);
  }
  app.SetLprServers(CLprServerArray{});
  app.m_bEnableLprPrint = 0;
}

}  // namespace
