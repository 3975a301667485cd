#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <deque>

#include "platform/codepage.h"
#include "platform/safefile.h"
#include "platform/sharelock.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/csvwizarddata.h"
#include "settings/datafolders.h"
#include "settings/scanparam.h"
#include "testsupport.h"

namespace {

using R = CcsvtempleteRec;

int32_t IntAt(const QByteArray& bytes, int offset) { return qFromLittleEndian<int32_t>(bytes.constData() + offset); }

QByteArray Sjis(const QString& text) { return cp932::Encode(text); }

class ScriptedQuestions : public IProgressSetQuestions {
 public:
  std::deque<int> answers;
  std::deque<QString> names;
  QStringList asked;
  int AskOverwrite(const QString& message) override {
    asked.append(message);
    if (answers.empty()) return IDCANCEL;
    const int a = answers.front();
    answers.pop_front();
    return a;
  }
  bool AskNewName(QString* name) override {
    if (names.empty()) return false;
    *name = names.front();
    names.pop_front();
    return true;
  }
};

class CsvWizardData : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUIServices(&m_ui);
    QDir(GetTemplateFolder()).removeRecursively();
    QDir(GetInProgressFolder()).removeRecursively();
    QDir(GetLabelFolder()).removeRecursively();
  }
  void TearDown() override {
    CAtomicFile::SetFaultAfterBytesForTests(-1);
    SetUIServices(nullptr);
  }
  QStringList ShownTexts() const {
    QStringList texts;
    for (const auto& m : m_ui.Messages()) texts.append(m.text);
    return texts;
  }
  CScriptedUIServices m_ui;
};

