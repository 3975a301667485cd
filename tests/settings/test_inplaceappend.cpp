// Appends in place that a dead writer left cut: the record of each append, and how the next
// start or the next writer undoes a cut append only while the file is still the one appended to.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/heldfolder.h"
#include "platform/safefile.h"
#include "settings/datafolders.h"
#include "settings/inplaceappend.h"
#include "testsupport.h"

namespace {

QString ScanWorkBase() { return QFileInfo(QDir::cleanPath(GetWorkDirectory())).absolutePath(); }

QStringList RecordsIn(const QString& folder) {
  return QDir(folder).entryList({QStringLiteral("append*.rec")}, QDir::Files);
}

// The record an append of `path`, as it is now, would leave.
CAppendRecord RecordOf(const QString& path) {
  struct stat st {};
  ::stat(QFile::encodeName(path).constData(), &st);
  const QByteArray bytes = ReadAll(path);
  CAppendRecord r;
  r.device = st.st_dev;
  r.inode = st.st_ino;
  r.oldLength = bytes.size();
  r.tail = bytes.right(CAppendRecord::kTailBytes);
  r.path = QFile::encodeName(QFileInfo(path).absoluteFilePath());
  return r;
}

bool Append(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::Append) && f.write(bytes) == bytes.size();
}

TEST(InPlaceAppend, RecordLayout) {
  CAppendRecord r;
  r.device = 0x0102030405060708;
  r.inode = 0x1112131415161718;
  r.oldLength = 300;
  r.tail = "%%EOF";
  r.path = "/out/plan.pdf";
  const QByteArray golden = QByteArray("QZ6APND1") + QByteArray::fromHex("0807060504030201") +
                            QByteArray::fromHex("1817161514131211") + QByteArray::fromHex("2c01000000000000") +
                            QByteArray::fromHex("05000000") + QByteArray::fromHex("0d000000") + "%%EOF" + "/out/plan.pdf";
  EXPECT_EQ(r.Save(), golden);
  const std::optional<CAppendRecord> back = CAppendRecord::Load(golden);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->device, r.device);
  EXPECT_EQ(back->inode, r.inode);
  EXPECT_EQ(back->oldLength, r.oldLength);
  EXPECT_EQ(back->tail, r.tail);
  EXPECT_EQ(back->path, r.path);
  // A record cut while it was written, or not one of ours, stands for nothing.
  QByteArray otherMagic = golden;
  otherMagic[7] = '2';
  QByteArray relative = golden;
  relative[CAppendRecord::kHeaderBytes + 5] = 'o';
  for (const QByteArray& bad : {golden.chopped(1), golden + "x", golden.left(CAppendRecord::kHeaderBytes), QByteArray(),
                                otherMagic, relative})
    EXPECT_FALSE(CAppendRecord::Load(bad)) << bad.toHex().toStdString();
}

// A record in the folder of a process that has ended cuts its file back only while the file is
// still the one that was appended to; the record goes once it is settled. Both ways that
// settle records (a start, and a writer about to append) give the same.
TEST(InPlaceAppend, ACutAppendOfAnEndedProcessIsUndoneOnlyWhileTheFileIsStillItsOwn) {
  const QString dir = MakeTestDir(QStringLiteral("settle"));
  const QByteArray old = QByteArray("%PDF-1.4 ") + QByteArray(100, 'o') + "%%EOF\r";
  const QByteArray update = QByteArray(40, 'u');
  struct Case {
    const char* name;
    std::function<void(const QString& target, const QString& record)> after;  // what happened after the writer died
    std::function<QByteArray()> expected;
  } cases[] = {
      {"cut part-way", [&](const QString& t, const QString&) { Append(t, update); }, [&] { return old; }},
      {"nothing appended yet", [](const QString&, const QString&) {}, [&] { return old; }},
      {"replaced under its name",
       [&](const QString& t, const QString&) {
         WriteAll(t + ".new", old + update);
         RenameReplace(t + ".new", t);
       },
       [&] { return old + update; }},
      {"shorter than it was", [&](const QString& t, const QString&) { WriteAll(t, old.left(50)); }, [&] { return old.left(50); }},
      {"its earlier bytes changed",
       [&](const QString& t, const QString&) {
         QByteArray other = old;
         other[old.size() - 10] = 'x';
         WriteAll(t, other + update);
       },
       [&] {
         QByteArray other = old;
         other[old.size() - 10] = 'x';
         return other + update;
       }},
      {"removed", [](const QString& t, const QString&) { QFile::remove(t); }, [] { return QByteArray(); }},
      {"record cut while written",
       [&](const QString& t, const QString& r) {
         QFile::resize(r, 30);
         Append(t, update);
       },
       [&] { return old + update; }},
  };
  for (const bool byStart : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (byStart ? ", next start" : ", next writer"));
      const QString target = dir + "/target.pdf";
      QFile::remove(target);
      ASSERT_TRUE(WriteAll(target, old));
      std::unique_ptr<CHeldFolder> ended = CHeldFolder::Make(ScanWorkBase(), QStringLiteral("p4194305-"));
      ASSERT_TRUE(ended);
      const QString folder = ended->Path();
      const QString record = folder + "/append1.rec";
      ASSERT_TRUE(WriteAll(record, RecordOf(target).Save()));
      ended.reset();  // the process ends: nobody holds its folder
      c.after(target, record);
      if (byStart) RemoveAbandonedWorkFolders();
      else SettleAbandonedAppends();
      EXPECT_EQ(ReadAll(target), c.expected());
      EXPECT_EQ(RecordsIn(folder), QStringList{});
      EXPECT_EQ(QFileInfo::exists(folder), !byStart);  // a writer leaves the rest to the start
      QDir(folder).removeRecursively();
    }
  }
}

