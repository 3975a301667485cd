#include "imagefiles/xdwdecoder.h"

#include "imagefiles/imaginghelper.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/pdfparse.h"
#include "imagefiles/tiffuty.h"
#include "platform/filesystemname.h"
#include "platform/publish.h"
#include "platform/heldfolder.h"
#include "platform/madeitems.h"
#include "platform/regularfile.h"
#include "platform/safefile.h"
#include "platform/sharelock.h"
#include "platform/uiservices.h"
#include "settings/appstate.h"
#include "settings/datafolders.h"
#include "settings/installvalues.h"
#include "settings/saveformat.h"
#include "settings/tokenizer.h"
#include "standins/xdw/xdwapi.h"

#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QMutex>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace XDWCONVERTER {

namespace {

using namespace imaging;

constexpr int kMaxPages = 10000;
constexpr int kPagesPerPart = 64;  // pages of one document being built before the next begins
constexpr uint32_t kMaxSide = 65536;
constexpr qint64 kMaxJpegBytes = 1073741824;  // 1 GiB passes, one byte more does not
// A target held by someone else is tried again every 100 ms, for at most this many tries
// (five seconds), so that a file left open elsewhere cannot hang a scan.
constexpr int kDefaultInUseTries = 50;

QMutex g_testMutex;
QString g_testLibrary;  // null: the usual places
std::atomic<int> g_inUseTries{kDefaultInUseTries};

const char* const kLibraryFile = "libxdwapi.so";

QByteArray Native(const QString& path) { return FileSystemName(path); }

void Sleep100() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

// The places the library is looked for, in order.
QStringList LibraryCandidates() {
  {
    QMutexLocker lock(&g_testMutex);
    if (!g_testLibrary.isNull()) return g_testLibrary.isEmpty() ? QStringList() : QStringList{g_testLibrary};
  }
  QStringList places;
  const QString install = GetInstallPath();
  if (!install.isEmpty()) {
    places << GetSystemFolder() + u'/' + QLatin1String(kLibraryFile);
    places << install + u'/' + QLatin1String(kLibraryFile);
  }
  places << QStringLiteral("xdwapi");  // the plain name, through the normal search order
  return places;
}

bool LoadLibraryInto(QLibrary& lib) {
  for (const QString& place : LibraryCandidates()) {
    lib.setFileName(place);
    if (lib.load()) return true;
  }
  return false;
}

// The version text of a loaded library; nullopt when it gives none.
std::optional<QString> VersionText(PFN_XDW_GetInformation getInformation) {
  if (!getInformation) return std::nullopt;
  char buffer[1024] = {};
  if (getInformation(XDWINFO_VERSION, buffer, 1023, nullptr) < 0) return std::nullopt;
  buffer[1023] = 0;
  return QString::fromLatin1(buffer);
}

bool HasSuffixJpg(const QString& path) { return path.right(3).toLower() == QLatin1String("jpg"); }

// Writes the black plane and the red plane of the 8-bit red-black page `page` of `source` as
// 1-bit Group 4 TIFFs.
bool SplitRedBlackPage(const QString& source, int page, const QString& blackPlane, const QString& redPlane) {
  CImgBitmap bmp;
  if (ImgLoadFile(source, bmp, 8, 0x43, {}, page) != IMG_SUCCESS) return false;
  return SaveBlackPlaneAsBitonalTiff(bmp, blackPlane) && SaveRedPlaneAsBitonalTiff(bmp, redPlane);
}

// The first page file of a TIFF being assembled: a TIFF page goes across as it is stored, a
// page image of another kind (a JPEG) is converted.
bool StartTiff(const QString& target, const QString& page) {
  FILEINFO info;
  if (ImgFileInfo(page, info, 1) != IMG_SUCCESS) return false;
  // The file being assembled takes the target's name durably in turn.
  if (IsTiffFormat(info.format)) return CopyFile(page, target, PublishHow::NoReplace, PublishDurability::Scratch);
  return ConvertImageFileChecked(page, nullptr, target) == 1;
}

// A phase of the caller's progress callback that ends on every way out.
class CPhase {
 public:
  explicit CPhase(const XdwProgressCallback& cb) : m_cb(cb) {}
  ~CPhase() { End(); }
  void Start(int count) {
    if (m_cb) m_cb(0, 0, count);
    m_open = true;
  }
  void Step(int index, int count) {
    if (m_cb) m_cb(1, index, count);
  }
  void End() {
    if (m_open && m_cb) m_cb(2, 0, 0);
    m_open = false;
  }

