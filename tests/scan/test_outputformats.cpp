// The four output formats of a scanned page, the copy-or-convert step with its overwrite
// question, and the result-file writer: what each writes, when it refuses, and that a refused
// or failed write leaves the old file as it was.

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <functional>
#include <utility>

#include "imagefiles/imaginghelper.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/pdfwriter.h"
#include "imagefiles/tiffsupport.h"
#include "imagefiles/xdwdecoder.h"
#include "standins/xdw/xdwapi.h"
#include "platform/filesystemname.h"
#include "platform/safefile.h"
#include "platform/sharelock.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scan/scanoutputformats.h"
#include "settings/appstate.h"
#include "tiffpeers.h"
#include "scantestsupport.h"

namespace {

class OutputFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUIServices(&m_ui);
    dir = MakeTestDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(BinDir() + QStringLiteral("/libxdwapi.so"));
    UseInstallationWithTools(Path(QStringLiteral("install")));
  }
  void TearDown() override {
    SetUIServices(nullptr);
    CScanOutputFormats::SetFreeSpaceReaderForTests(nullptr);
    XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(QString());
  }
  QString Path(const QString& name) const { return dir + u'/' + name; }
  // A small bilevel G4 page, or an 8-bit grey / 24-bit colour page.
  QString Page(const QString& name, uint16_t bps = 1, uint16_t spp = 1) {
    RefPage p = RefPage::Make(96, 40, bps, spp, bps == 1 ? PHOTOMETRIC_MINISWHITE : spp == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    for (size_t i = 0; i < p.data.size(); ++i) p.data[i] = uint8_t(i * 7);
    p.compression = bps == 1 ? COMPRESSION_CCITTFAX4 : COMPRESSION_NONE;
    p.xres = 200;
    const QString path = Path(name);
    EXPECT_TRUE(WriteRefTiff(path, {p}));
    return path;
  }
  QStringList Shown() const {
    QStringList out;
    for (const auto& m : m_ui.Messages()) out << m.text;
    return out;
  }
  static QString Text(int id) { return LoadStringRes(id); }
  static bool PdfChecks(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }

  CAppStateScope m_state;
  CScriptedUIServices m_ui;
  QString dir;
};

TEST_F(OutputFormats, OverwriteQuestionWithItsApplyToAllBox) {
  // Each case: answer and box of the one question, then what happens to three existing
  // destinations of the same run.
  struct Case {
    int answer;
    bool applyToAll;
    int questions;           // questions asked over the three files
    bool firstReplaced, laterReplaced;
  } cases[] = {
      {IDCANCEL, true, 1, false, false},  // "いいえ" for all: kept silently, none written
      {IDOK, true, 1, true, true},        // "はい" for all: replaced without a question
      {IDCANCEL, false, 3, false, false}, // asked again each time (default answer: はい? no: scripted)
  };
  const QString src = Page(QStringLiteral("src.tif"));
  const QByteArray old = "old content";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer * 10 + c.applyToAll);
    m_ui.Clear();
    CScanOutputFormats out;
    QStringList dests;
    for (int i = 0; i < 3; ++i) {
      dests << Path(QStringLiteral("d%1.tif").arg(i));
      ASSERT_TRUE(WriteAll(dests.last(), old));
    }
    for (int i = 0; i < c.questions; ++i) {
      m_ui.PushAnswer(c.answer);
      m_ui.PushApplyToAll(c.applyToAll);
    }
    for (const QString& d : dests) EXPECT_EQ(out.CopyOrConvertFile(src, d), c.firstReplaced ? 1 : kOutputKeptByAnswer);
    ASSERT_EQ(m_ui.Messages().size(), size_t(c.questions));
    EXPECT_EQ(Shown().first(), Text(3507) + QStringLiteral("d0.tif"));
    EXPECT_EQ(ReadAll(dests[0]) == ReadAll(src), c.firstReplaced);
    EXPECT_EQ(ReadAll(dests[2]) == ReadAll(src), c.laterReplaced);
    if (!c.laterReplaced) EXPECT_EQ(ReadAll(dests[2]), old);
  }
}

