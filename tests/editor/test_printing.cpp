#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QImage>
#include <QMainWindow>
#include <QMdiArea>
#include <QPointer>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QRegularExpression>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <atomic>
#include <functional>
#include <sys/stat.h>
#include <thread>

#include "controls/multisplitterwnd.h"
#include "docview/framewnd.h"
#include "editor/childviewtiff.h"
#include "editor/customprintdlg.h"
#include "editor/enumprinters.h"
#include "editor/imagedoctemplate.h"
#include "editor/pageprint.h"
#include "editorpages.h"
#include "otherprocesshold.h"
#include "resourcelimits.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/appstate.h"
#include "testsupport.h"
#include "tracedcalls.h"

using namespace imaging;

namespace {

TEST(PageFit, PagesFillOneSideAndAreCentredOnTheOther) {
  struct Case {
    int wp, hp, wi, hi;
    CPrintPlacement expected;
  } cases[] = {
      {2100, 2970, 2000, 1000, {0, 960, 2100, 1050}},   // landscape on portrait: full width, centred
      {2100, 2970, 2100, 2970, {0, 0, 2100, 2970}},     // same proportions: the whole sheet
      {2100, 2970, 1000, 4000, {679, 0, 742, 2970}},    // tall and narrow: full height, centred
      // Sizes whose products overflow 32 bits: a 354330-row page on a 14000-pixel sheet.
      {9933, 14043, 21600, 354330, {4538, 0, 856, 14043}},
  };
  for (const Case& c : cases) EXPECT_EQ(FitPageToSheet(c.wp, c.hp, c.wi, c.hi), c.expected) << c.wi << "x" << c.hi;
}

std::unique_ptr<rgnRec> Rect(int left, int top, int right, int bottom) {
  auto r = std::make_unique<rgnRec>();
  r->left = left, r->top = top, r->right = right, r->bottom = bottom;
  return r;
}

std::unique_ptr<rgnRec> Freehand(std::vector<QPoint> outline) {
  auto r = std::make_unique<rgnRec>();
  r->kind = rgnRec::KIND_FREEFORM;
  r->points = std::move(outline);
  r->points.push_back(rgnRec::kEndMarker);
  return r;
}

// Runs the print command with the print dialog answered by `answer`.
struct PrintFixture : ::testing::Test {
  CScriptedUIServices ui;
  COpenDocument open;
  QString dir;
  QString pdf;
  int savedShrink = 1;
  void SetUp() override {
    SetUIServices(&ui);
    dir = MakeTestDir(QStringLiteral("print"));
    pdf = dir + QStringLiteral("/out.pdf");
    savedShrink = theAppState().m_bEnableShrinkPrint;
    CurrentPrinter() = CPrinterRecord{};
  }
  void TearDown() override {
    CCustomPrintDlg::SetModalHookForTests({});
    theAppState().m_bEnableShrinkPrint = savedShrink;
    SetUIServices(nullptr);
  }
  void OpenPages(const std::vector<QSize>& sizes) {
    const QString path = dir + QStringLiteral("/A-1.tif");
    open.Close();
    QFile::remove(path);
    ASSERT_TRUE(WritePages(path, sizes));
    ASSERT_TRUE(open.Open(path));
  }
  // Answers the dialog with OK after `edit`, printing to the PDF file on A4 with 20 mm margins.
  void AnswerToPdf(std::function<void(CCustomPrintDlg&)> edit = {}) {
    CCustomPrintDlg::SetModalHookForTests([this, edit](CCustomPrintDlg& d) {
      d.printer()->setOutputFileName(pdf);
      d.printer()->setPageSize(QPageSize(QPageSize::A4));
      d.printer()->setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
      if (edit) edit(d);
      return int(QDialog::Accepted);
    });
  }
  QString PdfInfo() {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
  }
  // Page 1 of the PDF at 10 dpi in grey (A4: 83 x 117 pixels).
  QImage Rendered() {
    QProcess p;
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("10"), QStringLiteral("-gray"),
                                         QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                         QStringLiteral("1"), QStringLiteral("-singlefile"), pdf, dir + QStringLiteral("/r")});
    p.waitForFinished(30000);
    return QImage(dir + QStringLiteral("/r.pgm"));
  }
  static bool Black(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 64; }
};

