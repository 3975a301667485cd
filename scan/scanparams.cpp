// The parameter records sent before every sheet: action parameters (speed, start method,
// colour output, per-colour densities, filters), scan parameters with the candidate paper sizes,
// and the window (composition, resolution, origin, zoom, frame erase, image quality, size
// detection and lengths).

#include "scan/usbkorvel.h"

#include <algorithm>
#include <array>

#include "platform/profile.h"
#include "platform/uiservices.h"
#include "scan/scanclock.h"
#include "settings/datafolders.h"
#include "settings/installvalues.h"
#include "settings/joblog.h"
#include "settings/units.h"
#include "scan/scanparams.h"
#include "settings/appstate.h"
#include "settings/papersizes.h"

namespace {

constexpr int kBusyRetryMs = 100;
constexpr int64_t kRetryLimitMs = 5 * 60 * 1000;  // busy answers of the set calls
constexpr int kMaxWidthClips = 3;

// The action and window records list the colours red, green, yellow, cyan, blue, purple,
// black; the settings arrays hold them as red, yellow, green, cyan, blue, purple, black.
constexpr int kDensityOrder[7] = {0, 2, 1, 3, 4, 5, 6};

uint8_t DensityByte(int density) { return uint8_t((density - 1) * 28 + 16); }

int ActiveOriginalType(const CScanParam& p) { return std::clamp(p.ActiveQuality().originalType, 0, 7); }

// Writes the seven per-colour density bytes at `off` (densities and, with `withDensity` false,
// only the cut marks).
template <class Rec>
void SetColourDensities(Rec* rec, int off, const CScanParam& p, bool withDensity) {
  const int32_t* src = p.colorMode == 5 ? p.colorDensityFull : p.colorDensity;
  for (int k = 0; k < 7; ++k) {
    const int entry = kDensityOrder[k];
    if (withDensity) DaiSet8(rec, off + k, DensityByte(src[entry]));
    if (p.colorCut[entry]) DaiSet8(rec, off + k, 1);
  }
}

uint32_t SetBits(uint32_t word, int first, int count, uint32_t value) {
  const uint32_t mask = ((1u << count) - 1) << first;
  return (word & ~mask) | ((value << first) & mask);
}

}  // namespace

int ScaleLevelToByte(int level) { return int(level * 6.5 + 3.5) & 0xFF; }

int CUSBKORVEL::SetActionParams() {
  // A failed status query or a device that stays busy: the sheet goes on with the parameters
  // the device already has.
  if (!WaitWhileBusy()) return 1;
  FreeRecord(m_pAction);
  DAIRESULT r = daiGetActionParamEx(m_hDevice, &m_pAction);
  LogDaiCall(r, QStringLiteral("daiGetActionParamEx"));
  if (r != DAI_OK || !m_pAction) {
    ShowScannerError(r, QStringLiteral("daiGetActionParamEx"));
    return 0;
  }
  const CScanParam& p = *m_pParam;
  g_nScanColorMode = p.colorMode;
  if (p.readMode == 1) return 1;  // the copy settings of the device stay in force

  const int cm = p.colorMode;
  uint32_t flags = DaiGet32(m_pAction, DAI_ACTION_FLAGS_OFF);
  const bool speedMode = (cm == 5 && (p.resolution <= 300 || p.readSpeed == 2)) ||
                         ((cm == 2 || cm == 3) && App().m_nActionModeSpeed != 0) || cm == 0 || cm == 1 || cm == 4;
  flags = SetBits(flags, 14, 1, speedMode ? 1 : 0);
  static const uint32_t kSpeed[4] = {0, 1, 1, 2};
  flags = SetBits(flags, 0, 2, kSpeed[std::clamp(p.readSpeed, 0, 3)]);
  flags = SetBits(flags, 2, 2, 1);
  flags = SetBits(flags, 4, 2, 1);
  static const uint32_t kStart[3] = {2, 1, 0};
  flags = SetBits(flags, 6, 2, kStart[std::clamp(p.startMethod, 0, 2)]);
  uint32_t output = 0;
  if (cm == 5) output = p.quality[3].negative ? 2 : 1;
  else if (cm == 2 || cm == 3) output = 6;
  flags = SetBits(flags, 8, 4, output);

  if (p.readMode == 0) {
    SetColourDensities(m_pAction, DAI_ACTION_DENSITY_OFF, p, true);
    flags = SetBits(flags, 15, 8, 0);
    for (int i = 0; i < 7; ++i)
      if (p.redScanColor[i]) flags |= 1u << (15 + i);
    DaiSet8(m_pAction, DAI_ACTION_BLACKDENS_OFF, uint32_t(p.blackDensity));
    DaiSet8(m_pAction, DAI_ACTION_REDDENS_OFF, uint32_t(p.redDensity));
    DaiSet8(m_pAction, DAI_ACTION_THINLINE_OFF, App().m_imgQualityFilterType[ActiveOriginalType(p)] != 0 ? 1 : 0);
  }
  const int streak = std::max(0, cm == 5 ? App().m_nImgDotRemovalGC : App().m_nImgDotRemovalBR);
  flags = SetBits(flags, 12, 2, uint32_t(std::min(streak, 3)));
  DaiSet32(m_pAction, DAI_ACTION_STREAK_OFF,
           SetBits(DaiGet32(m_pAction, DAI_ACTION_STREAK_OFF), 16, 3, uint32_t(streak) & 7));
  DaiSet32(m_pAction, DAI_ACTION_FLAGS_OFF, flags);

  r = daiSetActionParamEx(m_hDevice, m_pAction);
  LogDaiCall(r, QStringLiteral("daiSetActionParamEx"));
  if (r != DAI_OK) {
    ShowScannerError(r, QStringLiteral("daiSetActionParamEx"));
    return 0;
  }
  FreeRecord(m_pInfo);
  r = daiGetInformation(m_hDevice, &m_pInfo);
  LogDaiCall(r, QStringLiteral("daiGetInformation"));
  return 1;
}

