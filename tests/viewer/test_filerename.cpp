// The file-name edit tool on its real dialog: listing a folder, renaming with its checks,
// several rows selected, the typed zoom and keys, what the preview shows, and its work folder.
#include "viewer/filerenamedlg.h"

#include "controls/browsefolder.h"
#include "controls/controlid.h"
#include "controls/filedialogs.h"
#include "imagefiles/imaginghelper.h"
#include "imagefiles/pdftestsupport.h"
#include "imagefiles/tiffuty.h"
#include "imagefiles/xdwdecoder.h"
#include "controls/mylistctrl.h"
#include "damagedpages.h"
#include "ordinaryuser.h"
#include "otherprocesshold.h"
#include "platform/codepage.h"
#include "platform/profile.h"
#include "platform/sharelock.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/appstate.h"
#include "settings/datafolders.h"
#include "viewer/imagefileview.h"
#include "typedbox.h"
#include "viewertestsupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <memory>
#include <unistd.h>
#include <cstdio>

namespace {

QStringList Rows(const CMyListCtrl* list) {
  QStringList rows;
  for (int i = 0; i < list->GetItemCount(); ++i) rows << list->GetItemText(i, 0);
  return rows;
}

QString WriteTiff(const QString& dir, const QString& name, int pages = 1, QSize size = {400, 300}) {
  const QString made = MakeTiff(name, size.width(), size.height(), 1, pages);
  const QString path = dir + u'/' + name;
  QFile::remove(path);
  return QFile::copy(made, path) ? path : QString();
}

class FileRename : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUIServices(&ui);
    dir = MakeTestDir(QStringLiteral("filerename"));
  }

  // Opens the tool on `dir` (or the folder in the state).
  void Open() {
    app.state().m_strFileRenameFolderPath = dir;
    dlg = std::make_unique<CFileRenameDlg>();
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get(), 30000));
    list = dlg->List();
    name = GetDlgItemAs<QLineEdit>(dlg.get(), 1038);
  }

  int SelectedRow() const { return list->GetNextItem(-1, LVNI_SELECTED); }
  void Select(int row) {
    list->SetItemState(-1, 0, LVIS_SELECTED);
    list->SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  // Types `text` over the name box's content as one edit and presses Enter there.
  void TypeNameAndEnter(const QString& text) {
    name->setFocus();
    name->selectAll();
    name->insert(text);
    QTest::keyClick(name, Qt::Key_Return);
  }

  CAppStateScope app;
  CScriptedUIServices ui;
  QString dir;
  std::unique_ptr<CFileRenameDlg> dlg;
  CMyListCtrl* list = nullptr;
  QLineEdit* name = nullptr;
};

TEST_F(FileRename, ListsImageFilesInByteOrderAndStoresTheFolder) {
  WriteTiff(dir, QStringLiteral("a.tif"));
  WriteAll(dir + QStringLiteral("/B.pdf"), "not a pdf");
  ASSERT_TRUE(QImage(QSize(40, 30), QImage::Format_RGB32).save(dir + QStringLiteral("/c.jpg")));
  WriteAll(dir + QStringLiteral("/d.xdw"), "xdw");
  WriteAll(dir + QStringLiteral("/e.txt"), "text");
  Open();
  EXPECT_EQ(Rows(list), (QStringList{"B.pdf", "a.tif", "c.jpg"}));
  EXPECT_EQ(list->GetItemText(0, 1), dir + u'/');
  EXPECT_EQ(SelectedRow(), 0);
  EXPECT_EQ(name->text(), QStringLiteral("B.pdf"));
  EXPECT_EQ(dlg->ShownBitmap(), 385);  // a PDF without pages
  EXPECT_EQ(app.state().m_strFileRenameFolderPath, dir);

  app.state().m_bXdwAvailable = 1;
  GetDlgItemAs<QPushButton>(dlg.get(), 1030)->click();
  EXPECT_EQ(Rows(list), (QStringList{"B.pdf", "a.tif", "c.jpg", "d.xdw"}));

  // A TIFF previews itself.
  Select(1);
  EXPECT_EQ(dlg->ShownBitmap(), 0);
  EXPECT_EQ(dlg->View()->DisplayName(), dir + QStringLiteral("/a.tif"));
}

TEST_F(FileRename, GroupBoxesKeepTheirControlsInsideWhenTheDialogGrows) {
  Open();
  dlg->resize(dlg->size() + QSize(300, 200));
  QCoreApplication::processEvents();
  const struct {
    int group, inside;
    const char* caption;
  } kGroups[] = {{1047, 1027, "フォルダ指定"}, {1049, 1028, "ファイルリスト"}, {1050, 1038, "ファイル名"}};
  for (const auto& g : kGroups) {
    SCOPED_TRACE(g.group);
    auto* box = GetDlgItemAs<QGroupBox>(dlg.get(), g.group);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title(), QString::fromUtf8(g.caption));
    EXPECT_TRUE(box->geometry().contains(GetDlgItem(dlg.get(), g.inside)->geometry()));
  }
}

