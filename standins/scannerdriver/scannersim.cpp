// The simulated wide-format scanner behind the driver functions.
//
// A sheet is either a generated test drawing (drawn row by row from a few shapes, so that pages
// of any size stream without being held in memory) or an image file sampled at the requested
// resolution. Once a scan starts, the page is produced row by row as daiRead asks for data, in
// the layout of the window's composition: packed 1-bit rows, red-black plane pairs, or a JPEG
// stream whose frame header carries no height (the device does not know it in advance).

#include "standins/scannerdriver/daiapi.h"
#include "standins/scannerdriver/daisim.h"
#include "standins/scannerdriver/sheetfile.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include <jpeglib.h>

namespace {

using Clock = std::chrono::steady_clock;

// The device's limits; its sheet readers check files against the same.
constexpr uint32_t kMaxOutputWidth = sheetfile::kMaxWidthDots;
constexpr uint32_t kMaxLengthDots = sheetfile::kMaxLengthDots;  // at kLengthDpi
constexpr uint32_t kLengthDpi = sheetfile::kBaseDpi;
constexpr uint32_t kJpegMaxRows = 65500;
constexpr uint32_t kDefaultCaps = DAI_CAP_FULLCOLOR | DAI_CAP_GRAY | DAI_CAP_HALFTONE | DAI_CAP_BW | DAI_CAP_REDBLACK;

const char16_t kVendor[] = u"SIMULATED";
const char16_t kProduct[] = u"Wide-format scanner (simulated)";
// Four digits, as real devices report their firmware revision.
const char16_t kRevision[] = u"0102";

// Pixel classes of a rendered row.
enum : uint8_t { kWhite = 0, kBlack = 1, kRed = 2, kBlue = 3, kLightGrey = 4 };

struct Sheet {
  double widthMm = 594;
  double lengthMm = 841;
  std::string file;  // empty: generated drawing
  int page = 0;      // of a multi-page file
  int pages = 1;     // pages of the file, known once prepared
  bool ownSize = true;  // a file's size comes from its resolution (each page its own)
  bool prepared = false;
  bool unreadable = false;  // the device cannot take it: reported when it is fed
};

// ---- Rendering of one output row --------------------------------------------------------------

struct Geometry {
  int comp = 0;
  uint32_t res = 400;
  uint32_t hzoom = 1000;
  uint32_t vzoom = 1000;
  double originXmm = 0;
  double originYmm = 0;
  uint32_t width = 0;     // pixels
  uint32_t height = 0;    // rows
  uint32_t boundary = 0;  // pixels per line incl. padding
  uint32_t widthDots = 0;
  uint32_t lengthDots = 0;
  int jpegQuality = 75;
  int threshold = 128;    // grey level below which a pixel of an image file is ink
  bool jpeg() const { return comp == 2 || comp == 3; }
  bool redBlack() const { return comp == 14 || comp == 15; }
  bool dithered() const { return comp == 1 || comp == 15; }
  uint32_t rawBytesPerLine() const { return redBlack() ? boundary / 4 : boundary / 8; }
};

class RowRenderer {
 public:
  RowRenderer(const Sheet& sheet, const Geometry& g) : m_sheet(sheet), m_g(g) {
    m_xmm.resize(g.width);
    for (uint32_t x = 0; x < g.width; ++x) m_xmm[x] = DotsToMm(x * 1000.0 / g.hzoom) + g.originXmm;
    if (sheet.file.empty()) {
      BuildBaseRow();
      return;
    }
    std::string error;
    try {
      m_file = OpenSheetFile(sheet.file, sheet.page, &error);
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (!m_file) {
      m_failed = true;
      std::fprintf(stderr, "simulated scanner: cannot read %s: %s\n", sheet.file.c_str(), error.c_str());
      return;
    }
    // Output pixel -> source column; -1 beside the sheet. The file is stretched over the
    // sheet's size (its own, from its resolution, unless the sheet was given another).
    m_srcX.assign(g.width, -1);
    const double perMm = m_file->Width() / m_sheet.widthMm;
    m_identity = true;
    for (uint32_t x = 0; x < g.width; ++x) {
      const double sx = std::floor(m_xmm[x] * perMm + 1e-6);
      if (m_xmm[x] >= 0 && sx >= 0 && sx < m_file->Width()) m_srcX[x] = int32_t(sx);
      m_identity = m_identity && (x < m_file->Width() ? m_srcX[x] == int32_t(x) : m_srcX[x] < 0);
    }
  }

  // The sheet's file could not give its rows.
  bool Failed() const { return m_failed; }

  // Classes of row y (one byte a pixel).
  void Classes(uint32_t y, std::vector<uint8_t>& out) {
    out.assign(m_g.width, kWhite);
    const double ymm = DotsToMm(y * 1000.0 / m_g.vzoom) + m_g.originYmm;
    if (ymm < 0 || ymm >= m_sheet.lengthMm) return;
    if (!m_sheet.file.empty()) {
      const uint8_t* src = SourceRow(ymm);
      if (!src) return;
      switch (m_file->Pixels()) {
        case SheetPixels::Bilevel:
          for (uint32_t x = 0; x < m_g.width; ++x)
            if (m_srcX[x] >= 0 && Bit(src, uint32_t(m_srcX[x]))) out[x] = kBlack;
          break;
        case SheetPixels::Grey:
          for (uint32_t x = 0; x < m_g.width; ++x)
            if (m_srcX[x] >= 0) out[x] = ClassOfGrey(src[m_srcX[x]]);
          break;
        case SheetPixels::Rgb:
          for (uint32_t x = 0; x < m_g.width; ++x)
            if (m_srcX[x] >= 0) out[x] = ClassOfRgb(src + 3 * size_t(m_srcX[x]));
          break;
      }
      return;
    }
    out = m_base;
    const double w = m_sheet.widthMm, l = m_sheet.lengthMm;
    auto span = [&](double x0, double x1, uint8_t cls) { FillSpan(out, x0, x1, cls); };
    auto hline = [&](double yc, double half) { return ymm >= yc - half && ymm < yc + half; };
    // Frame, 10 mm in from the edges.
    if (hline(10, 0.5) || hline(l - 10, 0.5)) span(9.5, w - 9.5, kBlack);
    // Grid every 100 mm.
    for (double gy = 100; gy < l - 10; gy += 100)
      if (hline(gy, 0.25)) span(10, w - 10, kBlack);
    // Diagonal across the frame.
    if (ymm >= 10 && ymm < l - 10) {
      const double t = (ymm - 10) / std::max(1.0, l - 20);
      const double xc = 10 + t * (w - 20);
      span(xc - 0.7, xc + 0.7, kBlack);
    }
    // Red rectangle outline.
    if (hline(60, 1) || hline(140, 1)) span(59, 181, kRed);
    else if (ymm >= 60 && ymm < 140) {
      span(59, 61, kRed);
      span(179, 181, kRed);
    }
    // Title block: grey fill with a blue band, bottom right.
    const double tbTop = l - 70, tbLeft = w - 170;
    if (ymm >= tbTop && ymm < l - 10 && tbLeft > 10) {
      span(tbLeft, w - 10, kLightGrey);
      if (ymm < tbTop + 15) span(tbLeft, w - 10, kBlue);
      span(tbLeft - 0.5, tbLeft + 0.5, kBlack);
    }
  }

  // Packed 1-bit row y straight from a 1-bit file (ink set, `line` zeroed by the caller);
  // false when the sheet is not a 1-bit file. At the file's own resolution the bits are copied.
  bool Bits(uint32_t y, uint8_t* line) {
    if (m_sheet.file.empty() || !m_file || m_file->Pixels() != SheetPixels::Bilevel) return false;
    const double ymm = DotsToMm(y * 1000.0 / m_g.vzoom) + m_g.originYmm;
    if (ymm < 0 || ymm >= m_sheet.lengthMm) return true;
    const uint8_t* src = SourceRow(ymm);
    if (!src) return true;
    if (m_identity) {
      const uint32_t n = std::min(m_g.width, m_file->Width());
      std::memcpy(line, src, n / 8);
      if (n % 8) line[n / 8] = uint8_t(src[n / 8] & (0xFF00 >> (n % 8)));
      return true;
    }
    for (uint32_t x = 0; x < m_g.width; ++x)
      if (m_srcX[x] >= 0 && Bit(src, uint32_t(m_srcX[x]))) line[x >> 3] |= uint8_t(0x80 >> (x & 7));
    return true;
  }

  // RGB of row y (3 bytes a pixel).
  void Rgb(uint32_t y, std::vector<uint8_t>& out) {
    out.assign(size_t(m_g.width) * 3, 255);
    if (!m_sheet.file.empty()) {
      const double ymm = DotsToMm(y * 1000.0 / m_g.vzoom) + m_g.originYmm;
      if (ymm < 0 || ymm >= m_sheet.lengthMm) return;
      const uint8_t* src = SourceRow(ymm);
      if (!src) return;
      for (uint32_t x = 0; x < m_g.width; ++x) {
        if (m_srcX[x] < 0) continue;
        const uint32_t sx = uint32_t(m_srcX[x]);
        uint8_t* d = &out[3 * size_t(x)];
        switch (m_file->Pixels()) {
          case SheetPixels::Bilevel:
            if (Bit(src, sx)) d[0] = d[1] = d[2] = 0;
            break;
          case SheetPixels::Grey: d[0] = d[1] = d[2] = src[sx]; break;
          case SheetPixels::Rgb: std::memcpy(d, src + 3 * size_t(sx), 3); break;
        }
      }
      return;
    }
    Classes(y, m_classes);
    static const uint8_t kPalette[5][3] = {{255, 255, 255}, {0, 0, 0}, {220, 20, 20}, {30, 60, 200}, {200, 200, 200}};
    for (uint32_t x = 0; x < m_g.width; ++x) std::copy_n(kPalette[m_classes[x]], 3, &out[3 * x]);
  }

 private:
  double DotsToMm(double dots) const { return dots * 25.4 / double(m_g.res); }
  static bool Bit(const uint8_t* row, uint32_t x) { return row[x >> 3] & (0x80 >> (x & 7)); }

  // The file's row under ymm, or nullptr (and Failed()) when it cannot be read.
  const uint8_t* SourceRow(double ymm) {
    if (m_failed || !m_file) return nullptr;
    const double sy = std::floor(ymm * m_file->Height() / m_sheet.lengthMm + 1e-6);
    const uint32_t row = uint32_t(std::clamp(sy, 0.0, double(m_file->Height() - 1)));
    const uint8_t* src = nullptr;
    std::string error;
    try {
      src = m_file->Row(row);
      if (!src) error = m_file->Error();
    } catch (const std::exception& e) {
      // Out of memory is a sheet the device cannot read, as any other.
      error = e.what();
    }
    if (!src) {
      m_failed = true;
      std::fprintf(stderr, "simulated scanner: %s: %s\n", m_sheet.file.c_str(), error.c_str());
    }
    return src;
  }

  // A grey level as the device sees it: ink below the threshold; in the pseudo-gradation
  // modes mid greys become a dot pattern.
  uint8_t ClassOfGrey(int lum) const {
    if (m_g.dithered()) return lum < 64 ? kBlack : lum < 220 ? kLightGrey : kWhite;
    return lum < m_g.threshold ? kBlack : kWhite;
  }
  uint8_t ClassOfRgb(const uint8_t* c) const {
    const int r = c[0], g = c[1], b = c[2];
    if (r > 160 && g < 110 && b < 110) return kRed;
    return ClassOfGrey(sheetfile::Luma(c));
  }

  void BuildBaseRow() {
    m_base.assign(m_g.width, kWhite);
    const double w = m_sheet.widthMm;
    FillSpan(m_base, 9.5, 10.5, kBlack);
    FillSpan(m_base, w - 10.5, w - 9.5, kBlack);
    for (double gx = 100; gx < w - 10; gx += 100) FillSpan(m_base, gx - 0.25, gx + 0.25, kBlack);
  }

  void FillSpan(std::vector<uint8_t>& row, double x0mm, double x1mm, uint8_t cls) const {
    if (m_g.width == 0) return;
    // m_xmm is increasing: find the pixel range by bisection.
    auto first = std::lower_bound(m_xmm.begin(), m_xmm.end(), x0mm);
    auto last = std::lower_bound(first, m_xmm.end(), x1mm);
    std::fill(row.begin() + (first - m_xmm.begin()), row.begin() + (last - m_xmm.begin()), cls);
  }

  const Sheet& m_sheet;
  Geometry m_g;
  std::vector<double> m_xmm;
  std::vector<uint8_t> m_base;
  std::vector<uint8_t> m_classes;
  std::unique_ptr<CSheetFile> m_file;
  std::vector<int32_t> m_srcX;
  bool m_identity = false;
  bool m_failed = false;
};

// ---- A page being transferred ----------------------------------------------------------------

struct JpegDest {
  jpeg_destination_mgr mgr;
  std::vector<uint8_t>* out;
  std::vector<uint8_t> buf;
};

struct JpegErr {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

class Page {
 public:
  Page(const Sheet& sheet, const Geometry& g, bool jpegComment)
      : m_sheet(sheet), m_g(g), m_render(m_sheet, g), m_jpegComment(jpegComment) {}
  ~Page() {
    if (m_jpegStarted) jpeg_destroy_compress(&m_cinfo);
  }

