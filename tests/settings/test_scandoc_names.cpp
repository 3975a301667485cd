#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/profile.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/appstate.h"
#include "settings/filenames.h"
#include "settings/scandocfile.h"
#include "settings/textfile.h"
#include "testsupport.h"

namespace {

const QDate kMarch15(2026, 3, 15);

QStringList Numbered(const QString& base, int from, int count, const QString& prefix = QString()) {
  QStringList out;
  for (int i = 0; i < count; ++i) out.append(prefix + base + QStringLiteral("-%1").arg(from + i, 4, 10, QLatin1Char('0')));
  return out;
}

// Reads the name lines of a document made of a block and `lines`, for `nameCount` rows.
void ReadLines(tagScanParam& param, int nameCount, const QByteArray& lines) {
  const QString path = MakeTestDir(QStringLiteral("names")) + QStringLiteral("/doc.qz6");
  param.nameCount = nameCount;
  ASSERT_TRUE(WriteAll(path, param.SaveBlock() + lines));
  CLFStdioFile in;
  ASSERT_TRUE(in.Open(path));
  in.SeekInBuffer(tagScanParam::kBlockSize, 0);
  ReadDocumentNameLines(in, param, kMarch15);
}

struct CsvRun {
  CScriptedUIServices ui;
  int chooserCalls = 0;
  int chooserAnswer = IDOK;
  int chooserColumn = 1;
  int chooserFirstRow = 1;
  CsvColumnChooser Chooser() {
    return [this](const QStringList&, int& column, int& firstRow) {
      ++chooserCalls;
      EXPECT_EQ(column, 1);
      column = chooserColumn;
      firstRow = chooserFirstRow;
      return chooserAnswer;
    };
  }
  // Runs the CSV step for a document of `nameCount` rows with the given option value.
  void Run(CScanParam& param, const QByteArray& csv, int option, int nameCount = 4) {
    SetUIServices(&ui);
    EXPECT_TRUE(CProfile::WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("openPrefWithCSVoption"), option));
    const QString path = MakeTestDir(QStringLiteral("csvnames")) + QStringLiteral("/doc.csv");
    ASSERT_TRUE(WriteAll(path, csv));
    param.nameCount = nameCount;
    MakeNewDocumentNames(param, kMarch15);
    ReadNamesFromCsv(path, param, kMarch15, Chooser());
  }
};

}  // namespace

TEST(ScanDocNames, NewDocumentNamesAreDated) {
  CAppStateScope app;
  CScanParam param;
  MakeNewDocumentNames(param, kMarch15);
  ASSERT_EQ(param.fileNames.size(), 1000);
  EXPECT_EQ(param.fileNames.first(), QStringLiteral("image0315-0001"));
  EXPECT_EQ(param.fileNames.last(), QStringLiteral("image0315-1000"));
  EXPECT_EQ(param.secondNames, QStringList(1000, QStringLiteral("mimage0315")));
}

TEST(ScanDocNames, DocumentLinesAndTheRowsAFileLacks) {
  CAppStateScope app;
  struct Case {
    const char* name;
    int nameCount;
    QByteArray lines;
    QStringList files;
    QStringList seconds;
  };
  const Case cases[] = {
      {"no lines", 3, "", Numbered("image0315", 2, 3), Numbered("image0315", 2, 3, "m")},
      {"continues the last line", 5, "a,b\r\nc\r\ndrawing.tif,x\r\n",
       QStringList{"a", "c", "drawing.tif"} + Numbered("drawing", 2, 2),
       QStringList{"b", "mimage0315", "x"} + Numbered("drawing", 2, 2, "m")},
      {"more lines than rows", 1, "a,b\r\nc,d\r\n", {"a"}, {"b"}},
      // Only ASCII blanks end a line's names: a full-width blank (81 40) is part of the name.
      {"full-width blank", 1, "a\x81\x40,b\x81\x40 \t\r\n", {"a\u3000"}, {"b\u3000"}},
      // Names read from a file obey the file-name rules; so does a base made from a raw line.
      {"hostile", 4, "..\\x,/etc/y\r\ncon,c:lpt1\r\nab,c.d\r\n",
       QStringList{"x", "image-con", "ab"} + Numbered("abc", 2, 1),
       QStringList{"etcy", "clpt1", "c.d"} + Numbered("abc", 2, 1, "m")},
  };
  for (const Case& c : cases) {
    CScanParam param;
    ReadLines(param, c.nameCount, c.lines);
    EXPECT_EQ(param.fileNames, c.files) << c.name;
    EXPECT_EQ(param.secondNames, c.seconds) << c.name;
  }
}

