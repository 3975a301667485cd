// qz3conv SOURCE TARGET COMPRESSION QFACTOR
//
// Rewrites every page of the TIFF SOURCE into the TIFF TARGET with the compression COMPRESSION:
// "NONE", "PB" (PackBits), "LZW" or "JPEG". QFACTOR is the imaging layer's JPEG quality factor,
// which grows as the quality falls (10 is the best quality, 100 the smallest file).
//
// Pages keep their size, depth, colours and resolution. JPEG applies to grey and colour pages
// only: each becomes one strip holding a complete JPEG stream (tables included), grey pages
// with 0 as black, colour pages as YCbCr; bilevel pages become Group 4 and palette pages
// PackBits. The target is written beside itself and renamed into place when complete, so it
// is never left half-written.
//
// Exit codes: 0 written; 1 not enough memory; 2 any other failure (arguments, unreadable
// source, a page that cannot be re-encoded, a write error).

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

enum class Word { None, PackBits, Lzw, Jpeg };

bool ParseWord(std::string w, Word& out) {
  for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (w == "NONE") out = Word::None;
  else if (w == "PB") out = Word::PackBits;
  else if (w == "LZW") out = Word::Lzw;
  else if (w == "JPEG") out = Word::Jpeg;
  else return false;
  return true;
}

// The libjpeg quality of a quality factor: the factors the program passes (100, 80, 60, 40, 10)
// stand for the stored qualities (10, 40, 60, 80, 100); others lie between them.
int JpegQuality(int factor) {
  static const int kFactor[] = {10, 40, 60, 80, 100};
  static const int kQuality[] = {100, 80, 60, 40, 10};
  factor = std::clamp(factor, 10, 100);
  for (int i = 0; i + 1 < 5; ++i)
    if (factor <= kFactor[i + 1])
      return kQuality[i] + (kQuality[i + 1] - kQuality[i]) * (factor - kFactor[i]) / (kFactor[i + 1] - kFactor[i]);
  return 10;
}

void Quiet(const char*, const char*, va_list) {}

bool CopyPage(TIFF* in, TIFF* out, Word word, int quality) {
  uint32_t w = 0, h = 0;
  uint16_t bps = 1, spp = 1, photo = PHOTOMETRIC_MINISWHITE, planar = PLANARCONFIG_CONTIG, comp = 1;
  if (!TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(in, TIFFTAG_IMAGELENGTH, &h) || w == 0 || h == 0)
    return false;
  TIFFGetFieldDefaulted(in, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(in, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(in, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &comp);
  TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &photo);
  if (TIFFIsTiled(in) || (planar != PLANARCONFIG_CONTIG && spp > 1)) return false;
  if (photo == PHOTOMETRIC_YCBCR) {
    if (comp != COMPRESSION_JPEG) return false;
    TIFFSetField(in, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    photo = PHOTOMETRIC_RGB;
  }
  const bool bilevel = bps == 1 && spp == 1;
  const bool palette = photo == PHOTOMETRIC_PALETTE;
  const bool grey = bps == 8 && spp == 1 && (photo == PHOTOMETRIC_MINISBLACK || photo == PHOTOMETRIC_MINISWHITE);
  const bool rgb = bps == 8 && spp == 3 && photo == PHOTOMETRIC_RGB;
  if (!bilevel && !palette && !grey && !rgb) return false;

  bool invert = false;
  uint16_t outComp = word == Word::None ? COMPRESSION_NONE : word == Word::PackBits ? COMPRESSION_PACKBITS
                                                                                   : COMPRESSION_LZW;
  uint16_t outPhoto = photo;
  if (word == Word::Jpeg) {
    if (bilevel) {
      outComp = COMPRESSION_CCITTFAX4;
      outPhoto = PHOTOMETRIC_MINISWHITE;
      invert = photo == PHOTOMETRIC_MINISBLACK;
    } else if (palette) {
      outComp = COMPRESSION_PACKBITS;
    } else {
      if (w > 65535 || h > 65535) return false;  // beyond what one JPEG stream can hold
      outComp = COMPRESSION_JPEG;
      if (grey) {
        outPhoto = PHOTOMETRIC_MINISBLACK;
        invert = photo == PHOTOMETRIC_MINISWHITE;
      } else {
        outPhoto = PHOTOMETRIC_YCBCR;
      }
    }
  }
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, bps);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(out, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(out, TIFFTAG_COMPRESSION, outComp);
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, outPhoto);
  float xr = 0, yr = 0;
  uint16_t unit = 0;
  if (TIFFGetField(in, TIFFTAG_XRESOLUTION, &xr)) TIFFSetField(out, TIFFTAG_XRESOLUTION, xr);
  if (TIFFGetField(in, TIFFTAG_YRESOLUTION, &yr)) TIFFSetField(out, TIFFTAG_YRESOLUTION, yr);
  if (TIFFGetField(in, TIFFTAG_RESOLUTIONUNIT, &unit)) TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, unit);
  if (palette) {
    uint16_t *r, *g, *b;
    if (!TIFFGetField(in, TIFFTAG_COLORMAP, &r, &g, &b)) return false;
    TIFFSetField(out, TIFFTAG_COLORMAP, r, g, b);
  }
  if (outComp == COMPRESSION_LZW && spp == 3) TIFFSetField(out, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  if (outComp == COMPRESSION_JPEG) {
    TIFFSetField(out, TIFFTAG_JPEGQUALITY, quality);
    TIFFSetField(out, TIFFTAG_JPEGTABLESMODE, 0);  // every strip a complete JPEG stream
    if (outPhoto == PHOTOMETRIC_YCBCR) TIFFSetField(out, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, h);  // one strip per page

  std::vector<unsigned char> row(static_cast<size_t>(TIFFScanlineSize(in)));
  for (uint32_t y = 0; y < h; ++y) {
    if (TIFFReadScanline(in, row.data(), y, 0) < 0) return false;
    if (invert)
      for (unsigned char& c : row) c = static_cast<unsigned char>(~c);
    if (TIFFWriteScanline(out, row.data(), y, 0) < 0) return false;
  }
  return TIFFWriteDirectory(out) == 1;
}

int Run(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: qz3conv SOURCE TARGET NONE|PB|LZW|JPEG QFACTOR\n");
    return 2;
  }
  Word word;
  char* end = nullptr;
  const long factor = std::strtol(argv[4], &end, 10);
  if (!ParseWord(argv[3], word) || end == argv[4] || *end != '\0') return 2;
  TIFFSetWarningHandler(Quiet);
  TIFF* in = TIFFOpen(argv[1], "r");
  if (!in) return 2;
  const std::string target = argv[2];
  // A short name in the target's folder: the target's own name may use all 255 bytes.
  const size_t slash = target.rfind('/');
  std::string temp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".qz3conv.XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    TIFFClose(in);
    return 2;
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);  // an output file, not a private one
  ::close(fd);
  TIFF* out = TIFFOpen(temp.c_str(), "w");
  bool ok = out != nullptr;
  try {
    do {
      ok = ok && CopyPage(in, out, word, JpegQuality(static_cast<int>(factor)));
    } while (ok && TIFFReadDirectory(in));
  } catch (const std::bad_alloc&) {
    if (out) TIFFClose(out);
    TIFFClose(in);
    ::unlink(temp.c_str());
    return 1;
  }
  if (out) TIFFClose(out);
  TIFFClose(in);
  if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }
