// Opening a feed file by its first bytes, and the two small formats read here directly: BMP and
// PNM. Both are read a row at a time from the file.

#include "standins/scannerdriver/sheetfile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace sheetfile {

void UnpackSamples(const uint8_t* src, uint32_t count, int bits, bool bigEndian16, bool scale, uint8_t* out) {
  switch (bits) {
    case 8:
      std::memcpy(out, src, count);
      return;
    case 16:
      for (uint32_t i = 0; i < count; ++i) out[i] = bigEndian16 ? src[2 * i] : src[2 * i + 1];
      return;
    case 1:
    case 2:
    case 4: {
      const int perByte = 8 / bits;
      const uint8_t mask = uint8_t((1 << bits) - 1);
      const int stretch = scale ? 255 / mask : 1;
      for (uint32_t i = 0; i < count; ++i) {
        const int shift = 8 - bits * (1 + int(i % perByte));
        out[i] = uint8_t(((src[i / perByte] >> shift) & mask) * stretch);
      }
      return;
    }
    default:
      std::memset(out, 0, count);
  }
}

bool FitsScanner(uint64_t width, uint64_t height, std::string* error) {
  if (width <= kMaxSheetWidth && height <= kMaxSheetLength) return true;
  if (error) {
    *error = "the page declares " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels, more than the scanner takes";
  }
  return false;
}

}  // namespace sheetfile

namespace {

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

FilePtr OpenRead(const std::string& path) { return FilePtr(std::fopen(path.c_str(), "rb"), std::fclose); }

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// ---- BMP ---------------------------------------------------------------------------------------

class CBmpSheet : public CSheetFile {
 public:
  bool Open(const std::string& path) {
    m_file = OpenRead(path);
    if (!m_file) return Fail("cannot open the file");
    std::error_code failed;
    m_fileSize = std::filesystem::file_size(path, failed);
    if (failed) return Fail("cannot open the file");
    uint8_t head[14 + 124] = {};
    if (std::fread(head, 1, 14 + 4, m_file.get()) != 18) return Fail("the BMP header is cut short");
    const uint32_t dataOffset = Le32(head + 10);
    const uint32_t infoSize = Le32(head + 14);
    if (infoSize != 12 && (infoSize < 40 || infoSize > 124)) return Fail("unknown BMP header");
    if (std::fread(head + 18, 1, infoSize - 4, m_file.get()) != infoSize - 4) return Fail("the BMP header is cut short");
    int32_t width = 0, height = 0;
    uint32_t compression = 0, colours = 0;
    if (infoSize == 12) {
      width = Le16(head + 18);
      height = int16_t(Le16(head + 20));
      m_bpp = Le16(head + 24);
    } else {
      width = int32_t(Le32(head + 18));
      height = int32_t(Le32(head + 22));
      m_bpp = Le16(head + 28);
      compression = Le32(head + 30);
      const int32_t xppm = int32_t(Le32(head + 38)), yppm = int32_t(Le32(head + 42));
      if (xppm > 0 && yppm > 0) {
        m_xdpi = xppm * 0.0254;
        m_ydpi = yppm * 0.0254;
      }
      colours = Le32(head + 46);
    }
    if (width <= 0 || height == 0 || height == INT32_MIN) return Fail("bad BMP size");
    m_topDown = height < 0;
    m_width = uint32_t(width);
    m_height = uint32_t(height < 0 ? -height : height);
    if (!sheetfile::FitsScanner(m_width, m_height, &m_error)) return false;
    // Colour masks: BITFIELDS put them after a 40-byte header, larger headers hold them.
    if (compression == 3 || compression == 6) {
      if (m_bpp != 16 && m_bpp != 32) return Fail("bad BMP bit fields");
      uint8_t masks[12];
      if (infoSize >= 52) {
        std::memcpy(masks, head + 54, 12);
      } else if (std::fread(masks, 1, 12, m_file.get()) != 12) {
        return Fail("the BMP header is cut short");
      }
      for (int i = 0; i < 3; ++i) m_mask[i] = Le32(masks + 4 * i);
    } else if (compression == 1 || compression == 2) {
      // Run-length data fills the lines from the bottom up, in 8 or 4 bits a pixel.
      if (m_bpp != (compression == 1 ? 8 : 4) || m_topDown) return Fail("bad run-length BMP");
      m_rle = true;
    } else if (compression != 0) {
      return Fail("compressed BMP is not supported");
    } else if (m_bpp == 16) {
      m_mask[0] = 0x7C00, m_mask[1] = 0x03E0, m_mask[2] = 0x001F;
    } else if (m_bpp == 32) {
      m_mask[0] = 0xFF0000, m_mask[1] = 0xFF00, m_mask[2] = 0xFF;
    }
    if (m_bpp == 1 || m_bpp == 4 || m_bpp == 8) {
      const uint32_t entries = colours ? std::min<uint32_t>(colours, 1u << m_bpp) : 1u << m_bpp;
      const int entrySize = infoSize == 12 ? 3 : 4;
      if (std::fseek(m_file.get(), long(14 + infoSize), SEEK_SET) != 0) return Fail("cut short");
      // One entry more: the paper, under pixels that run-length data skips.
      m_palette.assign((size_t(1) << m_bpp) + 1, {0, 0, 0});
      m_palette.back() = {255, 255, 255};
      for (uint32_t i = 0; i < entries; ++i) {
        uint8_t e[4];
        if (std::fread(e, 1, size_t(entrySize), m_file.get()) != size_t(entrySize)) return Fail("the BMP palette is cut short");
        m_palette[i] = {e[2], e[1], e[0]};
      }
      bool grey = true, bw = true;
      for (const auto& c : m_palette) {
        grey = grey && c[0] == c[1] && c[1] == c[2];
        bw = bw && grey && (c[0] == 0 || c[0] == 255);
      }
      m_pixels = (m_bpp == 1 && bw) ? SheetPixels::Bilevel : grey ? SheetPixels::Grey : SheetPixels::Rgb;
    } else if (m_bpp == 16 || m_bpp == 24 || m_bpp == 32) {
      m_pixels = SheetPixels::Rgb;
    } else {
      return Fail("unsupported BMP depth");
    }
    m_dataOffset = dataOffset;
    m_row.resize(RowBytes());
    if (m_rle) {
      m_runIndex.resize(m_width);
      return IndexRuns();
    }
    m_stride = (uint64_t(m_width) * m_bpp + 31) / 32 * 4;
    m_raw.resize(m_stride);
    if (m_bpp <= 8) m_index.resize(m_width);
    return true;
  }