 private:
  const XdwProgressCallback& m_cb;
  bool m_open = false;
};

struct MapRow {
  uint32_t library;
  int code;
};
constexpr MapRow kMap[] = {
    {0x80040001u, 10}, {0x80040002u, 11}, {0x8007007Au, 12}, {0x80070002u, 13}, {0x80070050u, 14},
    {0x80070005u, 15}, {0x8007000Bu, 16}, {0x8007000Eu, 17}, {0x8007001Du, 18}, {0x80070020u, 19},
    {0x80070027u, 20}, {0x80070057u, 21}, {0x8007007Bu, 22}, {0x80040003u, 23}, {0x80040004u, 24},
    {0x800E0004u, 25}, {0x800E0005u, 26}, {0x80001156u, 27}, {0x800E0010u, 28}, {0x8000FFFFu, 29},
    {0x80040005u, 30},
};

}  // namespace

// ---- The converter ----

struct CXDWDecoder::Impl {
  QLibrary library;
  PFN_XDW_GetInformation getInformation = nullptr;
  PFN_XDW_OpenDocumentHandle openDocument = nullptr;
  PFN_XDW_GetDocumentInformation getDocumentInformation = nullptr;
  PFN_XDW_GetPageInformation getPageInformation = nullptr;
  PFN_XDW_GetPageColorInformation getPageColorInformation = nullptr;
  PFN_XDW_ConvertPageToImageFile convertPageToImageFile = nullptr;
  PFN_XDW_CloseDocumentHandle closeDocument = nullptr;
  PFN_XDW_SaveDocument saveDocument = nullptr;
  PFN_XDW_CreateXdwFromImageFile createFromImage = nullptr;
  PFN_XDW_CreateXdwFromImageFileAndInsertDocument insertFromImage = nullptr;
  PFN_XDW_GetCompressedPageImage getCompressedPageImage = nullptr;
  PFN_XDW_GetPageImage getPageImage = nullptr;  // resolved, never called
  PFN_XDW_CreateXdwFromMultipleImageFiles createFromMultiple = nullptr;
  PFN_XDW_MergeXdwFiles mergeFiles = nullptr;
  const CShareLock* ownHold = nullptr;  // the caller's hold: no use by another owner

  template <typename F>
  void Resolve(F& slot, const char* name) {
    slot = reinterpret_cast<F>(library.resolve(name));
  }

  // True when an owner other than the caller holds `path`.
  bool HeldByAnother(const QString& path) const { return CShareLock::IsInUse(path, ownHold); }

  // Opens `path` with `mode`; a document in use (the library says so, or another owner holds
  // the file) is tried again every 100 ms up to the bound. Returns the library's code.
  int32_t Open(const QString& path, XdwHandle* handle, int edit, bool retryInUse) {
    XdwOpenModeRec mode{12, edit, 1};
    for (int attempt = 1;; ++attempt) {
      int32_t rc = HeldByAnother(path) ? XDWERR_IN_USE : openDocument(Native(path).constData(), handle, &mode);
      if (rc != XDWERR_IN_USE || !retryInUse || attempt >= g_inUseTries.load()) return rc;
      Sleep100();
    }
  }
};

CXDWDecoder::CXDWDecoder() : d(new Impl) {
  if (LoadLibraryInto(d->library)) {
    d->Resolve(d->getInformation, "XDW_GetInformation");
    d->Resolve(d->openDocument, "XDW_OpenDocumentHandle");
    d->Resolve(d->getDocumentInformation, "XDW_GetDocumentInformation");
    d->Resolve(d->getPageInformation, "XDW_GetPageInformation");
    d->Resolve(d->getPageColorInformation, "XDW_GetPageColorInformation");
    d->Resolve(d->convertPageToImageFile, "XDW_ConvertPageToImageFile");
    d->Resolve(d->closeDocument, "XDW_CloseDocumentHandle");
    d->Resolve(d->saveDocument, "XDW_SaveDocument");
    d->Resolve(d->createFromImage, "XDW_CreateXdwFromImageFile");
    d->Resolve(d->insertFromImage, "XDW_CreateXdwFromImageFileAndInsertDocument");
    d->Resolve(d->getCompressedPageImage, "XDW_GetCompressedPageImage");
    d->Resolve(d->getPageImage, "XDW_GetPageImage");
    d->Resolve(d->convertPageToImageFile, "XDW_ConvertPageToImageFile");
    d->Resolve(d->createFromMultiple, "XDW_CreateXdwFromMultipleImageFiles");
    d->Resolve(d->mergeFiles, "XDW_MergeXdwFiles");
    m_bMultiImage = d->createFromMultiple ? 1 : 0;

    const QStringList parts = VersionText(d->getInformation).value_or(QString()).split(u'.');
    if (parts.size() >= 2) {
      const int major = AtoL(parts[0]);
      const int minor = AtoL(parts[1]);
      if (major >= 7) m_bLargePaper = theAppState().m_bXdwCompatibleV6 ? 0 : 1;
      if (major == 7 && minor == 0) m_bShortOption = 1;
    }
  }
  DeleteTempFiles();
}

