// The save dialog driven as the operator drives it: a name typed into its name field, Save
// clicked (once or twice), questions answered by the scripted UI services.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <cctype>
#include <string>
#include <sys/stat.h>

#include "controls/filedialogs.h"
#include "controls/savefiledialog.h"
#include "ordinaryuser.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "testsupport.h"

namespace {

const QStringList kFilters = {QStringLiteral("TIFF (*.tif)"), QStringLiteral("PDF (*.pdf)"),
                              QStringLiteral("JPEG (*.jpg)"), QStringLiteral("XDW (*.xdw)")};
const QStringList kExtensions = {QStringLiteral("tif"), QStringLiteral("pdf"), QStringLiteral("jpg"),
                                 QStringLiteral("xdw")};

QPushButton* SaveButton(QFileDialog& dialog) {
  auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  if (!box) return nullptr;
  QPushButton* b = box->button(QDialogButtonBox::Save);
  return b ? b : box->button(QDialogButtonBox::Open);
}

struct TypedCase {
  const char* typed;
  int filterIndex;
  bool withList;           // the caller passes the extension list
  int saveClicks;
  std::vector<int> answers;  // to questions, in order
  std::vector<int> messages; // message ids shown, in order
  const char* fieldAfter;  // the name field when the dialog is still open
  const char* savedName;   // the accepted name, or "" when the dialog stays open
};
// In `typed` and `fieldAfter`, "@" stands for the dialog's folder (a full path is typed).

class SaveDialogTyping : public ::testing::TestWithParam<TypedCase> {};

TEST_P(SaveDialogTyping, NameFieldAndSave) {
  const TypedCase& c = GetParam();
  const QString folder = MakeTestDir(QStringLiteral("save"));
  ASSERT_TRUE(WriteAll(folder + QStringLiteral("/exists.tif"), "x"));
  ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/sub")));
  CScriptedUIServices ui;
  SetUIServices(&ui);
  for (int a : c.answers) ui.PushAnswer(a);

  CFileDialogRequest request;
  request.directory = folder;
  request.filters = kFilters;
  request.filterIndex = c.filterIndex;
  request.defaultExt = kExtensions[c.filterIndex - 1];
  if (c.withList) request.extensions = kExtensions;
  CSaveFileDialog dialog(nullptr, true, request);
  dialog.show();
  QLineEdit* edit = dialog.NameEdit();
  ASSERT_NE(edit, nullptr);
  QApplication::setActiveWindow(&dialog);
  edit->setFocus();
  edit->clear();
  const QString typed = QString::fromUtf8(c.typed).replace(u'@', folder);
  // Qt's key simulation knows ASCII keys only; other text arrives as an input method would give it.
  if (typed.toLatin1() == typed.toUtf8()) QTest::keyClicks(edit, typed);
  else edit->insert(typed);
  QPushButton* save = SaveButton(dialog);
  ASSERT_NE(save, nullptr);
  for (int i = 0; i < c.saveClicks; ++i) QTest::mouseClick(save, Qt::LeftButton);

  std::vector<int> shown;
  for (const auto& m : ui.Messages()) {
    int id = 0;
    for (int candidate : {1001, 1002, 2005, 4511})
      if (m.text == LoadStringRes(candidate)) id = candidate;
    if (m.text.endsWith(LoadStringRes(IDS_SAVE_OVERWRITE))) {
      id = 1003;
      EXPECT_EQ(m.text, folder + QStringLiteral("/exists.tif") + LoadStringRes(IDS_SAVE_OVERWRITE));
      EXPECT_EQ(m.type & MB_DEFBUTTON2, unsigned(MB_DEFBUTTON2));  // No is the default
    }
    shown.push_back(id);
  }
  EXPECT_EQ(shown, c.messages);
  if (*c.savedName) {
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.GetPathName(), folder + u'/' + QString::fromUtf8(c.savedName));
  } else {
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.GetPathName().isEmpty());
    EXPECT_EQ(edit->text(), QString::fromUtf8(c.fieldAfter).replace(u'@', folder));
  }
  SetUIServices(nullptr);
}


