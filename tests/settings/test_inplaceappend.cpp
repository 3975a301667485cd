// Appends in place that a dead writer left cut: the record of each append, and how the next
// start or the next writer undoes a cut append only while the file is still the one appended to.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/heldfolder.h"
#include "platform/safefile.h"
#include "settings/datafolders.h"
#include "settings/inplaceappend.h"
#include "endedrun.h"
#include "testsupport.h"

namespace {

QString ScanWorkBase() { return QFileInfo(QDir::cleanPath(GetWorkDirectory())).absolutePath(); }

QStringList RecordsIn(const QString& folder) {
  return QDir(folder).entryList({QStringLiteral("append*.rec")}, QDir::Files);
}

// A file as it was before an append, and an update's objects and closing lines.
const QByteArray kOld = QByteArray("%PDF-1.4\r") + QByteArray(100, 'o') + "\rstartxref\r9\r%%EOF\r";
const QByteArray kUpdateBody = QByteArray("7 0 obj\r<< >>\rendobj\r") + QByteArray(40, 'u');
const QByteArray kUpdateEnd = "\rxref\r0 1\r0000000000 65535 f \rtrailer\r<< /Size 8 >>\rstartxref\r300\r%%EOF\r";

// The record an append of `path`, as it is now, would leave.
CAppendRecord RecordOf(const QString& path) {
  struct stat st {};
  ::stat(QFile::encodeName(path).constData(), &st);
  const QByteArray bytes = ReadAll(path);
  CAppendRecord r;
  r.device = st.st_dev;
  r.inode = st.st_ino;
  r.oldLength = bytes.size();
  r.markerValue = QByteArray::fromHex("00112233445566778899aabbccddeeff");
  r.tail = bytes.right(CAppendRecord::kTailBytes);
  r.path = QFile::encodeName(QFileInfo(path).absoluteFilePath());
  return r;
}

bool Append(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::Append) && f.write(bytes) == bytes.size();
}

// The folder of a process that has ended, with what `make` put in the place of a record.
QString EndedFolderWith(const std::function<bool(const QString& recordPath)>& make) {
  const QString base = ScanWorkBase();
  const QString folder = InEndedRun(GetMadeLedgerFolder(), [&] {
    std::unique_ptr<CHeldFolder> ended = CHeldFolder::Make(base, QStringLiteral("p4194305-"), true);
    return ended ? ended->Path() : QString();
  });  // the process ends: nobody holds its folder
  if (folder.isEmpty() || !make(folder + "/append1.rec")) return QString();
  return folder;
}

TEST(InPlaceAppend, RecordLayout) {
  CAppendRecord r;
  r.device = 0x0102030405060708;
  r.inode = 0x1112131415161718;
  r.oldLength = 300;
  r.markerValue = QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
  r.tail = QByteArray(63, 't') + "\r";
  r.path = "/out/plan.pdf";
  const QByteArray golden = QByteArray("QZ6APND2") + QByteArray::fromHex("0807060504030201") +
                            QByteArray::fromHex("1817161514131211") + QByteArray::fromHex("2c01000000000000") +
                            r.markerValue + QByteArray::fromHex("40000000") + QByteArray::fromHex("0d000000") + r.tail +
                            "/out/plan.pdf";
  EXPECT_EQ(r.Save(), golden);
  const std::optional<CAppendRecord> back = CAppendRecord::Load(golden);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->device, r.device);
  EXPECT_EQ(back->inode, r.inode);
  EXPECT_EQ(back->oldLength, r.oldLength);
  EXPECT_EQ(back->markerValue, r.markerValue);
  EXPECT_EQ(back->tail, r.tail);
  EXPECT_EQ(back->path, r.path);
  // The marker is a comment line of its own after the old end, on a new line when needed.
  EXPECT_EQ(r.Marker(), QByteArray("%QZ6APND a0a1a2a3a4a5a6a7a8a9aaabacadaeaf\r"));
  r.tail = QByteArray(59, 't') + "%%EOF";
  EXPECT_EQ(r.Marker(), QByteArray("\r%QZ6APND a0a1a2a3a4a5a6a7a8a9aaabacadaeaf\r"));

  // Only what Save can have written stands for an append: a record cut while it was written,
  // not one of ours, or one made by hand stands for nothing.
  auto with = [&](const std::function<void(CAppendRecord&)>& change) {
    CAppendRecord other = *back;
    change(other);
    return other.Save();
  };
  QByteArray otherMagic = golden;
  otherMagic[7] = '1';
  const QByteArray bad[] = {
      golden.chopped(1), golden + "x", golden.left(CAppendRecord::kHeaderBytes), QByteArray(), otherMagic,
      with([](CAppendRecord& o) { o.path = "out/plan.pdf"; }),
      with([](CAppendRecord& o) { o.path.clear(); }),
      with([](CAppendRecord& o) { o.oldLength = 0, o.tail.clear(); }),              // old length 0, no tail
      with([](CAppendRecord& o) { o.tail.clear(); }),                                // no tail
      with([](CAppendRecord& o) { o.tail = o.tail.right(10); }),                     // part of one
      with([](CAppendRecord& o) { o.oldLength = 13, o.tail = "%PDF-1%%EOF\r\n"; }),  // shorter than any PDF
      with([](CAppendRecord& o) { o.oldLength = -1; }),
  };
  for (const QByteArray& b : bad) EXPECT_FALSE(CAppendRecord::Load(b)) << b.toHex().toStdString();
  EXPECT_TRUE(CAppendRecord::Load(with([](CAppendRecord& o) { o.oldLength = 14, o.tail = "%PDF-1.0\r%%EOF"; })));
}

