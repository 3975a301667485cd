#include "editor/kl5tiffdoc.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <vector>

#include "controls/savefiledialog.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "imagefiles/xdwdecoder.h"
#include "ordinaryuser.h"
#include "otherprocesshold.h"
#include "platform/progress.h"
#include "platform/safefile.h"
#include "platform/sharelock.h"
#include "platform/uiservices.h"
#include "settings/appstate.h"
#include "resources/stringtable.h"
#include "settings/datafolders.h"
#include "settings/installvalues.h"
#include "testsupport.h"

using namespace imaging;

namespace {

// A page of `bpp` bits whose pixel (page, page) is black (1 bit) or dark, so pages differ.
CImgBitmap MakePage(int bpp, int page, uint32_t w = 64, uint32_t h = 48) {
  CImgBitmap b;
  EXPECT_EQ(b.Allocate(w, h, bpp), IMG_SUCCESS);
  b.m_nXResolution = b.m_nYResolution = 200;
  ImgPutPixel(b, page, page, RGBREF(0, 0, 0));
  return b;
}

QString WriteFile(const QString& path, int format, int bpp, int pages) {
  for (int k = 1; k <= pages; ++k) {
    SAVEOPTIONS o;
    o.page = k;
    o.flags = SAVE_PAGE_AT;
    EXPECT_EQ(ImgSaveFile(path, MakePage(bpp, k), format, bpp, 2, bpp == 8 ? SAVEFLAG_GRAY : 0, {}, o), IMG_SUCCESS)
        << path.toStdString();
  }
  return path;
}

// A peer program's exit code and standard output ("" and -1 when it did not run).
std::pair<int, QString> Peer(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit) return {-1, QString()};
  return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput())};
}

// Whether another process is refused the lock on `path` (flock -n fails meanwhile).
bool OtherProcessLocked(const QString& path) {
  return QProcess::execute(QStringLiteral("flock"), {QStringLiteral("-n"), path, QStringLiteral("true")}) != 0;
}

