// The environment and image-quality settings dialogs: the profile shown in the controls, the
// checks of OK, and exactly what reaches the application and the profile.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include "app/envimgqdlg.h"
#include "app/envset.h"
#include "controls/filedialogs.h"
#include "platform/profile.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/appstate.h"
#include "testsupport.h"
#include "typedbox.h"

namespace {

const QString kSettings = QStringLiteral("Settings");

template <typename T>
T* Control(QWidget& dialog, int id) {
  T* w = dialog.findChild<T*>(QString::number(id));
  EXPECT_NE(w, nullptr) << id;
  return w;
}

void ClickOk(QWidget& dialog) { QTest::mouseClick(Control<QPushButton>(dialog, 1), Qt::LeftButton); }

// Clicks a button of the next modal dialog once it is shown.
void ClickInNextModal(int buttonId) {
  QTimer::singleShot(0, [buttonId] {
    if (QWidget* modal = QApplication::activeModalWidget())
      if (auto* b = modal->findChild<QPushButton*>(QString::number(buttonId))) b->click();
  });
}

class EnvSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EXPECT_TRUE(CProfile::DeleteSection(ProfileScope::User, kSettings));
    SetUIServices(&ui);
  }
  void TearDown() override { SetUIServices(nullptr); }
  CAppStateScope scope;
  CAppState& app = scope.state();
  CScriptedUIServices ui;
};

TEST(EnvSetRules, SliderAndClamps) {
  const int qualities[] = {100, 80, 60, 40, 10};
  for (int pos = 1; pos <= 5; ++pos) {
    EXPECT_EQ(JpegQualityFromSlider(pos), qualities[pos - 1]);
    EXPECT_EQ(SliderFromJpegQuality(qualities[pos - 1]), pos);
  }
  for (int stored : {50, 0, -1, 101}) EXPECT_EQ(SliderFromJpegQuality(stored), 3) << stored;
  EXPECT_EQ(ClampReleaseTime(QStringLiteral("0")), 1);
  EXPECT_EQ(ClampReleaseTime(QStringLiteral("")), 1);
  EXPECT_EQ(ClampReleaseTime(QStringLiteral("-5")), 1);
  EXPECT_EQ(ClampReleaseTime(QStringLiteral("999")), 300);
  EXPECT_EQ(ClampPreviewScale(QStringLiteral("150%")), 100);
  EXPECT_EQ(ClampPreviewScale(QStringLiteral("25")), 25);
  EXPECT_EQ(CatStringForDisplay(QStringLiteral("  ")), QStringLiteral("<space>"));
  EXPECT_EQ(CatStringForDisplay(QString()), QStringLiteral("<NULL>"));
  EXPECT_EQ(CatStringForDisplay(QStringLiteral("_")), QStringLiteral("_"));
}

TEST(EnvSetRules, CsvFieldChecks) {
  struct Case {
    int field;
    const char* text;
    int message;
    const char* stored;
  } cases[] = {
      {1063, "20", 2048, ""},     {1063, "31", 2048, ""},   {1063, "x", 2048, ""}, {1063, "300", 2035, ""},
      {1063, "257", 2035, ""},    {1063, "32", 0, "32"},    {1063, "256", 0, "256"},
      {1002, "<space>", 0, " "},  {1002, "<NULL>", 0, ""},  {1002, "", 0, ""},     {1002, "_", 0, "_"},
      {1002, "a:", 1001, ""},
      {1003, "att", 0, ".att"},   {1003, ".TIF", 3019, ""}, {1003, "jpg", 3019, ""}, {1003, "ab.", 3018, ""},
      {1003, ".abcd", 3018, ""},  {1003, "", 3017, ""},     {1003, ".", 3017, ""},   {1003, "a*", 1001, ""},
      {1003, ".a", 0, ".a"},
  };
  for (const Case& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    int number = -1;
    QString value = QStringLiteral("unset");
    int message;
    QString stored;
    if (c.field == 1063) {
      message = CheckCsvMaxLength(text, &number);
      stored = message ? QString() : QString::number(number);
    } else {
      message = c.field == 1002 ? CheckCatString(text, &value) : CheckResultExtension(text, &value);
      stored = message ? QString() : value;
    }
    EXPECT_EQ(message, c.message) << c.field << " " << c.text;
    EXPECT_EQ(stored, QString::fromUtf8(c.stored)) << c.field << " " << c.text;
  }
}