INSTANTIATE_TEST_SUITE_P(
    Cases, SaveDialogTyping,
    ::testing::Values(
        // Extension made to agree with the type: shown first, saved on the second Save.
        TypedCase{"a.b", 2, true, 1, {}, {}, "a.pdf", ""},
        TypedCase{"a.b", 2, true, 2, {}, {}, "", "a.pdf"},
        // Listed extensions are compared case-sensitively.
        TypedCase{"A.PDF", 2, true, 1, {}, {}, "A.pdf", ""},
        // A listed extension other than the filter's is kept.
        TypedCase{"plan.jpg", 1, true, 1, {}, {}, "", "plan.jpg"},
        // Without a list only the default extension counts.
        TypedCase{"plan.jpg", 1, false, 1, {}, {}, "plan.tif", ""},
        TypedCase{"scan", 1, false, 2, {}, {}, "", "scan.tif"},
        // Reserved device names and forbidden characters.
        TypedCase{"con.tif", 1, true, 1, {}, {1002}, "con.tif", ""},
        TypedCase{"COM3.pdf", 2, true, 1, {}, {1002}, "COM3.pdf", ""},
        TypedCase{"lpt9", 1, true, 1, {}, {1002}, "lpt9", ""},
        TypedCase{"com0.tif", 1, true, 1, {}, {}, "", "com0.tif"},
        TypedCase{"com10.tif", 1, true, 1, {}, {}, "", "com10.tif"},
        TypedCase{"x;y.tif", 1, true, 1, {}, {1001}, "x;y.tif", ""},
        TypedCase{"con~.tif", 1, true, 1, {}, {1001}, "con~.tif", ""},
        // A typed path: the name rules hold for the file's name, and its folder must exist.
        TypedCase{"@/sub/plan.tif", 1, true, 1, {}, {}, "", "sub/plan.tif"},
        TypedCase{"sub/plan", 1, true, 1, {}, {}, "plan.tif", ""},
        TypedCase{"sub/plan", 1, true, 2, {}, {}, "", "sub/plan.tif"},
        TypedCase{"@/sub/x;y.tif", 1, true, 1, {}, {1001}, "@/sub/x;y.tif", ""},
        TypedCase{"@/missing/plan.tif", 1, true, 1, {}, {4511}, "@/missing/plan.tif", ""},
        TypedCase{"@/sub", 1, true, 1, {}, {}, "", ""},
        // An existing file: asked once; No keeps the dialog on the same name, Yes saves.
        TypedCase{"exists.tif", 1, true, 1, {IDNO}, {1003}, "exists.tif", ""},
        TypedCase{"exists.tif", 1, true, 1, {IDYES}, {1003}, "", "exists.tif"},
        // A name the file system cannot hold (over 255 bytes of UTF-8; 90 characters of 3 bytes).
        TypedCase{"表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表.tif",
                  1, true, 1, {}, {2005},
                  "表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表表.tif", ""}),
    [](const ::testing::TestParamInfo<TypedCase>& info) {
      std::string name = std::to_string(info.index) + "_";
      for (const char* p = info.param.typed; *p && name.size() < 24; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name + "_clicks" + std::to_string(info.param.saveClicks);
    });

TEST(SaveDialog, TypeChangeSwapsExtensionAndHint) {
  const QString folder = MakeTestDir(QStringLiteral("type"));
  CFileDialogRequest request;
  request.directory = folder;
  request.filters = {kFilters[0], kFilters[1], kFilters[3]};
  request.defaultExt = QStringLiteral("tif");
  request.fileName = QStringLiteral("scan.tif");
  CSaveFileDialog dialog(nullptr, false, request);
  dialog.show();
  auto* hint = dialog.findChild<QLabel*>(QString::number(IDC_SAVE_HINT));
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->text(), LoadStringRes(IDS_SAVE_HINT_TIFF));
  ASSERT_NE(dialog.findChild<QLabel*>(QString::number(IDC_SAVE_EXTRA)), nullptr);

  dialog.selectNameFilter(request.filters[1]);
  Q_EMIT dialog.filterSelected(request.filters[1]);
  EXPECT_EQ(dialog.NameEdit()->text(), QStringLiteral("scan.pdf"));
  EXPECT_EQ(hint->text(), LoadStringRes(IDS_SAVE_HINT_PDF));
  // The third type of the dialog without JPEG is XDW.
  dialog.selectNameFilter(request.filters[2]);
  Q_EMIT dialog.filterSelected(request.filters[2]);
  EXPECT_EQ(dialog.NameEdit()->text(), QStringLiteral("scan.xdw"));
  EXPECT_EQ(hint->text(), LoadStringRes(IDS_SAVE_HINT_XDW));
  // A name without title stays as it is.
  EXPECT_EQ(NameForFileType(QStringLiteral(".tif"), QStringLiteral("pdf")), QStringLiteral(".tif"));
}