struct DocFixture : ::testing::Test {
  CScriptedUIServices ui;
  QString dir;
  void SetUp() override {
    SetUIServices(&ui);
    dir = MakeTestDir(QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    CKL5TIFFDoc::SetLockAttemptsForTests(1);
    theAppState().m_bScanning = 0;
    theAppState().m_nImageDocCount = 0;
  }
  void TearDown() override {
    CAtomicFile::SetFaultAfterBytesForTests(-1);
    CKL5TIFFDoc::SetLockAttemptsForTests(0);
    SetUIServices(nullptr);
  }
  std::unique_ptr<CKL5TIFFDoc> Open(const QString& path) {
    auto doc = std::make_unique<CKL5TIFFDoc>();
    doc->SetAutoDelete(false);
    if (!doc->OnOpenDocument(path)) return nullptr;
    return doc;
  }
  QStringList Shown() const {
    QStringList texts;
    for (const auto& m : ui.Messages()) texts << m.text;
    return texts;
  }
};

TEST_F(DocFixture, EachFormatOpensWithItsCountsAndDepth) {
  struct Case {
    const char* name;
    int format;
    int bpp;
    int pages;
    int expectBpp;
  };
  const Case cases[] = {
      {"g4.tif", FILE_TIF_G4, 1, 3, 1},
      {"grey.tif", FILE_TIF_LZW, 8, 2, 8},
      {"photo.jpg", FILE_JPEG, 24, 1, 24},
      {"scan.pdf", FILE_PDF_G4, 1, 2, 1},
      {"UPPER.PDF", FILE_PDF_G4, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = WriteFile(dir + QLatin1Char('/') + QLatin1String(c.name), c.format, c.bpp, c.pages);
    auto doc = Open(path);
    ASSERT_TRUE(doc) << Shown().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(doc->m_nPageCount, c.pages);
    EXPECT_EQ(doc->m_nFileBitsPerPixel, c.expectBpp);
    EXPECT_EQ(doc->m_nWidth, 64);
    EXPECT_TRUE(doc->m_strWorkFile.startsWith(GetTempWorkDirectory()));
    EXPECT_TRUE(QFileInfo(doc->m_strWorkDir).isDir());
    doc->m_nCurrentPage = static_cast<uint16_t>(c.pages);
    ASSERT_EQ(doc->LoadCurrentPage(), 1);
    EXPECT_EQ(doc->m_nBitsPerPixel, c.expectBpp);
    EXPECT_EQ(doc->GetPageBitmapSize(), QSize(64, 48));
  }
  EXPECT_EQ(theAppState().m_nImageDocCount, 5);
}

TEST_F(DocFixture, SourceIsHeldWhileOpenAndWorkFolderGoesWithTheDocument) {
  const QString path = WriteFile(dir + QStringLiteral("/a.tif"), FILE_TIF_G4, 1, 2);
  auto doc = Open(path);
  ASSERT_TRUE(doc);
  const QString work = doc->m_strWorkDir;
  EXPECT_TRUE(OtherProcessLocked(path));
  // A second document on the same file is refused with the in-use message.
  EXPECT_FALSE(Open(path));
  ASSERT_FALSE(ui.Messages().empty());
  EXPECT_TRUE(ui.Messages().back().text.contains(path));
  doc.reset();
  EXPECT_FALSE(QFileInfo::exists(work));
  EXPECT_FALSE(OtherProcessLocked(path));
}

TEST_F(DocFixture, OpenFailuresGiveTheirMessages) {
  WriteAll(dir + QStringLiteral("/junk.tif"), "not an image");
  WriteAll(dir + QStringLiteral("/junk.pdf"), "%PDF-1.4\nnothing\n");
  struct Case {
    QString path;
    QString text;
  };
  const Case cases[] = {
      {dir + QStringLiteral("/missing.tif"), QStringLiteral("は存在しないため")},
      {dir + QStringLiteral("/junk.tif"), QStringLiteral("サポートしていない")},
      {dir + QStringLiteral("/junk.pdf"), QStringLiteral("サポートしていない")},
  };
  for (const Case& c : cases) {
    ui.Clear();
    EXPECT_FALSE(Open(c.path));
    ASSERT_EQ(ui.Messages().size(), 1u) << c.path.toStdString();
    EXPECT_TRUE(ui.Messages()[0].text.contains(c.text)) << ui.Messages()[0].text.toStdString();
    EXPECT_EQ(ui.Messages()[0].type & 0xF0, unsigned(MB_ICONSTOP));
  }
  // While a scan runs the open fails without a word.
  ui.Clear();
  theAppState().m_bScanning = 1;
  EXPECT_FALSE(Open(WriteFile(dir + QStringLiteral("/ok.tif"), FILE_TIF_G4, 1, 1)));
  theAppState().m_bScanning = 0;
  EXPECT_TRUE(ui.Messages().empty());
}

// Edits page 2 of a 3-page TIFF: its pixel (10, 20) becomes black.
void EditPage2(CKL5TIFFDoc& doc) {
  doc.m_nCurrentPage = 2;
  ASSERT_EQ(doc.LoadCurrentPage(), 1);
  ImgPutPixel(doc.m_bitmap, 20, 10, RGBREF(0, 0, 0));
  ASSERT_EQ(doc.SaveCurrentPage(), 1);
  doc.SetModifiedFlag(true);
}

COLORREF PixelOf(const QString& path, int page, int row, int column) {
  CImgBitmap b;
  EXPECT_EQ(ImgLoadFile(path, b, 0, 3, {}, page), IMG_SUCCESS);
  return ImgGetPixel(b, row, column);
}

TEST_F(DocFixture, SaveWritesTheEditBackInTheSourceFormatAndKeepsTheHold) {
  const QString path = WriteFile(dir + QStringLiteral("/m.tif"), FILE_TIF_G4, 1, 3);
  auto doc = Open(path);
  ASSERT_TRUE(doc);
  EditPage2(*doc);
  ASSERT_TRUE(doc->OnSaveDocument(QString()));
  EXPECT_FALSE(doc->IsModified());
  EXPECT_TRUE(OtherProcessLocked(path));
  FILEINFO info;
  ASSERT_EQ(ImgFileInfo(path, info, 0), IMG_SUCCESS);
  EXPECT_EQ(info.pageCount, 3);
  EXPECT_EQ(PixelOf(path, 2, 20, 10), RGBREF(0, 0, 0));
  EXPECT_NE(PixelOf(path, 1, 20, 10), RGBREF(0, 0, 0));
  EXPECT_EQ(PixelOf(path, 3, 3, 3), RGBREF(0, 0, 0));  // the other pages are as they were

  // Outside readers agree: three well-formed pages, each pixel for pixel what was meant.
  const auto [infoCode, info1] = Peer(QStringLiteral("tiffinfo"), {path});
  EXPECT_EQ(infoCode, 0);
  EXPECT_EQ(info1.count(QStringLiteral("TIFF Directory")), 3);
  for (int k = 1; k <= 3; ++k) {
    CImgBitmap expected = MakePage(1, k);
    if (k == 2) ImgPutPixel(expected, 20, 10, RGBREF(0, 0, 0));
    const QString ref = dir + QStringLiteral("/ref%1.tif").arg(k), one = dir + QStringLiteral("/one%1.tif").arg(k);
    ASSERT_EQ(ImgSaveFile(ref, expected, FILE_TIF_G4, 1, 2, 0, {}, SAVEOPTIONS{}), IMG_SUCCESS);
    ASSERT_EQ(Peer(QStringLiteral("tiffcp"), {QStringLiteral("%1,%2").arg(path).arg(k - 1), one}).first, 0);
    EXPECT_EQ(Peer(QStringLiteral("tiffcmp"), {ref, one}).first, 0) << "page " << k;
  }
}

TEST_F(DocFixture, PdfSaveStaysAPdf) {
  const QString path = WriteFile(dir + QStringLiteral("/p.pdf"), FILE_PDF_G4, 1, 3);
  auto doc = Open(path);
  ASSERT_TRUE(doc);
  EditPage2(*doc);
  ASSERT_TRUE(doc->OnSaveDocument(QString())) << Shown().join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(ReadAll(path).startsWith("%PDF"));
  EXPECT_EQ(Peer(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}).first, 0);
  const auto [listCode, list] = Peer(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path});
  EXPECT_EQ(listCode, 0);
  // Header, rule, then one 64 x 48 1-bit image per page.
  const QStringList rows = list.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
  ASSERT_EQ(rows.size(), 3) << list.toStdString();
  for (const QString& row : rows) {
    const QStringList f = row.simplified().split(QLatin1Char(' '));
    ASSERT_GE(f.size(), 8);
    EXPECT_EQ(f.mid(3, 2), QStringList({QStringLiteral("64"), QStringLiteral("48")})) << row.toStdString();
    EXPECT_EQ(f.at(7), QStringLiteral("1")) << row.toStdString();
  }
  FILEINFO info;
  ASSERT_EQ(ImgFileInfo(path, info, 0), IMG_SUCCESS);
  EXPECT_EQ(info.pageCount, 3);
  doc.reset();
  auto again = Open(path);
  ASSERT_TRUE(again);
  again->m_nCurrentPage = 2;
  ASSERT_EQ(again->LoadCurrentPage(), 1);
  EXPECT_EQ(ImgGetPixel(again->m_bitmap, 20, 10), RGBREF(0, 0, 0));
}

