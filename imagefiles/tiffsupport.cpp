#include "imagefiles/tiffsupport.h"

#include "imagefiles/decodedamage.h"

#include "platform/filesystemname.h"
#include "platform/madeitems.h"
#include "settings/appstate.h"
#include "settings/datafolders.h"
#include "platform/filerecords.h"
#include "platform/madeitems.h"
#include "platform/regularfile.h"
#include "platform/safefile.h"

#include <algorithm>
#include <atomic>
#include <vector>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcLibtiff, "pellaro.libtiff", QtWarningMsg)

namespace tiffsupport {
namespace {

thread_local QString t_lastError;

QString Format(const char* kind, const char* module, const char* fmt, va_list ap) {
  char text[1024];
  std::vsnprintf(text, sizeof text, fmt, ap);
  char line[1200];
  std::snprintf(line, sizeof line, "LIBTIFF %s, %s %s.\n", kind, module ? module : "", text);
  return QString::fromLocal8Bit(line);
}

void WarningHandler(const char* module, const char* fmt, va_list ap) {
  const QString line = Format("Warning", module, fmt, ap);
  qCDebug(lcLibtiff, "%s", qPrintable(line.trimmed()));
}

void ErrorHandler(const char* module, const char* fmt, va_list ap) {
  const QString line = Format("Error", module, fmt, ap);
  t_lastError = line.trimmed();
  qCDebug(lcLibtiff, "%s", qPrintable(t_lastError));
}

}  // namespace

void InstallHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetWarningHandler(WarningHandler);
    TIFFSetErrorHandler(ErrorHandler);
  });
}

namespace {
// In place from the start, so that no libtiff message of any part of the program reaches the
// operator.
const bool g_handlersInstalled = (InstallHandlers(), true);
}  // namespace

QString LastError() { return t_lastError; }

namespace {
std::atomic<uint64_t> g_directoriesWalked{0};
}  // namespace

uint64_t DirectoriesWalked() { return g_directoriesWalked.load(std::memory_order_relaxed); }
void NoteDirectoriesWalked(uint64_t count) { g_directoriesWalked.fetch_add(count, std::memory_order_relaxed); }

int CountDirectories(TIFF* tif) {
  const int count = static_cast<int>(TIFFNumberOfDirectories(tif));
  if (count > 0) NoteDirectoriesWalked(uint64_t(count));
  return count;
}

int PageCount(TIFF* tif) {
  const int count = CountDirectories(tif);
  if (count <= 0) return 0;
  const tdir_t current = TIFFCurrentDirectory(tif);
  const bool broken = TIFFSetDirectory(tif, static_cast<tdir_t>(count - 1)) && !TIFFLastDirectory(tif);
  TIFFSetDirectory(tif, current);
  return broken ? count + 1 : count;
}

bool GoToDirectory(TIFF* tif, tdir_t index) {
  if (index > 0 && TIFFCurrentDirectory(tif) == index - 1 && !TIFFLastDirectory(tif)) {
    NoteDirectoriesWalked(1);
    return TIFFReadDirectory(tif) != 0;
  }
  NoteDirectoriesWalked(uint64_t(index) + 1);
  return TIFFSetDirectory(tif, index) != 0;
}

TiffPtr OpenRead(const QString& path, bool mapped) {
  InstallHandlers();
  if (path.isEmpty()) return nullptr;
  const int fd = OpenRegularFileDescriptor(path, O_RDONLY);
  if (fd < 0) return nullptr;
  // On success the TIFF owns the descriptor and closes it with itself.
  TIFF* tif = TIFFFdOpen(fd, FileSystemName(path).constData(), mapped ? "r" : "rm");
  if (!tif) ::close(fd);
  return TiffPtr(tif);
}

