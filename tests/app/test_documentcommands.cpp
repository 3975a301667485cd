// The File commands every document gets from the shell, driven through the real main frame's
// actions: Save, Save As, Close with the save question, the menus of each document type, the
// active document after a start (with or without a file), and CSV linkage with no document.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <map>
#include <memory>
#include <unistd.h>

#include "app/aboutdlg.h"
#include "app/childframe.h"
#include "app/pellaro6app.h"
#include "app/resourceids.h"
#include "app/windowsdlg.h"
#include "controls/filedialogs.h"
#include "controls/savefiledialog.h"
#include "docview/imagetemplate.h"
#include "docview/scanprefdoc.h"
#include "editor/imagedoctemplate.h"
#include "imagefiles/gui/ftpdlg.h"
#include "platform/sharelock.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/scanparam.h"
#include "drawingfixture.h"
#include "testsupport.h"

namespace {

constexpr int kFormatCombo = 1126;  // output format of the scan settings view
constexpr int kZoomIn = 32203;

class DocumentCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = MakeTestDir(QStringLiteral("doccommands"));
    app.CreateMainWindow();
    SetUIServices(&ui);
    app.SetImageTemplate(CreateImageDocTemplate());
  }
  // Documents open into a shown main window, as they do in the program.
  void ShowFrame() {
    Frame().show();
    QTRY_VERIFY_WITH_TIMEOUT(Frame().isActiveWindow(), 30000);
  }
  void TearDown() override {
    if (CMainFrame* frame = app.MainFrame()) {
      for (CChildFrame* f : frame->ChildFrames()) f->SetClosingWithProgram();
      frame->MdiArea()->closeAllSubWindows();
      frame->hide();
    }
    QCoreApplication::processEvents();
    SetUIServices(nullptr);
  }
  CMainFrame& Frame() { return *app.MainFrame(); }
  QAction* Command(int id) { return Frame().Command(id); }
  // Runs a menu command as the operator does: the update pass, then the action if enabled.
  bool Trigger(int id) {
    Frame().UpdateCommandStates();
    QAction* a = Command(id);
    if (!a || !a->isEnabled()) return false;
    a->trigger();
    return true;
  }
  CChildFrame* ActiveSettings() { return Frame().ActiveChildFrame(); }
  // Ctrl+F4 where the keyboard focus is.
  void CtrlF4() {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_F4, Qt::ControlModifier);
    QCoreApplication::processEvents();
  }
  QComboBox* FormatCombo(CChildFrame* frame) {
    return frame->m_pScanPrefView->findChild<QComboBox*>(QString::number(kFormatCombo));
  }
  void ChooseFormat(CChildFrame* frame, int index) {
    QComboBox* combo = FormatCombo(frame);
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
  }
  // A new scan settings document with a change, active in its frame.
  CChildFrame* NewChangedDocument() {
    if (!Frame().isVisible()) ShowFrame();
    EXPECT_TRUE(app.OnFileNew());
    CChildFrame* frame = ActiveSettings();
    if (frame) ChooseFormat(frame, 1);
    return frame;
  }
  int32_t StoredFormat(const QString& path) {
    CScanParam param;
    EXPECT_TRUE(param.LoadFromFile(path));
    return param.outputFormat;
  }

  QString dir;
  CScriptedUIServices ui;
  CScriptedFileDialogs dialogs;
  CPellaro6App app;
};

}  // namespace

TEST_F(DocumentCommandsTest, SaveAsThenSaveThenReopen) {
  ASSERT_TRUE(app.ShowMainWindow({}));
  CChildFrame* frame = ActiveSettings();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(Frame().MenuShown(), CMainFrame::kScanSettingsMenu);
  ChooseFormat(frame, 1);  // PDF
  ASSERT_TRUE(frame->Document().IsModified());

  // Save As: the dialog of settings files, in the documents folder for a new document; a
  // name typed without the extension gets it.
  dialogs.PushAnswer(dir + "/plan");
  ASSERT_TRUE(Trigger(ID_FILE_SAVE_AS));
  const QString path = dir + "/plan.qz6";
  ASSERT_EQ(dialogs.Requests().size(), 1u);
  const CFileDialogRequest asked = dialogs.Requests()[0].request;
  EXPECT_EQ(asked.filters, QStringList{QStringLiteral("Pellaro VI Files (*.qz6)")});
  EXPECT_EQ(asked.defaultExt, QStringLiteral("qz6"));
  EXPECT_EQ(asked.directory, UserDocumentsFolder());
  EXPECT_EQ(StoredFormat(path), 1);
  EXPECT_FALSE(frame->Document().IsModified());
  EXPECT_EQ(frame->windowTitle(), QStringLiteral("plan.qz6"));
  EXPECT_EQ(app.RecentFiles().Entries().value(0), path);

  // Save after another change rewrites the same file without asking.
  ChooseFormat(frame, 0);
  ASSERT_TRUE(Trigger(ID_FILE_SAVE));
  EXPECT_EQ(dialogs.Requests().size(), 1u);
  EXPECT_EQ(StoredFormat(path), 0);
  ChooseFormat(frame, 1);
  ASSERT_TRUE(Trigger(ID_FILE_SAVE));
  ASSERT_TRUE(Trigger(ID_FILE_CLOSE));
  QTRY_VERIFY_WITH_TIMEOUT(Frame().ChildFrames().isEmpty(), 30000);
  EXPECT_EQ(Frame().MenuShown(), CMainFrame::kFrameMenu);

  // File Open shows it again with PDF; Save As starts in its folder.
  dialogs.PushAnswer(path);
  ASSERT_TRUE(Trigger(ID_FILE_OPEN));
  CChildFrame* reopened = ActiveSettings();
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(FormatCombo(reopened)->currentText(), QStringLiteral("PDF"));
  ASSERT_TRUE(Trigger(ID_FILE_SAVE_AS));  // cancelled
  EXPECT_EQ(dialogs.Requests().back().request.directory, dir);
  EXPECT_EQ(dialogs.Requests().back().request.fileName, QStringLiteral("plan.qz6"));
}