// Saving a multi-page document as PDF shows "処理中" and moves status pane 2 over the pages, the
// processing dialog's bar with it, and clears both at the end: Save As of grey pages (each page
// decoded and written again) and of Group 4 pages (copied as stored), and Save of a PDF document.
TEST_F(DocFixture, MultiPagePdfSavesMoveTheStatusPaneOverThePages) {
  // Grey PDF pages go through the re-encoding program of the installation's tools folder.
  const QString install = dir + QStringLiteral("/install");
  ASSERT_TRUE(QDir().mkpath(install + QStringLiteral("/tools")));
  ASSERT_TRUE(QFile::link(BinDir() + QStringLiteral("/qz3conv"), install + QStringLiteral("/tools/qz3conv")));
  ASSERT_TRUE(WriteInstallValues(install, nullptr));
  LoadInstallSettings();
  // The positions pane 2 took over a range of `pages`, in the order they were first taken.
  struct Pane : CScriptedUIServices {
    int pages = 0, range = -1;
    std::vector<int> positions;
    void SetProgressRange(int total) override {
      range = total;
      CScriptedUIServices::SetProgressRange(total);
    }
    void SetProgressPos(int pos) override {
      if (range == pages && std::find(positions.begin(), positions.end(), pos) == positions.end())
        positions.push_back(pos);
      CScriptedUIServices::SetProgressPos(pos);
    }
  } pane;
  struct Bar : IProgressControl {
    int upper = -1, pos = 0, highest = 0;
    void SetRange(int, int u) override { upper = u; }
    void SetPos(int p) override { highest = std::max(highest, pos = p); }
    void OffsetPos(int d) override { SetPos(pos + d); }
  };
  const int pages = 4;
  const struct {
    const char* what;
    QString source;
    bool saveAs;
  } cases[] = {{"grey TIFF, Save As", WriteFile(dir + QStringLiteral("/grey.tif"), FILE_TIF_LZW, 8, pages), true},
               {"Group 4 TIFF, Save As", WriteFile(dir + QStringLiteral("/g4.tif"), FILE_TIF_G4, 1, pages), true},
               {"PDF, Save", WriteFile(dir + QStringLiteral("/doc.pdf"), FILE_PDF_G4, 1, pages), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = Open(c.source);
    ASSERT_TRUE(doc);
    Bar bar;
    doc->m_pProgress = &bar;  // the processing dialog's bar, which the main window would show
    pane.pages = pages;
    pane.positions.clear();
    SetUIServices(&pane);
    const bool saved = c.saveAs ? doc->SaveAsPdf(dir + QStringLiteral("/out.pdf"), &bar) == 1
                                : doc->OnSaveDocument(QString());
    SetUIServices(&ui);
    doc->m_pProgress = nullptr;
    ASSERT_TRUE(saved) << pane.Messages().size();
    // Every page's position, one after the other.
    ASSERT_GE(pane.positions.size(), size_t(pages));
    for (int k = 0; k < pages; ++k) EXPECT_EQ(pane.positions[k], k);
    EXPECT_TRUE(std::is_sorted(pane.positions.begin(), pane.positions.end()));
    EXPECT_TRUE(pane.StatusTexts().contains(QStringLiteral("処理中")));
    EXPECT_EQ(bar.upper, pages);
    EXPECT_GE(bar.highest, pages - 1);
    // Cleared at the end.
    EXPECT_EQ(pane.LastProgressRange(), -1);
    EXPECT_TRUE(pane.StatusTexts().back().isEmpty());
  }
}

TEST_F(DocFixture, FailedSaveLeavesTheSourceAndKeepsTheEdit) {
  const QString path = WriteFile(dir + QStringLiteral("/f.tif"), FILE_TIF_G4, 1, 3);
  const QByteArray before = ReadAll(path);
  auto doc = Open(path);
  ASSERT_TRUE(doc);
  EditPage2(*doc);
  CAtomicFile::SetFaultAfterBytesForTests(16);
  EXPECT_FALSE(doc->OnSaveDocument(QString()));
  CAtomicFile::SetFaultAfterBytesForTests(-1);
  EXPECT_EQ(ReadAll(path), before);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(PixelOf(doc->m_strWorkFile, 2, 20, 10), RGBREF(0, 0, 0));
  EXPECT_TRUE(OtherProcessLocked(path));
  EXPECT_TRUE(Shown().join(QString()).contains(QStringLiteral("イメージデータの保存に失敗しました")));
  // Once the disk behaves again the same document saves.
  EXPECT_TRUE(doc->OnSaveDocument(QString()));
  EXPECT_EQ(PixelOf(path, 2, 20, 10), RGBREF(0, 0, 0));
}

TEST_F(DocFixture, JpegSaveAsTiffWritesATiffAndKeepsTheJpegWorkingCopy) {
  const QString path = WriteFile(dir + QStringLiteral("/s.jpg"), FILE_JPEG, 24, 1);
  auto doc = Open(path);
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->LoadCurrentPage(), 1);
  const QByteArray work = ReadAll(doc->m_strWorkFile);
  const QString tif = dir + QStringLiteral("/out.TIF");
  ASSERT_TRUE(doc->SaveAsTo(tif));
  FILEINFO info;
  ASSERT_EQ(ImgFileInfo(tif, info, 0), IMG_SUCCESS);
  EXPECT_TRUE(IsTiffFormat(info.format));
  EXPECT_EQ(info.bitsPerPixel, 24);
  EXPECT_TRUE(doc->m_strWorkFile.endsWith(QLatin1String("tmp.jpg")));
  EXPECT_EQ(ReadAll(doc->m_strWorkFile), work);
  EXPECT_EQ(doc->GetSourcePath(), path);
  // A target extension that is none of the four writes nothing.
  EXPECT_FALSE(doc->SaveAsTo(dir + QStringLiteral("/x.bmp")));
  EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/x.bmp")));
}

