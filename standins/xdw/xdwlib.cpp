// Our own XDW document library: the XDW_* functions of xdwapi.h over a container of its own.
//
// Container layout (little-endian): "PXDWDOC1", uint32 page count, then per page ten int32
// fields (page kind, resolution, compression kind, colour kind, depth, image width, image
// height, zoom, creation option size, paper), uint64 length + bytes of the page's stored image
// (a TIFF or a JPEG file as it was handed in), uint64 length + bytes of the red plane (a
// 1-bit TIFF; empty unless the page is layered). An open document reads only the page records
// and keeps its file open; page images are read from it when asked for. A save or a merge
// streams the pages into a replacement file, so a page costs the same at any length of the
// document and no document is ever held whole in memory.
//
// Tests steer the library through the environment, read at each call:
//   PELLARO6_XDW_VERSION    the version text (default "7.2.2"); "fail" makes the call fail
//   PELLARO6_XDW_OPEN       "encrypted": every open fails as an encrypted document;
//                           "inuse": every open fails as in use; "inuse:N": the first N opens
//                           after the setting took this value do
//   PELLARO6_XDW_FAIL_CREATE  a code (hex) that every page-creating call answers
//   PELLARO6_XDW_COMPRESSED   a code (hex, may be positive) that XDW_GetCompressedPageImage answers

#include "standins/xdw/xdwapi.h"

#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/pdfparse.h"
#include "imagefiles/pdfwriter.h"
#include "platform/safefile.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QtEndian>

#include <mutex>
#include <cstring>
#include <memory>
#include <vector>

#define XDW_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr char kMagic[8] = {'P', 'X', 'D', 'W', 'D', 'O', 'C', '1'};
constexpr int kFields = 10;
// A bound far above anything a converter writes; keeps a damaged count from allocating.
constexpr uint32_t kMaxPages = 1000000;

// A page's stored image: bytes handed in and not yet saved, or a stretch of the document's file.
struct Blob {
  QByteArray bytes;
  qint64 offset = -1;  // in the file when >= 0
  qint64 size = 0;
  qint64 Size() const { return offset >= 0 ? size : bytes.size(); }
};

struct Page {
  int32_t kind = XDWPAGE_FROM_IMAGE;
  int32_t resolution = 400;
  int32_t compression = XDWCOMP_G4;
  int32_t color = XDWCOLOR_MONO;
  int32_t depth = 1;
  int32_t width = 0;
  int32_t height = 0;
  int32_t zoom = 100000;
  int32_t optionSize = 40;
  int32_t paper = 1;
  Blob image;
  Blob red;
};

// A container file open for reading, with the records of its pages.
struct Container {
  std::unique_ptr<QFile> file;
  std::vector<Page> pages;
};

}  // namespace

struct XdwDocument {
  QString path;
  bool edit = false;
  Container content;
};