TEST(ScanDocNames, FileIsTheBlockAndOneCp932LinePerRow) {
  CAppStateScope app;
  CScanParam param;
  param.nameCount = 2;
  param.fileNames = {QStringLiteral("表ソ"), QStringLiteral("b")};
  param.secondNames = {QStringLiteral("m～"), QString()};
  QByteArray bytes;
  ASSERT_TRUE(FormatScanDocFile(param, bytes));
  EXPECT_EQ(bytes, param.SaveBlock() + QByteArray("\x95\x5C\x83\x5C,m\x81\x60\r\nb,\r\n"));
  EXPECT_EQ(bytes.size(), 1828 + (4 + 1 + 3 + 2) + (1 + 1 + 0 + 2));

  param.nameCount = 3;  // more rows than names: refused, nothing produced
  QByteArray untouched("x");
  EXPECT_FALSE(FormatScanDocFile(param, untouched));
  EXPECT_EQ(untouched, QByteArray("x"));

  // A name code page 932 cannot carry would come back as another name: refused as well.
  param.nameCount = 2;
  param.secondNames[1] = QStringLiteral("jos\u00e9");
  EXPECT_FALSE(FormatScanDocFile(param, untouched));
  EXPECT_EQ(untouched, QByteArray("x"));
}

TEST(ScanDocNames, CsvColumnFromTheQuestionTheOptionOrTheDialog) {
  CAppStateScope app;
  const QByteArray planCsv = "A,plan.TIF,B\r\nC,two.tiff,D\r\nE,th/ree.pdf\r\n";
  {
    CsvRun run;  // the question names column 2; Yes takes it, first line included
    run.ui.PushAnswer(IDYES);
    CScanParam param;
    run.Run(param, planCsv, 0, 3);
    ASSERT_FALSE(run.ui.Messages().empty());
    EXPECT_EQ(run.ui.Messages()[0].text,
              QStringLiteral("2列目に plan.TIF を見つけました。\nこの列をファイル名指定とみなしてよろしいですか。"));
    EXPECT_EQ(run.chooserCalls, 0);
    EXPECT_EQ(param.fileNames, (QStringList{"plan", "two", "three"}));
    EXPECT_EQ(param.secondNames, QStringList(3, QStringLiteral("mimage0315")));
    EXPECT_EQ(param.nameCount, 3);
  }
  {
    CsvRun run;  // No: the dialog chooses column 3 from the second line on; too few names
    run.ui.PushAnswer(IDNO);
    run.chooserColumn = 3;
    run.chooserFirstRow = 2;
    CScanParam param;
    run.Run(param, planCsv, 0, 4);
    EXPECT_EQ(run.chooserCalls, 1);
    // The third line has two fields: its whole line is the name.
    EXPECT_EQ(param.fileNames, (QStringList{"D", "Ethree", "Ethree-0002", "Ethree-0003"}));
    ASSERT_EQ(run.ui.Messages().size(), 2u);
    EXPECT_TRUE(run.ui.Messages()[1].text.endsWith(QStringLiteral("doc.csv はファイル名が 2 までしかないため、以降は連番でファイル名を生成しました。")));
  }
  {
    CsvRun run;  // option 12 acts as 9, and 9 beyond the three fields as 0: question, dialog
    run.ui.PushAnswer(IDNO);
    run.chooserAnswer = IDCANCEL;
    CScanParam param;
    run.Run(param, planCsv, 12, 4);
    EXPECT_EQ(run.chooserCalls, 1);
    EXPECT_EQ(param.fileNames, Numbered("image0315", 1, 4));  // Cancel keeps the document's names
    EXPECT_EQ(param.nameCount, 4);
  }
  {
    CsvRun run;  // the option picks column 1 without asking; blank lines continue the last name
    CScanParam param;
    run.Run(param, "a.tif\r\n\r\n\r\nb\r\n\r\n", 1, 10);
    EXPECT_TRUE(run.ui.Messages().empty());
    EXPECT_EQ(param.fileNames, (QStringList{"a", "a-0002", "a-0003", "b", "b-0002"}));
    EXPECT_EQ(param.nameCount, 5);
  }
}

TEST(ScanDocNames, CsvNamesAreSafeAndGoWhereMultipageWantsThem) {
  CAppStateScope app;
  {
    CsvRun run;
    CScanParam param;
    param.multipage = 1;
    run.Run(param, "..\\x\r\n../y\r\n/etc/z\r\ncon\r\n", 1, 4);
    EXPECT_EQ(param.secondNames, (QStringList{"x", "y", "etcz", "image-con"}));
    EXPECT_EQ(param.fileNames, Numbered("image0315", 1, 4));
  }
  {
    CsvRun run;  // an empty file leaves the names alone
    CScanParam param;
    run.Run(param, "", 0, 2);
    EXPECT_EQ(param.fileNames, Numbered("image0315", 1, 2));
    EXPECT_EQ(run.chooserCalls, 0);
  }
}

