// The reading size page: the checks run on what the operator types and leaves, correct the
// edit and the active record, and say why.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <memory>

#include "controls/controlid.h"
#include "docview/scanprefdoc.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scanui/pagefixture.h"
#include "scanui/pagesetup1.h"
#include "scanui/scanpagehost.h"
#include "settings/appstate.h"
#include "settings/csvtemplate.h"
#include "settings/scanjob.h"
#include "testsupport.h"

namespace {

class PageSetup1Test : public ScanPageFixture {
 protected:
  std::unique_ptr<CPageSetup1> MakePage() {
    auto page = std::make_unique<CPageSetup1>(&host);
    page->InitPage();
    ui.Clear();
    return page;
  }
};

struct TypedCase {
  const char* name;
  std::function<void(CScanParam&)> setup;
  int editId;
  const char* typed;
  const char* shown;
  std::function<double(const CScanParam&)> field;
  double stored;
  int messageId;  // 0: no message
};

TEST_F(PageSetup1Test, TypedValuesAreCheckedWhenTheEditIsLeft) {
  auto scale = [](const CScanParam& p) { return p.scale; };
  auto resolution = [](const CScanParam& p) { return double(p.resolution); };
  auto width = [](const CScanParam& p) { return double(p.freeWidth); };
  auto length = [](const CScanParam& p) { return double(p.freeLength); };
  auto freeSize = [](int colorMode, int r, double s, int w, int l) {
    return [=](CScanParam& p) {
      p.sizeMode = 3;
      p.colorMode = colorMode;
      p.resolution = r;
      p.scale = s;
      p.freeWidth = w;
      p.freeLength = l;
    };
  };
  const TypedCase cases[] = {
      {"scale raised to the first step over 10000 pixels", [](CScanParam& p) { p.resolution = 300; }, 1165, "30",
       "33.4", scale, 33.4, 2501},
      {"scale under 25 at 400 dpi", [](CScanParam& p) { p.resolution = 400; }, 1165, "10", "25.0", scale, 25.0, 2501},
      {"resolution too small for the scale",
       [](CScanParam& p) {
         p.resolution = 400;
         p.scale = 50.0;
       },
       1088, "100", "200", resolution, 200, 2503},
      {"resolution above the maximum", [](CScanParam& p) { p.resolution = 400; }, 1088, "700", "600", resolution, 600, 0},
      {"resolution lowered for a long greyscale length", freeSize(4, 300, 100.0, 500, 3000), 1088, "600", "554",
       resolution, 554, 2504},
      {"width that fits at 600 dpi", freeSize(0, 600, 100.0, 500, 1000), 1098, "914", "914", width, 914, 0},
      {"width reduced at scale 101", freeSize(0, 600, 101.0, 500, 1000), 1098, "914", "902", width, 902, 2505},
      {"greyscale length over 65500 pixels", freeSize(4, 600, 100.0, 500, 1000), 1099, "3000", "2772", length, 2772,
       2500},
      {"XDW length over 65535 pixels",
       [&](CScanParam& p) {
         freeSize(0, 600, 100.0, 500, 1000)(p);
         p.outputFormat = 3;
       },
       1099, "3000", "2773", length, 2773, 2508},
  };
  for (const TypedCase& c : cases) {
    SCOPED_TRACE(c.name);
    CScanParam& p = doc.GetActiveScanParam();
    p.SetDefaults(false);
    c.setup(p);
    auto page = MakePage();
    TypeAndLeave(page.get(), c.editId, QString::fromUtf8(c.typed));
    EXPECT_EQ(Edit(page.get(), c.editId)->text(), QString::fromUtf8(c.shown));
    EXPECT_DOUBLE_EQ(c.field(p), c.stored);
    const auto shown = ui.Messages();
    if (c.messageId == 0) {
      EXPECT_TRUE(shown.empty());
    } else {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].text, FormatStringRes(c.messageId, QString::fromUtf8(c.shown)));
    }
  }
}

