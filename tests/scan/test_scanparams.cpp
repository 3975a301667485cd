// The action, scan and window parameters sent for a sheet.

#include "scan/scanparams.h"
#include "scantestsupport.h"

namespace {

class ScanParams : public ScanBench {
 public:
  // Opens the scanner, starts a sheet and sends its parameters, as the scan loop does.
  void SendFor(double widthMm = 594, double lengthMm = 841) {
    daisim::AddSheet(widthMm, lengthMm);
    m_session = MakeSession();
    App().m_bScanning = 1;
    ASSERT_EQ(m_session->OpenScanner(), 1);
    ASSERT_EQ(m_session->SetActionParams(), 1);
    ASSERT_EQ(m_session->WaitReadyAndScan(0), 1);
    ASSERT_EQ(m_session->SetScanParams(0), 1);
    m_action = daisim::LastActionRecord();
    m_window = daisim::LastWindowRecord();
  }
  uint32_t A32(int off) const { return DaiGetBytes32(m_action.data(), m_action.size(), off); }
  uint32_t W32(int off) const { return DaiGetBytes32(m_window.data(), m_window.size(), off); }
  uint8_t A8(int off) const { return m_action.at(size_t(off)); }
  uint8_t W8(int off) const { return m_window.at(size_t(off)); }
  static uint32_t Bits(uint32_t v, int first, int count) { return (v >> first) & ((1u << count) - 1); }

