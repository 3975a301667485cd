#include "editor/kl5tiffdoc.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "controls/filedialogs.h"
#include "controls/imagingprogress.h"
#include "controls/progdlg.h"
#include "controls/waitcursor.h"
#include "docview/framewnd.h"
#include "imagefiles/imaginghelper.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/imaging/imgops.h"
#include "imagefiles/pdfparse.h"
#include "imagefiles/xdwdecoder.h"
#include "platform/filesystemname.h"
#include "platform/madeitems.h"
#include "platform/progress.h"
#include "platform/publish.h"
#include "platform/regularfile.h"
#include "platform/safefile.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/appstate.h"
#include "settings/datafolders.h"
#include "settings/filehelpers.h"
#include "settings/saveformat.h"

using namespace imaging;
using namespace XDWCONVERTER;

namespace {

enum : int {
  kMsgUnsupported = 1000,
  kMsgSourceGone = 1008,
  kMsgWorkSpace = 1009,
  kMsgSaveFailed = 1010,
  kMsgOpenMemory = 1011,
  kMsgBadTiff = 1014,
  kMsgNoFile = 2000,
  kMsgInUse = 2001,
  kMsgNameTooLong = 2002,
  kMsgEditSpace = 2003,
  kMsgXdwTooManyPages = 2009,
  kMsgXdwUnsupported = 2010,
  kMsgXdwNotImage = 2011,
  kMsgXdwNotTiff = 2012,
  kMsgXdwBad = 2013,
  kMsgSaveMemory = 2020,
  kMsgXdwSaveFailed = 2021,
  kMsgPdfEncrypted = 2022,
  kMsgXdwEncrypted = 2023,
  kMsgXdwRedBlack = 2036,
  kStrTiffFiles = 500,
  kStrPdfFiles = 501,
  kStrXdwFiles = 502,
  kStrJpegFiles = 503,
};

constexpr int kMaxPathChars = 260;
constexpr int kMaxPages = 65535;
int g_lockAttempts = 51;

void Stop(int id, const QString& arg = QString()) { AfxMessageBox(id, MB_OK | MB_ICONSTOP, arg); }

void Step(IProgressControl* p) {
  if (p) p->OffsetPos(1);
}

QString LastThree(const QString& path, bool upper) {
  const QString s = path.right(3);
  return upper ? s.toUpper() : s.toLower();
}

// A new, not yet existing name beside `target` for a replacement that is renamed into place.
// The writer that makes the file there records it (MadeBy) before anything may remove it.
QString ReplacementName(const QString& target) {
  const QFileInfo info(target);
  const QString name =
      CreateUniqueFile(info.absolutePath(), QStringLiteral(".") + info.completeBaseName() + QStringLiteral("-"),
                       QStringLiteral(".") + info.suffix());
  if (!name.isEmpty()) (void)RemoveMade(name);  // the writers below make the file themselves
  return name;
}

// Records the replacement that a writer has just made under `temp` (a name ReplacementName
// gave, free until then): beside the user's file, a later start removes it should this process
// end before it took the target's name.
void MadeBy(const QString& temp) {
  if (!temp.isEmpty()) RecordMadeForLaterStarts(temp);
}

// Publishes a finished replacement as `target` (synced, renamed, the folder synced, so the
// document says saved only once it lasts), unless another owner than `own` holds it; a hold of
// `own` on the target moves onto the new file. The replacement is removed on failure,
// and `held` (when given) tells whether another owner's hold on the target refused it.
bool Commit(const QString& temp, const QString& target, CShareLock* own, bool* held = nullptr) {
  if (CShareLock::ReplaceUnlessHeld(temp, target, own, held)) return true;
  (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
  return false;
}

// Tells why a written replacement did not take the target's place: a hold another owner took
// on the target meanwhile is told as the file in use, and a target this user may no longer
// write (its owner changed it meanwhile) with the write permission to check, each as before the
// write; anything else with the writer's own message `failed`.
void TellNotReplaced(bool held, const QString& target, int failed) {
  if (held) Stop(kMsgInUse, target);
  else if (!MayReplace(target)) Stop(kMsgSaveFailed);
  else Stop(failed);
}

quint64 FreeSpaceAt(const QString& path) { return GetFreeDiskSpace(QFileInfo(path).absolutePath()); }

int ImgSaveRetrying(const QString& path, const CImgBitmap& bitmap, int format, int bpp, int saveFlag,
                    const RowCallback& rows, const SAVEOPTIONS& options) {
  // The busy result is temporary; a bound keeps a stuck layer from hanging the window.
  for (int attempt = 0;; ++attempt) {
    const int rc = ImgSaveFile(path, bitmap, format, bpp, GetJpegQFactor(), saveFlag, rows, options);
    if (rc != IMG_ERR_BUSY || attempt >= 100) return rc;
    QThread::msleep(100);
  }
}

// The processing dialog over the main window while the document is written, as while it opens;
// meanwhile its bar is the document's progress bar. Without a main window on screen (the
// command-line modes) nothing is shown.
class CSavingDialog {
 public:
  explicit CSavingDialog(IProgressControl*& progress) : m_progress(progress), m_previous(progress) {
    IMainFrame* main = IMainFrame::Get();
    if (m_dialog.ShowOver(main ? main->GetWindow() : nullptr)) m_progress = m_dialog.Progress();
  }
  ~CSavingDialog() {
    m_progress = m_previous;
    m_dialog.DestroyWindow();
  }
  CSavingDialog(const CSavingDialog&) = delete;
  CSavingDialog& operator=(const CSavingDialog&) = delete;

 private:
  CProgDlg m_dialog;
  IProgressControl*& m_progress;
  IProgressControl* m_previous;
};

}  // namespace

void SetProgressRange(IProgressControl* progress, uint16_t n) {
  if (progress) progress->SetRange(0, n);
}

CSaveAsOffer MakeSaveAsOffer(const QString& sourcePath, int pageCount, int bitsPerPixel, int height,
                             bool redBlackSeen, bool xdwAvailable, bool xdwWithdrawn, int lastIndex) {
  CSaveAsOffer offer;
  offer.extensions = {QStringLiteral("tif"), QStringLiteral("pdf")};
  offer.withJpeg = pageCount == 1 && bitsPerPixel > 1 && height <= 65500 && !redBlackSeen;
  if (offer.withJpeg) offer.extensions << QStringLiteral("jpg");
  if (xdwAvailable && !xdwWithdrawn) offer.extensions << QStringLiteral("xdw");
  const int own = offer.extensions.indexOf(LastThree(sourcePath, false));
  offer.filterIndex = own >= 0 ? own + 1 : lastIndex;
  return offer;
}

void CKL5TIFFDoc::SetLockAttemptsForTests(int attempts) { g_lockAttempts = attempts > 0 ? attempts : 51; }

CKL5TIFFDoc::CKL5TIFFDoc(QObject* parent) : CDocument(parent) {
  CAppState& app = theAppState();
  m_bShowThumbnails = app.m_bEnableThumbView;
  m_bEditable = app.m_bCanEditImage;
  m_nCurrentPage = static_cast<uint16_t>(app.m_nNewImageDocFlag & 0xFFFF);
  if (m_nCurrentPage == 0) m_nCurrentPage = 1;
  app.m_nNewImageDocFlag = 1;
  OnCommand(ID_FILE_SAVE, [this] { OnFileSave(); });
  OnCommand(ID_FILE_SAVE_AS, [this] { OnFileSaveAs(); });
}

CKL5TIFFDoc::~CKL5TIFFDoc() {
  m_bitmap.Free();
  // what stays keeps its record: a later start removes it
  if (!m_strBackupFile.isEmpty()) (void)RemoveMade(m_strBackupFile);
  if (!m_strWorkDir.isEmpty()) {
    DeleteFolderTree(m_strWorkDir);
    (void)RemoveMade(m_strWorkDir);  // what stays keeps its record: a later start removes it
  }
  m_fileLock.Release();
}

// ---- Open ----

bool CKL5TIFFDoc::TakeHold() {
  for (int attempt = 1;; ++attempt) {
    if (m_fileLock.Acquire(m_strSourcePath)) return true;
    if (attempt >= g_lockAttempts) return false;
    QThread::msleep(200);
  }
}

bool CKL5TIFFDoc::OnOpenDocument(const QString& path) {
  CAppState& app = theAppState();
  if (app.m_bScanning) return false;
  ++app.m_nImageDocCount;
  m_bCounted = true;
  m_strSourcePath = path;
  const QFileInfo source(path);
  if (!source.exists()) {
    Stop(kMsgNoFile, path);
    return false;
  }
  // A folder, a pipe or a device named like an image is no image file: it is not opened at all
  // (a pipe would block the program), and the operator is told it cannot be read.
  if (!source.isFile()) {
    Stop(kMsgUnsupported, path);
    return false;
  }
  // The hold is taken before anything is copied and kept while the document is open, so the
  // copy is the file as it stays.
  if (!TakeHold()) {
    Stop(kMsgInUse, path);
    return false;
  }

  const QString ext = source.suffix().isEmpty() ? QString() : QStringLiteral(".") + source.suffix();
  const QString work = GetTempWorkDirectory();
  // The folder is made exclusively: a name another document (or anyone else) has is skipped.
  QDateTime stamp = QDateTime::currentDateTime();
  for (int tries = 0; tries < 1000; ++tries, stamp = stamp.addMSecs(1)) {
    const QString dir = work + QStringLiteral("tmp") + stamp.toString(QStringLiteral("yyyyMMddhhmmsszzz")) + ext;
    if (QDir().mkdir(dir)) {
      m_strWorkDir = dir;
      QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
      break;
    }
  }
  if (m_strWorkDir.isEmpty()) {
    Stop(kMsgEditSpace);
    return false;
  }
  m_strWorkFile = m_strWorkDir + QStringLiteral("/tmp") + ext;
  if (m_strWorkFile.size() > kMaxPathChars) {
    AfxMessageBox(LoadStringRes(kMsgNameTooLong) + path, MB_OK | MB_ICONSTOP);
    return false;
  }
  Step(m_pProgress);
  const QString kind = LastThree(path, false);
  if (kind == QLatin1String("xdw")) return OpenXdw();
  if (kind == QLatin1String("pdf")) return OpenPdf();
  return OpenTiffOrJpeg();
}

bool CKL5TIFFDoc::ReadFirstPageFacts(const QString& path, bool withCount) {
  FILEINFO info;
  if (ImgFileInfo(path, info, 0) != IMG_SUCCESS) {
    Stop(kMsgUnsupported, m_strSourcePath);
    return false;
  }
  if (withCount) {
    // The page counter is 16 bits wide: a longer file is refused rather than wrapped.
    if (info.pageCount < 1 || info.pageCount > kMaxPages) {
      Stop(kMsgUnsupported, m_strSourcePath);
      return false;
    }
    m_nPageCount = static_cast<uint16_t>(info.pageCount);
  }
  m_nHeight = static_cast<int>(info.height);
  m_nWidth = static_cast<int>(info.width);
  m_nResolution = info.xResolution;
  m_nFileBitsPerPixel = m_nBitsPerPixel = info.bitsPerPixel;
  return true;
}

int ConvertXdwDocument(const QString& source, const QString& target, const CShareLock* own) {
  CXDWDecoder decoder;
  decoder.SetOwnHold(own);
  int32_t record[10] = {40};
  int encrypted = 0;
  if (!decoder.GetDocumentInformation(record, &encrypted, source)) return encrypted ? kMsgXdwEncrypted : kMsgXdwBad;
  const int rc = decoder.ConvertXdwToTiff(
      target, [](int kind, int index, int count) { CImagingProgress::ConversionProgressCallback(kind, index, count); },
      source);
  switch (rc) {
    case 0: return 0;
    case 9: return kMsgEditSpace;
    case 31: return kMsgXdwTooManyPages;
    case 23: return kMsgXdwUnsupported;
    case 33: return kMsgXdwNotImage;
    case 34: return kMsgXdwNotTiff;
    default: return kMsgXdwBad;
  }
}

int ExtractPdfDocument(const QString& source, const QString& target) {
  CPDFParse all(source, false);
  if (!all.Result()) return -1;
  if (all.ExtractToTiff(target) != 1) return all.ExtractionFailedToWrite() ? 0 : -1;
  const QString redPlane = target + QStringLiteral(".br.tif");
  if (!QFile::exists(redPlane)) return 1;
  const int merged = MergeRedPlaneIntoTiff(target, redPlane);
  (void)RemoveMade(redPlane);  // what stays keeps its record: a later start removes it
  return merged ? 2 : 0;
}

bool CKL5TIFFDoc::OpenXdw() {
  Step(m_pProgress);
  m_strWorkFile += QStringLiteral(".tif");
  // The source is held by this document since the open began: the hold is its own.
  const int failed = ConvertXdwDocument(m_strSourcePath, m_strWorkFile, &m_fileLock);
  if (failed) {
    Stop(failed, failed == kMsgEditSpace ? QString() : m_strSourcePath);
    return false;
  }
  Step(m_pProgress);
  return ReadFirstPageFacts(m_strWorkFile, true);
}

bool CKL5TIFFDoc::OpenPdf() {
  FILEINFO info;
  const int rc = ImgFileInfo(m_strSourcePath, info, 0);
  if (rc == IMG_ERR_PDF_ENCRYPTED) {
    Stop(kMsgPdfEncrypted, m_strSourcePath);
    return false;
  }
  CPDFParse parser(m_strSourcePath, true);
  if (rc != IMG_SUCCESS || !parser.IsUsable() || parser.GetPageCount() < 1) {
    Stop(kMsgUnsupported, m_strSourcePath);
    return false;
  }
  if (parser.GetPageCount() > kMaxPages) {
    Stop(kMsgUnsupported, m_strSourcePath);
    return false;
  }
  m_nPageCount = static_cast<uint16_t>(parser.GetPageCount());
  const CPDFPage* first = parser.GetPage(0);
  const pdfImageRec& image = first->m_mainImage;
  m_nWidth = image.width;
  m_nHeight = image.height;
  m_nFileBitsPerPixel = image.bitsPerComponent > 1 && image.color ? 24 : image.bitsPerComponent;
  const PDFRect box = first->GetMediaBox();
  const double mediaWidth = box.x1 - box.x0;
  m_nResolution = mediaWidth > 0 ? static_cast<int>(image.width / (mediaWidth / 72.0) + 0.5) : 0;
  Step(m_pProgress);
  m_strWorkFile += QStringLiteral(".tif");
  const int extracted = ExtractPdfDocument(m_strSourcePath, m_strWorkFile);
  if (extracted <= 0) {
    // Pages that cannot be read make a file that cannot be opened, not a shortage of memory.
    Stop(extracted < 0 ? kMsgUnsupported : kMsgOpenMemory, m_strSourcePath);
    return false;
  }
  Step(m_pProgress);
  if (extracted == 2) m_nFileBitsPerPixel = 8;
  m_nBitsPerPixel = m_nFileBitsPerPixel;
  return true;
}

bool CKL5TIFFDoc::OpenTiffOrJpeg() {
  if (!ReadFirstPageFacts(m_strSourcePath, true)) return false;
  Step(m_pProgress);
  QFile source(m_strSourcePath);
  if (!OpenRegularFile(source, QIODevice::ReadOnly)) {
    Stop(kMsgInUse, m_strSourcePath);
    return false;
  }
  if (!CopyFileWithProgress(source, nullptr, m_strWorkFile, true)) {
    Stop(kMsgEditSpace);
    return false;
  }
  Step(m_pProgress);
  return true;
}

// ---- Pages ----

int CKL5TIFFDoc::LoadCurrentPage() {
  FILEINFO info;
  if (ImgFileInfo(m_strWorkFile, info, m_nCurrentPage) != IMG_SUCCESS) {
    Stop(kMsgBadTiff);
    return 0;
  }
  m_nWidth = static_cast<int>(info.width);
  m_nHeight = static_cast<int>(info.height);
  m_nResolution = info.xResolution;
  m_nBitsPerPixel = info.bitsPerPixel;
  m_bitmap.Free();
  UIServices().SetProgressRange(m_nHeight);
  CImgBitmap page;
  int rc = ImgLoadFile(m_strWorkFile, page, 0, 3, CImagingProgress::LoadProgressCallback, m_nCurrentPage);
  if (rc != IMG_SUCCESS && m_nBitsPerPixel == 1)
    rc = ImgLoadFile(m_strWorkFile, page, 1, 195, CImagingProgress::LoadProgressCallback, m_nCurrentPage);
  UIServices().SetProgressPos(0);
  UIServices().SetProgressRange(-1);
  if (rc != IMG_SUCCESS) {
    // Damaged page data is a file that cannot be read; only a failure to hold the page is
    // reported as a shortage of memory.
    const bool unreadable = rc == IMG_ERR_FILE_READ || rc == IMG_ERR_FORMAT;
    Stop(unreadable ? kMsgUnsupported : kMsgOpenMemory, m_strSourcePath);
    return 0;
  }
  page.m_region = QRegion();
  m_bitmap = std::move(page);
  m_nBitsPerPixel = m_bitmap.BitsPerPixel();
  return 1;
}

int CKL5TIFFDoc::SaveCurrentPage() {
  if (!m_bitmap.IsAllocated()) {
    Stop(kMsgEditSpace);
    return 0;
  }
  bool redBlack = IsRedBlackPage(m_bitmap);
  if (redBlack) {
    int red = -1, black = -1, white = -1;
    GetRedBlackPaletteIndexes(m_bitmap, red, black, white);
    if (ReduceRedBlackToBitonal(m_bitmap)) {
      m_nBitsPerPixel = m_bitmap.BitsPerPixel();
      redBlack = IsRedBlackPage(m_bitmap);
    }
  }
  SAVEOPTIONS options;
  options.page = m_nCurrentPage;
  // The working copy lives in the process's own work folder: what the user keeps is synced
  // when the document is saved, not at every page.
  options.flags = (m_nPageCount > 1 ? uint32_t(SAVE_REPLACE_PAGE) : 0u) | SAVE_SCRATCH;
  if (!theAppState().m_bTiffByteOrderIntel) options.flags |= SAVE_MOTOROLA;
  int saveFlag = 0;
  if (m_nBitsPerPixel == 8 && !redBlack) {
    options.flags |= SAVE_GRAY;
    saveFlag = SAVEFLAG_GRAY;
  }
  const int format = GetSaveFileFormat(m_strWorkFile, m_nBitsPerPixel, redBlack);
  // Counted in rows: the save callback moves the bar, not the percentages.
  CImagingProgress scope(nullptr, m_nHeight, false);
  UIServices().SetProgressRange(m_nHeight);
  int rc;
  if (m_nPageCount > 1) {
    // The imaging layer rebuilds a multi-page file beside itself and renames it.
    rc = ImgSaveRetrying(m_strWorkFile, m_bitmap, format, m_nBitsPerPixel, saveFlag,
                         CImagingProgress::SaveRowsCallback, options);
  } else {
    // One page: a fresh file, written beside the old one and renamed over it.
    const QString temp = ReplacementName(m_strWorkFile);
    rc = temp.isEmpty() ? IMG_ERR_FILE_OPEN
                        : ImgSaveRetrying(temp, m_bitmap, format, m_nBitsPerPixel, saveFlag,
                                          CImagingProgress::SaveRowsCallback, options);
    if (rc == IMG_SUCCESS && !PublishFile(temp, m_strWorkFile, PublishHow::Replace, PublishDurability::Scratch))
      rc = IMG_ERR_FILE_WRITE;
    if (rc != IMG_SUCCESS) (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
  }
  scope.End();
  UIServices().SetProgressRange(-1);
  if (rc != IMG_SUCCESS) {
    Stop(kMsgEditSpace);
    return 0;
  }
  return 1;
}

CViewTIFF* CKL5TIFFDoc::GetPageView() const { return m_pPageView; }

int CKL5TIFFDoc::GetFileType() const {
  const QString ext = QFileInfo(m_strSourcePath).suffix().toLower();
  if (ext == QLatin1String("tif")) return 0;
  if (ext == QLatin1String("pdf")) return 1;
  if (ext == QLatin1String("xdw")) return 2;
  if (ext == QLatin1String("jpg")) return 3;
  return 4;
}

QSize CKL5TIFFDoc::GetPageBitmapSize() const {
  if (!m_bitmap.IsAllocated()) return QSize(1, 1);
  return QSize(static_cast<int>(m_bitmap.Width()), static_cast<int>(m_bitmap.Height()));
}

bool CKL5TIFFDoc::IsRedBlackDocument() {
  if (m_bitmap.IsAllocated() && IsRedBlackPage(m_bitmap)) return true;
  if (m_nPageCount <= 1) return false;
  CImagingProgress pane(m_pProgress, m_nPageCount, false);
  bool found = false;
  for (int k = 1; k <= m_nPageCount && !found; ++k) {
    pane.SetPos(k - 1);
    FILEINFO info;
    if (ImgFileInfo(m_strWorkFile, info, k) == IMG_SUCCESS && info.bitsPerPixel == 8 && info.colorOrder != ORDER_GRAY)
      found = true;
  }
  return found;
}

// ---- Save ----

bool CKL5TIFFDoc::RebuildWorkFile() {
  if (m_nPageCount <= 1) return true;
  // Pages untouched since they were stored in the settings' format keep their strips.
  return RewriteTiffFile(m_strWorkFile, nullptr, m_strWorkFile) == 1;
}

bool CKL5TIFFDoc::SaveTiffRoute(const QString& target, bool asTiff) {
  // A JPEG document written as TIFF: its page goes through a TIFF copy of the working file.
  const QString jpegWork = m_strWorkFile;
  const bool viaTiff = asTiff && LastThree(m_strWorkFile, false) == QLatin1String("jpg");
  if (viaTiff) {
    m_strWorkFile += QStringLiteral(".tif");
  }
  SetProgressRange(m_pProgress, 3);
  if (m_pProgress) m_pProgress->SetPos(1);
  bool ok = !m_bitmap.IsAllocated() || SaveCurrentPage();
  if (ok) ok = RebuildWorkFile();
  if (m_pProgress) m_pProgress->SetPos(2);
  if (ok) {
    // Through a copy beside the target, which replaces it as every export does.
    QFile work(m_strWorkFile);
    const QString temp = ReplacementName(target);
    bool held = false;
    ok = !temp.isEmpty() && CopyFileWithProgress(work, nullptr, temp, true) == 1;
    MadeBy(temp);
    ok = ok && Commit(temp, target, &m_fileLock, &held);
    if (!ok) {
      if (!temp.isEmpty()) (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
      TellNotReplaced(held, target, kMsgSaveFailed);
    }
  }
  if (viaTiff) {
    (void)RemoveMade(m_strWorkFile);  // what stays keeps its record: a later start removes it
    m_strWorkFile = jpegWork;
  }
  if (m_pProgress) m_pProgress->SetPos(3);
  return ok;
}

bool CKL5TIFFDoc::OnSaveDocument(const QString&) {
  const CWaitCursor wait;
  // A source this user may not write (another user's file, opened for reading) is not replaced:
  // nobody has it open, so the operator is told what to check, the write permission.
  if (!MayReplace(m_strSourcePath)) {
    Stop(kMsgSaveFailed);
    return false;
  }
  const quint64 size = GetFileSize64(m_strWorkFile);
  if (size > GetTempFolderFreeSpace()) {
    Stop(kMsgWorkSpace);
    return false;
  }
  const CSavingDialog dialog(m_pProgress);
  // The source is replaced by a rename, so the hold is let go for the rename and taken again
  // on the new file; the hold is retaken on every way out.
  m_fileLock.Release();
  bool ok = false;
  const QString lowerWork = m_strWorkFile.toLower();
  if (lowerWork.contains(QLatin1String("/tmp.xdw"))) {
    if (!theAppState().m_bXdwDecoderOk && IsRedBlackDocument()) {
      Stop(kMsgXdwRedBlack);
    } else {
      ok = m_bitmap.IsAllocated() && !SaveCurrentPage() ? false : SaveAsXdw(m_strSourcePath, m_pProgress) == 1;
    }
  } else if (lowerWork.contains(QLatin1String("/tmp.pdf"))) {
    ok = m_bitmap.IsAllocated() && !SaveCurrentPage() ? false : SaveAsPdf(m_strSourcePath, m_pProgress) == 1;
  } else {
    ok = SaveTiffRoute(m_strSourcePath, false);
  }
  TakeHold();
  if (ok) SetModifiedFlag(false);
  return ok;
}

void CKL5TIFFDoc::OnFileSave() { OnSaveDocument(QString()); }

bool CKL5TIFFDoc::SaveModified() {
  if (theAppState().m_bScanning) return false;
  return CDocument::SaveModified();
}

void CKL5TIFFDoc::OnCloseDocument() {
  CAppState& app = theAppState();
  if (m_bCounted && app.m_nImageDocCount > 0) --app.m_nImageDocCount;
  m_bCounted = false;
  CDocument::OnCloseDocument();
}

// ---- Save As ----

CSaveAsOffer CKL5TIFFDoc::SaveAsOffer() {
  const CAppState& app = theAppState();
  bool redBlackSeen = false;
  bool xdwWithdrawn = false;
  if (m_bitmap.IsAllocated() && m_nBitsPerPixel == 8 && IsRedBlackPage(m_bitmap)) {
    redBlackSeen = true;
    xdwWithdrawn = !app.m_bXdwDecoderOk;
  } else if (!app.m_bXdwDecoderOk && m_nPageCount > 1 && IsRedBlackDocument()) {
    redBlackSeen = true;
    xdwWithdrawn = true;
  }
  return MakeSaveAsOffer(m_strSourcePath, m_nPageCount, m_nBitsPerPixel, m_nHeight, redBlackSeen,
                         app.m_bXdwAvailable != 0, xdwWithdrawn, m_nSaveAsFilterIndex);
}

void CKL5TIFFDoc::OnFileSaveAs() {
  m_nFileBitsPerPixel = m_nBitsPerPixel;
  const CSaveAsOffer offer = SaveAsOffer();
  m_nSaveAsFilterIndex = offer.filterIndex;
  CFileDialogRequest request;
  request.fileName = m_strSourcePath;
  static const QHash<QString, int> kNames = {{QStringLiteral("tif"), kStrTiffFiles},
                                             {QStringLiteral("pdf"), kStrPdfFiles},
                                             {QStringLiteral("jpg"), kStrJpegFiles},
                                             {QStringLiteral("xdw"), kStrXdwFiles}};
  for (const QString& ext : offer.extensions)
    request.filters << LoadStringRes(kNames.value(ext)) + QStringLiteral(" (*.") + ext + QLatin1Char(')');
  request.extensions = offer.extensions;
  request.filterIndex = offer.filterIndex;
  request.defaultExt = offer.extensions.value(offer.filterIndex - 1);
  const CFileDialogAnswer answer = FileDialogs().GetSaveFileName(nullptr, request, offer.withJpeg);
  if (!answer.Ok()) return;
  SaveAsTo(answer.path);
}

bool CKL5TIFFDoc::SaveAsTo(const QString& target) {
  const CWaitCursor wait;
  const QFileInfo source(m_strSourcePath);
  if (!source.exists() || source.isDir()) {
    Stop(kMsgSourceGone);
    return false;
  }
  if (QFileInfo::exists(target)) {
    // A file another owner holds is refused as one in use; the document's own file is its
    // own. A file this user may not write is refused with the write permission to check.
    QFile probe(target);
    if (CShareLock::IsInUse(target, &m_fileLock)) {
      Stop(kMsgInUse, target);
      return false;
    }
    if (!MayReplace(target)) {
      Stop(kMsgSaveFailed);
      return false;
    }
    if (!OpenFile(probe, QIODevice::ReadWrite)) {
      Stop(kMsgInUse, target);
      return false;
    }
  }
  const quint64 size = GetFileSize64(m_strWorkFile);
  if (size > 0 && size > GetTempFolderFreeSpace()) {
    Stop(kMsgWorkSpace);
    return false;
  }
  const QString route = LastThree(target, true);
  bool ok = false;
  const CSavingDialog dialog(m_pProgress);
  if (route == QLatin1String("PDF")) {
    ok = SaveAsPdf(target, m_pProgress) == 1;
  } else if (route == QLatin1String("XDW")) {
    ok = SaveAsXdw(target, m_pProgress) == 1;
  } else if (route == QLatin1String("JPG")) {
    ok = SaveAsJpeg(target, m_pProgress) == 1;
  } else if (route == QLatin1String("TIF")) {
    ok = SaveTiffRoute(target, true);
  }
  return ok;
}

// ---- Exports ----

void CKL5TIFFDoc::MakeBackup(const QString& path) {
  // what stays keeps its record: a later start removes it
  if (!m_strBackupFile.isEmpty()) (void)RemoveMade(m_strBackupFile);
  m_strBackupFile.clear();
  m_strBackupTarget.clear();
  QFile file(path);
  if (!OpenRegularFile(file, QIODevice::ReadOnly)) return;
  const QString backup = CreateUniqueFile(GetTempWorkDirectory(), QStringLiteral("backup"), QStringLiteral(".tmp"));
  if (backup.isEmpty()) return;
  if (CopyFileWithProgress(file, nullptr, backup, false) != 1) {
    (void)RemoveMade(backup);  // what stays keeps its record: a later start removes it
    return;
  }
  m_strBackupFile = backup;
  m_strBackupTarget = path;
}

void CKL5TIFFDoc::RestoreBackup() {
  if (m_strBackupFile.isEmpty() || !QFile::exists(m_strBackupFile)) return;
  QFile backup(m_strBackupFile);
  // The backup goes only once the file it restores is whole again.
  if (CopyFileWithProgress(backup, nullptr, m_strBackupTarget, false))
    (void)RemoveMade(m_strBackupFile);  // what stays keeps its record: a later start removes it
  m_strBackupFile.clear();
}

bool CKL5TIFFDoc::PrepareExport(const QString& target) {
  // Every export writes a new file beside the target and renames it into place, so the old
  // target needs no backup: it stays as it was until the new one is complete.
  if (FreeSpaceAt(target) < 2 * GetFileSize64(m_strWorkFile)) {
    Stop(kMsgSaveFailed);
    return false;
  }
  return true;
}

int CKL5TIFFDoc::SaveAsJpeg(const QString& target, IProgressControl* progress) {
  if (!PrepareExport(target)) return 0;
  if (progress) {
    progress->SetRange(0, 3);
    progress->SetPos(1);
  }
  const QString temp = ReplacementName(target);
  const int format = GetSaveFileFormat(target, m_nBitsPerPixel, false);
  // The hidden replacement is synced once, as it takes the target's name.
  const int rc = temp.isEmpty() ? IMG_ERR_FILE_OPEN
                                : ImgSaveRetrying(temp, m_bitmap, format, m_nBitsPerPixel, 0, {}, SAVEOPTIONS{1, SAVE_SCRATCH});
  MadeBy(temp);
  if (progress) progress->SetPos(2);
  bool held = false;
  if (rc != IMG_SUCCESS || !Commit(temp, target, &m_fileLock, &held)) {
    (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
    TellNotReplaced(held, target, kMsgSaveMemory);
    return 0;
  }
  return 1;
}

int CKL5TIFFDoc::SaveAsPdfMultiPage(const QString& temp, IProgressControl* progress) {
  // Every page of the working file, each in the PDF kind its depth calls for; stored Group 4
  // pages are copied as they are. Status pane 2 and the dialog's bar go over the pages.
  CImagingProgress pane(progress, m_nPageCount, false);
  return ConvertImageFileChecked(m_strWorkFile, &pane, temp) == 1 ? 1 : 0;
}

int CKL5TIFFDoc::SaveAsPdf(const QString& target, IProgressControl* progress) {
  if (!PrepareExport(target)) return 0;
  const QString temp = ReplacementName(target);
  if (temp.isEmpty()) {
    Stop(kMsgSaveMemory);
    return 0;
  }
  int ok = 0;
  if (m_nPageCount > 1) {
    ok = SaveAsPdfMultiPage(temp, progress);
  } else {
    if (progress) {
      progress->SetRange(0, 4);
      progress->SetPos(1);
    }
    if (IsRedBlackPage(m_bitmap) && ReduceRedBlackToBitonal(m_bitmap)) m_nBitsPerPixel = m_bitmap.BitsPerPixel();
    const bool redBlack = IsRedBlackPage(m_bitmap);
    const int format = GetSaveFileFormat(target, m_nBitsPerPixel, redBlack);
    if (progress) progress->SetPos(2);
    CImagingProgress scope(nullptr, m_nHeight, true);
    ok = m_bitmap.IsAllocated() &&
         ImgSaveRetrying(temp, m_bitmap, format, m_nBitsPerPixel, m_nBitsPerPixel == 8 && !redBlack ? int(SAVEFLAG_GRAY) : 0,
                         CImagingProgress::SaveRowsCallback, SAVEOPTIONS{1, SAVE_SCRATCH}) == IMG_SUCCESS;
    if (progress) progress->SetPos(3);
  }
  MadeBy(temp);
  bool held = false;
  if (!ok || !Commit(temp, target, &m_fileLock, &held)) {
    (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
    TellNotReplaced(held, target, kMsgSaveMemory);
    return 0;
  }
  return 1;
}

int CKL5TIFFDoc::SaveAsXdw(const QString& target, IProgressControl* progress) {
  if (!theAppState().m_bXdwDecoderOk && IsRedBlackDocument()) {
    Stop(kMsgXdwRedBlack);
    return 0;
  }
  if (!PrepareExport(target)) return 0;
  const QString temp = ReplacementName(target);
  CXDWDecoder decoder;
  QString source = m_strWorkFile;
  const int rc = temp.isEmpty() ? 29
                                : decoder.ConvertImageToXdw(
                                      [](int kind, int index, int count) {
                                        CImagingProgress::ConversionProgressCallback(kind, index, count);
                                      },
                                      progress, source, temp);
  MadeBy(temp);
  bool held = false;
  if (rc != 0 || !Commit(temp, target, &m_fileLock, &held)) {
    (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
    if (held)
      Stop(kMsgInUse, target);
    else if (rc == 0 && !MayReplace(target))
      Stop(kMsgSaveFailed);
    else if (rc >= 21 && rc <= 37)
      ShowXdwErrorMessage(rc);
    else
      Stop(kMsgXdwSaveFailed);
    return 0;
  }
  return 1;
}