TEST_F(DocFixture, FailedExportKeepsTheOldTargetAndSaveAsDoesNotRebind) {
  const QString path = WriteFile(dir + QStringLiteral("/one.tif"), FILE_TIF_G4, 1, 1);
  auto doc = Open(path);
  ASSERT_TRUE(doc);
  const QString target = dir + QStringLiteral("/old.pdf");
  WriteAll(target, "previous");
  // Nothing loaded yet: the one-page export has no page and fails.
  EXPECT_EQ(doc->SaveAsPdf(target, nullptr), 0);
  EXPECT_EQ(ReadAll(target), QByteArray("previous"));
  EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).size(), 2);  // no leftover beside it

  ASSERT_EQ(doc->LoadCurrentPage(), 1);
  ASSERT_TRUE(doc->SaveAsTo(target)) << Shown().join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(ReadAll(target).startsWith("%PDF"));
  FILEINFO info;
  ASSERT_EQ(ImgFileInfo(target, info, 0), IMG_SUCCESS);
  EXPECT_EQ(info.pageCount, 1);
  EXPECT_EQ(doc->GetSourcePath(), path);
  EXPECT_FALSE(doc->IsModified());
  EXPECT_TRUE(OtherProcessLocked(path));
}

// Save As never replaces a file that another owner holds (another instance of the program, or
// another document): message 2001, the file as it was. Onto the document's own file it goes,
// and the hold is then on the file now at the path, so that nobody else takes the result
// before the document closes.
TEST_F(DocFixture, SaveAsRefusesAHeldTargetAndHoldsItsOwnReplacedFile) {
  const QString path = WriteFile(dir + QStringLiteral("/one.tif"), FILE_TIF_G4, 1, 1);
  auto doc = Open(path);
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->LoadCurrentPage(), 1);
  for (const char* ext : {".tif", ".pdf"}) {
    SCOPED_TRACE(ext);
    const QString target = dir + QStringLiteral("/held") + QLatin1String(ext);
    ASSERT_TRUE(WriteAll(target, "previous"));
    {
      COtherProcessHold other(target);
      ASSERT_TRUE(other.Held());
      ui.Clear();
      EXPECT_FALSE(doc->SaveAsTo(target));
      EXPECT_EQ(Shown(), QStringList{LoadStringRes(2001).replace(QStringLiteral("%1"), target)});
    }
    {
      CShareLock otherDocument;
      ASSERT_TRUE(otherDocument.Acquire(target));
      EXPECT_FALSE(doc->SaveAsTo(target));
    }
    EXPECT_EQ(ReadAll(target), "previous");
    ASSERT_TRUE(doc->SaveAsTo(target)) << Shown().join(QLatin1Char('|')).toStdString();
    EXPECT_NE(ReadAll(target), "previous");
  }
  doc.reset();

  // Onto itself, by the TIFF route and by an export.
  auto inode = [](const QString& file) {
    struct stat st {};
    return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_ino : ino_t(0);
  };
  for (const auto& [format, name] : {std::pair{FILE_TIF_G4, "own.tif"}, std::pair{FILE_PDF_G4, "own.pdf"}}) {
    SCOPED_TRACE(name);
    const QString own = WriteFile(dir + u'/' + QLatin1String(name), format, 1, 1);
    auto self = Open(own);
    ASSERT_TRUE(self);
    ASSERT_EQ(self->LoadCurrentPage(), 1);
    const ino_t before = inode(own);
    ASSERT_TRUE(self->SaveAsTo(own)) << Shown().join(QLatin1Char('|')).toStdString();
    ASSERT_NE(inode(own), before);  // a new file took the path
    EXPECT_TRUE(self->m_fileLock.Covers(own));
    EXPECT_TRUE(OtherProcessLocked(own));
    self.reset();
    EXPECT_FALSE(OtherProcessLocked(own));
  }
}

