// Our own XDW document library: the XDW_* functions of xdwapi.h over a container of its own.
//
// Container layout (little-endian): "PXDWDOC1", uint32 page count, then per page ten int32
// fields (page kind, resolution, compression kind, colour kind, depth, image width, image
// height, zoom, creation option size, paper), uint64 length + bytes of the page's stored image
// (a TIFF or a JPEG file as it was handed in), uint64 length + bytes of the red plane (a
// 1-bit TIFF; empty unless the page is layered). Documents are read whole on open and written
// whole, through a replacement file, on save.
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
#include <vector>

#define XDW_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr char kMagic[8] = {'P', 'X', 'D', 'W', 'D', 'O', 'C', '1'};
constexpr int kFields = 10;
// A bound far above anything a converter writes; keeps a damaged count from allocating.
constexpr uint32_t kMaxPages = 1000000;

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
  QByteArray image;
  QByteArray red;
};

}  // namespace

struct XdwDocument {
  QString path;
  bool edit = false;
  std::vector<Page> pages;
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

QByteArray Serialize(const std::vector<Page>& pages) {
  QByteArray out(kMagic, sizeof kMagic);
  PutInt(out, pages.size(), 4);
  for (const Page& p : pages) {
    for (int32_t f : {p.kind, p.resolution, p.compression, p.color, p.depth, p.width, p.height, p.zoom, p.optionSize,
                      p.paper})
      PutInt(out, static_cast<uint32_t>(f), 4);
    PutInt(out, static_cast<uint64_t>(p.image.size()), 8);
    out += p.image;
    PutInt(out, static_cast<uint64_t>(p.red.size()), 8);
    out += p.red;
  }
  return out;
}

// Parses a container; every length is checked against what is left of the file.
int32_t Deserialize(const QByteArray& bytes, std::vector<Page>& pages) {
  const auto* d = reinterpret_cast<const uchar*>(bytes.constData());
  const qint64 size = bytes.size();
  qint64 pos = 0;
  auto take = [&](int n, uint64_t& v) {
    if (size - pos < n) return false;
    v = n == 4 ? qFromLittleEndian<uint32_t>(d + pos) : qFromLittleEndian<uint64_t>(d + pos);
    pos += n;
    return true;
  };
  if (size < 12 || std::memcmp(d, kMagic, sizeof kMagic) != 0) return XDWERR_FORMAT;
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
    for (int32_t* f : fields) {
      uint64_t v = 0;
      if (!take(4, v)) return XDWERR_FORMAT;
      *f = static_cast<int32_t>(static_cast<uint32_t>(v));
    }
    for (QByteArray* blob : {&p.image, &p.red}) {
      uint64_t n = 0;
      if (!take(8, n) || n > static_cast<uint64_t>(size - pos)) return XDWERR_FORMAT;
      *blob = bytes.mid(pos, static_cast<qsizetype>(n));
      pos += static_cast<qint64>(n);
    }
    pages.push_back(std::move(p));
  }
  return 0;
}

int32_t Load(const QString& path, std::vector<Page>& pages) {
  QFile f(path);
  if (!f.exists()) return XDWERR_NOT_FOUND;
  if (!f.open(QIODevice::ReadOnly)) return XDWERR_ACCESS;
  return Deserialize(f.readAll(), pages);
}