// Tab goes through the controls in template order, then into the image, and round; Shift+Tab
// goes the same way back.
TEST_F(FileRename, TabGoesInTemplateOrder) {
  WriteTiff(dir, QStringLiteral("a.tif"), 3);
  Open();
  QApplication::setActiveWindow(dlg.get());
  const QList<int> kTemplateOrder = {1044,  1027,  1022,  1028,  1030,  1032,  1038,  1039,
                                     32203, 32204, 1070,  1034,  1035,  1036,  1037,  32300,
                                     32301, 32302, 32210, 32206, 32207, 32209, 1072,  12013};
  QList<QWidget*> expected;
  for (int id : kTemplateOrder) {
    QWidget* w = GetDlgItem(dlg.get(), id);
    ASSERT_NE(w, nullptr) << id;
    if (w->isEnabled()) expected << w;
  }
  ASSERT_GT(expected.size(), 15);
  expected << dlg->View()->Canvas();
  // The stops by object name (the control id), the image as "image".
  auto names = [&](const QList<QWidget*>& widgets) {
    QStringList list;
    for (QWidget* w : widgets) list << (w == dlg->View()->Canvas() ? QStringLiteral("image") : w->objectName());
    return list.join(u' ').toStdString();
  };
  auto walk = [&](Qt::Key key) {
    QList<QWidget*> seen;
    for (int i = 0; i < 2 * expected.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
      seen << QApplication::focusWidget();
      if (seen.back() == expected.front()) break;
    }
    return seen;
  };
  expected.front()->setFocus(Qt::TabFocusReason);
  QList<QWidget*> forward = walk(Qt::Key_Tab);
  ASSERT_FALSE(forward.isEmpty());
  forward.prepend(forward.takeLast());
  EXPECT_EQ(names(forward), names(expected));
  QList<QWidget*> backward = walk(Qt::Key_Backtab);
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(names(backward), names(expected));
}

TEST_F(FileRename, EmptyFolderShowsItsBitmapAndAMissingOneChangesNothing) {
  Open();
  EXPECT_EQ(list->GetItemCount(), 0);
  EXPECT_EQ(dlg->ShownBitmap(), 395);

  auto* folder = GetDlgItemAs<QLineEdit>(dlg.get(), 1027);
  folder->setText(dir + QStringLiteral("/missing"));
  folder->setFocus();
  QTest::keyClick(folder, Qt::Key_Return);  // Enter in the folder box refreshes
  EXPECT_EQ(list->GetItemCount(), 0);
  EXPECT_EQ(app.state().m_strFileRenameFolderPath, dir);
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_TRUE(dlg->isVisible());
}

TEST_F(FileRename, RenameKeepsTheOldExtensionAndRefusesBadNames) {
  struct Case {
    QString typed;
    QString result;  // the file's new name; "" when refused
    int message;     // message shown, 0 for none
  };
  const Case cases[] = {
      {"report", "report.tif", 0},
      {"report.TIF", "report.tif", 0},
      {"report.pdf", "report.tif", 0},
      {"  report", "  report.tif", 0},
      {"表～ソ", "表～ソ.tif", 0},
      {"", "", 2004},
      {"con", "", 1002},
      {"con.tif", "", 1002},
      {"a;b", "", 1001},
      {QString(260, u'x'), "", 2005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.left(20).toStdString());
    dir = MakeTestDir(QStringLiteral("filerename-table"));
    WriteTiff(dir, QStringLiteral("scan.tif"));
    WriteTiff(dir, QStringLiteral("zz.tif"));
    Open();
    ui.Clear();
    TypeNameAndEnter(c.typed);
    if (c.message) {
      ASSERT_EQ(ui.Messages().size(), 1u);
      EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(c.message));
      EXPECT_EQ(ui.Messages()[0].type & 0xF0u, unsigned(MB_ICONEXCLAMATION));
      EXPECT_EQ(name->text(), QStringLiteral("scan.tif"));  // the typing undone
      EXPECT_TRUE(QFile::exists(dir + QStringLiteral("/scan.tif")));
      EXPECT_EQ(SelectedRow(), 0);
    } else {
      EXPECT_TRUE(ui.Messages().empty());
      EXPECT_TRUE(QFile::exists(dir + u'/' + c.result));
      EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/scan.tif")));
      EXPECT_EQ(list->GetItemText(0, 0), c.result);
      EXPECT_EQ(SelectedRow(), 1);  // the next row follows
      EXPECT_EQ(name->text(), QStringLiteral("zz.tif"));
    }
    dlg.reset();
  }
}

