// The colour mode page and the per-colour density page: refusals, the lists and quality group of
// the current mode, and the three page sets of one document agreeing.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <memory>

#include "controls/mysliderctrl.h"
#include "resources/stringtable.h"
#include "scan/usbkorvel.h"
#include "scanui/pagefixture.h"
#include "scanui/pagesetup1.h"
#include "scanui/pagesetup2.h"
#include "scanui/pagesetup3.h"

namespace {

class PageSetup2Test : public ScanPageFixture {
 protected:
  void Build() {
    p1 = std::make_unique<CPageSetup1>(&host);
    p2 = std::make_unique<CPageSetup2>(&host);
    p3 = std::make_unique<CPageSetup3>(&host);
    host.SetViewPages({p1.get(), p2.get(), p3.get()});
    p1->InitPage();
    p2->InitPage();
    p3->InitPage();
    ui.Clear();
  }
  void ChooseMode(int mode) {
    p2->m_comboColorMode->setCurrentIndex(mode);
    Q_EMIT p2->m_comboColorMode->activated(mode);
  }
  CScanParam& P() { return doc.GetActiveScanParam(); }
  QList<int> Codes(QComboBox* combo) {
    QList<int> codes;
    for (int i = 0; i < combo->count(); ++i) codes << combo->itemData(i).toInt();
    return codes;
  }
  std::unique_ptr<CPageSetup1> p1;
  std::unique_ptr<CPageSetup2> p2;
  std::unique_ptr<CPageSetup3> p3;
};

TEST_F(PageSetup2Test, RefusedColourModesPutTheComboBack) {
  struct Case {
    const char* name;
    std::function<void(CScanParam&)> setup;
    int mode;
    int messageId;
  };
  const Case cases[] = {
      {"JPEG output refuses bilevel", [](CScanParam& p) { p.outputFormat = 2; }, 0, 2509},
      {"XDW without a converter refuses red-black", [](CScanParam& p) { p.outputFormat = 3; }, 2, 2518},
      {"long greyscale free size",
       [](CScanParam& p) {
         p.sizeMode = 3;
         p.freeLength = 3000;
         p.resolution = 600;
         p.scale = 100.0;
       },
       4, 2511},
      {"red-black free length over 7500 at action speed 0",
       [this](CScanParam& p) {
         app.state().m_nActionModeSpeed = 0;
         p.sizeMode = 3;
         p.freeLength = 8000;
         p.outputFormat = 0;
       },
       3, 2037},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    P().SetDefaults(false);
    P().colorMode = 1;
    P().outputFormat = 0;
    c.setup(P());
    const int startMode = P().colorMode;
    Build();
    ChooseMode(c.mode);
    EXPECT_EQ(P().colorMode, startMode);
    EXPECT_EQ(p2->m_comboColorMode->currentIndex(), startMode);
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(c.messageId));
  }
}

// During a scan the mode the session reads in decides which changes are refused, silently.
TEST_F(PageSetup2Test, DuringAScanTheRunningModeLimitsTheChoice) {
  const struct {
    int running;
    bool negative;  // the full-colour group's negative-positive switch
    int requested;
    bool refused;
  } cases[] = {
      {0, false, 4, false}, {0, false, 5, true},  {1, false, 3, true},  {4, false, 0, false},
      {4, false, 2, true},  {2, false, 3, false}, {3, false, 0, false}, {2, false, 5, true},
      {5, false, 4, false}, {5, false, 2, true},  {5, true, 0, true},   {5, true, 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "running " << c.running << " negative " << c.negative << " requested "
                                    << c.requested);
    P().SetDefaults(false);
    P().outputFormat = 0;
    P().colorMode = c.running;
    P().quality[3].negative = c.negative ? 1 : 0;
    Build();
    app.state().m_bScanning = 1;
    g_nScanColorMode = c.running;
    ChooseMode(c.requested);
    const int kept = c.refused ? c.running : c.requested;
    EXPECT_EQ(P().colorMode, kept);
    EXPECT_EQ(p2->m_comboColorMode->currentIndex(), kept);
    EXPECT_TRUE(ui.Messages().empty());
    app.state().m_bScanning = 0;
    g_nScanColorMode = 0;
  }
}

