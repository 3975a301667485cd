// The rotation-per-size, scale and text-stamp dialogs: what they show for a record, and what
// they hand back on OK and on Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "controls/controlid.h"
#include "controls/mycustomedit.h"
#include "controls/spinbuttonctrl.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scanui/rotatedlg.h"
#include "scanui/sheetenlargedlg.h"
#include "scanui/strannDlg.h"
#include "settings/scanparam.h"

namespace {

// The checked radio (0..3) of each row of `dialog`, as ids.
QList<int> CheckedRadioIds(const CRotateDlg& dialog) {
  QList<int> ids;
  for (int word = 0; word < 5; ++word) {
    for (int g = 0; g < CRotateDlg::GroupCount(word); ++g) {
      for (int i = 0; i < 4; ++i) {
        auto* radio = GetDlgItemAs<QRadioButton>(&dialog, CRotateDlg::FirstRadioId(word, g) + i);
        if (radio && radio->isChecked()) ids << radio->objectName().toInt();
      }
    }
  }
  for (int i = 0; i < 4; ++i)
    if (GetDlgItemAs<QRadioButton>(&dialog, CRotateDlg::IDC_FREE_SYNCHRO + i)->isChecked())
      ids << CRotateDlg::IDC_FREE_SYNCHRO + i;
  return ids;
}

std::array<uint32_t, 5> RoundTrip(const uint32_t in[5]) {
  CRotateDlg dialog;
  for (int i = 0; i < 5; ++i) dialog.m_rotatePerSize[i] = in[i];
  dialog.OnInitDialog();
  dialog.OnOK();
  std::array<uint32_t, 5> out{};
  for (int i = 0; i < 5; ++i) out[i] = dialog.m_rotatePerSize[i];
  return out;
}

// Closes the next modal dialog with `button` once the event loop runs it.
void PressLaterInModal(int buttonId) {
  QTimer::singleShot(0, [buttonId] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    QTest::mouseClick(GetDlgItemAs<QPushButton>(modal, buttonId), Qt::LeftButton);
  });
}

TEST(RotateDlg, RadioIdsFollowTheWordLayout) {
  EXPECT_EQ(CRotateDlg::FirstRadioId(0, 0), 4000);
  EXPECT_EQ(CRotateDlg::FirstRadioId(0, 5), 4020);
  EXPECT_EQ(CRotateDlg::FirstRadioId(1, 9), 4076);
  EXPECT_EQ(CRotateDlg::FirstRadioId(2, 9), 4116);
  EXPECT_EQ(CRotateDlg::FirstRadioId(3, 4), 4166);
  EXPECT_EQ(CRotateDlg::FirstRadioId(4, 4), 4186);  // the 特860 A4 row
  EXPECT_EQ(CRotateDlg::FirstRadioId(4, 8), 4202);
  EXPECT_EQ(CRotateDlg::FirstRadioId(3, 5), -1);
  CRotateDlg dialog;
  for (int id : {4000, 4019, 4120, 4123, 4150, 4169, 4170, 4205})
    EXPECT_NE(GetDlgItemAs<QRadioButton>(&dialog, id), nullptr) << id;
}

TEST(RotateDlg, UniformPatternsSurviveTheDialogAndClassify) {
  for (int choice = 0; choice <= 3; ++choice) {
    CScanParam param;
    param.SetUniformRotation(choice);
    const auto out = RoundTrip(param.rotatePerSize);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], param.rotatePerSize[i]) << choice << " word " << i;
    EXPECT_EQ(param.RotationCodeOfPerSize(), choice);
  }
}

TEST(RotateDlg, ShowsTheHighestAngleAndStoresOneCode) {
  {  // all 270 in word 2, free and synchro at 270
    CRotateDlg dialog;
    dialog.m_rotatePerSize[2] = 0xE4924924;
    dialog.OnInitDialog();
    const QList<int> ids = CheckedRadioIds(dialog);
    EXPECT_TRUE(ids.contains(4080 + 3));
    EXPECT_TRUE(ids.contains(4116 + 3));
    EXPECT_TRUE(ids.contains(4123));
    EXPECT_TRUE(ids.contains(4000));  // word 0 at none
  }
  {  // a group holding 90 and 180 (code 3) shows 180 and comes back as 2
    const uint32_t in[5] = {3u << 6, 0, 0, 0, 0};
    CRotateDlg dialog;
    for (int i = 0; i < 5; ++i) dialog.m_rotatePerSize[i] = in[i];
    dialog.OnInitDialog();
    EXPECT_TRUE(GetDlgItemAs<QRadioButton>(&dialog, 4008 + 2)->isChecked());
    EXPECT_EQ(RoundTrip(in)[0], 2u << 6);
  }
  {  // bits the dialog does not show are dropped on OK
    const uint32_t in[5] = {0xC0000000u, 0x40000000u, 0, 0x80000000u, 0x08000000u};
    const auto out = RoundTrip(in);
    for (uint32_t w : out) EXPECT_EQ(w, 0u);
  }
}