TEST_F(FileRename, ATakenNameIsRefusedAndBothFilesStay) {
  const QString a = WriteTiff(dir, QStringLiteral("a.tif"));
  const QString b = WriteTiff(dir, QStringLiteral("b.tif"), 2);
  const QByteArray bytesA = ReadAll(a), bytesB = ReadAll(b);
  Open();
  TypeNameAndEnter(QStringLiteral("b"));
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(3015));
  EXPECT_EQ(ReadAll(a), bytesA);
  EXPECT_EQ(ReadAll(b), bytesB);
  EXPECT_EQ(Rows(list), (QStringList{"a.tif", "b.tif"}));
}

TEST_F(FileRename, RenamingTheLastRowLeavesNoRowSelected) {
  WriteTiff(dir, QStringLiteral("a.tif"));
  WriteTiff(dir, QStringLiteral("b.tif"));
  Open();
  Select(1);
  TypeNameAndEnter(QStringLiteral("c"));
  EXPECT_TRUE(QFile::exists(dir + QStringLiteral("/c.tif")));
  EXPECT_EQ(Rows(list), (QStringList{"a.tif", "c.tif"}));
  EXPECT_EQ(SelectedRow(), -1);
  EXPECT_TRUE(dlg->isVisible());  // Enter never ends the tool
}

TEST_F(FileRename, SeveralRowsSelectedPreviewTheFirst) {
  WriteTiff(dir, QStringLiteral("a.tif"), 3);
  WriteTiff(dir, QStringLiteral("b.tif"));
  Open();
  list->SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
  EXPECT_EQ(name->text(), LoadStringRes(4506));
  EXPECT_FALSE(name->isEnabled());
  EXPECT_FALSE(GetDlgItem(dlg.get(), 1039)->isEnabled());
  EXPECT_EQ(GetDlgItemAs<QPushButton>(dlg.get(), 1032)->text(), LoadStringRes(4507));
  EXPECT_EQ(dlg->View()->DisplayName(), dir + QStringLiteral("/a.tif"));
  EXPECT_EQ(dlg->View()->PageCount(), 3);
  EXPECT_TRUE(GetDlgItem(dlg.get(), 32209)->isEnabled());
  EXPECT_FALSE(GetDlgItem(dlg.get(), 32206)->isEnabled());
}

// The zoom typed as the operator types it, into the box that holds the focus: a number is not
// completed to a preset, and Tab or a click elsewhere applies it as Enter does and leaves the
// focus where it went, also when the zoom shown names a preset.
TEST_F(FileRename, TypedZoomIsTakenAsTypedOnEnterOrWhenLeft) {
  WriteTiff(dir, QStringLiteral("a.tif"), 1, {1000, 16000});  // taller than the view even at 5%
  Open();
  auto* zoom = GetDlgItemAs<QComboBox>(dlg.get(), 1070);
  QApplication::setActiveWindow(dlg.get());
  enum Leave { Enter, Tab, Click };
  const struct Case {
    const char* typed;
    Leave leave;
    int zoom;
  } cases[] = {{"60", Tab, 60}, {"5", Enter, 5}, {"7", Click, 7}, {"75", Tab, 75}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ASSERT_NO_FATAL_FAILURE(TypeIntoBox(zoom, QString::fromLatin1(c.typed)));
    QWidget* focus = QApplication::focusWidget();
    if (c.leave == Enter) QTest::keyClick(focus, Qt::Key_Return);
    if (c.leave == Tab) QTest::keyClick(focus, Qt::Key_Tab);
    if (c.leave == Click) QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(dlg->View()->Zoom(), c.zoom);
    EXPECT_EQ(zoom->currentText(), QStringLiteral("%1%").arg(c.zoom));
    EXPECT_EQ(QApplication::focusWidget() == zoom, c.leave == Enter);
  }
}

