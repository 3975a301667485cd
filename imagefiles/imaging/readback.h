#pragma once
// Internal: reading pages back row by row to learn whether their data holds them. Stored data
// that is copied without being decoded (strips taken as they are, a PDF's coded images) is
// judged only this way.

#include <QString>

namespace imaging::detail {

enum class ReadBack { Read, Damaged, Failed };

// Reads every row of pages 1..`pages` of the TIFF or JPEG `path` as the imaging layer reads
// them. Damaged: a page cannot be opened or its data runs out before the last row, does not
// decode, or decodes only with the decoder making up what is missing. Failed: the check itself
// could not be made (memory, the file).
ReadBack ReadBackPages(const QString& path, int pages);

}  // namespace imaging::detail