  const Geometry& geometry() const { return m_g; }
  bool Failed() const { return m_failed; }
  // The failure lies in the sheet (its file could not be read), not in the device.
  bool SheetFailed() const { return m_render.Failed(); }
  // All data produced and handed out.
  bool Drained() const { return m_finished && m_pos >= m_pending.size(); }
  uint64_t Delivered() const { return m_delivered; }

  // Copies up to `want` bytes into dst; returns the count.
  uint32_t Read(uint8_t* dst, uint32_t want) {
    while (!m_failed && !m_finished && m_pending.size() - m_pos < want) ProduceSome();
    const uint32_t n = uint32_t(std::min<size_t>(want, m_pending.size() - m_pos));
    std::copy_n(m_pending.data() + m_pos, n, dst);
    m_pos += n;
    m_delivered += n;
    if (m_pos > (1u << 20) && m_pos * 2 > m_pending.size()) {
      m_pending.erase(m_pending.begin(), m_pending.begin() + m_pos);
      m_pos = 0;
    }
    return n;
  }

 private:
  void ProduceSome() {
    if (m_g.jpeg()) {
      ProduceJpeg();
      return;
    }
    const uint32_t bpl = m_g.rawBytesPerLine();
    for (int i = 0; i < 64 && m_row < m_g.height; ++i, ++m_row) {
      const size_t at = m_pending.size();
      m_pending.resize(at + bpl, 0);
      uint8_t* line = m_pending.data() + at;
      if (!m_g.redBlack() && m_render.Bits(m_row, line)) continue;
      m_render.Classes(m_row, m_classes);
      if (m_g.redBlack()) PackRedBlack(line);
      else PackBilevel(line);
    }
    if (m_render.Failed()) m_failed = true;
    else if (m_row >= m_g.height) m_finished = true;
  }