CXDWDecoder::~CXDWDecoder() {
  DeleteTempFiles();
  // The library stays mapped: Qt keeps one handle per library file for all its loaders, so an
  // unload here would pull the functions from under a converter running on another thread.
  delete d;
}

bool CXDWDecoder::IsLoaded() const { return d->library.isLoaded(); }

void CXDWDecoder::SetOwnHold(const CShareLock* hold) { d->ownHold = hold; }

void CXDWDecoder::DeleteTempFiles() {
  for (QStringList* list : {&m_pageFiles, &m_tempFiles}) {
    for (const QString& f : *list) (void)RemoveMade(f);  // what stays keeps its record: a later start removes it
    list->clear();
  }
}

void CXDWDecoder::SetLibraryPathForTests(const QString& path) {
  QMutexLocker lock(&g_testMutex);
  g_testLibrary = path;
}

void CXDWDecoder::SetInUseRetriesForTests(int tries) { g_inUseTries = tries > 0 ? tries : kDefaultInUseTries; }

int CXDWDecoder::ConvertImageToXdw(const XdwProgressCallback& callback, IProgressControl* progress, QString& source,
                                   const QString& target) {
  const CAppState& app = theAppState();
  // 1. Space.
  QFile sourceFile(source);
  if (!OpenRegularFile(sourceFile, QIODevice::ReadOnly)) return XDWRC_SOURCE;
  const quint64 sourceSize = static_cast<quint64>(sourceFile.size());
  sourceFile.close();
  uint64_t freeBytes = 0;  // nothing measured counts as no space
  CTIFFUty::GetDiskFreeSpace(GetTempWorkDirectory(), &freeBytes);
  if (sourceSize * 2 > freeBytes) return XDWRC_NO_TEMP_SPACE;

  // 2. Options.
  XdwCreateOptionRec option{};
  option.size = (m_bLargePaper && !m_bShortOption) ? 40 : 36;
  option.option1 = 1;
  option.option2 = 1;
  option.zoom = 100000;
  option.paper = m_bLargePaper ? 2 : 1;
  DeleteTempFiles();

  // 3. The source must not be held by another owner (the caller's own hold is none).
  if (!d->ownHold || !d->ownHold->Covers(source)) {
    CShareLock hold;
    if (!hold.Acquire(source)) return XDWRC_SOURCE;
  }
  if (!d->openDocument || !d->createFromImage || !d->insertFromImage || !d->getDocumentInformation ||
      !d->saveDocument || !d->closeDocument)
    return MapXdwErrorCode(XDWERR_LIB_1);  // no usable library
  const bool targetExisted = QFileInfo::exists(target);

  // 4. A JPEG source goes through a PackBits TIFF in the temporary work folder.
  QString jpegTemp;
  if (HasSuffixJpg(source)) {
    jpegTemp = GetWorkTempFileName() + QStringLiteral(".tif");
    (void)RemoveMade(jpegTemp);  // what stays keeps its record: a later start removes it
    if (!ConvertFileToPackBitsTiff(source, jpegTemp, GetJpegQFactor())) {
      (void)RemoveMade(jpegTemp);  // what stays keeps its record: a later start removes it
      return XDWRC_UNUSABLE_IMAGE;
    }
    source = jpegTemp;
  }
  struct RemoveLater {
    QString path;
    ~RemoveLater() {
      if (!path.isEmpty()) (void)RemoveMade(path);  // what stays keeps its record: a later start removes it
    }
  } removeJpegTemp{jpegTemp};

  // 5. Pages. The count is checked first: the page list reads every page.
  if (GetImagePageCount(source) > kMaxPages) return XDWRC_TOO_MANY_PAGES;
  std::vector<CTIFFUty::tiffinfoRec> pages;
  if (!CTIFFUty::GetPageInfoList(source, pages) || pages.empty()) return XDWRC_UNUSABLE_IMAGE;
  if (pages.size() > static_cast<size_t>(kMaxPages)) return XDWRC_TOO_MANY_PAGES;
  const int n = static_cast<int>(pages.size());

  // 6. Check pass.
  CPhase phase(callback);
  phase.Start(n);
  if (progress) {
    progress->SetRange(0, n >= 2 ? n : 4);
    progress->SetPos(n >= 2 ? 0 : 1);
  }
  const int limitMm = m_bLargePaper ? 2400 : 500;
  const double paperW = m_bLargePaper ? 841 : app.m_xdwPref.paperWidthMm;
  const double paperH = m_bLargePaper ? 2378 : app.m_xdwPref.paperHeightMm;
  std::vector<resizeinfoRec> resize(pages.size());
  std::vector<int32_t> zoom(pages.size(), 100000);
  auto failCheck = [&](int rc) {
    phase.End();
    DeleteTempFiles();
    return rc;
  };
  for (int i = 0; i < n; ++i) {
    const auto& p = pages[i];
    phase.Step(i, n);
    if (progress && n >= 2) progress->SetPos(i);
    const int r = p.resolution > 0 ? p.resolution : 400;
    if (p.width >= kMaxSide || p.height >= kMaxSide) return failCheck(XDWRC_PAGE_TOO_LARGE);
    if (p.width == 0 || p.height == 0) return failCheck(XDWRC_UNUSABLE_IMAGE);
    // Millimetres are pixels / r x 25.4; compared in whole numbers so the limits are exact.
    const auto above = [&](uint32_t px, int mm) { return int64_t{px} * 254 > int64_t{mm} * 10 * r; };
    const auto below = [&](uint32_t px, int mm) { return int64_t{px} * 254 < int64_t{mm} * 10 * r; };
    const bool needs = above(p.width, limitMm) || above(p.height, limitMm) || below(p.width, 30) ||
                       below(p.height, 30);
    resize[i] = {needs ? 1 : 0, static_cast<int32_t>(p.width), static_cast<int32_t>(p.height), r};
    if (!needs) continue;
    const double sideW = paperW / (25.4 / r), sideH = paperH / (25.4 / r);
    const bool portrait = p.width <= p.height;
    const double fitW = portrait ? sideW : sideH, fitH = portrait ? sideH : sideW;
    const double sw = fitW / p.width, sh = fitH / p.height;
    const double s = sw <= sh ? sw : sh;
    const double z = s * 100000 + 0.5;
    if (z < 8000 || z >= 400001) return failCheck(XDWRC_SCALE);
    zoom[i] = static_cast<int32_t>(z);
  }

  // 7. Preparation: one page file per page.
  std::vector<bool> redBlack(pages.size(), false);
  const auto isColour = [](const CTIFFUty::tiffinfoRec& p) { return p.bitsPerPixel > 1 && !p.isPalette; };
  const auto isRedBlack = [](const CTIFFUty::tiffinfoRec& p) { return p.bitsPerPixel > 1 && p.isPalette; };
  if (n == 1) {
    QString pageFile = source;
    // A page handed over as it is stored is read first: the library takes its data unseen.
    if (!isColour(pages[0]) && !isRedBlack(pages[0]) && ImgCheckPage(source, 1) != IMG_SUCCESS)
      return failCheck(XDWRC_PAGE_FILE);
    if (isColour(pages[0])) {
      pageFile = GetWorkTempFileName() + QStringLiteral(".jpg");
      if (!WritePageAsJpeg(source, pageFile, 1, GetJpegQFactor())) {
        (void)RemoveMade(pageFile);  // what stays keeps its record: a later start removes it
        return failCheck(XDWRC_PAGE_FILE);
      }
      if (QFileInfo(pageFile).size() > kMaxJpegBytes) {
        (void)RemoveMade(pageFile);  // what stays keeps its record: a later start removes it
        return failCheck(XDWRC_OVER_1GB);
      }
      m_tempFiles << pageFile;
    } else if (isRedBlack(pages[0])) {
      pageFile = GetWorkTempFileName();
      m_tempFiles << pageFile << pageFile + QStringLiteral(".red.tif");
      if (!SplitRedBlackPage(source, 1, pageFile, pageFile + QStringLiteral(".red.tif")))
        return failCheck(XDWRC_PAGE_FILE);
      redBlack[0] = true;
    }
    m_pageFiles << pageFile;
  } else {
    phase.Start(n);
    if (progress) progress->SetRange(0, n);
    for (int k = 1; k <= n; ++k) {
      phase.Step(k - 1, n);
      if (progress) progress->SetPos(k - 1);
      const auto& p = pages[k - 1];
      const QString extracted = GetWorkTempFileName() + QStringLiteral(".tif");
      if (!ExtractImagePage(k, source, nullptr, extracted)) {
        (void)RemoveMade(extracted);  // what stays keeps its record: a later start removes it
        return failCheck(XDWRC_PAGE_FILE);
      }
      QString pageFile = extracted;
      if (isColour(p)) {
        pageFile = extracted + QStringLiteral(".jpg");
        const bool ok = WritePageAsJpeg(source, pageFile, k, GetJpegQFactor());
        (void)RemoveMade(extracted);  // what stays keeps its record: a later start removes it
        if (!ok) {
          (void)RemoveMade(pageFile);  // what stays keeps its record: a later start removes it
          return failCheck(XDWRC_PAGE_FILE);
        }
        m_tempFiles << pageFile;
      } else if (isRedBlack(p)) {
        m_tempFiles << extracted + QStringLiteral(".red.tif");
        if (!SplitRedBlackPage(source, k, extracted, extracted + QStringLiteral(".red.tif"))) {
          (void)RemoveMade(extracted);  // what stays keeps its record: a later start removes it
          return failCheck(XDWRC_PAGE_FILE);
        }
        redBlack[k - 1] = true;
      }
      m_pageFiles << pageFile;
    }
  }
  removeJpegTemp.path.clear();
  if (!jpegTemp.isEmpty()) (void)RemoveMade(jpegTemp);  // what stays keeps its record: a later start removes it

  // 8. Creation, on a working document beside the target that replaces it only at the end:
  // a failure leaves an existing target as it was and never leaves a partial new one. The
  // pages go into documents kept open while pages come (saved once each): a layered page
  // starts a document of its own, which the pages after it join, and so does every 64th page,
  // so that no open document holds more than that many new pages in memory. The documents are
  // merged once at the end, so a page costs the same however many came before it.
  phase.Start(m_pageFiles.size());
  if (progress && n == 1) progress->SetPos(3);
  // The documents are written in a hidden private folder beside the target, made for this
  // conversion and recorded for later starts with its mark: what a kill leaves among the user's
  // files there (the library's own temporaries too) is the next start's to remove, and only that.
  struct Staging {
    std::unique_ptr<CHeldFolder> held;
    ~Staging() {
      if (held) held->Remove();
    }
  } staging{CHeldFolder::Make(QFileInfo(target).absolutePath(), QStringLiteral(".qz6xdw"), true)};
  const QString folder = staging.held ? staging.held->Path() : QString();
  const QString work =
      folder.isEmpty() ? QString() : CreateUniqueFile(folder, QStringLiteral("qz6xdw"), QStringLiteral(".xdw"));
  QStringList parts;  // the documents, in page order; the first is the working document
  XdwHandle open = nullptr;
  // Ends the work on the open document: saved when asked, closed in any case.
  auto closeOpen = [&](bool save) {
    int32_t rc = 0;
    if (open) {
      // The open document is the last part; a save may write it as a new file.
      if (save) {
        rc = d->saveDocument(open, nullptr);
        RecordMadeForLaterStarts(parts.last());
      }
      d->closeDocument(open, nullptr);
      open = nullptr;
    }
    return rc;
  };
  const QString master = work + QStringLiteral(".master.xdw");
  auto failCreate = [&](int rc) {
    closeOpen(false);
    if (!work.isEmpty()) {
      (void)RemoveMade(work);  // what stays keeps its record: a later start removes it
      (void)RemoveMade(master);  // what stays keeps its record: a later start removes it
      for (const QString& part : parts) (void)RemoveMade(part);  // what stays keeps its record: a later start removes it
    }
    phase.End();
    if (m_pageFiles.size() == 1) m_pageFiles.clear();
    return rc;
  };
  if (work.isEmpty()) return failCreate(XDWRC_PAGE_FILE);
  (void)RemoveMade(work);  // what stays keeps its record: a later start removes it
  if (targetExisted) {
    // Another owner's hold on the target is waited out as an open in use would be.
    for (int attempt = 1; d->HeldByAnother(target); ++attempt) {
      if (attempt >= g_inUseTries.load()) return failCreate(MapXdwErrorCode(XDWERR_IN_USE));
      Sleep100();
    }
    if (!CopyFile(target, work, PublishHow::NoReplace, PublishDurability::Scratch)) return failCreate(XDWRC_PAGE_FILE);
    RecordMadeForLaterStarts(work);
    parts << work;
  }
  for (int i = 0; i < m_pageFiles.size(); ++i) {
    phase.Step(i, static_cast<int>(m_pageFiles.size()));
    if (progress && n >= 2) progress->SetPos(i);
    XdwCreateOptionRec opt = option;
    opt.zoom = zoom[i];
    const QByteArray pageName = Native(m_pageFiles[i]);
    const QByteArray redName = Native(m_pageFiles[i] + QStringLiteral(".red.tif"));
    const bool layered = redBlack[i] && m_bMultiImage;
    int32_t rc = 0;
    if (layered) {
      if ((rc = closeOpen(true))) return failCreate(MapXdwErrorCode(rc));
      const QString part = parts.isEmpty() ? work : work + QStringLiteral(".%1.rb.xdw").arg(parts.size());
      // The library writes where it is told: a name that holds anything not the program's is
      // not written through.
      if (!RemoveMade(part)) return failCreate(XDWRC_PAGE_FILE);
      XdwCreateOptionRec lopt = opt;
      lopt.size = 40;
      lopt.option2 = 0;
      XdwLayerRec blackLayer{16, {0, 0}, 0}, redLayer{16, {0, 0}, 255};
      XdwLayerRec* layers[2] = {&blackLayer, &redLayer};
      const char* images[2] = {pageName.constData(), redName.constData()};
      parts << part;
      rc = d->createFromMultiple(images, 2, Native(part).constData(), layers, &lopt, nullptr);
      RecordMadeForLaterStarts(part);
    } else if (parts.isEmpty()) {
      parts << work;
      rc = d->createFromImage(pageName.constData(), Native(work).constData(), &opt);
      RecordMadeForLaterStarts(work);
    } else {
      if (!open && (rc = d->Open(parts.last(), &open, 1, true))) return failCreate(MapXdwErrorCode(rc));
      XdwDocumentInfoRec info{};
      info.size = sizeof info;
      rc = d->getDocumentInformation(open, &info);
      if (!rc && info.pages >= kPagesPerPart) {
        // An open document holds the pages added to it until it is saved: a long run goes into
        // documents of a bounded length, merged with the others at the end.
        if ((rc = closeOpen(true))) return failCreate(MapXdwErrorCode(rc));
        const QString part = work + QStringLiteral(".%1.part.xdw").arg(parts.size());
        if (!RemoveMade(part)) return failCreate(XDWRC_PAGE_FILE);
        parts << part;
        rc = d->createFromImage(pageName.constData(), Native(part).constData(), &opt);
        RecordMadeForLaterStarts(part);
      } else if (!rc) {
        rc = d->insertFromImage(open, info.pages + 1, pageName.constData(), &opt, nullptr);
      }
    }
    if (rc) return failCreate(MapXdwErrorCode(rc));
  }
  if (const int32_t rc = closeOpen(true)) return failCreate(MapXdwErrorCode(rc));
  if (parts.size() > 1) {
    if (!RemoveMade(master)) return failCreate(XDWRC_PAGE_FILE);
    std::vector<QByteArray> names;
    for (const QString& part : parts) names.push_back(Native(part));
    std::vector<const char*> list;
    for (const QByteArray& name : names) list.push_back(name.constData());
    const int32_t rc = d->mergeFiles ? d->mergeFiles(list.data(), static_cast<int>(list.size()),
                                                     Native(master).constData(), nullptr)
                                     : XDWERR_LIB_1;
    RecordMadeForLaterStarts(master);
    if (rc) return failCreate(MapXdwErrorCode(rc));
    // what stays keeps its record: a later start removes it
    for (qsizetype k = 1; k < parts.size(); ++k) (void)RemoveMade(parts[k]);
    parts.resize(1);
    // The merged document takes the working name only for the step below, which syncs it.
    if (!PublishFile(master, work, PublishHow::Replace, PublishDurability::Scratch))
      return failCreate(XDWRC_PAGE_FILE);
  }
  if (!PublishFile(work, target, PublishHow::Replace)) return failCreate(XDWRC_PAGE_FILE);

  // 9. End. A single page file may be the caller's own source: it is forgotten, not deleted.
  phase.End();
  if (m_pageFiles.size() == 1) m_pageFiles.clear();
  return XDWRC_OK;
}

