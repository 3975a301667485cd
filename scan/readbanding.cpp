// The image transfer: the page that is being scanned is read from the driver in blocks of at
// most 1 MiB into its page file. Black-and-white, pseudo-gradation and red-black pages go band
// by band into a TIFF through the banded writer; grey and full-colour pages arrive as a JPEG
// stream, which goes into a ".jpg" file whose frame header receives the page height before it
// is converted into the TIFF. A page is never held whole in memory.
//
// Everything the driver reports is checked before it is used: the line layout, the byte count
// of every read, the resolution. Waits sleep between polls and give up when the run is stopped.

#include "scan/usbkorvel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

#include "imagefiles/jtconv.h"
#include "platform/filesystemname.h"
#include "platform/madeitems.h"
#include "platform/progress.h"
#include "imagefiles/tiffuty.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scan/scanclock.h"
#include "settings/datafolders.h"
#include "settings/installvalues.h"
#include "settings/joblog.h"
#include "settings/units.h"
#include "scan/scanowner.h"
#include "scan/scantransfer.h"
#include "settings/appstate.h"

namespace {

constexpr uint32_t kBlockBytes = 1048576;
constexpr uint32_t kBufferBytes = 1048580;
constexpr int64_t kScanResultLimitMs = 2 * 60 * 60 * 1000;  // two hours
constexpr int64_t kHeightWaitMs = 5000;
constexpr int kScanResultPollMs = 10;
constexpr int kNoDataPollMs = 2;
constexpr int kMsgWorkFolderUnwritable = 5144;

// A page file that cannot be made or written. When the scan work folder itself takes no file
// (no permission, a read-only or full volume), the operator is told that folder: the save
// folder's messages would send the search to a folder that is fine.
void TellPageFileFailure(int message) {
  const QString folder = UnwritableScanWorkFolder();
  if (folder.isEmpty()) AfxMessageBox(message, MB_OK | MB_ICONERROR);
  else AfxMessageBox(kMsgWorkFolderUnwritable, MB_OK | MB_ICONERROR, QDir::toNativeSeparators(folder));
}

}  // namespace

ScanLineLayout ScanLineLayoutOf(int composition, uint32_t scanWidth, uint32_t widthBoundary) {
  ScanLineLayout l;
  switch (composition) {
    case 0: case 11: case 12: l.bytesPerLine = widthBoundary / 8; l.kind = 0; break;
    case 1: l.bytesPerLine = widthBoundary / 8; l.kind = 1; break;
    case 14: l.bytesPerLine = widthBoundary / 4; l.kind = 2; break;
    case 15: l.bytesPerLine = widthBoundary / 4; l.kind = 3; break;
    case 2: l.bytesPerLine = scanWidth; l.kind = 4; break;
    default: l.bytesPerLine = uint64_t(scanWidth) * 3; l.kind = 5; break;
  }
  l.linesPerBlock = l.bytesPerLine ? uint32_t(kBlockBytes / l.bytesPerLine) / 16 * 16 : 0;
  // Packed rows must hold the whole width; a block must hold at least one group of 16 lines.
  const bool packed = l.kind <= 3;
  l.valid = scanWidth > 0 && l.linesPerBlock > 0 && (!packed || widthBoundary >= scanWidth);
  return l;
}

bool IsJpegTransfer(int colorMode, int composition) {
  const bool packed = composition == 0 || composition == 1 || composition == 11 || composition == 12 ||
                      composition == 14 || composition == 15;
  return (colorMode == 4 || colorMode == 5) && !packed;
}

bool PatchJpegFrameHeight(const QString& path, uint16_t height) {
  QFile f(path);
  if (!OpenFile(f, QIODevice::ReadWrite)) return false;
  const QByteArray head = f.read(1 << 16);
  if (head.size() < 4 || uchar(head[0]) != 0xFF || uchar(head[1]) != 0xD8) return false;
  qsizetype p = 2;
  while (p + 4 <= head.size()) {
    if (uchar(head[p]) != 0xFF) return false;
    const uchar marker = uchar(head[p + 1]);
    if (marker == 0xFF) {  // fill byte
      ++p;
      continue;
    }
    const int length = uchar(head[p + 2]) << 8 | uchar(head[p + 3]);
    const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (sof) {
      if (p + 7 > head.size() || length < 5) return false;
      const char bytes[2] = {char(height >> 8), char(height & 0xFF)};
      return f.seek(p + 5) && f.write(bytes, 2) == 2 && f.flush();
    }
    if (marker == 0xDA || marker == 0xD9 || length < 2) return false;  // scan data before any frame header
    p += 2 + length;
  }
  return false;
}