namespace {

// Opens counted for "inuse:N" since that setting was last seen to change.
std::mutex g_openMutex;
QByteArray g_openSetting;
int g_opens = 0;

int CountedOpen(const QByteArray& setting) {
  std::lock_guard lock(g_openMutex);
  if (setting != g_openSetting) {
    g_openSetting = setting;
    g_opens = 0;
  }
  return g_opens++;
}

QString PathOf(const char* path) { return path ? QString::fromLocal8Bit(path) : QString(); }

QByteArray Env(const char* name) { return qgetenv(name); }

bool EnvCode(const char* name, int32_t* code) {
  const QByteArray v = Env(name).trimmed();
  if (v.isEmpty()) return false;
  bool ok = false;
  const qint64 n = v.startsWith('-') ? v.toLongLong(&ok, 0) : static_cast<qint64>(v.toULongLong(&ok, 16));
  if (!ok) return false;
  *code = static_cast<int32_t>(static_cast<uint32_t>(n));
  return true;
}

void PutInt(QByteArray& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Reads the page records of a container; every length is checked against what is left of the
// file. The images stay in the file.
int32_t Index(QFile& f, std::vector<Page>& pages) {
  const qint64 size = f.size();
  qint64 pos = 0;
  auto take = [&](int n, uint64_t& v) {
    uchar buf[8];
    if (size - pos < n || f.read(reinterpret_cast<char*>(buf), n) != n) return false;
    v = n == 4 ? qFromLittleEndian<uint32_t>(buf) : qFromLittleEndian<uint64_t>(buf);
    pos += n;
    return true;
  };
  char magic[sizeof kMagic];
  if (size < 12 || !f.seek(0) || f.read(magic, sizeof magic) != sizeof magic ||
      std::memcmp(magic, kMagic, sizeof kMagic) != 0)
    return XDWERR_FORMAT;
  pos = 8;
  uint64_t count = 0;
  take(4, count);
  if (count > kMaxPages || count > static_cast<uint64_t>(size) / 56) return XDWERR_FORMAT;
  pages.clear();
  pages.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    Page p;
    int32_t* fields[kFields] = {&p.kind, &p.resolution, &p.compression, &p.color, &p.depth,
                                &p.width, &p.height, &p.zoom, &p.optionSize, &p.paper};
    for (int32_t* field : fields) {
      uint64_t v = 0;
      if (!take(4, v)) return XDWERR_FORMAT;
      *field = static_cast<int32_t>(static_cast<uint32_t>(v));
    }
    for (Blob* blob : {&p.image, &p.red}) {
      uint64_t n = 0;
      if (!take(8, n) || n > static_cast<uint64_t>(size - pos)) return XDWERR_FORMAT;
      blob->offset = pos;
      blob->size = static_cast<qint64>(n);
      pos += static_cast<qint64>(n);
      if (!f.seek(pos)) return XDWERR_FORMAT;
    }
    pages.push_back(std::move(p));
  }
  return 0;
}

int32_t Load(const QString& path, Container& c) {
  auto f = std::make_unique<QFile>(path);
  if (!f->exists()) return XDWERR_NOT_FOUND;
  if (!f->open(QIODevice::ReadOnly)) return XDWERR_ACCESS;
  if (const int32_t rc = Index(*f, c.pages)) return rc;
  c.file = std::move(f);
  return 0;
}

// The bytes of `blob`, read from `file` when they are kept there. False when they cannot be.
bool ReadBlob(QFile* file, const Blob& blob, QByteArray& out) {
  if (blob.offset < 0) {
    out = blob.bytes;
    return true;
  }
  if (!file || !file->seek(blob.offset)) return false;
  out = file->read(blob.size);
  return out.size() == blob.size;
}

// Writes the records and images of `pages` (kept in `file`) to `out`.
bool WritePages(CAtomicFile& out, QFile* file, const std::vector<Page>& pages) {
  QByteArray record;
  QByteArray bytes;
  for (const Page& p : pages) {
    record.clear();
    for (int32_t f : {p.kind, p.resolution, p.compression, p.color, p.depth, p.width, p.height, p.zoom, p.optionSize,
                      p.paper})
      PutInt(record, static_cast<uint32_t>(f), 4);
    PutInt(record, static_cast<uint64_t>(p.image.Size()), 8);
    if (!out.Write(record) || !ReadBlob(file, p.image, bytes) || !out.Write(bytes)) return false;
    record.clear();
    PutInt(record, static_cast<uint64_t>(p.red.Size()), 8);
    if (!out.Write(record) || !ReadBlob(file, p.red, bytes) || !out.Write(bytes)) return false;
  }
  return true;
}

// Starts a replacement of `path` with the container header for `count` pages.
bool StartContainer(CAtomicFile& out, size_t count) {
  QByteArray head(kMagic, sizeof kMagic);
  PutInt(head, count, 4);
  return out.Open() && out.Write(head);
}

// Writes `pages` (images kept in `file` or in memory) as the container `path`, replacing it.
int32_t Store(const QString& path, QFile* file, const std::vector<Page>& pages) {
  CAtomicFile out(path);
  return StartContainer(out, pages.size()) && WritePages(out, file, pages) && out.Commit() ? 0 : XDWERR_WRITE;
}

bool ValidOption(const XdwCreateOptionRec* o) {
  return o && (o->size == 36 || o->size == 40) && o->zoom >= 8000 && o->zoom <= 400000;
}

// A page from an image file: a TIFF page or a JPEG file, stored as handed in.
int32_t PageFromImage(const QString& image, const XdwCreateOptionRec* option, Page& page) {
  if (!ValidOption(option)) return XDWERR_PARAM;
  imaging::FILEINFO info;
  const int rc = imaging::ImgFileInfo(image, info, 0);
  if (rc == imaging::IMG_ERR_FILE_OPEN) return XDWERR_NOT_FOUND;
  if (rc != imaging::IMG_SUCCESS || info.pageCount != 1) return XDWERR_FORMAT;
  if (!imaging::IsTiffFormat(info.format) && !imaging::IsJpegFileFormat(info.format)) return XDWERR_FORMAT;
  QFile f(image);
  if (!f.open(QIODevice::ReadOnly)) return XDWERR_ACCESS;
  page.image.bytes = f.readAll();
  page.width = static_cast<int32_t>(info.width);
  page.height = static_cast<int32_t>(info.height);
  page.resolution = info.xResolution > 0 ? info.xResolution : 400;
  page.depth = info.bitsPerPixel;
  page.compression = imaging::IsJpegKindFormat(info.format) ? XDWCOMP_JPEG : XDWCOMP_G4;
  page.color = info.bitsPerPixel == 1 ? XDWCOLOR_MONO : info.colorOrder == imaging::ORDER_GRAY ? XDWCOLOR_GRAY
                                                                                             : XDWCOLOR_FULL;
  page.zoom = option->zoom;
  page.optionSize = option->size;
  page.paper = option->size == 40 ? option->paper : 0;
  return 0;
}

bool InjectedCreateFailure(int32_t* code) { return EnvCode("PELLARO6_XDW_FAIL_CREATE", code); }

XdwDocument* Doc(XdwHandle h) { return h; }

std::vector<Page>& PagesOf(XdwHandle h) { return Doc(h)->content.pages; }

bool ValidPage(XdwHandle h, int page) {
  return h && page >= 1 && static_cast<size_t>(page) <= PagesOf(h).size();
}

bool WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

// Appends to the PDF `pdf` (written by our PDF writer from a two-page TIFF: black plane, then
// red plane) an update that makes it one page drawing both images, the red plane second.
bool MakeLayeredPdf(const QString& pdf) {
  int page = 0, black = 0, red = 0;
  PDFRect box;
  {
    CPDFParse parse(pdf, false);
    if (!parse.Result() || parse.GetPageCount() != 2) return false;
    page = parse.GetPage(0)->m_nObjNum;
    black = parse.GetPage(0)->m_nMainNum;
    red = parse.GetPage(1)->m_nMainNum;
    box = parse.GetPage(0)->GetMediaBox();
  }
  QFile f(pdf);
  if (!f.open(QIODevice::ReadWrite)) return false;
  const QByteArray old = f.readAll();
  const auto last = [&](const char* pattern) {
    QRegularExpressionMatch m;
    const QString text = QString::fromLatin1(old);
    qsizetype at = text.lastIndexOf(QRegularExpression(QString::fromLatin1(pattern)), -1, &m);
    return at < 0 ? -1LL : m.captured(1).toLongLong();
  };
  const qint64 prev = last("startxref\\s+(\\d+)");
  const qint64 size = last("/Size\\s+(\\d+)");
  const qint64 pages = last("/Pages\\s+(\\d+)\\s+0\\s+R");
  if (prev < 0 || size <= 0 || pages <= 0 || !page || !black || !red) return false;
  const int contents = static_cast<int>(size);
  QByteArray add = "\n";
  std::vector<std::pair<int, qint64>> offsets;
  auto object = [&](int num, const QByteArray& body) {
    offsets.emplace_back(num, old.size() + add.size());
    add += QByteArray::number(num) + " 0 obj\n" + body + "\nendobj\n";
  };
  const QByteArray w = QByteArray::number(box.x1 - box.x0), h = QByteArray::number(box.y1 - box.y0);
  const QByteArray draw = "q " + w + " 0 0 " + h + " 0 0 cm /Im1 Do Q\nq " + w + " 0 0 " + h + " 0 0 cm /Im2 Do Q\n";
  object(static_cast<int>(pages), "<< /Type /Pages /Kids [" + QByteArray::number(page) + " 0 R] /Count 1 >>");
  object(page, "<< /Type /Page /Parent " + QByteArray::number(pages) + " 0 R /MediaBox [0 0 " + w + " " + h +
                   "] /Resources << /XObject << /Im1 " + QByteArray::number(black) + " 0 R /Im2 " +
                   QByteArray::number(red) + " 0 R >> >> /Contents " + QByteArray::number(contents) + " 0 R >>");
  object(contents, "<< /Length " + QByteArray::number(draw.size()) + " >>\nstream\n" + draw + "endstream");
  const qint64 xref = old.size() + add.size();
  add += "xref\n0 1\n0000000000 65535 f\r\n";
  for (const auto& [num, off] : offsets)
    add += QByteArray::number(num) + " 1\n" + QByteArray::number(off).rightJustified(10, '0') + " 00000 n\r\n";
  add += "trailer\n<< /Size " + QByteArray::number(contents + 1) + " /Root 2 0 R /Prev " + QByteArray::number(prev) +
         " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
  return f.seek(old.size()) && f.write(add) == add.size() && f.flush();
}

// Writes page `page` as a PDF file: its image through our PDF writer, a layered page as one
// page with the black plane first and the red plane second.
int32_t WritePagePdf(QFile* file, const Page& p, const QString& path) {
  QByteArray image, redImage;
  if (!ReadBlob(file, p.image, image) || !ReadBlob(file, p.red, redImage)) return XDWERR_FORMAT;
  const QString work = path + QStringLiteral(".xdwpage");
  const QString tiff = path + QStringLiteral(".xdwpage.tif");
  QFile::remove(tiff);
  bool ok = WriteBytes(work, image);
  if (ok && p.compression == XDWCOMP_LAYERED) {
    const QString red = path + QStringLiteral(".xdwred");
    ok = WriteBytes(red, redImage) && imaging::ImgCopyPages(work, tiff) == imaging::IMG_SUCCESS &&
         imaging::ImgCopyPages(red, tiff) == imaging::IMG_SUCCESS;
    QFile::remove(red);
  } else if (ok) {
    imaging::SAVEOPTIONS o;
    ok = imaging::ImgConvertFile(work, tiff, p.depth == 1 ? imaging::FILE_TIF_G4 : imaging::FILE_TIF_LZW, 0, 0, 1, o) ==
         imaging::IMG_SUCCESS;
  }
  QFile::remove(work);
  QFile::remove(path);
  ok = ok && convertTiffToPdf(path, nullptr, nullptr, tiff, 1) == 1;
  QFile::remove(tiff);
  if (ok && p.compression == XDWCOMP_LAYERED) ok = MakeLayeredPdf(path);
  if (!ok) QFile::remove(path);
  return ok ? 0 : XDWERR_WRITE;
}

}  // namespace

