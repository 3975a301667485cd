// Whole scans through the simulated scanner with the per-page workflow: named output files in
// each format, the scan log, the end of the names, refused and failed saves, multi-page files
// that grow page by page, and the LPR copies of a page.

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "imagefiles/imaginghelper.h"
#include "imagefiles/pdfwriter.h"
#include "imagefiles/tiffappend.h"
#include "imagefiles/xdwdecoder.h"
#include "ordinaryuser.h"
#include "otherprocesshold.h"
#include "standins/xdw/xdwapi.h"
#include "platform/codepage.h"
#include "platform/profile.h"
#include "platform/safefile.h"
#include "scan/lprdistribution.h"
#include "scan/markedsheets.h"
#include "scan/multipagejoin.h"
#include "pageworktestsupport.h"
#include "pdffixtures.h"
#include "resourcelimits.h"
#include "tiffpeers.h"

namespace {

class PageWork : public ScanBench {
 protected:
  void SetUp() override {
    ScanBench::SetUp();
    dir = MakeTestDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    UseInstallationWithTools(Path(QStringLiteral("install")));
    XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(BinDir() + QStringLiteral("/libxdwapi.so"));
    out = Path(QStringLiteral("out"));
    QDir().mkpath(out);
    CScanParam& p = m_view.m_param;
    UseSmallPages(p, out);
    Names({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // Keep each page as it was read, to compare with what was written.
    m_view.m_beforeWork = [this](CUSBKORVEL& s) { m_read << ReadAll(s.m_strPageFile); };
  }
  void TearDown() override {
    XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(QString());
    SetTiffAppendFaultForTests(-1);
    SetPdfAppendFaultForTests(-1);
    ScanBench::TearDown();
  }
  QString Path(const QString& name) const { return dir + u'/' + name; }
  QString Out(const QString& name) const { return out + u'/' + name; }
  // The next case of a table: a quiet device and an empty log, boxes and output folder `folder`.
  void StartCaseIn(const QString& folder) {
    out = folder;
    daisim::Reset();
    m_read.clear();
    m_view.m_port.m_rows.clear();
    m_ui.Clear();
    m_view.m_param.SetOutputFolder(out);
  }
  // Run by the superuser: makes `folder` a shared folder of the ordinary user's (mode 0777, no
  // sticky bit) holding `files`, the superuser's, which that user may not write.
  static void MakeSharedFolderWith(const QString& folder, const QStringList& files) {
    ASSERT_TRUE(MakeOrdinaryUsersFolder(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    for (const QString& name : files) {
      const QString file = folder + u'/' + name;
      ASSERT_TRUE(WriteAll(file, "root's page"));
      ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    }
  }
  void Names(const QStringList& names, const QStringList& second = {}) {
    CScanParam& p = m_view.m_param;
    p.fileNames = names;
    p.secondNames = second.isEmpty() ? names : second;
    p.nameCount = int(names.size());
    p.currentRow = 0;
  }
  // One run over `sheets` sheets; returns the session's serial-limit flag.
  int Scan(int sheets) { return RunWorkflowScan(App(), m_clock, m_view, sheets); }
  QStringList ResultColumn() const {
    QStringList out;
    for (const QStringList& r : m_view.m_port.m_rows) out << r.value(3);
    return out;
  }
  static bool Peer(const QString& program, const QStringList& args, QString* output = nullptr) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000)) return false;
    if (output) *output = QString::fromUtf8(p.readAllStandardOutput());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }

  static int XdwPageCount(const QString& path) {
    XDWCONVERTER::CXDWDecoder dec;
    XdwDocumentInfoRec info{};
    info.size = sizeof info;
    int encrypted = 0;
    return dec.GetDocumentInformation(&info, &encrypted, path) ? info.pages : -1;
  }

  CWorkflowOwner m_view;
  QList<QByteArray> m_read;
  QString dir, out;
};

TEST_F(PageWork, ThreeSheetsGiveThreeNamedGroup4FilesAndThreeLogRows) {
  EXPECT_EQ(Scan(3), 1);  // the third name was the last
  EXPECT_EQ(Shown(), QStringList{});
  EXPECT_EQ(m_view.m_toFront, 3);  // the main window comes forward for each page saved
  for (int i = 0; i < 3; ++i) {
    const QString file = Out(QStringList{"a.tif", "b.tif", "c.tif"}[i]);
    ASSERT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    EXPECT_EQ(TiffInfoField(file, QStringLiteral("Compression Scheme")), QStringList{QStringLiteral("CCITT Group 4")});
    EXPECT_EQ(ReadAll(file), m_read[i]);  // bilevel pages are copied as read
  }
  ASSERT_EQ(m_view.m_port.m_rows.size(), 3);
  EXPECT_EQ(m_view.m_port.m_rows[0].mid(0, 2), (QStringList{"0001", "a.tif"}));
  EXPECT_EQ(ResultColumn(), QStringList(3, Text(228)));
  EXPECT_EQ(m_view.m_port.m_log.m_scanLogEntries.back().firstPath, Out(QStringLiteral("c.tif")));
  // The names ran out: the next run starts at the last name.
  EXPECT_EQ(m_view.m_param.currentRow, 2);
  EXPECT_EQ(m_view.m_kl5.back(), 0);
  // Nothing of the run stays in the work folder, and no output stays held.
  EXPECT_EQ(QDir(GetWorkDirectory()).entryList(QDir::Files), QStringList{});
  EXPECT_FALSE(CShareLock::IsInUse(Out(QStringLiteral("a.tif"))));
}

TEST_F(PageWork, TwoNamesForThreeSheetsEndTheRunAfterTheSecond) {
  Names({QStringLiteral("a"), QStringLiteral("b")});
  EXPECT_EQ(Scan(3), 1);
  EXPECT_EQ(QDir(out).entryList(QDir::Files), (QStringList{"a.tif", "b.tif"}));
  EXPECT_EQ(daisim::SheetsLeft(), 1);
  // The next run starts at the last name, in the row box as in the settings.
  EXPECT_EQ(m_view.m_param.currentRow, 1);
  EXPECT_EQ(m_view.m_port.m_startNumber, QStringLiteral("2"));
}

TEST_F(PageWork, EachColourModeAndFormatWritesItsFile) {
  struct Case {
    int colorMode, format, grayCompression;
    const char* file;
    const char* check;  // "copy", a tiffinfo compression, "pdf", "jpeg", "xdw"
  } cases[] = {
      {0, 0, 3, "a.tif", "copy"},
      {2, 0, 3, "a.tif", "copy"},  // red-black pages are copied too
      {4, 0, 2, "a.tif", "LZW"},
      {4, 0, 0, "a.tif", "None"},
      {5, 0, 3, "a.tif", "JPEG"},
      {0, 1, 3, "a.pdf", "pdf"},
      {4, 1, 3, "a.pdf", "pdf"},
      {5, 2, 3, "a.jpg", "jpeg"},
      {0, 3, 3, "a.xdw", "xdw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " mode " + std::to_string(c.colorMode));
    daisim::Reset();
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    m_read.clear();
    m_view.m_port.m_rows.clear();
    m_ui.Clear();
    m_view.m_param.colorMode = c.colorMode;
    m_view.m_param.outputFormat = c.format;
    App().m_nTiffCompressionGray = c.grayCompression;
    Names({QStringLiteral("a")});
    Scan(1);
    EXPECT_EQ(Shown(), QStringList{});
    const QString file = Out(QLatin1String(c.file));
    ASSERT_TRUE(QFileInfo::exists(file));
    const QString check = QLatin1String(c.check);
    if (check == QLatin1String("copy")) EXPECT_EQ(ReadAll(file), m_read.value(0));
    else if (check == QLatin1String("pdf")) EXPECT_TRUE(Peer(QStringLiteral("qpdf"), {QStringLiteral("--check"), file}));
    else if (check == QLatin1String("jpeg")) EXPECT_EQ(IsJpegImageFile(file), 1);
    else if (check == QLatin1String("xdw")) EXPECT_EQ(XdwPageCount(file), 1);
    else EXPECT_TRUE(TiffInfoField(file, QStringLiteral("Compression Scheme")).value(0).startsWith(check));
    EXPECT_EQ(ResultColumn(), QStringList{Text(228)});
  }
}

TEST_F(PageWork, RefusedOverwriteKeepsTheFileLogsTheCancelAndGoesOn) {
  WriteAll(Out(QStringLiteral("a.tif")), "old");
  m_ui.PushAnswer(IDNO);
  Scan(2);
  EXPECT_EQ(Shown().value(0), FormatStringRes(2120, Out(QStringLiteral("a.tif"))));
  EXPECT_EQ(ReadAll(Out(QStringLiteral("a.tif"))), "old");
  EXPECT_EQ(ResultColumn(), (QStringList{Text(232), Text(228)}));
  EXPECT_TRUE(QFileInfo::exists(Out(QStringLiteral("b.tif"))));
}

// An ordinary user's run of four sheets into a shared folder (mode 0777, no sticky bit) where
// another user's write-protected file has the second sheet's name, with single-page and with
// multi-page output: that sheet is refused once, with the message that names the write
// permission and no question about replacing, and logged as not saved; the run takes the next
// name, so the first, third and fourth sheets are saved under their own names; the file stays
// byte for byte.
TEST_F(PageWork, AFileTheUserMayNotWriteCostsOnlyTheSheetThatMeetsIt) {
  const char* const kShared = "PELLARO6_SHARED_FOLDER";
  const struct {
    const char* folder;
    int multipage;
    const char* protectedFile;  // root's, at the second sheet's output name
    QStringList expected;       // the folder afterwards
  } cases[] = {
      {"single", 0, "b.tif", {"a.tif", "b.tif", "c.tif", "d.tif"}},
      {"multi", 1, "q.tif", {"p.tif", "q.tif", "r.tif"}},
  };
  if (!IsOrdinaryUser()) {
    const QString why = WhyNoOrdinaryUser();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    const QString shared = Path(QStringLiteral("shared"));
    for (const auto& c : cases)
      ASSERT_NO_FATAL_FAILURE(MakeSharedFolderWith(shared + u'/' + QLatin1String(c.folder), {QLatin1String(c.protectedFile)}));
    ASSERT_TRUE(MakeOrdinaryUsersFolder(shared));
    RunCurrentTestAsOrdinaryUser(QLatin1String(kShared), shared, Path(QStringLiteral("home")));
    for (const auto& c : cases) {
      SCOPED_TRACE(c.folder);
      const QString folder = shared + u'/' + QLatin1String(c.folder);
      const QString file = folder + u'/' + QLatin1String(c.protectedFile);
      EXPECT_EQ(ReadAll(file), "root's page");
      EXPECT_EQ(QFileInfo(file).ownerId(), 0u);
      EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), c.expected);
    }
    return;
  }
  const QString shared = qEnvironmentVariable(kShared);
  ASSERT_FALSE(shared.isEmpty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    StartCaseIn(shared + u'/' + QLatin1String(c.folder));
    m_ui.PushAnswer(IDYES);  // to a question about replacing, were one asked
    m_view.m_param.multipage = c.multipage;
    Names({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")},
          {QStringLiteral("p"), QStringLiteral("q"), QStringLiteral("r"), QStringLiteral("r")});
    EXPECT_EQ(Scan(4), 1);  // the fourth name was the last
    EXPECT_EQ(daisim::SheetsLeft(), 0);
    EXPECT_EQ(Shown(), QStringList{Text(1010)});
    EXPECT_EQ(ResultColumn(), (QStringList{Text(228), Text(232), Text(228), Text(228)}));
    ASSERT_EQ(m_view.m_port.m_rows.size(), 4);
    EXPECT_TRUE(m_view.m_port.m_rows[1].value(1).startsWith(QLatin1String(c.protectedFile)));
    EXPECT_EQ(ReadAll(Out(QLatin1String(c.protectedFile))), "root's page");
    ASSERT_EQ(m_read.size(), 4);
    if (c.multipage) {
      EXPECT_EQ(GetImagePageCount(Out(QStringLiteral("p.tif"))), 1);
      EXPECT_EQ(GetImagePageCount(Out(QStringLiteral("r.tif"))), 2);
    } else {
      for (int i : {0, 2, 3}) EXPECT_EQ(ReadAll(Out(QStringList{"a.tif", "b.tif", "c.tif", "d.tif"}[i])), m_read[i]) << i;
    }
  }
}

// An ordinary user's run of six sheets into a shared folder where another user's write-protected
// files have the second and fifth names, with single-page and with multi-page output, and the
// same run with no such files: once the run has stopped, the start number, the row the document
// keeps and the save name shown all stand at the seventh name, the first the run did not use,
// and the next run's first page takes it.
TEST_F(PageWork, AfterRefusedSheetsTheNextRunStartsAtTheFirstNameNotUsed) {
  const char* const kShared = "PELLARO6_SHARED_FOLDER";
  QStringList first, second;
  for (int i = 1; i <= 10; ++i) {
    first << QStringLiteral("plan-%1").arg(i, 4, 10, QLatin1Char('0'));
    second << QStringLiteral("bound-%1").arg(i, 4, 10, QLatin1Char('0'));
  }
  const struct {
    const char* folder;
    int multipage;
    QList<int> protectedRows;  // root's files at these rows' output names
  } cases[] = {
      {"single", 0, {1, 4}},
      {"multi", 1, {1, 4}},
      {"unrefused", 0, {}},
  };
  auto fileOf = [&](int multipage, int row) { return (multipage ? second : first)[row] + QStringLiteral(".tif"); };
  if (!IsOrdinaryUser()) {
    const QString why = WhyNoOrdinaryUser();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    const QString shared = Path(QStringLiteral("shared"));
    for (const auto& c : cases) {
      QStringList files;
      for (int row : c.protectedRows) files << fileOf(c.multipage, row);
      ASSERT_NO_FATAL_FAILURE(MakeSharedFolderWith(shared + u'/' + QLatin1String(c.folder), files));
    }
    ASSERT_TRUE(MakeOrdinaryUsersFolder(shared));
    RunCurrentTestAsOrdinaryUser(QLatin1String(kShared), shared, Path(QStringLiteral("home")));
    for (const auto& c : cases) {
      SCOPED_TRACE(c.folder);
      const QString folder = shared + u'/' + QLatin1String(c.folder);
      QStringList expected;
      for (int row = 0; row < 7; ++row) expected << fileOf(c.multipage, row);
      EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), expected);
      for (int row : c.protectedRows) EXPECT_EQ(ReadAll(folder + u'/' + fileOf(c.multipage, row)), "root's page");
    }
    return;
  }
  const QString shared = qEnvironmentVariable(kShared);
  ASSERT_FALSE(shared.isEmpty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    StartCaseIn(shared + u'/' + QLatin1String(c.folder));
    m_view.m_param.multipage = c.multipage;
    Names(first, second);
    EXPECT_EQ(Scan(6), 0);
    EXPECT_EQ(daisim::SheetsLeft(), 0);
    QStringList results(6, Text(228)), boxes;
    for (int row : c.protectedRows) results[row] = Text(232), boxes << Text(1010);
    EXPECT_EQ(ResultColumn(), results);
    EXPECT_EQ(Shown(), boxes);

    const QString seventh = (c.multipage ? second : first)[6];
    EXPECT_EQ(m_view.m_param.currentRow, 6);
    EXPECT_EQ(m_view.m_port.m_startNumber, QStringLiteral("7"));
    EXPECT_EQ(m_view.m_port.m_saveName, seventh);

    // The next run starts where the box says, as a start from the view does.
    m_view.m_port.m_rows.clear();
    m_view.m_param.currentRow = m_view.m_port.m_startNumber.toInt() - 1;
    Scan(1);
    ASSERT_EQ(m_view.m_port.m_rows.size(), 1);
    const QStringList row = m_view.m_port.m_rows[0];
    EXPECT_EQ(row.value(0), QStringLiteral("0007"));
    EXPECT_TRUE(row.value(1).startsWith(seventh + QStringLiteral(".tif"))) << row.value(1).toStdString();
    EXPECT_EQ(ResultColumn(), QStringList{Text(228)});
    EXPECT_EQ(m_view.m_port.m_startNumber, QStringLiteral("8"));
  }
}