// Another owner that takes the target while Save As writes the replacement beside it: the
// replacement never takes the target's place, and the operator is told the file is in use
// (message 2001), as when the hold was there before, on every route.
TEST_F(DocFixture, SaveAsToATargetHeldAtTheReplaceKeepsItAndTellsItInUse) {
  XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(BinDir() + QStringLiteral("/libxdwapi.so"));
  struct Usual {
    ~Usual() { XDWCONVERTER::CXDWDecoder::SetLibraryPathForTests(QString()); }
  } usual;
  // The processing dialog's bar first moves once Save As has looked at the target and writes
  // the replacement; another process takes the target then.
  struct HoldOnFirstMove : IProgressControl {
    QString target;
    std::unique_ptr<COtherProcessHold> hold;
    void Take() {
      if (!hold) hold = std::make_unique<COtherProcessHold>(target);
    }
    void SetRange(int, int) override {}
    void SetPos(int) override { Take(); }
    void OffsetPos(int) override { Take(); }
  };
  // A JPEG takes a grey page; the others a bilevel one, which needs no re-encoding program. The
  // page has a paper's size, as an XDW page must.
  for (const auto& [ext, bpp] : {std::pair{".tif", 1}, std::pair{".pdf", 1}, std::pair{".xdw", 1}, std::pair{".jpg", 8}}) {
    SCOPED_TRACE(ext);
    const QString source = dir + QStringLiteral("/page%1.tif").arg(bpp);
    ASSERT_EQ(ImgSaveFile(source, MakePage(bpp, 1, 1700, 2200), bpp == 1 ? FILE_TIF_G4 : FILE_TIF_LZW, bpp, 2,
                          bpp == 8 ? SAVEFLAG_GRAY : 0, {}, SAVEOPTIONS{1, 0}),
              IMG_SUCCESS);
    auto doc = Open(source);
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->LoadCurrentPage(), 1);
    const QString target = dir + QStringLiteral("/held") + QLatin1String(ext);
    ASSERT_TRUE(WriteAll(target, "previous"));
    HoldOnFirstMove bar;
    bar.target = target;
    doc->m_pProgress = &bar;
    ui.Clear();
    EXPECT_FALSE(doc->SaveAsTo(target));
    doc->m_pProgress = nullptr;
    ASSERT_TRUE(bar.hold && bar.hold->Held());
    EXPECT_EQ(ReadAll(target), "previous");
    EXPECT_EQ(Shown().join(u'|').toStdString(), LoadStringRes(2001).replace(QStringLiteral("%1"), target).toStdString());
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".held")), QStringList{});
  }
}

