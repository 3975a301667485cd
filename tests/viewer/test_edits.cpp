// Page edits of the canvas: geometry, the helper's deskew and despeckle, hatching, stamps,
// colour conversion, clipboard, undo and saving.
#include "viewer/imgviewer.h"

#include "helper/rasterregistration.h"
#include "helper/testpages.h"
#include "helper/velmoraresult.h"
#include "imagefiles/imaginghelper.h"
#include "imagefiles/imaging/imgops.h"
#include "imagefiles/stringpattern.h"
#include "platform/childprocess.h"
#include "platform/uiservices.h"
#include "settings/appstate.h"
#include "settings/datafolders.h"
#include "tests/imagefiles/stampink.h"
#include "viewer/thumb.h"
#include "viewertestsupport.h"
#include "orientedpage.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

using namespace imaging;

namespace {

QString Velmora() { return QDir(BinDir()).filePath(QStringLiteral("velmora")); }

// A script that stands in for the helper.
QString FakeHelper(const QString& name, const QByteArray& body) {
  const QString path = QDir(MakeTestDir(QStringLiteral("fake"))).filePath(name);
  WriteAll(path, "#!/bin/sh\n" + body + "\n");
  QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
  return path;
}

int CountBlack(const CImgBitmap& b, const QRect& r) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += ImgGetPixel(b, y, x) == 0;
  return n;
}

class Editing : public ::testing::Test {
 protected:
  void SetUp() override {
    canvas.resize(400, 300);
    canvas.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas, 30000));
  }
  void Load(int w, int h, int bits, const std::function<void(CImgBitmap&, int)>& draw = nullptr, int dpi = 200) {
    ASSERT_TRUE(canvas.LoadFile(MakeTiff(QStringLiteral("edit.tif"), w, h, bits, 1, 1, draw, dpi), 1));
  }
  void SelectRect(const QRect& r, int add = 1) {
    auto rec = std::make_unique<rgnRec>();
    rec->left = r.left(), rec->top = r.top(), rec->right = r.right() + 1, rec->bottom = r.bottom() + 1;
    rec->add = add;
    const_cast<std::vector<std::unique_ptr<rgnRec>>&>(canvas.Records()).push_back(std::move(rec));
    canvas.BuildBitmapRegion();
  }
  CAppStateScope app;
  CScriptedUIServices ui;
  struct Install {
    explicit Install(CScriptedUIServices* s) { SetUIServices(s); }
  } install{&ui};
  CImgViewer canvas;
};

TEST_F(Editing, SizeCorrectionsAndFittingAsATable) {
  struct Case {
    const char* what;
    QSize page;
    std::function<void(CImgViewer&)> edit;
    QSize result;
  } cases[] = {
      {"fit 50x50 into 101x100: odd remainder", {50, 50}, [](CImgViewer& c) { c.FitIntoSize(101, 100, 50, 50); }, {100, 100}},
      {"fit into a wider target adds side margins", {100, 50}, [](CImgViewer& c) { c.FitIntoSize(300, 100, 100, 50); }, {300, 100}},
      {"fit into zero changes nothing", {80, 60}, [](CImgViewer& c) { c.FitIntoSize(0, 100, 80, 60); }, {80, 60}},
      {"content larger both ways is trimmed", {200, 100}, [](CImgViewer& c) { c.CorrectSize(150, 80, -10, -5, 200, 100); }, {150, 80}},
      {"narrower content gets side margins", {100, 100}, [](CImgViewer& c) { c.CorrectSize(140, 80, 15, -5, 100, 100); }, {140, 80}},
      {"shorter content gets top and bottom margins", {100, 60}, [](CImgViewer& c) { c.CorrectSize(80, 90, -10, 10, 100, 60); }, {80, 90}},
      {"smaller content gets margins all round", {50, 40}, [](CImgViewer& c) { c.CorrectSize(80, 90, 10, 20, 50, 40); }, {80, 90}},
      {"a trim outside the page changes nothing", {100, 100}, [](CImgViewer& c) { c.CorrectSize(90, 90, -30, 0, 100, 100); }, {100, 100}},
      {"a zero target changes nothing", {100, 100}, [](CImgViewer& c) { c.CorrectSize(0, 90, 0, 0, 100, 100); }, {100, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Load(c.page.width(), c.page.height(), 1, [](CImgBitmap& b, int) { ImgPutPixel(b, 0, 0, 0); });
    c.edit(canvas);
    EXPECT_EQ(canvas.GetDisplayedSize(), c.result);
  }
  // The margins are white and the content sits at its offset.
  Load(50, 40, 1, [](CImgBitmap& b, int) { ImgPutPixel(b, 0, 0, 0); });
  canvas.CorrectSize(80, 90, 10, 20, 50, 40);
  EXPECT_EQ(ImgGetPixel(canvas.Bitmap(), 20, 10), 0u);
  EXPECT_EQ(CountBlack(canvas.Bitmap(), QRect(0, 0, 80, 90)), 1);
}

TEST_F(Editing, QuarterTurnsAndAZeroLengthDeskewLine) {
  Load(300, 100, 1);
  canvas.TurnImage(90);
  EXPECT_EQ(canvas.GetDisplayedSize(), QSize(100, 300));
  canvas.SetZoom(50, false);
  canvas.RotateImage(180);
  EXPECT_EQ(canvas.ZoomPercent(), 50) << "180 degrees keeps the zoom";
  canvas.SetDeskewLine(QLine(QPoint(10, 10), QPoint(10, 10)));
  const QByteArray before(reinterpret_cast<const char*>(canvas.Bitmap().Row(0)), canvas.Bitmap().BytesPerLine());
  EXPECT_FALSE(canvas.DeskewByLine());
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(canvas.Bitmap().Row(0)), canvas.Bitmap().BytesPerLine()), before);
}