// An ordinary user's scan into folders the user may write but not list, the user's own 0300
// one and another user's 0733 drop folder: nothing stays there but the pages (no probe of the
// folder's writability), and the pages get the permissions of an ordinary write, 0644 under
// umask 022, so that those who share the folder can read them.
TEST_F(PageWork, AScanIntoAFolderTheUserMayNotListLeavesOnlyPagesOthersCanRead) {
  const char* const kDrops = "PELLARO6_DROP_FOLDERS";
  if (!IsOrdinaryUser()) {
    const QString why = WhyNoOrdinaryUser();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    const QString own = Path(QStringLiteral("own")), shared = Path(QStringLiteral("shared"));
    RunInDropFolders(QLatin1String(kDrops), own, shared, Path(QStringLiteral("home")));
    for (const QString& folder : {own, shared}) {
      SCOPED_TRACE(folder.toStdString());
      const QStringList pages = {QStringLiteral("a.tif"), QStringLiteral("b.tif"), QStringLiteral("c.tif")};
      EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), pages);
      for (const QString& page : pages) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(folder + u'/' + page).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode_t(0644)) << page.toStdString();
      }
    }
    return;
  }
  for (const QString& folder : qEnvironmentVariable(kDrops).split(u':')) {
    SCOPED_TRACE(folder.toStdString());
    out = folder;
    m_view.m_param.SetOutputFolder(out);
    m_view.m_param.currentRow = 0;
    EXPECT_EQ(Scan(3), 1);
    EXPECT_EQ(Shown(), QStringList{});
  }
}