// An ordinary user's Save As over another user's write-protected file in a shared folder
// (mode 0755, no sticky bit): the save dialog says at once that the file cannot be written, with
// the write permission to check, where it would ask whether to replace a file, stays open, and
// the file stays byte for byte.
TEST_F(DocFixture, SaveAsOverAFileTheUserMayNotWriteTellsItBeforeAnyQuestion) {
  const QByteArray kShared = "PELLARO6_SHARED_FOLDER";
  if (!IsOrdinaryUser()) {
    const QString why = WhyNoOrdinaryUser();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    const QString shared = dir + QStringLiteral("/shared");
    ASSERT_TRUE(MakeOrdinaryUsersFolder(shared));
    ASSERT_TRUE(WriteAll(shared + QStringLiteral("/out.tif"), "root's page"));
    ASSERT_EQ(::chmod(QFile::encodeName(shared + QStringLiteral("/out.tif")).constData(), 0644), 0);
    RunCurrentTestAsOrdinaryUser(QString::fromLatin1(kShared), shared, dir + QStringLiteral("/home"));
    EXPECT_EQ(ReadAll(shared + QStringLiteral("/out.tif")), "root's page");
    EXPECT_EQ(QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("out.tif"), QStringLiteral("page.tif")}));
    return;
  }
  const QString shared = qEnvironmentVariable(kShared.constData());
  ASSERT_FALSE(shared.isEmpty());
  const QString target = shared + QStringLiteral("/out.tif");
  auto doc = Open(WriteFile(shared + QStringLiteral("/page.tif"), FILE_TIF_G4, 1, 1));
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->LoadCurrentPage(), 1);
  ui.PushAnswer(IDYES);  // to a question about replacing, were one asked
  // The real save dialog, driven as the operator drives it: the name typed, Save clicked.
  bool stayedOpen = false;
  QString typed;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto* dialog = dynamic_cast<CSaveFileDialog*>(QApplication::activeModalWidget());
    auto* buttons = dialog ? dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")) : nullptr;
    QPushButton* save = buttons ? buttons->button(QDialogButtonBox::Save) : nullptr;
    if (!save || !dialog->NameEdit()) return;
    driver.stop();
    QApplication::setActiveWindow(dialog);
    dialog->NameEdit()->setFocus();
    dialog->NameEdit()->clear();
    QTest::keyClicks(dialog->NameEdit(), QStringLiteral("out.tif"));
    typed = dialog->NameEdit()->text();
    QTest::mouseClick(save, Qt::LeftButton);
    stayedOpen = dialog->isVisible();
    dialog->reject();
  });
  driver.start(20);
  doc->OnFileSaveAs();
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(typed, QStringLiteral("out.tif"));
  EXPECT_EQ(Shown().join(u'|').toStdString(), LoadStringRes(1010).toStdString());
  EXPECT_EQ(ReadAll(target), "root's page");
}

