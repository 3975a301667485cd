#include "imagefiles/decodedamage.h"

#include <cstring>
#include <jerror.h>

namespace decodedamage {
namespace {

// Warnings that concern header fields only; the image data decodes as stored.
constexpr int kHeaderOnly[] = {JWRN_JFIF_MAJOR, JWRN_ADOBE_XFORM};

void ExitByJump(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<CJpegErrors*>(cinfo->err)->jump, 1); }

void CountDamage(j_common_ptr cinfo, int level) {
  if (level < 0 && IsJpegDamage(cinfo->err->msg_code)) ++reinterpret_cast<CJpegErrors*>(cinfo->err)->damage;
}

void PrintNothing(j_common_ptr) {}

}  // namespace

bool IsJpegDamage(int msgCode) {
  for (const int code : kHeaderOnly)
    if (msgCode == code) return false;
  return true;
}

bool IsJpegDamageText(const char* text) {
  if (!text) return true;
  jpeg_error_mgr mgr;
  jpeg_std_error(&mgr);
  for (const int code : kHeaderOnly) {
    if (code > mgr.last_jpeg_message || !mgr.jpeg_message_table[code]) continue;
    // The message's fixed text up to its first value.
    const char* tmpl = mgr.jpeg_message_table[code];
    const char* cut = std::strchr(tmpl, '%');
    const size_t n = cut ? static_cast<size_t>(cut - tmpl) : std::strlen(tmpl);
    if (n > 0 && std::strncmp(text, tmpl, n) == 0) return false;
  }
  return true;
}

jpeg_error_mgr* InstallJpegErrors(CJpegErrors& err) {
  jpeg_std_error(&err.mgr);
  err.mgr.error_exit = ExitByJump;
  err.mgr.emit_message = CountDamage;
  err.mgr.output_message = PrintNothing;
  err.damage = 0;
  return &err.mgr;
}

bool IsTiffDamageWarning(const char* module, const char* fmt, va_list ap) {
  if (!fmt) return false;
  // The fax decoders: a strip's data that ends before its rows.
  if (std::strstr(fmt, "Premature EOF")) return true;
  // libjpeg's warnings come as text from the JPEG codec ("JPEGLib") and from the old-style
  // JPEG codec ("LibJpeg").
  const bool jpeg = module && (std::strcmp(module, "JPEGLib") == 0 || std::strcmp(module, "LibJpeg") == 0);
  // A fax row that ends early names itself only in an argument ("Premature EOL at line ...").
  if (!jpeg && !std::strstr(fmt, "at line")) return false;
  char text[JMSG_LENGTH_MAX + 64];
  va_list copy;
  va_copy(copy, ap);
  std::vsnprintf(text, sizeof text, fmt, copy);
  va_end(copy);
  if (jpeg) return IsJpegDamageText(text);
  return std::strstr(text, "Premature EOL") != nullptr;
}

namespace {

// A handler's result: 1 when the message stops here, 0 when the process's handler gets it too.
template <int kStop>
int CountDamageWarning(TIFF*, void* count, const char* module, const char* fmt, va_list ap) {
  if (IsTiffDamageWarning(module, fmt, ap)) ++*static_cast<uint64_t*>(count);
  return kStop;
}

template <int kStop>
int CountError(TIFF*, void* count, const char*, const char*, va_list) {
  ++*static_cast<uint64_t*>(count);
  return kStop;
}

}  // namespace

void CountTiffDamage(TIFFOpenOptions* options, uint64_t* count, bool passOn) {
  TIFFOpenOptionsSetWarningHandlerExtR(options, passOn ? CountDamageWarning<0> : CountDamageWarning<1>, count);
  TIFFOpenOptionsSetErrorHandlerExtR(options, passOn ? CountError<0> : CountError<1>, count);
}

bool DecodesWholeStrips(TIFF* tif) {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  return compression == COMPRESSION_OJPEG && !TIFFIsTiled(tif);
}

}  // namespace decodedamage
