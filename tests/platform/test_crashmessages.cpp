// Crash dumps and registered messages.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <set>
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