TEST_F(Editing, AutoDeskewWithTheHelperStraightensATurnedPage) {
  ASSERT_TRUE(WriteRasterRegistration(QDir(BinDir()).filePath(QStringLiteral("velmorabasic.so"))));
  const QString path = QDir(MakeTestDir(QStringLiteral("skew"))).filePath(QStringLiteral("skew.tif"));
  PIX* pix = testpages::MakeTextPage(1240, 1754, 150, 2.5);
  ASSERT_TRUE(testpages::WriteTiff(pix, QFile::encodeName(path).toStdString()));
  pixDestroy(&pix);
  ASSERT_TRUE(canvas.LoadFile(path, 1));
  ASSERT_TRUE(canvas.AutoDeskew(Velmora()));
  // Measured again, what is left is below a tenth of a degree.
  const QString again = QDir(MakeTestDir(QStringLiteral("skew2"))).filePath(QStringLiteral("again.tif"));
  ASSERT_EQ(SaveBitonalTiff(again, canvas.Bitmap()), 1);
  const CChildResult run = childprocess::Run(Velmora(), {again, QStringLiteral("DESKEW")}, 60000);
  const int code = VelmoraResultFromRun(run.standardOutput, run.exitCode);
  ASSERT_GE(code, 0);
  const std::optional<double> residual = DecodeDeskewAngle(code);
  EXPECT_TRUE(!residual || std::fabs(*residual) < 0.1) << code;
  EXPECT_TRUE(DeleteRasterRegistration());
}