int CUSBKORVEL::SetScanParams(int) {
  m_nPageWidthPx = 0;
  m_nPageHeightPx = 0;
  FreeRecord(m_pWindow);
  DAIRESULT r = daiGetWindowParam(m_hDevice, &m_pWindow);
  LogDaiCall(r, QStringLiteral("daiGetWindowParam"));
  if (r != DAI_OK || !m_pWindow) {
    ShowScannerError(r, QStringLiteral("daiGetWindowParam"));
    return 0;
  }
  daiWindowParamRec* W = m_pWindow;
  const uint32_t value104 = DaiGet32(W, DAI_WIN_V104_OFF);
  FreeRecord(m_pInfo);
  r = daiGetInformation(m_hDevice, &m_pInfo);
  LogDaiCall(r, QStringLiteral("daiGetInformation"));
  const CScanParam& p = *m_pParam;
  if (p.readMode == 1) return 1;

  // The device's current window, for reading mode 2.
  daiWindowParamRec* current = nullptr;
  if (daiGetWindowParam(m_hDevice, &current) != DAI_OK) FreeRecord(current);

  const int cm = std::clamp(p.colorMode, 0, 5);
  static const uint8_t kComp[6] = {0, 1, 14, 15, 2, 3};
  static const uint8_t kBits[6] = {1, 1, 2, 2, 8, 24};
  DaiSet8(W, DAI_WIN_COMPOSITION_OFF, kComp[cm]);
  DaiSet8(W, DAI_WIN_BITS_OFF, kBits[cm]);
  uint32_t image = DaiGet32(W, DAI_WIN_IMAGEFLAGS_OFF) & ~(1u << 21);
  if (cm == 4 || cm == 5) {
    DaiSet8(W, DAI_WIN_COMPRESSION_OFF, 1);
    DaiSet8(W, DAI_WIN_COMPLEVEL_OFF,
            uint32_t(CProfile::GetProfileInt(QStringLiteral("Settings"), QStringLiteral("nCompressionLeve"), 128)));
  } else {
    DaiSet8(W, DAI_WIN_COMPRESSION_OFF, cm <= 1 ? 0 : 9);
  }
  const qualityGroup& q = p.ActiveQuality();
  DaiSet8(W, DAI_WIN_ORIGINALTYPE_OFF, uint32_t(q.originalType));
  DaiSet8(W, 9, 0);
  DaiSet8(W, 10, 0);
  const int res = p.resolution;
  DaiSet32(W, DAI_WIN_XRES_OFF, uint32_t(res));
  DaiSet32(W, DAI_WIN_YRES_OFF, uint32_t(res));
  DaiSet32(W, DAI_WIN_XORIGIN_OFF, uint32_t(int(res * p.startX / 25.4 + 0.5)));
  DaiSet32(W, DAI_WIN_YORIGIN_OFF, uint32_t(int(res * p.startY / 25.4 + 0.5)));
  DaiSet32(W, DAI_WIN_HZOOM_OFF, uint32_t(WindowZoom(p.scale, res, p.fixedSaveSize != 0)));
  DaiSet32(W, DAI_WIN_VZOOM_OFF, DaiGet32(W, DAI_WIN_HZOOM_OFF));

  if (p.readMode == 0) {
    const int edges[4] = {p.eraseLeft, p.eraseRight, p.eraseTop, p.eraseBottom};
    const int offs[4] = {DAI_WIN_ERASE_LEFT_OFF, DAI_WIN_ERASE_RIGHT_OFF, DAI_WIN_ERASE_TOP_OFF, DAI_WIN_ERASE_BOTTOM_OFF};
    for (int i = 0; i < 4; ++i)
      DaiSet32(W, offs[i], p.frameErase ? uint32_t(int(edges[i] * res / 25.4 + 0.5)) : 0);
  }

  DaiSet8(W, DAI_WIN_DENSITY_OFF, uint32_t(q.density * 28 + 16));
  DaiSet8(W, DAI_WIN_THRESHOLD_OFF, uint32_t(q.threshold + 1));
  DaiSet8(W, DAI_WIN_CONTRAST_OFF, uint32_t(q.contrast * 51 + 26));
  DaiSet8(W, DAI_WIN_SHARPNESS_OFF, uint32_t(q.sharpness * 51 + 26));
  switch (q.bgMethod) {
    case 1:
      image = SetBits(image, 0, 2, 0);
      image = SetBits(image, 2, 8, uint32_t(q.bgLevelAuto * 36 + 20));
      break;
    case 2:
      image = SetBits(image, 0, 2, 1);
      image = SetBits(image, 2, 8, uint32_t(ScaleLevelToByte(q.bgLevelManual)));
      break;
    default:
      image = SetBits(image, 0, 2, 2);
      break;
  }
  image = SetBits(image, 10, 8, uint32_t(int(q.unevenLevel * 3.1 + 2.0)));
  image = SetBits(image, 18, 1, uint32_t(q.negative & 1));
  image = SetBits(image, 19, 1, uint32_t(q.mirror & 1));
  SetColourDensities(W, DAI_WIN_COLORDENS_OFF, p, p.readMode == 0);
  if (p.readMode == 0) {
    image = SetBits(image, 22, 1, App().m_imgQualityFilterType[ActiveOriginalType(p)] != 0 ? 1 : 0);
    image = SetBits(image, 23, 7, 0);
  }
  DaiSet32(W, DAI_WIN_IMAGEFLAGS_OFF, image);

  uint32_t reading = DaiGet32(W, DAI_WIN_READFLAGS_OFF);
  reading = SetBits(reading, 0, 3, (cm == 4 || cm == 5) ? 1 : 2);
  reading = SetBits(reading, 3, 2, p.sizeMode == 1 ? 3 : 2);
  reading = SetBits(reading, 5, 6, 0);
  DaiSet32(W, DAI_WIN_READFLAGS_OFF, reading);
  DaiSet32(W, DAI_WIN_MAXLENGTH_OFF, 0);
  LoadInstallSettings();
  const int tolerance = InstallValues()->nSheetSizeMargin * 10;
  for (int i = 0; i < 4; ++i) DaiSet32(W, DAI_WIN_TOLERANCE_OFF + 4 * i, uint32_t(tolerance / 2));

  if (p.readMode == 2 && current) {
    const uint8_t comp = DaiGet8(current, DAI_WIN_COMPOSITION_OFF);
    DaiSet8(W, DAI_WIN_COMPOSITION_OFF, comp);
    if (comp == 0 || comp == 1) {
      DaiSet8(W, DAI_WIN_BITS_OFF, 1);
      DaiSet8(W, DAI_WIN_COMPRESSION_OFF, 0);
    } else if (comp == 2) {
      DaiSet8(W, DAI_WIN_BITS_OFF, 8);
      DaiSet8(W, DAI_WIN_COMPRESSION_OFF, 1);
    } else if (comp == 14 || comp == 15) {
      DaiSet8(W, DAI_WIN_BITS_OFF, 2);
      DaiSet8(W, DAI_WIN_COMPRESSION_OFF, 9);
    } else {
      DaiSet8(W, DAI_WIN_BITS_OFF, DaiGet8(current, DAI_WIN_BITS_OFF));
      DaiSet8(W, DAI_WIN_COMPRESSION_OFF, DaiGet8(current, DAI_WIN_COMPRESSION_OFF));
    }
    DaiSet8(W, DAI_WIN_THRESHOLD_OFF, DaiGet8(current, DAI_WIN_THRESHOLD_OFF));
  }
  FreeRecord(current);

  // Scan parameters: the device detects the sheet's width among the candidates.
  std::array<SizeCandidate, kMaxSizeCandidates> candidates{};
  const int count = std::clamp(p.GetSizeCandidates(candidates), 0, int(kMaxSizeCandidates));
  for (int i = 0; i < count; ++i)
    m_sizeCandidates[i] = {candidates[i].width01mm, candidates[i].length01mm, candidates[i].length01mmAgain};
  const uint32_t maxOutWidth = m_pInfo ? DaiGet32(m_pInfo, DAI_INFO_MAX_WIDTH_PX_OFF) : 0;
  auto clippedWidth = [&] { return int(int64_t(DaiGet32(W, DAI_WIN_WIDTH_OFF)) * p.scale / 100); };
  const int64_t start = Clock().Ticks();
  int clips = 0;
  for (;;) {
    r = daiSetScanParam(m_hDevice, m_sizeCandidates, count, tolerance, tolerance, value104, W);
    if (r == DAI_READY) {
      if (!Scanning() || Clock().Ticks() - start > kRetryLimitMs) return 0;
      Clock().Sleep(kBusyRetryMs);
      continue;
    }
    LogDaiCall(r, QStringLiteral("daiSetScanParam"));
    if (r == DAI_OK) break;
    if (r == DAI_IITDETECTION_NG) {
      if (p.sizeMode == 0 || p.sizeMode == 1) AfxMessageBox(111, MB_OK);
      break;
    }
    if (r == DAI_ERR_IIT_DATAREMAINS) {
      if (maxOutWidth > 0 && int64_t(maxOutWidth) < clippedWidth() && clips < kMaxWidthClips) {
        ++clips;
        DaiSet32(W, DAI_WIN_WIDTHLIMIT_OFF, maxOutWidth);
        AfxMessageBox(1029, MB_OK);
        continue;
      }
      break;
    }
    ShowScannerError(r, QStringLiteral("daiSetScanParam"), true);
    return 0;
  }

  // Lengths by size mode, from the width the scanner reported.
  const double maxLenMm = (m_pInfo && DaiGet32(m_pInfo, DAI_INFO_LENGTH_DPI_OFF) > 0)
                              ? DaiGet32(m_pInfo, DAI_INFO_MAX_LENGTH_OFF) * 25.4 /
                                    DaiGet32(m_pInfo, DAI_INFO_LENGTH_DPI_OFF)
                              : 0.0;
  const int rr = res > 0 ? res : 400;
  auto setLengths = [&](int dots) {
    DaiSet32(W, DAI_WIN_LENGTH_OFF, uint32_t(dots));
    DaiSet32(W, DAI_WIN_LENGTH2_OFF, uint32_t(dots));
  };
  auto setMaxLength = [&] {
    if (maxLenMm > 0) DaiSet32(W, DAI_WIN_MAXLENGTH_OFF, uint32_t(MmToDots(int(maxLenMm * p.scale / 100), rr)));
  };
  auto snapWidth = [&](int& snappedMm, int& snapped01) {
    const int widthMm = DotsToMm(int(DaiGet32(W, DAI_WIN_WIDTH_OFF)), rr);
    p.MatchStandardWidth(widthMm, snappedMm, snapped01);
    DaiSet32(W, DAI_WIN_WIDTH_OFF, uint32_t(TenthMmToDots(snapped01, rr)));
  };
  reading = DaiGet32(W, DAI_WIN_READFLAGS_OFF);
  switch (p.sizeMode) {
    case 0: {
      reading = SetBits(SetBits(reading, 3, 2, 2), 5, 6, 0);
      int mm = 0, mm01 = 0;
      snapWidth(mm, mm01);
      int len1 = 0, len2 = 0, len1_01 = 0, len2_01 = 0;
      p.GetStandardLengths(mm, len1, len2, len1_01, len2_01);
      setLengths(TenthMmToDots(len1_01, rr));
      DaiSet32(W, DAI_WIN_TOLERANCE_OFF + 8, 100);
      break;
    }
    case 1: {
      reading = SetBits(reading, 3, 2, 3);
      int mm = 0, mm01 = 0;
      snapWidth(mm, mm01);
      setLengths(MmToDots(101, rr));
      if (cm == 4 || cm == 5) setMaxLength();
      break;
    }
    case 2: {
      reading = SetBits(reading, 3, 8, 0);
      const int row = std::clamp(p.specifiedSize, 0, kStandardSizeCount - 1);
      const standardSizeRec& size = App().m_standardSizes[size_t(row)];
      DaiSet32(W, DAI_WIN_WIDTH_OFF, uint32_t(TenthMmToDots(size.width01mm, rr)));
      setLengths(TenthMmToDots(size.height01mm, rr));
      setMaxLength();
      break;
    }
    default: {
      reading = SetBits(reading, 3, 8, 0);
      DaiSet32(W, DAI_WIN_WIDTH_OFF, uint32_t(MmToDots(p.freeWidth, rr)));
      setLengths(MmToDots(p.freeLength, rr));
      setMaxLength();
      if (p.synchroCut) reading = SetBits(reading, 3, 2, 3);
      break;
    }
  }
  DaiSet32(W, DAI_WIN_READFLAGS_OFF, reading);
  double limitMm = maxLenMm;
  if (m_pAction && (DaiGet32(m_pAction, DAI_ACTION_FLAGS_OFF) & (1u << 14))) limitMm *= 2;
  if (limitMm > 0 && p.freeLength > limitMm) setLengths(MmToDots(int(limitMm), rr));
  if ((cm == 4 || cm == 5) && p.sizeMode >= 1 && p.scale > 0) {
    const uint32_t cap = uint32_t(6550000 / p.scale);
    DaiSet32(W, DAI_WIN_MAXLENGTH_OFF, std::min(DaiGet32(W, DAI_WIN_MAXLENGTH_OFF), cap));
  }

  if (!WaitWhileBusy()) return 1;

  clips = 0;
  const int64_t windowStart = Clock().Ticks();
  for (;;) {
    r = daiSetWindowParam(m_hDevice, W);
    if (r == DAI_READY) {
      if (!Scanning() || Clock().Ticks() - windowStart > kRetryLimitMs) return 0;
      Clock().Sleep(kBusyRetryMs);
      continue;
    }
    LogDaiCall(r, QStringLiteral("daiSetWindowParam"));
    if (r == DAI_OK) return 1;
    if (r == DAI_ERR_IIT_DATAREMAINS && clips < kMaxWidthClips) {
      ++clips;
      if (maxOutWidth > 0 && int64_t(maxOutWidth) < clippedWidth()) {
        AfxMessageBox(1029, MB_OK);
        DaiSet32(W, DAI_WIN_WIDTHLIMIT_OFF, maxOutWidth);
      }
      DaiSet32(W, DAI_WIN_MAXLENGTH_OFF, 0);
      const uint32_t half = m_pInfo ? DaiGet32(m_pInfo, DAI_INFO_MAX_LENGTH_OFF) / 2 : 0;
      if (half > 0) {
        DaiSet32(W, DAI_WIN_LENGTH2_OFF, std::min(DaiGet32(W, DAI_WIN_LENGTH2_OFF), half));
        DaiSet32(W, DAI_WIN_LENGTH_OFF, std::min(DaiGet32(W, DAI_WIN_LENGTH_OFF), half));
      }
      Clock().Sleep(kBusyRetryMs);
      continue;
    }
    ShowScannerError(r, QStringLiteral("daiSetWindowParam"));
    return 0;
  }
}

