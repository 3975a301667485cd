// The commands that write the user's settings store, driven as the operator drives them: a store
// that cannot be written is told once, with its path, and nothing is said to be saved.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QAction>
#include <QMdiArea>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <sys/stat.h>

#include "app/childframe.h"
#include "app/mainframe.h"
#include "app/pellaro6app.h"
#include "app/resourceids.h"
#include "imagefiles/gui/ftpdlg.h"
#include "ordinaryuser.h"
#include "platform/profile.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "testsupport.h"

namespace {

constexpr char kStoresVariable[] = "PELLARO6_TEST_READ_ONLY_STORES";

// Acts on the next modal dialog once it is up (it may come up after other events were served).
void OnNextModal(std::function<void(QDialog&)> act) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
    auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!modal || !modal->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    act(*modal);
  });
  timer->start(20);
}

// Clicks the button `id` of the next modal dialog.
void ClickInNextModal(int id) {
  OnNextModal([id](QDialog& dialog) {
    auto* button = dialog.findChild<QPushButton*>(QString::number(id));
    if (button) button->click();
    else ADD_FAILURE() << "no button " << id, dialog.reject();
  });
}

struct Command {
  const char* name;
  std::function<void(CPellaro6App&)> run;
};

// Every command that writes the store, as the operator gives it: a menu command, a dialog's OK,
// the program's end.
const std::vector<Command>& StoreCommands() {
  static const std::vector<Command> commands{
      {"標準設定として保存", [](CPellaro6App& app) { app.MainFrame()->Command(ID_SAVE_DEFAULT_SETTINGS)->trigger(); }},
      {"標準設定に戻す", [](CPellaro6App& app) { app.MainFrame()->Command(ID_RESET_DEFAULT_SETTINGS)->trigger(); }},
      {"環境設定 OK",
       [](CPellaro6App& app) {
         ClickInNextModal(1);
         app.MainFrame()->Command(ID_ENV_SETTINGS)->trigger();
       }},
      {"LPR 設定 OK",
       [](CPellaro6App& app) {
         ClickInNextModal(IDC_FTP_OK);
         app.MainFrame()->Command(ID_LPR_SETTINGS)->trigger();
       }},
      {"サイズ補正 OK",
       [](CPellaro6App& app) {
         ClickInNextModal(1201);
         app.MainFrame()->Command(ID_SIZE_CORRECTION)->trigger();
       }},
      {"終了時の書き戻し",
       [](CPellaro6App& app) {
         app.m_nFillpatPreview = app.m_nFillpatPreview ? 0 : 1;
         app.m_nStrpatPreview = app.m_nStrpatPreview ? 0 : 1;
         app.ExitInstance();
       }},
  };
  return commands;
}

bool SaysSaved(const CScriptedUIServices& ui) {
  for (const auto& m : ui.Messages())
    if (m.text.contains(QStringLiteral("保存しました"))) return true;
  for (const QString& s : ui.StatusTexts())
    if (s.contains(QStringLiteral("保存しました"))) return true;
  return false;
}

// Runs each command with a scan settings document open; `failing`: the store cannot be written.
void RunStoreCommands(bool failing) {
  CScriptedUIServices ui;
  CPellaro6App app;
  app.CreateMainWindow();
  SetUIServices(&ui);
  CMainFrame* frame = app.MainFrame();
  // Commands reach the document's view in a shown window, as in the program.
  frame->show();
  QTRY_VERIFY_WITH_TIMEOUT(frame->isActiveWindow(), 30000);
  frame->UpdateCommandStates();
  ASSERT_TRUE(frame->Command(ID_FILE_NEW)->isEnabled());
  frame->Command(ID_FILE_NEW)->trigger();
  ASSERT_EQ(frame->ChildFrames().size(), 1);
  const QString store = CProfile::StorePath(ProfileScope::User);
  const QString told = FormatStringRes(5131, store);
  ASSERT_TRUE(told.startsWith(QStringLiteral("設定を保存できませんでした。\n"))) << told.toStdString();
  for (const Command& command : StoreCommands()) {
    SCOPED_TRACE(command.name);
    const QByteArray before = ReadAll(store);
    ui.Clear();
    frame->UpdateCommandStates();
    ASSERT_TRUE(frame->Command(ID_SAVE_DEFAULT_SETTINGS)->isEnabled());
    command.run(app);
    QCoreApplication::processEvents();
    const auto shown = ui.Messages();
    if (failing) {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].text, told);
      EXPECT_EQ(shown[0].type & ~MB_TYPEMASK, unsigned(MB_ICONERROR));
      EXPECT_EQ(ReadAll(store), before);
    } else {
      for (const auto& m : shown) ADD_FAILURE() << m.text.toStdString();
    }
    EXPECT_FALSE(SaysSaved(ui));
  }
  if (!failing)
    EXPECT_TRUE(CProfile::HasValue(ProfileScope::User, QStringLiteral("Settings"), QStringLiteral("defaultPrefSets")));
  for (CChildFrame* f : frame->ChildFrames()) f->SetClosingWithProgram();
  frame->MdiArea()->closeAllSubWindows();
  frame->hide();
  QCoreApplication::processEvents();
  SetUIServices(nullptr);
}

// The ordinary user's store lies in a folder of the superuser's (mode 0755), as in a home mounted
// read-only or a settings folder of another owner.
TEST(SettingsWrites, EveryStoreCommandTellsAFailedWriteOnceAndWritesNothing) {
  if (IsOrdinaryUser()) {
    CProfile::SetRoot(qEnvironmentVariable(kStoresVariable));
    RunStoreCommands(true);
    CProfile::SetRoot(QString());
    return;
  }
  if (const QString why = WhyNoOrdinaryUser(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  const QString dir = MakeTestDir(QStringLiteral("readonlystores"));
  const QString stores = dir + QStringLiteral("/stores");
  ASSERT_TRUE(MakeOrdinaryUsersFolder(stores));
  const QByteArray content = "[Software%5CQuorvane%5CPellaro%20v1.1]\nSettings\\keep=1\n";
  ASSERT_TRUE(WriteAll(stores + QStringLiteral("/user.ini"), content));
  ASSERT_EQ(::chown(QFile::encodeName(stores).constData(), 0, 0), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(stores).constData(), 0755), 0);
  RunCurrentTestAsOrdinaryUser(QLatin1String(kStoresVariable), stores, dir + QStringLiteral("/home"));
  EXPECT_EQ(ReadAll(stores + QStringLiteral("/user.ini")), content);
  EXPECT_EQ(QDir(stores).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("user.ini")});
}

TEST(SettingsWrites, AWrittenStoreIsNotTold) { RunStoreCommands(false); }

}  // namespace