TEST_F(Editing, AutoDeskewDecodesTheHelperResultAndSurvivesItsFailures) {
  struct Case {
    const char* what;
    QByteArray script;
    bool result;
    bool turned;
  } cases[] = {
      {"2.5 degrees", "echo nRetCode=1250; exit 226", true, true},
      {"0.03 degrees is too little", "echo nRetCode=1003; exit 235", true, false},
      {"no skew", "echo nRetCode=0", true, false},
      {"failing", "echo nRetCode=-3; exit 253", false, false},
      {"crashing", "kill -9 $$", false, false},
      {"hanging", "sleep 20", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the hanging helper meets the time-out; the others answer in far less.
    CImgViewer::SetHelperTimeout(QByteArray(c.script).startsWith("sleep") ? 1500 : 60000);
    // A horizontal rule: a turn moves its pixels off row 100.
    Load(400, 300, 1, [](CImgBitmap& b, int) {
      for (uint32_t x = 50; x < 350; ++x) ImgPutPixel(b, 100, x, 0);
    });
    EXPECT_EQ(canvas.AutoDeskew(FakeHelper(QStringLiteral("helper.sh"), c.script)), c.result);
    const int onRow = CountBlack(canvas.Bitmap(), QRect(0, 100, 400, 1));
    EXPECT_EQ(onRow < 300, c.turned) << onRow;
  }
  CImgViewer::SetHelperTimeout(0);
  EXPECT_TRUE(QDir(GetTempWorkDirectory()).entryList({QStringLiteral("*.trimed.tif")}, QDir::Files).isEmpty());
}

// The edge band measured first is sized in millimetres: a page without a resolution gets it at
// the resolution it is shown with, not a band of nothing.
TEST_F(Editing, AutoDeskewMeasuresTheEdgeBandOfAPageWithoutAResolution) {
  app.state().m_nTrimImageFrameWidth = 2;  // 31 pixels at 400 dpi
  const QString dir = MakeTestDir(QStringLiteral("band"));
  const QString first = QDir(dir).filePath(QStringLiteral("first.tif"));
  const QString helper = FakeHelper(QStringLiteral("keep.sh"), "[ -f '" + QFile::encodeName(first) + "' ] || cp \"$1\" '" +
                                                                   QFile::encodeName(first) + "'\necho nRetCode=0");
  // A black frame, 10 pixels wide, and nothing else.
  Load(400, 300, 1, [](CImgBitmap& b, int) {
    for (uint32_t y = 0; y < 300; ++y)
      for (uint32_t x = 0; x < 400; ++x)
        if (x < 10 || y < 10 || x >= 390 || y >= 290) ImgPutPixel(b, y, x, 0);
  }, 0);
  ASSERT_EQ(canvas.Resolution(), 0);
  EXPECT_TRUE(canvas.AutoDeskew(helper));
  CImgBitmap measured;
  ASSERT_EQ(ImgLoadFile(first, measured, 1, 0x43, nullptr, 1), IMG_SUCCESS);
  EXPECT_EQ(CountBlack(measured, QRect(0, 0, 400, 10)), 4000) << "the band measured first keeps the edges";
}

class Despeckling : public Editing {
 protected:
  void SetUp() override {
    Editing::SetUp();
    ASSERT_TRUE(WriteRasterRegistration(QDir(BinDir()).filePath(QStringLiteral("velmorabasic.so"))));
  }
  void TearDown() override { EXPECT_TRUE(DeleteRasterRegistration()); }
  // A block that stays and single-pixel specks on both halves.
  static void Draw(CImgBitmap& b, int) {
    for (uint32_t y = 100; y < 160; ++y)
      for (uint32_t x = 40; x < 120; ++x) ImgPutPixel(b, y, x, 0);
    for (uint32_t y = 20; y < 300; y += 37)
      for (uint32_t x = 10; x < 400; x += 41) ImgPutPixel(b, y, x, 0);
  }
};

TEST_F(Despeckling, OneBitPagesLoseTheirSpecksAndKeepTheirShapes) {
  Load(400, 300, 1, Draw);
  const int block = 60 * 80;
  ASSERT_TRUE(canvas.Despeckle(Velmora(), 3));
  EXPECT_EQ(CountBlack(canvas.Bitmap(), QRect(40, 100, 80, 60)), block);
  EXPECT_EQ(CountBlack(canvas.Bitmap(), QRect(0, 0, 400, 300)), block);
  EXPECT_EQ(canvas.Bitmap().BitsPerPixel(), 1);
}

TEST_F(Despeckling, ASelectionLimitsTheChange) {
  Load(400, 300, 1, Draw);
  SelectRect(QRect(200, 0, 200, 300));
  const int leftBefore = CountBlack(canvas.Bitmap(), QRect(0, 0, 200, 300));
  ASSERT_TRUE(canvas.Despeckle(Velmora(), 3));
  EXPECT_EQ(CountBlack(canvas.Bitmap(), QRect(0, 0, 200, 300)), leftBefore);
  EXPECT_EQ(CountBlack(canvas.Bitmap(), QRect(200, 0, 200, 300)), 0);
}

TEST_F(Despeckling, RedBlackPagesKeepTheirRedAndAFailedHelperKeepsThePage) {
  Load(400, 300, 1, Draw);
  ASSERT_TRUE(canvas.Despeckle(Velmora(), 3));  // settle to the block only
  // Make it red-black: the block red, specks again in black.
  {
    CImgBitmap& b = canvas.Bitmap();
    const std::vector<RGBQUAD> palette = CreateRedBlackPalette();
    ASSERT_EQ(ImgColorRes(b, 8, 16, &palette), IMG_SUCCESS);
    for (uint32_t y = 100; y < 160; ++y)
      for (uint32_t x = 40; x < 120; ++x) ImgPutPixel(b, y, x, 255);
    for (uint32_t y = 20; y < 300; y += 37) ImgPutPixel(b, y, 300, 0);
  }
  ASSERT_TRUE(canvas.IsRedBlackImage());
  ASSERT_TRUE(canvas.Despeckle(Velmora(), 3));
  EXPECT_TRUE(canvas.IsRedBlackImage());
  EXPECT_EQ(ImgGetPixel(canvas.Bitmap(), 130, 80), 255u) << "the red block is red again";
  EXPECT_EQ(ImgGetPixel(canvas.Bitmap(), 20, 300), 0xFFFFFFu);
  // A helper that writes nothing: the page stays as it is.
  EXPECT_FALSE(canvas.Despeckle(FakeHelper(QStringLiteral("nothing.sh"), "exit 0"), 3));
  EXPECT_EQ(ImgGetPixel(canvas.Bitmap(), 130, 80), 255u);
}

TEST_F(Editing, HatchingAndStampsChangeTheDepthTheirColoursNeed) {
  Load(300, 200, 1);
  SelectRect(QRect(0, 0, 100, 100));
  ASSERT_TRUE(canvas.HatchSelection(3));
  EXPECT_TRUE(canvas.IsRedBlackImage());
  int red = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) red += ImgGetPixel(canvas.Bitmap(), y, x) == 255u;
  EXPECT_GT(red, 100);
  EXPECT_EQ(CountBlack(canvas.Bitmap(), QRect(100, 100, 200, 100)), 0) << "outside the selection nothing changes";
  for (int y = 100; y < 200; ++y) ASSERT_EQ(ImgGetPixel(canvas.Bitmap(), y, 150), 0xFFFFFFu);

  Load(300, 200, 8, [](CImgBitmap& b, int) { ImgFill(b, 0x808080); });
  SelectRect(QRect(0, 0, 50, 50));
  ASSERT_TRUE(canvas.HatchSelection(4));
  EXPECT_EQ(canvas.Bitmap().BitsPerPixel(), 24) << "red on grey needs colour";

  Load(2000, 2000, 1, nullptr, 200);
  int notFitted = -1;
  ASSERT_TRUE(canvas.StampText(notFitted, 2, QStringLiteral("/some/name.tif")));
  EXPECT_EQ(notFitted, 0);
  EXPECT_EQ(canvas.Bitmap().BitsPerPixel(), 8);
  EXPECT_EQ(ImgIsGrayScale(canvas.Bitmap()), 1);
}

