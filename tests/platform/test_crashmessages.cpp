// Crash dumps and registered messages.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <set>
#include <sys/stat.h>
#include <thread>

#include "platform/crashdump.h"
#include "platform/messages.h"
#include "testsupport.h"

namespace {

QStringList Dumps(const QString& dir) {
  return QDir(dir).entryList({QStringLiteral("*-CRASH.DMP")}, QDir::Files);
}

}  // namespace

TEST(CrashDump, NameFollowsTheLocalTime) {
  EXPECT_EQ(CrashDumpFileName(2024, 3, 7, 14, 5), QStringLiteral("2024-03-07--14-05-CRASH.DMP"));
}

TEST(CrashDump, FatalSignalLeavesItsDumpAndTellsWhere) {
  const struct {
    const char* what;
    bool onOtherThread;
  } cases[] = {{"main thread", false}, {"worker thread", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString dir = MakeTestDir(QStringLiteral("crash-") + QString::number(c.onOtherThread));
    EXPECT_DEATH(
        {
          InstallCrashHandler(dir);
          if (c.onOtherThread) std::thread([] { std::raise(SIGSEGV); }).join();
          else std::raise(SIGSEGV);
        },
        "An application error has occurred\\.\nInformation on application errors has been saved in the following "
        "location\\.\n.*CRASH\\.DMP");
    const QStringList dumps = Dumps(dir);
    ASSERT_EQ(dumps.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d--\\d\\d-\\d\\d-CRASH\\.DMP$"))
                    .match(dumps.first()).hasMatch());
    const QByteArray dump = ReadAll(dir + "/" + dumps.first());
    EXPECT_TRUE(dump.contains("signal 11")) << dump.left(200).constData();
    EXPECT_TRUE(dump.contains("stack:"));
  }
}

// What the operator is told (on standard error and in the window the message program shows)
// says where the dump is only when it was written; a name already taken by something that is
// no plain file gets no dump, nothing written through it, and a message saying so.
TEST(CrashDump, TheMessageSaysWhetherTheDumpWasSaved) {
  enum Obstacle { kNone, kFolder, kPipe, kLink };
  const struct {
    const char* what;
    Obstacle obstacle;
  } cases[] = {{"nothing in the way", kNone},
               {"a folder has the name", kFolder},
               {"a pipe has the name", kPipe},
               {"a link has the name", kLink}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString dir = MakeTestDir(QStringLiteral("crash-obstacle-%1").arg(int(c.obstacle)));
    const QString folder = dir + "/data", told = dir + "/told", elsewhere = dir + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(WriteAll(elsewhere, "keep"));
    // The name of this minute and of the next, should the crash come a minute later.
    const QDateTime now = QDateTime::currentDateTime();
    for (const QDateTime& t : {now, now.addSecs(60)}) {
      const QString name = folder + u'/' +
                           CrashDumpFileName(t.date().year(), t.date().month(), t.date().day(), t.time().hour(),
                                             t.time().minute());
      const QByteArray bytes = QFile::encodeName(name);
      if (c.obstacle == kFolder) ASSERT_TRUE(QDir().mkpath(name));
      if (c.obstacle == kPipe) ASSERT_EQ(::mkfifo(bytes.constData(), 0600), 0);
      if (c.obstacle == kLink) ASSERT_TRUE(QFile::link(elsewhere, name));
    }
    const bool saved = c.obstacle == kNone;
    EXPECT_DEATH(
        {
          InstallCrashHandler(folder);
          SetCrashMessageProgram(QStringLiteral("/bin/sh"),
                                 {QStringLiteral("-c"), QStringLiteral("printf %s \"$1\" > '%1.part' && mv '%1.part' '%1'").arg(told),
                                  QStringLiteral("sh")});
          std::raise(SIGSEGV);
        },
        saved ? "has been saved in the following location\\.\n.*CRASH\\.DMP"
              : "An application error has occurred\\.\nInformation on application errors could not be saved\\.\n"
                "Something other than a file has the dump's name in the data folder\\.");
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(told); }));
    const QString text = QString::fromLocal8Bit(ReadAll(told));
    const QStringList dumps = QDir(folder).entryList({QStringLiteral("*-CRASH.DMP")}, QDir::Files | QDir::NoSymLinks);
    if (saved) {
      ASSERT_EQ(dumps.size(), 1);
      EXPECT_EQ(text, CrashMessageText(QDir(folder).absolutePath() + u'/' + dumps[0]));
    } else {
      EXPECT_EQ(dumps, QStringList());
      EXPECT_EQ(text, CrashNotSavedText(QStringLiteral("Something other than a file has the dump's name in the data "
                                                       "folder.")));
    }
    EXPECT_EQ(ReadAll(elsewhere), "keep");
  }
}

TEST(RegisteredMessages, CatalogueRegistersEveryNameOnce) {
  int count = 0;
  const char* const* names = RegisteredMessageCatalogue(&count);
  ASSERT_EQ(count, 44);
  std::set<unsigned> ids;
  for (int i = 0; i < count; ++i) {
    const unsigned id = RegisterWindowMessage(names[i]);
    EXPECT_GE(id, 0xC000u);
    EXPECT_EQ(RegisteredMessageName(id), QString::fromLatin1(names[i]));
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 44u);
  EXPECT_EQ(RegisterWindowMessage("WM_CHANGE_FORMVIEW"), WM_CHANGE_FORMVIEW);
  EXPECT_EQ(RegisteredMessageName(WM_THUMBNAIL_RBUTTONUP), QStringLiteral("WM_THUMBNAIL_RBUTTONUP"));
  EXPECT_NE(RegisterWindowMessage("some other name"), WM_CHANGE_FORMVIEW);
}

namespace {

class Receiver : public QObject, public CMessageTarget {
 public:
  Receiver() {
    OnMessage(WM_SCANJOB_DISPLAY_MESSAGE, [this](WPARAM w, LPARAM l) {
      handledOn = QThread::currentThread();
      last = static_cast<int>(w);
      return static_cast<LRESULT>(w + 1);
    });
  }
  QObject* MessageObject() override { return this; }
  QThread* handledOn = nullptr;
  int last = 0;
};

}  // namespace

TEST(RegisteredMessages, SentFromAnotherThreadRunOnTheReceiversThread) {
  Receiver receiver;
  std::atomic<LRESULT> sent{-1};
  std::atomic<LRESULT> unhandled{-1};
  std::thread scan([&] {
    sent = SendRegisteredMessage(&receiver, WM_SCANJOB_DISPLAY_MESSAGE, 1041);
    unhandled = SendRegisteredMessage(&receiver, WM_TERMINATE_SCAN);
  });
  QElapsedTimer timer;
  timer.start();
  while (unhandled == -1 && timer.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  scan.join();
  EXPECT_EQ(sent, 1042);
  EXPECT_EQ(unhandled, 0);
  EXPECT_EQ(receiver.handledOn, QThread::currentThread());

  // A posted message is handled later, from the event loop.
  ASSERT_TRUE(PostRegisteredMessage(&receiver, WM_SCANJOB_DISPLAY_MESSAGE, 7));
  EXPECT_EQ(receiver.last, 1041);
  QCoreApplication::processEvents();
  EXPECT_EQ(receiver.last, 7);
}