TEST_F(EnvSetTest, ProfileReachesControls) {
  EXPECT_TRUE(CProfile::WriteProfileInt(kSettings, "JPEG_COMPRESS_JPEGQ", 100));
  EXPECT_TRUE(CProfile::WriteProfileInt(kSettings, "previewPosition", 4));
  EXPECT_TRUE(CProfile::WriteProfileInt(kSettings, "ActionModeSpeed", 0));
  EXPECT_TRUE(CProfile::WriteProfileInt(kSettings, "TIFF_BYTE_ORDER_INTEL", 0));
  EXPECT_TRUE(CProfile::WriteProfileString(kSettings, "CSV_CAT_STRING", QStringLiteral(" ")));
  EXPECT_TRUE(CProfile::WriteProfileInt(kSettings, "SAVE_DOCTYPE", 2));
  EXPECT_TRUE(CProfile::WriteProfileInt(kSettings, "previewAll", 0));
  app.LoadSettings();
  app.m_nStrpatPreview = 7;  // outside the list: the default is shown
  CEnvSet dialog(app, 0);
  dialog.m_nReleaseTime = 12;
  dialog.OnInitDialog();
  EXPECT_EQ(Control<QSlider>(dialog, 1000)->value(), 1);
  EXPECT_EQ(Control<QComboBox>(dialog, 1023)->currentIndex(), 4);
  EXPECT_TRUE(Control<QComboBox>(dialog, 1023)->isEnabled());
  EXPECT_EQ(Control<QComboBox>(dialog, 1037)->currentIndex(), 1);
  EXPECT_TRUE(Control<QRadioButton>(dialog, 1185)->isChecked());
  EXPECT_EQ(Control<QLineEdit>(dialog, 1002)->text(), QStringLiteral("<space>"));
  EXPECT_EQ(Control<QLineEdit>(dialog, 1003)->text(), QStringLiteral(".att"));
  EXPECT_EQ(Control<QLineEdit>(dialog, 1063)->text(), QStringLiteral("128"));
  EXPECT_EQ(Control<QLineEdit>(dialog, 1123)->text(), QStringLiteral("12"));
  EXPECT_EQ(Control<QComboBox>(dialog, 1036)->currentIndex(), 0);
  EXPECT_EQ(Control<QComboBox>(dialog, 1192)->currentIndex(), 5);
  EXPECT_EQ(Control<QComboBox>(dialog, 1194)->currentIndex(), 2);
  // Without the XDW library: three save formats and no compatibility choice.
  EXPECT_EQ(Control<QComboBox>(dialog, 1194)->count(), 3);
  EXPECT_FALSE(Control<QCheckBox>(dialog, 1026)->isEnabled());
  // The text-stamp buttons are on exactly while a text-stamp dialog is installed, whatever an
  // earlier test of this process left installed.
  for (const bool installed : {false, true}) {
    const TextStampEditor before =
        SetTextStampEditor(installed ? TextStampEditor([](QWidget*, QByteArray&) { return false; }) : TextStampEditor());
    CEnvSet stamps(app, 0);
    stamps.OnInitDialog();
    EXPECT_EQ(Control<QPushButton>(stamps, IDC_ENV_SCAN_STAMP)->isEnabled(), installed);
    EXPECT_EQ(Control<QPushButton>(stamps, IDC_ENV_VIEWER_STAMP)->isEnabled(), installed);
    SetTextStampEditor(before);
  }

  app.m_bXdwAvailable = 1;
  app.m_nSaveDocType = 3;
  CEnvSet withXdw(app, 7);
  withXdw.OnInitDialog();
  EXPECT_EQ(Control<QComboBox>(withXdw, 1194)->count(), 4);
  EXPECT_EQ(Control<QComboBox>(withXdw, 1194)->currentIndex(), 3);
  EXPECT_TRUE(Control<QCheckBox>(withXdw, 1026)->isEnabled());
}