  bool Ink(uint8_t cls, uint32_t x) const {
    if (cls == kLightGrey) return m_g.dithered() && ((x + m_row) % 4 == 0);
    return cls != kWhite;
  }

  void PackBilevel(uint8_t* line) const {
    uint32_t x = 0;
    if (!m_g.dithered()) {
      // Eight pixels at a time: black, red and blue are ink, white and light grey are not
      // (classes 1-3 have one of the two low bits set); gather one bit of each byte, the
      // first pixel into the most significant bit.
      for (; x + 8 <= m_g.width; x += 8) {
        uint64_t v;
        std::memcpy(&v, &m_classes[x], 8);
        const uint64_t ink = (v | v >> 1) & 0x0101010101010101ULL;
        line[x >> 3] = uint8_t((ink * 0x8040201008040201ULL) >> 56);
      }
    }
    for (; x < m_g.width; ++x)
      if (Ink(m_classes[x], x)) line[x >> 3] |= uint8_t(0x80 >> (x & 7));
  }

  // Groups of 32 pixels: 4 bytes of the black plane, then 4 bytes of the red plane.
  void PackRedBlack(uint8_t* line) const {
    for (uint32_t x = 0; x < m_g.width; ++x) {
      const uint8_t cls = m_classes[x];
      const uint32_t group = x / 32, inGroup = x % 32;
      const uint8_t bit = uint8_t(0x80 >> (inGroup & 7));
      if (cls == kRed) line[group * 8 + 4 + inGroup / 8] |= bit;
      else if (Ink(cls, x)) line[group * 8 + inGroup / 8] |= bit;
    }
  }

  static void InitDest(j_compress_ptr c) {
    auto* d = reinterpret_cast<JpegDest*>(c->dest);
    d->buf.resize(65536);
    d->mgr.next_output_byte = d->buf.data();
    d->mgr.free_in_buffer = d->buf.size();
  }
  static boolean EmptyDest(j_compress_ptr c) {
    auto* d = reinterpret_cast<JpegDest*>(c->dest);
    d->out->insert(d->out->end(), d->buf.begin(), d->buf.end());
    d->mgr.next_output_byte = d->buf.data();
    d->mgr.free_in_buffer = d->buf.size();
    return TRUE;
  }
  static void TermDest(j_compress_ptr c) {
    auto* d = reinterpret_cast<JpegDest*>(c->dest);
    d->out->insert(d->out->end(), d->buf.begin(), d->buf.end() - d->mgr.free_in_buffer);
  }
  static void ErrorExit(j_common_ptr c) { longjmp(reinterpret_cast<JpegErr*>(c->err)->jump, 1); }

  // libjpeg leaves a failure by a long jump back here: the frames it jumps over hold nothing that
  // needs destroying.
  void ProduceJpeg() {
    if (setjmp(m_err.jump)) {
      m_failed = true;
      return;
    }
    const bool colour = m_g.comp == 3;
    if (!m_jpegStarted) {
      m_cinfo.err = jpeg_std_error(&m_err.mgr);
      m_err.mgr.error_exit = ErrorExit;
      jpeg_create_compress(&m_cinfo);
      m_jpegStarted = true;
      m_dest.out = &m_pending;
      m_dest.mgr.init_destination = InitDest;
      m_dest.mgr.empty_output_buffer = EmptyDest;
      m_dest.mgr.term_destination = TermDest;
      m_cinfo.dest = &m_dest.mgr;
      m_cinfo.image_width = m_g.width;
      m_cinfo.image_height = m_g.height;
      m_cinfo.input_components = colour ? 3 : 1;
      m_cinfo.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
      jpeg_set_defaults(&m_cinfo);
      jpeg_set_quality(&m_cinfo, m_g.jpegQuality, TRUE);
      m_cinfo.density_unit = 1;
      m_cinfo.X_density = uint16_t(m_g.res);
      m_cinfo.Y_density = uint16_t(m_g.res);
      jpeg_start_compress(&m_cinfo, TRUE);
      if (m_jpegComment) {
        static const char kText[] = "simulated scanner page";
        jpeg_write_marker(&m_cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(kText), sizeof kText - 1);
      }
    }
    for (int i = 0; i < 16 && m_row < m_g.height; ++i, ++m_row) {
      m_render.Rgb(m_row, m_rgb);
      JSAMPROW row = m_rgb.data();
      if (!colour) {
        m_gray.resize(m_g.width);
        for (uint32_t x = 0; x < m_g.width; ++x)
          m_gray[x] = uint8_t((m_rgb[3 * x] * 30 + m_rgb[3 * x + 1] * 59 + m_rgb[3 * x + 2] * 11) / 100);
        row = m_gray.data();
      }
      jpeg_write_scanlines(&m_cinfo, &row, 1);
    }
    if (m_render.Failed()) {
      m_failed = true;
      return;
    }
    if (m_row >= m_g.height) {
      jpeg_finish_compress(&m_cinfo);
      m_finished = true;
    }
    if (!m_heightCleared) ClearFrameHeight();
  }