TEST_F(PageWork, FailedReencodingIsStateElevenWithoutLogRowAndKeepsTheOldFile) {
  UseInstallationWithTools(Path(QStringLiteral("empty")));
  QFile::remove(Path(QStringLiteral("empty/tools/qz3conv")));  // the program cannot be started
  m_view.m_param.colorMode = 4;
  WriteAll(Out(QStringLiteral("a.tif")), "old");
  Scan(1);
  EXPECT_EQ(Shown(), (QStringList{FormatStringRes(2120, Out(QStringLiteral("a.tif"))), Text(2021)}));
  EXPECT_EQ(ReadAll(Out(QStringLiteral("a.tif"))), "old");
  EXPECT_TRUE(m_view.m_port.m_rows.isEmpty());
  EXPECT_EQ(m_view.m_param.currentRow, 0);  // the name is kept
  EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{"a.tif"});
}

TEST_F(PageWork, MultipageTiffGrowsInPlaceAndAFailedAppendLeavesItAsItWas) {
  // A three-page target: the five new pages come behind the old ones, which stay unchanged.
  std::vector<RefPage> old;
  for (int i = 0; i < 3; ++i) {
    RefPage p = RefPage::Make(64, 20, 1, 1, PHOTOMETRIC_MINISWHITE);
    p.compression = COMPRESSION_CCITTFAX4;
    for (size_t k = 0; k < p.data.size(); ++k) p.data[k] = uint8_t(k * (i + 3));
    old.push_back(p);
  }
  const QString target = Out(QStringLiteral("plan.tif"));
  ASSERT_TRUE(WriteRefTiff(target, old));
  const QByteArray before = ReadAll(target);
  m_view.m_param.multipage = 1;
  Names(QStringList(5, QStringLiteral("x")), QStringList(5, QStringLiteral("plan")));
  Scan(5);
  EXPECT_EQ(Shown(), QStringList{});
  EXPECT_EQ(GetImagePageCount(target), 8);
  EXPECT_TRUE(ReadAll(target).startsWith(before.left(before.size() - 16)));  // old data and directories kept
  EXPECT_TRUE(TiffInfo(target).contains(QStringLiteral("Image Width: 413")));
  for (int i = 0; i < 3; ++i) {
    RefPage page;
    ASSERT_TRUE(ReadRefTiff(target, i, page));
    EXPECT_EQ(page.data, old[size_t(i)].data);
  }
  // Each row gives the page's number in the grown file.
  ASSERT_EQ(m_view.m_port.m_rows.size(), 5);
  for (int k = 0; k < 5; ++k)
    EXPECT_TRUE(m_view.m_port.m_rows[k].value(1).endsWith(QStringLiteral("plan.tif - page %1").arg(4 + k)));

  // A failure in the middle of the next append: the file is byte for byte as before.
  const QByteArray eight = ReadAll(target);
  SetTiffAppendFaultForTests(0);
  m_ui.Clear();
  m_view.m_port.m_rows.clear();
  Names({QStringLiteral("x")}, {QStringLiteral("plan")});
  Scan(1);
  EXPECT_EQ(ReadAll(target), eight);
  EXPECT_EQ(Shown(), QStringList{Text(3536)});
  EXPECT_TRUE(m_view.m_port.m_rows.isEmpty());

  // The page after the failure is numbered from the file as it is.
  SetTiffAppendFaultForTests(-1);
  Names({QStringLiteral("x")}, {QStringLiteral("plan")});
  Scan(1);
  EXPECT_EQ(GetImagePageCount(target), 9);
  ASSERT_EQ(m_view.m_port.m_rows.size(), 1);
  EXPECT_TRUE(m_view.m_port.m_rows[0].value(1).endsWith(QStringLiteral("plan.tif - page 9")));
}

