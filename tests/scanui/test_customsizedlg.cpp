// The standard-size correction dialog: rescaling between resolutions, the correction edits,
// Enter, the correction file (its bytes, refused damaged files) and when the application's
// table changes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QtEndian>
#include <functional>

#include "controls/controlid.h"
#include "controls/filedialogs.h"
#include "controls/mylistctrl.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scanui/customsizedlg.h"
#include "settings/appstate.h"
#include "settings/papersizes.h"
#include "testsupport.h"

namespace {

constexpr int kJisA0Dots = 13244;  // JIS A0 width at 400 dpi

class CustomSizeDlgTest : public ::testing::Test {
 protected:
  CustomSizeDlgTest() { SetUIServices(&ui); }
  ~CustomSizeDlgTest() override { SetUIServices(nullptr); }

  CAppState& App() { return app.state(); }
  static QLineEdit* Edit(QWidget* dlg, int id) { return GetDlgItemAs<QLineEdit>(dlg, id); }

  // Types into the edit (replacing its text) and presses Enter there.
  static void TypeAndEnter(CCustomSizeDlg& dlg, int id, const QString& text) {
    QLineEdit* edit = Edit(&dlg, id);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
  }

  CAppStateScope app;
  CScriptedUIServices ui;
  CScriptedFileDialogs files;
  QString dir = MakeTestDir(QStringLiteral("customsize"));
};

TEST_F(CustomSizeDlgTest, OpensAtTheAppliedResolutionAndRescalesWhenItChanges) {
  App().m_nBaseResolution = 600;
  standardSizeRec& a0 = App().m_standardSizes[0];
  const int16_t stored[4] = {7, -7, 3, -100};
  std::copy(std::begin(stored), std::end(stored), a0.corr);
  CCustomSizeDlg dlg;
  EXPECT_EQ(dlg.Records()[0].width, 19866);  // 13244 dots at 400 dpi, taken to 600 dpi
  EXPECT_EQ(dlg.Records()[0].corr[0], 7);    // corrections appear as stored
  EXPECT_EQ(dlg.List()->GetItemText(0, 0), QStringLiteral("JISA0"));
  EXPECT_EQ(dlg.List()->GetItemText(42, 0), QStringLiteral("B-Arch30"));
  EXPECT_EQ(dlg.List()->GetItemText(0, 1), QStringLiteral("19866"));  // 19866 + 7 - 7
  EXPECT_EQ(dlg.List()->GetItemText(0, 2), QStringLiteral("840.99"));
  EXPECT_EQ(Edit(&dlg, 1200)->text(), QStringLiteral("600"));
  EXPECT_EQ(Edit(&dlg, 1194)->text(), QStringLiteral("-100"));
  EXPECT_EQ(dlg.List()->GetColumnFormat(3), LVCFMT_RIGHT);

  dlg.show();
  // Enter in the resolution edit clamps to the scanner's maximum and rescales; the dialog stays.
  TypeAndEnter(dlg, 1200, QStringLiteral("1200"));
  EXPECT_EQ(Edit(&dlg, 1200)->text(), QStringLiteral("600"));
  TypeAndEnter(dlg, 1200, QStringLiteral("300"));
  EXPECT_EQ(dlg.AppliedResolution(), 300);
  EXPECT_EQ(dlg.Records()[0].width, 9933);
  const int16_t halved[4] = {3, -3, 1, -50};  // truncated toward zero
  for (int k = 0; k < 4; ++k) EXPECT_EQ(dlg.Records()[0].corr[k], halved[k]) << k;
  EXPECT_EQ(Edit(&dlg, 1192)->text(), QStringLiteral("3"));  // the selected row's edits follow
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(dlg.result(), 0);
  // Nothing reached the application.
  EXPECT_EQ(App().m_nBaseResolution, 600);
  EXPECT_EQ(App().m_standardSizes[0].corr[0], 7);
}

TEST_F(CustomSizeDlgTest, CorrectionEditsClampAtOnceAndEnterChangesNothing) {
  CCustomSizeDlg dlg;
  dlg.show();
  dlg.List()->SetItemState(5, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  QLineEdit* width1 = Edit(&dlg, 1192);
  width1->setFocus();
  width1->selectAll();
  QTest::keyClicks(width1, QStringLiteral("150"));
  EXPECT_EQ(width1->text(), QStringLiteral("100"));
  EXPECT_EQ(dlg.Records()[5].corr[0], 100);
  EXPECT_EQ(dlg.List()->GetItemText(5, 3), QStringLiteral("100"));
  EXPECT_EQ(dlg.List()->GetItemText(5, 1), QString::number(dlg.Records()[5].width + 100));
  const CustomSizeRecords before = dlg.Records();
  QTest::keyClick(width1, Qt::Key_Return);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(dlg.Records(), before);
  // The length edits go into their own fields; the spin steps the same value.
  QLineEdit* length2 = Edit(&dlg, 1194);
  length2->selectAll();
  QTest::keyClicks(length2, QStringLiteral("-8"));
  EXPECT_EQ(dlg.Records()[5].corr[3], -8);
  QTest::keyClick(length2, Qt::Key_Up);
  EXPECT_EQ(dlg.Records()[5].corr[3], -7);
  EXPECT_EQ(App().m_standardSizes[PortraitRowOfIndex(5)].corr[3], 0);
}

TEST_F(CustomSizeDlgTest, OkStoresResolutionAndCorrectionsCancelNothing) {
  for (bool ok : {false, true}) {
    App().m_nBaseResolution = 400;
    App().InitStandardSizeTable();
    CCustomSizeDlg dlg;
    dlg.show();
    TypeAndEnter(dlg, 1200, QStringLiteral("200"));
    QLineEdit* length1 = Edit(&dlg, 1193);
    length1->selectAll();
    QTest::keyClicks(length1, QStringLiteral("9"));
    GetDlgItemAs<QPushButton>(&dlg, ok ? 1201 : 2)->click();
    EXPECT_EQ(dlg.result(), ok ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_EQ(App().m_nBaseResolution, ok ? 200 : 400);
    // Only the corrections of the portrait row change; landscape rows take them when read.
    EXPECT_EQ(App().m_standardSizes[0].corr[2], ok ? 9 : 0);
    EXPECT_EQ(App().m_standardSizes[0].widthDots, kJisA0Dots);
  }
}

TEST_F(CustomSizeDlgTest, FactoryResetTouchesTheApplicationOnlyOnOk) {
  App().m_nBaseResolution = 300;
  App().m_standardSizes[PortraitRowOfIndex(7)].corr[1] = 12;
  CCustomSizeDlg dlg;
  dlg.List()->SetItemState(7, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  GetDlgItemAs<QPushButton>(&dlg, 1187)->click();
  EXPECT_EQ(Edit(&dlg, 1200)->text(), QStringLiteral("400"));
  EXPECT_EQ(dlg.Records()[0].width, kJisA0Dots);
  EXPECT_EQ(dlg.Records()[7].corr[1], 0);
  EXPECT_EQ(dlg.List()->GetNextItem(-1, LVNI_SELECTED), 7);
  EXPECT_EQ(App().m_nBaseResolution, 300);
  EXPECT_EQ(App().m_standardSizes[PortraitRowOfIndex(7)].corr[1], 12);
  GetDlgItemAs<QPushButton>(&dlg, 1201)->click();
  EXPECT_EQ(App().m_nBaseResolution, 400);
  EXPECT_EQ(App().m_standardSizes[PortraitRowOfIndex(7)].corr[1], 0);
}

TEST_F(CustomSizeDlgTest, SavedFileHasTheFixedLayout) {
  App().m_standardSizes[0].corr[0] = -3;
  App().m_standardSizes[PortraitRowOfIndex(42)].corr[3] = 100;
  CCustomSizeDlg dlg;
  const QString path = dir + QStringLiteral("/400.dat");
  files.PushAnswer(path);
  GetDlgItemAs<QPushButton>(&dlg, 1188)->click();
  ASSERT_EQ(files.Requests().size(), 1u);
  const CFileDialogRequest asked = files.Requests()[0].request;
  EXPECT_TRUE(files.Requests()[0].save);
  EXPECT_EQ(asked.fileName, QStringLiteral("400.dat"));
  EXPECT_EQ(asked.filters, QStringList{QStringLiteral("定形サイズ補正設定 (*.dat)")});
  EXPECT_EQ(asked.defaultExt, QStringLiteral("dat"));

  const QByteArray bytes = ReadAll(path);
  ASSERT_EQ(bytes.size(), 1040);
  const char* p = bytes.constData();
  EXPECT_EQ(bytes.left(4), QByteArray("\x55\xAA\x55\xAA", 4));
  EXPECT_EQ(qFromLittleEndian<int32_t>(p + 4), 400);
  EXPECT_EQ(bytes.mid(8, 8), QByteArray(8, '\0'));  // reserved
  EXPECT_EQ(qFromLittleEndian<int32_t>(p + 16), kJisA0Dots);
  EXPECT_EQ(qFromLittleEndian<int32_t>(p + 20), App().m_standardSizes[0].heightDots);
  EXPECT_EQ(qFromLittleEndian<int16_t>(p + 24), -3);
  EXPECT_EQ(qFromLittleEndian<int16_t>(p + 8 + 42 * 24 + 22), 100);  // last record's last field
  EXPECT_TRUE(ui.Messages().empty());

  // A save that cannot be written keeps the old file and says so.
  files.PushAnswer(dir + QStringLiteral("/missing/400.dat"));
  GetDlgItemAs<QPushButton>(&dlg, 1188)->click();
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(1020));
}

TEST_F(CustomSizeDlgTest, LoadFillsTheDialogOnlyAndRefusesDamagedFiles) {
  CustomSizeRecords records{};
  for (int i = 0; i < kCustomSizeCount; ++i) records[i] = {1000 + i, 2000 + i, {int16_t(i), -5, 0, 100}};
  const QByteArray good = EncodeCorrectionFile(300, records);
  auto patched = [&](int offset, const QByteArray& with) { return QByteArray(good).replace(offset, with.size(), with); };
  auto le32 = [](int32_t v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
  };
  const struct {
    const char* name;
    QByteArray bytes;
  } damaged[] = {
      {"wrong magic", patched(0, QByteArray("\x55\xAA\x55\xAB", 4))},
      {"one byte short", good.left(1039)},
      {"one byte long", good + 'x'},
      {"resolution 0", patched(4, le32(0))},
      {"resolution over the scanner's maximum", patched(4, le32(601))},
      {"correction over 100", patched(8 + 5 * 24 + 16, QByteArray("\x65\x00", 2))},
      {"zero width", patched(8 + 24 + 8, le32(0))},
      {"empty", QByteArray()},
  };
  CCustomSizeDlg dlg;
  const CustomSizeRecords before = dlg.Records();
  for (const auto& c : damaged) {
    ui.Clear();
    const QString path = dir + QStringLiteral("/damaged.dat");
    ASSERT_TRUE(WriteAll(path, c.bytes));
    files.PushAnswer(path);
    GetDlgItemAs<QPushButton>(&dlg, 1189)->click();
    EXPECT_EQ(dlg.Records(), before) << c.name;
    EXPECT_EQ(dlg.AppliedResolution(), 400) << c.name;
    ASSERT_EQ(ui.Messages().size(), 1u) << c.name;
    EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(5134).replace(QStringLiteral("%1"), path)) << c.name;
  }

  const QString path = dir + QStringLiteral("/300.dat");
  ASSERT_TRUE(WriteAll(path, good));
  files.PushAnswer(path);
  GetDlgItemAs<QPushButton>(&dlg, 1189)->click();
  EXPECT_EQ(dlg.Records(), records);
  EXPECT_EQ(Edit(&dlg, 1200)->text(), QStringLiteral("300"));
  EXPECT_EQ(Edit(&dlg, 1195)->text(), QStringLiteral("-5"));
  EXPECT_EQ(dlg.List()->GetItemText(3, 1), QString::number(1003 + 3 - 5));
  // Cancel after a load leaves the application as it was.
  GetDlgItemAs<QPushButton>(&dlg, 2)->click();
  EXPECT_EQ(App().m_standardSizes[0].corr[1], 0);
  EXPECT_EQ(App().m_nBaseResolution, 400);
}

}  // namespace
