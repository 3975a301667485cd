// Saving a scanned page to its single-page output file in the output format of the run.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>


#include "imagefiles/imaginghelper.h"
#include "imagefiles/pdfwriter.h"
#include "imagefiles/tiffuty.h"
#include "platform/filesystemname.h"
#include "platform/profile.h"
#include "platform/progress.h"
#include "platform/publish.h"
#include "platform/regularfile.h"
#include "platform/sharelock.h"
#include "platform/uiservices.h"
#include "scan/previewrequests.h"
#include "scan/scanclock.h"
#include "scan/scanoutputformats.h"
#include "scan/scanowner.h"
#include "scan/scanprefviewport.h"
#include "scan/usbkorvel.h"
#include "settings/appstate.h"
#include "settings/datafolders.h"
#include "settings/filehelpers.h"
#include "settings/filenames.h"
#include "settings/saveformat.h"

namespace {

constexpr int kMsgNoMemory = 2020;
constexpr int kMsgNoSpace = 2021;
constexpr int kMsgOverwrite = 2120;
constexpr int kMsgNotWritable = 1010;  // names the write permission
constexpr int kHoldAttempts = 101;
constexpr int kHoldRetryMs = 100;

// One line of "saveImage.txt" when the profile asks for timing files.
void WriteSaveTiming(int64_t elapsedMs) {
  if (!CProfile::GetInt(ProfileScope::User, QStringLiteral("Settings"), QStringLiteral("performanceTest"), 0)) return;
  QFile file(QDir(GetAppDataFolder()).filePath(QStringLiteral("saveImage.txt")));
  if (!OpenAppendFile(file)) return;
  const QTime now = QTime::currentTime();
  file.write(QString::asprintf("%2.2d:%2.2d:%2.2d,%d\n", now.hour(), now.minute(), now.second(), int(elapsedMs)).toLatin1());
}

}  // namespace

int CUSBKORVEL::SavePage() {
  if (m_pPreview) m_pPreview->DisposePreview();
  m_clockScanStart = Clock().Ticks();
  if (m_pOwnerView && m_pOwnerView->OwnerKind() == IScanOwner::Kind::CheckinView) return 1;
  if (IProgressControl* bar = m_pOwnerView ? m_pOwnerView->OwnerProgressBar() : nullptr) bar->SetPos(0);

  CTIFFUty::tiffinfoRec info{uint32_t(m_nPageWidthPx), uint32_t(m_nPageHeightPx), 400, 0, 0};
  {
    uint32_t w = 0, h = 0;
    int bpp = 0, pal = 0, res = 0;
    if (CTIFFUty::GetTIFFInfo(m_strPageFile, &w, &h, &bpp, &pal, &res)) {
      info = {w, h, res, bpp, pal};
    } else {
      int iw = 0, ih = 0;
      if (GetImageFileInfo(m_strPageFile, iw, ih, bpp, res, pal)) info = {uint32_t(iw), uint32_t(ih), res, bpp, pal};
    }
  }
  const bool pageIsJpeg = IsJpegImageFile(m_strPageFile) != 0;
  if (m_pViewPort) m_pViewPort->SetSavedPageInfo(info);
  const bool reencode = info.bitsPerPixel >= 8 && info.isPalette == 0;

  int result = 1;
  if (!m_pParam->multipage) {
    const QString target = PathInFolderWithMessage(OutputFolder(), CurrentOutputName() + m_pParam->GetExtension());
    if (target.isEmpty()) {
      // A name that would be written elsewhere than its folder (told): not written.
      m_nPageState = PAGE_CONVERT_FAILED;
      result = 0;
    } else if (CShareLock::IsInUse(target)) {
      // Held by this run (a second page under one name) or by another owner: not written.
      m_nPageState = PAGE_CONVERT_FAILED;
      AfxMessageBox(kMsgNoSpace, MB_OK | MB_ICONERROR);
      result = 0;
    } else if (!MayReplace(target)) {
      // Another user's file that this user may not write is not replaced: told instead of
      // asking whether to replace it. It stays so for the whole run, so the page is refused as
      // a refused overwrite is (logged, the next name taken), not kept at this name for every
      // following sheet to meet it again.
      AfxMessageBox(kMsgNotWritable, MB_OK | MB_ICONERROR);
      result = 0;
    } else if (QFileInfo(target).isFile() && AfxMessageBox(kMsgOverwrite, MB_YESNO, target) != IDYES) {
      result = 0;
    } else {
      result = WriteSinglePage(target, reencode, pageIsJpeg);
    }
    if (result == 1) {
      auto hold = std::make_unique<CShareLock>();
      for (int attempt = 0; attempt < kHoldAttempts; ++attempt) {
        if (hold->Acquire(target)) {
          m_heldFiles.push_back(std::move(hold));
          break;
        }
        Clock().Sleep(kHoldRetryMs);
      }
    }
  }
  WriteSaveTiming(Clock().Ticks() - m_clockScanStart);
  return result;
}

int CUSBKORVEL::WriteSinglePage(const QString& target, bool reencode, bool pageIsJpeg) {
  CScanOutputFormats* formats = m_pViewPort ? &m_pViewPort->OutputFormats() : nullptr;
  IProgressControl* bar = m_pOwnerView ? m_pOwnerView->OwnerProgressBar() : nullptr;
  const QString lower = target.right(4).toLower();
  bool told = false;  // the failure was shown already
  auto copyPage = [&](const QString& temp) { return LinkOrCopyPageFile(m_strPageFile, bar, temp); };
  const int written = WriteBesideAndReplace(target, [&](const QString& temp) -> int {
    if (lower == QLatin1String(".pdf")) {
      // The converter tells its own failures.
      const int r = formats ? formats->SaveScanAsPdf(m_strPageFile, temp) : 0;
      told = r != 1 && formats;
      return r;
    }
    if (lower == QLatin1String(".xdw")) {
      // One message for a failed XDW save: lack of room is told below as any other failure.
      if (formats && formats->ConvertToXdw(m_strPageFile, temp, false)) return 1;
      TellXdwFailure(formats ? formats->m_nXdwResult : 0);
      told = true;
      return 0;
    }
    if (lower == QLatin1String(".jpg")) {
      if (pageIsJpeg) return copyPage(temp);
      const int r = formats ? formats->SaveAsJpeg(m_strPageFile, temp) : 0;
      told = r != 1 && formats;
      return r;
    }
    if (!reencode) return copyPage(temp);
    static const char* const words[] = {"NONE", "PB", "LZW", "JPEG"};
    const int setting = App().m_nTiffCompressionGray;
    const QString word = QLatin1String(setting >= 1 && setting <= 3 ? words[setting] : words[0]);
    const int code = RunQz3Conv(m_strPageFile, temp, word, GetJpegQFactor(App()));
    if (code == 0) return 1;
    AfxMessageBox(code == 1 ? kMsgNoMemory : kMsgNoSpace, MB_OK | MB_ICONERROR);
    told = true;
    return 0;
  });
  if (written == 1) return 1;
  // A target that became one this user may not write while the page was written is refused
  // as it would have been before.
  if (!told && !MayReplace(target)) {
    AfxMessageBox(kMsgNotWritable, MB_OK | MB_ICONERROR);
    return 0;
  }
  m_nPageState = PAGE_CONVERT_FAILED;
  if (!told) AfxMessageBox(kMsgNoSpace, MB_OK | MB_ICONERROR);
  return 0;
}