TEST_F(PageWork, MultipagePdfTakesThePagesBehindItsOwn) {
  const QString src = Path(QStringLiteral("three.tif"));
  std::vector<RefPage> pages(3, RefPage::Make(64, 20, 1, 1, PHOTOMETRIC_MINISWHITE));
  ASSERT_TRUE(WriteRefTiff(src, pages));
  const QString target = Out(QStringLiteral("plan.pdf"));
  ASSERT_EQ(ConvertImageFile(src, nullptr, target), 1);
  m_view.m_param.multipage = 1;
  m_view.m_param.outputFormat = 1;
  Names(QStringList(5, QStringLiteral("x")), QStringList(5, QStringLiteral("plan")));
  const QByteArray before = ReadAll(target);
  Scan(5);
  EXPECT_EQ(Shown(), QStringList{});
  // The pages went on by updates at the end: the old file is the start of the new one.
  const QByteArray eight = ReadAll(target);
  EXPECT_TRUE(eight.startsWith(before));
  EXPECT_TRUE(Peer(QStringLiteral("qpdf"), {QStringLiteral("--check"), target}));
  QString list;
  ASSERT_TRUE(Peer(QStringLiteral("pdfimages"), {QStringLiteral("-list"), target}, &list));
  const QStringList rows = list.split(u'\n', Qt::SkipEmptyParts).mid(2);  // after two heading lines
  ASSERT_EQ(rows.size(), 8);
  EXPECT_EQ(rows[2].simplified().section(u' ', 3, 3), QStringLiteral("64"));  // old pages first
  EXPECT_EQ(rows[3].simplified().section(u' ', 3, 3), QStringLiteral("413"));  // then the scanned ones
  EXPECT_EQ(GetImagePageCount(target), 8);
  ASSERT_EQ(m_view.m_port.m_rows.size(), 5);
  for (int k = 0; k < 5; ++k)
    EXPECT_TRUE(m_view.m_port.m_rows[k].value(1).endsWith(QStringLiteral("plan.pdf - page %1").arg(4 + k)));

  // A failure in the middle of the next append: the file is byte for byte as before.
  SetPdfAppendFaultForTests(200);
  m_ui.Clear();
  Names({QStringLiteral("x")}, {QStringLiteral("plan")});
  Scan(1);
  SetPdfAppendFaultForTests(-1);
  EXPECT_EQ(ReadAll(target), eight);
  EXPECT_EQ(Shown(), QStringList{Text(3536)});

  // The page after the failure is numbered from the file as it is.
  m_view.m_port.m_rows.clear();
  Names({QStringLiteral("x")}, {QStringLiteral("plan")});
  Scan(1);
  EXPECT_EQ(GetImagePageCount(target), 9);
  ASSERT_EQ(m_view.m_port.m_rows.size(), 1);
  EXPECT_TRUE(m_view.m_port.m_rows[0].value(1).endsWith(QStringLiteral("plan.pdf - page 9")));

  // A file whose cross-reference data someone else damaged can take no update: the message
  // names it as a file that cannot be added to, not as a matter of free space, and the file
  // stays as it is.
  QByteArray damaged = ReadAll(target);
  damaged.replace("startxref", "startxraf");
  ASSERT_TRUE(WriteAll(target, damaged));
  m_ui.Clear();
  Names({QStringLiteral("x")}, {QStringLiteral("plan")});
  Scan(1);
  EXPECT_EQ(Shown(), QStringList{FormatStringRes(5138, target)});
  EXPECT_EQ(ReadAll(target), damaged);
}