// The record a wizard writes holds each setting at its offset, and a job record differs from a
// template only in the join string and the template name.
TEST_F(CsvWizardData, RecordImageHoldsEveryFieldAtItsOffset) {
  const QByteArray fresh = R().Image();
  ASSERT_EQ(fresh.size(), 6684);
  EXPECT_EQ(fresh.mid(4, 4), QByteArray("\x30\x35\x4C\x4B", 4));
  EXPECT_EQ(IntAt(fresh, 8), 1);
  for (int base : {R::kOffFileNameColumnOrder, R::kOffProgressColumnOrder, R::kOffResultColumnOrder})
    for (int p : {0, 1, 255}) EXPECT_EQ(IntAt(fresh, base + 4 * p), p);
  for (int off : {6156, 6160, 6164, 6168}) EXPECT_EQ(IntAt(fresh, off), 1) << off;
  EXPECT_EQ(fresh.mid(6172), QByteArray(6684 - 6172, '\0'));

  CCSVWizardData data;
  data.m_bGenerateResultFile = 0;
  data.m_bOutputSaveName = 0;
  data.m_bOutputLabel = 0;
  data.m_bResultFilePerScanFile = 0;
  data.m_nLabelFormat = 3;
  data.m_strJoinString = QStringLiteral("_");
  data.m_strResultExt = QStringLiteral(".att");
  data.m_strSeparator = QStringLiteral("\t");
  data.m_bSkipFirstRow = 1;
  data.m_bAutoFileName = 1;
  data.m_nSaveNamePosition = 1;
  data.m_nAppendColumn = 7;
  data.m_bAppendText = 1;
  data.m_strTextBefore = QStringLiteral("前");
  data.m_strTextAfter = QString(70, u'a');  // cut to the field
  data.m_fileNameColumnOrder[0] = 5;
  data.m_fileNameColumnSelect[5] = 1;
  data.m_progressColumnOrder[1] = 9;
  data.m_progressColumnSelect[9] = 1;
  data.m_resultColumnOrder[2] = 11;
  data.m_resultColumnSelect[11] = 1;
  const QByteArray job = data.MakeJobRecord().Image();
  const struct {
    int offset;
    int32_t value;
  } ints[] = {{12, 5},     {1036 + 20, 1}, {2060 + 4, 9}, {3084 + 36, 1}, {4108 + 8, 11}, {5132 + 44, 1},
              {6156, 0},   {6160, 0},      {6164, 0},     {6168, 0},      {6172, 3},      {6264, 0},
              {6268, 0},   {6272, 1},      {6276, 0},     {6280, 1},      {6284, 1},      {6288, 7},
              {6292, 1}};
  for (const auto& c : ints) EXPECT_EQ(IntAt(job, c.offset), c.value) << c.offset;
  EXPECT_EQ(job.mid(6176, 8), QByteArray("_\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(job.mid(6184, 8), QByteArray(".att\0\0\0\0", 8));
  EXPECT_EQ(job.mid(6192, 8), QByteArray("\t\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(job.mid(6200, 64), QByteArray(64, '\0'));
  EXPECT_EQ(job.mid(6296, 3), Sjis(QStringLiteral("前")) + '\0');
  EXPECT_EQ(job.mid(6360, 64), QByteArray(63, 'a') + '\0');
  EXPECT_EQ(job.mid(6424), QByteArray(260, '\0'));

  ASSERT_EQ(data.SaveTemplate(QStringLiteral("表の型"), 0), 1);
  const QByteArray tpl = ReadAll(GetTemplateFolder() + QStringLiteral("0001.tpl"));
  EXPECT_EQ(tpl.mid(6176, 8), QByteArray(8, '\0'));
  EXPECT_EQ(tpl.mid(6200, 7), Sjis(QStringLiteral("表の型")) + '\0');
  EXPECT_EQ(tpl.mid(12, 6164), job.mid(12, 6164));
  EXPECT_EQ(ReadTemplateName(GetTemplateFolder() + QStringLiteral("0001.tpl")), QStringLiteral("表の型"));
}

TEST_F(CsvWizardData, TemplatesRoundTripTitlesAndTakeTheNextFreeNumber) {
  CCSVWizardData data;
  data.m_columnNames[0] = QStringLiteral("表");
  data.m_columnNames[1] = QStringLiteral("～");
  data.m_columnNames[2] = QStringLiteral("a,b");
  data.m_columnNames[3] = QStringLiteral("a\"b");
  data.m_columnNames[4] = QStringLiteral("x\ty");
  data.m_columnNames[5] = QString();
  data.m_progressColumnOrder[0] = 2;
  data.m_progressColumnOrder[2] = 0;
  data.m_progressColumnSelect[2] = 1;
  data.m_nAppendColumn = 4;
  ASSERT_EQ(data.SaveTemplate(QStringLiteral("one"), 0), 1);
  // Titles are stored encoded, each followed by a comma.
  const QByteArray bytes = ReadAll(GetTemplateFolder() + QStringLiteral("0001.tpl"));
  const int32_t n = IntAt(bytes, 6684);
  ASSERT_EQ(bytes.size(), 6688 + n);
  EXPECT_TRUE(bytes.mid(6688).startsWith(Sjis(QStringLiteral("表,～,\"a,b\",\"a\"\"b\",\"x\ty\",,列7,"))));
  EXPECT_TRUE(bytes.endsWith(Sjis(QStringLiteral("列256,"))));

  WriteAll(GetTemplateFolder() + QStringLiteral("0005.tpl"), bytes);
  EXPECT_EQ(data.SaveTemplate(QStringLiteral("two"), 0), 1);
  EXPECT_TRUE(QFile::exists(GetTemplateFolder() + QStringLiteral("0006.tpl")));
  WriteAll(GetTemplateFolder() + QStringLiteral("9999.tpl"), bytes);
  EXPECT_EQ(data.SaveTemplate(QStringLiteral("three"), 0), 1);
  EXPECT_TRUE(QFile::exists(GetTemplateFolder() + QStringLiteral("10000.tpl")));

  CCSVWizardData loaded;
  loaded.m_csvLines = {QStringLiteral("a,b,c")};
  loaded.ReadFolderLists();
  // In name order: 0001, 0005, 0006, 10000, 9999.
  ASSERT_EQ(loaded.m_templateNames, (QStringList{"one", "one", "two", "three", "one"}));
  EXPECT_EQ(loaded.IsTemplateNameFree(QStringLiteral("two")), 0);
  EXPECT_EQ(loaded.IsTemplateNameFree(QStringLiteral("Two")), 1);
  ASSERT_TRUE(loaded.LoadTemplate(0));
  EXPECT_TRUE(ShownTexts().isEmpty());
  for (int i = 0; i < 6; ++i) EXPECT_EQ(loaded.m_columnNames[i], data.m_columnNames[i]) << i;
  EXPECT_EQ(loaded.m_columnNames[255], QStringLiteral("列256"));
  EXPECT_EQ(loaded.m_progressColumnOrder, data.m_progressColumnOrder);
  EXPECT_EQ(loaded.m_progressColumnSelect, data.m_progressColumnSelect);
  EXPECT_EQ(loaded.m_nAppendColumn, 4);
  EXPECT_FALSE(loaded.LoadTemplate(5));
  EXPECT_FALSE(loaded.LoadTemplate(-1));

  // Replacing writes the new file, then removes the old one of that name from disk and lists.
  ASSERT_EQ(loaded.SaveTemplate(QStringLiteral("two"), 1), 1);
  EXPECT_FALSE(QFile::exists(GetTemplateFolder() + QStringLiteral("0006.tpl")));
  EXPECT_TRUE(QFile::exists(GetTemplateFolder() + QStringLiteral("10001.tpl")));
  EXPECT_EQ(loaded.m_templateNames, (QStringList{"one", "one", "three", "one"}));
  // Numbers past 9999 count too: no template is ever written over another.
  EXPECT_EQ(ReadTemplateName(GetTemplateFolder() + QStringLiteral("10000.tpl")), QStringLiteral("three"));
  // However many digits the numbers have.
  WriteAll(GetTemplateFolder() + QStringLiteral("999999999.tpl"), bytes);
  WriteAll(GetTemplateFolder() + QStringLiteral("1000000000.tpl"), bytes);
  QString written;
  ASSERT_EQ(loaded.SaveTemplate(QStringLiteral("four"), 0, &written), 1);
  EXPECT_EQ(written, GetTemplateFolder() + QStringLiteral("1000000001.tpl"));
  EXPECT_EQ(ReadTemplateName(written), QStringLiteral("four"));
  EXPECT_EQ(ReadTemplateName(GetTemplateFolder() + QStringLiteral("1000000000.tpl")), QStringLiteral("one"));
}

TEST_F(CsvWizardData, ReplaceFailingHalfWayKeepsTheOldTemplate) {
  CCSVWizardData data;
  ASSERT_EQ(data.SaveTemplate(QStringLiteral("keep"), 0), 1);
  data.ReadFolderLists();
  CAtomicFile::SetFaultAfterBytesForTests(100);
  EXPECT_EQ(data.SaveTemplate(QStringLiteral("keep"), 1), 0);
  ASSERT_EQ(ShownTexts().size(), 1u);
  EXPECT_TRUE(ShownTexts().first().startsWith(QStringLiteral("テンプレートの保存に失敗しました。\n")));
  EXPECT_EQ(QDir(GetTemplateFolder()).entryList(QDir::Files), QStringList{"0001.tpl"});
  EXPECT_EQ(data.m_templateNames, QStringList{"keep"});
}

TEST_F(CsvWizardData, DamagedTemplatesAreRefusedAndChangeNothing) {
  CCSVWizardData writer;
  ASSERT_EQ(writer.SaveTemplate(QStringLiteral("t"), 0), 1);
  const QString path = GetTemplateFolder() + QStringLiteral("0001.tpl");
  const QByteArray good = ReadAll(path);
  const auto patched = [&](int offset, int32_t value) {
    QByteArray b = good;
    qToLittleEndian<int32_t>(value, b.data() + offset);
    return b;
  };
  const auto text = [&](int offset, const QByteArray& field) {
    QByteArray b = good;
    b.replace(offset, 8, field.leftJustified(8, '\0'));
    return b;
  };
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"bad magic", patched(4, 0x12345678)},
      {"cut inside the record", good.left(3000)},
      {"cut inside the titles", good.left(good.size() - 10)},
      {"titles length -1", patched(6684, -1)},
      {"titles length huge", patched(6684, 0x7FFFFFFF)},
      {"order entry 999", patched(R::kOffResultColumnOrder + 8, 999)},
      {"order entry repeated", patched(R::kOffProgressColumnOrder + 8, 1)},
      {"order moves an instruction column out", patched(R::kOffFileNameColumnOrder, 200)},
      {"selection 2", patched(R::kOffFileNameColumnSelect + 4, 2)},
      {"append column 256", patched(R::kOffAppendColumn, 256)},
      {"label format without label files", patched(R::kOffLabelFormat, 1)},
      {"name position 7", patched(R::kOffSavedNamePosition, 7)},
      {"too few titles", good.left(6684) + QByteArray("\x03\0\0\0a,b", 7)},
      // Result extensions that would lead out of the output folder or onto another file.
      {"extension /../e2", text(R::kOffResultExt, QByteArray("/../e2"))},
      {"extension ..", text(R::kOffResultExt, QByteArray(".."))},
      {"extension without its dot", text(R::kOffResultExt, QByteArray("att"))},
      {"extension with a control character", text(R::kOffResultExt, QByteArray(".a\x01"))},
      {"extension with an undecodable byte", text(R::kOffResultExt, QByteArray(".a\xA0"))},
      {"extension of an output", text(R::kOffResultExt, QByteArray(".TIF"))},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteAll(path, c.bytes));
    CCSVWizardData data;
    data.m_csvLines = {QStringLiteral("a,b,c")};
    data.m_templateFiles = {path};
    data.m_nAppendColumn = 9;
    data.m_columnNames[0] = QStringLiteral("mine");
    m_ui.Clear();
    EXPECT_FALSE(data.LoadTemplate(0)) << c.what;
    ASSERT_EQ(ShownTexts().size(), 1u) << c.what;
    EXPECT_TRUE(ShownTexts().first().startsWith(QStringLiteral("テンプレートファイルの読み込みに失敗しました。"))) << c.what;
    if (QByteArray(c.what).startsWith("extension")) EXPECT_EQ(ShownTexts().first(), LoadStringRes(3022) + LoadStringRes(3026));
    EXPECT_EQ(data.m_nAppendColumn, 9) << c.what;
    EXPECT_EQ(data.m_columnNames[0], QStringLiteral("mine")) << c.what;
  }
  // A held file cannot be opened: no message, no name.
  ASSERT_TRUE(WriteAll(path, good));
  CShareLock hold;
  ASSERT_TRUE(hold.Acquire(path));
  m_ui.Clear();
  EXPECT_EQ(ReadTemplateName(path), QString());
  EXPECT_TRUE(ShownTexts().isEmpty());
}

class ProgressSet : public CsvWizardData {
 protected:
  QString Folder() const { return GetInProgressFolder(); }
  QByteArray Read(const QString& name) const { return ReadAll(Folder() + name); }
  // A wizard that carries columns 2 and 0 (in that order) and names jobs from columns 1 and 0.
  CCSVWizardData Wizard(const QStringList& lines) {
    CCSVWizardData data;
    data.m_csvLines = lines;
    data.m_strProgressFileName = QStringLiteral("order.csv");
    data.m_strJoinString = QStringLiteral("-");
    data.m_fileNameColumnOrder[0] = 1;
    data.m_fileNameColumnOrder[1] = 0;
    data.m_fileNameColumnSelect[0] = data.m_fileNameColumnSelect[1] = 1;
    data.m_progressColumnOrder[0] = 2;
    data.m_progressColumnOrder[2] = 0;
    data.m_progressColumnSelect[2] = data.m_progressColumnSelect[0] = 1;
    data.m_columnNames[0] = QStringLiteral("番号");
    data.m_columnNames[2] = QStringLiteral("a,b");
    return data;
  }
  ScriptedQuestions m_questions;
};

TEST_F(ProgressSet, WritesTheThreeFilesByteForByte) {
  const QByteArray label = Sjis(QStringLiteral(",,番号,名前\r\nignored\r\n"));
  ASSERT_TRUE(QDir().mkpath(GetLabelFolder()));
  ASSERT_TRUE(WriteAll(GetLabelFolder() + QStringLiteral("l.txt"), label));
  for (const QString s : {QStringLiteral(","), QStringLiteral("\t")}) {
    const auto sep = [&](QString text) { return text.replace(u'|', s); };
    const QStringList lines{sep(QStringLiteral("1|表|\"x,～\"")), sep(QStringLiteral("2|b c|q"))};
    CCSVWizardData data = Wizard(lines);
    data.ReadFolderLists();
    QDir(Folder()).removeRecursively();
    ASSERT_EQ(data.WriteProgressFileSet(m_questions), 1);
    QByteArray job("PRM1");
    job += data.MakeJobRecord().Image();
    const QByteArray labelLine = Sjis(sep(QStringLiteral("番号|名前")));
    job += QByteArray(1, char(labelLine.size() + 2)) + QByteArray(3, '\0') + labelLine + "\r\n";
    job += Sjis(lines[0] + QStringLiteral("\r\n") + lines[1] + QStringLiteral("\r\n"));
    job += Sjis(QStringLiteral("[HEADERDATA_KL51]\r\n\"a,b\",番号,\r\n"));
    EXPECT_EQ(Read(QStringLiteral("order.prm")), job);
    EXPECT_EQ(cp932::Decode(Read(QStringLiteral("order.csv"))),
              sep(QStringLiteral("表-1|未実施|\"x,～\"|1\r\nb c-2|未実施|q|2\r\n")))
        << "separator " << s.toStdString();
    EXPECT_EQ(Read(QStringLiteral("order.qz6")).size(), 1828);
  }
  EXPECT_TRUE(m_questions.asked.isEmpty());
}

TEST_F(ProgressSet, SkipsTheHeadingAndNumbersGeneratedNames) {
  CCSVWizardData data = Wizard({QStringLiteral("no,name,x"), QStringLiteral("1,a,x"), QStringLiteral("2,b,x")});
  data.m_bSkipFirstRow = 1;
  data.m_bAutoFileName = 1;
  data.m_strAutoNamePrefix = QStringLiteral("image12311059");
  data.m_progressColumnSelect.fill(0);
  ASSERT_EQ(data.WriteProgressFileSet(m_questions), 1);
  EXPECT_EQ(cp932::Decode(Read(QStringLiteral("order.csv"))),
            QStringLiteral("image12311059-0001,未実施\r\nimage12311059-0002,未実施\r\n"));
  EXPECT_TRUE(Read(QStringLiteral("order.prm")).endsWith("[HEADERDATA_KL51]\r\n\r\n"));
  EXPECT_TRUE(Read(QStringLiteral("order.prm")).contains("no,name,x\r\n1,a,x\r\n"));
}

TEST_F(ProgressSet, AnExistingSetIsOverwrittenRenamedOrKept) {
  CCSVWizardData data = Wizard({QStringLiteral("1,a,x")});
  ASSERT_EQ(data.WriteProgressFileSet(m_questions), 1);
  const QByteArray first = Read(QStringLiteral("order.csv"));
  ASSERT_TRUE(WriteAll(Folder() + QStringLiteral("order.dat"), "old"));

  // Cancel writes nothing.
  data.m_csvLines = {QStringLiteral("9,z,x")};
  EXPECT_EQ(data.WriteProgressFileSet(m_questions), 0);
  ASSERT_EQ(m_questions.asked.size(), 1);
  EXPECT_EQ(m_questions.asked[0], QStringLiteral("同名のスキャン進捗情報ファイルがすでにあります。上書きしますか？\norder"));
  EXPECT_EQ(Read(QStringLiteral("order.csv")), first);

  // A set another owner holds is not overwritten: 3024, then the question again.
  {
    CShareLock hold;
    ASSERT_TRUE(hold.Acquire(Folder() + QStringLiteral("order.prm")));
    m_questions.answers = {5, IDCANCEL};
    EXPECT_EQ(data.WriteProgressFileSet(m_questions), 0);
    ASSERT_EQ(ShownTexts().size(), 1u);
    EXPECT_EQ(ShownTexts()[0], QStringLiteral("指定したスキャン進捗情報ファイルは現在使用中のため上書き保存できません。"));
    EXPECT_EQ(Read(QStringLiteral("order.csv")), first);
  }

  // Save as: x.y.z (given as x.y by the dialog) names the set x; an invalid name is refused
  // and asked for again.
  EXPECT_EQ(ProgressSetTitleFromName(QStringLiteral("x.y.z")), QStringLiteral("x"));
  EXPECT_EQ(ProgressSetTitleFromName(QStringLiteral("x.txt")), QStringLiteral("x"));
  m_questions.answers = {IDOK, IDOK};
  m_questions.names = {QStringLiteral("a:b"), QStringLiteral("x.y")};
  m_ui.Clear();
  ASSERT_EQ(data.WriteProgressFileSet(m_questions), 1);
  EXPECT_EQ(data.m_strProgressFileName, QStringLiteral("x.csv"));
  EXPECT_EQ(ShownTexts().size(), 1u);  // the forbidden character
  for (const char* ext : {"x.csv", "x.prm", "x.qz6"}) EXPECT_TRUE(QFile::exists(Folder() + QLatin1String(ext))) << ext;

  // A failing write keeps the old set whole.
  data.m_strProgressFileName = QStringLiteral("order.csv");
  m_questions.answers = {5};
  CAtomicFile::SetFaultAfterBytesForTests(10);
  m_ui.Clear();
  EXPECT_EQ(data.WriteProgressFileSet(m_questions), 0);
  ASSERT_EQ(ShownTexts().size(), 1u);
  EXPECT_TRUE(ShownTexts()[0].startsWith(QStringLiteral("スキャン進捗情報ファイルの保存に失敗しました。\n")));
  EXPECT_EQ(Read(QStringLiteral("order.csv")), first);
  EXPECT_EQ(Read(QStringLiteral("order.dat")), QByteArray("old"));
  CAtomicFile::SetFaultAfterBytesForTests(-1);

  // Overwrite replaces the set and drops its finished result list.
  m_questions.answers = {5};
  ASSERT_EQ(data.WriteProgressFileSet(m_questions), 1);
  EXPECT_EQ(cp932::Decode(Read(QStringLiteral("order.csv"))), QStringLiteral("z-9,未実施,x,9\r\n"));
  EXPECT_FALSE(QFile::exists(Folder() + QStringLiteral("order.dat")));
}

TEST_F(ProgressSet, SetNamesComeFromTheTitleWhateverTheExtension) {
  CCSVWizardData data = Wizard({QStringLiteral("1,a,x")});
  data.m_strProgressFileName = QStringLiteral("list.text");
  ASSERT_EQ(data.WriteProgressFileSet(m_questions), 1);
  EXPECT_EQ(QDir(Folder()).entryList(QDir::Files), (QStringList{"list.csv", "list.prm", "list.qz6"}));
}

}  // namespace
