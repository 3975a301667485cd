#pragma once
// Writing a TIFF as a PDF 1.3 file: one page per TIFF page, each page one image that fills it.
// Image data is never decoded here: the TIFF is first brought into a form a PDF can carry
// (Group 4 for bilevel pages, LZW or JPEG for deeper pages) in an intermediate TIFF, whose
// compressed strips are then copied into image streams with the matching filter. Every byte of
// the PDF is written here, lines ended by a carriage return.

#include <QString>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/progress.h"

class CAtomicFile;
class QFile;
typedef struct tiff TIFF;

// The writer's state of the page being written.
struct tiffPdfPageRec {
  TIFF* tif = nullptr;
  QString path;  // of the open file, whose strips are copied straight from it
  uint32_t pageCount = 0;
  uint32_t currentPage = 0;  // also the number in the page's image name
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bitsPerSample = 1;
  uint16_t samplesPerPixel = 1;
  uint16_t compression = 1;
  uint16_t photometric = 0;
  uint16_t predictor = 1;
  uint16_t fillOrder = 1;
  uint32_t t4Options = 0;
  float xResolution = 400;
  float yResolution = 400;
  bool color = false;
  bool indexed = false;
  // Grey data whose 0 is white and that the pre-conversion did not turn over: the image then
  // carries /Decode [1 0].
  bool greyMinIsWhite = false;
};

// The PDF being written: bytes go through a replacement file, or (for an update) onto the end
// of the file itself; positions are counted here.
struct tiffPdfOutput {
  CAtomicFile* file = nullptr;
  QFile* appendTo = nullptr;  // used when `file` is null
  uint64_t pos = 0;
  uint64_t failAt = UINT64_MAX;  // tests: writes that would pass this position fail
  unsigned long parent = 3;       // the page tree node the pages belong to: number ...
  int parentGen = 0;              // ... and generation
  unsigned long firstObject = 1;  // number of the first object written
  // Pages added under a tree node that gives its pages a crop box or a rotation say their own.
  bool ownCropAndRotate = false;
  std::vector<uint64_t> offsets;  // start of each object's number line, `firstObject` first
  bool Write(const void* data, uint64_t size);
  bool Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Records the start of object `num` and writes its number line.
  bool BeginObject(unsigned long num);
};

// Writes the PDF `pdfPath` from the TIFF `tiffPath`. `lzw`: deeper pages are re-encoded as LZW
// here (1) or as JPEG by the re-encoding program (0). Returns 1 when written; 0, -1, -2, -3, -4,
// -10 .. -17 or -100 on failure, with a text (at most 255 characters) in `errorText` where the
// failure has one. A failed conversion never replaces an existing `pdfPath`, and its
// intermediate file is always removed.
int convertTiffToPdf(const QString& pdfPath, IProgressControl* progress, QString* errorText, const QString& tiffPath,
                     int lzw);

// What appendTiffToPdf returns when `pdfPath` cannot be grown in place (not a PDF with sound
// cross-reference data, encrypted, no page tree it can extend); nothing was written.
constexpr int kPdfNotUpdatable = -200;

// Adds every page of the TIFF `tiffPath` behind the pages of the PDF `pdfPath` by an
// incremental update: the new pages' objects, the page tree's root with the new pages in its
// Kids (past its first 64 children, in groups of 64 pages under it, the last of which takes
// the next pages), a cross-reference section for just these objects and a trailer linked to
// the previous one are written at the end of the file, so a page costs one page whatever the
// file's length.
// A file whose newest cross-reference data is a stream gets a cross-reference stream. The
// earlier bytes are never touched, so every object of the file stays as it was. Results as convertTiffToPdf, plus kPdfNotUpdatable; on
// any failure the file is cut back to its old length, byte for byte what it was. The update is
// on the disk when the call returns 1. A process that dies part-way leaves a record in its work
// folder (settings/inplaceappend.h): the next start, or the next append by any process, cuts
// the file back to what it was before the update.
int appendTiffToPdf(const QString& pdfPath, IProgressControl* progress, QString* errorText, const QString& tiffPath,
                    int lzw);

// Tests only: appends fail once they have written this many bytes (negative: off).
void SetPdfAppendFaultForTests(qint64 bytes);

// True when every page of the TIFF `path` is a min-is-white Group 4 page in one strip: such a
// document goes into the PDF as it is stored.
bool IsGroup4Document(const QString& path);

int tiff_writePDFInfoObject(tiffPdfOutput& out);
int tiff_writePDFCatalogObject(tiffPdfOutput& out);
int tiff_writePDFPageObject(tiffPdfPageRec& page, tiffPdfOutput& out, unsigned long objNum);
int tiff_writePDFContentsObject(tiffPdfPageRec& page, tiffPdfOutput& out);
int tiff_writePDFProcsetObject(tiffPdfPageRec& page, tiffPdfOutput& out);
int tiff_writePDFXObject(tiffPdfPageRec& page, tiffPdfOutput& out, unsigned long objNum, uint64_t& start,
                         uint64_t& end);
int tiff_writePDFXObjectLength(uint64_t start, uint64_t end, tiffPdfOutput& out);
int tiff_writePDFColorSpaceObject(tiffPdfPageRec& page, tiffPdfOutput& out, unsigned long objNum);

// The arguments the re-encoding program is started with (after its path): source, target,
// compression word ("NONE", "PB", "LZW", "JPEG") and the JPEG quality factor.
QStringList Qz3ConvArguments(const QString& source, const QString& target, const QString& word, int qfactor);
// Runs the re-encoding program from the installation's tools folder and returns its exit code;
// -1 when it could not be started or did not end within its time.
int RunQz3Conv(const QString& source, const QString& target, const QString& word, int qfactor);