  const uint8_t* Row(uint32_t y) override {
    if (y == m_have) return m_row.data();
    const uint64_t line = m_topDown ? y : m_height - 1 - y;
    if (m_rle) {
      if (!DecodeRuns(line)) {
        m_error = "the BMP data is damaged";
        return nullptr;
      }
      sheetfile::PaintPaletteRow(m_runIndex.data(), m_width, m_palette, m_pixels, m_row.data());
      m_have = y;
      return m_row.data();
    }
    if (std::fseek(m_file.get(), long(m_dataOffset + line * m_stride), SEEK_SET) != 0 ||
        std::fread(m_raw.data(), 1, m_raw.size(), m_file.get()) != m_raw.size()) {
      m_error = "the BMP data is cut short";
      return nullptr;
    }
    const uint8_t* s = m_raw.data();
    uint8_t* d = m_row.data();
    if (m_bpp <= 8) {
      sheetfile::UnpackSamples(s, m_width, m_bpp, false, false, m_index.data());
      sheetfile::PaintPaletteRow(m_index.data(), m_width, m_palette, m_pixels, d);
    } else if (m_bpp == 24) {
      for (uint32_t x = 0; x < m_width; ++x) d[3 * x] = s[3 * x + 2], d[3 * x + 1] = s[3 * x + 1], d[3 * x + 2] = s[3 * x];
    } else {
      for (uint32_t x = 0; x < m_width; ++x) {
        const uint32_t v = m_bpp == 16 ? Le16(s + 2 * x) : Le32(s + 4 * x);
        for (int c = 0; c < 3; ++c) d[3 * x + c] = Field(v, m_mask[c]);
      }
    }
    m_have = y;
    return m_row.data();
  }