TiffPtr OpenReadCountingDataEnds(const QString& path, uint64_t* dataEnds, bool mapped) {
  InstallHandlers();
  if (path.isEmpty()) return nullptr;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  // The program's own handlers log every message as well.
  decodedamage::CountTiffDamage(options, dataEnds, true);
  const int fd = OpenRegularFileDescriptor(path, O_RDONLY);
  TIFF* opened = fd >= 0 ? TIFFFdOpenExt(fd, FileSystemName(path).constData(), mapped ? "r" : "rm", options) : nullptr;
  if (fd >= 0 && !opened) ::close(fd);
  TiffPtr tif(opened);
  TIFFOpenOptionsFree(options);
  return tif;
}

namespace {

// The directory offsets of files read lately, in chain order.
using DirectoryOffsets = std::shared_ptr<const std::vector<uint64_t>>;
CFileRecords<DirectoryOffsets> g_directories(16);
constexpr size_t kMaxWalk = 65536;

// A file read through pread whose header names another directory as the first one, so that
// libtiff opens the file at that directory.
struct CRedirectedFile {
  int fd = -1;
  uint64_t pos = 0;
  unsigned char header[16] = {};
  uint64_t headerLength = 0;

  static tmsize_t Read(thandle_t h, void* buf, tmsize_t size) {
    auto* f = static_cast<CRedirectedFile*>(h);
    const ssize_t got = ::pread(f->fd, buf, static_cast<size_t>(size), static_cast<off_t>(f->pos));
    if (got <= 0) return got;
    for (uint64_t i = f->pos; i < f->pos + uint64_t(got) && i < f->headerLength; ++i)
      static_cast<unsigned char*>(buf)[i - f->pos] = f->header[i];
    f->pos += uint64_t(got);
    return got;
  }
  static tmsize_t Write(thandle_t, void*, tmsize_t) { return -1; }
  static toff_t Seek(thandle_t h, toff_t offset, int whence) {
    auto* f = static_cast<CRedirectedFile*>(h);
    if (whence == SEEK_SET) {
      f->pos = offset;
    } else if (whence == SEEK_CUR) {
      f->pos += offset;
    } else {
      struct stat st {};
      if (::fstat(f->fd, &st) != 0) return toff_t(-1);
      f->pos = uint64_t(st.st_size) + offset;
    }
    return f->pos;
  }
  static int Close(thandle_t h) {
    auto* f = static_cast<CRedirectedFile*>(h);
    ::close(f->fd);
    delete f;
    return 0;
  }
  static toff_t Size(thandle_t h) {
    struct stat st {};
    return ::fstat(static_cast<CRedirectedFile*>(h)->fd, &st) == 0 ? toff_t(st.st_size) : 0;
  }
  static int Map(thandle_t, void**, toff_t*) { return 0; }
  static void Unmap(thandle_t, void*, toff_t) {}
};

// Walks the whole chain of directories of `path` once and keeps their offsets.
DirectoryOffsets WalkDirectories(const QString& path, uint64_t* dataEnds) {
  uint64_t ignored = 0;
  TiffPtr tif = OpenReadCountingDataEnds(path, dataEnds ? dataEnds : &ignored);
  if (!tif) return nullptr;
  auto offsets = std::make_shared<std::vector<uint64_t>>();
  offsets->push_back(TIFFCurrentDirOffset(tif.get()));
  while (!TIFFLastDirectory(tif.get()) && offsets->size() < kMaxWalk && TIFFReadDirectory(tif.get()))
    offsets->push_back(TIFFCurrentDirOffset(tif.get()));
  NoteDirectoriesWalked(offsets->size());
  g_directories.Remember(path, TIFFFileno(tif.get()), offsets);
  return offsets;
}

}  // namespace