TEST_F(PrintFixture, EveryPageGoesToTheFileUnderTheSourcesTitle) {
  OpenPages({{800, 600}, {600, 800}, {300, 300}});
  AnswerToPdf();
  EXPECT_EQ(open.view->OnFilePrint(), PRINT_DONE);
  const QString info = PdfInfo();
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n")))) << info.toStdString();
  EXPECT_TRUE(info.contains(QStringLiteral("(A4)"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Title:\\s+A_1\\n")))) << info.toStdString();
  EXPECT_EQ(theAppState().m_bPrinting, 0);
}

// A file printed into that another owner holds is refused with message 2001 and left as it was.
TEST_F(PrintFixture, AFileAnotherOwnerHoldsIsNotPrintedInto) {
  OpenPages({{800, 600}});
  AnswerToPdf();
  ASSERT_TRUE(WriteAll(pdf, "previous"));
  {
    COtherProcessHold other(pdf);
    ASSERT_TRUE(other.Held());
    EXPECT_EQ(open.view->OnFilePrint(), PRINT_PRINTER_UNUSABLE);
  }
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(2001).replace(QStringLiteral("%1"), pdf));
  EXPECT_EQ(ReadAll(pdf), "previous");
  EXPECT_EQ(theAppState().m_bPrinting, 0);
  EXPECT_EQ(open.view->OnFilePrint(), PRINT_DONE);
  EXPECT_TRUE(ReadAll(pdf).startsWith("%PDF"));
}

// Reads a file over and over on a thread of its own (as another program would while a print
// runs), keeping each content it found in turn.
class CFileSampler {
 public:
  explicit CFileSampler(const QString& path) : m_path(path), m_thread([this] { Run(); }) {}
  ~CFileSampler() { Stop(); }
  // Ends the sampling: the contents read, in order, each once.
  QList<QByteArray> Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    return m_seen;
  }
  int Reads() const { return m_reads; }

 private:
  void Run() {
    while (!m_stop) {
      const QByteArray bytes = ReadAll(m_path);
      if (m_seen.isEmpty() || m_seen.back() != bytes) m_seen << bytes;
      ++m_reads;
    }
  }
  QString m_path;
  std::atomic<bool> m_stop{false};
  QList<QByteArray> m_seen;
  std::atomic<int> m_reads{0};
  std::thread m_thread;  // last: it starts once the rest is there
};

mode_t ModeOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

QStringList Listing(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

const std::vector<QSize> kOldPages = {{1200, 800}};
const std::vector<QSize> kNewPages = {{2400, 3400}, {3400, 2400}, {2400, 3400}, {3400, 2400}};

// Printing over a file keeps the old file whole under its name until the new one is complete,
// which then takes the name with the old file's mode; nothing is left beside it.
TEST_F(PrintFixture, AFilePrintedOverIsWholeUnderItsNameWhileThePrintRuns) {
  OpenPages(kOldPages);
  AnswerToPdf();
  ASSERT_EQ(open.view->OnFilePrint(), PRINT_DONE);
  const QByteArray old = ReadAll(pdf);
  ASSERT_TRUE(old.startsWith("%PDF-"));
  ASSERT_EQ(::chmod(QFile::encodeName(pdf).constData(), 0640), 0);
  OpenPages(kNewPages);
  const QStringList listing = Listing(dir);

  CFileSampler sampler(pdf);
  EXPECT_EQ(open.view->OnFilePrint(), PRINT_DONE);
  const QList<QByteArray> seen = sampler.Stop();
  const QByteArray now = ReadAll(pdf);
  EXPECT_TRUE(PdfInfo().contains(QRegularExpression(QStringLiteral("Pages:\\s+4\\n"))));
  EXPECT_GT(sampler.Reads(), 20);
  for (const QByteArray& bytes : seen)
    EXPECT_TRUE(bytes == old || bytes == now) << "read " << bytes.size() << " bytes under the name, not the old "
                                              << old.size() << " nor the new " << now.size();
  EXPECT_EQ(ModeOf(pdf), mode_t(0640));
  EXPECT_EQ(Listing(dir), listing);
  EXPECT_TRUE(ui.Messages().empty());
}

// A print cancelled in its printing dialog, or one that cannot write all of the file (a full
// volume), leaves the old file as it was and nothing beside it; the failure is told.
TEST_F(PrintFixture, ACancelledOrFailedPrintLeavesTheOldFileAsItWas) {
  OpenPages(kNewPages);
  ASSERT_TRUE(WriteAll(pdf, "%PDF-1.4 the user's file"));
  AnswerToPdf();
  const QStringList listing = Listing(dir);
  struct Case {
    const char* what;
    std::function<void()> during;  // runs at the print's first look at its dialog
    qint64 sizeLimit;              // or 0
    int result;
    QStringList messages;
  } cases[] = {
      {"Cancel",
       [this] {
         auto* dialog = open.view->findChild<CPrintingDialog*>();
         ASSERT_TRUE(dialog);
         dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
       },
       0, PRINT_PAGES_SKIPPED, {}},
      {"full volume", {}, 64 << 10, PRINT_PRINTER_UNUSABLE, {LoadStringRes(1010)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.Clear();
    if (c.during) QMetaObject::invokeMethod(qApp, c.during, Qt::QueuedConnection);
    {
      std::unique_ptr<CScopedFileSizeLimit> full(c.sizeLimit ? new CScopedFileSizeLimit(c.sizeLimit) : nullptr);
      EXPECT_EQ(open.view->OnFilePrint(), c.result);
    }
    EXPECT_EQ(ReadAll(pdf), QByteArray("%PDF-1.4 the user's file"));
    EXPECT_EQ(Listing(dir), listing);
    QStringList shown;
    for (const auto& m : ui.Messages()) shown << m.text;
    EXPECT_EQ(shown, c.messages);
    EXPECT_EQ(theAppState().m_bPrinting, 0);
  }
}

// The child run of the test below: prints the document to "out.pdf" in its folder, then
// writes "printed".
TEST_F(PrintFixture, ChildRunPrintToFile) {
  const QString folder = TracedChildFolder();
  if (folder.isEmpty()) GTEST_SKIP() << "the child run of the test below, started by it";
  pdf = folder + QStringLiteral("/out.pdf");
  OpenPages(kNewPages);
  AnswerToPdf();
  ASSERT_EQ(open.view->OnFilePrint(), PRINT_DONE);
  ASSERT_TRUE(WriteAll(folder + QStringLiteral("/printed"), "printed"));
}

// A print into a file puts the new file's bytes on the disk before it takes the name, and the
// name before the print returns; nothing is written under the name (traced under strace).
TEST_F(PrintFixture, APrintedFileIsOnTheDiskBeforeThePrintReturns) {
  const QString folder = MakeTestDir(QStringLiteral("print-traced"));
  const QString out = folder + QStringLiteral("/out.pdf"), printed = folder + QStringLiteral("/printed");
  ASSERT_TRUE(WriteAll(out, "%PDF-1.4 the user's file"));
  const std::vector<TracedCall> calls = TraceChildTest(QStringLiteral("PrintFixture.ChildRunPrintToFile"), folder);
  ASSERT_FALSE(calls.empty());
  ASSERT_TRUE(QFileInfo::exists(printed));
  EXPECT_TRUE(ReadAll(out).startsWith("%PDF-"));
  EXPECT_NE(ReadAll(out), QByteArray("%PDF-1.4 the user's file"));
  EXPECT_EQ(ReplacementOutOfOrder(calls, out, [&](const TracedCall& c) { return IsWriteCall(c) && c.file == printed; })
                .join(u'\n')
                .toStdString(),
            "");
  EXPECT_EQ(FirstCall(calls, [&](const TracedCall& c) { return IsWriteCall(c) && c.file == out; }), -1)
      << "nothing is written under the name";
}

TEST_F(PrintFixture, PlacementOnThePrintableAreaOrTheWholeSheet) {
  OpenPages({{2000, 1000}});
  AnswerToPdf();
  // Whole sheet: the landscape page spans the width, 105 mm high, centred (rows 38..79).
  theAppState().m_bEnableShrinkPrint = 0;
  ASSERT_EQ(open.view->OnFilePrint(), PRINT_DONE);
  QImage page = Rendered();
  ASSERT_EQ(page.size(), QSize(83, 117));
  EXPECT_TRUE(Black(page, 1, 58));
  EXPECT_TRUE(Black(page, 81, 58));
  EXPECT_FALSE(Black(page, 41, 30));
  EXPECT_FALSE(Black(page, 41, 88));
  // Printable area: inside the 20 mm margins (8 pixels) on each side.
  theAppState().m_bEnableShrinkPrint = 1;
  ASSERT_EQ(open.view->OnFilePrint(), PRINT_DONE);
  page = Rendered();
  EXPECT_FALSE(Black(page, 4, 58));
  EXPECT_FALSE(Black(page, 78, 58));
  EXPECT_TRUE(Black(page, 12, 58));
  EXPECT_TRUE(Black(page, 70, 58));
}

TEST_F(PrintFixture, AFreehandSelectionPrintsWhiteOutsideItsOutline) {
  OpenPages({{400, 400}});
  open.view->m_regions.push_back(Freehand({{0, 0}, {400, 0}, {0, 400}}));
  EXPECT_EQ(open.view->PrintCommandText(), QStringLiteral("選択した範囲を印刷(&P)..."));
  AnswerToPdf([](CCustomPrintDlg& d) { d.printer()->setPageMargins(QMarginsF(), QPageLayout::Millimeter); });
  ASSERT_EQ(open.view->OnFilePrint(), PRINT_DONE);
  // The square spans the width from row 17 to row 100.
  const QImage page = Rendered();
  EXPECT_TRUE(Black(page, 8, 25));    // inside the triangle
  EXPECT_FALSE(Black(page, 75, 92));  // its bounding square, outside the outline
}

TEST_F(PrintFixture, TheDialogOpensOnTheRangeOfTheSelectionOrTheDocument) {
  struct Seen {
    QPrinter::PrintRange range;
    int min, max;
    bool pageRangeOffered;
  };
  auto seenFor = [this](std::function<void()> prepare, QPrinter::PrintRange chosen) {
    Seen seen{};
    prepare();
    AnswerToPdf([&seen, chosen](CCustomPrintDlg& d) {
      seen = {d.printer()->printRange(), d.minPage(), d.maxPage(),
              d.testOption(QAbstractPrintDialog::PrintPageRange)};
      d.printer()->setPrintRange(chosen);
    });
    EXPECT_EQ(open.view->OnFilePrint(), PRINT_DONE);
    return seen;
  };
  OpenPages({{200, 100}});
  Seen s = seenFor([] {}, QPrinter::AllPages);
  EXPECT_EQ(s.range, QPrinter::AllPages);
  EXPECT_FALSE(s.pageRangeOffered);

  OpenPages({{200, 100}, {100, 200}, {300, 300}});
  s = seenFor([] {}, QPrinter::PageRange);
  EXPECT_EQ(s.range, QPrinter::PageRange);
  EXPECT_EQ(s.min, 1);
  EXPECT_EQ(s.max, 3);
  EXPECT_TRUE(PdfInfo().contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n"))));

  // A rectangle on page 3: the selection on page 3 only; "all" then prints that page whole.
  s = seenFor(
      [this] {
        open.view->LoadPage(3);
        open.view->m_regions.push_back(Rect(10, 10, 60, 60));
      },
      QPrinter::AllPages);
  EXPECT_EQ(s.range, QPrinter::Selection);
  EXPECT_EQ(s.min, 3);
  EXPECT_EQ(s.max, 3);
  EXPECT_TRUE(PdfInfo().contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
  EXPECT_TRUE(Black(Rendered(), 41, 58));

  // An empty rectangle marks nothing: the current page, whole, with the plain command text.
  open.view->m_regions.clear();
  open.view->m_regions.push_back(Rect(5, 5, 5, 5));
  EXPECT_EQ(open.view->PrintCommandText(), QStringLiteral("印刷(&P)..."));
  s = seenFor([] {}, QPrinter::AllPages);
  EXPECT_EQ(s.min, 3);
  EXPECT_EQ(s.max, 3);
  EXPECT_NE(s.range, QPrinter::Selection);
}

TEST_F(PrintFixture, TheShrinkBoxCountsEvenWhenTheDialogIsCancelled) {
  OpenPages({{200, 100}});
  theAppState().m_bEnableShrinkPrint = 1;
  bool wasChecked = false;
  CCustomPrintDlg::SetModalHookForTests([&wasChecked](CCustomPrintDlg& d) {
    wasChecked = d.ShrinkBox()->isChecked();
    d.ShrinkBox()->click();
    return int(QDialog::Rejected);
  });
  EXPECT_EQ(open.view->OnFilePrint(), PRINT_NOTHING);
  EXPECT_TRUE(wasChecked);
  EXPECT_EQ(theAppState().m_bEnableShrinkPrint, 0);
  EXPECT_FALSE(QFile::exists(pdf));
}

TEST_F(PrintFixture, PreviewShowsTheCurrentPageOnlyAndZoomsInTwoSteps) {
  OpenPages({{200, 100}, {100, 200}});
  std::unique_ptr<CMyPreviewView> preview(open.view->MakePrintPreview());
  ASSERT_TRUE(preview);
  preview->show();
  preview->Preview()->updatePreview();
  EXPECT_EQ(preview->Preview()->pageCount(), 1);
  for (int i = 0; i < 3; ++i) preview->OnZoomIn();
  EXPECT_EQ(preview->ZoomState(), 2);
  for (int i = 0; i < 3; ++i) preview->OnZoomOut();
  EXPECT_EQ(preview->ZoomState(), 0);
  // A view outside a frame has nowhere to show a preview: the command fails with its message.
  ui.Clear();
  open.view->OnFilePrintPreview();
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, QStringLiteral("コマンドの実行に失敗しました。"));
  EXPECT_EQ(theAppState().m_bPrinting, 0);
}

// A main frame with a document area that records what the preview does to its bars.
class BarsMain : public IMainFrame {
 public:
  BarsMain() {
    window.setCentralWidget(area = new QMdiArea);
    window.resize(900, 700);
  }
  QWidget* GetWindow() override { return &window; }
  IChildFrame* GetActiveChildFrame() const override { return dynamic_cast<IChildFrame*>(area->activeSubWindow()); }
  QToolBar* GetToolBar(int) const override { return nullptr; }
  QWidget* GetToolbarControl(int) const override { return nullptr; }
  QStatusBar* GetStatusBar() const override { return nullptr; }
  QLabel* GetPane(int) const override { return nullptr; }
  void EnableFrameBars(bool enable) override { calls.push_back(enable); }
  QMainWindow window;
  QMdiArea* area;
  std::vector<bool> calls;
};

// The longest run of dark pixels along row `y` (or column `x`) of `image`: the page drawn in the
// preview is black, the sheet white; the sheet's outline and shadow are thin.
int DarkRun(const QImage& image, int x, int y, bool vertical) {
  int best = 0, run = 0;
  const int n = vertical ? image.height() : image.width();
  for (int i = 0; i < n; ++i) {
    const bool dark = qGray(vertical ? image.pixel(x, i) : image.pixel(i, y)) < 64;
    run = dark ? run + 1 : 0;
    best = std::max(best, run);
  }
  return best;
}

struct PreviewFixture : PrintFixture {
  BarsMain main;
  CKL5ImageDocTemplate images;
  void SetUp() override {
    PrintFixture::SetUp();
    IMainFrame::Set(&main);
    main.window.show();
  }
  void TearDown() override {
    main.area->closeAllSubWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    IMainFrame::Set(nullptr);
    PrintFixture::TearDown();
  }
  CChildViewTIFF* OpenFrame(const std::vector<QSize>& sizes) {
    const QString path = dir + QStringLiteral("/framed.tif");
    return WritePages(path, sizes) ? OpenFrameOn(path) : nullptr;
  }
  CChildViewTIFF* OpenFrameOn(const QString& path) {
    CDocument* doc = images.OpenDocumentFile(path, main.area);
    // The processing dialog of the opening took the activation: the frame gets it back.
    main.window.activateWindow();
    if (!doc || !QTest::qWaitForWindowActive(&main.window, 30000)) return nullptr;
    return images.FrameOf(doc);
  }
};

TEST_F(PreviewFixture, PreviewTakesTheFramesClientAreaAndFitsTheCurrentPage) {
  CChildViewTIFF* frame = OpenFrame({{900, 300}, {300, 900}});
  ASSERT_TRUE(frame);
  frame->PageView()->ShowPage(2);
  QCoreApplication::processEvents();
  const QRect client = frame->widget()->geometry();
  const QRect views(frame->Splitter()->mapTo(frame, QPoint()), frame->Splitter()->size());
  ASSERT_TRUE(main.ExecuteCommand(CViewTIFF::ID_FILE_PRINT_PREVIEW));
  CMyPreviewView* preview = frame->PrintPreview();
  ASSERT_TRUE(preview);
  QCoreApplication::processEvents();

  // In place of the views, over the whole client area; the bars are off and the flag is set.
  const QRect shown(preview->mapTo(frame, QPoint()), preview->size());
  EXPECT_EQ(shown, client);
  EXPECT_TRUE(shown.contains(views));
  EXPECT_TRUE(preview->isVisible());
  EXPECT_FALSE(frame->Splitter()->isVisible());
  EXPECT_EQ(main.calls, (std::vector<bool>{false}));
  EXPECT_TRUE(main.window.isEnabled());
  EXPECT_EQ(theAppState().m_bPrinting, 1);
  // The page's commands wait while the preview is open.
  EXPECT_FALSE(main.ExecuteCommand(ID_ZOOM_IN));

  // The current page (the portrait one) fitted: at least half the preview's height, which is the
  // client area's.
  QPrintPreviewWidget* sheet = preview->Preview();
  QImage shot = sheet->grab().toImage();
  const int height = DarkRun(shot, shot.width() / 2, 0, true);
  const int width = DarkRun(shot, 0, shot.height() / 2, false);
  EXPECT_GE(height, preview->height() / 2);
  EXPECT_GE(height, client.height() / 2);
  EXPECT_GT(height, 2 * width);
  // Zooming in from there doubles it.
  preview->OnZoomIn();
  QCoreApplication::processEvents();
  shot = sheet->grab().toImage();
  EXPECT_GE(DarkRun(shot, 0, shot.height() / 2, false), 2 * width - 4);

  // Close gives the views back, with the bars and the flag.
  QAction* close = nullptr;
  for (QAction* a : preview->findChildren<QAction*>())
    if (a->text() == QStringLiteral("閉じる(&C)")) close = a;
  ASSERT_TRUE(close);
  close->trigger();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(frame->PrintPreview());
  EXPECT_TRUE(frame->Splitter()->isVisible());
  EXPECT_EQ(main.calls, (std::vector<bool>{false, true}));
  EXPECT_EQ(theAppState().m_bPrinting, 0);
  EXPECT_TRUE(main.ExecuteCommand(ID_ZOOM_IN));
}

// A white 1-bit page with lines one pixel wide: a grid every `step` pixels and the page's edges.
bool WriteGridPage(const QString& path, int width, int height, int step) {
  CImgBitmap b;
  if (b.Allocate(width, height, 1) != IMG_SUCCESS || ImgFill(b, 0) != IMG_SUCCESS) return false;
  const bool inkIsOne = b.Row(0)[0] != 0;
  if (ImgFill(b, 0xFFFFFF) != IMG_SUCCESS) return false;
  b.m_nXResolution = b.m_nYResolution = 100;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = b.Row(y);
    for (int x = 0; x < width; ++x) {
      if (x % step && y % step && x != width - 1 && y != height - 1) continue;
      const uint8_t bit = 0x80 >> (x % 8);
      row[x / 8] = inkIsOne ? row[x / 8] | bit : row[x / 8] & ~bit;
    }
  }
  return ImgSaveFile(path, b, FILE_TIF_G4, 1, 2, 0, {}, SAVEOPTIONS{1, SAVE_PAGE_AT}) == IMG_SUCCESS;
}

// Rows (or columns) of `image` crossed by one unbroken dark line at least `length` long.
int WholeLines(const QImage& image, bool vertical, int length) {
  int lines = 0;
  const int n = vertical ? image.width() : image.height();
  for (int i = 0; i < n; ++i)
    if (DarkRun(image, vertical ? i : 0, vertical ? 0 : i, vertical) >= length) ++lines;
  return lines;
}

// A drawing's lines one pixel wide, at about a fifth of their size on screen, all show whole
// (35 across, 25 down), also after a zoom step; sampling the page down showed a few of them,
// dotted.
TEST_F(PreviewFixture, ThinLinesOfADrawingShowWhole) {
  const auto restore = qScopeGuard([mode = theAppState().m_nDisplayMode] { theAppState().m_nDisplayMode = mode; });
  theAppState().m_nDisplayMode = 1;  // fine-line emphasis
  const QString path = dir + QStringLiteral("/grid.tif");
  ASSERT_TRUE(WriteGridPage(path, 2400, 3400, 100));
  CChildViewTIFF* frame = OpenFrameOn(path);
  ASSERT_TRUE(frame);
  ASSERT_TRUE(main.ExecuteCommand(CViewTIFF::ID_FILE_PRINT_PREVIEW));
  CMyPreviewView* preview = frame->PrintPreview();
  ASSERT_TRUE(preview);
  // What the preview shows once it has drawn the page for its scale (it draws once its
  // events are served).
  const auto expectWholeLines = [&] {
    int tall = 0, across = 0, down = 0;
    WaitUntil([&] {
      const QImage shot = preview->Preview()->grab().toImage();
      // The page is as tall as its longest vertical line.
      tall = 0;
      for (int x = 0; x < shot.width(); ++x) tall = std::max(tall, DarkRun(shot, x, 0, true));
      const int wide = tall * 2400 / 3400;
      across = WholeLines(shot, false, wide * 9 / 10);
      down = WholeLines(shot, true, tall * 9 / 10);
      return tall > 200 && across >= 35 && down >= 25;
    }, 30000);
    ASSERT_GT(tall, 200);
    EXPECT_GE(across, 35);
    EXPECT_GE(down, 25);
  };
  expectWholeLines();
  // Drawn anew for each zoom: back at the whole page, it is not the larger drawing sampled down.
  int drawings = 0;
  QObject counting;
  QObject::connect(preview->Preview(), &QPrintPreviewWidget::paintRequested, &counting, [&drawings] { ++drawings; });
  preview->OnZoomIn();
  ASSERT_TRUE(WaitUntil([&drawings] { return drawings == 1; }, 30000));
  preview->OnZoomOut();
  ASSERT_TRUE(WaitUntil([&drawings] { return drawings == 2; }, 30000));
  expectWholeLines();
}

// A frame closed with its preview open takes the preview along and gives the bars back.
TEST_F(PreviewFixture, ClosingTheFrameEndsItsPreview) {
  CChildViewTIFF* frame = OpenFrame({{300, 900}});
  ASSERT_TRUE(frame);
  ASSERT_TRUE(main.ExecuteCommand(CViewTIFF::ID_FILE_PRINT_PREVIEW));
  QPointer<CMyPreviewView> preview = frame->PrintPreview();
  ASSERT_TRUE(preview);
  frame->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(preview);
  EXPECT_EQ(main.calls, (std::vector<bool>{false, true}));
  EXPECT_EQ(theAppState().m_bPrinting, 0);
}

}  // namespace
