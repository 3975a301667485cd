// Whole scans through the simulated scanner: the order of the driver calls, the pages written,
// and the ways a run ends.

#include <QDir>
#include <QFileInfo>

#include <tiffio.h>

#include "platform/sharelock.h"
#include "resourcelimits.h"
#include "scan/scantransfer.h"
#include "scantestsupport.h"

namespace {

struct TiffFacts {
  uint32_t width = 0, height = 0;
  uint16_t bits = 0, samples = 0, photometric = 0;
  float xres = 0;
  bool rowsReadable = false;
};

TiffFacts ReadTiff(const QString& path) {
  TiffFacts f;
  TIFF* t = TIFFOpen(path.toLocal8Bit().constData(), "r");
  if (!t) return f;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &f.width);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &f.height);
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &f.bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &f.samples);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &f.photometric);
  TIFFGetField(t, TIFFTAG_XRESOLUTION, &f.xres);
  std::vector<uint8_t> row(size_t(TIFFScanlineSize(t)));
  f.rowsReadable = true;
  for (uint32_t y = 0; y < f.height && f.rowsReadable; ++y) f.rowsReadable = TIFFReadScanline(t, row.data(), y) >= 0;
  TIFFClose(t);
  return f;
}

// What a pixel of a page shows: 'W' white, 'K' black, 'R' red.
char PixelAt(const QString& path, uint32_t x, uint32_t y) {
  TIFF* t = TIFFOpen(path.toLocal8Bit().constData(), "r");
  if (!t) return '?';
  uint16_t bits = 0, samples = 0, photometric = 0;
  TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
  std::vector<uint8_t> row(size_t(TIFFScanlineSize(t)));
  char c = '?';
  bool ok = true;
  for (uint32_t r = 0; r <= y && ok; ++r) ok = TIFFReadScanline(t, row.data(), r) >= 0;  // compressed rows read in order
  if (ok) {
    if (bits == 1) {
      const bool set = row[x / 8] & (0x80 >> (x % 8));
      c = set == (photometric == 0) ? 'K' : 'W';
    } else if (photometric == 3) {
      c = row[x] == 0 ? 'W' : row[x] == 1 ? 'R' : 'K';
    } else if (samples == 1) {
      const int v = photometric == 1 ? row[x] : 255 - row[x];
      c = v < 128 ? 'K' : 'W';
    } else {
      const int r = row[3 * x], g = row[3 * x + 1];
      c = r > 150 && g < 90 ? 'R' : r < 100 && g < 100 ? 'K' : 'W';
    }
  }
  TIFFClose(t);
  return c;
}

class ScanLoop : public ScanBench {
 protected:
  void SetUp() override {
    ScanBench::SetUp();
    // Small, quick pages: free size A4 at 100 dpi.
    CScanParam& p = m_owner.m_param;
    p.sizeMode = 3;
    p.freeWidth = 210;
    p.freeLength = 297;
    p.resolution = 100;
  }
  // Ends the run after `pages` pages.
  void StopAfter(int pages) {
    m_owner.m_onPage = [this, pages](CUSBKORVEL&) {
      if (int(m_owner.m_pages.size()) >= pages) App().m_bScanning = 0;
      return 1;
    };
  }
  static std::vector<std::string> Collapsed(std::vector<std::string> calls) {
    calls.erase(std::unique(calls.begin(), calls.end(),
                            [](const std::string& a, const std::string& b) { return a == b && a == "daiRead"; }),
                calls.end());
    return calls;
  }
  static QStringList WorkFiles() { return QDir(GetWorkDirectory()).entryList(QDir::Files); }
};

