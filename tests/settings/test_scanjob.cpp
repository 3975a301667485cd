#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <QtEndian>

#include "platform/codepage.h"
#include "platform/safefile.h"
#include "platform/sharelock.h"
#include "settings/appstate.h"
#include "settings/scanjob.h"
#include "testsupport.h"

namespace {

const QString kDone = QStringLiteral("完了");
const QString kNotDone = QStringLiteral("未実施");

QByteArray JobFileBytes(const CcsvtempleteRec& tpl, const QByteArray& label, const QByteArray& text) {
  QByteArray out("PRM1");
  out += tpl.Image();
  char n[4];
  qToLittleEndian<qint32>(static_cast<qint32>(label.size()), n);
  out.append(n, 4);
  out += label;
  out += text;
  return out;
}

// A job set in `dir`: job file "job.prm", parameters "job.qz6", result list "job.csv".
struct JobSet {
  QString dir;
  QString job;
  QString base;
  explicit JobSet(const QString& name) : dir(MakeTestDir(name)) {
    job = dir + QStringLiteral("/job.prm");
    base = dir + QStringLiteral("/job.");
  }
  void Write(const CcsvtempleteRec& tpl, const QByteArray& label, const QByteArray& text, const QByteArray& result,
             const QString& resultExt = QStringLiteral("csv")) const {
    ASSERT_TRUE(WriteAll(job, JobFileBytes(tpl, label, text)));
    CScanParam param;
    param.resolution = 300;
    ASSERT_TRUE(param.SaveToFile(base + QStringLiteral("qz6")));
    ASSERT_TRUE(WriteAll(base + resultExt, result));
  }
};

QByteArray Sjis(const QString& text) { return cp932::Encode(text); }

}  // namespace

TEST(Scanjob, LoadsRowsAndWritesThemBackWithTheTrimmedLabel) {
  CAppStateScope app;
  JobSet set(QStringLiteral("scanjob1"));
  CcsvtempleteRec tpl;
  tpl.SetInt(CcsvtempleteRec::kOffSkipFirstRow, 1);
  const QByteArray text = Sjis(QStringLiteral(
      "番号,図面名\r\n,b,c\r\n\"x,y\",表\r\n[HEADERDATA_KL51]\r\n番号,図面名,備考\r\n"));
  set.Write(tpl, Sjis(QStringLiteral("ラベル,名前 \r\n")), text,
            Sjis(QStringLiteral("d1,%1,a\r\nd2,%1,b\r\n").arg(kNotDone)));
  QByteArray firstSave;
  {
    CScanjob job(set.job);
    ASSERT_TRUE(job.LocksHeld());
    EXPECT_EQ(job.m_label, QStringLiteral("ラベル,名前"));
    EXPECT_EQ(job.m_firstLine, QStringLiteral("番号,図面名"));
    ASSERT_EQ(job.m_jobRows.size(), 2);
    EXPECT_EQ(job.m_jobRows[0], (QStringList{"", "b", "c"}));
    EXPECT_EQ(job.m_jobRows[1], (QStringList{"x,y", QStringLiteral("表")}));
    EXPECT_EQ(job.m_columnTitles, (QStringList{QStringLiteral("番号"), QStringLiteral("図面名"), QStringLiteral("備考")}));
    EXPECT_EQ(job.Param().resolution, 300);
    EXPECT_EQ(job.GetCell(0, 1), QStringLiteral("d2"));
    EXPECT_EQ(job.GetCell(5, 0), QString());
    EXPECT_EQ(job.GetBaseName(), QStringLiteral("job"));
    // Nothing changed: the set stays as it was written.
    const QByteArray original = ReadAll(set.job);
    ASSERT_TRUE(job.Save());
    EXPECT_EQ(ReadAll(set.job), original);
    job.m_template.SetInt(CcsvtempleteRec::kOffJobRowFilter, 2);
    ASSERT_TRUE(job.Save());
    firstSave = ReadAll(set.job);
  }
  // The label is written without its line end, so the text part follows it at once. The
  // record's first four bytes, which readers ignore, name the form of the result list written.
  tpl.SetInt(CcsvtempleteRec::kOffJobRowFilter, 2);
  EXPECT_EQ(firstSave, JobFileBytes(tpl, Sjis(QStringLiteral("ラベル,名前")), text).replace(4, 4, QByteArray("csv\0", 4)));

  CScanjob again(set.job);
  ASSERT_TRUE(again.LocksHeld());
  EXPECT_EQ(again.m_jobRows.size(), 2);
  EXPECT_EQ(again.m_jobRows[0], (QStringList{"", "b", "c"}));
  EXPECT_EQ(again.m_firstLine, QStringLiteral("番号,図面名"));
}

