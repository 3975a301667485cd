// The scan settings view's rules without a window: free space, path lengths, saved log lines,
// name growth and renumbering, CSV names, format admission and the log menu's enable table.
#include <gtest/gtest.h>

#include <QDate>
#include <QDir>

#include "platform/removablemedia.h"
#include "scanui/scanprefrules.h"

namespace {

TEST(ScanPrefRules, FreeSpaceText) {
  EXPECT_EQ(FreeSpaceText(1048575), QStringLiteral("1.0"));
  EXPECT_EQ(FreeSpaceText(1048576), QStringLiteral("1"));
  EXPECT_EQ(FreeSpaceText(0), QStringLiteral("0.0"));
  EXPECT_EQ(FreeSpaceText(524288), QStringLiteral("0.5"));
  EXPECT_EQ(FreeSpaceText(quint64(5) * 1048576 + 1048575), QStringLiteral("5"));
  EXPECT_EQ(FreeSpaceText(quint64(3) << 40), QStringLiteral("3145728"));
}

TEST(ScanPrefRules, PathLengthsCountCodePageBytes) {
  const QString folder(200, u'f');
  EXPECT_EQ(FirstTooLongName(folder, {QString(51, u'n')}, 1), -1);  // 200 + 1 + 51 = 252
  EXPECT_EQ(FirstTooLongName(folder, {QString(10, u'a'), QString(52, u'n')}, 2), 1);
  // 表 is two bytes in the record's code page.
  EXPECT_EQ(FirstTooLongName(QString(100, u'表'), {QString(51, u'n')}, 1), -1);
  EXPECT_EQ(FirstTooLongName(QString(100, u'表'), {QString(26, u'表')}, 1), 0);
  // Rows beyond the names held count as empty names; only `count` rows are looked at.
  EXPECT_EQ(FirstTooLongName(folder, {QString(60, u'n')}, 0), -1);
  EXPECT_TRUE(SaveFolderFitsRecord(QString(259, u'a')));
  EXPECT_FALSE(SaveFolderFitsRecord(QString(130, u'表')));
  EXPECT_FALSE(SaveFolderFitsRecord(QStringLiteral("/data/\U0001F600")));
}

TEST(ScanPrefRules, SavedLogLines) {
  auto row = ParseSavedLogLine(QStringLiteral("0001,plan - page 3,A1,OK,A1,0.5,1x1\r\n"));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->fileName, QStringLiteral("plan"));
  EXPECT_EQ(row->pageNumber, 3);
  EXPECT_EQ(row->columns.size(), 7);
  EXPECT_EQ(row->columns.at(6), QStringLiteral("1x1"));
  EXPECT_TRUE(row->usableName);
  row = ParseSavedLogLine(QStringLiteral("0002,plan.tif,A1,OK,A1,,"));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->fileName, QStringLiteral("plan.tif"));
  EXPECT_EQ(row->pageNumber, 1);
  EXPECT_FALSE(ParseSavedLogLine(QStringLiteral("0003,plan.tif,A1,OK,A1,1")));
  EXPECT_FALSE(ParseSavedLogLine(QString()));
  for (const char* bad : {"../up.tif", "sub/x.tif", "a\\b.tif", ""}) {
    row = ParseSavedLogLine(QStringLiteral("1,%1,a,b,c,d,e").arg(QString::fromLatin1(bad)));
    ASSERT_TRUE(row) << bad;
    EXPECT_FALSE(row->usableName) << bad;
  }
}