TEST_F(EnvSetTest, OkWritesExactlyTheEnvironmentValues) {
  app.LoadSettings();
  EXPECT_TRUE(CProfile::DeleteSection(ProfileScope::User, kSettings));
  CEnvSet dialog(app, 0);
  dialog.m_nReleaseTime = app.m_nReleaseTime;
  dialog.OnInitDialog();
  dialog.show();
  Control<QSlider>(dialog, 1000)->setValue(5);
  Control<QComboBox>(dialog, 1023)->setCurrentIndex(2);
  Control<QCheckBox>(dialog, 1122)->setChecked(true);
  Control<QRadioButton>(dialog, 1070)->setChecked(true);
  // Typed, then OK without leaving the edits: the focus-loss rules still apply.
  QLineEdit* cat = Control<QLineEdit>(dialog, 1002);
  cat->setFocus();
  cat->selectAll();
  QTest::keyClicks(cat, QStringLiteral("  "));
  QLineEdit* release = Control<QLineEdit>(dialog, 1123);
  release->setText(QStringLiteral("0"));
  Control<QLineEdit>(dialog, 1003)->setText(QStringLiteral("res"));
  QTest::keyClick(cat, Qt::Key_Return);
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  app.m_nReleaseTime = dialog.m_nReleaseTime;
  ASSERT_TRUE(WriteEnvironmentSettings(app));

  EXPECT_EQ(app.m_nJpegQuality, 10);
  EXPECT_EQ(app.m_nPreviewPosition, 2);
  EXPECT_EQ(app.m_strCsvCatString, QStringLiteral(" "));
  EXPECT_EQ(app.m_strCsvResultExt, QStringLiteral(".res"));
  EXPECT_EQ(app.m_nReleaseTime, 1);
  EXPECT_EQ(app.m_bSelectAllFnameInMultiPageMode, 1);
  const QStringList expected = {
      "RELEASE_TIME", "ENABLE_RELEASE", "ENABLE_LOGFILE", "TIFF_BYTE_ORDER_INTEL", "EXTERNAL_VIEWER", "displayMode",
      "canEditImage", "previewAll", "previewScale", "previewPosition", "TIFF_COMPRESSIONTYPE",
      "TIFF_COMPRESSIONTYPE_INDEX", "TIFF_COMPRESSIONTYPE_GRAY", "PDF_COMPRESSIONTYPE", "PDF_COMPRESSIONTYPE_INDEX",
      "PDF_COMPRESSIONTYPE_GRAY", "XDW_COMPRESSIONTYPE", "XDW_COMPRESSIONTYPE_INDEX", "XDW_COMPRESSIONTYPE_GRAY",
      "JPEG_COMPRESS_JPEGQ", "CSV_ENABLE_CHECKOUTVIEW", "CSV_MAX_FILENAME_LENGTH", "CSV_CAT_STRING",
      "CSV_RESULT_EXTSTR", "ENABLE_AUTOSAVE_PREVIEW", "SAVE_DOCTYPE", "XDW_PREF", "QZ6_COMPATIBLE", "StrpatOnScan",
      "ActionModeSpeed", "imgQualityFilterType1", "imgQualityFilterType2", "imgQualityFilterType3",
      "imgQualityFilterType4", "imgQualityFilterType5", "imgQualityFilterType6", "imgQualityFilterType7",
      "imgQualityFilterType8", "SelectALLFnameInMultiPagemode"};
  QStringList keys = CProfile::Keys(ProfileScope::User, kSettings);
  QStringList sortedExpected = expected;
  keys.sort();
  sortedExpected.sort();
  EXPECT_EQ(keys, sortedExpected);
  EXPECT_EQ(CProfile::GetBinary(ProfileScope::User, kSettings, "XDW_PREF")->size(), 28);
  EXPECT_EQ(CProfile::GetProfileString(kSettings, "CSV_CAT_STRING"), QStringLiteral(" "));

  // The stored values come back through a fresh load.
  CAppStateScope reloaded;
  reloaded.state().LoadSettings();
  EXPECT_EQ(reloaded.state().m_nJpegQuality, 10);
  EXPECT_EQ(reloaded.state().m_bEnableRelease, 1);
  EXPECT_EQ(reloaded.state().m_strCsvResultExt, QStringLiteral(".res"));
}

TEST_F(EnvSetTest, RefusalThenCancelChangesNothing) {
  app.LoadSettings();
  EXPECT_TRUE(CProfile::DeleteSection(ProfileScope::User, kSettings));
  const int jpeg = app.m_nJpegQuality;
  CEnvSet dialog(app, 0);
  dialog.OnInitDialog();
  dialog.show();
  Control<QSlider>(dialog, 1000)->setValue(1);
  Control<QCheckBox>(dialog, 1125)->setChecked(true);
  QLineEdit* length = Control<QLineEdit>(dialog, 1063);
  length->selectAll();
  QTest::keyClicks(length, QStringLiteral("20"));
  ClickOk(dialog);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(2048));
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(length->text(), QStringLiteral("128"));  // the edit was undone
  EXPECT_EQ(app.m_nJpegQuality, jpeg);
  EXPECT_EQ(app.m_bEnableLogFile, 0);
  dialog.reject();
  EXPECT_EQ(app.m_nJpegQuality, jpeg);
  EXPECT_EQ(app.m_bEnableLogFile, 0);
  EXPECT_TRUE(CProfile::Keys(ProfileScope::User, kSettings).isEmpty());
}