TEST_F(PageSetup2Test, ListsFollowModeAndTypeAndGroupsStayApart) {
  P().colorMode = 4;
  P().quality[2].originalType = 2;  // 印刷写真
  P().quality[2].bgMethod = 1;      // 自動, not offered for printed photos
  Build();
  EXPECT_EQ(Codes(p2->m_comboOriginal), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(Codes(p2->m_comboBgMethod), (QList<int>{0, 2}));
  EXPECT_EQ(P().quality[2].bgMethod, 0);
  EXPECT_FALSE(p2->m_bgLevel.edit->isEnabled());

  // Bilevel offers no printed photo: the first type is stored in the bilevel group.
  P().quality[0].originalType = 2;
  ChooseMode(0);
  EXPECT_EQ(Codes(p2->m_comboOriginal), (QList<int>{0, 1, 4, 5, 6, 7}));
  EXPECT_EQ(P().quality[0].originalType, 0);
  EXPECT_EQ(P().quality[2].originalType, 2);

  // A density typed in bilevel stays in the bilevel group.
  TypeAndLeave(p2.get(), 1059, QStringLiteral("7"));
  EXPECT_EQ(P().quality[0].density, 7);
  EXPECT_EQ(P().quality[3].density, 4);
  ChooseMode(5);
  EXPECT_EQ(p2->m_density.edit->text(), QStringLiteral("4"));
}

TEST_F(PageSetup2Test, ManualLevelIsKeptAcrossMethods) {
  P().colorMode = 4;
  P().quality[2].originalType = 0;
  P().quality[2].bgMethod = 2;
  P().quality[2].bgLevelManual = 20;
  P().quality[2].bgLevelAuto = 3;
  Build();
  EXPECT_EQ(p2->m_bgLevel.edit->text(), QStringLiteral("20"));
  EXPECT_EQ(p2->m_bgLevel.edit->m_nMax, 38);
  EXPECT_FALSE(p2->m_bgLevel.defaultCheck->isChecked());
  const int autoItem = p2->m_comboBgMethod->findData(1);
  p2->m_comboBgMethod->setCurrentIndex(autoItem);
  Q_EMIT p2->m_comboBgMethod->activated(autoItem);
  EXPECT_EQ(p2->m_bgLevel.edit->text(), QStringLiteral("3"));
  EXPECT_EQ(p2->m_bgLevel.edit->m_nMax, 6);
  EXPECT_TRUE(p2->m_bgLevel.defaultCheck->isChecked());
  EXPECT_EQ(P().quality[2].bgLevelManual, 20);
}

TEST_F(PageSetup2Test, DensityPageFollowsTheColourModeAndCutKeepsTheValue) {
  P().colorMode = 4;
  for (int i = 0; i < 8; ++i) {
    P().colorDensity[i] = 5;
    P().colorDensityFull[i] = 5;
  }
  P().colorDensity[0] = 3;
  P().colorDensityFull[0] = 8;
  Build();
  EXPECT_EQ(p3->m_edit[0]->text(), QStringLiteral("3"));
  ChooseMode(5);
  EXPECT_EQ(p3->m_edit[0]->text(), QStringLiteral("8"));
  p3->m_slider[1]->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(P().colorDensityFull[1], 6);
  EXPECT_EQ(P().colorDensity[1], 5);
  EXPECT_FALSE(p3->m_default[1]->isChecked());
  EXPECT_FALSE(p3->m_redScan[0]->isEnabled());

  p3->m_cut[0]->click();
  EXPECT_EQ(P().colorCut[0], 1);
  EXPECT_FALSE(p3->m_edit[0]->isEnabled());
  p3->m_cut[0]->click();
  EXPECT_TRUE(p3->m_edit[0]->isEnabled());
  EXPECT_EQ(p3->m_edit[0]->text(), QStringLiteral("8"));
  EXPECT_EQ(P().colorDensityFull[0], 8);
}

TEST_F(PageSetup2Test, PreviewPagesEditDuringAScanAndTheViewCatchesUp) {
  P().colorMode = 0;
  P().resolution = 300;
  Build();
  auto q1 = std::make_unique<CPageSetup1>(&host);
  auto q2 = std::make_unique<CPageSetup2>(&host);
  auto q3 = std::make_unique<CPageSetup3>(&host);
  host.SetPreviewPages({q1.get(), q2.get(), q3.get()});
  q1->InitPage();
  q2->InitPage();
  q3->InitPage();

  p1->EnableControls(false);
  p2->EnableControls(false);
  p3->EnableControls(false);
  EXPECT_FALSE(p1->m_editResolution->isEnabled());
  TypeAndLeave(q1.get(), 1088, QStringLiteral("200"));
  TypeAndLeave(q3.get(), 1015, QStringLiteral("7"));
  EXPECT_EQ(P().resolution, 200);
  EXPECT_EQ(P().colorDensity[0], 7);

  p1->CopyControlStates(*q1);
  p2->CopyControlStates(*q2);
  p3->CopyControlStates(*q3);
  p1->EnableControls(true);
  p2->EnableControls(true);
  p3->EnableControls(true);
  EXPECT_TRUE(p1->m_editResolution->isEnabled());
  EXPECT_EQ(p1->m_editResolution->text(), QStringLiteral("200"));
  EXPECT_EQ(p3->m_edit[0]->text(), QStringLiteral("7"));
  EXPECT_EQ(P().resolution, 200);
}

}  // namespace