// A running process's record is its own business: nobody else cuts its file.
TEST(InPlaceAppend, TheRecordOfARunningProcessIsLeftAlone) {
  const QString target = MakeTestDir(QStringLiteral("running")) + "/target.pdf";
  ASSERT_TRUE(WriteAll(target, "old bytes"));
  std::unique_ptr<CHeldFolder> running = CHeldFolder::Make(ScanWorkBase(), QStringLiteral("p4194306-"));
  ASSERT_TRUE(running);
  ASSERT_TRUE(WriteAll(running->Path() + "/append1.rec", RecordOf(target).Save()));
  ASSERT_TRUE(Append(target, " and the update being written"));
  SettleAbandonedAppends();
  RemoveAbandonedWorkFolders();
  EXPECT_EQ(ReadAll(target), QByteArray("old bytes and the update being written"));
  EXPECT_EQ(RecordsIn(running->Path()), QStringList{"append1.rec"});
  running->Remove();
}

// An append of this process: the record is on the disk before the first byte and goes with
// the commit; an append not committed is cut back at once. No record, no append.
TEST(InPlaceAppend, AnAppendKeepsItsRecordUntilItsBytesAreOnTheDisk) {
  const QString target = MakeTestDir(QStringLiteral("own")) + "/target.pdf";
  ASSERT_TRUE(WriteAll(target, "old bytes"));
  QFile file(target);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
  {
    CInPlaceAppend append(target, file.handle());
    ASSERT_TRUE(append.Begin());
    const QStringList records = RecordsIn(GetWorkDirectory());
    ASSERT_EQ(records.size(), 1);
    const std::optional<CAppendRecord> r = CAppendRecord::Load(ReadAll(GetWorkDirectory() + records[0]));
    ASSERT_TRUE(r);
    const CAppendRecord expected = RecordOf(target);
    EXPECT_EQ(r->device, expected.device);
    EXPECT_EQ(r->inode, expected.inode);
    EXPECT_EQ(r->oldLength, 9);
    EXPECT_EQ(r->tail, QByteArray("old bytes"));
    EXPECT_EQ(r->path, expected.path);
    ASSERT_TRUE(file.seek(9) && file.write(" grown") == 6);
    EXPECT_TRUE(append.Commit());
    EXPECT_EQ(RecordsIn(GetWorkDirectory()), QStringList{});
  }
  EXPECT_EQ(ReadAll(target), QByteArray("old bytes grown"));
  {
    CInPlaceAppend append(target, file.handle());
    ASSERT_TRUE(append.Begin());
    ASSERT_TRUE(file.seek(15) && file.write(" and more") == 9);
  }
  EXPECT_EQ(ReadAll(target), QByteArray("old bytes grown"));
  EXPECT_EQ(RecordsIn(GetWorkDirectory()), QStringList{});

  SetNoFreeEntriesForTests(GetWorkDirectory());
  {
    CInPlaceAppend append(target, file.handle());
    EXPECT_FALSE(append.Begin());
  }
  SetNoFreeEntriesForTests(QString());
  EXPECT_EQ(ReadAll(target), QByteArray("old bytes grown"));
  EXPECT_EQ(RecordsIn(GetWorkDirectory()), QStringList{});
}

}  // namespace
