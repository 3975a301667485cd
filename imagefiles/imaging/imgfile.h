#pragma once
// File calls of the imaging layer: information, loading and saving pages, converting files,
// and page work on multi-page files. TIFF pages are read and written one strip at a time;
// whole files are never read into memory. A file that is changed (a page replaced, inserted
// or deleted) is rebuilt beside itself and renamed into place, so a failure leaves it whole.

#include "imagefiles/imaging/imgbitmap.h"
#include "imagefiles/imaging/imgtypes.h"

#include <QString>
#include <functional>

namespace imaging {

// Called with the row number as rows are loaded or saved; returning anything but 1 stops the
// call with IMG_ERR_ABORTED.
using RowCallback = std::function<int(uint32_t row)>;

// Load flags are accepted as the callers pass them (0x43, retry 0xC3); the layer needs none.

// Save option flags.
enum : uint32_t {
  SAVE_GRAY = 0x40,            // an 8-bit grey page is written as grey samples, not a palette
  SAVE_REPLACE_PAGE = 0x400,   // the page replaces page `page` of an existing file
  SAVE_MOTOROLA = 0x40000,     // big-endian TIFF
  SAVE_PAGE_AT = 0x1000000,    // page 1 writes a fresh file; page n > 1 is inserted as page n
  SAVE_INSERT_PAGE = 0x4000000,  // the page is inserted as page n (appended past the end)
  // With SAVE_PAGE_AT or SAVE_INSERT_PAGE into an existing TIFF: the caller keeps count and
  // knows page n comes after the file's last page, so the page goes to the end without the
  // file's pages being counted again (a long file costs no more per page than a short one).
  SAVE_AT_END = 0x8000000,
  // With SAVE_AT_END: the target is a work file being built, which goes on the disk as a whole
  // when its content takes the name it is written for; the appended page is not synced on its
  // own.
  SAVE_WORK_FILE = 0x10000000,
  // The target is a name only this run relies on: a file in the process's own work folder, or
  // a hidden replacement that the caller publishes (syncs and renames) in turn. It takes its
  // name without a sync, so that the bytes and the folder are synced once, by the caller.
  SAVE_SCRATCH = 0x20000000,
};
// Save flag argument of ImgSaveFile.
enum : int { SAVEFLAG_GRAY = 8 };

struct SAVEOPTIONS {
  int page = 1;          // from 1
  uint32_t flags = 0;    // SAVE_*
};

// Information on `page` (from 1) of a file; with `page` 0 on the first page together with the
// page count. IMG_ERR_FILE_OPEN for a missing file, IMG_ERR_FORMAT for an unknown format or
// page, IMG_ERR_PDF_ENCRYPTED for an encrypted PDF. Sizes and resolutions are those of the page
// as shown (a TIFF page's Orientation applied), as ImgLoadFile gives it.
int ImgFileInfo(const QString& path, FILEINFO& info, int page = 0);

// Loads page `page` (from 1) into `bitmap` (freed first) at `bitsPerPixel` (0: as stored;
// 1, 8 or 24: converted). Grey pages load as 8 bits with the grey ramp, palette pages with
// their palette, 1-bit pages packed with a set bit black. The bitmap holds the page as shown:
// a TIFF page's Orientation is applied (see orientation.h) and its view perspective is 1.
// `rows` is told of the rows of the page as shown (for a page stored in another orientation,
// once all of it is read).
int ImgLoadFile(const QString& path, CImgBitmap& bitmap, int bitsPerPixel, int loadFlags, const RowCallback& rows,
                int page);
// Reads every row of page `page` (from 1) of a TIFF or JPEG file without keeping them:
// IMG_SUCCESS when the file holds the whole page, else the code of the failure.
int ImgCheckPage(const QString& path, int page);

// Loads a page as shown reduced to fit `width` x `height` (keeping its proportions) for thumbnails;
// 1-bit pages keep every black pixel; deeper pages are averaged over every pixel with
// `highRes`, else sampled (one pixel of each reduced block). The result is 8 or 24 bits.
int ImgLoadScaled(const QString& path, CImgBitmap& bitmap, uint32_t width, uint32_t height, int page,
                  bool highRes = true);

// Saves `bitmap` as `format` at `bitsPerPixel` (0: as held). JPEG `qfactor`: 2 (best) to 255.
// `saveFlag` SAVEFLAG_GRAY writes an 8-bit page as grey samples. A PDF format needs the PDF
// writer: the page goes through a TIFF of the matching compression.
int ImgSaveFile(const QString& path, const CImgBitmap& bitmap, int format, int bitsPerPixel, int qfactor, int saveFlag,
                const RowCallback& rows, const SAVEOPTIONS& options);

// Converts `source` (page `loadPage`, 0 = every page) into `target` with `format`.
int ImgConvertFile(const QString& source, const QString& target, int format, int bitsPerPixel, int qfactor,
                   int loadPage, const SAVEOPTIONS& options);

// Removes page `page` (from 1) of a multi-page TIFF. A file's only page cannot be removed.
int ImgDeletePage(const QString& path, int page);
// Appends every page of `source` (TIFF) behind the pages of `target` (created when missing),
// each as it is stored.
int ImgCopyPages(const QString& source, const QString& target);

// Writes every page of the TIFF `source` into the TIFF `target` (which may be `source`), in
// order, each in the format `formatOf` (bits per pixel, red-black) names for it, 8-bit grey
// pages as grey. A page stored in that format already is copied as it is stored; any other is
// loaded and encoded again. The target is built beside itself and replaces it only when every
// page was written, so a failure leaves it as it was. `flags` takes SAVE_MOTOROLA; `rows` is
// told of the rows of the pages encoded; `qfactor` as for ImgSaveFile. An IMG_* code.
int ImgRewriteTiff(const QString& source, const QString& target, const std::function<int(int bitsPerPixel, bool redBlack)>& formatOf,
                   int qfactor, uint32_t flags, const RowCallback& rows);

// The JPEG quality (1..100) of an SDK quality factor (2 best .. 255 smallest).
int QualityOfFactor(int qfactor);

}  // namespace imaging
