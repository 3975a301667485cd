// JPEG feed sheets through libjpeg, decoded a row at a time as they are asked for. A progressive
// image is decoded whole by libjpeg, within the memory limit every page has.

#include "standins/scannerdriver/sheetfile.h"

#include "imagefiles/decodedamage.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

namespace {

class CJpegSheet : public CSheetFile {
 public:
  ~CJpegSheet() override {
    if (m_created) jpeg_destroy_decompress(&m_cinfo);
    if (m_file) std::fclose(m_file);
  }

  bool Open(const std::string& path) {
    m_file = std::fopen(path.c_str(), "rb");
    if (!m_file) {
      m_error = "cannot open the file";
      return false;
    }
    // Where libjpeg finds the data damaged (decodedamage) it would go on and make up the rest
    // of the page in grey: such a sheet is damaged.
    m_cinfo.err = decodedamage::InstallJpegErrors(m_err);
    if (setjmp(m_err.jump)) return Failed();
    jpeg_create_decompress(&m_cinfo);
    m_created = true;
    m_cinfo.mem->max_memory_to_use = long(sheetfile::kMaxPageBytes);
    if (!Start()) return false;
    m_width = m_cinfo.output_width;
    m_height = m_cinfo.output_height;
    m_pixels = m_cinfo.out_color_space == JCS_GRAYSCALE ? SheetPixels::Grey : SheetPixels::Rgb;
    if (m_cinfo.density_unit == 1 || m_cinfo.density_unit == 2) {
      const double factor = m_cinfo.density_unit == 2 ? 2.54 : 1.0;
      if (m_cinfo.X_density > 0 && m_cinfo.Y_density > 0) {
        m_xdpi = m_cinfo.X_density * factor;
        m_ydpi = m_cinfo.Y_density * factor;
      }
    }
    m_line.resize(size_t(m_width) * m_cinfo.output_components);
    m_row.resize(RowBytes());
    return true;
  }

  const uint8_t* Row(uint32_t y) override {
    if (y >= m_height) return nullptr;
    if (y == m_have) return m_row.data();
    // libjpeg leaves a failed read by a long jump: nothing here needs destroying, and the
    // decoder is started afresh on the next request.
    if (setjmp(m_err.jump)) {
      Failed();
      m_broken = true;
      m_have = UINT32_MAX;
      return nullptr;
    }
    if (m_broken || (m_have != UINT32_MAX && y < m_have)) {
      // Back to the top: the stream is decoded again from its start.
      jpeg_abort_decompress(&m_cinfo);
      std::rewind(m_file);
      m_have = UINT32_MAX;
      m_broken = true;
      if (!Start()) return nullptr;
      m_broken = false;
    }
    while (m_have == UINT32_MAX || m_have < y) {
      JSAMPROW line = m_line.data();
      if (jpeg_read_scanlines(&m_cinfo, &line, 1) != 1 || m_err.damage != 0) {
        m_error = "the JPEG data is damaged";
        m_broken = true;
        m_have = UINT32_MAX;
        return nullptr;
      }
      m_have = m_have == UINT32_MAX ? 0 : m_have + 1;
    }
    Convert();
    return m_row.data();
  }

 private:
  // Reads the header and starts decoding; jumps to the caller's setjmp on error.
  bool Start() {
    m_err.damage = 0;
    jpeg_stdio_src(&m_cinfo, m_file);
    jpeg_read_header(&m_cinfo, TRUE);
    if (!sheetfile::FitsScanner(m_cinfo.image_width, m_cinfo.image_height, &m_error)) return false;
    m_cmyk = m_cinfo.jpeg_color_space == JCS_CMYK || m_cinfo.jpeg_color_space == JCS_YCCK;
    if (m_cmyk) m_cinfo.out_color_space = JCS_CMYK;
    else if (m_cinfo.jpeg_color_space != JCS_GRAYSCALE) m_cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&m_cinfo);
    // A progressive image is decoded whole here.
    if (m_err.damage != 0) {
      m_error = "the JPEG data is damaged";
      return false;
    }
    return true;
  }

  void Convert() {
    if (!m_cmyk) {
      std::copy(m_line.begin(), m_line.begin() + m_row.size(), m_row.begin());
      return;
    }
    // Adobe's CMYK JPEGs store the inks inverted.
    const bool inverted = m_cinfo.saw_Adobe_marker;
    for (uint32_t x = 0; x < m_width; ++x) {
      const uint8_t* p = &m_line[4 * x];
      int c = p[0], m = p[1], ye = p[2], k = p[3];
      if (!inverted) c = 255 - c, m = 255 - m, ye = 255 - ye, k = 255 - k;
      m_row[3 * x] = uint8_t(c * k / 255);
      m_row[3 * x + 1] = uint8_t(m * k / 255);
      m_row[3 * x + 2] = uint8_t(ye * k / 255);
    }
  }

  bool Failed() {
    if (m_err.mgr.msg_code == JERR_NO_BACKING_STORE) {
      // libjpeg would need more than the memory limit to hold the whole image.
      m_error = "the progressive page is too large to be decoded whole";
      return false;
    }
    char text[JMSG_LENGTH_MAX] = {};
    m_err.mgr.format_message(reinterpret_cast<j_common_ptr>(&m_cinfo), text);
    m_error = text[0] ? text : "damaged JPEG";
    return false;
  }

  std::FILE* m_file = nullptr;
  jpeg_decompress_struct m_cinfo{};
  decodedamage::CJpegErrors m_err{};
  bool m_created = false;
  bool m_cmyk = false;
  bool m_broken = false;  // a read failed: the next one starts from the top
  std::vector<uint8_t> m_line, m_row;
  uint32_t m_have = UINT32_MAX;
};

}  // namespace

std::unique_ptr<CSheetFile> OpenJpegSheet(const std::string& path, std::string* error) {
  auto sheet = std::make_unique<CJpegSheet>();
  if (sheet->Open(path)) return sheet;
  if (error) *error = sheet->Error();
  return nullptr;
}
