#pragma once
// Growing a multi-page TIFF by pages without rewriting it: the new pages' strips and
// directories are written at the end of the file and the last directory of the file is then
// linked to them, so adding a page costs one page whatever the file's length. Strips are
// copied as they are stored (the page keeps its compression).
//
// A failure cuts the file back to its old length and clears the link again: the target is
// then byte for byte what it was.

#include <QString>

// How an append reaches the disk.
enum class TiffAppendSync {
  // Not at all: the target is a file being built, put on the disk as a whole before it
  // takes its name.
  None,
  // The target is a file others rely on: the new pages are on the disk before the old last
  // directory links to them, and the link is on the disk when the append returns. A power cut
  // leaves the file with its old pages or with all of them.
  Durable,
};

// Appends every page of the TIFF `source` behind the pages of the classic (not BigTIFF) TIFF
// `target`. 1 done; 0 failed (target unchanged), also when either file is not a TIFF of
// that kind or a sync failed.
int AppendTiffPagesInPlace(const QString& target, const QString& source, TiffAppendSync sync = TiffAppendSync::None);

// Tests only: the append fails after this many pages were added (negative: off).
void SetTiffAppendFaultForTests(int pagesBeforeFailure);