// A record in the folder of a process that has ended cuts its file back only where nothing but
// its own append can have written past the old length: the file is still the one appended to,
// the append's marker (or zeros a power cut left) stands at the old length and no whole update
// lies past it, whatever follows that update. The record goes once it is settled. Both ways
// that settle records (a start, and a writer about to append) give the same.
TEST(InPlaceAppend, ACutAppendIsUndoneOnlyWhereNothingButItWrotePastTheOldEnd) {
  const QString dir = MakeTestDir(QStringLiteral("settle"));
  const QString target = dir + "/target.pdf";
  const QByteArray marker = [&] {
    WriteAll(target, kOld);
    return RecordOf(target).Marker();
  }();
  // Another writer's update, straight behind the old end.
  const QByteArray foreign = "\r8 0 obj\r<< /Title (kept) >>\rendobj" + kUpdateEnd;
  struct Case {
    const char* name;
    std::function<void(const QString& target, const QString& record)> after;  // what happened after the writer died
    QByteArray expected;  // empty: as it is after `after`
  } cases[] = {
      {"marker and part of the update", [&](const QString& t, const QString&) { Append(t, marker + kUpdateBody); }, kOld},
      {"part of the marker", [&](const QString& t, const QString&) { Append(t, marker.left(7)); }, kOld},
      {"the marker alone", [&](const QString& t, const QString&) { Append(t, marker); }, kOld},
      // A power cut that kept the file's new length but not the bytes written there.
      {"zeros in place of the whole append",
       [&](const QString& t, const QString&) { Append(t, QByteArray(marker.size() + kUpdateBody.size(), '\0')); }, kOld},
      {"zeros in place of the marker", [&](const QString& t, const QString&) { Append(t, QByteArray(marker.size(), '\0') + kUpdateBody); }, kOld},
      {"the marker and zeros", [&](const QString& t, const QString&) { Append(t, marker + QByteArray(4096, '\0')); }, kOld},
      {"part of the update, zeros and the rest",
       [&](const QString& t, const QString&) { Append(t, marker + kUpdateBody + QByteArray(4096, '\0') + kUpdateBody); }, kOld},
      {"nothing appended yet", [](const QString&, const QString&) {}, kOld},
      {"the update whole", [&](const QString& t, const QString&) { Append(t, marker + kUpdateBody + kUpdateEnd); }, {}},
      {"another writer's update, the append not begun",
       [&](const QString& t, const QString&) { Append(t, foreign); }, {}},
      {"another writer's update behind the whole update",
       [&](const QString& t, const QString&) { Append(t, marker + kUpdateBody + kUpdateEnd + foreign); }, {}},
      {"another writer's update behind part of the update",
       [&](const QString& t, const QString&) { Append(t, marker + kUpdateBody + foreign); }, {}},
      {"another writer's update and a comment line behind part of the update",
       [&](const QString& t, const QString&) { Append(t, marker + kUpdateBody + foreign + "% checked\r"); }, {}},
      {"another writer's update behind zeros",
       [&](const QString& t, const QString&) { Append(t, QByteArray(marker.size() + 40, '\0') + foreign); }, {}},
      {"another append's marker",
       [&](const QString& t, const QString&) { Append(t, "%QZ6APND 0f" + marker.mid(11) + kUpdateBody); }, {}},
      {"replaced under its name",
       [&](const QString& t, const QString&) {
         WriteAll(t + ".new", kOld + marker + kUpdateBody);
         std::rename(QFile::encodeName(t + ".new").constData(), QFile::encodeName(t).constData());
       },
       {}},
      {"shorter than it was", [&](const QString& t, const QString&) { WriteAll(t, kOld.left(50)); }, {}},
      {"its earlier bytes changed",
       [&](const QString& t, const QString&) {
         QByteArray other = kOld;
         other[kOld.size() - 10] = 'x';
         WriteAll(t, other + marker + kUpdateBody);
       },
       {}},
      {"removed", [](const QString& t, const QString&) { QFile::remove(t); }, {}},
      {"record cut while written",
       [&](const QString& t, const QString& r) {
         QFile::resize(r, 30);
         Append(t, marker + kUpdateBody);
       },
       {}},
  };
  for (const bool byStart : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (byStart ? ", next start" : ", next writer"));
      QFile::remove(target);
      ASSERT_TRUE(WriteAll(target, kOld));
      const QByteArray record = RecordOf(target).Save();
      const QString folder = EndedFolderWith([&](const QString& r) { return WriteAll(r, record); });
      ASSERT_FALSE(folder.isEmpty());
      c.after(target, folder + "/append1.rec");
      const QByteArray expected = c.expected.isNull() ? ReadAll(target) : c.expected;
      if (byStart) RemoveAbandonedWorkFolders();
      else SettleAbandonedAppends();
      EXPECT_EQ(ReadAll(target), expected);
      EXPECT_EQ(RecordsIn(folder), QStringList{});
      EXPECT_EQ(QFileInfo::exists(folder), !byStart);  // a writer leaves the rest to the start
      QDir(folder).removeRecursively();
    }
  }
}