  // The device streams before it knows the page length: its frame header says 0 rows.
  void ClearFrameHeight() {
    size_t p = 2;
    while (p + 4 <= m_pending.size()) {
      if (m_pending[p] != 0xFF) return;
      const uint8_t marker = m_pending[p + 1];
      const size_t len = size_t(m_pending[p + 2]) << 8 | m_pending[p + 3];
      if (marker == 0xC0 || marker == 0xC1) {
        if (p + 7 > m_pending.size()) return;
        m_pending[p + 5] = 0;
        m_pending[p + 6] = 0;
        m_heightCleared = true;
        return;
      }
      p += 2 + len;
    }
  }

  Sheet m_sheet;
  Geometry m_g;
  RowRenderer m_render;
  bool m_jpegComment;
  std::vector<uint8_t> m_pending;
  size_t m_pos = 0;
  uint32_t m_row = 0;
  bool m_finished = false;
  bool m_failed = false;
  uint64_t m_delivered = 0;
  std::vector<uint8_t> m_classes, m_rgb, m_gray;
  jpeg_compress_struct m_cinfo{};
  JpegErr m_err{};
  JpegDest m_dest{};
  bool m_jpegStarted = false;
  bool m_heightCleared = false;
};

// ---- Device state ---------------------------------------------------------------------------

struct Scripted {
  uint32_t result;
  uint32_t sense;
};

struct Device {
  std::mutex mutex;
  bool configured = false;
  // connection
  bool open = false;
  DAIHANDLE handle = 0;
  DAIHANDLE nextHandle = 0x51;
  bool locked = false;
  int lockMode = 0;
  int openCount = 0;
  int closeCount = 0;
  // sheets
  std::deque<Sheet> feed;
  int autoIntervalMs = 0;
  double autoWidth = 594, autoLength = 841;
  Clock::time_point lastTaken = Clock::now() - std::chrono::hours(1);
  // scan in progress
  bool scanActive = false;
  std::optional<Sheet> current;
  std::optional<Sheet> lastSheet;
  std::unique_ptr<Page> page;
  int heightQueriesLeft = 0;
  bool draining = false;
  uint64_t drained = 0;
  // device settings
  uint32_t caps = kDefaultCaps;
  uint32_t config = 0;
  daiWindowParamRec window{};
  daiActionParamRec action{};
  daiModeParamRec mode{};
  std::vector<uint8_t> lastAction, lastWindow, lastMode;
  daisim::ScanParamCall lastScanParam;
  // faults
  std::map<std::string, std::deque<Scripted>> scripts;
  int busyPolls = 0;
  std::optional<uint64_t> breakAt;
  Scripted breakWith{};
  std::optional<uint64_t> stallAt;
  uint32_t overstate = 0;
  int heightDelay = 0;
  bool jpegComment = false;
  std::function<void(uint64_t)> readHook;
  uint32_t lastSense = 0;
  // bookkeeping
  std::vector<std::string> calls;
  std::set<void*> records;
};

Device& Dev() {
  static Device d;
  return d;
}

void DefaultWindow(daiWindowParamRec& w) {
  w = {};
  DaiSet8(&w, DAI_WIN_COMPOSITION_OFF, 0);
  DaiSet8(&w, DAI_WIN_BITS_OFF, 1);
  DaiSet8(&w, DAI_WIN_THRESHOLD_OFF, 128);
  DaiSet32(&w, DAI_WIN_XRES_OFF, 400);
  DaiSet32(&w, DAI_WIN_YRES_OFF, 400);
  DaiSet32(&w, DAI_WIN_HZOOM_OFF, 1000);
  DaiSet32(&w, DAI_WIN_VZOOM_OFF, 1000);
  DaiSet32(&w, DAI_WIN_READFLAGS_OFF, 2 | 3u << 3);  // synchronised: the whole sheet
}

// Queues the image files of a folder in name order, each at its own size.
void QueueFolder(Device& d, const QString& folder) {
  QDir dir(folder);
  const QStringList files = dir.entryList(
      {"*.png", "*.jpg", "*.jpeg", "*.tif", "*.tiff", "*.bmp", "*.pbm", "*.pgm", "*.ppm", "*.pnm"}, QDir::Files,
      QDir::Name);
  for (const QString& f : files) {
    Sheet s;
    s.file = QFile::encodeName(dir.filePath(f)).toStdString();
    d.feed.push_back(s);
  }
}

void ResetLocked(Device& d, bool quiet) {
  d.configured = true;
  d.feed.clear();
  d.autoIntervalMs = 0;
  d.scanActive = false;
  d.current.reset();
  d.lastSheet.reset();
  d.page.reset();
  d.draining = false;
  d.drained = 0;
  d.caps = kDefaultCaps;
  d.config = 0;
  DefaultWindow(d.window);
  d.action = {};
  d.mode = {};
  d.lastAction.clear();
  d.lastWindow.clear();
  d.lastMode.clear();
  d.lastScanParam = {};
  d.scripts.clear();
  d.busyPolls = 0;
  d.breakAt.reset();
  d.stallAt.reset();
  d.overstate = 0;
  d.heightDelay = 0;
  d.jpegComment = false;
  d.readHook = nullptr;
  d.lastSense = 0;
  d.calls.clear();
  d.openCount = d.closeCount = 0;
  d.lockMode = 0;
  if (quiet) return;
  // The program's own device: a feed folder, or a drawing every two seconds.
  const QByteArray feed = qgetenv("PELLARO6_SCANNER_FEED");
  if (!feed.isEmpty()) QueueFolder(d, QString::fromLocal8Bit(feed));
  else d.autoIntervalMs = 2000;
}

// Entry of every driver function: default configuration, call list, scripted answer.
std::optional<DAIRESULT> Enter(Device& d, const char* name) {
  if (!d.configured) ResetLocked(d, false);
  d.calls.emplace_back(name);
  auto it = d.scripts.find(name);
  if (it != d.scripts.end() && !it->second.empty()) {
    const Scripted s = it->second.front();
    it->second.pop_front();
    d.lastSense = s.sense;
    return s.result;
  }
  return std::nullopt;
}

bool ValidHandle(const Device& d, DAIHANDLE h) { return d.open && h == d.handle; }

template <class Rec>
Rec* NewRecord(Device& d) {
  Rec* r = static_cast<Rec*>(std::calloc(1, sizeof(Rec)));
  if (r) d.records.insert(r);
  return r;
}

// Reads a file sheet's header: its size (from its resolution, 200 dpi when it has none, unless
// the sheet was given one) and its page count. A file that cannot be read stays in the feed,
// marked: the device reports it when it is fed, as it would a sheet it cannot take.
void PrepareSheet(Sheet& s) {
  if (s.file.empty() || s.prepared) return;
  s.prepared = true;
  std::string error;
  try {
    const std::unique_ptr<CSheetFile> file = OpenSheetFile(s.file, s.page, &error);
    if (file) {
      if (s.page == 0) s.pages = std::max(1, SheetFilePages(s.file));
      if (s.ownSize) {
        const double xdpi = file->XDpi() > 0 ? file->XDpi() : 200;
        const double ydpi = file->YDpi() > 0 ? file->YDpi() : 200;
        s.widthMm = file->Width() * 25.4 / xdpi;
        s.lengthMm = file->Height() * 25.4 / ydpi;
      }
      return;
    }
  } catch (const std::exception& e) {
    error = e.what();
  }
  s.unreadable = true;
  std::fprintf(stderr, "simulated scanner: cannot read %s: %s\n", s.file.c_str(), error.c_str());
}

bool SheetAvailable(Device& d) {
  if (!d.feed.empty()) {
    PrepareSheet(d.feed.front());
    return true;
  }
  if (d.autoIntervalMs > 0 &&
      Clock::now() - d.lastTaken >= std::chrono::milliseconds(d.autoIntervalMs)) {
    Sheet s;
    s.widthMm = d.autoWidth;
    s.lengthMm = d.autoLength;
    d.feed.push_back(s);
    return true;
  }
  return false;
}

uint32_t MmToDotsAt(double mm, uint32_t res) { return uint32_t(mm * res / 25.4 + 0.5); }

// The page geometry from the window in force when the data is first asked for.
Geometry PageGeometry(const Device& d, const Sheet& s) {
  const daiWindowParamRec& w = d.window;
  Geometry g;
  g.comp = DaiGet8(&w, DAI_WIN_COMPOSITION_OFF);
  if (g.comp == 11 || g.comp == 12) g.comp = 0;
  if (g.comp != 0 && g.comp != 1 && g.comp != 2 && g.comp != 3 && g.comp != 14 && g.comp != 15) g.comp = 3;
  g.res = DaiGet32(&w, DAI_WIN_XRES_OFF);
  if (g.res == 0) g.res = 400;
  g.hzoom = DaiGet32(&w, DAI_WIN_HZOOM_OFF);
  if (g.hzoom == 0) g.hzoom = 1000;
  g.vzoom = DaiGet32(&w, DAI_WIN_VZOOM_OFF);
  if (g.vzoom == 0) g.vzoom = g.hzoom;
  g.originXmm = int32_t(DaiGet32(&w, DAI_WIN_XORIGIN_OFF)) * 25.4 / g.res;
  g.originYmm = int32_t(DaiGet32(&w, DAI_WIN_YORIGIN_OFF)) * 25.4 / g.res;
  g.widthDots = DaiGet32(&w, DAI_WIN_WIDTH_OFF);
  if (g.widthDots == 0) g.widthDots = MmToDotsAt(s.widthMm, g.res);
  const uint32_t detect = (DaiGet32(&w, DAI_WIN_READFLAGS_OFF) >> 3) & 3;
  g.lengthDots = DaiGet32(&w, DAI_WIN_LENGTH_OFF);
  if (detect == 3 || g.lengthDots == 0) g.lengthDots = MmToDotsAt(s.lengthMm, g.res);
  if (detect == 2) {
    // Detecting among the paper sizes offered: of those as wide as the sheet was found to be,
    // the one whose length is nearest the sheet's (a landscape sheet is not read as portrait).
    const std::vector<int32_t>& sizes = d.lastScanParam.sizes;
    const double widthMm = g.widthDots * 25.4 / g.res;
    double best = -1;
    for (size_t i = 0; i + 2 < sizes.size(); i += 3) {
      if (std::abs(sizes[i] / 10.0 - widthMm) > 2.0) continue;
      const double length = sizes[i + 1] / 10.0;
      if (best < 0 || std::abs(length - s.lengthMm) < std::abs(best - s.lengthMm)) best = length;
    }
    if (best > 0) g.lengthDots = MmToDotsAt(best, g.res);
  }
  const uint32_t maxLen = DaiGet32(&w, DAI_WIN_MAXLENGTH_OFF);
  if (maxLen) g.lengthDots = std::min(g.lengthDots, maxLen);
  uint64_t width = uint64_t(g.widthDots) * g.hzoom / 1000;
  const uint32_t limit = DaiGet32(&w, DAI_WIN_WIDTHLIMIT_OFF);
  if (limit) width = std::min<uint64_t>(width, limit);
  width = std::clamp<uint64_t>(width, 1, kMaxOutputWidth);
  uint64_t height = uint64_t(g.lengthDots) * g.vzoom / 1000;
  height = std::clamp<uint64_t>(height, 1, uint64_t(kMaxLengthDots) * g.res / kLengthDpi);
  if (g.jpeg()) height = std::min<uint64_t>(height, kJpegMaxRows);
  g.width = uint32_t(width);
  g.height = uint32_t(height);
  g.boundary = g.jpeg() ? g.width : (g.width + 31) / 32 * 32;
  if (const int threshold = DaiGet8(&w, DAI_WIN_THRESHOLD_OFF)) g.threshold = threshold;
  const int level = DaiGet8(&w, DAI_WIN_COMPLEVEL_OFF);
  g.jpegQuality = std::clamp(90 - level * 60 / 255, 10, 95);
  return g;
}

Page* EnsurePage(Device& d) {
  if (!d.scanActive || !d.current) return nullptr;
  if (!d.page) {
    d.page = std::make_unique<Page>(*d.current, PageGeometry(d, *d.current), d.jpegComment);
    d.heightQueriesLeft = d.heightDelay;
  }
  return d.page.get();
}

void EndScan(Device& d) {
  d.scanActive = false;
  d.current.reset();
  d.page.reset();
}

// The page of the sheet could not be produced (out of memory): the device gives the sheet up
// as a damaged one, and the next sheet scans normally.
DAIRESULT SheetBrokeOff(Device& d, const std::exception& e) {
  std::fprintf(stderr, "simulated scanner: the sheet cannot be read: %s\n", e.what());
  d.lastSense = DAI_SENSE_MEDIUM_ERROR;
  EndScan(d);
  return DAI_ERR_IIT_HARDWAREERROR;
}

}  // namespace

// ---- Driver functions -------------------------------------------------------------------------

DAI_API DAIRESULT daiOpenMulti(const char16_t* const* names, int count, int, int, void*, DAIHANDLE* handle) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  if (auto r = Enter(d, "daiOpenMulti")) return *r;
  if (!handle || !names || count < 1) return DAI_ERR_INVALIDPARAMETER;
  d.open = true;
  d.handle = d.nextHandle++;
  d.locked = false;
  ++d.openCount;
  *handle = d.handle;
  return DAI_OK;
}

DAI_API DAIRESULT daiClose(DAIHANDLE* handle) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  if (auto r = Enter(d, "daiClose")) return *r;
  if (!handle || !ValidHandle(d, *handle)) return DAI_ERR_INVALIDHANDLE;
  d.open = false;
  d.locked = false;
  EndScan(d);
  ++d.closeCount;
  *handle = 0;
  return DAI_OK;
}