// The real Save As dialog of a settings document refuses the names every save dialog refuses,
// with the image editor's messages, keeps itself open and writes nothing; a good name then saves.
TEST_F(DocumentCommandsTest, SaveAsRefusesTheNamesEverySaveDialogRefuses) {
  CChildFrame* frame = NewChangedDocument();
  ASSERT_NE(frame, nullptr);
  SetFileDialogs(nullptr);
  const auto restore = qScopeGuard([this] { SetFileDialogs(&dialogs); });
  // Each typed into the name field (as a full path) and saved; then the dialog is cancelled.
  // A slash in a typed name separates folders, as in the image editor's dialog.
  QStringList refused;
  for (QChar c : QStringLiteral("\\:,;*?\"<>|~")) refused << QStringLiteral("a") + c + QStringLiteral("b");
  refused << QStringLiteral("con") << QStringLiteral("LPT1.qz6") << QStringLiteral("aux.txt");
  QStringList typedNames = refused;
  typedNames << QStringLiteral("good");
  for (const QString& name : typedNames) {
    SCOPED_TRACE(name.toStdString());
    ui.Clear();
    bool stayedOpen = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = dynamic_cast<CDocumentSaveFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      ASSERT_NE(dialog->NameEdit(), nullptr);
      dialog->NameEdit()->setText(dir + u'/' + name);
      auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
      ASSERT_NE(buttons, nullptr);
      QPushButton* save = buttons->button(QDialogButtonBox::Save);
      if (!save) save = buttons->button(QDialogButtonBox::Open);
      ASSERT_NE(save, nullptr);
      QTest::mouseClick(save, Qt::LeftButton);
      stayedOpen = dialog->isVisible();
      if (stayedOpen) dialog->reject();
    });
    ASSERT_TRUE(Trigger(ID_FILE_SAVE_AS));
    const auto shown = ui.Messages();
    if (name == QStringLiteral("good")) {
      EXPECT_FALSE(stayedOpen);
      EXPECT_TRUE(shown.empty());
      EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/good.qz6")));
      EXPECT_FALSE(frame->Document().IsModified());
      continue;
    }
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(shown.size(), 1u);
    const int expected = name.contains(u'b') ? IDS_SAVE_FORBIDDEN_CHARS : IDS_SAVE_DEVICE_NAME;
    EXPECT_EQ(shown[0].text, LoadStringRes(expected));
    // The same name in the image editor's dialog is refused with the same message.
    EXPECT_EQ(CheckSaveFileName(name, dir, {}, 1, QStringLiteral("tif")).messageId, expected);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_TRUE(frame->Document().IsModified());
  }
}