TEST_F(ScanLoop, DriverCallsOfOneSheetInReadingModes0And1) {
  const std::vector<std::string> open = {"daiOpenMulti", "daiGetInformation", "daiLockEx", "daiGetModeParam",
                                         "daiSetModeParam", "daiGetInformation"};
  const std::vector<std::string> action = {"daiGetStatus", "daiGetActionParamEx", "daiSetActionParamEx",
                                           "daiGetInformation"};
  const std::vector<std::string> transfer = {"daiGetWindowParam", "daiGetInformation", "daiGetScanResult", "daiRead",
                                             "daiGetStatus", "daiGetScanResult", "daiGetWindowParam"};
  auto cat = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  const std::vector<std::string> mode0 = cat({open, action, {"daiScanReady", "daiGetModeParam", "daiSetModeParam"},
                                              action, {"daiScan"},
                                              {"daiGetWindowParam", "daiGetInformation", "daiGetWindowParam",
                                               "daiSetScanParam", "daiGetStatus", "daiSetWindowParam"},
                                              transfer, {"daiUnLock", "daiClose"}});
  const std::vector<std::string> mode1 =
      cat({open, {"daiGetStatus", "daiGetActionParamEx", "daiScanReady", "daiScan", "daiGetWindowParam",
                  "daiGetInformation"},
           transfer, {"daiScanCancel", "daiUnLock", "daiClose"}});
  for (int readMode : {0, 1}) {
    SCOPED_TRACE(readMode);
    daisim::Reset();
    daisim::AddSheet(210, 297);
    m_owner.m_param.readMode = readMode;
    m_owner.m_pages.clear();
    StopAfter(1);
    Run();
    ASSERT_EQ(m_owner.m_pages.size(), 1u);
    EXPECT_EQ(Collapsed(Calls()), readMode == 0 ? mode0 : mode1);
    EXPECT_EQ(daisim::LiveRecords(), 0);
  }
}

TEST_F(ScanLoop, EveryColourModeGivesABandedTiffOfThePageSizeAndResolution) {
  struct Case {
    int colorMode;
    uint16_t bits, samples, photometric;
  } cases[] = {{0, 1, 1, 0}, {1, 1, 1, 0}, {2, 8, 1, 3}, {3, 8, 1, 3}, {4, 8, 1, 1}, {5, 8, 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colorMode);
    daisim::Reset();
    daisim::AddSheet(210, 297);
    m_owner.m_param.colorMode = c.colorMode;
    m_owner.m_pages.clear();
    StopAfter(1);
    Run();
    EXPECT_EQ(Shown(), QStringList{});
    ASSERT_EQ(m_owner.m_pages.size(), 1u);
    const ReadPage& page = m_owner.m_pages[0];
    EXPECT_EQ(page.state, PAGE_COMPLETE);
    EXPECT_EQ(page.widthPx, 827);   // 210 mm at 100 dpi
    EXPECT_EQ(page.heightPx, 1169); // 297 mm
    EXPECT_EQ(page.width01mm, 2100);
    EXPECT_EQ(page.length01mm, 2970);
    EXPECT_EQ(page.window.resolution, 100);
    const TiffFacts f = ReadTiff(page.path);
    EXPECT_EQ(f.width, 827u);
    EXPECT_EQ(f.height, 1169u);
    EXPECT_EQ(f.bits, c.bits);
    EXPECT_EQ(f.samples, c.samples);
    EXPECT_EQ(f.photometric, c.photometric);
    EXPECT_FLOAT_EQ(f.xres, 100.f);
    EXPECT_TRUE(f.rowsReadable);
    EXPECT_FALSE(QFile::exists(page.path + QStringLiteral(".jpg")));
    // The drawing: the frame 10 mm in, white paper beside it, the red rectangle's left edge.
    EXPECT_EQ(PixelAt(page.path, 40, 600), 'K');
    EXPECT_EQ(PixelAt(page.path, 300, 600), 'W');
    EXPECT_EQ(PixelAt(page.path, 236, 400), c.colorMode == 2 || c.colorMode == 3 || c.colorMode == 5 ? 'R' : 'K');
  }
}

TEST_F(ScanLoop, JpegHeightIsPatchedWhereverTheFrameHeaderSits) {
  daisim::SetJpegComment(true);
  daisim::AddSheet(210, 297);
  m_owner.m_param.colorMode = 4;
  StopAfter(1);
  Run();
  ASSERT_EQ(m_owner.m_pages.size(), 1u);
  const TiffFacts f = ReadTiff(m_owner.m_pages[0].path);
  EXPECT_EQ(f.height, 1169u);
  EXPECT_TRUE(f.rowsReadable);
}

TEST_F(ScanLoop, AHeightTheScannerNeverReportsIsTakenFromTheLinesRead) {
  daisim::SetHeightDelay(-1);
  daisim::AddSheet(210, 297);
  StopAfter(1);
  const int64_t before = m_clock.m_now;
  Run();
  ASSERT_EQ(m_owner.m_pages.size(), 1u);
  EXPECT_EQ(m_owner.m_pages[0].heightPx, 1169);
  EXPECT_EQ(ReadTiff(m_owner.m_pages[0].path).height, 1169u);
  EXPECT_GE(m_clock.m_now - before, 5000);
}