// The scale typed into its box as the operator types it, into the box that holds the focus, is
// made 1 to 100 when the box is left by Tab or a click elsewhere, and when Enter takes OK.
TEST_F(EnvSetTest, TypedPreviewScaleIsClampedWhenTheBoxIsLeft) {
  CEnvSet dialog(app, 0);
  dialog.OnInitDialog();
  Control<QCheckBox>(dialog, 1021)->setChecked(false);
  dialog.show();
  dialog.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, 30000));
  auto* scale = Control<QComboBox>(dialog, 1022);
  enum Leave { Tab, Click, Enter };
  const struct {
    const char* typed;
    Leave leave;
    const char* shown;
  } cases[] = {{"150", Tab, "100"}, {"0", Click, "1"}, {"-3", Tab, "1"}, {"42%", Click, "42"},
               {"2", Tab, "2"},  // not completed to the entry "25"
               {"250", Enter, "100"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_NO_FATAL_FAILURE(TypeIntoBox(scale, QString::fromLatin1(c.typed)));
    QWidget* focus = QApplication::focusWidget();
    if (c.leave == Tab) QTest::keyClick(focus, Qt::Key_Tab);
    if (c.leave == Click) QTest::mouseClick(Control<QLineEdit>(dialog, 1063), Qt::LeftButton);
    if (c.leave == Enter) QTest::keyClick(focus, Qt::Key_Return);
    EXPECT_EQ(scale->currentText(), QString::fromLatin1(c.shown));
  }
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(app.m_nPreviewScale, 100);
}

TEST_F(EnvSetTest, EditingDefaultWithImageDocumentsOpen) {
  app.m_nImageDocCount = 1;
  CEnvSet dialog(app, 0);
  dialog.OnInitDialog();
  dialog.show();
  Control<QCheckBox>(dialog, 1020)->setChecked(true);
  ClickOk(dialog);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(216));
  EXPECT_EQ(app.m_bCanEditImage, 1);
}

TEST_F(EnvSetTest, ViewerChooserTakesAnExecutable) {
  const QString dir = MakeTestDir(QStringLiteral("viewer"));
  WriteAll(dir + "/notes.txt", "x");
  WriteAll(dir + "/view", "#!/bin/sh\n");
  QFile::setPermissions(dir + "/view", QFile::ReadOwner | QFile::ExeOwner);
  CScriptedFileDialogs files;
  files.PushAnswer(dir + "/notes.txt");
  files.PushAnswer(dir + "/view");
  CEnvSet dialog(app, 0);
  dialog.OnInitDialog();
  QPushButton* browse = Control<QPushButton>(dialog, 1175);
  browse->click();
  EXPECT_TRUE(dialog.m_strExternalViewer.isEmpty());
  browse->click();
  EXPECT_EQ(dialog.m_strExternalViewer, dir + "/view");
  EXPECT_EQ(Control<QLabel>(dialog, 1174)->text(), dir + "/view");
  ASSERT_EQ(files.Requests().size(), 2u);
  EXPECT_EQ(files.Requests()[0].request.title, LoadStringRes(507));
}

TEST_F(EnvSetTest, CommandRefusedWhileBusyAndRunsOnOk) {
  app.m_bScanning = 1;
  EXPECT_FALSE(RunEnvironmentSettings(app, 0, nullptr));
  app.m_bScanning = 0;
  ClickInNextModal(1);
  EXPECT_TRUE(RunEnvironmentSettings(app, 0, nullptr));
  EXPECT_EQ(CProfile::Keys(ProfileScope::User, kSettings).size(), 39);
}

TEST_F(EnvSetTest, ImageQualityDefaultsCancelAndOk) {
  CEnvImgQDlg dialog;
  dialog.OnInitDialog();
  for (int id = 1054; id <= 1061; ++id) EXPECT_FALSE(Control<QCheckBox>(dialog, id)->isChecked());
  EXPECT_EQ(Control<QComboBox>(dialog, 1062)->currentText(), QStringLiteral("強+"));
  EXPECT_EQ(Control<QComboBox>(dialog, 1063)->currentText(), QStringLiteral("しない"));

  ClickInNextModal(2);
  EXPECT_FALSE(RunImageQualitySettings(app, nullptr));
  EXPECT_TRUE(CProfile::Keys(ProfileScope::User, kSettings).isEmpty());

  QTimer::singleShot(0, [] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    modal->findChild<QCheckBox*>(QStringLiteral("1056"))->setChecked(true);
    modal->findChild<QComboBox*>(QStringLiteral("1063"))->setCurrentIndex(4);
    modal->findChild<QPushButton*>(QStringLiteral("1"))->click();
  });
  EXPECT_TRUE(RunImageQualitySettings(app, nullptr));
  EXPECT_EQ(app.m_imgQualityFilterType[2], 1);
  EXPECT_EQ(app.m_nImgDotRemovalGC, 4);
  EXPECT_EQ(CProfile::Keys(ProfileScope::User, kSettings).size(), 10);
  EXPECT_EQ(CProfile::GetProfileInt(kSettings, "imgQualityFilterType3", -1), 1);
  EXPECT_EQ(CProfile::GetProfileInt(kSettings, "imgDotRemovalGC_", -1), 4);
  EXPECT_EQ(CProfile::GetProfileInt(kSettings, "imgDotRemovalBR_", -1), 3);
}

}  // namespace