int CXDWDecoder::ConvertXdwToTiff(const QString& target, const XdwProgressCallback& callback, const QString& source) {
  DeleteTempFiles();
  if (!d->openDocument || !d->getDocumentInformation || !d->getPageInformation || !d->getPageColorInformation ||
      !d->getCompressedPageImage || !d->convertPageToImageFile || !d->closeDocument)
    return MapXdwErrorCode(XDWERR_LIB_1);
  XdwHandle h = nullptr;
  if (const int32_t rc = d->Open(source, &h, 0, false)) return MapXdwErrorCode(rc);
  CPhase phase(callback);
  auto fail = [&](int rc) {
    if (h) d->closeDocument(h, nullptr);
    h = nullptr;
    DeleteTempFiles();
    phase.End();
    return rc;
  };
  XdwDocumentInfoRec doc{};
  doc.size = sizeof doc;
  if (const int32_t rc = d->getDocumentInformation(h, &doc)) return fail(MapXdwErrorCode(rc));
  if (doc.pages > kMaxPages) return fail(XDWRC_TOO_MANY_PAGES);
  const int count = std::max(0, doc.pages);
  phase.Start(count);

  // The page image as a PDF file is turned into a TIFF under `tiff`; a second image (the red
  // plane of a layered page) is merged into it.
  auto pdfToTiff = [](const QString& pdf, const QString& tiff, bool checkUsable) {
    const QString br = tiff + QStringLiteral(".br.tif");
    (void)RemoveMade(br);  // what stays keeps its record: a later start removes it
    bool ok;
    {
      CPDFParse parse(pdf, true);
      ok = parse.Result() && (!checkUsable || parse.IsUsable()) && parse.ExtractToTiff(tiff) == 1;
    }
    if (ok && QFileInfo::exists(br)) ok = MergeRedPlaneIntoTiff(tiff, br);
    (void)RemoveMade(br);  // what stays keeps its record: a later start removes it
    return ok;
  };

  // The library's failure to write a page file is a lack of room, as a TIFF that cannot be
  // written is; its failure to read the page from the document is a damaged document.
  auto pageFileFailure = [](int32_t rc) {
    return rc == XDWERR_WRITE || rc == XDWERR_DISK_FULL ? int(XDWRC_PAGE_FILE)
           : rc == XDWERR_FORMAT                        ? int(XDWRC_DAMAGED)
                                                        : int(XDWRC_UNUSABLE_IMAGE);
  };

  for (int p = 1; p <= count; ++p) {
    phase.Step(p, count);
    XdwPageInfoRec info{};
    info.size = sizeof info;
    if (const int32_t rc = d->getPageInformation(h, p, &info)) return fail(MapXdwErrorCode(rc));
    if (info.pageType != XDWPAGE_FROM_IMAGE) return fail(XDWRC_PAGE_NOT_USABLE);
    const bool layered = info.compressType == XDWCOMP_LAYERED;
    if (layered && !theAppState().m_bXdwDecoderOk) return fail(XDWRC_PAGE_NOT_USABLE);
    XdwPageColorRec colour{};
    colour.size = sizeof colour;
    if (const int32_t rc = d->getPageColorInformation(h, p, &colour, nullptr)) return fail(MapXdwErrorCode(rc));

    const QString temp = GetWorkTempFileName() + QStringLiteral(".tif");
    (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
    m_tempFiles << temp;
    int32_t answer = 0;
    try {
      answer = d->getCompressedPageImage(h, p, Native(temp).constData(), nullptr);
    } catch (...) {
      return fail(XDWRC_PAGE_NOT_USABLE);
    }
    QString pageFile;
    bool exportRoute = false;
    if (layered) {
      if (answer == XDWIMAGE_PDF) {
        if (!pdfToTiff(temp, temp, false)) return fail(XDWRC_PAGE_NOT_USABLE);
        pageFile = temp;
      } else {
        exportRoute = true;
      }
    } else if (answer == XDWERR_LIB_4 || answer == XDWERR_UNEXPECTED || answer == XDWERR_PARAM) {
      exportRoute = true;
    } else if (answer == XDWIMAGE_TIFF || answer == XDWIMAGE_JPEG) {
      pageFile = temp;
    } else if (answer == XDWIMAGE_PDF) {
      const QString tiff = temp + QStringLiteral(".tif");
      m_tempFiles << tiff;
      if (!pdfToTiff(temp, tiff, true)) return fail(XDWRC_PAGE_NOT_USABLE);
      (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
      pageFile = tiff;
    } else {
      return fail(pageFileFailure(answer));
    }
    if (exportRoute) {
      (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
      XdwImageExportRec exportRec{20, info.horResolution < 10 ? 400 : info.horResolution, colour.color,
                                  XDWEXPORT_PDF, 0};
      if (const int32_t rc = d->convertPageToImageFile(h, p, Native(temp).constData(), &exportRec)) {
        (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
        return fail(pageFileFailure(rc));
      }
      if (!pdfToTiff(temp, temp, false)) return fail(XDWRC_PAGE_NOT_USABLE);
      pageFile = temp;
    }
    m_pageFiles << pageFile;
    // Every page is read whole before the TIFF is written (which may copy it as stored): a
    // page that does not decode is a damaged document, not a TIFF that could not be written.
    // A page larger than the program takes goes across as stored, unread. A page's image
    // holds that page alone; one that holds more would add pages the document does not have.
    if (const int rc = ImgCheckPage(pageFile, 1); rc != IMG_SUCCESS && rc != IMG_ERR_PAGE_TOO_LARGE)
      return fail(XDWRC_DAMAGED);
    if (FILEINFO pageInfo; ImgFileInfo(pageFile, pageInfo, 0) != IMG_SUCCESS || pageInfo.pageCount != 1)
      return fail(XDWRC_DAMAGED);
  }
  d->closeDocument(h, nullptr);
  h = nullptr;

  // The TIFF is built beside the target and replaces it only when complete. A document
  // without pages gives no TIFF.
  if (!m_pageFiles.isEmpty()) {
    const QString folder = QFileInfo(target).absolutePath();
    const QString work = CreateUniqueFile(folder, QStringLiteral(".qz6xdw"), QStringLiteral(".tif"));
    bool ok = !work.isEmpty();
    if (ok) (void)RemoveMade(work);  // what stays keeps its record: a later start removes it
    // Several pages are written into one file kept open, each behind the one before.
    const int files = static_cast<int>(m_pageFiles.size());
    try {
      ok = ok && (files == 1 ? StartTiff(work, m_pageFiles[0])
                             : WriteImageFilesAsPages(m_pageFiles, work, [&](int i) { phase.Step(i, files); }) == 1);
    } catch (...) {
      ok = false;
    }
    if (!work.isEmpty()) RecordMadeForLaterStarts(work);
    if (!ok || !PublishFile(work, target, PublishHow::Replace)) {
      if (!work.isEmpty()) (void)RemoveMade(work);  // what stays keeps its record: a later start removes it
      return fail(XDWRC_PAGE_FILE);
    }
  }
  phase.End();
  DeleteTempFiles();
  return XDWRC_OK;
}

int CXDWDecoder::GetDocumentInformation(void* record, int* encrypted, const QString& path) {
  if (encrypted) *encrypted = 0;
  if (!d->openDocument || !d->getDocumentInformation || !d->closeDocument || !record) return 0;
  XdwHandle h = nullptr;
  const int32_t rc = d->Open(path, &h, 0, false);
  if (rc) {
    if (encrypted && rc == XDWERR_LIB_3) *encrypted = 1;
    return 0;
  }
  d->getDocumentInformation(h, static_cast<XdwDocumentInfoRec*>(record));
  d->closeDocument(h, nullptr);
  return 1;
}

int CXDWDecoder::GetPageInformation(void* record, const QString& path, int page) {
  if (!d->openDocument || !d->getPageInformation || !d->closeDocument || !record) return 0;
  XdwHandle h = nullptr;
  if (d->Open(path, &h, 0, false)) return 0;
  const int32_t rc = d->getPageInformation(h, page, static_cast<XdwPageInfoRec*>(record));
  d->closeDocument(h, nullptr);
  return rc == 0 ? 1 : 0;
}

int XdwDocumentPageCount(const QString& path, const CShareLock* own) {
  CXDWDecoder decoder;
  decoder.SetOwnHold(own);
  XdwDocumentInfoRec info{};
  info.size = sizeof info;
  int encrypted = 0;
  return decoder.GetDocumentInformation(&info, &encrypted, path) ? info.pages : -1;
}

// ---- Result codes and messages ----

int MapXdwErrorCode(int32_t libraryCode) {
  const uint32_t code = static_cast<uint32_t>(libraryCode);
  for (const MapRow& row : kMap)
    if (row.library == code) return row.code;
  return XDWRC_UNEXPECTED;
}

int XdwErrorMessageId(int code) {
  switch (code) {
    case 21: case 29: return 2020;
    case 31: return 2017;
    case 32: return 2016;
    case 35: return 2018;
    case 36: return 2019;
    case 37: return 1009;
    default: return code >= 22 && code <= 34 ? 2021 : 0;
  }
}

void ShowXdwErrorMessage(int code) {
  if (const int id = XdwErrorMessageId(code)) AfxMessageBox(id, MB_OK | MB_ICONERROR);
}

// ---- Start-up probe ----

std::optional<std::pair<QString, bool>> ReadXdwLibraryVersion() {
  QLibrary lib;
  if (!LoadLibraryInto(lib)) return std::nullopt;
  const auto version = VersionText(reinterpret_cast<PFN_XDW_GetInformation>(lib.resolve("XDW_GetInformation")));
  if (!version) return std::nullopt;
  CXDWDecoder probe;
  return std::make_pair(*version, probe.m_bMultiImage != 0);
}

}  // namespace XDWCONVERTER