 private:
  // ---- Run-length data ----
  // Two-byte codes fill the lines from the bottom up: a run (count, value), or 0 and an escape:
  // 0 ends the line, 1 the picture, 2 moves on by the next two bytes (right, up), and 3 or more
  // is a count of pixels that follow as they are, padded to an even number of bytes. A line
  // cannot be found without reading all the codes before it, so the data is read through once
  // when the file is opened, noting where each line's codes start; a line is then decoded on
  // its own. Pixels the codes skip or leave out show the paper; a run past the line's end is
  // cut off there.

  struct LineStart {
    uint64_t at = 0;  // file offset of the line's first code; 0: the line has no codes
    uint32_t x = 0;   // the column the first code fills
  };

  int Byte() { return std::getc(m_file.get()); }

  // The bytes that follow an escape of `count` pixels given as they are.
  long LiteralBytes(int count) const {
    const long bytes = m_bpp == 8 ? count : (count + 1) / 2;
    return bytes + (bytes & 1);
  }

  bool IndexRuns() {
    if (m_dataOffset >= m_fileSize || std::fseek(m_file.get(), long(m_dataOffset), SEEK_SET) != 0)
      return Fail("the BMP data is cut short");
    m_lines.assign(m_height, LineStart{});
    uint64_t at = m_dataOffset, x = 0;
    uint32_t line = 0;
    m_lines[0] = {at, 0};
    for (;;) {
      const int count = Byte(), code = Byte();
      if (code < 0) return Fail("the BMP data is cut short");
      at += 2;
      if (count > 0) {
        x += uint32_t(count);
        continue;
      }
      if (code == 1) return true;
      if (code >= 3) {
        const long skip = LiteralBytes(code);
        at += uint64_t(skip);
        if (at > m_fileSize || std::fseek(m_file.get(), skip, SEEK_CUR) != 0) return Fail("the BMP data is cut short");
        x += uint32_t(code);
        continue;
      }
      uint32_t up = 1;
      if (code == 2) {
        const int right = Byte(), dy = Byte();
        if (dy < 0) return Fail("the BMP data is cut short");
        at += 2;
        x += uint32_t(right);
        up = uint32_t(dy);
        if (up == 0) continue;
      } else {
        x = 0;
      }
      if (uint64_t(line) + up >= m_height) return true;  // the rest of the data lies above the page
      line += up;
      m_lines[line] = {at, uint32_t(std::min<uint64_t>(x, m_width))};
    }
  }

  // Fills m_runIndex with line `line`; false when its codes are not there.
  bool DecodeRuns(uint64_t line) {
    std::fill(m_runIndex.begin(), m_runIndex.end(), uint16_t(1u << m_bpp));  // the paper
    const LineStart start = m_lines[line];
    if (start.at == 0) return true;
    if (std::fseek(m_file.get(), long(start.at), SEEK_SET) != 0) return false;
    uint32_t x = start.x;
    auto put = [&](int index) {
      if (x < m_width) m_runIndex[x++] = uint16_t(index);
    };
    for (;;) {
      const int count = Byte(), code = Byte();
      if (code < 0) return false;
      if (count > 0) {
        // In 4-bit data the two pixels of the value alternate.
        for (int i = 0; i < count; ++i) put(m_bpp == 8 ? code : i & 1 ? code & 15 : code >> 4);
        continue;
      }
      if (code == 0 || code == 1) return true;
      if (code == 2) {
        const int right = Byte(), up = Byte();
        if (up < 0) return false;
        if (up != 0) return true;
        x = uint32_t(std::min<uint64_t>(uint64_t(x) + uint32_t(right), m_width));
        continue;
      }
      int left = code;
      for (long i = LiteralBytes(code); i > 0; --i) {
        const int b = Byte();
        if (b < 0) return false;
        if (m_bpp == 8) {
          if (left > 0) put(b), --left;
        } else {
          if (left > 0) put(b >> 4), --left;
          if (left > 0) put(b & 15), --left;
        }
      }
    }
  }

  static uint8_t Field(uint32_t v, uint32_t mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const uint32_t max = mask >> shift;
    return uint8_t(((v & mask) >> shift) * 255 / max);
  }
  bool Fail(const char* why) {
    m_error = why;
    return false;
  }