int32_t Store(const QString& path, const std::vector<Page>& pages) {
  return WriteFileAtomically(path, Serialize(pages)) ? 0 : XDWERR_WRITE;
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
  page.image = f.readAll();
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

bool ValidPage(XdwHandle h, int page) {
  return h && page >= 1 && static_cast<size_t>(page) <= Doc(h)->pages.size();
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
int32_t WritePagePdf(const Page& p, const QString& path) {
  const QString work = path + QStringLiteral(".xdwpage");
  const QString tiff = path + QStringLiteral(".xdwpage.tif");
  QFile::remove(tiff);
  bool ok = WriteBytes(work, p.image);
  if (ok && p.compression == XDWCOMP_LAYERED) {
    const QString red = path + QStringLiteral(".xdwred");
    ok = WriteBytes(red, p.red) && imaging::ImgCopyPages(work, tiff) == imaging::IMG_SUCCESS &&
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
  if (const int32_t rc = Load(doc->path, doc->pages)) {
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
  if (!Doc(handle)->edit) return XDWERR_ACCESS;
  return Store(Doc(handle)->path, Doc(handle)->pages);
}

XDW_EXPORT int XDW_GetDocumentInformation(XdwHandle handle, XdwDocumentInfoRec* info) {
  if (!handle || !info || info->size != sizeof(XdwDocumentInfoRec)) return XDWERR_PARAM;
  std::memset(&info->reserved, 0, sizeof info->reserved);
  info->pages = static_cast<int32_t>(Doc(handle)->pages.size());
  return 0;
}

XDW_EXPORT int XDW_GetPageInformation(XdwHandle handle, int page, XdwPageInfoRec* info) {
  if (!ValidPage(handle, page) || !info || (info->size != 32 && info->size != 60)) return XDWERR_PARAM;
  const Page& p = Doc(handle)->pages[page - 1];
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
  const Page& p = Doc(handle)->pages[page - 1];
  info->color = p.color;
  info->imageDepth = p.depth;
  return 0;
}

XDW_EXPORT int XDW_GetCompressedPageImage(XdwHandle handle, int page, const char* path, void* reserved) {
  if (!ValidPage(handle, page) || !path) return XDWERR_PARAM;
  int32_t forced = 0;
  if (EnvCode("PELLARO6_XDW_COMPRESSED", &forced)) return forced;
  const Page& p = Doc(handle)->pages[page - 1];
  if (p.compression == XDWCOMP_LAYERED) {
    const int32_t rc = WritePagePdf(p, PathOf(path));
    return rc ? rc : XDWIMAGE_PDF;
  }
  if (!WriteBytes(PathOf(path), p.image)) return XDWERR_WRITE;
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
  return WritePagePdf(Doc(handle)->pages[page - 1], PathOf(path));
}

XDW_EXPORT int XDW_CreateXdwFromImageFile(const char* imagePath, const char* xdwPath, XdwCreateOptionRec* option) {
  int32_t injected = 0;
  if (InjectedCreateFailure(&injected)) return injected;
  if (!imagePath || !xdwPath) return XDWERR_PARAM;
  if (QFileInfo::exists(PathOf(xdwPath))) return XDWERR_EXISTS;
  std::vector<Page> pages(1);
  if (const int32_t rc = PageFromImage(PathOf(imagePath), option, pages[0])) return rc;
  return Store(PathOf(xdwPath), pages);
}

XDW_EXPORT int XDW_CreateXdwFromImageFileAndInsertDocument(XdwHandle handle, int position, const char* imagePath,
                                                           XdwCreateOptionRec* option, void* reserved) {
  int32_t injected = 0;
  if (InjectedCreateFailure(&injected)) return injected;
  if (!handle || !imagePath || !Doc(handle)->edit) return XDWERR_PARAM;
  auto& pages = Doc(handle)->pages;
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
  return Store(PathOf(xdwPath), pages);
}
#endif

XDW_EXPORT int XDW_MergeXdwFiles(const char** paths, int count, const char* resultPath, void* reserved) {
  if (!paths || count < 1 || !resultPath) return XDWERR_PARAM;
  if (QFileInfo::exists(PathOf(resultPath))) return XDWERR_EXISTS;
  std::vector<Page> all;
  for (int i = 0; i < count; ++i) {
    std::vector<Page> pages;
    if (!paths[i]) return XDWERR_PARAM;
    if (const int32_t rc = Load(PathOf(paths[i]), pages)) return rc;
    all.insert(all.end(), std::make_move_iterator(pages.begin()), std::make_move_iterator(pages.end()));
  }
  return Store(PathOf(resultPath), all);
}