TEST_F(ScanLoop, AReadErrorLosesThePageAndEndsTheRunUnlessTheOperatorGoesOn) {
  // No: the run ends, nothing of the page is left.
  daisim::AddSheet(210, 297);
  daisim::AddSheet(210, 297);
  daisim::BreakReadAfter(20000, 0x03000000, DAI_SENSE_DOCUMENT_JAM);
  m_ui.PushAnswer(IDNO);
  Run();
  EXPECT_EQ(Shown(), QStringList{Text(1035)});
  EXPECT_TRUE(m_owner.m_pages.empty());
  EXPECT_TRUE(WorkFiles().isEmpty());
  EXPECT_EQ(daisim::SheetsLeft(), 1);
  EXPECT_EQ(daisim::CloseCount(), 1);

  // Yes: the next sheet is read.
  daisim::Reset();
  m_ui.Clear();
  daisim::AddSheet(210, 297);
  daisim::AddSheet(210, 297);
  daisim::BreakReadAfter(20000, 0x03000000, DAI_SENSE_DOCUMENT_JAM);
  m_ui.PushAnswer(IDYES);
  StopAfter(1);
  Run();
  EXPECT_EQ(m_owner.m_pages.size(), 1u);
  EXPECT_EQ(daisim::SheetsLeft(), 0);
}

// A page file that the scan work folder cannot take names that folder, for a banded TIFF and
// for a JPEG stream alike: the save folder's messages would send the operator to a folder that
// is fine. The data folder cannot be made (a home folder that cannot be written), or the
// volume is full.
TEST_F(ScanLoop, APageTheWorkFolderCannotTakeNamesThatFolder) {
  const QString work = QFileInfo(QDir::cleanPath(GetWorkDirectory())).absolutePath();
  const QString blocked = MakeTestDir(QStringLiteral("nodata")) + QStringLiteral("/file");
  ASSERT_TRUE(WriteAll(blocked, "a file where a folder of the data folder's path would be"));
  const struct {
    const char* what;
    int colorMode;
    bool full;
  } cases[] = {{"TIFF, no data folder", 0, false},
               {"JPEG, no data folder", 4, false},
               {"TIFF, full volume", 0, true},
               {"JPEG, full volume", 4, true}};
  const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    daisim::Reset();
    m_ui.Clear();
    m_owner.m_pages.clear();
    m_owner.m_param.colorMode = c.colorMode;
    daisim::AddSheet(210, 297);
    StopAfter(1);
    if (c.full) {
      const CScopedFileSizeLimit full(0);
      Run();
    } else {
      qputenv("XDG_DATA_HOME", QFile::encodeName(blocked + QStringLiteral("/data")));
      Run();
      qputenv("XDG_DATA_HOME", dataHome);
    }
    const QString named = c.full ? work : blocked + QStringLiteral("/data/Quorvane/Pellaro1.0/log/work");
    EXPECT_EQ(Shown(), QStringList{FormatStringRes(5144, named)});
    EXPECT_TRUE(m_owner.m_pages.empty());
    EXPECT_TRUE(WorkFiles().isEmpty());
  }
}

TEST_F(ScanLoop, AReadThatClaimsMoreBytesThanAskedForLosesThePage) {
  daisim::AddSheet(210, 297);
  daisim::OverstateNextRead(2 << 20);  // beyond the block asked for
  Run();
  EXPECT_EQ(Shown(), QStringList{Text(1037)});
  EXPECT_TRUE(m_owner.m_pages.empty());
  EXPECT_TRUE(WorkFiles().isEmpty());
  EXPECT_EQ(daisim::CloseCount(), 1);
}

TEST_F(ScanLoop, WaitingLongerThanTheReleaseTimeEndsTheRunSilently) {
  App().m_bEnableRelease = 1;
  App().m_nReleaseTime = 5;
  const int64_t before = m_clock.m_now;
  Run();
  EXPECT_EQ(App().m_bScanning, 0);
  EXPECT_EQ(Shown(), QStringList{});
  EXPECT_GE(m_clock.m_now - before, 5 * 60000);
  EXPECT_LT(m_clock.m_now - before, 5 * 60000 + 1000);
  EXPECT_EQ(daisim::CloseCount(), 1);
  EXPECT_FALSE(daisim::IsLocked());
}