TEST(RotateDlg, The860A4RowMakesAnOtherwiseUniformChoicePerSize) {
  CScanParam param;
  param.SetUniformRotation(1);
  CRotateDlg dialog;
  for (int i = 0; i < 5; ++i) dialog.m_rotatePerSize[i] = param.rotatePerSize[i];
  dialog.OnInitDialog();
  EXPECT_TRUE(GetDlgItemAs<QRadioButton>(&dialog, 4186)->isChecked());
  GetDlgItemAs<QRadioButton>(&dialog, 4187)->click();
  dialog.OnOK();
  for (int i = 0; i < 5; ++i) param.rotatePerSize[i] = dialog.m_rotatePerSize[i];
  EXPECT_EQ(param.rotatePerSize[4] >> 12 & 7, 1u);
  EXPECT_EQ(param.RotationCodeOfPerSize(), 4);
}

TEST(RotateDlg, CancelKeepsTheCallersWords) {
  uint32_t words[5] = {1, 2, 3, 4, 5};
  QTimer::singleShot(0, [] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    GetDlgItemAs<QRadioButton>(modal, 4003)->click();
    QTest::mouseClick(GetDlgItemAs<QPushButton>(modal, IDCANCEL), Qt::LeftButton);
  });
  EXPECT_FALSE(CRotateDlg::Edit(nullptr, words));
  EXPECT_EQ(words[0], 1u);
  EXPECT_EQ(words[4], 5u);
  PressLaterInModal(IDOK);
  EXPECT_TRUE(CRotateDlg::Edit(nullptr, words));
  // OK unchanged: single angles stay, a group with two angles keeps its highest.
  const uint32_t expected[5] = {1, 2, 2, 4, 4};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(words[i], expected[i]) << i;
}

class SheetEnlargeTest : public ::testing::Test {
 protected:
  SheetEnlargeTest() { SetUIServices(&ui); }
  CScriptedUIServices ui;
};

TEST_F(SheetEnlargeTest, SizesGiveTheScaleClampedToItsRange) {
  struct Case {
    const char* original;
    const char* saved;
    const char* shown;
  } cases[] = {
      {"JIS-A0", "JIS-A1", "70.6"},
      {"JIS-A4", "JIS-A0", "400.0"},
      {"JIS-A0", "JIS-A4", "25.0"},
      {"E-Arch30", "E-Arch30", "100.0"},
      {"特A860-A3", "A-ANSI", "69.6"},
  };
  for (const Case& c : cases) {
    CSheetEnlargeDlg dialog;
    dialog.m_dScale = 123.4;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.m_editScale->text(), QStringLiteral("123.4"));
    dialog.m_comboOriginalSize->setCurrentText(QString::fromUtf8(c.original));
    dialog.OnSizeChanged();
    EXPECT_EQ(dialog.m_editScale->text(), QStringLiteral("123.4")) << "one size alone changes nothing";
    dialog.m_comboSavedSize->setCurrentText(QString::fromUtf8(c.saved));
    dialog.OnSizeChanged();
    EXPECT_EQ(dialog.m_editScale->text(), QString::fromLatin1(c.shown)) << c.original << " -> " << c.saved;
  }
  EXPECT_EQ(CSheetEnlargeDlg::SizeLabel(43), QStringLiteral("B-Arch30"));
  EXPECT_EQ(CSheetEnlargeDlg::SizePixels(29), 4882u);
}

TEST_F(SheetEnlargeTest, OkRefusesScalesOutsideItsRange) {
  struct Case {
    const char* typed;
    int message;  // 0: accepted
    double scale;
  } cases[] = {{"25.0", 0, 25.0}, {"400.0", 0, 400.0}, {"70.6", 0, 70.6}, {"24.9", 2507, 0}, {"400.5", 2506, 0}};
  for (const Case& c : cases) {
    ui.Clear();
    CSheetEnlargeDlg dialog;
    dialog.m_dScale = 100.0;
    dialog.OnInitDialog();
    dialog.m_editScale->setText(QString::fromLatin1(c.typed));
    dialog.OnOK();
    if (c.message == 0) {
      EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.typed;
      EXPECT_DOUBLE_EQ(dialog.m_dScale, c.scale);
      EXPECT_TRUE(ui.Messages().empty());
    } else {
      EXPECT_NE(dialog.result(), QDialog::Accepted) << c.typed;
      ASSERT_EQ(ui.Messages().size(), 1u) << c.typed;
      EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(c.message));
    }
  }
}

class StrAnnTest : public ::testing::Test {
 protected:
  StrAnnTest() { SetUIServices(&ui); }
  ~StrAnnTest() override { CStrAnnDlg::SetFontChooser({}); }
  CScriptedUIServices ui;
};