// An ordinary user's Save of another user's write-protected document (opened for reading) and
// Save As over another such file, in a shared folder: each is refused with the message that
// names the write permission (nobody has the file open), the edit stays, and both files stay
// byte for byte.
TEST_F(DocFixture, SavesOverFilesTheUserMayNotWriteTellTheWritePermission) {
  const QByteArray kShared = "PELLARO6_SHARED_FOLDER";
  const QStringList files{QStringLiteral("root.tif"), QStringLiteral("out.tif")};
  if (!IsOrdinaryUser()) {
    const QString why = WhyNoOrdinaryUser();
    if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
    const QString shared = dir + QStringLiteral("/shared");
    ASSERT_TRUE(MakeOrdinaryUsersFolder(shared));
    QList<QByteArray> before;
    for (const QString& name : files) {
      WriteFile(shared + u'/' + name, FILE_TIF_G4, 1, 3);
      ASSERT_EQ(::chmod(QFile::encodeName(shared + u'/' + name).constData(), 0644), 0);
      before << ReadAll(shared + u'/' + name);
    }
    RunCurrentTestAsOrdinaryUser(QString::fromLatin1(kShared), shared, dir + QStringLiteral("/home"));
    for (int i = 0; i < files.size(); ++i) EXPECT_EQ(ReadAll(shared + u'/' + files[i]), before[i]) << i;
    EXPECT_EQ(QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{QStringLiteral("out.tif"), QStringLiteral("root.tif")}));
    return;
  }
  const QString shared = qEnvironmentVariable(kShared.constData());
  ASSERT_FALSE(shared.isEmpty());
  auto doc = Open(shared + QStringLiteral("/root.tif"));
  ASSERT_TRUE(doc);
  EditPage2(*doc);
  EXPECT_FALSE(doc->OnSaveDocument(QString()));
  EXPECT_EQ(Shown(), QStringList{LoadStringRes(1010)});
  EXPECT_TRUE(doc->IsModified());
  ui.Clear();
  ui.PushAnswer(IDYES);  // to a question about replacing, were one asked
  EXPECT_FALSE(doc->SaveAsTo(shared + QStringLiteral("/out.tif")));
  EXPECT_EQ(Shown(), QStringList{LoadStringRes(1010)});
}