// Pages kept for the join at the run's end (XDW) are numbered after the pages of the document
// the run holds; a document changed between runs is counted afresh.
TEST_F(PageWork, PagesKeptForAnXdwAreNumberedAfterTheDocumentsOwn) {
  App().m_bXdwAvailable = 1;
  const QString target = Out(QStringLiteral("plan.xdw"));
  auto document = [this](int pages, const QString& path) {
    QString src = Path(QStringLiteral("pages.tif"));
    RefPage page = RefPage::Make(64, 20, 1, 1, PHOTOMETRIC_MINISWHITE);
    page.xres = 10;
    if (!WriteRefTiff(src, std::vector<RefPage>(size_t(pages), page))) return -1;
    return XDWCONVERTER::CXDWDecoder().ConvertImageToXdw({}, nullptr, src, path);
  };
  ASSERT_EQ(document(3, target), 0);
  m_view.m_param.multipage = 1;
  m_view.m_param.outputFormat = 3;
  Names(QStringList(3, QStringLiteral("x")), QStringList(3, QStringLiteral("plan")));
  Scan(3);
  EXPECT_EQ(Shown(), QStringList{});
  ASSERT_EQ(m_view.m_port.m_rows.size(), 3);
  for (int k = 0; k < 3; ++k)
    EXPECT_TRUE(m_view.m_port.m_rows[k].value(1).endsWith(QStringLiteral("plan.xdw - page %1").arg(4 + k)));

  // Five pages in its place: the next sheet follows them and the three pages still kept.
  ASSERT_EQ(document(5, Path(QStringLiteral("five.xdw"))), 0);
  ASSERT_TRUE(QFile::remove(target) && QFile::rename(Path(QStringLiteral("five.xdw")), target));
  m_view.m_port.m_rows.clear();
  Names({QStringLiteral("x")}, {QStringLiteral("plan")});
  Scan(1);
  ASSERT_EQ(m_view.m_port.m_rows.size(), 1);
  EXPECT_TRUE(m_view.m_port.m_rows[0].value(1).endsWith(QStringLiteral("plan.xdw - page 9")));
}

// Pages filed into PDFs of other programs: each keeps its text, drawings, images and pages,
// and the log numbers the page from the file's page tree (pages without images count); an
// encrypted file is refused with the message that names it as a file that cannot be added to
// (not the one about free space), and keeps its bytes.
TEST_F(PageWork, MultipagePdfOfAnotherProgramKeepsAllItHoldsOrIsRefused) {
  const std::vector<pdffix::Made> files = pdffix::MakeAll(dir);
  ASSERT_FALSE(files.empty());
  m_view.m_param.multipage = 1;
  m_view.m_param.outputFormat = 1;
  for (const pdffix::Made& f : files) {
    SCOPED_TRACE(f.name);
    const QString target = Out(QStringLiteral("%1.pdf").arg(QLatin1String(f.name)));
    ASSERT_TRUE(QFile::copy(f.path, target));
    const QByteArray before = ReadAll(target);
    const pdffix::Facts was = pdffix::Read(target);
    m_ui.Clear();
    m_view.m_port.m_rows.clear();
    Names({QStringLiteral("x")}, {QLatin1String(f.name)});
    Scan(1);
    if (!f.updatable) {
      EXPECT_EQ(Shown(), QStringList{FormatStringRes(5138, target)});
      EXPECT_EQ(ReadAll(target), before);
      EXPECT_TRUE(m_view.m_port.m_rows.isEmpty());
      continue;
    }
    EXPECT_EQ(Shown(), QStringList{});
    EXPECT_TRUE(ReadAll(target).startsWith(before));
    const pdffix::Facts is = pdffix::Read(target);
    EXPECT_TRUE(is.checked);
    EXPECT_EQ(is.pages, was.pages + 1);
    EXPECT_EQ(is.fonts, was.fonts);
    EXPECT_EQ(is.images, was.images + 1);
    EXPECT_TRUE(is.text.contains(f.words));
    ASSERT_EQ(m_view.m_port.m_rows.size(), 1);
    EXPECT_TRUE(m_view.m_port.m_rows[0].value(1).endsWith(QStringLiteral(".pdf - page %1").arg(was.pages + 1)))
        << qPrintable(m_view.m_port.m_rows[0].value(1));
  }
}

TEST_F(PageWork, AFileAboutToPassTwoGibibytesIsContinuedInANumberedFile) {
  // A held target of 2,147,000,000 bytes (sparse) and a page: the page starts "plan-02"
  // because "plan-01" exists; rows from the previous one on take the new name.
  const QString big = Out(QStringLiteral("plan.tif"));
  {
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(2147000000));
  }
  WriteAll(Out(QStringLiteral("plan-01.tif")), "taken");
  m_view.m_param.multipage = 1;
  Names({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")},
        {QStringLiteral("plan"), QStringLiteral("plan"), QStringLiteral("other")});
  m_view.m_beforeWork = [this](CUSBKORVEL& s) {
    m_read << ReadAll(s.m_strPageFile);
    s.m_nMultipageLimit = 2147000000 + 100;  // any page passes it
  };
  Scan(1);
  EXPECT_EQ(Shown(), QStringList{FormatStringRes(2024, QStringLiteral("plan-02"))});
  EXPECT_EQ(ReadAll(Out(QStringLiteral("plan-02.tif"))), m_read.value(0));
  EXPECT_EQ(m_view.m_param.secondNames, (QStringList{"plan-02", "plan-02", "other"}));
  EXPECT_EQ(QFileInfo(big).size(), 2147000000);
}

