#include "imagefiles/jtconv.h"

#include "imagefiles/decodedamage.h"
#include "imagefiles/tiffsupport.h"
#include "platform/filesystemname.h"
#include "platform/madeitems.h"
#include "platform/regularfile.h"
#include "settings/appstate.h"

#include <QFile>
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
#include <vector>

namespace {

void SetBars(IProgressControl* a, IProgressControl* b, int pos) {
  if (a) a->SetPos(pos);
  if (b) b->SetPos(pos);
}

// The state a conversion owns; released on every path out of it.
struct Conversion {
  jpeg_decompress_struct cinfo{};
  // Fatal errors leave the decoder for the conversion's failure path (never back into
  // libjpeg); warnings of damaged data are counted.
  decodedamage::CJpegErrors err{};
  FILE* source = nullptr;
  bool created = false;
  tiffsupport::TiffPtr tif;
  QString temp;
  std::vector<uint8_t> row;

  ~Conversion() {
    tif.reset();
    if (!temp.isEmpty()) (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
    if (created) jpeg_destroy_decompress(&cinfo);
    if (source) std::fclose(source);
  }
};

// Runs the decoding steps that may end in a fatal libjpeg error. Returns JT_* and leaves
// nothing with a destructor between setjmp and the calls that can jump.
int Decode(Conversion& c, const QString& target, int intelOrder, uint16_t compression, IProgressControl* bar1,
           IProgressControl* bar2) {
  if (setjmp(c.err.jump)) return CJTConv::JT_DECODE_FAILED;
  jpeg_stdio_src(&c.cinfo, c.source);
  jpeg_read_header(&c.cinfo, TRUE);
  if (c.cinfo.jpeg_color_space != JCS_GRAYSCALE) c.cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&c.cinfo);
  const uint32_t width = c.cinfo.output_width, height = c.cinfo.output_height;
  const int components = c.cinfo.output_components;
  if (width == 0 || height == 0 || components == 0) return CJTConv::JT_DECODE_FAILED;

  c.temp = tiffsupport::MakeTempBeside(target);
  if (c.temp.isEmpty()) return CJTConv::JT_OPEN_FAILED;
  c.tif = tiffsupport::OpenWrite(c.temp, intelOrder != 0);
  if (!c.tif) return CJTConv::JT_OPEN_FAILED;

  double xres = 400, yres = 400;
  if (c.cinfo.density_unit == 1) {
    xres = c.cinfo.X_density;
    yres = c.cinfo.Y_density;
  } else if (c.cinfo.density_unit == 2) {
    xres = c.cinfo.X_density * 2.54;
    yres = c.cinfo.Y_density * 2.54;
  }
  if (xres <= 1 || xres > 600 || yres <= 1 || yres > 600) xres = yres = 400;

  TIFF* t = c.tif.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, components);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, components == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(xres));
  TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(yres));
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 1);
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);

  SetBars(bar1, bar2, 0);
  if (bar1) bar1->SetRange(0, static_cast<int>(height));
  if (bar2) bar2->SetRange(0, static_cast<int>(height));
  c.row.resize(static_cast<size_t>(width) * components);
  while (c.cinfo.output_scanline < height) {
    const JDIMENSION before = c.cinfo.output_scanline;
    JSAMPROW rows[1] = {c.row.data()};
    jpeg_read_scanlines(&c.cinfo, rows, 1);
    const JDIMENSION count = c.cinfo.output_scanline;
    if (count == 0 || count <= before) return CJTConv::JT_DECODE_FAILED;
    // Data that ends early or is corrupt only draws a warning, and the decoder makes up the
    // rest of the page: such a page is not converted.
    if (c.err.damage != 0) return CJTConv::JT_DECODE_FAILED;
    if (TIFFWriteScanline(t, c.row.data(), count - 1, 0) < 0) return CJTConv::JT_DECODE_FAILED;
    if (count % 1000 == 0) SetBars(bar1, bar2, static_cast<int>(count));
  }
  jpeg_finish_decompress(&c.cinfo);
  return CJTConv::JT_OK;
}

}  // namespace

bool CJTConv::IsJpegFile(const QString& path) const {
  QFile f(path);
  if (!OpenRegularFile(f, QIODevice::ReadOnly) || f.size() <= 3) return false;
  const QByteArray head = f.read(2);
  if (!f.seek(f.size() - 2)) return false;
  const QByteArray tail = f.read(2);
  return head == QByteArray("\xFF\xD8", 2) && tail == QByteArray("\xFF\xD9", 2);
}

int CJTConv::JpegToTiff(const QString& source, const QString& target, int intelOrder, IProgressControl* bar1,
                        IProgressControl* bar2) {
  const uint16_t compression = theAppState().m_nTiffCompressionGray != 0 ? COMPRESSION_PACKBITS : COMPRESSION_NONE;
  Conversion c;
  c.cinfo.err = decodedamage::InstallJpegErrors(c.err);
  jpeg_create_decompress(&c.cinfo);
  c.created = true;
  c.source = OpenRegularFileForReading(source);
  if (!c.source) return JT_OPEN_FAILED;
  const int rc = Decode(c, target, intelOrder, compression, bar1, bar2);
  SetBars(bar1, bar2, 0);
  if (rc != JT_OK) return rc;
  c.tif.reset();
  if (!tiffsupport::ReplaceWith(c.temp, target)) return JT_OPEN_FAILED;
  c.temp.clear();
  return JT_OK;
}