TEST(ScanPrefRules, GrowingNames) {
  struct Case {
    const char* last;
    int count, newCount;
    QStringList expected;
  } cases[] = {
      {"image1211-0005", 5, 8, {"image1211-0006", "image1211-0007", "image1211-0008"}},
      {"abc", 1, 3, {"abc-0002", "abc-0003"}},
      {"plan-0007", 5, 7, {"plan-0008", "plan-0009"}},
      {"scan.pdf", 1, 3, {"scan.pdf-0002", "scan-0003"}},
      {"drawing-00x1", 2, 3, {"drawing-00x1-0002"}},  // "00x1" reads as 0: no number
      {"longname", 2, 3, {"longname-0002"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GrowNames(QString::fromUtf8(c.last), c.count, c.newCount), c.expected) << c.last;
}

TEST(ScanPrefRules, Renumbering) {
  EXPECT_EQ(RenumberedNames(QStringLiteral("site-0001.tif"), 3),
            (QStringList{"site-0001", "site-0002", "site-0003"}));
  EXPECT_EQ(RenumberedNames(QStringLiteral("a.b-0001.tif"), 2), (QStringList{"a.b-0001", "a.b-0002"}));
  EXPECT_EQ(RenumberedNames(QStringLiteral("plan"), 2), (QStringList{"plan-0001", "plan-0002"}));
  EXPECT_EQ(RenumberBase(QString(300, u'x')).size(), 251);
  EXPECT_EQ(NameRowLabel(0), QStringLiteral("0001  "));
  EXPECT_EQ(NameRowLabel(999), QStringLiteral("1000  "));
}

TEST(ScanPrefRules, CsvNames) {
  const QDate day(2026, 3, 7);
  struct Case {
    QStringList lines;
    int column;
    QStringList expected;
  } cases[] = {
      {{"plan", "", ""}, 1, {"plan", "plan-0002", "plan-0003"}},
      {{"", "", "x.tif"}, 1, {"image0307-0001", "image0307-0002", "x"}},
      {{"1,a.TIF", "2,b.pdf", "3,.xdw", "4,c.TIFF", "5,d.jpeg"}, 2, {"a", "b", "b-0002", "c", "d"}},
      {{"only one field"}, 3, {"only one field"}},
      {{"1,<bad>?.tif"}, 2, {"bad"}},
  };
  for (const Case& c : cases) EXPECT_EQ(NamesFromCsvLines(c.lines, c.column, day).names, c.expected) << c.lines.join('|').toStdString();
  QStringList many;
  for (int i = 0; i < 10005; ++i) many << QStringLiteral("n%1").arg(i);
  EXPECT_EQ(NamesFromCsvLines(many, 1, day).names.size(), 9999);
  QString field;
  EXPECT_EQ(FindTifColumn(QStringLiteral("no,a.TIF,b.tif"), &field), 2);
  EXPECT_EQ(field, QStringLiteral("a.TIF"));
  EXPECT_EQ(FindTifColumn(QStringLiteral(".tif,x.tiff"), nullptr), 0);
}

TEST(ScanPrefRules, FormatAdmission) {
  struct Case {
    int format, readMode, colorMode, multipage, decoderOk, refusal;
  } cases[] = {
      // JPEG in either copy-while-reading mode, whatever the colour and page settings.
      {2, 1, 4, 0, 0, 2062}, {2, 2, 4, 0, 0, 2062}, {2, 1, 0, 1, 0, 2062}, {2, 2, 0, 1, 0, 2062},
      {2, 0, 3, 0, 0, 2509}, {2, 0, 0, 0, 0, 2509}, {2, 0, 4, 1, 0, 2512},
      {2, 0, 5, 0, 0, 0},    {3, 0, 2, 0, 0, 2518}, {3, 0, 3, 0, 1, 0},     {3, 1, 2, 0, 0, 0},
      {3, 0, 4, 0, 0, 0},    {0, 2, 5, 1, 0, 0},    {1, 1, 2, 1, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatRefusal(c.format, {c.readMode, c.colorMode, c.multipage, c.decoderOk}), c.refusal)
        << c.format << " mode " << c.readMode << " colour " << c.colorMode;
}

TEST(ScanPrefRules, LogMenuEnables) {
  struct Case {
    const char* name;
    CLogMenuContext context;
    bool open, viewer, lpr, join;
  } cases[] = {
      {"nothing selected", {0, false, "", false, true, true, false}, false, false, false, false},
      {"first unusable", {2, false, "a.tif", false, true, true, false}, false, false, false, false},
      {"lpr off", {1, true, "a.pdf", false, false, false, false}, true, false, false, false},
      {"pdf", {1, true, "a.pdf", true, true, true, false}, false, true, true, false},
      {"tiff four letters", {1, true, "a.tiff", false, false, true, false}, true, false, false, false},
      {"xdw while scanning", {1, true, "a.xdw", true, false, true, false}, false, false, false, false},
      {"tif, join at end, scanning", {1, true, "a.TIF", true, false, true, true}, false, false, false, false},
      {"tif, no join, scanning", {1, true, "a.tif", true, false, true, false}, false, false, true, false},
      {"two rows", {2, true, "a.bmp", false, true, true, false}, true, true, true, true},
  };
  for (const Case& c : cases) {
    const CLogMenuState s = LogMenuState(c.context);
    EXPECT_EQ(s.openImage, c.open) << c.name;
    EXPECT_EQ(s.openViewer, c.viewer) << c.name;
    EXPECT_EQ(s.lprPrint, c.lpr) << c.name;
    EXPECT_EQ(s.toMultipage, c.join) << c.name;
  }
}

TEST(RemovableMedia, RefusesLargeRemovableAndUnreadyMedia) {
  struct Case {
    CVolumeInfo::Kind kind;
    qint64 total;
    int refusal;
  } cases[] = {
      {CVolumeInfo::Kind::Fixed, -1, 0},
      {CVolumeInfo::Kind::Removable, 8LL << 30, 2515},
      {CVolumeInfo::Kind::Removable, 1457664, 0},
      {CVolumeInfo::Kind::Removable, 1500001, 2515},
      {CVolumeInfo::Kind::Removable, -1, 2516},
      {CVolumeInfo::Kind::CdRom, 700LL << 20, 2515},
  };
  for (const Case& c : cases) {
    SetVolumeInfoReader([&](const QString&) { return CVolumeInfo{c.kind, QStringLiteral("/media/card"), c.total}; });
    QString arg;
    EXPECT_EQ(CheckRemovableSaveFolder(QStringLiteral("/media/card/scans"), &arg), c.refusal) << c.total;
    EXPECT_EQ(arg, c.refusal == 2516 ? QStringLiteral("/media/card") : QString());
  }
  SetVolumeInfoReader({});
  // The system's reader: the sandbox is on a fixed volume.
  EXPECT_EQ(CheckRemovableSaveFolder(QDir::tempPath()), 0);
}

}  // namespace
