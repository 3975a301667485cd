#pragma once
// XDW documents written byte by byte, as our XDW library's writer lays them out, for tests that
// need a document the writer would never make: a page claiming more than it holds, a page
// whose image does not decode, a count of pages far beyond a converter's limit.
//
// The container: "PXDWDOC1", the page count (32 bits), then per page ten 32-bit fields, the
// page's image after its 64-bit length and the red plane after its own (all little-endian).

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>

#include "standins/xdw/xdwapi.h"

namespace xdwcontainer {

inline void PutLe(QByteArray& out, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

inline QByteArray Head(uint32_t pages) {
  QByteArray out("PXDWDOC1");
  PutLe(out, pages, 4);
  return out;
}

// A page made from an image file of `width` x `height` pixels of `depth` bits at 200 dpi; a
// layered red-black page when it has a red plane.
struct Record {
  int32_t width, height, depth;
  QByteArray image;
  QByteArray red;
};

// The ten fields of `r`: what precedes the image's length.
inline QByteArray Fields(const Record& r) {
  QByteArray out;
  const bool layered = !r.red.isEmpty();
  const int32_t compression = layered ? XDWCOMP_LAYERED : r.depth == 1 ? XDWCOMP_G4 : XDWCOMP_JPEG;
  const int32_t colour = layered ? XDWCOLOR_REDBLACK : r.depth == 1 ? XDWCOLOR_MONO : XDWCOLOR_FULL;
  for (int32_t f : {int32_t(XDWPAGE_FROM_IMAGE), int32_t(200), compression, colour, r.depth, r.width, r.height,
                    int32_t(100000), int32_t(40), int32_t(1)})
    PutLe(out, static_cast<uint32_t>(f), 4);
  return out;
}

// The whole record of `r`.
inline QByteArray RecordBytes(const Record& r) {
  QByteArray out = Fields(r);
  PutLe(out, static_cast<uint64_t>(r.image.size()), 8);
  out += r.image;
  PutLe(out, static_cast<uint64_t>(r.red.size()), 8);
  out += r.red;
  return out;
}

// Writes `head` as the file `path`, then makes the file `size` bytes long: what is added is a
// hole, which takes no room and reads as zeros.
inline bool WriteSparse(const QString& path, const QByteArray& head, qint64 size) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(head) == head.size() && f.resize(size);
}

}  // namespace xdwcontainer