XDW_EXPORT int XDW_GetInformation(int index, char* value, int size, void* reserved) {
  if (index != XDWINFO_VERSION || !value || size <= 0) return XDWERR_PARAM;
  QByteArray version = Env("PELLARO6_XDW_VERSION");
  if (version.isEmpty()) version = "7.2.2";
  if (version == "fail") return XDWERR_LIB_2;
  if (version.size() + 1 > size) return XDWERR_BUFFER;
  std::memcpy(value, version.constData(), version.size() + 1);
  return static_cast<int>(version.size() + 1);
}

XDW_EXPORT int XDW_OpenDocumentHandle(const char* path, XdwHandle* handle, XdwOpenModeRec* mode) {
  if (!path || !handle || !mode || mode->size != 12) return XDWERR_PARAM;
  *handle = nullptr;
  const QByteArray fail = Env("PELLARO6_XDW_OPEN");
  if (fail == "encrypted") return XDWERR_LIB_3;
  if (fail == "inuse") return XDWERR_IN_USE;
  if (fail.startsWith("inuse:") && CountedOpen(fail) < fail.mid(6).toInt()) return XDWERR_IN_USE;
  if (!fail.startsWith("inuse:")) CountedOpen(QByteArray());
  auto* doc = new XdwDocument;
  doc->path = PathOf(path);
  doc->edit = mode->edit != 0;
  if (const int32_t rc = Load(doc->path, doc->content)) {
    delete doc;
    return rc;
  }
  *handle = doc;
  return 0;
}

