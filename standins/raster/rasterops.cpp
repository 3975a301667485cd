#include "standins/raster/rasterops.h"

#include "imagefiles/decodedamage.h"
#include "platform/madeitems.h"
#include "platform/safefile.h"
#include "settings/datafolders.h"

#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>
#include <cstdlib>
#include <tiffio.h>

namespace rasterops {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Below this ratio of best to worst line-sum score a page shows no line structure worth
// trusting (blank pages, photographs); its skew is reported as none.
constexpr float kMinSkewConfidence = 2.0f;

// The reductions for the sweep and the fine search, by resolution: the search works near
// 150 dpi and the sweep at half that, which keeps long text lines and rules intact while the
// work stays small on A0 pages.
void SkewReductions(int resolution, int* sweep, int* search) {
  if (resolution <= 200) {
    *sweep = 2;
    *search = 1;
  } else if (resolution <= 450) {
    *sweep = 4;
    *search = 2;
  } else {
    *sweep = 8;
    *search = 4;
  }
}

// A 1-bit view of `pix` (a clone when it already is one).
PixPtr BinaryCopy(PIX* pix) {
  if (pixGetDepth(pix) == 1) return PixPtr(pixClone(pix));
  return PixPtr(pixConvertTo1(pix, 128));
}

}  // namespace

namespace {

// Whether the file starts as a TIFF does.
bool IsTiffFile(const std::string& path) {
  FILE* probe = std::fopen(path.c_str(), "rb");
  if (!probe) return false;
  char magic[4] = {};
  const bool tiff = std::fread(magic, 1, 4, probe) == 4 &&
                    ((magic[0] == 'I' && magic[1] == 'I') || (magic[0] == 'M' && magic[1] == 'M'));
  std::fclose(probe);
  return tiff;
}

// The page a TIFF's first directory shows, read here rather than by Leptonica when the page is
// stored in another orientation than shown, or tiled, or in separate planes, or can only be
// decoded a whole strip at a time: Leptonica reads no tiles nor planes, reads by scanline and
// turns some orientations of colour pages wrongly. nullptr when the
// file is no TIFF or Leptonica reads the page as it is shown; *failed when it is one that
// cannot be read.
PixPtr LoadTurnedTiffPage(const std::string& path, bool* failed) {
  *failed = false;
  if (!IsTiffFile(path)) return nullptr;
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (!tif) return nullptr;
  uint16_t orientation = ORIENTATION_TOPLEFT, planar = PLANARCONFIG_CONTIG, spp = 1, bps = 1;
  uint32_t w = 0, h = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  if (orientation < 1 || orientation > 8) orientation = ORIENTATION_TOPLEFT;
  const bool ownReading = orientation != ORIENTATION_TOPLEFT || TIFFIsTiled(tif) ||
                          (planar == PLANARCONFIG_SEPARATE && spp > 1) || decodedamage::DecodesWholeStrips(tif);
  char message[1024];
  float xres = 0, yres = 0;
  PixPtr pix;
  if (ownReading) {
    *failed = true;
    if (w > 0 && h > 0 && uint64_t{w} * h <= (uint64_t{1} << 30) && TIFFRGBAImageOK(tif, message))
      pix.reset(pixCreate(int(w), int(h), 32));
    // Asked for in the page's own orientation, libtiff turns nothing: the rows come as stored.
    if (pix && TIFFReadRGBAImageOriented(tif, w, h, pixGetData(pix.get()), orientation, 0)) {
      *failed = false;
      // libtiff's pixels are A, B, G, R from the low byte; Leptonica's R, G, B, A from the high.
      l_uint32* data = pixGetData(pix.get());
      for (uint64_t i = 0, n = uint64_t{w} * h; i < n; ++i) {
        const uint32_t v = data[i];
        data[i] = (TIFFGetR(v) << 24) | (TIFFGetG(v) << 16) | (TIFFGetB(v) << 8);
      }
      uint16_t unit = RESUNIT_INCH;
      TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
      TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
      if (!TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres)) yres = xres;
      if (unit == RESUNIT_CENTIMETER) xres *= 2.54f, yres *= 2.54f;
    } else {
      pix.reset();
    }
  }
  TIFFClose(tif);
  if (!pix) return nullptr;
  // The TIFF meaning of the values: where stored row 0 and column 0 are shown.
  switch (orientation) {
    case 2: pixFlipLR(pix.get(), pix.get()); break;
    case 3: pixRotate180(pix.get(), pix.get()); break;
    case 4: pixFlipTB(pix.get(), pix.get()); break;
    case 5: pix.reset(pixRotate90(pix.get(), 1)); if (pix) pixFlipLR(pix.get(), pix.get()); break;
    case 6: pix.reset(pixRotate90(pix.get(), 1)); break;
    case 7: pix.reset(pixRotate90(pix.get(), 1)); if (pix) pixFlipTB(pix.get(), pix.get()); break;
    case 8: pix.reset(pixRotate90(pix.get(), -1)); break;
    default: break;
  }
  if (!pix) {
    *failed = true;
    return nullptr;
  }
  if (orientation >= 5) std::swap(xres, yres);
  pixSetResolution(pix.get(), int(xres + 0.5f), int(yres + 0.5f));
  // Bilevel and grey pages keep their kind.
  if (spp == 1 && bps == 1) return PixPtr(pixConvertTo1(pix.get(), 128));
  if (spp == 1) return PixPtr(pixConvertRGBToLuminance(pix.get()));
  return pix;
}