int CUSBKORVEL::readbanding(int readAhead) {
  IScanOwner* owner = m_pOwnerView;
  IProgressControl* bar = owner ? owner->OwnerProgressBar() : nullptr;
  IProgressControl* previewBar = owner ? owner->PreviewProgressBar() : nullptr;
  if (bar) {
    bar->SetRange(0, 100);
    bar->SetPos(0);
  }
  const bool scanPrefOwner = owner && owner->OwnerKind() == IScanOwner::Kind::ScanPrefView;
  if (scanPrefOwner && !readAhead && !m_strPageFile.isEmpty() &&
      QFileInfo(m_strPageFile).fileName().indexOf(QLatin1String("tmp.tif"), 1) > 0)
    (void)RemoveMade(m_strPageFile);  // what stays keeps its record: a later start removes it
  Status(2201);
  if (owner) owner->SetPreviewStatus(LoadStringRes(2201));

  // A fresh page file in the work folder.
  const QString work = GetWorkDirectory();
  QString path;
  for (int tries = 0; tries < 1000; ++tries) {
    path = MakeTimestampFileName(work) + QStringLiteral(".tif");
    if (!QFile::exists(path) && !QFile::exists(path + QStringLiteral(".jpg")) && !m_pendingFiles.contains(path)) break;
    Clock().Sleep(1);
  }
  m_strPageFile = path;

  FreeRecord(m_pInfo);
  DAIRESULT r = daiGetInformation(m_hDevice, &m_pInfo);
  LogDaiCall(r, QStringLiteral("daiGetInformation"));

  // The scan result: the page's width and line layout.
  const int64_t resultStart = Clock().Ticks();
  for (;;) {
    FreeRecord(m_pScanResult);
    r = daiGetScanResult(m_hDevice, &m_pScanResult);
    LogDaiCall(r, QStringLiteral("daiGetScanResult"));
    if (r == DAI_READY) {
      if (Clock().Ticks() - resultStart > kScanResultLimitMs) {
        ShowScannerError(r, QStringLiteral("daiGetScanResult"));
        m_nPageState = PAGE_READ_ERROR;
        return 0;
      }
      if (!Scanning()) {
        m_nPageState = PAGE_READ_ERROR;
        return 0;
      }
      Clock().Sleep(kScanResultPollMs);
      continue;
    }
    if (r == DAI_OK && m_pScanResult) break;
    if (r != DAI_OK && ShowScannerError(r, QStringLiteral("daiGetScanResult"))) continue;
    m_nPageState = PAGE_READ_ERROR;
    return 0;
  }

  const CScanParam& p = *m_pParam;
  const int composition = DaiGet8(m_pWindow, DAI_WIN_COMPOSITION_OFF);
  const uint32_t scanWidth = DaiGet32(m_pScanResult, DAI_RES_WIDTH_OFF);
  const ScanLineLayout layout =
      ScanLineLayoutOf(composition, scanWidth, DaiGet32(m_pScanResult, DAI_RES_WIDTHBOUNDARY_OFF));
  const int windowRes = int(DaiGet32(m_pWindow, DAI_WIN_XRES_OFF));
  if (!layout.valid || windowRes <= 0 || scanWidth > 1000000) {
    // The device described a page that cannot be read as described.
    ShowScannerError(DAI_ERR_ETC, QStringLiteral("daiGetScanResult"), true);
    m_nPageState = PAGE_READ_ERROR;
    return 0;
  }
  const bool jpeg = IsJpegTransfer(p.colorMode, composition);
  const uint32_t bpl = uint32_t(layout.bytesPerLine);
  m_nPageWidthPx = int(scanWidth);
  m_nPageHeightPx = 0;

  bool tiffOpen = false;
  QFile jpegFile(path + QStringLiteral(".jpg"));
  if (!jpeg) {
    const int rc = CTIFFUty::OpenTIFFBanding(path, scanWidth, p.outputFormat, layout.kind, windowRes, nullptr);
    if (rc == CTIFFUty::BAND_OK) {
      m_nPageState = PAGE_COMPLETE;
      tiffOpen = true;
    } else if (rc == CTIFFUty::BAND_DECLINED) {
      m_nPageState = PAGE_SAVE_CANCELLED;  // the data is still read, and dropped
    } else {
      m_nPageState = PAGE_SAVE_ERROR;
      TellPageFileFailure(1010);
      return 0;
    }
  } else {
    if (!OpenFile(jpegFile, QIODevice::ReadWrite | QIODevice::Truncate)) {
      m_nPageState = PAGE_SAVE_ERROR;
      TellPageFileFailure(1010);
      return 0;
    }
    m_nPageState = PAGE_COMPLETE;
  }

  auto stopMarquee = [&] {
    if (owner) owner->SetMarquee(false);
    if (bar) bar->SetPos(0);
    if (previewBar) previewBar->SetPos(0);
  };
  auto discardPage = [&] {
    if (tiffOpen) CTIFFUty::CloseTIFFBanding();
    tiffOpen = false;
    jpegFile.close();
    (void)RemoveMade(path);  // what stays keeps its record: a later start removes it
    (void)RemoveMade(jpegFile.fileName());  // what stays keeps its record: a later start removes it
    stopMarquee();
  };

  // Read loop. A block that ends inside a line keeps that part for the next block.
  const uint32_t blockSize = layout.linesPerBlock * bpl;
  std::vector<uint8_t> buffer(kBufferBytes);
  if (owner) owner->SetMarquee(true);
  uint32_t carry = 0;
  uint32_t firstLine = 0;
  bool over2GiB = false;
  for (;;) {
    uint32_t want = jpeg ? blockSize : blockSize - carry;
    uint32_t count = want;
    r = daiRead(m_hDevice, buffer.data() + (jpeg ? 0 : carry), &count);
    LogDaiCall(r, QStringLiteral("daiRead"));
    if (r == DAI_OK || r == DAI_END) {
      if (count > want) {
        // More than asked for: the buffer may already be overrun; nothing of it is trusted.
        LogDaiCall(DAI_ERR_INVALIDPARAMETER, QStringLiteral("daiRead"));
        ShowScannerError(DAI_ERR_INVALIDPARAMETER, QStringLiteral("daiRead"), true);
        discardPage();
        m_nPageState = PAGE_READ_ERROR;
        return 0;
      }
      int written = CTIFFUty::BAND_OK;
      if (jpeg) {
        if (count && jpegFile.write(reinterpret_cast<const char*>(buffer.data()), count) != qint64(count))
          written = CTIFFUty::BAND_WRITE_ERROR;
      } else {
        const uint32_t total = carry + count;
        const uint32_t lines = total / bpl;
        carry = total % bpl;
        if (lines > 0 && tiffOpen)
          written = CTIFFUty::WriteTIFFBanding(path, lines, firstLine, buffer.data(), bpl, p.readMode == 1);
        firstLine += lines;
        if (carry) std::memmove(buffer.data(), buffer.data() + size_t(lines) * bpl, carry);
      }
      if (written == CTIFFUty::BAND_TOO_LARGE) {
        over2GiB = true;
      } else if (written != CTIFFUty::BAND_OK) {
        TellPageFileFailure(2021);
        m_nPageState = PAGE_SAVE_ERROR;
        StopRun();
        discardPage();
        return 0;
      }
      if (r == DAI_END) break;
      continue;
    }
    if (r == DAI_READY) {
      if (!Scanning()) {
        // Stopped while the device holds back its data: the page is given up; the stop
        // sequence drains what the device still has.
        discardPage();
        m_nPageState = PAGE_READ_ERROR;
        return 0;
      }
      Clock().Sleep(kNoDataPollMs);
      continue;
    }
    m_bRetryRead = ShowScannerError(r, QStringLiteral("daiRead"));
    discardPage();
    m_nPageState = PAGE_READ_ERROR;
    return 0;
  }
  buffer = {};

  bool busy = false;
  FreeRecord(m_pStatus);
  r = daiGetStatus(m_hDevice, &m_pStatus);
  LogDaiCall(r, QStringLiteral("daiGetStatus"));
  if (r != DAI_OK || !m_pStatus) m_bRetryRead = ShowScannerError(r, QStringLiteral("daiGetStatus"));
  else busy = (DaiGet32(m_pStatus, DAI_STATUS_STATE_OFF) & 0xF) == DAI_STATE_BUSY;
  if (busy) Clock().Sleep(100);
  stopMarquee();

  // The height, once the device knows it; else the lines received.
  uint32_t height = 0;
  const int64_t heightStart = Clock().Ticks();
  for (;;) {
    FreeRecord(m_pScanResult);
    r = daiGetScanResult(m_hDevice, &m_pScanResult);
    LogDaiCall(r, QStringLiteral("daiGetScanResult"));
    if (r == DAI_OK && m_pScanResult) height = DaiGet32(m_pScanResult, DAI_RES_HEIGHT_OFF);
    if (height > 0 || Clock().Ticks() - heightStart > kHeightWaitMs) break;
    Clock().Sleep(50);
    QueryStatus(busy);
  }
  if (height == 0) height = firstLine;
  if (jpeg) height = std::min<uint32_t>(height, 65500);
  m_nPageHeightPx = int(height);

  if (!jpeg) {
    if (tiffOpen) CTIFFUty::CloseTIFFBandingWithLength(bar, previewBar, height);
    tiffOpen = false;
    if (over2GiB) AfxMessageBox(2044, MB_OK);
  } else {
    jpegFile.close();
    const QString jpgPath = jpegFile.fileName();
    if (height == 0 || !PatchJpegFrameHeight(jpgPath, uint16_t(height))) {
      (void)RemoveMade(jpgPath);  // what stays keeps its record: a later start removes it
      AfxMessageBox(2021, MB_OK | MB_ICONERROR);
      m_nPageState = PAGE_SAVE_ERROR;
      StopRun();
      return 0;
    }
    CJTConv converter;
    const bool converted = converter.JpegToTiff(jpgPath, path, App().m_bTiffByteOrderIntel != 0, bar, previewBar) == CJTConv::JT_OK;
    (void)RemoveMade(jpgPath);  // what stays keeps its record: a later start removes it
    if (!converted) {
      (void)RemoveMade(path);  // what stays keeps its record: a later start removes it
      AfxMessageBox(2020, MB_OK | MB_ICONERROR);
      m_nPageState = PAGE_OUT_OF_MEMORY;
      StopRun();
      return 0;
    }
  }

  // The page's geometry.
  m_curWindow.widthPx = m_nPageWidthPx;
  m_curWindow.heightPx = m_nPageHeightPx;
  CheckWindowParam();
  const int res = std::max(1, int(DaiGet32(m_pWindow, DAI_WIN_XRES_OFF)));
  m_curWindow.scanWidthDots = int(DaiGet32(m_pWindow, DAI_WIN_WIDTH_OFF));
  m_curWindow.scanLengthDots = int(DaiGet32(m_pWindow, DAI_WIN_LENGTH_OFF));
  m_curWindow.resolution = res;
  static const int kBits[6] = {1, 1, 8, 8, 8, 24};
  m_curWindow.bitsPerPixel = kBits[std::clamp(p.colorMode, 0, 5)];
  m_nPageWidth01mm = 10 * DotsToMm(m_curWindow.scanWidthDots, res);
  m_nPageLength01mm = 10 * DotsToMm(m_curWindow.scanLengthDots, res);
  if (p.sizeMode == 0 && m_nPageWidthPx > m_nPageHeightPx) {
    int len1 = 0, len2 = 0, len1_01 = 0, len2_01 = 0;
    p.GetStandardLengths(m_nPageWidth01mm / 10, len1, len2, len1_01, len2_01);
    if (len1 > len2) {
      m_curWindow.scanLengthDots = int(len2 * res / 25.4 + 0.5);
      m_nPageLength01mm = 10 * len2;
    }
  } else if (p.sizeMode == 1) {
    m_curWindow.scanLengthDots = m_nPageHeightPx;
    m_nPageLength01mm = 10 * DotsToMm(m_nPageHeightPx, res);
  }
  if (owner) owner->SetPreviewStatus(QStringLiteral(" "));
  return 1;
}