XDW_EXPORT int XDW_CloseDocumentHandle(XdwHandle handle, void* reserved) {
  if (!handle) return XDWERR_PARAM;
  delete Doc(handle);
  return 0;
}

XDW_EXPORT int XDW_SaveDocument(XdwHandle handle, void* reserved) {
  if (!handle) return XDWERR_PARAM;
  XdwDocument* doc = Doc(handle);
  if (!doc->edit) return XDWERR_ACCESS;
  if (const int32_t rc = Store(doc->path, doc->content.file.get(), doc->content.pages)) return rc;
  // The saved file is the document from now on: its pages are read from there.
  Container saved;
  if (Load(doc->path, saved)) return XDWERR_WRITE;
  doc->content = std::move(saved);
  return 0;
}

XDW_EXPORT int XDW_GetDocumentInformation(XdwHandle handle, XdwDocumentInfoRec* info) {
  if (!handle || !info || info->size != sizeof(XdwDocumentInfoRec)) return XDWERR_PARAM;
  std::memset(&info->reserved, 0, sizeof info->reserved);
  info->pages = static_cast<int32_t>(PagesOf(handle).size());
  return 0;
}

XDW_EXPORT int XDW_GetPageInformation(XdwHandle handle, int page, XdwPageInfoRec* info) {
  if (!ValidPage(handle, page) || !info || (info->size != 32 && info->size != 60)) return XDWERR_PARAM;
  const Page& p = PagesOf(handle)[page - 1];
  XdwPageInfoRec r{};
  r.size = info->size;
  r.width = static_cast<int32_t>(p.width * 2540LL / std::max(1, p.resolution));
  r.height = static_cast<int32_t>(p.height * 2540LL / std::max(1, p.resolution));
  r.pageType = p.kind;
  r.horResolution = r.verResolution = p.resolution;
  r.compressType = p.compression;
  r.imageWidth = p.width;
  r.imageHeight = p.height;
  r.zoom = p.zoom;
  r.createOptionSize = p.optionSize;
  r.paper = p.paper;
  std::memcpy(info, &r, static_cast<size_t>(info->size));
  return 0;
}