// Whether the data of a TIFF's first page holds the whole page: every row of its strips, or
// every tile, decodes without an error and without a decoder's warning that it made up what
// the data lacks (fax or JPEG data that ends early or is corrupt). Leptonica and libtiff's
// RGBA reader both accept such a page and fill in the rest, so it is decoded here first.
bool TiffPageIntact(const std::string& path) {
  uint64_t damage = 0;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return false;
  decodedamage::CountTiffDamage(options, &damage);
  TIFF* tif = TIFFOpenExt(path.c_str(), "r", options);
  TIFFOpenOptionsFree(options);
  if (!tif) return false;
  uint32_t height = 0;
  uint16_t compression = COMPRESSION_NONE, photometric = 0, planar = PLANARCONFIG_CONTIG, spp = 1;
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
  // Subsampled JPEG data is read row by row only as RGB.
  if (compression == COMPRESSION_JPEG && photometric == PHOTOMETRIC_YCBCR)
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  // Damage counts from here on, not what reading the directory met.
  damage = 0;
  bool intact = true;
  if (TIFFIsTiled(tif) || decodedamage::DecodesWholeStrips(tif)) {
    const bool tiles = TIFFIsTiled(tif);
    const tmsize_t size = tiles ? TIFFTileSize(tif) : TIFFStripSize(tif);
    std::vector<uint8_t> piece(size > 0 ? static_cast<size_t>(size) : 0);
    const uint32_t count = tiles ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    uint32_t rowsPerStrip = height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, std::max<uint32_t>(height, 1));
    const uint32_t stripsPerPlane = (height + rowsPerStrip - 1) / rowsPerStrip;
    intact = size > 0 && count > 0;
    for (uint32_t i = 0; i < count && intact; ++i) {
      if (tiles) {
        intact = TIFFReadEncodedTile(tif, i, piece.data(), size) == size;
      } else {
        // Each strip decodes to all its rows; a plane's last strip may hold fewer.
        const uint32_t first = i % stripsPerPlane * rowsPerStrip;
        intact = TIFFReadEncodedStrip(tif, i, piece.data(), size) == TIFFVStripSize(tif, std::min(rowsPerStrip, height - first));
      }
    }
  } else {
    const tmsize_t size = TIFFScanlineSize(tif);
    std::vector<uint8_t> row(size > 0 ? static_cast<size_t>(size) : 0);
    const uint16_t planes = planar == PLANARCONFIG_SEPARATE ? spp : 1;
    intact = size > 0 && height > 0;
    for (uint16_t plane = 0; plane < planes && intact; ++plane)
      for (uint32_t y = 0; y < height && intact; ++y) intact = TIFFReadScanline(tif, row.data(), y, plane) >= 0;
  }
  intact = intact && damage == 0;
  TIFFClose(tif);
  return intact;
}

}  // namespace

PixPtr LoadPage(const std::string& path, std::string* error) {
  // A page whose data ends early or is corrupt is refused, never worked on as filled in.
  if (IsTiffFile(path) && !TiffPageIntact(path)) {
    *error = "the page data of " + path + " is damaged";
    return nullptr;
  }
  bool failed = false;
  PixPtr pix = LoadTurnedTiffPage(path, &failed);
  if (!pix && !failed) pix.reset(pixRead(path.c_str()));
  if (!pix) *error = "cannot read the image " + path;
  return pix;
}