TEST(Scanjob, ResultListSwitchesBetweenCsvAndDatOnlyOnceComplete) {
  CAppStateScope app;
  JobSet set(QStringLiteral("scanjob2"));
  set.Write(CcsvtempleteRec(), "L", "r1\r\nr2\r\n[HEADERDATA_KL51]\r\n",
            Sjis(QStringLiteral("a,%1,x\r\nb,%1,y,z,w\r\n").arg(kNotDone)));
  const QString csv = set.base + QStringLiteral("csv");
  const QString dat = set.base + QStringLiteral("dat");
  CScanjob job(set.job);
  ASSERT_TRUE(job.LocksHeld());
  EXPECT_EQ(job.IsAllDone(), 0);
  job.SetCell(1, 0, kDone);
  job.SetCell(1, 1, kDone);
  job.SetCell(9, 1, QStringLiteral("ignored"));
  ASSERT_TRUE(job.Save());
  EXPECT_FALSE(QFile::exists(csv));
  // Every line takes the cell count of the first row.
  EXPECT_EQ(ReadAll(dat), Sjis(QStringLiteral("a,%1,x\r\nb,%1,y\r\n").arg(kDone)));

  job.SetCell(1, 1, kNotDone);
  ASSERT_TRUE(job.Save());
  EXPECT_FALSE(QFile::exists(dat));
  EXPECT_TRUE(QFile::exists(csv));

  // A failed write leaves the complete old list and does not switch.
  job.SetCell(1, 1, kDone);
  const QByteArray before = ReadAll(csv);
  CAtomicFile::SetFaultAfterBytesForTests(0);
  EXPECT_FALSE(job.Save());
  CAtomicFile::SetFaultAfterBytesForTests(-1);
  EXPECT_EQ(ReadAll(csv), before);
  EXPECT_FALSE(QFile::exists(dat));
  EXPECT_TRUE(CShareLock::IsInUse(csv));
}

TEST(Scanjob, HeldSetIsRefusedToASecondOwner) {
  CAppStateScope app;
  JobSet set(QStringLiteral("scanjob3"));
  set.Write(CcsvtempleteRec(), "L", "r1\r\n[HEADERDATA_KL51]\r\n", Sjis(QStringLiteral("a,%1\r\n").arg(kNotDone)));
  auto first = std::make_unique<CScanjob>(set.job);
  ASSERT_TRUE(first->LocksHeld());
  for (const char* ext : {"prm", "qz6", "csv"}) EXPECT_TRUE(CShareLock::IsInUse(set.base + QLatin1String(ext))) << ext;
  {
    CScanjob second(set.job);
    EXPECT_FALSE(second.LocksHeld());
    EXPECT_TRUE(second.m_resultRows.isEmpty());
  }  // the refused object writes nothing
  first->SetCell(0, 0, QStringLiteral("kept"));
  first.reset();  // saves and releases
  CScanjob third(set.job);
  EXPECT_TRUE(third.LocksHeld());
  EXPECT_EQ(third.GetCell(0, 0), QStringLiteral("kept"));
}