TEST_F(ScanLoop, StopDuringAStalledReadGivesUpThePageAndDrainsTheScanner) {
  daisim::AddSheet(210, 297);
  daisim::StallReadAfter(40000);
  daisim::SetReadHook([this](uint64_t delivered) {
    if (delivered >= 40000) App().m_bScanning = 0;  // the operator presses Stop
  });
  Run();
  EXPECT_TRUE(m_owner.m_pages.empty());
  EXPECT_EQ(Shown(), QStringList{});
  EXPECT_TRUE(WorkFiles().isEmpty());
  EXPECT_GE(Count("daiScanCancel"), 1);
  EXPECT_FALSE(daisim::IsLocked());
  EXPECT_EQ(daisim::CloseCount(), 1);
  EXPECT_EQ(daisim::LiveRecords(), 0);
}

TEST_F(ScanLoop, StopWhileDataFlowsFinishesThePageThenReleases) {
  daisim::AddSheet(210, 297);
  daisim::AddSheet(210, 297);
  daisim::SetReadHook([this](uint64_t delivered) {
    if (delivered >= 40000) App().m_bScanning = 0;
  });
  Run();
  ASSERT_EQ(m_owner.m_pages.size(), 1u);
  EXPECT_EQ(ReadTiff(m_owner.m_pages[0].path).height, 1169u);
  EXPECT_EQ(daisim::SheetsLeft(), 1);
  EXPECT_EQ(Count("daiUnLock"), 1);
  EXPECT_EQ(daisim::CloseCount(), 1);
}

TEST_F(ScanLoop, ARescanRequestReadsTheSheetAgain) {
  daisim::AddSheet(210, 297);
  m_owner.m_onPage = [this](CUSBKORVEL& s) {
    if (m_owner.m_pages.size() == 1) s.m_nPageState = PAGE_RESCAN_REQUESTED;
    else App().m_bScanning = 0;
    return 1;
  };
  Run();
  ASSERT_EQ(m_owner.m_pages.size(), 2u);
  EXPECT_EQ(Count("daiReScan"), 1);
  EXPECT_NE(m_owner.m_pages[0].path, m_owner.m_pages[1].path);
  EXPECT_EQ(ReadTiff(m_owner.m_pages[1].path).height, 1169u);
}

TEST_F(ScanLoop, WaitingAndStartingHandleTheScannersAnswers) {
  struct Case {
    const char* function;
    uint32_t result, sense;
    int answer;       // to a question, 0: none expected
    int message;      // 0: none
    size_t pages;
  } cases[] = {
      {"daiScanReady", 0x03000000, DAI_SENSE_DOCUMENT_TOO_LONG, 0, 0, 1},  // ignored, polled again
      {"daiScan", 0x03000000, DAI_SENSE_DOCUMENT_TOO_LONG, 0, 0, 1},
      {"daiScanReady", DAI_ERR_IIT_DATAREMAINS, 0, 0, 0, 1},
      {"daiScanReady", 0x02000000, 0x02049000, IDYES, 1033, 1},  // cover open: Yes goes on
      {"daiScan", 0x02000000, 0x02049000, IDNO, 1033, 0},
      {"daiScanReady", DAI_ERR_IIT_UNITATTENTION, 0, 0, 1039, 0},
      {"daiScan", DAI_ERR_ETC, 0, 0, 1037, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.result));
    daisim::Reset();
    m_ui.Clear();
    m_owner.m_pages.clear();
    daisim::AddSheet(210, 297);
    daisim::PushResult(c.function, c.result, c.sense);
    if (c.answer) m_ui.PushAnswer(c.answer);
    StopAfter(1);
    Run();
    EXPECT_EQ(Shown(), c.message ? QStringList{Text(c.message)} : QStringList{});
    EXPECT_EQ(m_owner.m_pages.size(), c.pages);
    EXPECT_EQ(daisim::CloseCount(), 1);
  }
}