XDW_EXPORT int XDW_GetPageColorInformation(XdwHandle handle, int page, XdwPageColorRec* info, void* reserved) {
  if (!ValidPage(handle, page) || !info || info->size != sizeof(XdwPageColorRec)) return XDWERR_PARAM;
  const Page& p = PagesOf(handle)[page - 1];
  info->color = p.color;
  info->imageDepth = p.depth;
  return 0;
}

XDW_EXPORT int XDW_GetCompressedPageImage(XdwHandle handle, int page, const char* path, void* reserved) {
  if (!ValidPage(handle, page) || !path) return XDWERR_PARAM;
  int32_t forced = 0;
  if (EnvCode("PELLARO6_XDW_COMPRESSED", &forced)) return forced;
  const Page& p = PagesOf(handle)[page - 1];
  if (p.compression == XDWCOMP_LAYERED) {
    const int32_t rc = WritePagePdf(Doc(handle)->content.file.get(), p, PathOf(path));
    return rc ? rc : XDWIMAGE_PDF;
  }
  QByteArray image;
  if (!ReadBlob(Doc(handle)->content.file.get(), p.image, image)) return XDWERR_FORMAT;
  if (!WriteBytes(PathOf(path), image)) return XDWERR_WRITE;
  return p.compression == XDWCOMP_JPEG ? XDWIMAGE_JPEG : XDWIMAGE_TIFF;
}

// Present for completeness of the interface; this library offers only the calls above.
XDW_EXPORT int XDW_GetPageImage(XdwHandle handle, int page, const char* path, void* reserved) {
  return XDWERR_LIB_4;
}

XDW_EXPORT int XDW_ConvertPageToImageFile(XdwHandle handle, int page, const char* path, XdwImageExportRec* option) {
  if (!ValidPage(handle, page) || !path || !option || option->size != sizeof(XdwImageExportRec) ||
      option->format != XDWEXPORT_PDF)
    return XDWERR_PARAM;
  return WritePagePdf(Doc(handle)->content.file.get(), PagesOf(handle)[page - 1], PathOf(path));
}