TEST_F(FileRename, TypedZoomAndKeypadKeys) {
  WriteTiff(dir, QStringLiteral("a.tif"), 1, {3000, 2000});  // larger than the view at 10%
  Open();
  auto* zoom = GetDlgItemAs<QComboBox>(dlg.get(), 1070);
  QApplication::setActiveWindow(dlg.get());
  const auto typeZoom = [&](const QString& text) {
    ASSERT_NO_FATAL_FAILURE(TypeIntoBox(zoom, text));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  };
  typeZoom(QStringLiteral("50"));
  EXPECT_EQ(dlg->View()->Zoom(), 50);
  typeZoom(QStringLiteral("250"));
  EXPECT_EQ(dlg->View()->Zoom(), 100);
  EXPECT_EQ(zoom->currentText(), QStringLiteral("100%"));
  typeZoom(QStringLiteral("-5"));
  EXPECT_EQ(dlg->View()->Zoom(), 100);
  typeZoom(QStringLiteral("0"));
  EXPECT_EQ(dlg->View()->Zoom(), 0);
  EXPECT_EQ(zoom->currentText(), QStringLiteral("全体表示"));

  // Keypad plus types into the name box and zooms elsewhere.
  name->setFocus();
  name->end(false);
  QTest::keyClick(name, Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(name->text(), QStringLiteral("a.tif+"));
  EXPECT_EQ(dlg->View()->Zoom(), 0);
  list->setFocus();
  QTest::keyClick(list, Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_GT(dlg->View()->Zoom(), 0);

  // Neither Escape nor Enter in any box, nor the close box, ends the tool; Close does and
  // stores where the tool was.
  auto* folder = GetDlgItemAs<QLineEdit>(dlg.get(), 1027);
  auto* page = GetDlgItemAs<QLineEdit>(dlg.get(), 1072);
  for (QWidget* w : std::initializer_list<QWidget*>{list, name, folder, page, zoom}) {
    SCOPED_TRACE(w->objectName().toStdString());
    w->setFocus();
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_TRUE(dlg->isVisible());
    QTest::keyClick(w, Qt::Key_Return);
    EXPECT_TRUE(dlg->isVisible());
  }
  EXPECT_FALSE(dlg->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(dlg->close());
  EXPECT_TRUE(dlg->isVisible());
  dlg->move(dlg->pos() + QPoint(7, 5));
  const QRect placed = dlg->geometry();
  GetDlgItemAs<QPushButton>(dlg.get(), 1044)->click();
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(dlg->result(), QDialog::Accepted);
  dlg.reset();
  const QString stored = CProfile::GetProfileString(QStringLiteral("CFileRenameDlg"), QStringLiteral("WindowPlacement"));
  EXPECT_EQ(stored, QStringLiteral("%1,%2,%3,%4,1,0").arg(placed.left()).arg(placed.top())
                        .arg(placed.left() + placed.width()).arg(placed.top() + placed.height()));
}

TEST_F(FileRename, AFileHeldElsewhereShowsItsBitmap) {
  const QString a = WriteTiff(dir, QStringLiteral("a.tif"));
  CShareLock hold;
  ASSERT_TRUE(hold.Acquire(a));
  Open();
  EXPECT_EQ(dlg->ShownBitmap(), 386);
  EXPECT_FALSE(GetDlgItem(dlg.get(), 32301)->isEnabled());
}

TEST_F(FileRename, OnlyItsOwnWorkFilesAreCleanedAndTheBrowserSetsTheFolder) {
  const QString foreign = GetTempWorkDirectory() + QStringLiteral("btemp1234.tmp.tif");
  ASSERT_TRUE(WriteAll(foreign, "someone else's"));
  const QString other = MakeTestDir(QStringLiteral("filerename-other"));
  WriteTiff(other, QStringLiteral("x.tif"));
  QString askedTitle;
  SetFolderBrowser([&](QWidget*, const QString& title, const QString&) {
    askedTitle = title;
    return other;
  });
  Open();
  GetDlgItemAs<QPushButton>(dlg.get(), 1022)->click();
  SetFolderBrowser(nullptr);
  EXPECT_EQ(askedTitle, LoadStringRes(4504));
  EXPECT_EQ(Rows(list), QStringList{"x.tif"});
  EXPECT_EQ(app.state().m_strFileRenameFolderPath, other);
  GetDlgItemAs<QPushButton>(dlg.get(), 1044)->click();
  dlg.reset();
  EXPECT_TRUE(QFile::exists(foreign));
  QFile::remove(foreign);
}

TEST(BrowseFolder, OnlyWritableFoldersCount) {
  const QString dir = MakeTestDir(QStringLiteral("browse"));
  EXPECT_TRUE(CanWriteInFolder(dir));
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 0);  // the probe is gone
  EXPECT_FALSE(CanWriteInFolder(dir + QStringLiteral("/missing")));
  QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
  if (::geteuid() != 0) EXPECT_FALSE(CanWriteInFolder(dir));
  QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}


TEST_F(FileRename, JoinsSelectedFilesInListOrder) {
  WriteTiff(dir, QStringLiteral("a.tif"), 3);
  WriteTiff(dir, QStringLiteral("b.tif"), 2, {200, 100});
  WriteAll(dir + QStringLiteral("/c.pdf"), "not a pdf");
  Open();
  list->SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
  CScriptedFileDialogs dialogs;
  const QString out = MakeTestDir(QStringLiteral("filerename-out"));
  // Into a PDF; the unconvertible source is asked about and skipped.
  dialogs.PushAnswer(out + QStringLiteral("/joined.pdf"), 2);
  ui.PushAnswer(IDYES);
  GetDlgItemAs<QPushButton>(dlg.get(), 1032)->click();
  ASSERT_EQ(dialogs.Requests().size(), 1u);
  EXPECT_EQ(dialogs.Requests()[0].request.title, LoadStringRes(4508));
  EXPECT_EQ(dialogs.Requests()[0].request.extensions, (QStringList{"tif", "pdf"}));
  // No join yet: the dialog opens in the listed folder.
  EXPECT_EQ(dialogs.Requests()[0].request.directory, dir);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(4512) + QStringLiteral("c.pdf"));
  const QString pdf = out + QStringLiteral("/joined.pdf");
  EXPECT_EQ(GetImagePageCount(pdf), 5);
  const pdftest::ToolRun check = pdftest::RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
  EXPECT_EQ(check.exitCode, 0) << check.out.constData();
  // The pages in list order, each a Group 4 image of its source page.
  const pdftest::ToolRun images = pdftest::RunTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
  ASSERT_EQ(images.exitCode, 0);
  QStringList pages;
  for (const QByteArray& line : images.out.split('\n').mid(2)) {
    const QList<QByteArray> f = line.simplified().split(' ');
    if (f.size() > 9) pages << QString::fromLatin1(f[0] + ' ' + f[3] + 'x' + f[4] + ' ' + f[8]);
  }
  EXPECT_EQ(pages, (QStringList{"1 400x300 ccitt", "2 400x300 ccitt", "3 400x300 ccitt", "4 200x100 ccitt",
                                "5 200x100 ccitt"}));
  EXPECT_EQ(app.state().m_strConvertFolderPath, out);
  EXPECT_EQ(list->GetItemCount(), 3);

  // Into the first source itself.
  ui.Clear();
  dialogs.PushAnswer(dir + QStringLiteral("/a.tif"), 1);
  ui.PushAnswer(IDYES);
  GetDlgItemAs<QPushButton>(dlg.get(), 1032)->click();
  EXPECT_EQ(dialogs.Requests()[1].request.directory, out);  // the last join's folder
  EXPECT_EQ(GetImagePageCount(dir + QStringLiteral("/a.tif")), 5);

  // A No stops the run and leaves no output; nothing convertible leaves none either.
  ui.Clear();
  dialogs.PushAnswer(out + QStringLiteral("/none.tif"), 1);
  Select(2);
  ui.PushAnswer(IDYES);
  GetDlgItemAs<QPushButton>(dlg.get(), 1032)->click();
  EXPECT_EQ(ui.Messages().size(), 1u);
  EXPECT_FALSE(QFile::exists(out + QStringLiteral("/none.tif")));
  EXPECT_TRUE(QDir(CFileRenameDlg::WorkFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// A source another process holds is named once, in the first question; the question about
// unconvertible sources that follows it names nothing.
TEST_F(FileRename, ASourceHeldElsewhereIsNamedOnceAndSkipped) {
  WriteTiff(dir, QStringLiteral("a.tif"), 3);
  WriteTiff(dir, QStringLiteral("b.tif"), 2);
  Open();
  CScriptedFileDialogs dialogs;
  const QString out = MakeTestDir(QStringLiteral("filerename-held-out"));
  const struct {
    bool both;  // a.tif and b.tif selected, else b.tif alone
    QStringList asked;
    int pages;  // of the output, 0 for none
  } cases[] = {
      {true, {LoadStringRes(3534) + QStringLiteral("b.tif"), LoadStringRes(4512)}, 3},
      {false, {LoadStringRes(3535) + QStringLiteral("b.tif"), LoadStringRes(3535)}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.both);
    const QString output = out + (c.both ? QStringLiteral("/both.tif") : QStringLiteral("/one.tif"));
    ui.Clear();
    Select(1);
    if (c.both) list->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    COtherProcessHold other(dir + QStringLiteral("/b.tif"));
    ASSERT_TRUE(other.Held());
    dialogs.PushAnswer(output, 1);
    ui.PushAnswer(IDYES);
    ui.PushAnswer(IDYES);
    GetDlgItemAs<QPushButton>(dlg.get(), 1032)->click();
    QStringList asked;
    for (const auto& shown : ui.Messages()) asked << shown.text;
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(QFile::exists(output) ? GetImagePageCount(output) : 0, c.pages);
  }
}

// A TIFF whose name is in code page 932 bytes (no valid UTF-8): listed under its readable name,
// shown, joined and renamed as the real file.
TEST_F(FileRename, NamesThatAreNoValidTextAreListedShownJoinedAndRenamed) {
  const QByteArray raw = cp932::Encode(QStringLiteral("図面.tif"));
  ASSERT_NE(QFile::encodeName(QFile::decodeName(raw)), raw);
  const QString made = WriteTiff(dir, QStringLiteral("made.tif"), 2);
  const QByteArray rawPath = QFile::encodeName(dir) + '/' + raw;
  ASSERT_EQ(::rename(QFile::encodeName(made).constData(), rawPath.constData()), 0);
  WriteTiff(dir, QStringLiteral("b.tif"), 1);
  Open();
  EXPECT_EQ(Rows(list), (QStringList{"b.tif", "図面.tif"}));  // byte order: 0x62 before 0x90
  Select(1);
  EXPECT_EQ(dlg->ShownBitmap(), 0);
  EXPECT_EQ(name->text(), QStringLiteral("図面.tif"));

  list->SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
  CScriptedFileDialogs dialogs;
  const QString out = MakeTestDir(QStringLiteral("filerename-raw-out"));
  dialogs.PushAnswer(out + QStringLiteral("/joined.tif"), 1);
  GetDlgItemAs<QPushButton>(dlg.get(), 1032)->click();
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_EQ(GetImagePageCount(out + QStringLiteral("/joined.tif")), 3);

  Select(1);
  QApplication::setActiveWindow(dlg.get());  // back from the join's dialogs
  TypeNameAndEnter(QStringLiteral("plan"));
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_EQ(list->GetItemText(1, 0), QStringLiteral("plan.tif"));
  EXPECT_EQ(GetImagePageCount(dir + QStringLiteral("/plan.tif")), 2);
  EXPECT_NE(::access(rawPath.constData(), F_OK), 0);
  dlg.reset();
  // The links that stood for the file are gone with the tool.
  EXPECT_TRUE(QDir(CFileRenameDlg::WorkFolder()).entryList({QStringLiteral("raw*")}, QDir::AllEntries | QDir::System).isEmpty());
}

TEST_F(FileRename, OneJpegConvertsToTiff) {
  QImage image(QSize(64, 48), QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(dir + QStringLiteral("/photo.jpg")));
  Open();
  CScriptedFileDialogs dialogs;
  dialogs.PushAnswer(dir + QStringLiteral("/photo.tif"), 1);
  GetDlgItemAs<QPushButton>(dlg.get(), 1032)->click();
  ASSERT_EQ(dialogs.Requests().size(), 1u);
  EXPECT_EQ(dialogs.Requests()[0].request.title, LoadStringRes(4509));
  EXPECT_TRUE(dialogs.Requests()[0].withJpeg);
  EXPECT_EQ(GetImagePageCount(dir + QStringLiteral("/photo.tif")), 1);
  EXPECT_TRUE(ui.Messages().empty());
}

// An output that another owner holds is refused (2001) and stays as it was; unheld, the same
// join replaces it.
TEST_F(FileRename, AnOutputAnotherOwnerHoldsIsNotReplaced) {
  WriteTiff(dir, QStringLiteral("a.tif"), 2);
  Open();
  Select(0);
  CScriptedFileDialogs dialogs;
  for (const char* name : {"/held.tif", "/held.pdf"}) {
    SCOPED_TRACE(name);
    const QString output = dir + QLatin1String(name);
    ASSERT_TRUE(WriteAll(output, "previous"));
    ui.Clear();
    {
      COtherProcessHold other(output);
      ASSERT_TRUE(other.Held());
      dialogs.PushAnswer(output, 1);
      GetDlgItemAs<QPushButton>(dlg.get(), 1032)->click();
    }
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(2001).replace(QStringLiteral("%1"), output));
    EXPECT_EQ(ReadAll(output), "previous");
    dialogs.PushAnswer(output, 1);
    GetDlgItemAs<QPushButton>(dlg.get(), 1032)->click();
    EXPECT_EQ(GetImagePageCount(output), 2);
  }
}

// An ordinary user's join onto another user's write-protected file in a shared folder: refused
// with the message that names the write permission (nobody holds the file), which stays byte for
// byte.
TEST_F(FileRename, AnOutputTheUserMayNotWriteIsToldWithTheWritePermission) {
  const char* const kShared = "PELLARO6_SHARED_FOLDER";
  if (!IsOrdinaryUser()) {
    const QString why = WhyNoOrdinaryUser();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    RunBesideAnotherUsersProtectedFile(kShared, dir + QStringLiteral("/shared"), dir + QStringLiteral("/home"),
                                       QStringLiteral("out.tif"));
    return;
  }
  const QString output = qEnvironmentVariable(kShared) + QStringLiteral("/out.tif");
  WriteTiff(dir, QStringLiteral("a.tif"), 2);
  Open();
  Select(0);
  CScriptedFileDialogs dialogs;
  dialogs.PushAnswer(output, 1);
  GetDlgItemAs<QPushButton>(dlg.get(), 1032)->click();
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(1010));
  EXPECT_EQ(ReadAll(output), "root's page");
}

// Files whose page data ends early or is corrupt are asked about as unconvertible and add
// nothing to the join; the whole ones are joined.
TEST_F(FileRename, FilesWhosePageDataEndsEarlyAreNotJoined) {
  using namespace damagedpages;
  const QByteArray jpeg = Jpeg(64, 48, true);
  const QByteArray marked = JpegCuts(jpeg).back().data;  // a marker amid the scan; still ends with FF D9
  ASSERT_TRUE(marked.endsWith(QByteArray("\xFF\xD9", 2)));
  ASSERT_TRUE(WriteAll(dir + QStringLiteral("/a.jpg"), marked));
  ASSERT_TRUE(WriteAll(dir + QStringLiteral("/b.jpg"), jpeg.left(jpeg.size() / 2) + QByteArray("\xFF\xD9", 2)));
  ASSERT_TRUE(WriteAll(dir + QStringLiteral("/c.pdf"), JpegPdf(jpeg.left(jpeg.size() / 2), 64, 48)));
  ASSERT_TRUE(WritePage(dir + QStringLiteral("/d.tif"), {"Group 4 strip", Coding::Group4}));
  ASSERT_TRUE(WriteAll(dir + QStringLiteral("/e.tif"), CutData(ReadAll(dir + QStringLiteral("/d.tif")), 1.0 / 3)));
  ASSERT_TRUE(WriteAll(dir + QStringLiteral("/f.jpg"), jpeg));
  Open();
  list->SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
  const QString out = MakeTestDir(QStringLiteral("filerename-damaged-out"));
  CScriptedFileDialogs dialogs;
  dialogs.PushAnswer(out + QStringLiteral("/joined.tif"), 1);
  for (int i = 0; i < 4; ++i) ui.PushAnswer(IDYES);
  GetDlgItemAs<QPushButton>(dlg.get(), 1032)->click();
  QStringList asked;
  for (const auto& m : ui.Messages()) asked << m.text;
  EXPECT_EQ(asked, (QStringList{LoadStringRes(4512) + QStringLiteral("a.jpg"), LoadStringRes(4512) + QStringLiteral("b.jpg"),
                                LoadStringRes(4512) + QStringLiteral("c.pdf"), LoadStringRes(4512) + QStringLiteral("e.tif")}));
  EXPECT_EQ(GetImagePageCount(out + QStringLiteral("/joined.tif")), 2);  // d.tif and f.jpg
  EXPECT_TRUE(QDir(CFileRenameDlg::WorkFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// Joins that produce XDW documents: the library built beside the tests is loaded.
class FileRenameXdw : public FileRename {
 protected:
  void SetUp() override {
    FileRename::SetUp();
    XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(BinDir() + QStringLiteral("/libxdwapi.so"));
    app.state().m_bXdwAvailable = 1;
    out = MakeTestDir(QStringLiteral("filerename-xdw-out"));
  }
  void TearDown() override {
    qunsetenv("PELLARO6_XDW_FAIL_CREATE");
    XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(QString());
  }
  // Joins every row into `target`, answering the questions with `answers`.
  void JoinAll(const QString& target, std::initializer_list<int> answers = {}) {
    list->SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
    CScriptedFileDialogs dialogs;
    dialogs.PushAnswer(target, 1);
    for (int a : answers) ui.PushAnswer(a);
    GetDlgItemAs<QPushButton>(dlg.get(), 1032)->click();
  }
  QString out;
};

// The pages of an XDW document, read back through the library.
int XdwPageCount(const QString& xdw) {
  XDWCONVERTER::CXDWDecoder decoder;
  const QString tif = xdw + QStringLiteral(".pages.tif");
  if (decoder.ConvertXdwToTiff(tif, {}, xdw) != 0) return -1;
  const int pages = GetImagePageCount(tif);
  QFile::remove(tif);
  return pages;
}

// A page with a second image drawn in red: a red-black page.
QByteArray RedBlackPdf() {
  const int w = 64, h = 32, stride = w / 8;
  QByteArray black(stride * h, '\xff'), red(stride * h, '\xff');
  for (int y = 4; y < 12; ++y) black[y * stride + 1] = 0;                 // black bar (grey image, 0 = black)
  for (int y = 16; y < 24; ++y) red[y * stride + 5] = 0;                  // red bar (mask, 0 = painted)
  // Deflated, as page images are stored (qCompress's stream after its length prefix).
  const auto image = [&](const QByteArray& extra, const QByteArray& data) {
    return pdftest::PdfBuilder::Stream(
        "/Type /XObject /Subtype /Image /Width 64 /Height 32 /BitsPerComponent 1 /Filter /FlateDecode " + extra,
        qCompress(data).mid(4));
  };
  pdftest::PdfBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 11.52 5.76] >>");
  b.Add(3, "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /Im0 5 0 R /Im1 6 0 R >> >> /Contents 4 0 R >>");
  b.Add(4, pdftest::PdfBuilder::Stream("", "q 11.52 0 0 5.76 0 0 cm /Im0 Do Q\nq 1 0 0 rg 11.52 0 0 5.76 0 0 cm /Im1 Do Q\n"));
  b.Add(5, image("/ColorSpace /DeviceGray", black));
  b.Add(6, image("/ImageMask true", red));
  return b.Build();
}

TEST_F(FileRenameXdw, RedBlackPdfJoinsIntoTiffButNotIntoXdw) {
  ASSERT_TRUE(WriteAll(dir + QStringLiteral("/rb.pdf"), RedBlackPdf()));
  WriteTiff(dir, QStringLiteral("z.tif"), 2);
  Open();

  JoinAll(out + QStringLiteral("/joined.xdw"), {IDYES});
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(4512) + QStringLiteral("rb.pdf"));
  EXPECT_EQ(XdwPageCount(out + QStringLiteral("/joined.xdw")), 2);

  ui.Clear();
  const QString tif = out + QStringLiteral("/joined.tif");
  JoinAll(tif);
  EXPECT_TRUE(ui.Messages().empty());
  std::vector<CTIFFUty::tiffinfoRec> pages;
  CTIFFUty::GetPageInfoList(tif, pages);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].bitsPerPixel, 8);  // red-black
  EXPECT_EQ(pages[0].isPalette, 1);
  EXPECT_EQ(pages[1].bitsPerPixel, 1);
  imaging::CImgBitmap page;
  ASSERT_EQ(imaging::ImgLoadFile(tif, page, 0, 0, {}, 1), imaging::IMG_SUCCESS);
  const auto colour = [&page](int x, int y) {
    const auto& c = page.Palette()[page.Row(y)[x]];
    return QColor(c.red, c.green, c.blue);
  };
  EXPECT_EQ(colour(12, 8), QColor(Qt::black));
  EXPECT_EQ(colour(44, 20), QColor(Qt::red));
  EXPECT_EQ(colour(44, 8), QColor(Qt::white));
}

TEST_F(FileRenameXdw, AnXdwJoinStopsPastTenThousandPagesWhereTiffGoesOn) {
  pdftest::Page tiny;
  tiny.width = 16;
  tiny.height = 8;
  ASSERT_TRUE(pdftest::WriteTiff(dir + QStringLiteral("/a.tif"), std::vector<pdftest::Page>(9999, tiny)));
  ASSERT_TRUE(pdftest::WriteTiff(dir + QStringLiteral("/b.tif"), {tiny, tiny}));
  Open();

  JoinAll(out + QStringLiteral("/big.xdw"));
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(2014));
  EXPECT_FALSE(QFile::exists(out + QStringLiteral("/big.xdw")));

  ui.Clear();
  JoinAll(out + QStringLiteral("/big.tif"));
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_EQ(GetImagePageCount(out + QStringLiteral("/big.tif")), 10001);
  EXPECT_TRUE(QDir(CFileRenameDlg::WorkFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(FileRenameXdw, AFailedXdwEncodingLeavesTheChosenFileAsItWas) {
  WriteTiff(dir, QStringLiteral("a.tif"), 2);
  const QString target = out + QStringLiteral("/kept.xdw");
  ASSERT_TRUE(WriteAll(target, "the operator's document"));
  Open();
  qputenv("PELLARO6_XDW_FAIL_CREATE", "80070027");  // disk full
  JoinAll(target);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(2021));
  EXPECT_EQ(ReadAll(target), QByteArray("the operator's document"));
  EXPECT_TRUE(QDir(CFileRenameDlg::WorkFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

}  // namespace