TEST_F(PageSetup1Test, SpecifiedSizeTooWideForTheScaleTakesTheNextFittingRow) {
  CScanParam& p = doc.GetActiveScanParam();
  p.sizeMode = 2;
  p.specifiedSize = 4;
  p.resolution = 600;
  p.scale = 200.0;
  auto page = MakePage();
  QComboBox* combo = page->m_comboSpecifiedSize;
  combo->setCurrentIndex(0);
  Q_EMIT combo->activated(0);
  const auto shown = ui.Messages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, FormatStringRes(2505, QStringLiteral("457")));
  const standardSizeRec& row2 = app.state().m_standardSizes[2];
  EXPECT_EQ(combo->currentIndex(), 2);
  EXPECT_EQ(p.specifiedSize, 2);
  EXPECT_EQ(p.freeWidth, row2.widthMm);
  EXPECT_EQ(p.freeLength, row2.heightMm);
  EXPECT_EQ(page->m_editWidth->text(), QString::number(row2.widthMm));
}

TEST_F(PageSetup1Test, FullColourSpeeds) {
  CScanParam& p = doc.GetActiveScanParam();
  p.colorMode = 5;
  p.resolution = 400;
  p.readSpeed = 0;
  auto page = std::make_unique<CPageSetup1>(&host);
  page->InitPage();
  EXPECT_EQ(p.readSpeed, 2);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(1046));
  EXPECT_FALSE(page->m_radioSpeed[0]->isEnabled());
  EXPECT_TRUE(page->m_radioSpeed[2]->isChecked());

  // At 300 dpi high speed stays selectable and medium becomes low without a message.
  ui.Clear();
  p.resolution = 300;
  p.readSpeed = 1;
  page->LoadSettings();
  EXPECT_EQ(p.readSpeed, 2);
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_TRUE(page->m_radioSpeed[0]->isEnabled());
  EXPECT_FALSE(page->m_radioSpeed[1]->isEnabled());

  // Other colour modes have no low speed: it becomes medium.
  p.colorMode = 0;
  page->UpdateSpeedRadios();
  EXPECT_EQ(p.readSpeed, 1);
  EXPECT_FALSE(page->m_radioSpeed[2]->isEnabled());
  EXPECT_TRUE(page->m_radioSpeed[1]->isChecked());
}

TEST_F(PageSetup1Test, FixedSaveSizeForcesScale100) {
  CScanParam& p = doc.GetActiveScanParam();
  p.scale = 150.0;
  auto page = MakePage();
  page->m_checkFixedSaveSize->click();
  EXPECT_EQ(p.fixedSaveSize, 1);
  EXPECT_DOUBLE_EQ(p.scale, 100.0);
  EXPECT_EQ(page->m_editScale->text(), QStringLiteral("100.0"));
  EXPECT_FALSE(page->m_buttonPaperSize->isEnabled());
  EXPECT_FALSE(page->m_editScale->isEnabled());
  EXPECT_FALSE(GetDlgItem(page.get(), 1148)->isEnabled());
  EXPECT_TRUE(page->m_comboSaveSize->isEnabled());
  page->m_checkFixedSaveSize->click();
  EXPECT_TRUE(page->m_editScale->isEnabled());
  EXPECT_FALSE(page->m_comboSaveSize->isEnabled());
}