TEST_F(DocumentCommandsTest, CloseAsksToSaveAndEachAnswerDoesWhatItSays) {
  const struct {
    const char* what;
    int answer;
    bool closed;
    bool saved;
  } cases[] = {
      {"yes saves, asking for a name", IDYES, true, true},
      {"no drops the changes", IDNO, true, false},
      {"cancel keeps the window", IDCANCEL, false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CChildFrame* frame = NewChangedDocument();
    ASSERT_NE(frame, nullptr);
    const QString path = dir + QStringLiteral("/close%1.qz6").arg(n++);
    const QString title = frame->Document().GetTitle();
    if (c.saved) dialogs.PushAnswer(path);
    ui.PushAnswer(c.answer);
    const size_t before = ui.Messages().size();
    ASSERT_TRUE(Trigger(ID_FILE_CLOSE));
    ASSERT_EQ(ui.Messages().size(), before + 1);
    EXPECT_TRUE(ui.Messages().back().text.contains(title));
    QCoreApplication::processEvents();
    EXPECT_EQ(Frame().ChildFrames().contains(frame), !c.closed);
    EXPECT_EQ(QFile::exists(path), c.saved);
    if (c.saved) EXPECT_EQ(StoredFormat(path), 1);
    if (!c.closed) {
      EXPECT_TRUE(frame->Document().IsModified());
      frame->SetClosingWithProgram();
      frame->close();
      QCoreApplication::processEvents();
    }
  }
}

TEST_F(DocumentCommandsTest, FailedSaveKeepsTheDocumentAndTheOldFile) {
  // A good file under the target name, then a save that cannot replace it: the target held by
  // another owner, or a folder that cannot be written (the superuser writes everywhere but /proc).
  const QString held = dir + "/held.qz6";
  CChildFrame* frame = NewChangedDocument();
  ASSERT_NE(frame, nullptr);
  dialogs.PushAnswer(held);
  ASSERT_TRUE(Trigger(ID_FILE_SAVE_AS));
  const QByteArray good = ReadAll(held);
  ASSERT_FALSE(good.isEmpty());
  ChooseFormat(frame, 0);

  QString unwritable = QStringLiteral("/proc/plan.qz6");
  QString lockedFolder;
  if (::geteuid() != 0) {
    lockedFolder = dir + "/locked";
    QDir().mkpath(lockedFolder);
    WriteAll(lockedFolder + "/plan.qz6", good);
    QFile::setPermissions(lockedFolder, QFile::ReadOwner | QFile::ExeOwner);
    unwritable = lockedFolder + "/plan.qz6";
  }
  struct Case {
    const char* what;
    QString target;
    bool saveAs;
  };
  const Case cases[] = {{"held by another owner", held, false}, {"folder cannot be written", unwritable, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CShareLock lock;
    if (!c.saveAs) ASSERT_TRUE(lock.Acquire(held));
    if (c.saveAs) dialogs.PushAnswer(c.target);
    const size_t before = ui.Messages().size();
    ASSERT_TRUE(Trigger(c.saveAs ? ID_FILE_SAVE_AS : ID_FILE_SAVE));
    EXPECT_GT(ui.Messages().size(), before);  // the operator is told
    EXPECT_TRUE(frame->Document().IsModified());
    EXPECT_EQ(frame->Document().GetPathName(), held);
    EXPECT_EQ(ReadAll(held), good);
    if (!lockedFolder.isEmpty()) EXPECT_EQ(ReadAll(unwritable), good);
  }
  if (!lockedFolder.isEmpty()) QFile::setPermissions(lockedFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  // Closing with a save that fails keeps the window open.
  CShareLock lock;
  ASSERT_TRUE(lock.Acquire(held));
  ui.PushAnswer(IDYES);
  ASSERT_TRUE(Trigger(ID_FILE_CLOSE));
  QCoreApplication::processEvents();
  EXPECT_TRUE(Frame().ChildFrames().contains(frame));
  EXPECT_EQ(ReadAll(held), good);
}

TEST_F(DocumentCommandsTest, ImageDocumentSavedAsPdfFromTheMenu) {
  const QString tif = dir + "/page.tif";
  ASSERT_TRUE(WriteDrawing(tif));
  ShowFrame();
  ASSERT_NE(app.OpenDocumentFile(tif), nullptr);
  QCoreApplication::processEvents();
  EXPECT_EQ(Frame().MenuShown(), CMainFrame::kImageMenu);
  const QString pdf = dir + "/page.pdf";
  dialogs.PushAnswer(pdf, 2);
  ASSERT_TRUE(Trigger(ID_FILE_SAVE_AS));
  ASSERT_EQ(dialogs.Requests().size(), 1u);
  EXPECT_TRUE(dialogs.Requests()[0].save);
  EXPECT_TRUE(ReadAll(pdf).startsWith("%PDF"));
}

// The menu bar follows the active document's kind: the frame's own menu with no document, the
// scan settings menu and the image menu, each with its own entries only. The toolbar keeps
// every button whichever menu shows.
TEST_F(DocumentCommandsTest, EachDocumentKindShowsItsOwnMenu) {
  using Menus = std::vector<std::pair<QString, std::vector<int>>>;
  // The menu bar as titles and the command ids of the entries shown (0 = separator).
  auto shown = [this] {
    Frame().UpdateCommandStates();
    Menus menus;
    for (QAction* top : Frame().menuBar()->actions()) {
      if (!top->isVisible() || !top->menu()) continue;
      std::vector<int> ids;
      for (QAction* a : top->menu()->actions())
        if (a->isVisible()) ids.push_back(a->isSeparator() ? 0 : a->data().toInt());
      menus.emplace_back(top->text(), ids);
    }
    return menus;
  };
  const std::pair<QString, std::vector<int>> view{QStringLiteral("表示(&V)"), {59392, 59393, 126}},
      tools{QStringLiteral("ツール(&T)"), {32003, 32004, 32005}}, window{QStringLiteral("ウィンドウ(&W)"), {131}},
      help{QStringLiteral("ヘルプ(&H)"), {57664, 32000, 32001, 32002}};
  const QString file = QStringLiteral("ファイル(&F)");
  const Menus frameMenu = {{file, {57600, 57601, 57602, 0, 57606, 32818, 0, 57616, 0, 57665}}, view, tools, help};
  const Menus settingsMenu = {
      {file, {57600, 57601, 57602, 57603, 57604, 0, 32862, 32863, 0, 57606, 32818, 0, 57616, 0, 57665}},
      view, tools, window, help};
  const Menus imageMenu = {
      {file, {57600, 57601, 57602, 57603, 57604, 0, 57607, 57609, 0, 57606, 32818, 0, 57616, 0, 57665}},
      view, tools, window, help};

  const QString tif = dir + "/page.tif";
  ASSERT_TRUE(WriteDrawing(tif));
  ShowFrame();
  EXPECT_EQ(shown(), frameMenu);
  ASSERT_TRUE(app.OnFileNew());
  EXPECT_EQ(shown(), settingsMenu);
  ASSERT_NE(app.OpenDocumentFile(tif), nullptr);
  QCoreApplication::processEvents();
  EXPECT_EQ(shown(), imageMenu);
  for (int id : {57603, 57607}) EXPECT_TRUE(Command(id)->isVisible()) << id;
  // Back to the settings document, then none: the menus follow.
  ASSERT_TRUE(Trigger(ID_FILE_CLOSE));
  QTRY_COMPARE_WITH_TIMEOUT(Frame().MdiArea()->subWindowList().size(), 1, 30000);
  EXPECT_EQ(shown(), settingsMenu);
  ASSERT_TRUE(Trigger(ID_FILE_CLOSE));
  QTRY_VERIFY_WITH_TIMEOUT(Frame().MdiArea()->subWindowList().isEmpty(), 30000);
  EXPECT_EQ(shown(), frameMenu);
  // The standard toolbar's Save and Print stay, disabled, with no document.
  for (int id : {57603, 57607}) {
    EXPECT_TRUE(Command(id)->isVisible()) << id;
    EXPECT_FALSE(Command(id)->isEnabled()) << id;
  }
}

// Every entry of the three menu bars (no document, scan settings, image) carries its menu
// text, access key, dots and key hint included; within a menu, and among the menu titles, no
// access key is taken twice; the keys reach what the text names.
TEST_F(DocumentCommandsTest, MenuEntriesCarryTheirTextsAndAccessKeys) {
  const std::map<int, QString> texts = {
      {57600, QStringLiteral("新規読み取り設定(&N)\tCtrl+N")}, {57601, QStringLiteral("開く(&O)...\tCtrl+O")},
      {57602, QStringLiteral("閉じる(&C)")}, {57603, QStringLiteral("上書き保存(&S)")},
      {57604, QStringLiteral("名前を付けて保存(&A)...")}, {32862, QStringLiteral("標準設定として保存")},
      {32863, QStringLiteral("標準設定を初期値に戻す")}, {57607, QStringLiteral("印刷(&P)...")},
      {57609, QStringLiteral("印刷プレビュー(&V)")}, {57606, QStringLiteral("プリンタの設定...")},
      {32818, QStringLiteral("LPRプリント設定(&R)...")}, {57616, QStringLiteral("最近使ったファイル")},
      {57665, QStringLiteral("アプリケーションの終了(&X)")}, {59392, QStringLiteral("ツール バー(&T)")},
      {59393, QStringLiteral("ステータス バー(&S)")}, {126, QStringLiteral("カスタマイズ...")},
      {32003, QStringLiteral("ファイル名編集ツール")}, {32004, QStringLiteral("CSV連携")},
      {32005, QStringLiteral("CSV連携設定ウィザード")}, {131, QStringLiteral("ウィンドウの管理(&W)...")},
      {57664, QStringLiteral("バージョン情報 Pellaro(&A)...")}, {32000, QStringLiteral("スキャナ情報(&T)...")},
      {32001, QStringLiteral("環境設定...")}, {32002, QStringLiteral("定形サイズ補正...")},
  };
  const QStringList titles = {QStringLiteral("ファイル(&F)"), QStringLiteral("表示(&V)"), QStringLiteral("ツール(&T)"),
                              QStringLiteral("ウィンドウ(&W)"), QStringLiteral("ヘルプ(&H)")};
  const QRegularExpression accessKey(QStringLiteral("&([^&])"));
  auto keyOf = [&](const QString& text) {
    const QRegularExpressionMatch m = accessKey.match(text);
    return m.hasMatch() ? m.captured(1).toUpper() : QString();
  };
  auto check = [&](const char* state) {
    SCOPED_TRACE(state);
    Frame().UpdateCommandStates();
    QStringList titleKeys;
    for (QAction* top : Frame().menuBar()->actions()) {
      ASSERT_NE(top->menu(), nullptr);
      EXPECT_TRUE(titles.contains(top->text())) << top->text().toStdString();
      titleKeys << keyOf(top->text());
      QStringList keys;
      for (QAction* a : top->menu()->actions()) {
        if (a->isSeparator() || !a->isVisible()) continue;
        const int id = a->data().toInt();
        if (id > ID_FILE_MRU_FILE1 && id < ID_FILE_MRU_FILE1 + 10) continue;  // a further recent file
        const auto text = texts.find(id);
        ASSERT_NE(text, texts.end()) << id;
        // The recent-file entry names the latest file once there is one.
        if (id == ID_FILE_MRU_FILE1 && a->text().startsWith(QLatin1String("&1 "))) continue;
        EXPECT_EQ(a->text(), text->second) << id;
        if (const QString key = keyOf(a->text()); !key.isEmpty()) {
          EXPECT_FALSE(keys.contains(key)) << key.toStdString() << " twice in " << top->text().toStdString();
          keys << key;
        }
      }
    }
    EXPECT_EQ(QSet<QString>(titleKeys.begin(), titleKeys.end()).size(), titleKeys.size());
  };
  const QString tif = dir + "/page.tif";
  ASSERT_TRUE(WriteDrawing(tif));
  ShowFrame();
  check("no document");

  // Alt+H, A and Alt+F, R as the operator types them: the About box and the LPR settings.
  const auto dialogByKeys = [this](Qt::Key menuKey, Qt::Key entryKey) {
    QString opened;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      opened = dynamic_cast<CAboutDlg*>(modal) ? QStringLiteral("about")
               : dynamic_cast<CFtpDlg*>(modal) ? QStringLiteral("lpr")
                                                : QString::fromLatin1(modal->metaObject()->className());
      modal->close();
    });
    watcher.start(20);
    Frame().activateWindow();  // the offscreen platform leaves that to us once a dialog closed
    if (!QTest::qWaitFor([this] { return Frame().isActiveWindow(); }, 30000)) return QStringLiteral("window not active");
    QTest::keyClick(&Frame(), menuKey, Qt::AltModifier);
    QWidget* menu = nullptr;
    if (!QTest::qWaitFor([&] { return (menu = QApplication::activePopupWidget()) != nullptr; }, 30000)) return QString("no menu");
    QTest::keyClick(menu, entryKey);
    if (!QTest::qWaitFor([&] { return !opened.isEmpty(); }, 30000)) return QStringLiteral("nothing opened");
    return opened;
  };
  EXPECT_EQ(dialogByKeys(Qt::Key_H, Qt::Key_A), QStringLiteral("about"));
  EXPECT_EQ(dialogByKeys(Qt::Key_F, Qt::Key_R), QStringLiteral("lpr"));

  ASSERT_TRUE(app.OnFileNew());
  check("scan settings");
  ASSERT_NE(app.OpenDocumentFile(tif), nullptr);
  QCoreApplication::processEvents();
  ASSERT_EQ(Frame().MenuShown(), CMainFrame::kImageMenu);
  check("image");
}

// The letter of a disabled entry (閉じる during a scan) closes the menus as a click on it does,
// running nothing, and the focus goes back to the control that had it: the operator's next
// click or key acts at once instead of only closing the menu.
TEST_F(DocumentCommandsTest, TheKeyOfADisabledEntryClosesTheMenus) {
  ShowFrame();
  ASSERT_TRUE(app.OnFileNew());
  CChildFrame* settings = ActiveSettings();
  ASSERT_NE(settings, nullptr);
  QComboBox* control = FormatCombo(settings);
  ASSERT_NE(control, nullptr);
  control->setFocus(Qt::MouseFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), control);
  QTest::keyClick(&Frame(), Qt::Key_F, Qt::AltModifier);
  QWidget* menu = nullptr;
  ASSERT_TRUE(QTest::qWaitFor([&] { return (menu = QApplication::activePopupWidget()) != nullptr; }, 30000));
  Command(ID_FILE_CLOSE)->setEnabled(false);
  QTest::keyClick(menu, Qt::Key_C);
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_EQ(Frame().menuBar()->activeAction(), nullptr);
  EXPECT_EQ(QApplication::focusWidget(), control);
  EXPECT_EQ(ActiveSettings(), settings);
}