TEST_F(OutputFormats, CopyOrConvertWritesEachFormatWithoutQuestionWhenNew) {
  const QString src = Page(QStringLiteral("src.tif"));
  CScanOutputFormats out;
  EXPECT_EQ(out.CopyOrConvertFile(src, Path(QStringLiteral("p.pdf"))), 1);
  EXPECT_TRUE(ReadAll(Path(QStringLiteral("p.pdf"))).startsWith("%PDF"));
  EXPECT_EQ(out.CopyOrConvertFile(src, Path(QStringLiteral("c.tif"))), 1);
  EXPECT_EQ(ReadAll(Path(QStringLiteral("c.tif"))), ReadAll(src));
  EXPECT_EQ(out.CopyOrConvertFile(src, Path(QStringLiteral("j.jpg"))), 1);
  EXPECT_EQ(IsJpegImageFile(Path(QStringLiteral("j.jpg"))), 1);
  EXPECT_TRUE(m_ui.Messages().empty());
}

TEST_F(OutputFormats, FreeSpaceGuardNeedsFourTimesTheSource) {
  const QString src = Page(QStringLiteral("src.tif"));
  const quint64 size = quint64(QFileInfo(src).size());
  const QString empty = Path(QStringLiteral("empty.tif"));
  WriteAll(empty, QByteArray());
  struct Case {
    QString source;
    quint64 free;
    bool passes;
  } cases[] = {{src, 4 * size, true}, {src, 4 * size - 1, false}, {empty, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free);
    m_ui.Clear();
    const quint64 free = c.free;
    CScanOutputFormats::SetFreeSpaceReaderForTests([free](const QString&) { return free; });
    CScanOutputFormats out;
    const QString dest = Path(QStringLiteral("g.jpg"));
    QFile::remove(dest);
    const int r = out.SaveAsJpeg(c.source, dest);
    const bool refused = Shown().contains(Text(1010));
    EXPECT_EQ(refused, !c.passes);
    if (!c.passes) {
      EXPECT_EQ(r, 0);
    }
  }
  // A missing source: 0 without a message.
  m_ui.Clear();
  CScanOutputFormats out;
  EXPECT_EQ(out.ConvertToPdf(Path(QStringLiteral("missing.tif")), Path(QStringLiteral("m.pdf"))), 0);
  EXPECT_TRUE(m_ui.Messages().empty());
}

TEST_F(OutputFormats, PdfRoutinesRefuseADestinationInUseAndKeepIt) {
  const QString src = Page(QStringLiteral("src.tif"));
  const QString dest = Path(QStringLiteral("held.pdf"));
  WriteAll(dest, "held");
  CShareLock hold;
  ASSERT_TRUE(hold.Acquire(dest));
  CScanOutputFormats out;
  EXPECT_EQ(out.SaveScanAsPdf(src, dest), 0);
  EXPECT_EQ(out.ConvertToPdf(src, dest), 0);
  EXPECT_EQ(Shown(), QStringList(2, FormatStringRes(2001, dest)));
  EXPECT_EQ(ReadAll(dest), "held");
}

