#pragma once
// JPEG to TIFF: a baseline JPEG file becomes an uncompressed or PackBits TIFF with 8-bit grey
// or RGB samples, one row per strip, decoded by libjpeg one row at a time. Used for pages the
// scanner delivers as JPEG and for JPEG files of the file-name edit tool.

#include "platform/progress.h"

#include <QString>

class CJTConv {
 public:
  CJTConv() = default;
  virtual ~CJTConv() = default;

  enum { JT_OK = 0, JT_OPEN_FAILED = 1, JT_DECODE_FAILED = 5 };

  // True when the file can be read, is longer than 3 bytes, starts with FF D8 and ends with
  // FF D9.
  bool IsJpegFile(const QString& path) const;

  // Converts `source` into `target` (little-endian when `intelOrder`), with up to two progress
  // controls (may be null). JT_OK written; JT_OPEN_FAILED the source cannot be opened or the
  // target created; JT_DECODE_FAILED the JPEG cannot be decoded (a corrupt or CMYK file, data
  // that ends early or that the decoder reports as corrupt) or a row cannot be written. A failure leaves no target behind and never replaces an existing one.
  // Compression: PackBits unless the grey TIFF compression setting is 0.
  int JpegToTiff(const QString& source, const QString& target, int intelOrder, IProgressControl* bar1,
                 IProgressControl* bar2);
};