// The document a start opens, with or without a file, and one a second start hands over, is
// the active child filling its tab, with the program's icon, and its commands are offered at
// once.
TEST_F(DocumentCommandsTest, DocumentOfAStartIsActiveAndFillsItsTab) {
  const QString first = dir + "/first.tif";
  const QString second = dir + "/second.tif";
  ASSERT_TRUE(WriteDrawing(first));
  ASSERT_TRUE(WriteDrawing(second));
  // QTRY_* return on failure, so the check fills `active` rather than returning it.
  auto checkActive = [&](const char* what, QMdiSubWindow*& active) {
    SCOPED_TRACE(what);
    QTRY_VERIFY_WITH_TIMEOUT((active = Frame().MdiArea()->activeSubWindow()) != nullptr, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(active->geometry(), Frame().MdiArea()->viewport()->rect(), 30000);
    EXPECT_TRUE(active->isMaximized());
    EXPECT_FALSE(active->windowIcon().isNull());
    EXPECT_EQ(active->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
    Frame().UpdateCommandStates();
    for (int id : {int(ID_FILE_CLOSE), int(ID_FILE_SAVE)}) EXPECT_TRUE(Command(id)->isEnabled()) << id;
  };

  ASSERT_TRUE(app.ShowMainWindow({first}));
  QMdiSubWindow* opened = nullptr;
  checkActive("file named at start", opened);
  ASSERT_NE(opened, nullptr);
  Frame().UpdateCommandStates();
  for (int id : {kZoomIn, int(ID_FILE_PRINT)}) EXPECT_TRUE(Command(id)->isEnabled()) << id;
  QTRY_VERIFY_WITH_TIMEOUT(opened->isAncestorOf(QApplication::focusWidget()), 30000);

  app.OnInstanceMessage(QByteArray("QZ6SCAN1_TOPIC\0", 15) + second.toUtf8());
  QMdiSubWindow* handed = nullptr;
  checkActive("file of a second start", handed);
  EXPECT_NE(handed, opened);
  EXPECT_TRUE(Command(kZoomIn)->isEnabled());
}

// The document of a plain start is the active child and takes the commands. The area makes a
// child active by itself only while its window shows: a document opened while the main window
// is hidden is made the active one by its frame, and stays so when the window shows again.
TEST_F(DocumentCommandsTest, FirstDocumentOfAPlainStartTakesTheCommands) {
  ASSERT_TRUE(app.ShowMainWindow({}));
  ASSERT_TRUE(WaitUntil([&] { return Frame().ActiveChildFrame() != nullptr; }));
  CChildFrame* first = Frame().ActiveChildFrame();
  Frame().UpdateCommandStates();
  EXPECT_TRUE(Command(ID_CSV_LINK)->isEnabled());
  EXPECT_TRUE(Command(ID_FILE_SAVE)->isEnabled());
  EXPECT_EQ(first->windowTitle(), first->Document().GetTitle());

  Frame().hide();
  ASSERT_TRUE(Trigger(ID_FILE_NEW));
  ASSERT_EQ(Frame().ChildFrames().size(), 2);
  CChildFrame* second = Frame().ChildFrames()[0] == first ? Frame().ChildFrames()[1] : Frame().ChildFrames()[0];
  EXPECT_EQ(Frame().ActiveChildFrame(), second);
  Frame().show();
  ASSERT_TRUE(WaitUntil([&] { return Frame().isActiveWindow(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(Frame().ActiveChildFrame(), second);
  EXPECT_EQ(Frame().GetActiveDocument(), &second->Document());
}

TEST_F(DocumentCommandsTest, CsvLinkageWithNoDocumentOpensOne) {
  ShowFrame();
  ASSERT_TRUE(Frame().ChildFrames().isEmpty());
  ASSERT_TRUE(Trigger(ID_CSV_LINK));
  ASSERT_EQ(Frame().ChildFrames().size(), 1);
  CChildFrame* frame = Frame().ChildFrames()[0];
  EXPECT_EQ(Frame().ActiveChildFrame(), frame);
  EXPECT_TRUE(frame->Document().m_bCsvLink);
  EXPECT_EQ(frame->GetActiveView(), frame->m_pScanjobView);
  Frame().UpdateCommandStates();
  EXPECT_TRUE(Command(ID_CSV_LINK)->isChecked());
  // With a document open the frame itself does nothing more.
  ASSERT_TRUE(Trigger(ID_CSV_LINK));
  EXPECT_EQ(Frame().ChildFrames().size(), 1);
}

// Ctrl+F4 closes the active document with the questions of its close box (the save question),
// and is refused as the menu command is while a scan runs.
TEST_F(DocumentCommandsTest, CtrlF4ClosesTheActiveDocumentAsItsCloseBoxDoes) {
  CChildFrame* frame = NewChangedDocument();
  ASSERT_NE(frame, nullptr);
  const auto ctrlF4 = [this] { CtrlF4(); };
  const size_t before = ui.Messages().size();
  ui.PushAnswer(IDCANCEL);
  ASSERT_NO_FATAL_FAILURE(ctrlF4());
  ASSERT_EQ(ui.Messages().size(), before + 1);  // the save question, cancelled
  EXPECT_TRUE(ui.Messages().back().text.contains(frame->Document().GetTitle()));
  EXPECT_TRUE(Frame().ChildFrames().contains(frame));

  app.m_bScanning = 1;
  ASSERT_NO_FATAL_FAILURE(ctrlF4());
  EXPECT_EQ(ui.Messages().size(), before + 1);  // refused without a word
  EXPECT_TRUE(Frame().ChildFrames().contains(frame));
  app.m_bScanning = 0;

  ui.PushAnswer(IDNO);
  ASSERT_NO_FATAL_FAILURE(ctrlF4());
  EXPECT_EQ(ui.Messages().size(), before + 2);
  EXPECT_FALSE(Frame().ChildFrames().contains(frame));
}

// In CSV linkage the views offer no File > Close, but Ctrl+F4 still closes the document window
// as its close box does: it asks whether to stop the linkage, No preselected. No keeps the
// window; Yes closes it.
TEST_F(DocumentCommandsTest, CtrlF4InCsvLinkageAsksWhetherToStopIt) {
  ShowFrame();
  ASSERT_TRUE(Trigger(ID_CSV_LINK));
  CChildFrame* frame = ActiveSettings();
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->GetActiveView(), frame->m_pScanjobView);
  Frame().UpdateCommandStates();
  ASSERT_FALSE(Command(ID_FILE_CLOSE)->isEnabled());
  QTabBar* tabs = Frame().MdiArea()->findChild<QTabBar*>();
  ASSERT_NE(tabs, nullptr);
  QAbstractButton* closeBox = qobject_cast<QAbstractButton*>(tabs->tabButton(tabs->currentIndex(), QTabBar::RightSide));
  if (!closeBox) closeBox = qobject_cast<QAbstractButton*>(tabs->tabButton(tabs->currentIndex(), QTabBar::LeftSide));
  ASSERT_NE(closeBox, nullptr);

  // The key and the close box ask the same question, and No keeps the document.
  for (const bool byKey : {true, false}) {
    SCOPED_TRACE(byKey ? "Ctrl+F4" : "close box");
    ui.Clear();
    ui.PushAnswer(IDNO);
    if (byKey) {
      ASSERT_NO_FATAL_FAILURE(CtrlF4());
    } else {
      closeBox->click();
      QCoreApplication::processEvents();
    }
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(3508));
    EXPECT_EQ(ui.Messages()[0].type & 0xF, unsigned(MB_YESNO));
    EXPECT_EQ(ui.Messages()[0].type & 0xF00, unsigned(MB_DEFBUTTON2));
    EXPECT_TRUE(Frame().ChildFrames().contains(frame));
    EXPECT_TRUE(frame->Document().m_bCsvLink);
  }
  ui.Clear();
  ui.PushAnswer(IDYES);
  ASSERT_NO_FATAL_FAILURE(CtrlF4());
  EXPECT_EQ(ui.Messages().size(), 1u);
  QTRY_VERIFY_WITH_TIMEOUT(Frame().ChildFrames().isEmpty(), 30000);
}

// File > Close clicked while a scan runs is refused and closes its menu: the operator's next
// click, on the running scan's Stop in another window, acts at once. The clicks go through the
// window system's route, where an open menu takes a click outside it only to close itself.
TEST_F(DocumentCommandsTest, ARefusedCloseLeavesNoMenuToTakeTheNextClick) {
  CChildFrame* frame = NewChangedDocument();
  ASSERT_NE(frame, nullptr);
  QPushButton stop(QStringLiteral("読み取り中止"));
  stop.setGeometry(Frame().geometry().right() - 200, Frame().geometry().bottom() - 100, 150, 40);
  stop.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&stop, 30000));
  int stops = 0;
  QObject::connect(&stop, &QPushButton::clicked, [&stops] { ++stops; });
  app.m_bScanning = 1;
  Frame().UpdateCommandStates();
  ASSERT_FALSE(Command(ID_FILE_CLOSE)->isEnabled());

  QMenuBar* bar = Frame().menuBar();
  QAction* file = bar->actions().value(0);
  ASSERT_TRUE(file && file->menu());
  QMenu* menu = file->menu();
  const auto clickIn = [](QWidget* widget, QPoint pos) {
    QWidget* window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, pos));
  };
  clickIn(bar, bar->actionGeometry(file).center());
  QTRY_VERIFY_WITH_TIMEOUT(menu->isVisible(), 30000);
  clickIn(menu, menu->actionGeometry(Command(ID_FILE_CLOSE)).center());
  QTRY_VERIFY_WITH_TIMEOUT(!menu->isVisible(), 30000);
  EXPECT_TRUE(Frame().ChildFrames().contains(frame));

  clickIn(&stop, stop.rect().center());
  EXPECT_EQ(stops, 1);
  app.m_bScanning = 0;
}