TEST(SaveAsOffer, EntriesAndStartingEntry) {
  struct Case {
    const char* source;
    int pages, bpp, height;
    bool redBlack, xdw, withdrawn;
    int last;
    QStringList expect;
    int index;
  };
  const QStringList tp = {"tif", "pdf"};
  const Case cases[] = {
      {"a.tif", 1, 24, 1000, false, false, false, 1, {"tif", "pdf", "jpg"}, 1},
      {"a.jpg", 1, 8, 1000, false, true, false, 1, {"tif", "pdf", "jpg", "xdw"}, 3},
      {"a.JPG", 2, 8, 1000, false, true, false, 2, {"tif", "pdf", "xdw"}, 2},  // own entry not offered
      {"a.pdf", 1, 1, 1000, false, false, false, 1, tp, 2},
      {"a.tif", 1, 24, 65501, false, false, false, 1, tp, 1},
      {"a.tif", 1, 8, 65500, true, true, true, 1, tp, 1},
      {"a.xdw", 1, 8, 100, true, true, false, 1, {"tif", "pdf", "xdw"}, 3},
  };
  for (const Case& c : cases) {
    const CSaveAsOffer o = MakeSaveAsOffer(QString::fromLatin1(c.source), c.pages, c.bpp, c.height, c.redBlack, c.xdw,
                                           c.withdrawn, c.last);
    EXPECT_EQ(o.extensions, c.expect) << c.source;
    EXPECT_EQ(o.filterIndex, c.index) << c.source;
    EXPECT_EQ(o.withJpeg, o.extensions.contains(QStringLiteral("jpg")));
  }
}

TEST_F(DocFixture, EncryptedPdfIsRefused) {
  const QString plain = WriteFile(dir + QStringLiteral("/plain.pdf"), FILE_PDF_G4, 1, 1);
  const QString locked = dir + QStringLiteral("/locked.pdf");
  ASSERT_EQ(Peer(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QStringLiteral("u"), QStringLiteral("o"),
                                          QStringLiteral("256"), QStringLiteral("--"), plain, locked})
                .first,
            0);
  EXPECT_FALSE(Open(locked));
  ASSERT_FALSE(Shown().isEmpty());
  EXPECT_EQ(Shown().last(), QStringLiteral("%1 は暗号化されたPDFのため開くことができません。").arg(locked));
}

}  // namespace
