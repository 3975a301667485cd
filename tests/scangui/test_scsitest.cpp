// The scanner information dialog on the simulated scanner.

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "controls/controlid.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scan/gui/scsitest.h"
#include "standins/scannerdriver/daisim.h"

namespace {

QString Text(const CScsiTest& dlg, int id) { return GetDlgItemAs<QLabel>(&dlg, id)->text(); }

const QString kNotConnected = QStringLiteral("接続されていません");

class ScsiTestDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    daisim::Reset();
    SetUIServices(&m_ui);
  }
  void TearDown() override { daisim::Reset(); }
  CScriptedUIServices m_ui;
};

TEST_F(ScsiTestDialog, ShowsTheIdentityOfTheSimulatedScanner) {
  CScsiTest dlg;
  ASSERT_TRUE(dlg.OnInitDialog());
  EXPECT_EQ(Text(dlg, CScsiTest::IDC_VENDOR), QStringLiteral("SIMULATED"));
  EXPECT_FALSE(Text(dlg, CScsiTest::IDC_PRODUCT).isEmpty());
  EXPECT_EQ(Text(dlg, CScsiTest::IDC_REVISION), QStringLiteral("0.1.02"));
  EXPECT_EQ(Text(dlg, CScsiTest::IDC_COLORMODES), QStringLiteral("Color Gray Halftone BW RedBlack "));
  EXPECT_EQ(Text(dlg, CScsiTest::IDC_MEMORY), QStringLiteral("512 MB"));
  EXPECT_EQ(Text(dlg, CScsiTest::IDC_DISK), QStringLiteral("0 MB"));
  EXPECT_EQ(Text(dlg, CScsiTest::IDC_CONFIG), QStringLiteral("Scanner Only"));
  EXPECT_TRUE(GetDlgItem(&dlg, CScsiTest::IDC_SELFTEST)->isEnabled());
  EXPECT_TRUE(daisim::IsOpen());
  EXPECT_FALSE(daisim::IsLocked());
  EXPECT_EQ(daisim::LiveRecords(), 0);  // the information record was released
  EXPECT_TRUE(m_ui.Messages().empty());
}

TEST_F(ScsiTestDialog, CapabilityBitsAndConfiguration) {
  struct Case {
    uint32_t caps;
    uint32_t config;
    const char* modes;
    const char* configText;
  } cases[] = {
      {DAI_CAP_HALFTONE | DAI_CAP_BW, 0, "Halftone BW ", "Scanner Only"},
      {DAI_CAP_FULLCOLOR, 1, "Color ", "MF"},
      {DAI_CAP_GRAY | DAI_CAP_REDBLACK, 2, "Gray RedBlack ", ""},
      {1u << 4, 3, "", ""},  // bit 4 names no mode
      {DAI_CAP_BW, 4 | 1, "BW ", "MF"},  // only bits 0-1 count
  };
  for (const Case& c : cases) {
    daisim::Reset();
    daisim::SetCapabilities(c.caps);
    daisim::SetConfiguration(c.config);
    CScsiTest dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(Text(dlg, CScsiTest::IDC_COLORMODES), QString::fromUtf8(c.modes)) << c.caps;
    EXPECT_EQ(Text(dlg, CScsiTest::IDC_CONFIG), QString::fromUtf8(c.configText)) << c.config;
  }
}

TEST_F(ScsiTestDialog, RevisionText) {
  EXPECT_EQ(CScsiTest::RevisionText(QStringLiteral("0102")), QStringLiteral("0.1.02"));
  EXPECT_EQ(CScsiTest::RevisionText(QStringLiteral("12345")), QStringLiteral("1.2.345"));
  EXPECT_EQ(CScsiTest::RevisionText(QStringLiteral("7")), QStringLiteral("7.."));
  EXPECT_EQ(CScsiTest::RevisionText(QString()), QStringLiteral(".."));
}

TEST_F(ScsiTestDialog, OpenResults) {
  struct Case {
    uint32_t result;
    int message;       // 0: none
    bool endsItself;
  } cases[] = {
      {DAI_CANCEL, 0, true},
      {DAI_ERR_OLDVERSION_DAI, 109, true},
      {DAI_ERR_OLDVERSION_STI, 110, true},
      {DAI_ERR_ETC, 0, false},
      {DAI_ERR_IIT_NOTREADY, 0, false},
  };
  for (const Case& c : cases) {
    daisim::Reset();
    m_ui.Clear();
    daisim::PushResult("daiOpenMulti", c.result);
    CScsiTest dlg;
    if (c.endsItself) {
      // Decided before the dialog is shown: DoModal returns at once.
      EXPECT_EQ(dlg.DoModal(), IDCANCEL) << c.result;
      EXPECT_FALSE(dlg.isVisible());
    } else {
      EXPECT_TRUE(dlg.OnInitDialog()) << c.result;
      for (int id = CScsiTest::IDC_VENDOR; id <= CScsiTest::IDC_CONFIG; ++id)
        EXPECT_EQ(Text(dlg, id), kNotConnected) << c.result << " " << id;
      EXPECT_FALSE(GetDlgItem(&dlg, CScsiTest::IDC_SELFTEST)->isEnabled());
    }
    const auto shown = m_ui.Messages();
    if (c.message) {
      ASSERT_EQ(shown.size(), 1u) << c.result;
      EXPECT_EQ(shown[0].text, LoadStringRes(c.message));
    } else {
      EXPECT_TRUE(shown.empty()) << c.result;
    }
    EXPECT_FALSE(daisim::IsOpen());
  }
}

TEST_F(ScsiTestDialog, AFailedInformationReadKeepsTheTemplateTexts) {
  daisim::PushResult("daiGetInformation", DAI_ERR_ETC);
  {
    CScsiTest dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(Text(dlg, CScsiTest::IDC_VENDOR), kNotConnected);
    EXPECT_FALSE(GetDlgItem(&dlg, CScsiTest::IDC_SELFTEST)->isEnabled());
    EXPECT_TRUE(daisim::IsOpen());
  }
  EXPECT_EQ(daisim::OpenCount(), 1);
  EXPECT_EQ(daisim::CloseCount(), 1);
}

TEST_F(ScsiTestDialog, TheDeviceIsClosedOnceWhicheverWayTheDialogCloses) {
  for (bool byEscape : {false, true}) {
    daisim::Reset();
    {
      CScsiTest dlg;
      QTimer::singleShot(0, &dlg, [&dlg, byEscape] {
        if (byEscape) {
          QTest::keyClick(&dlg, Qt::Key_Escape);
        } else {
          QTest::mouseClick(GetDlgItemAs<QPushButton>(&dlg, IDOK), Qt::LeftButton);
        }
      });
      dlg.DoModal();
      EXPECT_FALSE(daisim::IsOpen()) << byEscape;
      // The self-test button does nothing.
      QTest::mouseClick(GetDlgItemAs<QPushButton>(&dlg, CScsiTest::IDC_SELFTEST), Qt::LeftButton);
    }
    EXPECT_EQ(daisim::OpenCount(), 1) << byEscape;
    EXPECT_EQ(daisim::CloseCount(), 1) << byEscape;
  }
}

}  // namespace