int CUSBKORVEL::CheckWindowParam() {
  FreeRecord(m_pWindow);
  const DAIRESULT r = daiGetWindowParam(m_hDevice, &m_pWindow);
  LogDaiCall(r, QStringLiteral("daiGetWindowParam"));
  if (r != DAI_OK || !m_pWindow) {
    ShowScannerError(r, QStringLiteral("daiGetWindowParam"));
    return 0;
  }
  const uint8_t comp = DaiGet8(m_pWindow, DAI_WIN_COMPOSITION_OFF);
  if (m_pParam->outputFormat == 3 && m_pParam->readMode != 0 && !App().m_bXdwDecoderOk && (comp == 14 || comp == 15)) {
    AfxMessageBox(2036, MB_OK | MB_ICONERROR);
    return 0;
  }
  return 1;
}

int WindowZoom(double scalePercent, int resolution, bool fixedSaveSize) {
  int zoom = fixedSaveSize ? 1000 : int(scalePercent * 10);
  if (resolution <= 0) return zoom;
  // The smallest and largest zoom whose product with the resolution stays in range.
  const int low = (100000 + resolution - 1) / resolution;
  const int high = 2400000 / resolution;
  if (zoom < low) zoom = low;
  if (zoom > high) zoom = high;
  return zoom;
}