TiffPtr OpenReadPage(const QString& path, tdir_t index, uint64_t* dataEnds) {
  InstallHandlers();
  if (path.isEmpty()) return nullptr;
  auto plain = [&]() -> TiffPtr {
    TiffPtr tif = dataEnds ? OpenReadCountingDataEnds(path, dataEnds) : OpenRead(path, false);
    if (tif && index > 0 && !TIFFSetDirectory(tif.get(), index)) return nullptr;
    return tif;
  };
  if (index == 0) return plain();
  const int fd = OpenRegularFileDescriptor(path, O_RDONLY);
  if (fd < 0) return nullptr;
  DirectoryOffsets offsets;
  if (std::optional<DirectoryOffsets> known = g_directories.Recall(path, fd)) offsets = *known;
  if (!offsets) offsets = WalkDirectories(path, nullptr);
  // A page past the readable directories gets libtiff's own answer (and its error).
  auto* file = new CRedirectedFile;
  file->fd = fd;
  const ssize_t head = offsets && index < offsets->size() ? ::pread(fd, file->header, sizeof file->header, 0) : 0;
  const bool little = head >= 8 && file->header[0] == 'I' && file->header[1] == 'I';
  const int version = head < 8 ? 0 : little ? file->header[2] | file->header[3] << 8 : file->header[2] << 8 | file->header[3];
  if (version != 42 && !(version == 43 && head >= 16)) {
    CRedirectedFile::Close(file);
    return plain();
  }
  // The first directory's offset: 4 bytes at 4 (classic) or 8 bytes at 8 (BigTIFF).
  const uint64_t at = version == 42 ? 4 : 8, width = version == 42 ? 4 : 8;
  const uint64_t offset = (*offsets)[index];
  for (uint64_t i = 0; i < width; ++i)
    file->header[at + (little ? i : width - 1 - i)] = static_cast<unsigned char>(offset >> (8 * i));
  file->headerLength = at + width;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) {
    CRedirectedFile::Close(file);
    return nullptr;
  }
  if (dataEnds) decodedamage::CountTiffDamage(options, dataEnds, true);
  // On failure libtiff closes the file through Close.
  TiffPtr tif(TIFFClientOpenExt(FileSystemName(path).constData(), "rm", file, CRedirectedFile::Read,
                                CRedirectedFile::Write, CRedirectedFile::Seek, CRedirectedFile::Close,
                                CRedirectedFile::Size, CRedirectedFile::Map, CRedirectedFile::Unmap, options));
  TIFFOpenOptionsFree(options);
  return tif;
}

TiffPtr OpenWrite(const QString& path, bool littleEndian) {
  InstallHandlers();
  if (!IsFileSystemPath(path)) return nullptr;
  return TiffPtr(TIFFOpen(FileSystemName(path).constData(), littleEndian ? "wl" : "wb"));
}

TiffPtr OpenWrite(const QString& path) { return OpenWrite(path, theAppState().m_bTiffByteOrderIntel != 0); }

QString MakeTempBeside(const QString& target, const QString& prefix, const QString& suffix) {
  if (!IsFileSystemPath(target)) return QString();
  const QFileInfo info(target);
  // Beside the user's file, where a kill leaves it: hidden, and recorded for the next start.
  const QString hidden = prefix.startsWith(u'.') ? prefix : QStringLiteral(".") + prefix;
  const QString temp = CreateUniqueFile(info.absolutePath(), hidden, suffix);
  if (!temp.isEmpty()) RecordMadeForLaterStarts(temp);
  return temp;
}

namespace {
// Files in the process's own temporary work folder (pages split out of a document, working
// copies) are for this run alone: no start keeps that folder, so their names need no sync.
bool InOwnTempWork(const QString& target) {
  return QDir::cleanPath(QFileInfo(target).absoluteFilePath()).startsWith(GetTempWorkDirectory());
}
}  // namespace

bool ReplaceWith(const QString& temp, const QString& target, PublishDurability durability) {
  if (durability == PublishDurability::Durable && InOwnTempWork(target)) durability = PublishDurability::Scratch;
  if (!IsFileSystemPath(target)) {
    (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
    return false;
  }
  const QByteArray t = FileSystemName(target);
  const QByteArray s = FileSystemName(temp);
  // The target's permissions when it exists; a new file gets those of an ordinary write there
  // from the publish (umask() cannot be read without being set, a race with other threads).
  struct stat st {};
  if (::stat(t.constData(), &st) == 0) ::chmod(s.constData(), st.st_mode & 07777);
  if (!PublishFile(temp, target, PublishHow::Replace, durability)) {
    (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
    return false;
  }
  return true;
}

bool WriteBlankPage(TIFF* tif, uint32_t width, uint32_t height) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 400.0f);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 400.0f);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::max<uint32_t>(height, 1));
  const std::vector<unsigned char> row((width + 7) / 8, 0);
  for (uint32_t y = 0; y < height; ++y)
    if (TIFFWriteScanline(tif, const_cast<unsigned char*>(row.data()), y, 0) < 0) return false;
  return true;
}