DAI_API DAIRESULT daiLockEx(DAIHANDLE handle, uint32_t, int lockMode) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  d.lockMode = lockMode;
  if (auto r = Enter(d, "daiLockEx")) return *r;
  if (!ValidHandle(d, handle)) return DAI_ERR_INVALIDHANDLE;
  if (lockMode < 1 || lockMode > 3) return DAI_ERR_INVALIDPARAMETER;
  d.locked = true;
  return DAI_OK;
}

DAI_API DAIRESULT daiUnLock(DAIHANDLE handle, uint32_t) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  if (auto r = Enter(d, "daiUnLock")) return *r;
  if (!ValidHandle(d, handle)) return DAI_ERR_INVALIDHANDLE;
  if (!d.locked) return DAI_ERR_IIT_NOTLOCKED;
  if (d.scanActive) {
    d.draining = true;
    d.lastSense = DAI_SENSE_NON;
    return DAI_ERR_IIT_DATAREMAINS;
  }
  d.locked = false;
  d.draining = false;
  return DAI_OK;
}

DAI_API DAIRESULT daiGetInformation(DAIHANDLE handle, daiInformationRec** rec) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  if (auto r = Enter(d, "daiGetInformation")) return *r;
  if (!ValidHandle(d, handle)) return DAI_ERR_INVALIDHANDLE;
  if (!rec) return DAI_ERR_INVALIDPARAMETER;
  auto* info = NewRecord<daiInformationRec>(d);
  if (!info) return DAI_ERR_OUT_OF_MEMORY;
  const char16_t* texts[3] = {kVendor, kProduct, kRevision};
  const int offs[3] = {DAI_INFO_VENDOR_OFF, DAI_INFO_PRODUCT_OFF, DAI_INFO_REVISION_OFF};
  for (int i = 0; i < 3; ++i) std::memcpy(info->bytes + offs[i], &texts[i], sizeof(void*));
  DaiSet32(info, DAI_INFO_COLORCAPS_OFF, d.caps);
  DaiSet32(info, DAI_INFO_CONFIG_OFF, d.config);
  DaiSet32(info, DAI_INFO_MEMORY_MB_OFF, 512);
  DaiSet32(info, DAI_INFO_DISK_MB_OFF, 0);
  DaiSet32(info, DAI_INFO_LENGTH_DPI_OFF, kLengthDpi);
  DaiSet32(info, DAI_INFO_MAX_WIDTH_PX_OFF, kMaxOutputWidth);
  DaiSet32(info, DAI_INFO_MAX_LENGTH_OFF, kMaxLengthDots);
  *rec = info;
  return DAI_OK;
}