TEST(SaveDialog, HintFollowsDefaultExtensionCaseSensitively) {
  EXPECT_EQ(SaveHintForExtension(QStringLiteral("jpg")), IDS_SAVE_HINT_JPEG);
  EXPECT_EQ(SaveHintForExtension(QStringLiteral("xdw")), IDS_SAVE_HINT_XDW);
  EXPECT_EQ(SaveHintForExtension(QStringLiteral("TIF")), 0);
  EXPECT_EQ(SaveHintForExtension(QStringLiteral("csv")), 0);
}

// Both save dialogs, used by an ordinary user in a shared folder (no sticky bit) that holds
// another user's write-protected file under the typed name: the message names the write
// permission to check (not a file in use), no question about replacing it is asked (neither the
// program's nor Qt's own), and the dialog stays open.
TEST(SaveDialog, AFileTheUserMayNotWriteIsToldNotAskedAbout) {
  const char* const kShared = "PELLARO6_SHARED_FOLDER";
  if (!IsOrdinaryUser()) {
    const QString why = WhyNoOrdinaryUser();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    const QString dir = MakeTestDir(QStringLiteral("notwritable"));
    const QString shared = dir + QStringLiteral("/shared");
    ASSERT_TRUE(MakeOrdinaryUsersFolder(shared));
    for (const char* name : {"/out.tif", "/out.qz6"}) {
      ASSERT_TRUE(WriteAll(shared + QLatin1String(name), "root's file"));
      ASSERT_EQ(::chmod(QFile::encodeName(shared + QLatin1String(name)).constData(), 0644), 0);
    }
    RunCurrentTestAsOrdinaryUser(QLatin1String(kShared), shared, dir + QStringLiteral("/home"));
    return;
  }
  const QString shared = qEnvironmentVariable(kShared);
  ASSERT_FALSE(shared.isEmpty());
  CScriptedUIServices ui;
  SetUIServices(&ui);
  const auto restore = qScopeGuard([] { SetUIServices(nullptr); });
  CFileDialogRequest request;
  request.directory = shared;
  request.filters = kFilters;
  request.defaultExt = QStringLiteral("tif");
  request.extensions = kExtensions;
  CSaveFileDialog images(nullptr, true, request);
  CDocumentSaveFileDialog documents(nullptr, QStringLiteral("save"), shared);
  documents.setDefaultSuffix(QStringLiteral("qz6"));
  const struct {
    QFileDialog* dialog;
    QLineEdit* edit;
    const char *typed, *file;
  } cases[] = {{&images, images.NameEdit(), "out.tif", "/out.tif"}, {&documents, documents.NameEdit(), "out", "/out.qz6"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ui.Clear();
    c.dialog->show();
    ASSERT_NE(c.edit, nullptr);
    QApplication::setActiveWindow(c.dialog);
    c.edit->setFocus();
    c.edit->clear();
    QTest::keyClicks(c.edit, QLatin1String(c.typed));
    // A question of Qt's own would wait for an answer: it is answered No and counted.
    int questions = 0;
    QTimer answerNo;
    QObject::connect(&answerNo, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        ++questions;
        box->reject();
      }
    });
    answerNo.start(20);
    QPushButton* save = SaveButton(*c.dialog);
    ASSERT_NE(save, nullptr);
    QTest::mouseClick(save, Qt::LeftButton);
    answerNo.stop();
    EXPECT_EQ(questions, 0);
    QStringList shown;
    for (const auto& m : ui.Messages()) shown << m.text;
    EXPECT_EQ(shown.join(u'|').toStdString(), LoadStringRes(1010).toStdString());
    EXPECT_TRUE(c.dialog->isVisible());
    c.dialog->reject();
  }
}

TEST(FileDialogService, ScriptedAnswersAndRecordsRequests) {
  {
    CScriptedFileDialogs dialogs;
    dialogs.PushAnswer(QStringLiteral("/x/a.pdf"), 2);
    CFileDialogRequest request;
    request.filters = kFilters;
    const CFileDialogAnswer first = FileDialogs().GetSaveFileName(nullptr, request, true);
    EXPECT_EQ(first.path, QStringLiteral("/x/a.pdf"));
    EXPECT_EQ(first.filterIndex, 2);
    EXPECT_FALSE(FileDialogs().GetOpenFileName(nullptr, request).Ok());  // script used up: cancel
    ASSERT_EQ(dialogs.Requests().size(), 2u);
    EXPECT_TRUE(dialogs.Requests()[0].save && dialogs.Requests()[0].withJpeg);
    EXPECT_FALSE(dialogs.Requests()[1].save);
  }
  EXPECT_NE(dynamic_cast<CWidgetFileDialogs*>(&FileDialogs()), nullptr);
}

}  // namespace
