#pragma once
// The imaging helper module: free functions over the imaging layer that scanning, the
// converters, the LPR sender and the viewers share. They take file paths and return 1 for
// success and 0 for failure unless said. Every bitmap loaded inside a function is freed before
// it returns; a target is replaced only by a complete file.
//
// Page kinds: bitonal (1 bit), grey (8 bits with an ordered grey palette), red-black (8 bits
// with any other palette; white 0, red 1, black 2 in this program's own files), colour (more
// than 8 bits).

#include "imagefiles/imaging/imgbitmap.h"
#include "imagefiles/tiffuty.h"
#include "platform/progress.h"

#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// ---- Palettes ----
// 256 entries: 0 white, 1 red, 2..255 black.
std::vector<imaging::RGBQUAD> CreateRedBlackPalette();
// 256 entries: entry i is (i, i, i).
std::vector<imaging::RGBQUAD> CreateGrayPalette();
// Finds white, red and black among palette entries 0..2 (a later match overriding an earlier
// one); starts from red 2, black 1, white 0. A bitmap that is not allocated leaves the outputs.
void GetRedBlackPaletteIndexes(const imaging::CImgBitmap& bitmap, int& red, int& black, int& white);
// The kind of a loaded page.
bool IsGrayPage(const imaging::CImgBitmap& bitmap);
bool IsRedBlackPage(const imaging::CImgBitmap& bitmap);

// ---- Information ----
// Page count (of a PDF: the pages of its page tree, image or not); 0 when the file cannot be read.
int GetImagePageCount(const QString& path);
// True when every row of every page of the TIFF or JPEG `path` reads whole: no page whose data
// ends early, does not decode, or decodes only with the decoder making up what is missing.
// For pages that are then copied as they are stored.
bool ImagePagesIntact(const QString& path);
// Page 1: width, height, horizontal resolution, bits per pixel, and the palette flag for an
// 8-bit page that loads as red-black.
int GetImagePageInfo(const QString& path, CTIFFUty::tiffinfoRec& info);
// Page 1's values; the palette flag is 1 for an 8-bit page of a format that is not JPEG.
int GetImageFileInfo(const QString& path, int& width, int& height, int& bitsPerPixel, int& resolution, int& isPalette);
int IsJpegImageFile(const QString& path);
// 1 when every page is a PackBits TIFF page.
int IsPackBitsTiff(const QString& path);

// ---- Loading and red-black planes ----
// Loads page 1 at 1 bit per pixel (`bitmap` freed first).
int LoadBitonalImage(const QString& path, imaging::CImgBitmap& bitmap);
// A red-black page without any red pixel becomes a 1-bit page in place; 0 for a page with red
// or of 1 bit.
int ReduceRedBlackToBitonal(imaging::CImgBitmap& bitmap);
// A 1-bit copy of the page as a Group 4 TIFF; with a non-empty rectangle, the rectangle is
// made white in the copy first.
int SaveBitonalTiff(const QString& path, const imaging::CImgBitmap& bitmap);
int SaveBitonalTiffInRect(const QRect& rect, const QString& path, const imaging::CImgBitmap& bitmap);
// The black plane (red made white) or the red plane (red black on white) of a red-black page
// as a 1-bit Group 4 TIFF.
int SaveBlackPlaneAsBitonalTiff(const imaging::CImgBitmap& bitmap, const QString& path);
int SaveRedPlaneAsBitonalTiff(const imaging::CImgBitmap& bitmap, const QString& path);
// Every page of `target` becomes an 8-bit red-black PackBits page, red where the matching page
// of the 1-bit `redPlane` file has a set bit. The target is replaced only once every page is
// merged.
int MergeRedPlaneIntoTiff(const QString& target, const QString& redPlane);

// ---- Converting, extracting, appending ----
// Every page of the source saved as the same page of the target (its format from the target's
// name and the compression settings). Shows message 2020 for a page that cannot be loaded and
// 1010 for a failed save. A source without pages gives 1 and writes nothing.
int ConvertImageFile(const QString& source, IProgressControl* progress, const QString& target);
// As ConvertImageFile without messages: -1 the source cannot be opened, -100 its information
// cannot be read, 0 a page failed, 1 done. `progress` goes over the pages (range 0..page
// count), not over each page's rows.
int ConvertImageFileChecked(const QString& source, IProgressControl* progress, const QString& target);
// The TIFF `source` written into the TIFF `target` (which may be the source) page for page as
// ConvertImageFile writes it, except that a page stored in the format the settings call for
// already is copied as it is stored instead of being decoded and encoded again. 1 done; 0
// failed, the target as it was.
int RewriteTiffFile(const QString& source, IProgressControl* progress, const QString& target);
// Every page of the source appended behind the target's pages. A red-black page cannot go into
// a .jpg target (0). An existing PDF target grows by an update at its end, every earlier object
// untouched and a failure leaving it as it was; one that cannot be updated that way (encrypted,
// damaged cross-reference data) is refused with kPdfNotUpdatable (pdfwriter.h, negative) and
// left byte for byte as it was. 1 done, 0 failed.
int AppendImagePages(IProgressControl* progress, const QString& source, const QString& target);
// As above for a caller that keeps count of the target's pages while it grows: `*targetPages`
// is the number of pages the existing target holds (negative: not known, the target is
// counted), and becomes the number it holds after a successful append (-1 after a failure or
// for a PDF target). A TIFF target's pages are then not counted for every call, so appending
// to a long target costs what appending to a short one does. A `workFile` target is a file
// being built that goes on the disk as a whole when it takes its name: the pages appended to
// it are not synced one by one.
int AppendImagePages(IProgressControl* progress, const QString& source, const QString& target, int* targetPages,
                     bool workFile = false);
// Page 1 of the source as a new last page of the target.
int AppendImageFileAsPage(const QString& target, const QString& source);
// Page 1 of every source, in order, as the pages of the new TIFF `target`, written in one pass
// with the file kept open, so a page costs the same however many came before it. The pages are
// those that starting the target with the first source and appending each further one with
// AppendImageFileAsPage would give; a TIFF page already stored as it would be written goes
// across as stored. `step` (may be empty) is told the 0-based index before each source. The
// target is replaced only once every page is in. 1 done; 0 failed, the target as it was.
int WriteImageFilesAsPages(const QStringList& sources, const QString& target, const std::function<void(int)>& step);
// Page `page` (from 1) of the source as page 1 of a new target.
int ExtractImagePage(int page, const QString& source, IProgressControl* progress, const QString& target);
// Page `page` as a JPEG file with the quality factor; a JPEG page is copied byte for byte.
int WritePageAsJpeg(const QString& source, const QString& target, int page, int qfactor);
// The source as a PackBits TIFF, in one conversion / page by page.
int ConvertFileToPackBitsTiff(const QString& source, const QString& target, int qfactor);
int ConvertToPackBitsTiff(const QString& source, IProgressControl* progress, const QString& target, int qfactor);