TEST_F(ScanLoop, ReadAheadGivesUpOnceTheOperatorDecided) {
  struct Owner : CFakeOwner {
    bool PreviewDecided() const override { return decided; }
    bool decided = true;
  } owner;
  auto s = std::make_unique<CUSBKORVEL>(&App(), &m_clock);
  s->m_pOwnerView = &owner;
  s->Init();
  App().m_bScanning = 1;
  ASSERT_EQ(s->OpenScanner(), 1);
  int statusOk = 1;
  EXPECT_EQ(s->WaitReadyAndScanOnce(&statusOk), 0);  // no sheet, already decided
  EXPECT_EQ(App().m_bScanning, 1);
  owner.decided = false;
  daisim::AddSheet(210, 297);
  EXPECT_EQ(s->WaitReadyAndScanOnce(&statusOk), 1);
  EXPECT_EQ(statusOk, 1);
  EXPECT_EQ(Count("daiScan"), 1);
}

TEST_F(ScanLoop, ReadAheadStartsNoSheetWhenTheModeCannotBeRead) {
  auto s = MakeSession();
  App().m_bScanning = 1;
  ASSERT_EQ(s->OpenScanner(), 1);
  daisim::AddSheet(210, 297);
  daisim::ClearCalls();
  daisim::PushResult("daiGetModeParam", DAI_ERR_ETC);
  int statusOk = 1;
  EXPECT_EQ(s->WaitReadyAndScanOnce(&statusOk), 0);
  EXPECT_EQ(Shown(), QStringList{Text(1037)});
  EXPECT_EQ(Calls().back(), "daiGetModeParam");  // nothing is set, nothing started
  EXPECT_EQ(daisim::SheetsLeft(), 1);
  // Only this attempt ends: the run and the read-ahead go on, and the next attempt starts the sheet.
  EXPECT_EQ(App().m_bScanning, 1);
  EXPECT_EQ(statusOk, 1);
  EXPECT_EQ(s->WaitReadyAndScanOnce(&statusOk), 1);
  EXPECT_EQ(Count("daiScan"), 1);
  EXPECT_EQ(Shown().size(), 1);
}

TEST(ScanTransfer, LineLayoutFromTheDriversValues) {
  const ScanLineLayout bw = ScanLineLayoutOf(0, 14040, 14040);
  EXPECT_TRUE(bw.valid);
  EXPECT_EQ(bw.bytesPerLine, 1755u);
  EXPECT_EQ(bw.linesPerBlock, 592u);
  EXPECT_EQ(bw.linesPerBlock * bw.bytesPerLine, 1038960u);
  const ScanLineLayout rb = ScanLineLayoutOf(14, 1000, 1024);
  EXPECT_EQ(rb.bytesPerLine, 256u);
  EXPECT_EQ(rb.kind, 2);
  EXPECT_EQ(ScanLineLayoutOf(3, 100, 100).bytesPerLine, 300u);
  EXPECT_EQ(ScanLineLayoutOf(11, 64, 64).kind, 0);
  // Values no page can have.
  EXPECT_FALSE(ScanLineLayoutOf(0, 100, 0).valid);          // no bytes per line
  EXPECT_FALSE(ScanLineLayoutOf(0, 2000, 1024).valid);      // rows narrower than the page
  EXPECT_FALSE(ScanLineLayoutOf(3, 400000, 400000).valid);  // not one block of 16 lines
  EXPECT_FALSE(ScanLineLayoutOf(2, 0, 0).valid);
}

TEST(ScanTransfer, FrameHeightPatchNeedsAFrameHeader) {
  const QString dir = MakeTestDir(QStringLiteral("jpegpatch"));
  // SOI, a comment, then scan data without any frame header.
  const QByteArray noFrame = QByteArray::fromHex("FFD8FFFE0004414200FFDA0002");
  ASSERT_TRUE(WriteAll(dir + "/a.jpg", noFrame));
  EXPECT_FALSE(PatchJpegFrameHeight(dir + "/a.jpg", 100));
  // SOI, comment, SOF0 with height 0.
  QByteArray frame = QByteArray::fromHex("FFD8FFFE00044142FFC0000B0800000010010111" "00");
  ASSERT_TRUE(WriteAll(dir + "/b.jpg", frame));
  ASSERT_TRUE(PatchJpegFrameHeight(dir + "/b.jpg", 0x1234));
  const QByteArray patched = ReadAll(dir + "/b.jpg");
  EXPECT_EQ(uint8_t(patched[8 + 5]), 0x12);
  EXPECT_EQ(uint8_t(patched[8 + 6]), 0x34);
  EXPECT_FALSE(PatchJpegFrameHeight(dir + "/missing.jpg", 1));
}

}  // namespace
