// PNG feed sheets through libpng, a row at a time (an interlaced image can only be read whole).
// 1-bit black-and-white images stay packed; transparency is laid over white paper.

#include "standins/scannerdriver/sheetfile.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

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
    m_have = UINT32_MAX;
    if (m_interlaced) {
      if (!m_whole && !(Restart(m_next != 0) && ReadWhole())) return nullptr;
      Convert(m_whole.get() + size_t(y) * m_lineBytes);
    } else {
      // Rows come only forwards: a row above the last one reads the file again from its start.
      if (!Restart(y < m_next) || !ReadRowsTo(y)) return Damaged();
      Convert(m_line.data());
    }
    m_have = y;
    return m_row.data();
  }

 private:
  static void OnError(png_structp png, png_const_charp text) {
    auto* self = static_cast<CPngSheet*>(png_get_error_ptr(png));
    try {
      if (self->m_error.empty()) self->m_error = text;
    } catch (...) {
      // No exception may pass through libpng: the message is lost, the failure is not.
    }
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
    if (!sheetfile::FitsScanner(w, h, &m_error)) return false;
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
    if (m_interlaced && uint64_t(m_lineBytes) * m_height > sheetfile::kMaxPageBytes) {
      m_error = "the interlaced page is too large to be read whole";
      return false;
    }
    m_line.resize(m_lineBytes);
    m_next = 0;
    return true;
  }

  // Reads the file again from its start when asked to or when an earlier failure closed it.
  bool Restart(bool again) {
    if (m_png && !again) return true;
    Close();
    if (Start()) return true;
    Close();
    return false;
  }

  // libpng leaves a read by a long jump: the functions that call it hold nothing that needs
  // destroying, and after a failure the reader is closed and started afresh when asked again.
  bool ReadRowsTo(uint32_t y) {
    if (setjmp(png_jmpbuf(m_png))) return false;
    for (; m_next <= y; ++m_next) png_read_row(m_png, m_line.data(), nullptr);
    return true;
  }

  // An interlaced image comes whole: its rows are kept for the page.
  bool ReadWhole() {
    const size_t bytes = m_lineBytes * m_height;  // bounded when the file was opened
    m_whole.reset(new (std::nothrow) uint8_t[bytes]);
    if (!m_whole) {
      m_error = "out of memory";
      return false;
    }
    m_rows.resize(m_height);
    for (uint32_t r = 0; r < m_height; ++r) m_rows[r] = m_whole.get() + size_t(r) * m_lineBytes;
    const bool read = ReadImage();
    m_rows = {};
    if (!read) {
      m_whole.reset();
      Close();
    }
    return read;
  }
  bool ReadImage() {
    if (setjmp(png_jmpbuf(m_png))) return false;
    png_read_image(m_png, m_rows.data());
    m_next = m_height;
    return true;
  }

  const uint8_t* Damaged() {
    Close();
    return nullptr;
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
  std::vector<uint8_t> m_line, m_row;
  std::unique_ptr<uint8_t[]> m_whole;
  std::vector<png_bytep> m_rows;
  uint32_t m_next = 0;  // the row libpng gives next
  uint32_t m_have = UINT32_MAX;
};

}  // namespace

std::unique_ptr<CSheetFile> OpenPngSheet(const std::string& path, std::string* error) {
  auto sheet = std::make_unique<CPngSheet>(path);
  if (sheet->Open()) return sheet;
  if (error) *error = sheet->Error();
  return nullptr;
}