TEST(Scanjob, MalformedSetsLoadNothingAndAreNeverWritten) {
  CAppStateScope app;
  CcsvtempleteRec badTemplate;
  badTemplate.SetInt(CcsvtempleteRec::kOffMagic, 0x12345678);
  const QByteArray good = JobFileBytes(CcsvtempleteRec(), "L", "r\r\n");
  QByteArray negative = good;
  qToLittleEndian<qint32>(-5, negative.data() + 6688);
  QByteArray huge = good;
  qToLittleEndian<qint32>(0x7FFFFFFF, huge.data() + 6688);
  QByteArray wrongMagic = good;
  wrongMagic[0] = 'X';
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"empty", QByteArray()},
      {"short", good.left(100)},
      {"wrong magic", wrongMagic},
      {"wrong template magic", JobFileBytes(badTemplate, "L", "r\r\n")},
      {"negative label length", negative},
      {"label longer than the file", huge},
  };
  for (const Case& c : cases) {
    JobSet set(QStringLiteral("scanjob4"));
    set.Write(CcsvtempleteRec(), "", "", Sjis(QStringLiteral("a,%1\r\n").arg(kNotDone)));
    ASSERT_TRUE(WriteAll(set.job, c.bytes));
    {
      CScanjob job(set.job);
      EXPECT_FALSE(job.LocksHeld()) << c.name;
      EXPECT_TRUE(job.m_jobRows.isEmpty()) << c.name;
    }
    EXPECT_EQ(ReadAll(set.job), c.bytes) << c.name;
  }
  // A set without a result list holds nothing either.
  JobSet set(QStringLiteral("scanjob5"));
  ASSERT_TRUE(WriteAll(set.job, good));
  CScanjob job(set.job);
  EXPECT_FALSE(job.LocksHeld());
  EXPECT_FALSE(CShareLock::IsInUse(set.job));
}

TEST(Scanjob, DefaultsAndBoundsOfTheSet) {
  CAppStateScope app;
  JobSet set(QStringLiteral("scanjob6"));
  // No title line; a save name from the result list that would leave the output folder.
  CcsvtempleteRec tpl;
  tpl.SetText(CcsvtempleteRec::kOffResultExt, 8, QStringLiteral(".att"));
  set.Write(tpl, "L", "r\r\n[HEADERDATA_KL51]\r\n",
            Sjis(QStringLiteral("../../etc/x,%1\r\ncon,%1\r\n").arg(kNotDone)), QStringLiteral("dat"));
  CScanjob job(set.job);
  ASSERT_TRUE(job.LocksHeld());
  ASSERT_EQ(job.m_columnTitles.size(), 256);
  EXPECT_EQ(job.m_columnTitles.first(), QStringLiteral("列1"));
  EXPECT_EQ(job.m_columnTitles.last(), QStringLiteral("列256"));
  EXPECT_EQ(job.GetCell(0, 0), QStringLiteral("etcx"));
  EXPECT_EQ(job.GetCell(0, 1), QStringLiteral("image-con"));
  // A folder the field cannot hold whole is refused; a cut path would name another folder.
  EXPECT_TRUE(job.SetOutputFolder(QString(259, u'a')));
  EXPECT_FALSE(job.SetOutputFolder(QString(300, u'b')));
  EXPECT_FALSE(job.SetOutputFolder(QStringLiteral("/home/jos\u00e9")));
  EXPECT_EQ(job.GetOutputFolder(), QString(259, u'a'));
  EXPECT_EQ(job.GetTemplateText(), QStringLiteral(".att"));
}

