#pragma once
// The one gateway of the program to XDW documents. The XDW library is not linked: each
// converter loads it by name when it is made, resolves its functions, and frees it again when
// it goes. Without the library every conversion fails and the application keeps XDW input and
// output switched off (decided once at start-up from ReadXdwLibraryVersion).
//
// Users make a converter on their own stack for one conversion (or a few) and let it go: its
// destruction deletes the temporary files it made. The library, once loaded, stays loaded for
// the rest of the process, because converters on other threads may be using it.

#include "platform/progress.h"

class CShareLock;

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace XDWCONVERTER {

// Progress of a conversion: kind 0 starts a phase of `count` steps, kind 1 reports step
// `index` (from 0) of `count`, kind 2 ends the phase (index and count 0).
using XdwProgressCallback = std::function<void(int kind, int index, int count)>;

// Result codes of the conversions (0 success).
enum : int {
  XDWRC_OK = 0,
  XDWRC_SOURCE = 1,         // the source cannot be opened
  XDWRC_PAGE_FILE = 9,      // a page file cannot be made or appended
  XDWRC_LIBRARY_FIRST = 10, // 10..30: library failures (MapXdwErrorCode)
  XDWRC_DAMAGED = 16,       // the document, or a page of it, is damaged (bad format)
  XDWRC_IN_USE = 19,
  XDWRC_ENCRYPTED = 23,
  XDWRC_UNEXPECTED = 29,
  XDWRC_LIBRARY_LAST = 30,
  XDWRC_TOO_MANY_PAGES = 31,
  XDWRC_SCALE = 32,
  XDWRC_PAGE_NOT_USABLE = 33,
  XDWRC_UNUSABLE_IMAGE = 34,
  XDWRC_PAGE_TOO_LARGE = 35,
  XDWRC_OVER_1GB = 36,
  XDWRC_NO_TEMP_SPACE = 37,
};

// Per-page scaling decided by the check pass: 16 bytes.
struct resizeinfoRec {
  int32_t resize;      // 0/1
  int32_t width;       // pixels
  int32_t height;      // pixels
  int32_t resolution;  // dots per inch (400 when the page records none)
};
static_assert(sizeof(resizeinfoRec) == 16);

class CXDWDecoder {
 public:
  // Loads the library (the system folder, then the installation folder, then the plain name
  // through the normal search order), resolves its functions and probes its version.
  CXDWDecoder();
  virtual ~CXDWDecoder();
  CXDWDecoder(const CXDWDecoder&) = delete;
  CXDWDecoder& operator=(const CXDWDecoder&) = delete;

  // True when the library was loaded.
  bool IsLoaded() const;

  // The caller's own hold (may be null; it must outlive the converter's use of it). A
  // document or a target that this hold covers is read and written as the holder's own;
  // any other owner's hold still makes a file in use, as without it.
  void SetOwnHold(const CShareLock* hold);

  // Deletes every file listed in m_pageFiles, then in m_tempFiles, and empties both lists.
  void DeleteTempFiles();

  // Converts a TIFF (single or multi-page) or JPEG `source` into the XDW document `target`;
  // an existing target receives the pages behind its own. For a JPEG source, `source` is set
  // to the intermediate TIFF (in the temporary work folder), which is removed again before the
  // call returns. `progress` may be null. Returns a result code.
  int ConvertImageToXdw(const XdwProgressCallback& callback, IProgressControl* progress, QString& source,
                        const QString& target);

  // Writes every page of the XDW document `source` into the TIFF `target`. An existing target
  // is replaced only once the whole TIFF was written. Returns a result code.
  int ConvertXdwToTiff(const QString& target, const XdwProgressCallback& callback, const QString& source);

  // Fills the 40-byte document information record (`record`, its size field set by the
  // caller) of the document at `path`. `encrypted` is 1 when the open failed because the
  // document is encrypted. 1 when the document could be opened, else 0.
  int GetDocumentInformation(void* record, int* encrypted, const QString& path);
  // Fills the 32-byte page information record of the 1-based `page`. 1 when it was read.
  int GetPageInformation(void* record, const QString& path, int page);

  // Capability flags, set once at construction.
  int m_bLargePaper = 0;   // version 7 or later and the compatibility setting off
  int m_bShortOption = 0;  // exactly version 7.0: creation options of 36 bytes
  int m_bMultiImage = 0;   // the library makes one page from several image files

  QStringList m_pageFiles;
  QStringList m_tempFiles;

  // Tests only: the library file to load instead of the usual places (an empty path stands for
  // a missing library); a null string returns to the usual places. Process-wide.
  static void SetLibraryPathForTests(const QString& path);
  // Tests only: how many times an open of a document in use is tried before giving up
  // (0 restores the default).
  static void SetInUseRetriesForTests(int tries);

 private:
  struct Impl;
  Impl* d;
};

// The converter's result code for a failure code of the library; 29 (unexpected failure) for
// a code that is not in the table, so that no failure is taken for success.
int MapXdwErrorCode(int32_t libraryCode);

// The message of a result code from 21 to 37; 0 for other codes.
int XdwErrorMessageId(int code);
// Shows the message of a result code from 21 to 37 (error icon); other codes show nothing.
void ShowXdwErrorMessage(int code);

// The page count of the XDW document at `path`, read through a converter of its own; `own` as
// for SetOwnHold. -1 when the document cannot be read (no library, in use by another owner,
// not a document).
int XdwDocumentPageCount(const QString& path, const CShareLock* own = nullptr);

// The start-up probe: the library's version text and whether it makes one page from several
// image files (the flag of a probe converter); nullopt when no library loads or it gives no
// version text. The application decides XDW availability from these two.
std::optional<std::pair<QString, bool>> ReadXdwLibraryVersion();

}  // namespace XDWCONVERTER