bool SavePage(PIX* pix, const std::string& path, std::string* error) {
  int format = getImpliedFileFormat(path.c_str());
  if (format == IFF_UNKNOWN || format == IFF_TIFF) format = pixGetDepth(pix) == 1 ? IFF_TIFF_G4 : IFF_TIFF_ZIP;
  if (pixGetDepth(pix) != 1 && format >= IFF_TIFF_RLE && format <= IFF_TIFF_G4) format = IFF_TIFF_ZIP;
  l_uint8* data = nullptr;
  size_t size = 0;
  if (pixWriteMem(&data, &size, pix, format) != 0 || !data) {
    *error = "cannot encode the image for " + path;
    return false;
  }
  // The replacement is written beside the page first. This control's own copy of the program's
  // records keeps that temporary in the ledger that the process which loaded the control keeps in
  // the program's data folder, where the program's start finds it after a kill of that process.
  SetMadeLedgerFolder(GetMadeLedgerFolder());
  QString why;
  const bool ok = WriteFileAtomically(QString::fromStdString(path),
                                      QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)), &why);
  std::free(data);
  if (!ok) *error = "cannot write " + path + ": " + why.toStdString();
  return ok;
}

int ResolutionOf(PIX* pix) {
  const int res = pixGetXRes(pix);
  return res > 0 ? res : kDefaultResolution;
}

bool EstimateSkew(PIX* pix, double* degrees, std::string* error) {
  PixPtr binary = BinaryCopy(pix);
  if (!binary) {
    *error = "cannot make a 1-bit copy for the skew estimation";
    return false;
  }
  *degrees = 0.0;
  l_int32 blank = 1;
  pixZero(binary.get(), &blank);
  if (blank) return true;
  int sweep = 4, search = 2;
  SkewReductions(ResolutionOf(pix), &sweep, &search);
  // Pages too small for the reductions are searched at full size.
  while (search > 1 && (pixGetWidth(pix) / sweep < 64 || pixGetHeight(pix) / sweep < 64)) {
    sweep /= 2;
    search /= 2;
  }
  l_float32 angle = 0, conf = 0;
  // Leptonica's angle is the clockwise turn that straightens the page, which is the
  // counter-clockwise turn of the content: the sign this function promises.
  if (pixFindSkewSweepAndSearch(binary.get(), &angle, &conf, sweep, search, 7.0f, 1.0f, 0.01f) != 0) {
    *error = "the skew estimation failed";
    return false;
  }
  if (conf >= kMinSkewConfidence) *degrees = angle;
  return true;
}

PixPtr RemoveSpeckles(PIX* pix, int maxPixels, std::string* error) {
  if (maxPixels < 1) return PixPtr(pixCopy(nullptr, pix));
  if (pixGetDepth(pix) == 1) {
    // Keeping what exceeds the size in either direction removes exactly the small components.
    PixPtr kept(pixSelectBySize(pix, maxPixels, maxPixels, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GT, nullptr));
    if (!kept) *error = "the speckle removal failed";
    return kept;
  }
  PixPtr flat(pixGetColormap(pix) ? pixRemoveColormap(pix, REMOVE_CMAP_BASED_ON_SRC) : pixCopy(nullptr, pix));
  if (flat && pixGetDepth(flat.get()) != 8 && pixGetDepth(flat.get()) != 32) flat.reset(pixConvertTo8(flat.get(), 0));
  PixPtr mask = flat ? BinaryCopy(flat.get()) : nullptr;
  PixPtr kept = mask ? PixPtr(pixSelectBySize(mask.get(), maxPixels, maxPixels, 8, L_SELECT_IF_EITHER,
                                              L_SELECT_IF_GT, nullptr))
                     : nullptr;
  if (!kept) {
    *error = "the speckle removal failed";
    return nullptr;
  }
  PixPtr small(pixXor(nullptr, mask.get(), kept.get()));
  const l_uint32 white = pixGetDepth(flat.get()) == 32 ? 0xffffff00u : 0xffu;
  if (!small || pixSetMasked(flat.get(), small.get(), white) != 0) {
    *error = "the speckle removal failed";
    return nullptr;
  }
  return flat;
}

PixPtr Rotate(PIX* pix, double degrees, std::string* error) {
  // Leptonica turns clockwise for a positive angle.
  const float radians = static_cast<float>(-degrees * kPi / 180.0);
  const l_int32 type = pixGetDepth(pix) == 1 ? L_ROTATE_SHEAR : L_ROTATE_AREA_MAP;
  PixPtr rotated(degrees == 0.0 ? pixCopy(nullptr, pix) : pixRotate(pix, radians, type, L_BRING_IN_WHITE, 0, 0));
  if (!rotated) *error = "the rotation failed";
  return rotated;
}

PixPtr Resize(PIX* pix, int width, int height, std::string* error) {
  if (width < 1 || height < 1) {
    *error = "the new image size is empty";
    return nullptr;
  }
  PixPtr scaled(pixScaleToSize(pix, width, height));
  if (!scaled) *error = "the resize failed";
  return scaled;
}

}  // namespace rasterops