// The main window names the active document after the program, whichever kind it is, and
// follows activation, Save As and closing; with no document it is the program's name alone.
TEST_F(DocumentCommandsTest, MainWindowTitleNamesTheActiveDocument) {
  const auto title = [this] { return Frame().windowTitle(); };
  const QString tif = dir + "/page.tif";
  ASSERT_TRUE(WriteDrawing(tif));
  ShowFrame();
  EXPECT_EQ(title(), QStringLiteral("Pellaro6"));

  ASSERT_TRUE(app.OnFileNew());
  CChildFrame* settings = ActiveSettings();
  ASSERT_NE(settings, nullptr);
  ASSERT_TRUE(settings->Document().GetTitle().startsWith(QStringLiteral("名称未設定")));
  EXPECT_EQ(title(), QStringLiteral("Pellaro6 - ") + settings->Document().GetTitle());

  CDocument* image = app.OpenDocumentFile(tif);
  ASSERT_NE(image, nullptr);
  QCoreApplication::processEvents();
  ASSERT_TRUE(image->GetTitle().startsWith(QStringLiteral("page.tif ")));  // with its size and pages
  EXPECT_EQ(title(), QStringLiteral("Pellaro6 - ") + image->GetTitle());

  Frame().MdiArea()->setActiveSubWindow(settings);
  EXPECT_EQ(title(), QStringLiteral("Pellaro6 - ") + settings->Document().GetTitle());
  dialogs.PushAnswer(dir + "/renamed.qz6");
  ASSERT_TRUE(Trigger(ID_FILE_SAVE_AS));
  EXPECT_EQ(title(), QStringLiteral("Pellaro6 - renamed.qz6"));

  ASSERT_TRUE(Trigger(ID_FILE_CLOSE));
  QTRY_COMPARE_WITH_TIMEOUT(Frame().MdiArea()->subWindowList().size(), 1, 30000);
  EXPECT_EQ(title(), QStringLiteral("Pellaro6 - ") + image->GetTitle());
  ASSERT_TRUE(Trigger(ID_FILE_CLOSE));
  QTRY_VERIFY_WITH_TIMEOUT(Frame().MdiArea()->subWindowList().isEmpty(), 30000);
  EXPECT_EQ(title(), QStringLiteral("Pellaro6"));
}

// A name holding "[*]" (Qt's place of the modified mark) shows whole, wherever the document's
// name is shown: the main window's title bar, the document's tab and the lists of windows.
TEST_F(DocumentCommandsTest, DocumentNamesWithTheModifiedMarkShowAsTheyAre) {
  ShowFrame();
  ASSERT_TRUE(app.OnFileNew());
  dialogs.PushAnswer(dir + "/plan.qz6");
  ASSERT_TRUE(Trigger(ID_FILE_SAVE_AS));
  ASSERT_TRUE(Trigger(ID_FILE_CLOSE));
  QTRY_VERIFY_WITH_TIMEOUT(Frame().MdiArea()->subWindowList().isEmpty(), 30000);
  const QString name = QStringLiteral("t[*]x[*][*].qz6");
  ASSERT_TRUE(QFile::copy(dir + "/plan.qz6", dir + "/" + name));
  ASSERT_NE(app.OpenDocumentFile(dir + "/" + name), nullptr);
  QCoreApplication::processEvents();
  CChildFrame* frame = ActiveSettings();
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->Document().GetTitle(), name);

  EXPECT_EQ(Frame().windowHandle()->title(), QStringLiteral("Pellaro6 - ") + name);
  auto* tabs = Frame().MdiArea()->findChild<QTabBar*>();
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->tabText(0), name);
  auto* documentMenu = Frame().MdiArea()->findChild<QToolButton*>(QStringLiteral("documentMenu"));
  ASSERT_TRUE(documentMenu && documentMenu->menu());
  QMetaObject::invokeMethod(documentMenu->menu(), "aboutToShow");
  ASSERT_EQ(documentMenu->menu()->actions().size(), 1);
  EXPECT_EQ(documentMenu->menu()->actions()[0]->text(), name);
  CWindowsDlg windows(Frame().MdiArea());
  QListWidget* list = windows.List();
  ASSERT_TRUE(list && list->count() == 1);
  EXPECT_EQ(list->item(0)->text(), name);

  // Assistive technology reads the same names: the document window, its tab, the main window
  // and the entries of the lists of windows.
  const auto nameOf = [](QAccessibleInterface* read) { return read ? read->text(QAccessible::Name) : QString(); };
  const auto childOf = [](QObject* object, int index) -> QAccessibleInterface* {
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(object);
    return read && index < read->childCount() ? read->child(index) : nullptr;
  };
  EXPECT_EQ(nameOf(QAccessible::queryAccessibleInterface(frame)), name);
  EXPECT_EQ(nameOf(childOf(tabs, 0)), name);
  EXPECT_EQ(nameOf(QAccessible::queryAccessibleInterface(&Frame())), QStringLiteral("Pellaro6 - ") + name);
  EXPECT_EQ(nameOf(childOf(documentMenu->menu(), 0)), name);
  EXPECT_EQ(nameOf(childOf(list, 0)), name);
  // The window's content is still read as its one child.
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(frame);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->role(), QAccessible::Window);
  ASSERT_EQ(window->childCount(), 1);
  EXPECT_EQ(window->child(0)->object(), frame->widget());
  EXPECT_EQ(window->indexOfChild(window->child(0)), 0);
}
