// PNG feed sheets through libpng, a row at a time (an interlaced image can only be read whole).
// 1-bit black-and-white images stay packed; transparency is laid over white paper.

#include "standins/scannerdriver/sheetfile.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>

namespace {

class CPngSheet : public CSheetFile {
 public:
  explicit CPngSheet(std::string path) : m_path(std::move(path)) {}
  ~CPngSheet() override { Close(); }

  bool Open() {
    if (!Start()) return false;
    m_row.resize(RowBytes());
    return true;
  }

  const uint8_t* Row(uint32_t y) override {
    if (y >= m_height) return nullptr;
    if (y == m_have) return m_row.data();
    if (m_have != UINT32_MAX && y < m_have && !m_interlaced) {
      Close();
      m_have = UINT32_MAX;
      if (!Start()) return nullptr;
    }
    if (setjmp(png_jmpbuf(m_png))) return nullptr;
    if (m_interlaced) {
      if (m_whole.empty()) {
        m_whole.resize(m_lineBytes * m_height);
        std::vector<png_bytep> rows(m_height);
        for (uint32_t r = 0; r < m_height; ++r) rows[r] = m_whole.data() + size_t(r) * m_lineBytes;
        png_read_image(m_png, rows.data());
      }
      Convert(m_whole.data() + size_t(y) * m_lineBytes);
    } else {
      while (m_have == UINT32_MAX || m_have < y) {
        png_read_row(m_png, m_line.data(), nullptr);
        m_have = m_have == UINT32_MAX ? 0 : m_have + 1;
      }
      Convert(m_line.data());
    }
    m_have = y;
    return m_row.data();
  }

 private:
  static void OnError(png_structp png, png_const_charp text) {
    auto* self = static_cast<CPngSheet*>(png_get_error_ptr(png));
    if (self->m_error.empty()) self->m_error = text;
    png_longjmp(png, 1);
  }
  static void OnWarning(png_structp, png_const_charp) {}

  bool Start() {
    m_file = std::fopen(m_path.c_str(), "rb");
    if (!m_file) {
      m_error = "cannot open the file";
      return false;
    }
    m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, OnError, OnWarning);
    if (m_png) m_info = png_create_info_struct(m_png);
    if (!m_png || !m_info) {
      m_error = "out of memory";
      return false;
    }
    if (setjmp(png_jmpbuf(m_png))) return false;
    png_init_io(m_png, m_file);
    png_read_info(m_png, m_info);
    png_uint_32 w = 0, h = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(m_png, m_info, &w, &h, &depth, &colour, &interlace, nullptr, nullptr);
    m_width = w;
    m_height = h;
    m_interlaced = interlace != PNG_INTERLACE_NONE;
    png_uint_32 xppm = 0, yppm = 0;
    int unit = 0;
    if (png_get_pHYs(m_png, m_info, &xppm, &yppm, &unit) && unit == PNG_RESOLUTION_METER && xppm && yppm) {
      m_xdpi = xppm * 0.0254;
      m_ydpi = yppm * 0.0254;
    }
    const bool transparent = (colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(m_png, m_info, PNG_INFO_tRNS);
    m_bwPalette = false;
    if (colour == PNG_COLOR_TYPE_PALETTE && depth == 1 && !transparent) {
      png_colorp palette = nullptr;
      int entries = 0;
      png_get_PLTE(m_png, m_info, &palette, &entries);
      bool bw = entries == 2;
      for (int i = 0; bw && i < entries; ++i) {
        const png_color c = palette[i];
        bw = c.red == c.green && c.green == c.blue && (c.red == 0 || c.red == 255);
      }
      if (bw) {
        m_bwPalette = true;
        m_inkIndex = palette[0].red == 0 ? 0 : 1;
      }
    }
    if (m_bwPalette || (colour == PNG_COLOR_TYPE_GRAY && depth == 1 && !transparent)) {
      m_pixels = SheetPixels::Bilevel;
      if (!m_bwPalette) m_inkIndex = 0;  // grey 0 is black
    } else {
      if (depth == 16) png_set_strip_16(m_png);
      if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(m_png);
      if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(m_png);
      if (png_get_valid(m_png, m_info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(m_png);
      if (transparent) {
        png_color_16 white{};
        white.red = white.green = white.blue = white.gray = 0xFFFF;
        png_set_background(m_png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
      }
      m_pixels = (colour & PNG_COLOR_MASK_COLOR) ? SheetPixels::Rgb : SheetPixels::Grey;
    }
    if (m_interlaced) png_set_interlace_handling(m_png);
    png_read_update_info(m_png, m_info);
    m_lineBytes = png_get_rowbytes(m_png, m_info);
    m_channels = png_get_channels(m_png, m_info);
    m_line.resize(m_lineBytes);
    return true;
  }

  void Convert(const uint8_t* line) {
    uint8_t* out = m_row.data();
    if (m_pixels == SheetPixels::Bilevel) {
      const size_t n = m_row.size();
      // The set bit is ink when index 1 is black.
      if (m_inkIndex == 1) std::memcpy(out, line, n);
      else for (size_t i = 0; i < n; ++i) out[i] = uint8_t(~line[i]);
      return;
    }
    const int want = m_pixels == SheetPixels::Rgb ? 3 : 1;
    if (m_channels == want) {
      std::memcpy(out, line, m_row.size());
      return;
    }
    for (uint32_t x = 0; x < m_width; ++x) std::memcpy(out + size_t(x) * want, line + size_t(x) * m_channels, size_t(want));
  }

  void Close() {
    if (m_png) png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr);
    m_png = nullptr;
    m_info = nullptr;
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
  }

  std::string m_path;
  std::FILE* m_file = nullptr;
  png_structp m_png = nullptr;
  png_infop m_info = nullptr;
  bool m_interlaced = false, m_bwPalette = false;
  int m_inkIndex = 0, m_channels = 1;
  size_t m_lineBytes = 0;
  std::vector<uint8_t> m_line, m_row, m_whole;
  uint32_t m_have = UINT32_MAX;
};

}  // namespace

std::unique_ptr<CSheetFile> OpenPngSheet(const std::string& path, std::string* error) {
  auto sheet = std::make_unique<CPngSheet>(path);
  if (sheet->Open()) return sheet;
  if (error) *error = sheet->Error();
  return nullptr;
}
