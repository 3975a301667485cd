#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "platform/codepage.h"
#include "settings/csvfields.h"
#include "settings/textfile.h"
#include "settings/tokenizer.h"
#include "testsupport.h"

namespace {

// Reads every line of `bytes` the way readers loop: while ReadString answers 1.
QStringList LinesOf(const QByteArray& bytes, int* lastResult = nullptr) {
  const QString path = MakeTestDir("lines") + "/f.txt";
  WriteAll(path, bytes);
  CLFStdioFile file;
  EXPECT_TRUE(file.Open(path));
  QStringList lines;
  QByteArray line;
  int r;
  while ((r = file.ReadString(line)) == 1) lines << QString::fromLatin1(line);
  if (lastResult) *lastResult = r;
  return lines;
}

QStringList Split(const QString& line) {
  QStringList fields;
  SplitCsvLine(line, fields);
  return fields;
}

}  // namespace

TEST(TextReader, TakesCrLfAndCrLfAsLineEnds) {
  struct Case { QByteArray bytes; QStringList lines; };
  const Case cases[] = {
      {QByteArray("a\r\nb\rc\nd"), {"a", "b", "c", "d"}},
      {QByteArray("x,y"), {"x,y"}},
      {QByteArray("x\r\n"), {"x"}},
      {QByteArray("a\n\nb"), {"a"}},  // an empty line stops the loop
      {QByteArray("a\r\r\nb"), {"a"}},
      {QByteArray(""), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(LinesOf(c.bytes), c.lines) << c.bytes.toStdString();
}

TEST(TextReader, DecodesCodePage932AndServesRawReads) {
  const QString path = MakeTestDir("cp932") + "/names.csv";
  WriteAll(path, cp932::Encode(QStringLiteral("表,ソ\r\n")) + QByteArray("\x01\x02\x03", 3));
  CLFStdioFile file;
  ASSERT_TRUE(file.Open(path));
  EXPECT_EQ(file.GetBufferLength(), 10u);
  QString line;
  EXPECT_EQ(file.ReadString(line), 1);
  EXPECT_EQ(line, QStringLiteral("表,ソ"));
  char raw[4] = {};
  EXPECT_EQ(file.Read(raw, 4), 0);  // only three bytes remain: nothing is copied
  EXPECT_EQ(file.Read(raw, 3), 3);
  EXPECT_EQ(QByteArray(raw, 3), QByteArray("\x01\x02\x03", 3));
  file.SeekInBuffer(-3, 1);
  EXPECT_EQ(file.Read(raw, 1), 1);
  EXPECT_EQ(raw[0], '\x01');
  file.SeekInBuffer(-100, 1);  // stays inside the buffer
  EXPECT_EQ(file.Read(raw, 2), 2);
  EXPECT_EQ(QByteArray(raw, 2), cp932::Encode(QStringLiteral("表")));

  // Nothing to read, or nothing with an end.
  for (const QString& bad : {path + ".none", QString("/dev/zero"), QFileInfo(path).absolutePath()}) {
    CLFStdioFile other;
    EXPECT_FALSE(other.Open(bad)) << bad.toStdString();
    EXPECT_EQ(other.GetBufferLength(), 0u);
  }
}

TEST(StringParser, FollowsTheSplitRule) {
  struct Case { QString line; SplitSpec split; QStringList fields; };
  const SplitSpec plain{',', 0, 0, 0, 0, 0};
  const Case cases[] = {
      {"", plain, {}},
      {"a,,b", plain, {"a", "", "b"}},
      {"a,b,", plain, {"a", "b", ""}},
      {"a,b,", {',', 0, 0, 0, 1, 0}, {"a", "b"}},
      {"a,,,b", {',', 0, 0, 1, 0, 0}, {"a", "b"}},
      {"a,,,", {',', 0, 0, 1, 0, 0}, {"a", ""}},
      {"\"x,y\",z", {',', '"', 0, 0, 0, 0}, {"x,y", "z"}},
      {"a\"b,c\"d", {',', '"', 0, 0, 0, 1}, {"a\"b,c\"d"}},
      {"\"a\"\"b\",c", {',', '"', 0, 0, 0, 0}, {"a\"b", "c"}},
      {"a\\,b\\\\\"c,d\"", {',', '"', '\\', 0, 0, 0}, {"a", "b\\c,d"}},
      {"a\\\"b,c", {',', '"', '\\', 0, 0, 0}, {"a\"b", "c"}},
      {"表\\,ソ", {',', 0, 0, 0, 0, 0}, {"表\\", "ソ"}},
  };
  for (const auto& c : cases) {
    CStringParser parser;
    EXPECT_EQ(parser.Parse(c.line, c.split), c.fields.size()) << c.line.toStdString();
    EXPECT_EQ(parser.Fields(), c.fields) << c.line.toStdString();
  }
  // A new split drops the fields of the last one.
  CStringParser parser;
  parser.Parse("a,b,c", plain);
  EXPECT_EQ(parser.Parse("d", plain), 1);
  EXPECT_EQ(parser.GetField(0), "d");
  EXPECT_EQ(parser.GetField(1), "");
}

TEST(Tokenizer, CutsAtTheSeparator) {
  CToken words("a b c");
  QStringList tokens;
  while (words.HasMoreTokens()) tokens << words.GetNextToken();
  EXPECT_EQ(tokens, QStringList({"a", "b", "c"}));

  CToken single("abc");
  EXPECT_EQ(single.HasMoreTokens(), 0);
  EXPECT_EQ(single.GetNextToken(), "");
  EXPECT_EQ(single.GetNextToken(), "abc");

  // Only the first character of a longer separator is dropped.
  CToken quoted("x \"a b\" \"c\"");
  quoted.SetSeparator(" \"");
  QStringList parts;
  while (quoted.HasMoreTokens()) parts << quoted.GetNextToken();
  EXPECT_EQ(parts, QStringList({"x", "\"a b\"", "\"c\""}));
}

TEST(CsvFields, SplitsCsvAndTsvLines) {
  struct Case { QString line; QStringList fields; int count; };
  const Case cases[] = {
      {"a,,b", {"a", "", "b"}, 3},
      {"a,b,", {"a", "b", ""}, 3},
      {"a\t\tb", {"a", "", "b"}, 3},
      {"a,b\tc", {"a,b", "c"}, 2},
      {"\"x,y\",z", {"x,y", "z"}, 2},
      {"\"\",z", {"", "z"}, 2},
      {",,", {"", "", ""}, 3},
      {"表,ソ", {"表", "ソ"}, 2},
      {"", {}, 0},
      // The final separator is tested before the quote pairs go when counting, after when splitting.
      {"a,\"\"", {"a", ""}, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Split(c.line), c.fields) << c.line.toStdString();
    EXPECT_EQ(CountCsvFields(c.line), c.count) << c.line.toStdString();
  }
  // The array is appended to; at most 256 fields are used.
  QStringList fields{"kept"};
  SplitCsvLine(QString(300, u','), fields);
  EXPECT_EQ(fields.size(), 1 + kMaxCsvFields);
  EXPECT_EQ(fields.first(), "kept");
  EXPECT_EQ(CountCsvFields(QString(300, u',')), kMaxCsvFields);
}

TEST(CsvFields, PreparesFieldsForQuoting) {
  struct Case { QString in; QString out; int quote; };
  const Case cases[] = {{"\"", "\"\"", 1}, {"abc", "abc", 0}, {"a,b", "a,b", 1}, {"a\tb", "a\tb", 1},
                        {"a\"b\"", "a\"\"b\"\"", 1}};
  for (const auto& c : cases) {
    QString field = c.in;
    EXPECT_EQ(PrepareCsvField(field), c.quote) << c.in.toStdString();
    EXPECT_EQ(field, c.out);
  }
}

TEST(CsvFields, ReadsColumnCountsAndResultLists) {
  const QString dir = MakeTestDir("csvfiles");
  struct Case { QByteArray bytes; int columns; int allDone; };
  const Case cases[] = {
      {cp932::Encode("a.tif,完了,x\r\nb.tif,完了,y\r\n"), 3, 1},
      {cp932::Encode("a.tif,完了\r\nb.tif,未実施\r\n"), 2, 0},
      {cp932::Encode("a.tif\r\n"), 1, 0},  // fewer than two fields
      {cp932::Encode("a.tif,完了\r\n\r\nb.tif,未実施\r\n"), 2, 1},  // reading stops at the empty line
      {QByteArray(), 0, 1},
      // The second field, however the line splits: quoted commas, tabs, an empty first field.
      {cp932::Encode("\"a,b.tif\",完了\r\nc.tif,\"完了\"\r\n"), 2, 1},
      {cp932::Encode("a.tif\t完了\tx,y\r\n,完了\r\nb.tif,完了,\r\n"), 3, 1},
      {cp932::Encode("a.tif,完了\r\nb.tif,,完了\r\n"), 2, 0},
      {cp932::Encode("a.tif,完了 ,x\r\n"), 3, 0},
      {cp932::Encode("a.tif\t完了,x\r\n"), 2, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    const QString path = QString("%1/list%2.csv").arg(dir).arg(n++);
    WriteAll(path, c.bytes);
    EXPECT_EQ(CountCsvFileColumns("  " + path + " "), c.columns) << n;
    EXPECT_EQ(IsResultListAllDone(path), c.allDone) << n;
  }
  EXPECT_EQ(CountCsvFileColumns(dir + "/missing.csv"), 0);
  EXPECT_EQ(IsResultListAllDone(dir + "/missing.csv"), 0);
}