  FilePtr m_file{nullptr, std::fclose};
  int m_bpp = 0;
  bool m_topDown = false;
  uint32_t m_mask[3] = {};
  std::vector<std::array<uint8_t, 3>> m_palette;
  uint64_t m_stride = 0, m_dataOffset = 0, m_fileSize = 0;
  bool m_rle = false;
  std::vector<LineStart> m_lines;  // of run-length data, by line from the bottom
  std::vector<uint8_t> m_raw, m_row, m_index;
  std::vector<uint16_t> m_runIndex;  // a line of run-length data: palette indices, the paper last
  uint32_t m_have = UINT32_MAX;
};

// ---- PNM ---------------------------------------------------------------------------------------

class CPnmSheet : public CSheetFile {
 public:
  bool Open(const std::string& path) {
    m_file = OpenRead(path);
    if (!m_file) return Fail("cannot open the file");
    char p = 0, kind = 0;
    if (std::fread(&p, 1, 1, m_file.get()) != 1 || std::fread(&kind, 1, 1, m_file.get()) != 1 || p != 'P' ||
        kind < '1' || kind > '6')
      return Fail("not a PNM file");
    m_kind = kind - '0';
    long w = 0, h = 0, maxval = 1;
    if (!Number(w) || !Number(h) || (m_kind != 1 && m_kind != 4 && !Number(maxval))) return Fail("bad PNM header");
    if (w <= 0 || h <= 0 || maxval <= 0 || maxval > 65535) return Fail("bad PNM header");
    if (!sheetfile::FitsScanner(uint64_t(w), uint64_t(h), &m_error)) return false;
    m_width = uint32_t(w);
    m_height = uint32_t(h);
    m_maxval = int(maxval);
    // One whitespace byte ends the header of the binary formats; Number() took it.
    m_dataStart = std::ftell(m_file.get());
    m_pixels = (m_kind == 1 || m_kind == 4) ? SheetPixels::Bilevel : (m_kind == 2 || m_kind == 5) ? SheetPixels::Grey
                                                                                                   : SheetPixels::Rgb;
    const int samples = m_pixels == SheetPixels::Rgb ? 3 : 1;
    m_rawBytes = m_kind == 4 ? RowBytes() : size_t(m_width) * samples * (m_maxval > 255 ? 2 : 1);
    m_raw.resize(m_rawBytes);
    m_row.resize(RowBytes());
    return true;
  }

  const uint8_t* Row(uint32_t y) override {
    if (y == m_have) return m_row.data();
    if (m_kind >= 4) {
      if (std::fseek(m_file.get(), long(m_dataStart + uint64_t(y) * m_rawBytes), SEEK_SET) != 0 ||
          std::fread(m_raw.data(), 1, m_rawBytes, m_file.get()) != m_rawBytes)
        return Cut();
      if (m_kind == 4) {
        std::memcpy(m_row.data(), m_raw.data(), m_rawBytes);
      } else {
        const size_t n = m_row.size();
        for (size_t i = 0; i < n; ++i) {
          const int v = m_maxval > 255 ? (m_raw[2 * i] << 8 | m_raw[2 * i + 1]) : m_raw[i];
          m_row[i] = uint8_t(std::min(v, m_maxval) * 255 / m_maxval);
        }
      }
      m_have = y;
      return m_row.data();
    }
    // Plain (text) formats: read on from where the last row ended.
    if (m_have == UINT32_MAX || y < m_have) {
      std::fseek(m_file.get(), m_dataStart, SEEK_SET);
      m_have = UINT32_MAX;
    }
    while (m_have == UINT32_MAX || m_have < y) {
      if (!PlainRow()) return Cut();
      m_have = m_have == UINT32_MAX ? 0 : m_have + 1;
    }
    return m_row.data();
  }