TEST_F(PageSetup1Test, EnablingFollowsTheReadingMode) {
  CScanParam& p = doc.GetActiveScanParam();
  p.readMode = 1;
  p.fixedSaveSize = 1;
  auto page = MakePage();
  page->EnableControls(false);
  page->EnableControls(true);
  const QList<int> enabled = EnabledIds(page.get(), {1088, 1165, 1020, 1006, 1098, 1099, 1095, 1011, 1073, 1025, 1023,
                                                     1087, 1096, 1097, 1101, 1100, 1105, 1074, 1102, 1103, 1104, 1106,
                                                     1107});
  EXPECT_EQ(enabled, (QList<int>{1105, 1074}));

  // Copy mode with these settings: the size controls work, the speed is the copy's.
  p.readMode = 2;
  p.fixedSaveSize = 0;
  p.sizeMode = 0;
  page->LoadSettings();
  page->EnableControls(false);
  EXPECT_FALSE(page->m_radioSize[0]->isEnabled());
  page->EnableControls(true);
  EXPECT_TRUE(page->m_radioSize[0]->isEnabled());
  EXPECT_TRUE(page->m_comboAutoSeries->isEnabled());
  EXPECT_TRUE(page->m_editScale->isEnabled());
  EXPECT_FALSE(page->m_radioSpeed[0]->isEnabled());
  EXPECT_FALSE(page->m_comboStartMethod->isEnabled());
}

TEST_F(PageSetup1Test, TabCyclesInsideThePage) {
  auto page = MakePage();
  page->show();
  QApplication::setActiveWindow(page.get());
  page->m_editResolution->setFocus();
  QWidget* start = QApplication::focusWidget();
  ASSERT_EQ(start, page->m_editResolution);
  QSet<QWidget*> seen;
  for (int i = 0; i < 60; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(page->isAncestorOf(QApplication::focusWidget()));
    seen.insert(QApplication::focusWidget());
  }
  EXPECT_GT(seen.size(), 5);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(page->isAncestorOf(QApplication::focusWidget()));
}

// A CSV job switch: the page writes into the new job's record; the old job's files stay as
// they were saved when it was let go.
TEST_F(PageSetup1Test, AfterAJobSwitchEditsChangeTheNewJob) {
  const QString dir = MakeTestDir(QStringLiteral("pagejobswitch"));
  auto writeJob = [&](const QString& name, int resolution) {
    const QString base = dir + QLatin1Char('/') + name + QLatin1Char('.');
    QByteArray job("PRM1");
    job += CcsvtempleteRec().Image();
    job += QByteArray(4, '\0');
    job += "r\r\n[HEADERDATA_KL51]\r\n";
    EXPECT_TRUE(WriteAll(base + QStringLiteral("prm"), job));
    CScanParam param;
    param.resolution = resolution;
    EXPECT_TRUE(param.SaveToFile(base + QStringLiteral("qz6")));
    EXPECT_TRUE(WriteAll(base + QStringLiteral("csv"), "a,b\r\n"));
    return base;
  };
  const QString jobA = writeJob(QStringLiteral("a"), 300);
  const QString jobB = writeJob(QStringLiteral("b"), 200);
  doc.m_bCsvLink = 1;
  doc.SetScanjob(std::make_unique<CScanjob>(jobA + QStringLiteral("prm")));
  ASSERT_TRUE(doc.m_pScanjob->LocksHeld());
  auto page = MakePage();
  EXPECT_EQ(Edit(page.get(), 1088)->text(), QStringLiteral("300"));

  doc.SetScanjob(std::make_unique<CScanjob>(jobB + QStringLiteral("prm")));
  ASSERT_TRUE(doc.m_pScanjob->LocksHeld());
  const QByteArray savedA = ReadAll(jobA + QStringLiteral("qz6"));
  page->LoadSettings();
  EXPECT_EQ(Edit(page.get(), 1088)->text(), QStringLiteral("200"));
  TypeAndLeave(page.get(), 1088, QStringLiteral("250"));
  EXPECT_EQ(doc.GetActiveScanParam().resolution, 250);
  EXPECT_EQ(ReadAll(jobA + QStringLiteral("qz6")), savedA);

  doc.SetScanjob(nullptr);  // saved as it is let go
  CScanParam reread;
  ASSERT_TRUE(reread.LoadFromFile(jobB + QStringLiteral("qz6")));
  EXPECT_EQ(reread.resolution, 250);
}

}  // namespace