// Records that this program did not write leave every file alone and go at the next start with
// the folder they lie in, even those that name a file cut part-way through an append.
TEST(InPlaceAppend, RecordsMadeByHandLeaveEveryFileAlone) {
  const QString dir = MakeTestDir(QStringLiteral("byhand"));
  const QString pdf = dir + "/cut.pdf", text = dir + "/notes.txt", real = dir + "/real.rec";
  ASSERT_TRUE(WriteAll(pdf, kOld));
  const CAppendRecord genuine = RecordOf(pdf);
  ASSERT_TRUE(Append(pdf, genuine.Marker() + kUpdateBody));  // what a genuine record would cut back
  ASSERT_TRUE(WriteAll(real, genuine.Save()));
  ASSERT_TRUE(WriteAll(text, "a line of notes, and more\n"));
  ASSERT_TRUE(QDir().mkpath(dir + "/folder.pdf"));
  auto of = [](const QString& path, const std::function<void(CAppendRecord&)>& change) {
    CAppendRecord r = RecordOf(path);
    change(r);
    return r.Save();
  };
  struct Case {
    const char* name;
    std::function<bool(const QString& record)> make;
  } cases[] = {
      {"old length 0 and no tail, naming a text file",
       [&](const QString& r) { return WriteAll(r, of(text, [](CAppendRecord& o) { o.oldLength = 0, o.tail.clear(); })); }},
      {"no tail", [&](const QString& r) {
         return WriteAll(r, of(pdf, [&](CAppendRecord& o) { o.oldLength = genuine.oldLength, o.tail.clear(); }));
       }},
      {"a link to a genuine record", [&](const QString& r) { return QFile::link(real, r); }},
      {"a dangling link", [&](const QString& r) { return QFile::link(dir + "/none.rec", r); }},
      {"naming a folder",
       [&](const QString& r) {
         return WriteAll(r, of(dir + "/folder.pdf", [](CAppendRecord& o) { o.oldLength = 4096, o.tail = QByteArray(64, 'x'); }));
       }},
      {"naming a text file that grew",
       [&](const QString& r) {
         return WriteAll(r, of(text, [](CAppendRecord& o) { o.oldLength = 16, o.tail = "a line of notes,"; }));
       }},
      {"a text file", [&](const QString& r) { return WriteAll(r, "QZ6APND2 is not a record\n"); }},
  };
  const QByteArray pdfBefore = ReadAll(pdf), textBefore = ReadAll(text), realBefore = ReadAll(real);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString folder = EndedFolderWith(c.make);
    ASSERT_FALSE(folder.isEmpty());
    RemoveAbandonedWorkFolders();
    EXPECT_EQ(ReadAll(pdf), pdfBefore);
    EXPECT_EQ(ReadAll(text), textBefore);
    EXPECT_EQ(ReadAll(real), realBefore);
    EXPECT_TRUE(QFileInfo(dir + "/folder.pdf").isDir());
    EXPECT_FALSE(QFileInfo::exists(folder));
    QDir(folder).removeRecursively();
  }
}

