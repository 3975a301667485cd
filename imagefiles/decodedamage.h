#pragma once
// What counts as damaged image data while decoding, for every decoder of the program. Neither
// libjpeg nor libtiff's fax decoders fail on data that ends early or that they find corrupt:
// they warn and make up the rest (flat grey, white rows). A page decoded that way is not the
// page the file holds, so such a warning is damage wherever a page is decoded for a result:
// the reading fails and nothing is written from it.
//
// Depends on libjpeg and libtiff only, so that programs outside the main libraries can build
// it in and judge damage the same way.

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <jpeglib.h>
#include <tiffio.h>

namespace decodedamage {

// True when libjpeg's warning `msgCode` means the decoded image is not what the data was meant
// to hold: data that ends early, corrupt or extraneous data, inconsistent scans. The two
// warnings about header fields only (an unknown JFIF revision, an unknown Adobe colour
// transform code) are not damage.
bool IsJpegDamage(int msgCode);

// The same judgement for a libjpeg warning known only by its formatted text (libtiff's JPEG
// codec passes libjpeg's warnings on as text).
bool IsJpegDamageText(const char* text);

// A libjpeg error manager for the program's own decoders: a fatal error jumps back to the
// caller's setjmp on `jump`; damage warnings (IsJpegDamage) are counted in `damage`; nothing
// is printed. Install with InstallJpegErrors before creating the (de)compression object.
struct CJpegErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  int damage = 0;
};
jpeg_error_mgr* InstallJpegErrors(CJpegErrors& err);

// True when a libtiff warning (as a warning handler gets it) says that the page's data does not
// hold the page: a fax strip whose data ends before its rows or a fax row that ends early, or a
// damage warning of libjpeg passed on by the JPEG or the old-style JPEG codec (IsJpegDamageText).
// Reads a copy of `ap`.
bool IsTiffDamageWarning(const char* module, const char* fmt, va_list ap);

// Sets the handlers of a libtiff handle about to be opened with `options` so that each damage
// warning (IsTiffDamageWarning) and each error adds one to `*count`. With `passOn` the
// process's own libtiff handlers get every message as well; else nothing is printed.
// `*count` must outlive the handle. A reader sets `*count` back to 0 once its page's directory
// is read, and judges by what it counts from then on: an error while a directory is read
// concerns a header field (an Orientation out of range, say, which libtiff then takes as
// unset), not the page's data; an error while the page decodes is a strip or tile that does
// not decode, which some decoders follow with made-up rows.
void CountTiffDamage(TIFFOpenOptions* options, uint64_t* count, bool passOn = false);

// True when the current page can only be decoded a whole strip at a time: libtiff's old-style
// JPEG codec ends its decoding session after every read, so reading such a page by scanline
// fails from its second row on.
bool DecodesWholeStrips(TIFF* tif);

}  // namespace decodedamage