DAI_API DAIRESULT daiGetStatus(DAIHANDLE handle, daiStatusRec** rec) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  if (auto r = Enter(d, "daiGetStatus")) return *r;
  if (!ValidHandle(d, handle)) return DAI_ERR_INVALIDHANDLE;
  if (!rec) return DAI_ERR_INVALIDPARAMETER;
  auto* st = NewRecord<daiStatusRec>(d);
  if (!st) return DAI_ERR_OUT_OF_MEMORY;
  uint32_t state = d.scanActive ? 3 : 0;
  if (d.busyPolls > 0) {
    --d.busyPolls;
    state = DAI_STATE_BUSY;
  }
  DaiSet32(st, DAI_STATUS_STATE_OFF, state);
  *rec = st;
  return DAI_OK;
}

DAI_API DAIRESULT daiGetModeParam(DAIHANDLE handle, daiModeParamRec** rec) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  if (auto r = Enter(d, "daiGetModeParam")) return *r;
  if (!ValidHandle(d, handle)) return DAI_ERR_INVALIDHANDLE;
  if (!rec) return DAI_ERR_INVALIDPARAMETER;
  auto* m = NewRecord<daiModeParamRec>(d);
  if (!m) return DAI_ERR_OUT_OF_MEMORY;
  *m = d.mode;
  *rec = m;
  return DAI_OK;
}

DAI_API DAIRESULT daiSetModeParam(DAIHANDLE handle, daiModeParamRec* rec) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  if (auto r = Enter(d, "daiSetModeParam")) return *r;
  if (!ValidHandle(d, handle)) return DAI_ERR_INVALIDHANDLE;
  if (!rec) return DAI_ERR_INVALIDPARAMETER;
  d.mode = *rec;
  d.lastMode.assign(rec->bytes, rec->bytes + sizeof rec->bytes);
  return DAI_OK;
}

DAI_API DAIRESULT daiGetActionParamEx(DAIHANDLE handle, daiActionParamRec** rec) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  if (auto r = Enter(d, "daiGetActionParamEx")) return *r;
  if (!ValidHandle(d, handle)) return DAI_ERR_INVALIDHANDLE;
  if (!rec) return DAI_ERR_INVALIDPARAMETER;
  auto* a = NewRecord<daiActionParamRec>(d);
  if (!a) return DAI_ERR_OUT_OF_MEMORY;
  *a = d.action;
  *rec = a;
  return DAI_OK;
}

DAI_API DAIRESULT daiSetActionParamEx(DAIHANDLE handle, daiActionParamRec* rec) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  if (auto r = Enter(d, "daiSetActionParamEx")) return *r;
  if (!ValidHandle(d, handle)) return DAI_ERR_INVALIDHANDLE;
  if (!rec) return DAI_ERR_INVALIDPARAMETER;
  d.action = *rec;
  d.lastAction.assign(rec->bytes, rec->bytes + sizeof rec->bytes);
  return DAI_OK;
}

DAI_API DAIRESULT daiGetWindowParam(DAIHANDLE handle, daiWindowParamRec** rec) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  if (auto r = Enter(d, "daiGetWindowParam")) return *r;
  if (!ValidHandle(d, handle)) return DAI_ERR_INVALIDHANDLE;
  if (!rec) return DAI_ERR_INVALIDPARAMETER;
  auto* w = NewRecord<daiWindowParamRec>(d);
  if (!w) return DAI_ERR_OUT_OF_MEMORY;
  *w = d.window;
  *rec = w;
  return DAI_OK;
}