TEST(Scanjob, FormatsResultLinesFromTheTemplate) {
  CAppStateScope app;
  JobSet set(QStringLiteral("scanjob7"));
  CcsvtempleteRec tpl;
  // Positions 0, 1, 2 take columns 2, 0, 1; column 1 is not selected; column 2 gets texts
  // before and after.
  const int order[] = {2, 0, 1};
  for (int f = 0; f < 3; ++f) tpl.SetInt(CcsvtempleteRec::kOffResultColumnOrder + 4 * f, order[f]);
  tpl.SetInt(CcsvtempleteRec::kOffResultColumnSelected + 0, 1);
  tpl.SetInt(CcsvtempleteRec::kOffResultColumnSelected + 8, 1);
  tpl.SetInt(CcsvtempleteRec::kOffAppend, 1);
  tpl.SetInt(CcsvtempleteRec::kOffAppendColumn, 2);
  tpl.SetText(CcsvtempleteRec::kOffTextBefore, 64, QStringLiteral("<"));
  tpl.SetText(CcsvtempleteRec::kOffTextAfter, 64, QStringLiteral(">"));
  tpl.SetInt(CcsvtempleteRec::kOffOutputSavedName, 1);
  tpl.SetInt(CcsvtempleteRec::kOffOutputLabel, 1);
  struct Case {
    const char* separator;
    int position;
    QString line;
    QString sample;
  };
  const Case cases[] = {
      {",", 0, "name.tif,<c>,a\r\n", "H1,H2\r\nname,<c>,a"},
      {",", 1, "<c>,a,name.tif\r\n", "H1,H2\r\n<c>,a,name"},
      {"\t", 1, "<c>\ta\tname.tif\r\n", "H1<TAB>H2\r\n<c><TAB>a<TAB>name"},
  };
  for (const Case& c : cases) {
    tpl.SetText(CcsvtempleteRec::kOffSeparator, 8, QLatin1String(c.separator));
    tpl.SetInt(CcsvtempleteRec::kOffSavedNamePosition, c.position);
    const QByteArray row = QByteArray("a") + c.separator + "b" + c.separator + "c\r\n";
    set.Write(tpl, "H1,H2", row + "[HEADERDATA_KL51]\r\n", Sjis(QStringLiteral("name,%1\r\n").arg(kNotDone)));
    CScanjob job(set.job);
    ASSERT_TRUE(job.LocksHeld());
    const QString header = QStringLiteral("H1") + QLatin1String(c.separator) + QStringLiteral("H2\r\n");
    EXPECT_EQ(job.FormatResultLine(0, false), c.line) << c.separator << c.position;
    EXPECT_EQ(job.FormatResultLine(0, true), header + c.line);
    EXPECT_EQ(job.FormatResultText(), c.sample);
    EXPECT_EQ(job.FormatResultLine(1, false), QString());  // no such row
  }
  // A selected column the row lacks, and a missing result row, are taken as empty.
  tpl.SetText(CcsvtempleteRec::kOffSeparator, 8, QStringLiteral(","));
  tpl.SetInt(CcsvtempleteRec::kOffSavedNamePosition, 0);
  set.Write(tpl, "H", "a,b\r\nz,y,x\r\n[HEADERDATA_KL51]\r\n", Sjis(QStringLiteral("n,%1\r\n").arg(kNotDone)));
  CScanjob job(set.job);
  EXPECT_EQ(job.FormatResultLine(0, false), QStringLiteral("n.tif,<>,a\r\n"));
  EXPECT_EQ(job.FormatResultLine(1, false), QStringLiteral(".tif,<x>,z\r\n"));
}

TEST(Scanjob, DamagedJobFilesNeverCrashTheReaderOrTheFormatter) {
  CAppStateScope app;
  CcsvtempleteRec tpl;
  tpl.SetInt(CcsvtempleteRec::kOffOutputLabel, 1);
  tpl.SetInt(CcsvtempleteRec::kOffOutputSavedName, 1);
  const QByteArray good = JobFileBytes(tpl, "H1,H2", "a,b,c\r\n\"x,y\",z\r\n[HEADERDATA_KL51]\r\nt1,t2\r\n");
  QRandomGenerator random(9);
  JobSet set(QStringLiteral("scanjob8"));
  set.Write(tpl, "", "", Sjis(QStringLiteral("n,%1,q\r\n").arg(kNotDone)));
  for (int round = 0; round < 80; ++round) {
    QByteArray bytes = good;
    // Damage the template's column tables and switches, the label length or the text.
    for (int i = random.bounded(1, 12); i > 0; --i) {
      const int at = random.bounded(4 + CcsvtempleteRec::kOffResultColumnOrder, static_cast<int>(bytes.size()));
      bytes[at] = static_cast<char>(random.bounded(256));
    }
    if (random.bounded(4) == 0) bytes.truncate(random.bounded(static_cast<int>(bytes.size())));
    ASSERT_TRUE(WriteAll(set.job, bytes));
    CScanjob job(set.job);
    if (!job.LocksHeld()) continue;
    for (int row = -1; row < 3; ++row) job.FormatResultLine(row, true);
    job.FormatResultText();  // the destructor saves what was loaded
  }
}