void CopyTag(TIFF* in, TIFF* out, ttag_t tag) {
  switch (tag) {
    case TIFFTAG_SUBFILETYPE:
    case TIFFTAG_TILEWIDTH:
    case TIFFTAG_TILELENGTH:
    case TIFFTAG_IMAGEWIDTH:
    case TIFFTAG_IMAGELENGTH:
    case TIFFTAG_ROWSPERSTRIP:
    case TIFFTAG_T4OPTIONS:
    case TIFFTAG_T6OPTIONS:
    case TIFFTAG_IMAGEDEPTH:
    case TIFFTAG_TILEDEPTH: {
      uint32_t v = 0;
      if (TIFFGetField(in, tag, &v)) TIFFSetField(out, tag, v);
      break;
    }
    case TIFFTAG_BITSPERSAMPLE:
    case TIFFTAG_COMPRESSION:
    case TIFFTAG_PREDICTOR:
    case TIFFTAG_PHOTOMETRIC:
    case TIFFTAG_THRESHHOLDING:
    case TIFFTAG_FILLORDER:
    case TIFFTAG_ORIENTATION:
    case TIFFTAG_SAMPLESPERPIXEL:
    case TIFFTAG_MINSAMPLEVALUE:
    case TIFFTAG_MAXSAMPLEVALUE:
    case TIFFTAG_RESOLUTIONUNIT:
    case TIFFTAG_PLANARCONFIG: {
      uint16_t v = 0;
      if (TIFFGetField(in, tag, &v)) TIFFSetField(out, tag, v);
      break;
    }
    case TIFFTAG_XRESOLUTION:
    case TIFFTAG_YRESOLUTION:
    case TIFFTAG_XPOSITION:
    case TIFFTAG_YPOSITION: {
      float v = 0;
      if (TIFFGetField(in, tag, &v)) TIFFSetField(out, tag, v);
      break;
    }
    case TIFFTAG_PAGENUMBER: {
      uint16_t a = 0, b = 0;
      if (TIFFGetField(in, tag, &a, &b)) TIFFSetField(out, tag, a, b);
      break;
    }
    case TIFFTAG_COLORMAP: {
      uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
      if (TIFFGetField(in, tag, &r, &g, &b)) TIFFSetField(out, tag, r, g, b);
      break;
    }
    case TIFFTAG_EXTRASAMPLES: {
      uint16_t count = 0;
      uint16_t* values = nullptr;
      if (TIFFGetField(in, tag, &count, &values)) TIFFSetField(out, tag, count, values);
      break;
    }
    case TIFFTAG_ARTIST:
    case TIFFTAG_IMAGEDESCRIPTION:
    case TIFFTAG_MAKE:
    case TIFFTAG_MODEL:
    case TIFFTAG_SOFTWARE:
    case TIFFTAG_DATETIME:
    case TIFFTAG_HOSTCOMPUTER:
    case TIFFTAG_PAGENAME:
    case TIFFTAG_DOCUMENTNAME: {
      char* text = nullptr;
      if (TIFFGetField(in, tag, &text) && text) TIFFSetField(out, tag, text);
      break;
    }
    default:
      break;
  }
}

void StreamStrips(TIFF* out, int64_t bytes) { TIFFWriteBufferSetup(out, nullptr, static_cast<tmsize_t>(bytes)); }

uint64_t ScanlineSize(TIFF* tif) { return static_cast<uint64_t>(TIFFScanlineSize64(tif)); }

}  // namespace tiffsupport