DAI_API DAIRESULT daiSetWindowParam(DAIHANDLE handle, daiWindowParamRec* rec) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  if (auto r = Enter(d, "daiSetWindowParam")) return *r;
  if (!ValidHandle(d, handle)) return DAI_ERR_INVALIDHANDLE;
  if (!rec) return DAI_ERR_INVALIDPARAMETER;
  const uint32_t res = DaiGet32(rec, DAI_WIN_XRES_OFF);
  if (res < 50 || res > sheetfile::kMaxResolution || DaiGet32(rec, DAI_WIN_HZOOM_OFF) == 0) {
    d.lastSense = DAI_SENSE_PARAMETER_VALUE_INVALID;
    return DAI_ERR_IIT_DATAREMAINS;  // the device's "out of range" answer
  }
  d.window = *rec;
  d.lastWindow.assign(rec->bytes, rec->bytes + sizeof rec->bytes);
  return DAI_OK;
}

DAI_API DAIRESULT daiSetScanParam(DAIHANDLE handle, const daiSizeCandidate* sizes, int count, int tolerance1,
                                  int tolerance2, uint32_t value104, daiWindowParamRec* window) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  d.lastScanParam = {};
  for (int i = 0; sizes && i < count && i < 256; ++i) {
    d.lastScanParam.sizes.push_back(sizes[i].width);
    d.lastScanParam.sizes.push_back(sizes[i].length);
    d.lastScanParam.sizes.push_back(sizes[i].length2);
  }
  d.lastScanParam.count = count;
  d.lastScanParam.tolerance1 = tolerance1;
  d.lastScanParam.tolerance2 = tolerance2;
  d.lastScanParam.value104 = value104;
  if (auto r = Enter(d, "daiSetScanParam")) return *r;
  if (!ValidHandle(d, handle)) return DAI_ERR_INVALIDHANDLE;
  if (!window) return DAI_ERR_INVALIDPARAMETER;
  const uint32_t detect = (DaiGet32(window, DAI_WIN_READFLAGS_OFF) >> 3) & 3;
  const uint32_t res = std::max<uint32_t>(1, DaiGet32(window, DAI_WIN_XRES_OFF));
  if (d.current) {
    // The sheet is in the device: report its width.
    const uint32_t widthDots = MmToDotsAt(d.current->widthMm, res);
    if (detect == 2 && count <= 0) return DAI_IITDETECTION_NG;
    if (detect == 2 || detect == 3) DaiSet32(window, DAI_WIN_WIDTH_OFF, widthDots);
  }
  const uint64_t zoom = std::max<uint32_t>(1, DaiGet32(window, DAI_WIN_HZOOM_OFF));
  const uint64_t outWidth = uint64_t(DaiGet32(window, DAI_WIN_WIDTH_OFF)) * zoom / 1000;
  if (outWidth > kMaxOutputWidth && DaiGet32(window, DAI_WIN_WIDTHLIMIT_OFF) == 0) {
    d.lastSense = DAI_SENSE_INVALID_FIELD_IN_PARAMETER_LIST;
    return DAI_ERR_IIT_DATAREMAINS;  // width too large
  }
  return DAI_OK;
}

DAI_API DAIRESULT daiScanReady(DAIHANDLE handle) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  if (auto r = Enter(d, "daiScanReady")) return *r;
  if (!ValidHandle(d, handle)) return DAI_ERR_INVALIDHANDLE;
  if (!d.locked) return DAI_ERR_IIT_NOTLOCKED;
  return SheetAvailable(d) ? DAI_OK : DAI_READY;
}

DAI_API DAIRESULT daiScan(DAIHANDLE handle) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  if (auto r = Enter(d, "daiScan")) return *r;
  if (!ValidHandle(d, handle)) return DAI_ERR_INVALIDHANDLE;
  if (!d.locked) return DAI_ERR_IIT_NOTLOCKED;
  if (!SheetAvailable(d)) return DAI_READY;
  EndScan(d);
  Sheet taken = d.feed.front();
  d.feed.pop_front();
  if (taken.unreadable) {
    // Fed and refused, as a damaged sheet would be.
    d.lastSense = DAI_SENSE_MEDIUM_ERROR;
    return DAI_ERR_IIT_HARDWAREERROR;
  }
  if (!taken.file.empty() && taken.page + 1 < taken.pages) {
    // The file's next page is the next sheet.
    Sheet next = taken;
    ++next.page;
    next.prepared = false;
    d.feed.push_front(next);
  }
  d.current = taken;
  d.lastSheet = d.current;
  d.lastTaken = Clock::now();
  d.scanActive = true;
  return DAI_OK;
}

DAI_API DAIRESULT daiReScan(DAIHANDLE handle) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  if (auto r = Enter(d, "daiReScan")) return *r;
  if (!ValidHandle(d, handle)) return DAI_ERR_INVALIDHANDLE;
  if (!d.lastSheet) return DAI_ERR_ILLEGALMODE;
  EndScan(d);
  d.current = d.lastSheet;
  d.scanActive = true;
  return DAI_OK;
}

DAI_API DAIRESULT daiScanCancel(DAIHANDLE handle, int) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  if (auto r = Enter(d, "daiScanCancel")) return *r;
  if (!ValidHandle(d, handle)) return DAI_ERR_INVALIDHANDLE;
  EndScan(d);
  d.stallAt.reset();
  return DAI_OK;
}

DAI_API DAIRESULT daiRead(DAIHANDLE handle, void* buffer, uint32_t* count) {
  Device& d = Dev();
  std::function<void(uint64_t)> hook;
  uint64_t delivered = 0;
  DAIRESULT result;
  {
    std::lock_guard lock(d.mutex);
    if (auto r = Enter(d, "daiRead")) {
      if (count) *count = 0;
      return *r;
    }
    if (!ValidHandle(d, handle)) return DAI_ERR_INVALIDHANDLE;
    if (!buffer || !count || *count == 0) return DAI_ERR_INVALIDPARAMETER;
    Page* page = nullptr;
    try {
      page = EnsurePage(d);
    } catch (const std::exception& e) {
      *count = 0;
      return SheetBrokeOff(d, e);
    }
    if (!page) {
      *count = 0;
      return DAI_ERR_NON_READDATA;
    }
    if (d.breakAt && page->Delivered() >= *d.breakAt) {
      d.breakAt.reset();
      d.lastSense = d.breakWith.sense;
      *count = 0;
      EndScan(d);
      return d.breakWith.result;
    }
    if (d.stallAt && page->Delivered() >= *d.stallAt) {
      *count = 0;
      return DAI_READY;
    }
    uint32_t want = *count;
    if (d.breakAt) want = uint32_t(std::min<uint64_t>(want, *d.breakAt - page->Delivered()));
    if (d.stallAt) want = uint32_t(std::min<uint64_t>(want, *d.stallAt - page->Delivered()));
    uint32_t n = 0;
    try {
      n = page->Read(static_cast<uint8_t*>(buffer), want);
    } catch (const std::exception& e) {
      *count = 0;
      return SheetBrokeOff(d, e);
    }
    *count = n + d.overstate;
    d.overstate = 0;
    if (page->Failed()) {
      // A sheet whose file breaks off is a damaged sheet; anything else is the device's fault.
      d.lastSense = page->SheetFailed() ? DAI_SENSE_MEDIUM_ERROR : DAI_SENSE_HARDWARE_ERROR;
      EndScan(d);
      return DAI_ERR_IIT_HARDWAREERROR;
    }
    if (d.draining) d.drained += n;
    delivered = page->Delivered();
    if (page->Drained()) {
      // The data is out; the scan result keeps the page until the next sheet.
      d.scanActive = false;
      result = DAI_END;
    } else {
      result = DAI_OK;
    }
    hook = d.readHook;
  }
  if (hook) hook(delivered);
  return result;
}