 private:
  bool PlainRow() {
    if (m_kind == 1) {
      std::memset(m_row.data(), 0, m_row.size());
      for (uint32_t x = 0; x < m_width; ++x) {
        int c;
        do c = Next(); while (c != EOF && c != '0' && c != '1');
        if (c == EOF) return false;
        if (c == '1') m_row[x >> 3] |= uint8_t(0x80 >> (x & 7));
      }
      return true;
    }
    for (uint8_t& v : m_row) {
      long n = 0;
      if (!Number(n)) return false;
      v = uint8_t(std::clamp<long>(n, 0, m_maxval) * 255 / m_maxval);
    }
    return true;
  }
  // Next byte, with comments (from '#' to the line's end) read as whitespace.
  int Next() {
    int c = std::fgetc(m_file.get());
    if (c == '#') {
      while (c != EOF && c != '\n') c = std::fgetc(m_file.get());
    }
    return c;
  }
  // A decimal number; consumes the one byte after it.
  bool Number(long& out) {
    int c;
    do c = Next(); while (c != EOF && std::isspace(c));
    if (c == EOF || !std::isdigit(c)) return false;
    out = 0;
    while (c != EOF && std::isdigit(c)) {
      if (out < 100000000) out = out * 10 + (c - '0');
      c = std::fgetc(m_file.get());
    }
    return true;
  }
  const uint8_t* Cut() {
    m_error = "the PNM data is cut short";
    return nullptr;
  }
  bool Fail(const char* why) {
    m_error = why;
    return false;
  }

  FilePtr m_file{nullptr, std::fclose};
  int m_kind = 0, m_maxval = 1;
  long m_dataStart = 0;
  size_t m_rawBytes = 0;
  std::vector<uint8_t> m_raw, m_row;
  uint32_t m_have = UINT32_MAX;
};

template <class T>
std::unique_ptr<CSheetFile> OpenWith(const std::string& path, std::string* error) {
  auto sheet = std::make_unique<T>();
  if (sheet->Open(path)) return sheet;
  if (error) *error = sheet->Error();
  return nullptr;
}

enum class Format { Unknown, Empty, Tiff, Png, Jpeg, Bmp, Pnm };

Format Sniff(const std::string& path, std::string* error) {
  FilePtr f = OpenRead(path);
  if (!f) {
    if (error) *error = "cannot open the file";
    return Format::Unknown;
  }
  uint8_t m[8] = {};
  const size_t n = std::fread(m, 1, sizeof m, f.get());
  if (n == 0) return Format::Empty;
  if (n >= 4 && ((m[0] == 'I' && m[1] == 'I' && (m[2] == 42 || m[2] == 43) && m[3] == 0) ||
                 (m[0] == 'M' && m[1] == 'M' && m[2] == 0 && (m[3] == 42 || m[3] == 43))))
    return Format::Tiff;
  if (n >= 8 && std::memcmp(m, "\x89PNG\r\n\x1a\n", 8) == 0) return Format::Png;
  if (n >= 3 && m[0] == 0xFF && m[1] == 0xD8 && m[2] == 0xFF) return Format::Jpeg;
  if (n >= 2 && m[0] == 'B' && m[1] == 'M') return Format::Bmp;
  if (n >= 2 && m[0] == 'P' && m[1] >= '1' && m[1] <= '6') return Format::Pnm;
  if (error) *error = "not an image";
  return Format::Unknown;
}

}  // namespace

std::unique_ptr<CSheetFile> OpenSheetFile(const std::string& path, int page, std::string* error) {
  const Format format = Sniff(path, error);
  if (format != Format::Tiff && page != 0) {
    if (error) *error = "no such page";
    return nullptr;
  }
  switch (format) {
    case Format::Tiff: return OpenTiffSheet(path, page, error);
    case Format::Png: return OpenPngSheet(path, error);
    case Format::Jpeg: return OpenJpegSheet(path, error);
    case Format::Bmp: return OpenWith<CBmpSheet>(path, error);
    case Format::Pnm: return OpenWith<CPnmSheet>(path, error);
    case Format::Empty:
      if (error) *error = "empty file";
      return nullptr;
    default: return nullptr;
  }
}

int SheetFilePages(const std::string& path) {
  if (Sniff(path, nullptr) == Format::Tiff) return TiffSheetPages(path);
  return OpenSheetFile(path, 0, nullptr) ? 1 : 0;
}

std::unique_ptr<CSheetFile> OpenBmpSheet(const std::string& path, std::string* error) {
  return OpenWith<CBmpSheet>(path, error);
}
std::unique_ptr<CSheetFile> OpenPnmSheet(const std::string& path, std::string* error) {
  return OpenWith<CPnmSheet>(path, error);
}