// A page that cannot be put in a file (the save folder gone, no free file entries left on its
// volume) is told with one message and is neither logged nor counted as saved, in every format,
// single and multi-page, for the first page of a run and for a later one; the files written
// before stay whole. A multi-page TIFF or PDF that exists grows in place and needs no new
// entry; at its size limit its next page starts a new file, which does.
TEST_F(PageWork, APageThatCannotBeWrittenIsToldAndNeverLoggedAsSaved) {
  enum class Fault { FolderRemoved, NoFreeEntries };
  struct Format {
    int format;
    const char* ext;
  };
  const Format formats[] = {{0, "tif"}, {1, "pdf"}, {2, "jpg"}, {3, "xdw"}};
  struct Case {
    Format f;
    int multipage;
    bool split;  // the second page passes the size limit
    Fault fault;
    int failBefore;  // the page (0 or 1) before which the fault comes
  };
  std::vector<Case> cases;
  for (const Format& f : formats)
    for (int multipage : {0, 1})
      for (Fault fault : {Fault::FolderRemoved, Fault::NoFreeEntries})
        for (int failBefore : {0, 1}) {
          if (multipage && f.format == 2) continue;  // multi-page JPEG is refused before a run
          cases.push_back({f, multipage, false, fault, failBefore});
        }
  for (const Format& f : {formats[0], formats[1]}) cases.push_back({f, 1, true, Fault::NoFreeEntries, 1});

  for (const Case& c : cases) {
    const QString ext = QLatin1String(c.f.ext);
    SCOPED_TRACE(QStringLiteral("%1 %2%3, %4 before page %5")
                     .arg(ext, c.multipage ? QStringLiteral("multi-page") : QStringLiteral("single-page"),
                          c.split ? QStringLiteral(" at its limit") : QString(),
                          c.fault == Fault::FolderRemoved ? QStringLiteral("folder removed")
                                                          : QStringLiteral("no free entries"))
                     .arg(c.failBefore + 1)
                     .toStdString());
    daisim::Reset();
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    m_read.clear();
    m_view.m_port.m_rows.clear();
    ClearMultipageLists(m_view.m_port.m_store);
    m_ui.Clear();
    m_view.m_param.outputFormat = c.f.format;
    m_view.m_param.multipage = c.multipage;
    Names({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, QStringList(3, QStringLiteral("plan")));
    int page = 0;
    m_view.m_beforeWork = [&](CUSBKORVEL& s) {
      m_read << ReadAll(s.m_strPageFile);
      if (c.split) s.m_nMultipageLimit = 1;  // a file that exists takes no further page
      if (page++ != c.failBefore) return;
      if (c.fault == Fault::FolderRemoved) QDir(out).removeRecursively();
      else SetNoFreeEntriesForTests(out);
    };
    Scan(2);
    SetNoFreeEntriesForTests(QString());

    // An existing multi-page TIFF or PDF takes the second page in place without a new entry.
    const bool grows = c.multipage && !c.split && c.f.format != 3 && c.fault == Fault::NoFreeEntries && c.failBefore == 1;
    const int saved = grows ? 2 : c.failBefore;
    // Every page that met the fault was told, once; the run went on to the next.
    const int failed = grows ? 0 : 2 - c.failBefore;
    EXPECT_EQ(Shown(), QStringList(failed, Text(c.multipage && c.f.format != 3 ? 3536 : 2021)));
    EXPECT_EQ(ResultColumn(), QStringList(saved, Text(228)));
    // Nothing half-written stays beside the outputs.
    if (QFileInfo::exists(out))
      for (const QString& name : QDir(out).entryList(QDir::Files | QDir::Hidden)) EXPECT_FALSE(name.startsWith(u'.')) << name.toStdString();
    if (c.fault != Fault::NoFreeEntries || c.failBefore == 0) continue;
    // The page saved before is whole.
    if (c.multipage && c.f.format == 3) {
      EXPECT_EQ(m_view.m_port.FindMultipagePageCount(Out(QStringLiteral("plan.xdw"))), 1);  // joined at scan end
    } else if (c.multipage) {
      EXPECT_EQ(GetImagePageCount(Out(QStringLiteral("plan.") + ext)), saved);
      if (c.f.format == 1) EXPECT_TRUE(Peer(QStringLiteral("qpdf"), {QStringLiteral("--check"), Out(QStringLiteral("plan.pdf"))}));
      if (c.split) EXPECT_FALSE(QFileInfo::exists(Out(QStringLiteral("plan-01.") + ext)));
    } else {
      const QString file = Out(QStringLiteral("a.") + ext);
      if (c.f.format == 0) EXPECT_EQ(ReadAll(file), m_read.value(0));
      if (c.f.format == 1) EXPECT_TRUE(Peer(QStringLiteral("qpdf"), {QStringLiteral("--check"), file}));
      if (c.f.format == 2) EXPECT_EQ(IsJpegImageFile(file), 1);
      if (c.f.format == 3) EXPECT_EQ(XdwPageCount(file), 1);
      EXPECT_FALSE(QFileInfo::exists(Out(QStringLiteral("b.") + ext)));
    }
  }
}

// An XDW page on a full volume: the save is told once, with the page save's own message.
TEST_F(PageWork, AnXdwPageOnAFullVolumeGivesOneMessage) {
  m_view.m_param.outputFormat = 3;
  Names({QStringLiteral("a")});
  CScanOutputFormats::SetFreeSpaceReaderForTests([](const QString&) { return quint64(0); });
  Scan(1);
  CScanOutputFormats::SetFreeSpaceReaderForTests(nullptr);
  EXPECT_EQ(Shown(), QStringList{Text(2021)});
  EXPECT_FALSE(QFileInfo::exists(Out(QStringLiteral("a.xdw"))));
  EXPECT_TRUE(m_view.m_port.m_rows.isEmpty());
}

// A multi-page run holds its target where its pages go. A file of the target's name that
// another owner holds refuses the start only when the pages would go into it: with the
// subfolder on they go to the run's new subfolder, whatever the save folder or an earlier
// run's subfolder holds.
TEST_F(PageWork, AMultipageTargetHeldElsewhereRefusesTheStartOnlyWhereThePagesGo) {
  m_view.m_param.multipage = 1;
  const QString earlier = Out(QStringLiteral("plan0101000000"));
  QDir().mkpath(earlier);
  std::vector<std::unique_ptr<CShareLock>> others;
  for (const QString& held : {Out(QStringLiteral("plan.tif")), earlier + QStringLiteral("/plan.tif")}) {
    ASSERT_TRUE(WriteAll(held, "another window's"));
    others.push_back(std::make_unique<CShareLock>());
    ASSERT_TRUE(others.back()->Acquire(held));
  }
  struct Case {
    const char* what;
    int subfolder;
    QString earlierSubfolder;  // the document's subfolder from an earlier run
    bool starts;
  } cases[] = {
      {"save folder", 0, QString(), false},
      {"save folder, the document remembering an earlier subfolder", 0, earlier, false},
      {"subfolder", 1, QString(), true},
      {"subfolder after an earlier run's", 1, earlier, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    daisim::Reset();
    m_ui.Clear();
    m_view.m_kl5.clear();
    m_view.m_port.m_subfolder = c.earlierSubfolder;
    m_view.m_param.saveToSubfolder = c.subfolder;
    Names({QStringLiteral("x")}, {QStringLiteral("plan")});
    Scan(1);
    for (const auto& other : others) EXPECT_EQ(ReadAll(other->Path()), QByteArray("another window's"));
    if (!c.starts) {
      EXPECT_EQ(Shown(), QStringList{Text(2042)});
      EXPECT_EQ(m_view.m_kl5, std::vector<int>{0});
      EXPECT_EQ(daisim::OpenCount(), 0);
      continue;
    }
    EXPECT_EQ(Shown(), QStringList{});
    const QString made = m_view.m_port.m_subfolder;
    EXPECT_NE(made, earlier);
    ASSERT_EQ(QFileInfo(made).dir().path(), out);
    EXPECT_EQ(GetImagePageCount(made + QStringLiteral("/plan.tif")), 1);
    EXPECT_FALSE(CShareLock::IsInUse(made + QStringLiteral("/plan.tif")));
    QDir(made).removeRecursively();  // a run in the same second would make the same subfolder
  }
}

// A run that reaches, in the middle, a multi-page target that another owner holds writes no
// page into it: message 2042, the file as it was, no row for the page; the page before went
// into its own file. The same holds for an XDW target, whose pages wait for the end of the run.
TEST_F(PageWork, AMultipageTargetAnotherOwnerHoldsInTheMiddleOfARunIsNotWritten) {
  m_view.m_param.multipage = 1;
  const struct {
    int format;
    const char* ext;
  } cases[] = {{0, ".tif"}, {1, ".pdf"}, {3, ".xdw"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    daisim::Reset();
    m_ui.Clear();
    m_view.m_port.m_rows.clear();
    m_view.m_param.outputFormat = c.format;
    const QString held = Out(QStringLiteral("plan") + QLatin1String(c.ext));
    ASSERT_TRUE(WriteAll(held, "another window's"));
    COtherProcessHold other(held);
    ASSERT_TRUE(other.Held());
    Names({QStringLiteral("x"), QStringLiteral("y")}, {QStringLiteral("first"), QStringLiteral("plan")});
    Scan(2);
    EXPECT_EQ(Shown(), QStringList{Text(2042)});
    EXPECT_EQ(ReadAll(held), QByteArray("another window's"));
    EXPECT_EQ(m_view.m_port.m_rows.size(), 1);
    EXPECT_EQ(m_view.m_port.FindMultipagePageCount(held), 0);
  }
}

// A long run into one file joined at its end keeps no open file for each page it keeps: with
// few open files allowed, every sheet reaches the file, in order, for XDW and for TIFF.
TEST_F(PageWork, ALongRunJoinedAtItsEndNeedsNoOpenFilePerPage) {
  EXPECT_TRUE(CProfile::WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("CreateTIFFMultipageOnScanEnd"), 1));
  constexpr int kSheets = 200;
  QStringList sheets, names;
  for (int k = 1; k <= kSheets; ++k) {
    sheets << MarkedSheet(Path(QStringLiteral("sheet%1.tif").arg(k)), uint32_t(2 * k));
    names << QStringLiteral("n%1").arg(k);
  }
  m_view.m_param.multipage = 1;
  // Far fewer open files than kept pages, with room for what the program keeps open anyway.
  const rlim_t openFiles = std::max<rlim_t>(64, rlim_t(QDir(QStringLiteral("/proc/self/fd")).count()) + 32);
  const struct {
    int format;
    const char* extension;
  } cases[] = {{3, ".xdw"}, {0, ".tif"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    m_view.m_param.outputFormat = c.format;
    Names(names, QStringList(kSheets, QStringLiteral("long")));
    for (const QString& sheet : sheets) daisim::AddSheetFile(sheet.toStdString());
    {
      const CScopedLimit fewFiles(RLIMIT_NOFILE, openFiles);
      Scan(0);
      EXPECT_EQ(AssembleMultipageFiles(m_view.m_port.m_store), 1);  // as the view does at the run's end
    }
    ASSERT_TRUE(Shown().isEmpty()) << Shown().size() << " boxes, the first: " << Shown().value(0).toStdString();
    EXPECT_EQ(m_view.m_port.m_rows.size(), kSheets);
    const QString target = Out(QStringLiteral("long") + QLatin1String(c.extension));
    QString pages = target;
    if (c.format == 3) {  // its pages, read out as one TIFF
      pages = Path(QStringLiteral("long-xdw.tif"));
      XDWCONVERTER::CXDWDecoder decoder;
      ASSERT_EQ(decoder.ConvertXdwToTiff(pages, {}, target), 0);
    }
    ASSERT_EQ(GetImagePageCount(pages), kSheets);
    QList<int> inks, expected;
    for (int k = 1; k <= kSheets; ++k) {
      inks << InkWidth(pages, k);
      expected << 2 * k;
    }
    EXPECT_EQ(inks, expected);
    m_view.m_port.m_rows.clear();
  }
  EXPECT_TRUE(CProfile::WriteProfileInt(QStringLiteral("Settings"), QStringLiteral("CreateTIFFMultipageOnScanEnd"), 0));
}

TEST_F(PageWork, ScanLogFileIsAppendedInCodePage932WithCrLf) {
  App().m_bEnableLogFile = 1;
  const QString log = Out(QStringLiteral("plan.log"));
  WriteAll(log, "earlier line\r\n");
  Names({QStringLiteral("表～")});
  Scan(1);
  const QByteArray bytes = ReadAll(log);
  EXPECT_TRUE(bytes.startsWith("earlier line\r\n"));
  EXPECT_EQ(cp932::Decode(bytes.mid(14)),
            QStringLiteral("0001 表～.tif %1 %2\r\n").arg(m_view.m_port.m_rows[0][2], Text(228)));
}

// The volume fills in the middle of a line: the scan log keeps only whole lines, says so, and
// the line written once there is room again starts on a line of its own.
TEST_F(PageWork, AScanLogLineThatDoesNotFitLeavesTheFileAsItWas) {
  const QString log = Out(QStringLiteral("plan.log"));
  const QByteArray before = "0001 a.tif A6 ok\r\n";
  WriteAll(log, before);
  CScanLog& scanLog = m_view.m_port.ScanLog();
  scanLog.m_lastRow = QStringList{"0002", "b.tif", "A6", "ok", "", "", ""};
  {
    const CScopedFileSizeLimit full(before.size() + 7);
    scanLog.AppendScanLogLine(true, log);
  }
  EXPECT_EQ(ReadAll(log), before);
  ASSERT_EQ(m_ui.Messages().size(), 1u);
  EXPECT_EQ(m_ui.Messages()[0].text, Text(2138));
  EXPECT_FALSE(scanLog.IsHeld());

  scanLog.m_lastRow[0] = QStringLiteral("0003");
  scanLog.AppendScanLogLine(true, log);
  EXPECT_EQ(ReadAll(log), before + "0003 b.tif A6 ok\r\n");
  EXPECT_EQ(m_ui.Messages().size(), 1u);
}

// A save folder may be shared: a link someone put at the scan log's name, to a file outside or
// to none, is replaced by the log itself; the file it pointed at is never written nor made.
TEST_F(PageWork, ScanLogAtAPlantedLinkIsReplacedNeverWrittenThrough) {
  App().m_bEnableLogFile = 1;
  const QString log = Out(QStringLiteral("plan.log"));
  const QString outside = Path(QStringLiteral("outside.txt")), missing = Path(QStringLiteral("missing.txt"));
  for (const bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "dangling link" : "link to a file outside");
    m_view.m_port.ScanLog().ReleaseScanLogFile();
    QFile::remove(log);
    ASSERT_TRUE(WriteAll(outside, "someone's file\r\n"));
    ASSERT_TRUE(QFile::link(dangling ? missing : outside, log));
    const QString name = dangling ? QStringLiteral("second") : QStringLiteral("first");
    Names({name});
    Scan(1);
    EXPECT_EQ(ReadAll(outside), QByteArray("someone's file\r\n"));
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_FALSE(QFileInfo(log).isSymLink());
    EXPECT_TRUE(ReadAll(log).contains(" " + name.toLatin1() + ".tif ")) << ReadAll(log).constData();
  }
}

TEST_F(PageWork, CorrectionsRequestedForASettingsTable) {
  struct Case {
    int bits, despeckle, deskew, rotation, size;
    QStringList requests;  // between "prepare"/"disable" and "enable"
    QString deskewText, despeckleText;
  } cases[] = {
      {1, 1, 1, 0, 2, {"despeckle+deskew 2", "save"}, Text(61426), "3x3"},
      {1, 1, 0, 0, 0, {"despeckle 0", "save"}, Text(61424), "1x1"},
      {8, 1, 1, 0, 0, {}, Text(61424), Text(61424)},  // never for grey pages
      {1, 0, 0, 3, 0, {"rotate 180", "save"}, Text(61424), Text(61424)},
      {24, 0, 0, 1, 0, {"rotate 90", "save"}, Text(61424), Text(61424)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requests.join(u',').toStdString());
    m_view.m_withPreview = true;
    m_view.m_preview = CFakePreview();
    CScanParam& p = m_view.m_param;
    p.despeckle = c.despeckle;
    p.autoDeskew = c.deskew;
    p.despeckleSize = c.size;
    p.previewEachPage = 0;
    auto s = std::make_unique<CUSBKORVEL>(&App(), &m_clock);
    s->m_pOwnerView = &m_view;
    s->Init();
    s->m_strPageFile = Path(QStringLiteral("page.tif"));
    WriteRefTiff(s->m_strPageFile, {RefPage::Make(40, 20, 1, 1, PHOTOMETRIC_MINISWHITE)});
    s->m_curWindow.bitsPerPixel = c.bits;
    s->m_nPageWidthPx = 40;
    s->m_nPageHeightPx = 20;
    s->m_nRotation = c.rotation;
    Names({QStringLiteral("n%1").arg(c.rotation * 10 + c.despeckle)});
    EXPECT_EQ(s->RunPageWorkflow(), 1);
    const QStringList& r = m_view.m_preview.m_requests;
    ASSERT_GE(r.size(), 3);
    EXPECT_EQ(r.mid(0, 2), (QStringList{"prepare", "disable"}));
    const qsizetype enable = r.indexOf(QStringLiteral("enable"));
    EXPECT_EQ(r.mid(2, enable - 2), c.requests);
    EXPECT_EQ(s->m_strDeskewResult, c.deskewText);
    EXPECT_EQ(s->m_strDespeckleSize, c.despeckleText);
    EXPECT_EQ(m_view.m_preview.m_shownName, p.fileNames.value(0));
  }
}

TEST_F(PageWork, LprCopiesBySizeClassEachWithItsOwnCopyOfThePage) {
  for (int i = 0; i < 3; ++i) App().m_lprServers[size_t(i)].SetServer(QStringLiteral("host%1").arg(i));
  lprPrintSettings lpr;
  lpr.sortBySize = 1;
  const int a1 = App().m_standardSizes[1].width01mm;
  for (int row = 0; row < 3; ++row) {
    lpr.rows[row].server = row;
    lpr.rows[row].copies[1] = QList<int>{2, 0, 1}[row];
  }
  const QString page = Path(QStringLiteral("page.tif"));
  WriteAll(page, "page bytes");
  ftpQueryList job;
  job.SetFile(page);
  QueueLprJobs(App(), lpr, uint32_t(a1), 20000, job);
  EXPECT_EQ(App().LprPendingJobCount(), 2);
  EXPECT_EQ(App().LprRemainingCopies(), 3);
  // The class boundary: the A1 width is class 1, a tenth less class 2.
  EXPECT_EQ(LprSizeClass(App(), uint32_t(a1), 90000), 1);
  EXPECT_EQ(LprSizeClass(App(), uint32_t(a1 - 1), 90000), 2);
  EXPECT_EQ(LprSizeClass(App(), 100, 100), 4);
  EXPECT_TRUE(GetLprServerEntry(App(), 3).IsEmpty());
  App().TakeOverPendingLprJobs();
  ftpQueryList first;
  ASSERT_TRUE(App().FirstWorkingLprJob(first));
  EXPECT_NE(first.File(), page);
  EXPECT_EQ(ReadAll(first.File()), "page bytes");
  EXPECT_EQ(first.server.Server(), QStringLiteral("host0"));
}

}  // namespace