XDW_EXPORT int XDW_CreateXdwFromImageFile(const char* imagePath, const char* xdwPath, XdwCreateOptionRec* option) {
  int32_t injected = 0;
  if (InjectedCreateFailure(&injected)) return injected;
  if (!imagePath || !xdwPath) return XDWERR_PARAM;
  if (QFileInfo::exists(PathOf(xdwPath))) return XDWERR_EXISTS;
  std::vector<Page> pages(1);
  if (const int32_t rc = PageFromImage(PathOf(imagePath), option, pages[0])) return rc;
  return Store(PathOf(xdwPath), nullptr, pages);
}

XDW_EXPORT int XDW_CreateXdwFromImageFileAndInsertDocument(XdwHandle handle, int position, const char* imagePath,
                                                           XdwCreateOptionRec* option, void* reserved) {
  int32_t injected = 0;
  if (InjectedCreateFailure(&injected)) return injected;
  if (!handle || !imagePath || !Doc(handle)->edit) return XDWERR_PARAM;
  auto& pages = PagesOf(handle);
  if (position < 1 || static_cast<size_t>(position) > pages.size() + 1) return XDWERR_PARAM;
  Page page;
  if (const int32_t rc = PageFromImage(PathOf(imagePath), option, page)) return rc;
  pages.insert(pages.begin() + (position - 1), std::move(page));
  return 0;
}

#ifndef XDW_WITHOUT_MULTIPLE_IMAGES
// One layered page: the first image is the black plane, the second the red plane; both 1-bit
// TIFF pages of the same size.
XDW_EXPORT int XDW_CreateXdwFromMultipleImageFiles(const char** imagePaths, int count, const char* xdwPath,
                                                   XdwLayerRec** layers, XdwCreateOptionRec* option,
                                                   void* reserved) {
  int32_t injected = 0;
  if (InjectedCreateFailure(&injected)) return injected;
  if (!imagePaths || count != 2 || !xdwPath || !layers || !layers[0] || !layers[1] || !option ||
      option->size != 40 || layers[0]->size != 16 || layers[1]->size != 16 || layers[0]->color != 0 ||
      layers[1]->color != 255)
    return XDWERR_PARAM;
  if (QFileInfo::exists(PathOf(xdwPath))) return XDWERR_EXISTS;
  std::vector<Page> pages(1);
  Page red;
  if (const int32_t rc = PageFromImage(PathOf(imagePaths[0]), option, pages[0])) return rc;
  if (const int32_t rc = PageFromImage(PathOf(imagePaths[1]), option, red)) return rc;
  if (pages[0].depth != 1 || red.depth != 1 || red.width != pages[0].width || red.height != pages[0].height)
    return XDWERR_FORMAT;
  pages[0].red = red.image;
  pages[0].compression = XDWCOMP_LAYERED;
  pages[0].color = XDWCOLOR_REDBLACK;
  return Store(PathOf(xdwPath), nullptr, pages);
}
#endif

XDW_EXPORT int XDW_MergeXdwFiles(const char** paths, int count, const char* resultPath, void* reserved) {
  if (!paths || count < 1 || !resultPath) return XDWERR_PARAM;
  if (QFileInfo::exists(PathOf(resultPath))) return XDWERR_EXISTS;
  // The records of every document first (for the page count at the head), then the pages of
  // each, one document open at a time.
  std::vector<std::vector<Page>> parts(static_cast<size_t>(count));
  size_t total = 0;
  for (int i = 0; i < count; ++i) {
    if (!paths[i]) return XDWERR_PARAM;
    Container c;
    if (const int32_t rc = Load(PathOf(paths[i]), c)) return rc;
    total += c.pages.size();
    parts[static_cast<size_t>(i)] = std::move(c.pages);
  }
  if (total > kMaxPages) return XDWERR_FORMAT;
  CAtomicFile out(PathOf(resultPath));
  if (!StartContainer(out, total)) return XDWERR_WRITE;
  for (int i = 0; i < count; ++i) {
    QFile f(PathOf(paths[i]));
    if (!f.open(QIODevice::ReadOnly)) return XDWERR_ACCESS;
    if (!WritePages(out, &f, parts[static_cast<size_t>(i)])) return XDWERR_WRITE;
  }
  return out.Commit() ? 0 : XDWERR_WRITE;
}