TEST_F(OutputFormats, ScannedPageAsPdfByColourModeAndAFailedWriterIsTold) {
  struct Case {
    int colorMode, pdfGray;
    uint16_t bps, spp;
  } cases[] = {{0, 1, 1, 1}, {2, 1, 1, 1}, {4, 0, 8, 1}, {4, 1, 8, 1}, {5, 1, 8, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colorMode * 10 + c.pdfGray);
    m_ui.Clear();
    m_state.state().m_nPdfCompressionGray = c.pdfGray;
    CScanOutputFormats out;
    out.m_nColorMode = c.colorMode;
    const QString src = Page(QStringLiteral("p%1.tif").arg(c.colorMode), c.bps, c.spp);
    const QString dest = Path(QStringLiteral("p%1%2.pdf").arg(c.colorMode).arg(c.pdfGray));
    EXPECT_EQ(out.SaveScanAsPdf(src, dest), 1);
    EXPECT_TRUE(PdfChecks(dest));
    EXPECT_TRUE(m_ui.Messages().empty());
  }
  // A page the writer cannot read: message 2021, the old PDF stays.
  m_ui.Clear();
  const QString bad = Path(QStringLiteral("bad.tif"));
  WriteAll(bad, QByteArray(4096, 'x'));
  const QString dest = Path(QStringLiteral("p00.pdf"));
  WriteAll(dest, "old pdf");
  CScanOutputFormats out;
  EXPECT_EQ(out.SaveScanAsPdf(bad, dest), 0);
  EXPECT_EQ(Shown(), QStringList{Text(2021)});
  EXPECT_EQ(ReadAll(dest), "old pdf");
}

TEST_F(OutputFormats, XdwConversionAddsPagesToAnExistingDocumentAndAFailureKeepsIt) {
  // A page of about A3 (the converter scales pages to its paper).
  RefPage p = RefPage::Make(2304, 3296, 1, 1, PHOTOMETRIC_MINISWHITE);
  p.compression = COMPRESSION_CCITTFAX4;
  p.xres = 200;
  const QString src = Path(QStringLiteral("a3.tif"));
  ASSERT_TRUE(WriteRefTiff(src, {p}));
  const QString dest = Path(QStringLiteral("doc.xdw"));
  CScanOutputFormats out;
  ASSERT_EQ(out.ConvertToXdw(src, dest), 1);
  ASSERT_EQ(out.ConvertToXdw(src, dest), 1);
  EXPECT_EQ(out.m_nXdwResult, 0);
  XDWCONVERTER::CXDWDecoder dec;
  XdwDocumentInfoRec info{};
  info.size = sizeof(info);
  int encrypted = 0;
  ASSERT_TRUE(dec.GetDocumentInformation(&info, &encrypted, dest));
  EXPECT_EQ(info.pages, 2);
  const QByteArray before = ReadAll(dest);
  const QString bad = Path(QStringLiteral("bad.tif"));
  WriteAll(bad, QByteArray(100, 'x'));
  EXPECT_EQ(out.ConvertToXdw(bad, dest), 0);
  EXPECT_NE(out.m_nXdwResult, 0);
  EXPECT_EQ(ReadAll(dest), before);
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("~")), QStringList{});
}

TEST_F(OutputFormats, TextFileWriter) {
  const QString path = Path(QStringLiteral("r.att"));
  EXPECT_EQ(WriteTextToFile(path, QByteArray()), 1);
  EXPECT_TRUE(QFileInfo::exists(path));
  EXPECT_EQ(QFileInfo(path).size(), 0);
  EXPECT_EQ(WriteTextToFile(path, "a,b\r\n"), 1);
  EXPECT_EQ(ReadAll(path), "a,b\r\n");
  EXPECT_EQ(WriteTextToFile(QString(), "x"), 0);
  EXPECT_EQ(WriteTextToFile(Path(QStringLiteral("no/such/folder/r.att")), "x"), 0);
}

}  // namespace

namespace {

// A result file of a check-out in a shared folder: a link at its name, to a file elsewhere or
// to none, is replaced by the list; the file it pointed at is never written nor made.
TEST_F(OutputFormats, AResultFileAtAPlantedLinkIsReplacedNeverWrittenThrough) {
  const QString outside = Path(QStringLiteral("outside.txt")), missing = Path(QStringLiteral("missing.txt"));
  const QString result = Path(QStringLiteral("job.att"));
  for (const bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "dangling link" : "link to a file outside");
    QFile::remove(result);
    ASSERT_TRUE(WriteAll(outside, "someone's file"));
    ASSERT_TRUE(QFile::link(dangling ? missing : outside, result));
    EXPECT_EQ(WriteTextToFile(result, "a,b\r\n"), 1);
    EXPECT_EQ(ReadAll(outside), QByteArray("someone's file"));
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_FALSE(QFileInfo(result).isSymLink());
    EXPECT_EQ(ReadAll(result), QByteArray("a,b\r\n"));
  }
}