// A running process's record is its own business: nobody else cuts its file.
TEST(InPlaceAppend, TheRecordOfARunningProcessIsLeftAlone) {
  const QString target = MakeTestDir(QStringLiteral("running")) + "/target.pdf";
  ASSERT_TRUE(WriteAll(target, kOld));
  std::unique_ptr<CHeldFolder> running = CHeldFolder::Make(ScanWorkBase(), QStringLiteral("p4194306-"));
  ASSERT_TRUE(running);
  ASSERT_TRUE(WriteAll(running->Path() + "/append1.rec", RecordOf(target).Save()));
  const QByteArray being = RecordOf(target).Marker() + kUpdateBody;
  ASSERT_TRUE(Append(target, being));
  SettleAbandonedAppends();
  RemoveAbandonedWorkFolders();
  EXPECT_EQ(ReadAll(target), kOld + being);
  EXPECT_EQ(RecordsIn(running->Path()), QStringList{"append1.rec"});
  running->Remove();
}

// An append of this process: the record is on the disk before the first byte, the marker
// goes in first, and the record goes with the commit; an append not committed is cut back at
// once. No record, no append; nor for a file shorter than a PDF can be.
TEST(InPlaceAppend, AnAppendKeepsItsRecordUntilItsBytesAreOnTheDisk) {
  const QString target = MakeTestDir(QStringLiteral("own")) + "/target.pdf";
  ASSERT_TRUE(WriteAll(target, kOld));
  QFile file(target);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
  QByteArray grown;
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
    EXPECT_EQ(r->oldLength, kOld.size());
    EXPECT_EQ(r->tail, kOld.right(CAppendRecord::kTailBytes));
    EXPECT_EQ(r->path, expected.path);
    EXPECT_EQ(ReadAll(target), kOld + r->Marker());
    EXPECT_EQ(append.DataStart(), kOld.size() + r->Marker().size());
    ASSERT_TRUE(file.seek(append.DataStart()) && file.write(" grown") == 6);
    EXPECT_TRUE(append.Commit());
    EXPECT_EQ(RecordsIn(GetWorkDirectory()), QStringList{});
    grown = kOld + r->Marker() + " grown";
  }
  EXPECT_EQ(ReadAll(target), grown);
  {
    CInPlaceAppend other(target, file.handle());
    ASSERT_TRUE(other.Begin());
    ASSERT_TRUE(file.seek(other.DataStart()) && file.write(" and more") == 9);
  }
  EXPECT_EQ(ReadAll(target), grown);
  EXPECT_EQ(RecordsIn(GetWorkDirectory()), QStringList{});

  // Two appends never write the same marker.
  QByteArray markers[2];
  for (QByteArray& m : markers) {
    CInPlaceAppend append(target, file.handle());
    ASSERT_TRUE(append.Begin());
    m = ReadAll(target).mid(grown.size());
  }
  EXPECT_NE(markers[0], markers[1]);

  SetNoFreeEntriesForTests(GetWorkDirectory());
  {
    CInPlaceAppend append(target, file.handle());
    EXPECT_FALSE(append.Begin());
  }
  SetNoFreeEntriesForTests(QString());
  EXPECT_EQ(ReadAll(target), grown);
  EXPECT_EQ(RecordsIn(GetWorkDirectory()), QStringList{});

  ASSERT_TRUE(file.resize(CAppendRecord::kMinOldLength - 1));
  {
    CInPlaceAppend append(target, file.handle());
    EXPECT_FALSE(append.Begin());
  }
  EXPECT_EQ(QFileInfo(target).size(), CAppendRecord::kMinOldLength - 1);
  EXPECT_EQ(RecordsIn(GetWorkDirectory()), QStringList{});
}

}  // namespace