TEST_F(Editing, StampsOnPagesWithoutAResolutionTakeTheShownResolution) {
  StringPatternRec rec;
  rec.bDate = rec.bFileName = 0;
  app.state().m_patternRecScan = rec.Save();
  // 10 mm in at 400 dpi is 157 pixels, a font of size 100 there 100 pixels; at 200 dpi half.
  const struct {
    int bits, dpi, offset, font;
  } cases[] = {{1, 0, 157, 100}, {8, 0, 157, 100}, {1, 200, 78, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.dpi << " dpi");
    Load(1200, 800, c.bits, nullptr, c.dpi);
    int notFitted = -1;
    ASSERT_TRUE(canvas.StampText(notFitted, 0, QStringLiteral("/some/name.tif")));
    EXPECT_EQ(notFitted, 0);
    ExpectStampAt(InkBox(canvas.Bitmap()), c.offset, c.font);
  }
}

TEST_F(Editing, WhiteRedConversionCoversTheBoundsOfEverySelection) {
  Load(300, 200, 1, [](CImgBitmap& b, int) {
    for (uint32_t y = 0; y < 200; ++y)
      for (uint32_t x = 0; x < 300; x += 2) ImgPutPixel(b, y, x, 0);
  });
  EXPECT_TRUE(canvas.CanConvertToWhiteRed());
  EXPECT_FALSE(canvas.CanConvertToBlackWhite());
  SelectRect(QRect(10, 10, 20, 20));
  SelectRect(QRect(100, 50, 20, 20));
  canvas.ConvertToWhiteRed();
  EXPECT_EQ(ImgGetPixel(canvas.Bitmap(), 40, 60), 255u) << "between the two rectangles, inside their bounds";
  EXPECT_EQ(ImgGetPixel(canvas.Bitmap(), 150, 60), 0u) << "outside the bounds";
  EXPECT_TRUE(canvas.CanConvertToBlackWhite());
  canvas.ConvertToBlackWhite();
  EXPECT_EQ(ImgGetPixel(canvas.Bitmap(), 40, 60), 0u);
}