// Hostile names from a document's name lines and from a CSV list: each becomes a bare name
// inside the output folder, never one cut short by a control character, never the folder or
// its parent, never one made from a byte the file could not decode, and never a hidden one
// (a leading dot hides the saved page from file managers and globs).
TEST(ScanDocNames, HostileNamesBecomeBareNames) {
  CAppStateScope app;
  // A name refused as a whole becomes the name of an empty text, which is dated today.
  const QString dated = DatedImageBase(QDate::currentDate());
  struct Case { QByteArray raw; QString name; };
  const Case cases[] = {
      {QByteArray("victim.tif\0x", 12), "victim.tifx"},
      {"..", dated},
      {".", dated},
      {"../../e2", "e2"},
      {"../../etc/passwd", "etcpasswd"},
      {". .x", "x"},
      {"a\x01\x1f\x7f" "b", "ab"},
      {"\x81", dated},          // a lead byte alone
      {"x\xA0y", dated},        // no character of the code page
      {"\t..\t", dated},
  };
  QByteArray lines, csv;
  for (const Case& c : cases) {
    lines += c.raw + ',' + c.raw + "\r\n";
    csv += c.raw + "\r\n";
  }
  tagScanParam param;
  ReadLines(param, int(std::size(cases)), lines);
  CsvRun run;
  CScanParam fromCsv;
  run.Run(fromCsv, csv, 1, int(std::size(cases)));
  ASSERT_EQ(param.fileNames.size(), qsizetype(std::size(cases)));
  ASSERT_EQ(fromCsv.fileNames.size(), qsizetype(std::size(cases)));
  for (int i = 0; i < int(std::size(cases)); ++i) {
    SCOPED_TRACE(cases[i].raw.toHex().constData());
    EXPECT_EQ(param.fileNames[i], cases[i].name);
    EXPECT_EQ(param.secondNames[i], cases[i].name);
    EXPECT_EQ(fromCsv.fileNames[i], cases[i].name);
    for (const QString& name : {param.fileNames[i], fromCsv.fileNames[i]}) {
      EXPECT_TRUE(IsPathInFolder(QStringLiteral("/out"), QStringLiteral("/out/") + name + QStringLiteral(".tif")));
      EXPECT_FALSE(name.startsWith(u'.'));
    }
  }
}

// Names longer than a file name can hold are cut between characters, and the operator is told
// once for the whole list.
TEST(ScanDocNames, CsvNamesCutToFitAreReportedOnce) {
  CAppStateScope app;
  const QString longName = QStringLiteral("a") + QString(100, QChar(0x8868));  // 表: 3 bytes of UTF-8
  const QString otherLong = QString(90, QChar(0x30BD));                          // ソ
  CsvRun run;
  CScanParam param;
  run.Run(param, cp932::Encode(longName + QStringLiteral(".tif\r\nshort\r\n") + otherLong + QStringLiteral("\r\n")), 1, 3);
  ASSERT_EQ(param.fileNames.size(), 3);
  // 1 + 79 x 3 bytes; an 80th character would pass 240 bytes.
  EXPECT_EQ(param.fileNames[0], QStringLiteral("a") + QString(79, QChar(0x8868)));
  EXPECT_EQ(param.fileNames[1], QStringLiteral("short"));
  EXPECT_EQ(param.fileNames[2], QString(80, QChar(0x30BD)));
  ASSERT_EQ(run.ui.Messages().size(), 1u);
  EXPECT_EQ(run.ui.Messages()[0].text, LoadStringRes(1018));
}

// Names of 236 to 243 bytes before their extension: the extension goes before the cut, and a
// cut is told once, never when no name was cut.
TEST(ScanDocNames, CsvNamesLoseTheirExtensionBeforeTheCut) {
  CAppStateScope app;
  for (const int longest : {240, 243}) {
    SCOPED_TRACE(longest);
    QByteArray csv;
    QStringList expected;
    for (int bytes = 236; bytes <= longest; ++bytes) {
      for (const char* ext : {".tif", ".pdf", ".tiff"}) {
        csv += QByteArray(bytes, 'a') + ext + "\r\n";
        expected << QString(std::min(bytes, 240), u'a');
      }
    }
    CsvRun run;
    CScanParam param;
    run.Run(param, csv, 1, int(expected.size()));
    EXPECT_EQ(param.fileNames, expected);
    EXPECT_EQ(run.ui.Messages().size(), longest > 240 ? 1u : 0u);
    for (const auto& m : run.ui.Messages()) EXPECT_EQ(m.text, LoadStringRes(1018));
  }
}