DAI_API DAIRESULT daiGetScanResult(DAIHANDLE handle, daiScanResultRec** rec) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  if (auto r = Enter(d, "daiGetScanResult")) return *r;
  if (!ValidHandle(d, handle)) return DAI_ERR_INVALIDHANDLE;
  if (!rec) return DAI_ERR_INVALIDPARAMETER;
  if (d.scanActive) {
    try {
      EnsurePage(d);
    } catch (const std::exception& e) {
      return SheetBrokeOff(d, e);
    }
  }
  if (!d.page) return d.current ? DAI_READY : DAI_ERR_NON_READDATA;
  const Geometry& g = d.page->geometry();
  auto* res = NewRecord<daiScanResultRec>(d);
  if (!res) return DAI_ERR_OUT_OF_MEMORY;
  DaiSet32(res, DAI_RES_XRES_OFF, g.res);
  DaiSet32(res, DAI_RES_YRES_OFF, g.res);
  DaiSet32(res, DAI_RES_WIDTH_OFF, g.width);
  uint32_t height = 0;
  if (d.page->Drained()) {
    if (d.heightQueriesLeft == 0) height = g.height;
    else if (d.heightQueriesLeft > 0) --d.heightQueriesLeft;
  }
  DaiSet32(res, DAI_RES_HEIGHT_OFF, height);
  DaiSet32(res, DAI_RES_WIDTHBOUNDARY_OFF, g.boundary);
  DaiSet32(res, DAI_RES_HEIGHTBOUNDARY_OFF, height);
  const uint64_t size = g.jpeg() ? 0 : uint64_t(g.rawBytesPerLine()) * g.height;
  DaiSet32(res, DAI_RES_SCANSIZE_OFF, uint32_t(size));
  DaiSet32(res, DAI_RES_SCANSIZE_OFF + 4, uint32_t(size >> 32));
  DaiSet32(res, DAI_RES_PARAMWIDTH_OFF, g.widthDots);
  DaiSet32(res, DAI_RES_PARAMHEIGHT_OFF, g.lengthDots);
  *rec = res;
  return DAI_OK;
}

DAI_API DAIRESULT daiGetIITLastError(DAIHANDLE handle, uint32_t* sense) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  if (sense) *sense = 0;
  if (auto r = Enter(d, "daiGetIITLastError")) {
    if (sense) *sense = *r;
    return *r;
  }
  if (sense) *sense = d.lastSense;
  return d.lastSense;
}

DAI_API DAIRESULT daiFreeMemory(void** rec) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  if (auto r = Enter(d, "daiFreeMemory")) return *r;
  if (!rec || !*rec) return DAI_ERR_INVALIDPARAMETER;
  auto it = d.records.find(*rec);
  if (it == d.records.end()) return DAI_ERR_INVALIDPARAMETER;
  d.records.erase(it);
  std::free(*rec);
  *rec = nullptr;
  return DAI_OK;
}

// ---- Simulation control -----------------------------------------------------------------------

namespace daisim {

void Reset() {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  ResetLocked(d, true);
}

void AddSheet(double widthMm, double lengthMm) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  if (!d.configured) ResetLocked(d, true);
  Sheet s;
  s.widthMm = widthMm;
  s.lengthMm = lengthMm;
  d.feed.push_back(s);
}

void AddSheetFile(const std::string& path, double widthMm, double lengthMm) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  if (!d.configured) ResetLocked(d, true);
  Sheet s;
  s.file = path;
  s.widthMm = widthMm;
  s.lengthMm = lengthMm;
  s.ownSize = widthMm <= 0 || lengthMm <= 0;
  d.feed.push_back(s);
}

void AddFeedFolder(const std::string& folder) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  if (!d.configured) ResetLocked(d, true);
  QueueFolder(d, QFile::decodeName(QByteArray::fromStdString(folder)));
}

void SetAutoSheets(int intervalMs, double widthMm, double lengthMm) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  if (!d.configured) ResetLocked(d, true);
  d.autoIntervalMs = intervalMs;
  d.autoWidth = widthMm;
  d.autoLength = lengthMm;
}

int SheetsLeft() {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  return int(d.feed.size());
}

void PushResult(const std::string& function, uint32_t result, uint32_t sense) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  if (!d.configured) ResetLocked(d, true);
  d.scripts[function].push_back({result, sense});
}

void SetBusyPolls(int polls) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  d.busyPolls = polls;
}

void BreakReadAfter(uint64_t bytes, uint32_t result, uint32_t sense) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  d.breakAt = bytes;
  d.breakWith = {result, sense};
}

void StallReadAfter(uint64_t bytes) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  d.stallAt = bytes;
}

void OverstateNextRead(uint32_t extra) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  d.overstate = extra;
}

void SetReadHook(std::function<void(uint64_t)> hook) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  d.readHook = std::move(hook);
}

void SetCapabilities(uint32_t bits) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  d.caps = bits;
}

void SetConfiguration(uint32_t bits) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  d.config = bits;
}

void SetHeightDelay(int queries) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  d.heightDelay = queries;
}

void SetJpegComment(bool on) {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  d.jpegComment = on;
}

std::vector<std::string> Calls() {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  return d.calls;
}

void ClearCalls() {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  d.calls.clear();
}

std::vector<uint8_t> LastActionRecord() {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  return d.lastAction;
}

std::vector<uint8_t> LastWindowRecord() {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  return d.lastWindow;
}

std::vector<uint8_t> LastModeRecord() {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  return d.lastMode;
}

ScanParamCall LastScanParam() {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  return d.lastScanParam;
}

int LastLockMode() {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  return d.lockMode;
}

int OpenCount() {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  return d.openCount;
}

int CloseCount() {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  return d.closeCount;
}

bool IsOpen() {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  return d.open;
}

bool IsLocked() {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  return d.locked;
}

int LiveRecords() {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  return int(d.records.size());
}

uint64_t DrainedBytes() {
  Device& d = Dev();
  std::lock_guard lock(d.mutex);
  return d.drained;
}

}  // namespace daisim