TEST_F(Editing, CopyTakesTheCommonBoundsWithTheUnselectedCornersInColourZero) {
  Load(200, 150, 1);
  SelectRect(QRect(10, 10, 40, 40));
  SelectRect(QRect(30, 30, 50, 40));
  ASSERT_TRUE(canvas.Copy());
  const QImage image = QGuiApplication::clipboard()->image();
  ASSERT_EQ(image.size(), QSize(70, 60));
  EXPECT_EQ(qGray(image.pixel(65, 5)), 0) << "outside both rectangles";
  EXPECT_EQ(qGray(image.pixel(5, 5)), 255);
  EXPECT_EQ(qGray(image.pixel(60, 50)), 255);
  // Pasting into a smaller selection changes only the selection.
  canvas.DeleteAllRecords();
  SelectRect(QRect(100, 100, 10, 10));
  ASSERT_TRUE(canvas.Paste());
  EXPECT_EQ(CountBlack(canvas.Bitmap(), QRect(0, 0, 200, 150)), 0) << "the pasted corner is outside the selection";
  canvas.DeleteAllRecords();
  canvas.BuildBitmapRegion();
  EXPECT_FALSE(canvas.Paste());
  EXPECT_FALSE(canvas.Copy());
}

TEST_F(Editing, UndoRestoresOnceAndAFailedSaveSaysSo) {
  Load(200, 150, 1, [](CImgBitmap& b, int) { ImgFill(b, 0); });
  ASSERT_TRUE(canvas.SaveUndoCopy());
  canvas.SelectAll();
  ASSERT_TRUE(canvas.DeleteSelection());
  EXPECT_EQ(CountBlack(canvas.Bitmap(), QRect(0, 0, 200, 150)), 0);
  ASSERT_TRUE(canvas.Undo());
  EXPECT_EQ(CountBlack(canvas.Bitmap(), QRect(0, 0, 200, 150)), 200 * 150);
  EXPECT_FALSE(canvas.Undo()) << "the copy was used up";
  EXPECT_FALSE(canvas.SaveToFile(QStringLiteral("/nonexistent/folder/page.tif")));
  ASSERT_FALSE(ui.Messages().empty());
  EXPECT_EQ(ui.Messages().back().text, QStringLiteral("編集に必要なディスクの空き容量が足りません。"));
}

TEST_F(Editing, SavingALossyOrLzwChoiceWritesPackBits) {
  app.state().m_nTiffCompressionGray = 3;  // JPEG in TIFF for grey pages
  Load(120, 80, 8, [](CImgBitmap& b, int) { ImgFill(b, 0x404040); });
  const QString out = QDir(MakeTestDir(QStringLiteral("save"))).filePath(QStringLiteral("grey.tif"));
  ASSERT_TRUE(canvas.SaveToFile(out));
  QProcess info;
  info.start(QStringLiteral("tiffinfo"), {out});
  ASSERT_TRUE(info.waitForFinished(30000));
  const QString text = QString::fromLocal8Bit(info.readAllStandardOutput());
  EXPECT_TRUE(text.contains(QStringLiteral("PackBits"))) << text.toStdString();
  EXPECT_FALSE(canvas.HasRegion());
}

// ---- Pages stored with a TIFF orientation: the canvas edits the page as it is shown ----

