#pragma once
// The image operations that the LPR sender needs before it hands a file to the client: page
// count, single-page extraction, the JPEG and PackBits checks, the PackBits re-encoding and
// the red-black colour-map repair. Paths in, success out; nothing is shown to the operator.

#include <QString>

namespace lprimaging {

// Number of pages (0 when the file cannot be read as an image).
int PageCount(const QString& path);
// True when the file is a JPEG image.
bool IsJpeg(const QString& path);
// True when every page of the TIFF is PackBits-compressed.
bool IsPackBitsTiff(const QString& path);
// Writes page `page` (1-based) of `source` as a new single-page TIFF `target`.
bool ExtractPage(int page, const QString& source, const QString& target);
// Writes every page of `source` into a new PackBits TIFF `target`.
bool ConvertToPackBits(const QString& source, const QString& target, int jpegQuality);
// Gives every 8-bit palette page the canonical red-black colour map; other files stay as
// they are.
void NormalizeRedBlackColorMap(const QString& path);

}  // namespace lprimaging