  std::unique_ptr<CUSBKORVEL> m_session;
  std::vector<uint8_t> m_action, m_window;
};

TEST_F(ScanParams, DefaultBlackAndWhiteSheet) {
  SendFor();
  ASSERT_FALSE(m_action.empty());
  ASSERT_FALSE(m_window.empty());
  const uint32_t flags = A32(DAI_ACTION_FLAGS_OFF);
  EXPECT_EQ(Bits(flags, 14, 1), 1u);  // speed mode for black and white
  EXPECT_EQ(Bits(flags, 0, 2), 0u);
  EXPECT_EQ(Bits(flags, 2, 2), 1u);
  EXPECT_EQ(Bits(flags, 4, 2), 1u);
  EXPECT_EQ(Bits(flags, 6, 2), 1u);   // automatic start
  EXPECT_EQ(Bits(flags, 8, 4), 0u);
  EXPECT_EQ(Bits(flags, 12, 2), 3u);  // streak reduction level 3
  EXPECT_EQ(Bits(flags, 15, 8), 1u);  // red counts as red
  EXPECT_EQ(Bits(A32(DAI_ACTION_STREAK_OFF), 16, 3), 3u);
  for (int k = 0; k < 7; ++k) EXPECT_EQ(A8(DAI_ACTION_DENSITY_OFF + k), 128);
  EXPECT_EQ(A8(DAI_ACTION_BLACKDENS_OFF), 128);
  EXPECT_EQ(A8(DAI_ACTION_REDDENS_OFF), 128);

  EXPECT_EQ(W8(DAI_WIN_COMPOSITION_OFF), 0);
  EXPECT_EQ(W8(DAI_WIN_BITS_OFF), 1);
  EXPECT_EQ(W8(DAI_WIN_COMPRESSION_OFF), 0);
  EXPECT_EQ(W32(DAI_WIN_XRES_OFF), 400u);
  EXPECT_EQ(W32(DAI_WIN_YRES_OFF), 400u);
  EXPECT_EQ(W32(DAI_WIN_HZOOM_OFF), 1000u);
  EXPECT_EQ(W32(DAI_WIN_VZOOM_OFF), 1000u);
  EXPECT_EQ(W8(DAI_WIN_DENSITY_OFF), 4 * 28 + 16);
  EXPECT_EQ(W8(DAI_WIN_THRESHOLD_OFF), 129);
  EXPECT_EQ(W8(DAI_WIN_CONTRAST_OFF), 128);
  EXPECT_EQ(W8(DAI_WIN_SHARPNESS_OFF), 128);
  const uint32_t image = W32(DAI_WIN_IMAGEFLAGS_OFF);
  EXPECT_EQ(Bits(image, 0, 2), 2u);    // no background removal
  EXPECT_EQ(Bits(image, 10, 8), 64u);  // 20 x 3.1 + 2
  const uint32_t reading = W32(DAI_WIN_READFLAGS_OFF);
  EXPECT_EQ(Bits(reading, 0, 3), 2u);
  EXPECT_EQ(Bits(reading, 3, 2), 2u);  // standard sizes
  // A JIS A1 sheet: width snapped to 594 mm, length the standard 841 mm.
  EXPECT_EQ(W32(DAI_WIN_WIDTH_OFF), 9354u);
  EXPECT_EQ(W32(DAI_WIN_LENGTH_OFF), 13244u);
  EXPECT_EQ(W32(DAI_WIN_LENGTH2_OFF), 13244u);
  EXPECT_EQ(W32(DAI_WIN_TOLERANCE_OFF), 25u);
  EXPECT_EQ(W32(DAI_WIN_TOLERANCE_OFF + 8), 100u);
  const daisim::ScanParamCall call = daisim::LastScanParam();
  EXPECT_EQ(call.count, 9);  // the JIS A series, portrait and landscape
  EXPECT_EQ(call.tolerance1, 50);
  EXPECT_EQ(call.tolerance2, 50);
  ASSERT_GE(call.sizes.size(), 3u);
  EXPECT_EQ(call.sizes[0], 8410);
}

TEST_F(ScanParams, SettingsTable) {
  struct Case {
    const char* name;
    std::function<void(CScanParam&, CAppState&)> set;
    std::function<void(const ScanParams&)> check;
  };
  const Case cases[] = {
      {"full colour at 300 dpi sets the speed mode",
       [](CScanParam& p, CAppState&) { p.colorMode = 5; p.resolution = 300; p.readSpeed = 1; },
       [](const ScanParams& t) {
         EXPECT_EQ(Bits(t.A32(DAI_ACTION_FLAGS_OFF), 14, 1), 1u);
         EXPECT_EQ(Bits(t.A32(DAI_ACTION_FLAGS_OFF), 8, 4), 1u);
         EXPECT_EQ(Bits(t.A32(DAI_ACTION_FLAGS_OFF), 12, 2), 0u);  // full-colour streak level
         EXPECT_EQ(t.W8(DAI_WIN_COMPOSITION_OFF), 3);
         EXPECT_EQ(t.W8(DAI_WIN_BITS_OFF), 24);
         EXPECT_EQ(t.W8(DAI_WIN_COMPRESSION_OFF), 1);
         EXPECT_EQ(t.W8(DAI_WIN_COMPLEVEL_OFF), 128);
         EXPECT_EQ(Bits(t.W32(DAI_WIN_READFLAGS_OFF), 0, 3), 1u);
       }},
      {"full colour at 400 dpi only with low speed",
       [](CScanParam& p, CAppState&) { p.colorMode = 5; p.resolution = 400; p.readSpeed = 0; p.quality[3].negative = 1; },
       [](const ScanParams& t) {
         EXPECT_EQ(Bits(t.A32(DAI_ACTION_FLAGS_OFF), 14, 1), 0u);
         EXPECT_EQ(Bits(t.A32(DAI_ACTION_FLAGS_OFF), 8, 4), 2u);  // negative output
         EXPECT_EQ(Bits(t.W32(DAI_WIN_IMAGEFLAGS_OFF), 18, 1), 1u);
       }},
      {"full colour at 400 dpi, low speed",
       [](CScanParam& p, CAppState&) { p.colorMode = 5; p.resolution = 400; p.readSpeed = 2; },
       [](const ScanParams& t) {
         EXPECT_EQ(Bits(t.A32(DAI_ACTION_FLAGS_OFF), 14, 1), 1u);
         EXPECT_EQ(Bits(t.A32(DAI_ACTION_FLAGS_OFF), 0, 2), 1u);
       }},
      {"red-black without the speed-mode setting",
       [](CScanParam& p, CAppState& a) {
         p.colorMode = 2;
         a.m_nActionModeSpeed = 0;
         p.redScanColor[2] = 1;
         p.blackDensity = 200;
         p.redDensity = 0x1F3;
       },
       [](const ScanParams& t) {
         const uint32_t f = t.A32(DAI_ACTION_FLAGS_OFF);
         EXPECT_EQ(Bits(f, 14, 1), 0u);
         EXPECT_EQ(Bits(f, 8, 4), 6u);
         EXPECT_EQ(Bits(f, 15, 8), 0b101u);
         EXPECT_EQ(t.A8(DAI_ACTION_BLACKDENS_OFF), 200);
         EXPECT_EQ(t.A8(DAI_ACTION_REDDENS_OFF), 0xF3);
         EXPECT_EQ(t.W8(DAI_WIN_COMPOSITION_OFF), 14);
         EXPECT_EQ(t.W8(DAI_WIN_BITS_OFF), 2);
         EXPECT_EQ(t.W8(DAI_WIN_COMPRESSION_OFF), 9);
       }},
      {"speed and start method codes",
       [](CScanParam& p, CAppState&) { p.readSpeed = 3; p.startMethod = 0; },
       [](const ScanParams& t) {
         EXPECT_EQ(Bits(t.A32(DAI_ACTION_FLAGS_OFF), 0, 2), 2u);
         EXPECT_EQ(Bits(t.A32(DAI_ACTION_FLAGS_OFF), 6, 2), 2u);
       }},
      {"densities wrap to a byte and cut colours are marked 1",
       [](CScanParam& p, CAppState&) {
         p.colorDensity[0] = 0;  // red
         p.colorDensity[1] = 9;  // yellow, third in the record
         p.colorCut[3] = 1;      // cyan
         p.quality[0].density = 0;
       },
       [](const ScanParams& t) {
         EXPECT_EQ(t.A8(DAI_ACTION_DENSITY_OFF), 244);
         EXPECT_EQ(t.A8(DAI_ACTION_DENSITY_OFF + 2), 240);
         EXPECT_EQ(t.A8(DAI_ACTION_DENSITY_OFF + 3), 1);
         EXPECT_EQ(t.W8(DAI_WIN_COLORDENS_OFF), 244);
         EXPECT_EQ(t.W8(DAI_WIN_COLORDENS_OFF + 3), 1);
         EXPECT_EQ(t.W8(DAI_WIN_DENSITY_OFF), 16);
       }},
      {"thin-line filter of the kind of original",
       [](CScanParam& p, CAppState& a) { p.quality[0].originalType = 4; a.m_imgQualityFilterType[4] = 1; },
       [](const ScanParams& t) {
         EXPECT_EQ(t.A8(DAI_ACTION_THINLINE_OFF), 1);
         EXPECT_EQ(Bits(t.W32(DAI_WIN_IMAGEFLAGS_OFF), 22, 1), 1u);
         EXPECT_EQ(t.W8(DAI_WIN_ORIGINALTYPE_OFF), 4);
       }},
      {"manual background removal and frame erase",
       [](CScanParam& p, CAppState&) {
         p.quality[0].bgMethod = 2;
         p.quality[0].bgLevelManual = 10;
         p.frameErase = 1;
         p.eraseLeft = 10;
         p.eraseBottom = 5;
       },
       [](const ScanParams& t) {
         EXPECT_EQ(Bits(t.W32(DAI_WIN_IMAGEFLAGS_OFF), 0, 2), 1u);
         EXPECT_EQ(Bits(t.W32(DAI_WIN_IMAGEFLAGS_OFF), 2, 8), 68u);
         EXPECT_EQ(t.W32(DAI_WIN_ERASE_LEFT_OFF), 157u);
         EXPECT_EQ(t.W32(DAI_WIN_ERASE_BOTTOM_OFF), 79u);
         EXPECT_EQ(t.W32(DAI_WIN_ERASE_TOP_OFF), 0u);
       }},
      {"synchro reading: detection by width, a placeholder length",
       [](CScanParam& p, CAppState&) { p.sizeMode = 1; },
       [](const ScanParams& t) {
         EXPECT_EQ(Bits(t.W32(DAI_WIN_READFLAGS_OFF), 3, 2), 3u);
         EXPECT_EQ(t.W32(DAI_WIN_WIDTH_OFF), 9354u);
         EXPECT_EQ(t.W32(DAI_WIN_LENGTH_OFF), 1591u);  // 101 mm
       }},
      {"free size",
       [](CScanParam& p, CAppState&) { p.sizeMode = 3; p.freeWidth = 500; p.freeLength = 700; p.resolution = 200; },
       [](const ScanParams& t) {
         EXPECT_EQ(Bits(t.W32(DAI_WIN_READFLAGS_OFF), 3, 8), 0u);
         EXPECT_EQ(t.W32(DAI_WIN_WIDTH_OFF), 3937u);
         EXPECT_EQ(t.W32(DAI_WIN_LENGTH_OFF), 5512u);
         EXPECT_EQ(t.W32(DAI_WIN_XRES_OFF), 200u);
       }},
      {"scale 50 % halves the zoom; a fixed save size keeps 100 %",
       [](CScanParam& p, CAppState&) { p.scale = 50.0; },
       [](const ScanParams& t) { EXPECT_EQ(t.W32(DAI_WIN_HZOOM_OFF), 500u); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    daisim::Reset();
    m_owner.m_param.SetDefaults(false);
    App().m_nActionModeSpeed = 1;
    App().m_imgQualityFilterType.fill(0);
    c.set(m_owner.m_param, App());
    SendFor();
    c.check(*this);
    m_session.reset();
  }
}

TEST_F(ScanParams, ZoomStaysWithinTheScannersRange) {
  struct Case {
    double scale;
    int resolution;
    bool fixed;
    int zoom;
  } cases[] = {{25, 400, false, 250}, {20, 400, false, 250}, {400, 600, false, 4000}, {400, 601, false, 3993},
               {50, 400, true, 1000}, {100, 100, false, 1000}, {10, 100, false, 1000}};
  for (const Case& c : cases) EXPECT_EQ(WindowZoom(c.scale, c.resolution, c.fixed), c.zoom) << c.scale << " " << c.resolution;
  EXPECT_EQ(ScaleLevelToByte(0), 3);
  EXPECT_EQ(ScaleLevelToByte(38), 250);
  EXPECT_EQ(ScaleLevelToByte(40), 7);  // 263 wraps
}

TEST_F(ScanParams, ReadingWithTheCopySettingsSendsNothing) {
  m_owner.m_param.readMode = 1;
  SendFor();
  EXPECT_TRUE(m_action.empty());
  EXPECT_TRUE(m_window.empty());
  EXPECT_EQ(Count("daiSetActionParamEx"), 0);
  EXPECT_EQ(Count("daiSetWindowParam"), 0);
}

TEST_F(ScanParams, SizeDetectionFailureWarnsOnlyInAutomaticSizeModes) {
  for (int mode : {0, 2}) {
    daisim::Reset();
    m_ui.Clear();
    m_owner.m_param.sizeMode = mode;
    daisim::PushResult("daiSetScanParam", DAI_IITDETECTION_NG);
    SendFor();
    EXPECT_EQ(Shown(), mode == 0 ? QStringList{Text(111)} : QStringList{});
    m_session.reset();
  }
}

TEST_F(ScanParams, ATooWideSheetIsClippedToTheScannersWidth) {
  m_owner.m_param.scale = 400;
  m_owner.m_param.resolution = 600;
  SendFor(841, 1189);
  EXPECT_EQ(Shown(), QStringList{Text(1029)});
  EXPECT_EQ(W32(DAI_WIN_WIDTHLIMIT_OFF), 21600u);
}

TEST_F(ScanParams, BusyAnswersAreRetriedAfterAPause) {
  daisim::PushResult("daiSetWindowParam", DAI_READY);
  daisim::PushResult("daiSetWindowParam", DAI_READY);
  daisim::SetBusyPolls(2);
  const int64_t before = m_clock.m_now;
  SendFor();
  EXPECT_FALSE(m_window.empty());
  EXPECT_GE(m_clock.m_now - before, 400);
}

}  // namespace