// A name holding a NUL would end at the NUL in the system's calls and reach another file: every
// writer refuses it, creates nothing and leaves the file the cut name would reach as it was.
TEST_F(OutputFormats, WritersRefuseAPathHoldingANul) {
  using namespace imaging;
  const QString page = Page(QStringLiteral("page.tif"));
  const QString victim = Path(QStringLiteral("victim.pdf"));
  ASSERT_EQ(convertTiffToPdf(victim, nullptr, nullptr, page, 0), 1);
  const QByteArray before = ReadAll(victim);
  CImgBitmap bitmap;
  ASSERT_EQ(ImgLoadFile(page, bitmap, 0, 0, {}, 1), IMG_SUCCESS);

  const QChar nul(0);
  const QString paths[] = {dir + u'/' + nul + QStringLiteral("victim.pdf"), victim + nul + QStringLiteral("x.tif"),
                           victim + nul};
  bool calledBack = false;
  const std::pair<const char*, std::function<bool(const QString&)>> writers[] = {
      {"WriteFileAtomically", [](const QString& p) { return WriteFileAtomically(p, "new"); }},
      {"WriteBesideAndReplace",
       [&](const QString& p) {
         return WriteBesideAndReplace(p, [&](const QString& temp) {
                  calledBack = true;
                  return WriteAll(temp, "new") ? 1 : 0;
                }) != 0;
       }},
      {"WriteTextToFile", [](const QString& p) { return WriteTextToFile(p, "new") != 0; }},
      {"LinkOrCopyPageFile", [&](const QString& p) { return LinkOrCopyPageFile(page, nullptr, p) != 0; }},
      {"TIFF", [&](const QString& p) { return ImgSaveFile(p, bitmap, FILE_TIF_G4, 1, 0, 0, {}, {}) == IMG_SUCCESS; }},
      {"TIFF page added",
       [&](const QString& p) {
         return ImgSaveFile(p, bitmap, FILE_TIF_G4, 1, 0, 0, {}, SAVEOPTIONS{2, SAVE_PAGE_AT}) == IMG_SUCCESS;
       }},
      {"JPEG", [&](const QString& p) { return ImgSaveFile(p, bitmap, FILE_JPEG, 8, 2, 0, {}, {}) == IMG_SUCCESS; }},
      {"PDF", [&](const QString& p) { return ImgSaveFile(p, bitmap, FILE_PDF_G4, 1, 0, 0, {}, {}) == IMG_SUCCESS; }},
      {"convertTiffToPdf", [&](const QString& p) { return convertTiffToPdf(p, nullptr, nullptr, page, 0) == 1; }},
      {"appendTiffToPdf", [&](const QString& p) { return appendTiffToPdf(p, nullptr, nullptr, page, 0) == 1; }},
      {"libtiff", [](const QString& p) { return tiffsupport::OpenWrite(p) != nullptr; }},
      {"QFile", [](const QString& p) {
         QFile f(p);
         return OpenFile(f, QIODevice::WriteOnly);
       }},
      {"copy", [&](const QString& p) { return CopyFile(page, p); }},
  };
  const QStringList listing = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  for (const QString& path : paths) {
    for (const auto& [what, write] : writers) {
      SCOPED_TRACE(testing::Message() << what << ", NUL at " << path.indexOf(nul));
      EXPECT_FALSE(write(path));
      EXPECT_EQ(ReadAll(victim), before);
      EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), listing);
    }
  }
  EXPECT_FALSE(calledBack) << "refused before anything was written";
}

}  // namespace
