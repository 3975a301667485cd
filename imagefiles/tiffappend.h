#pragma once
// Growing a multi-page TIFF by pages without rewriting it: the new pages' strips and
// directories are written at the end of the file and the last directory of the file is then
// linked to them, so adding a page costs one page whatever the file's length. Strips are
// copied as they are stored (the page keeps its compression).
//
// A failure cuts the file back to its old length and clears the link again: the target is
// then byte for byte what it was.

#include <QString>

// Appends every page of the TIFF `source` behind the pages of the classic (not BigTIFF) TIFF
// `target`. 1 done; 0 failed (target unchanged), also when either file is not a TIFF of
// that kind.
int AppendTiffPagesInPlace(const QString& target, const QString& source);

// Tests only: the append fails after this many pages were added (negative: off).
void SetTiffAppendFaultForTests(int pagesBeforeFailure);
