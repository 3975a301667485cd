#pragma once
// libtiff plumbing shared by the TIFF utilities and the imaging layer: opening files in the
// configured byte order, owning handles, the program's own warning and error handlers, and
// temporary files beside a target that replace it by rename.

#include "platform/publish.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <tiffio.h>

namespace tiffsupport {

struct TiffCloser {
  void operator()(TIFF* tif) const {
    if (tif) TIFFClose(tif);
  }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

// Installs the program's libtiff warning and error handlers (once per process). They format
// "LIBTIFF Warning, %s %s.\n" / "LIBTIFF Error, %s %s.\n" and send the text to the debug log
// only (logging category "pellaro.libtiff"), never to the operator.
void InstallHandlers();

// Opens for reading; null when the file cannot be opened as a TIFF.
// `mapped` false reads through plain reads: for one pass over a huge page, so the page
// does not count in the process's memory.
TiffPtr OpenRead(const QString& path, bool mapped = true);
// OpenRead for a reader that must know when a strip's coded data ends before its rows or is
// corrupt (libtiff then makes the missing rows white, or grey for JPEG): each such damage
// (decodedamage::IsTiffDamageWarning) adds one to `*dataEnds`, which must outlive the handle.
// Unless `mapped`, the file is read rather than mapped: rows read one after another then take
// a strip's data a little at a time, so a page stored in one large strip does not add that
// strip to the memory in use.
TiffPtr OpenReadCountingDataEnds(const QString& path, uint64_t* dataEnds, bool mapped = false);
// Creates (truncates) for writing in the byte order of the settings (Intel unless
// m_bTiffByteOrderIntel is 0), or in the given order. Null on failure.
TiffPtr OpenWrite(const QString& path);
TiffPtr OpenWrite(const QString& path, bool littleEndian);

// The last formatted libtiff error of this thread (for messages and tests).
QString LastError();

// The pages of an open TIFF. A directory that the chain of directories points to but that
// cannot be read (a file cut short, a loop) counts as one more page, which then fails to
// open: a damaged multi-page file never passes for a shorter complete one.
int PageCount(TIFF* tif);
// TIFFNumberOfDirectories, which follows the whole chain of directories: the directories it
// passes are added to DirectoriesWalked.
int CountDirectories(TIFF* tif);
// How many directories the program has stepped through since it started to count pages or to
// reach a page by the chain (PageCount, CountDirectories, GoToDirectory's walks, the walks that
// find a file's directories or its last one). For tests and benchmarks: work that grows with
// a file's length shows here however fast the machine is.
uint64_t DirectoriesWalked();
void NoteDirectoriesWalked(uint64_t count);

// Makes directory `index` (from 0) of `tif` the current one, as TIFFSetDirectory does. libtiff
// finds a directory by walking the chain from the first one each time, so a pass over every
// page that way costs the square of the page count; here the directory after the current one
// is read from the current one's link instead, and only other directories are found by the
// walk. Same directories, same failures: a chain that ends or breaks fails where it did. For
// a handle whose last directory read succeeded (after a failed read, open the file again).
bool GoToDirectory(TIFF* tif, tdir_t index);

// Opens page `index` (from 0) of a TIFF for reading (not mapped), that page's directory read:
// as OpenReadCountingDataEnds followed by TIFFSetDirectory, without walking the chain of
// directories up to the page each time. The directories' offsets are kept per file (while it
// stays as it was) once one walk has found them; the page's directory is then read straight
// from its offset, so opening the pages of a long file one by one costs the same for its last
// page as for its first. Null when the file or the page cannot be read. `dataEnds` as for
// OpenReadCountingDataEnds, or null.
TiffPtr OpenReadPage(const QString& path, tdir_t index, uint64_t* dataEnds = nullptr);

// Creates a fresh empty file beside `target` (same folder, so a rename can replace the
// target) named "." + prefix + unique + suffix (hidden: a kill may leave it among the user's
// files), recorded for later starts (platform/madeitems.h). Empty on failure.
QString MakeTempBeside(const QString& target, const QString& prefix = QStringLiteral("qz6"),
                       const QString& suffix = QStringLiteral(".tif"));

// Publishes `temp` as `target` in one step (PublishFile), giving it the target's permission
// bits (or the umask default for a new file). Durable unless the target is a name only this
// run relies on: a file in the process's own temporary work folder (always so taken), or one
// the caller says is Scratch (a scanned page in the work folder, a hidden replacement that the
// caller publishes durably in turn: the bytes and the folder are then synced once, there).
// False when the name was not given or not put on the disk; `temp` is then removed when it
// is still there.
bool ReplaceWith(const QString& temp, const QString& target,
                 PublishDurability durability = PublishDurability::Durable);

// Writes the tags and the all-white rows of a blank 1-bit page (Group 4, min-is-white,
// 400 dpi, one strip) into the current directory of `tif`; the caller writes the directory.
// False when a row could not be written (the rows stop there).
bool WriteBlankPage(TIFF* tif, uint32_t width, uint32_t height);

// Copies the tag `tag` when set in `in`. Handles the tags the TIFF utilities copy.
void CopyTag(TIFF* in, TIFF* out, ttag_t tag);

// Pages are written as one strip; without this libtiff would hold the whole encoded strip in
// memory until the page ends. Call after the page's tags are set, before its first row: the
// encoded data then goes to the file in pieces of `bytes`.
void StreamStrips(TIFF* out, int64_t bytes = 1 << 20);

// The strip chopping of libtiff can make a huge single strip read in pieces; scanline size
// as 64 bits.
uint64_t ScanlineSize(TIFF* tif);

}  // namespace tiffsupport