TEST_F(StrAnnTest, FontSizesAreKeptWithinTenTo999) {
  for (auto [chosen, stored] : {std::pair{8, 10}, {10, 10}, {999, 999}, {1000, 1000}, {1200, 999}}) {
    CStrAnnDlg::SetFontChooser([chosen = chosen](QWidget*, QFont& font) {
      font.setFamily(QStringLiteral("Stamp Face"));
      font.setPointSize(chosen);
      return true;
    });
    CStrAnnDlg dialog;
    dialog.OnInitDialog();
    dialog.OnFont();
    EXPECT_EQ(dialog.m_rec.nFontSize, stored) << chosen;
    EXPECT_EQ(dialog.m_rec.FaceName(), QStringLiteral("Stamp Face"));
    EXPECT_EQ(dialog.m_editFont->text(), QStringLiteral("Stamp Face : %1").arg(stored));
  }
  CStrAnnDlg::SetFontChooser([](QWidget*, QFont& font) {
    font.setPointSize(50);
    return false;
  });
  CStrAnnDlg dialog;
  dialog.m_rec.nFontSize = 77;
  dialog.OnInitDialog();
  dialog.OnFont();
  EXPECT_EQ(dialog.m_rec.nFontSize, 77) << "a cancelled font dialog changes nothing";
}

TEST_F(StrAnnTest, OkOnlyWithASwitchTicked) {
  CStrAnnDlg dialog;
  dialog.m_rec.bText = 0;
  dialog.m_rec.bDate = 0;
  dialog.m_rec.bFileName = 0;
  dialog.show();
  EXPECT_FALSE(dialog.m_btnOk->isEnabled());
  EXPECT_FALSE(dialog.m_editText->isEnabled());
  dialog.OnOkClicked();
  EXPECT_TRUE(dialog.isVisible()) << "Enter with nothing ticked keeps the dialog open";
  for (int id : {CStrAnnDlg::IDC_TEXTSWITCH, CStrAnnDlg::IDC_DATE, CStrAnnDlg::IDC_FILENAME}) {
    auto* box = GetDlgItemAs<QCheckBox>(&dialog, id);
    box->click();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.m_btnOk->isEnabled(), 30000);
    box->click();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.m_btnOk->isEnabled(), 30000);
  }
  dialog.m_chkText->click();
  EXPECT_TRUE(dialog.m_editText->isEnabled());
  EXPECT_EQ(dialog.m_rec.bText, 1);
  dialog.m_editText->setText(QStringLiteral("図面第一版"));
  dialog.m_editOffsetX->setText(QStringLiteral("9999"));
  dialog.m_editOffsetY->setText(QStringLiteral("0"));
  dialog.OnOkClicked();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.m_rec.Text(), QStringLiteral("図面第一版"));
  EXPECT_EQ(dialog.m_rec.nOffsetXMm, 9999);
  EXPECT_EQ(dialog.m_rec.nOffsetYMm, 0);
}

TEST_F(StrAnnTest, EditsOnlyFieldsAndLimits) {
  CStrAnnDlg dialog;
  dialog.m_rec.bText = 5;  // neither on nor off: shown cleared, kept unless clicked
  dialog.m_rec.nCorner = 3;
  dialog.m_rec.nDateFormat = 2;
  dialog.OnInitDialog();
  EXPECT_FALSE(dialog.m_chkText->isChecked());
  EXPECT_TRUE(GetDlgItemAs<QRadioButton>(&dialog, 1113)->isChecked());
  EXPECT_TRUE(GetDlgItemAs<QRadioButton>(&dialog, 1015)->isChecked());
  QTest::keyClicks(dialog.m_editOffsetX, QStringLiteral("12a345"));
  EXPECT_EQ(dialog.m_editOffsetX->text().size(), 4);
  EXPECT_FALSE(dialog.m_editOffsetX->text().contains(u'a'));
  dialog.m_editText->setText(QString(50, u'字'));
  EXPECT_EQ(dialog.m_editText->text().size(), 40);
  dialog.m_chkDate->setChecked(true);
  dialog.OnOkClicked();
  EXPECT_EQ(dialog.m_rec.bText, 5);
  // 40 double-byte characters are cut on a character boundary to the field's 62 bytes.
  EXPECT_EQ(dialog.m_rec.Text(), QString(31, u'字'));
}

TEST_F(StrAnnTest, CancelLeavesTheCallersRecord) {
  StringPatternRec rec;
  rec.nCorner = 1;
  QByteArray bytes = rec.Save();
  const QByteArray before = bytes;
  QTimer::singleShot(0, [] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    GetDlgItemAs<QRadioButton>(modal, 1113)->click();
    QTest::mouseClick(GetDlgItemAs<QPushButton>(modal, IDCANCEL), Qt::LeftButton);
  });
  EXPECT_FALSE(CStrAnnDlg::Edit(nullptr, bytes));
  EXPECT_EQ(bytes, before);
  QTimer::singleShot(0, [] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    GetDlgItemAs<QRadioButton>(modal, 1113)->click();
    QTest::mouseClick(GetDlgItemAs<QPushButton>(modal, IDOK), Qt::LeftButton);
  });
  EXPECT_TRUE(CStrAnnDlg::Edit(nullptr, bytes));
  EXPECT_EQ(StringPatternRec::FromImage(bytes).nCorner, 3);
}

}  // namespace