// The mark's halves: where the dark pixels of the top half and of the bottom half lie.
QString Halves(const CImgBitmap& b) {
  const int w = int(b.Width()), h = int(b.Height());
  auto dark = [&](int x, int y) { return qGray(ImgGetPixel(b, y, x) & 0xFFFFFF) < 128; };
  return orientedpage::MarkIn(w, h, [&](int x, int y) { return y < h / 2 && dark(x, y); }) + u'/' +
         orientedpage::MarkIn(w, h, [&](int x, int y) { return y >= h / 2 && dark(x, y); });
}

TEST_F(Editing, EveryEditActsOnThePageAsShownWhateverItsOrientation) {
  using namespace orientedpage;
  struct Layer {
    Layout layout;
    int bits;
  } layers[] = {{Layout::Strips, 1}, {Layout::Tiles, 8}, {Layout::Planes, 24}};
  struct Case {
    const char* what;
    std::function<void(CImgViewer&)> edit;
    const char* halves;  // Halves afterwards
    QSize size;
  } cases[] = {
      {"the mark's quarter deleted",
       [this](CImgViewer& c) {
         SelectRect(QRect(0, 0, 24, 16));
         c.DeleteSelection();
       },
       "none/none", {48, 32}},
      {"all selected and deleted",
       [](CImgViewer& c) {
         c.SelectAll();
         c.DeleteSelection();
       },
       "none/none", {48, 32}},
      {"the mark copied and pasted at the bottom right",
       [this](CImgViewer& c) {
         SelectRect(QRect(0, 0, 12, 6));
         c.Copy();
         c.DeleteAllRecords();
         SelectRect(QRect(36, 26, 12, 6));
         c.Paste();
       },
       "TL/BR", {48, 32}},
      {"the bottom right quarter hatched",
       [this](CImgViewer& c) {
         SelectRect(QRect(24, 16, 24, 16));
         c.HatchSelection(0);
       },
       "TL/BR", {48, 32}},
      {"turned right", [](CImgViewer& c) { c.TurnImage(90); }, "TR turned/none", {32, 48}},
  };
  for (const Layer& l : layers) {
    for (int o = 1; o <= 8; ++o) {
      SCOPED_TRACE(testing::Message() << LayoutName(l.layout) << ", orientation " << o);
      const QString path = QDir(MakeTestDir(QStringLiteral("oriented"))).filePath(QStringLiteral("page.tif"));
      Options options;
      options.orientation = o;
      options.bits = l.bits;
      options.layout = l.layout;
      options.xResolution = options.yResolution = 100;
      ASSERT_TRUE(WriteMarkedTiff(path, options));
      // The thumbnail shows the page as the canvas does.
      EXPECT_EQ(MarkOf(CThumb::MakeThumbnailImage(path, 1, 1, nullptr)), "TL");
      for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(canvas.LoadFile(path, 1));
        canvas.DeleteAllRecords();
        ASSERT_EQ(MarkOf(canvas.Bitmap()), "TL");
        EXPECT_EQ(canvas.GetDisplayedSize(), QSize(48, 32));
        c.edit(canvas);
        EXPECT_EQ(Halves(canvas.Bitmap()), c.halves);
        EXPECT_EQ(canvas.GetDisplayedSize(), c.size);
        EXPECT_EQ(QSize(canvas.PageWidth(), canvas.PageHeight()), c.size) << "the size the title shows";
      }
    }
  }
}

TEST_F(Editing, StampsLandUprightInTheChosenCornerOfThePageAsShown) {
  using namespace orientedpage;
  StringPatternRec rec;
  rec.bDate = rec.bFileName = 0;
  rec.nCorner = 3;  // bottom right
  rec.nOffsetXMm = rec.nOffsetYMm = 5;
  app.state().m_patternRecScan = rec.Save();
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    const QString path = QDir(MakeTestDir(QStringLiteral("oriented"))).filePath(QStringLiteral("stamp.tif"));
    Options options;
    options.orientation = o;
    options.xResolution = options.yResolution = 100;
    ASSERT_TRUE(WriteMarkedTiff(path, options, 480, 320));
    ASSERT_TRUE(canvas.LoadFile(path, 1));
    int notFitted = -1;
    ASSERT_TRUE(canvas.StampText(notFitted, 0, QStringLiteral("/some/name.tif")));
    EXPECT_EQ(notFitted, 0);
    EXPECT_EQ(Halves(canvas.Bitmap()), "TL/BR") << "the mark and the upright text";
  }
}

}  // namespace
