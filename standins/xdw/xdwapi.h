#pragma once
// The XDW document library as this program calls it: the records, result codes and functions
// that the converter resolves by name at run time. The library itself is a separate component
// that the installation provides; standins/xdw builds our own version of it, which keeps its
// documents in a container of its own.
//
// Every record starts with its size in bytes, set by the caller; every field is a 32-bit int.
// Paths are the file system's own bytes (UTF-8 here). Functions answer 0 on success (unless
// said) and a negative failure code otherwise.

#include <cstdint>

extern "C" {

typedef struct XdwDocument* XdwHandle;

// XDW_GetInformation: the version text, "major.minor[.more...]".
enum { XDWINFO_VERSION = 1 };

// Open modes: {12, 0, 1} reads, {12, 1, 1} edits.
struct XdwOpenModeRec {
  int32_t size;  // 12
  int32_t edit;  // 0 read only, 1 editing
  int32_t option;
};

// Document information: 40 bytes; the second field is the page count.
struct XdwDocumentInfoRec {
  int32_t size;  // 40
  int32_t pages;
  int32_t reserved[8];
};

// Page information: 60 bytes (the first 32 are the short form).
struct XdwPageInfoRec {
  int32_t size;             // 32 or 60
  int32_t width;            // 1/100 mm
  int32_t height;           // 1/100 mm
  int32_t pageType;         // XDWPAGE_*
  int32_t horResolution;    // dots per inch
  int32_t verResolution;
  int32_t compressType;     // XDWCOMP_*
  int32_t annotations;
  // Long form only.
  int32_t imageWidth;       // pixels of the stored image
  int32_t imageHeight;
  int32_t zoom;             // 1/100000 units, as created
  int32_t createOptionSize; // size field of the creation option record the page was made with
  int32_t paper;            // paper field of that record (0 when it was not read)
  int32_t reserved[2];
};
enum { XDWPAGE_FROM_IMAGE = 1, XDWPAGE_OTHER = 2 };
enum { XDWCOMP_G4 = 4, XDWCOMP_JPEG = 5, XDWCOMP_LAYERED = 11 };

// Page colour: 12 bytes; the second field is the colour kind.
struct XdwPageColorRec {
  int32_t size;  // 12
  int32_t color;  // XDWCOLOR_*
  int32_t imageDepth;
};
enum { XDWCOLOR_MONO = 0, XDWCOLOR_GRAY = 1, XDWCOLOR_FULL = 2, XDWCOLOR_REDBLACK = 3 };

// Creation options: ten fields; a size of 36 means the last (paper) is not read.
struct XdwCreateOptionRec {
  int32_t size;  // 40, or 36 when the paper field is not to be read
  int32_t option1;  // 1
  int32_t option2;  // 1 (0 for pages made from several image files)
  int32_t option3[5];
  int32_t zoom;   // 1/100000: 100000 is 100 %
  int32_t paper;  // 1 standard paper, 2 large paper
};

// One layer of a page made from several image files.
struct XdwLayerRec {
  int32_t size;  // 16
  int32_t reserved[2];
  int32_t color;  // 0 black, 255 red
};

// Page export: the page written as a file of `format`.
struct XdwImageExportRec {
  int32_t size;  // 20
  int32_t resolution;
  int32_t color;
  int32_t format;  // XDWEXPORT_PDF
  int32_t reserved;
};
enum { XDWEXPORT_PDF = 3 };

// Answers of XDW_GetCompressedPageImage (positive: the kind of file written).
enum { XDWIMAGE_TIFF = 1, XDWIMAGE_JPEG = 2, XDWIMAGE_PDF = 3 };

// Failure codes.
#define XDWLIB_CODE(x) static_cast<int32_t>(static_cast<uint32_t>(x))
enum : int32_t {
  XDWERR_LIB_1 = XDWLIB_CODE(0x80040001),
  XDWERR_LIB_2 = XDWLIB_CODE(0x80040002),
  XDWERR_BUFFER = XDWLIB_CODE(0x8007007A),
  XDWERR_NOT_FOUND = XDWLIB_CODE(0x80070002),
  XDWERR_EXISTS = XDWLIB_CODE(0x80070050),
  XDWERR_ACCESS = XDWLIB_CODE(0x80070005),
  XDWERR_FORMAT = XDWLIB_CODE(0x8007000B),
  XDWERR_MEMORY = XDWLIB_CODE(0x8007000E),
  XDWERR_WRITE = XDWLIB_CODE(0x8007001D),
  XDWERR_IN_USE = XDWLIB_CODE(0x80070020),
  XDWERR_DISK_FULL = XDWLIB_CODE(0x80070027),
  XDWERR_PARAM = XDWLIB_CODE(0x80070057),
  XDWERR_NAME = XDWLIB_CODE(0x8007007B),
  XDWERR_LIB_3 = XDWLIB_CODE(0x80040003),  // also: the document is encrypted
  XDWERR_LIB_4 = XDWLIB_CODE(0x80040004),
  XDWERR_LIB_E4 = XDWLIB_CODE(0x800E0004),
  XDWERR_LIB_E5 = XDWLIB_CODE(0x800E0005),
  XDWERR_LIB_1156 = XDWLIB_CODE(0x80001156),
  XDWERR_LIB_E10 = XDWLIB_CODE(0x800E0010),
  XDWERR_LIB_5 = XDWLIB_CODE(0x80040005),
  XDWERR_UNEXPECTED = XDWLIB_CODE(0x8000FFFF),
};

// The functions, as pointer types for run-time binding.
typedef int (*PFN_XDW_GetInformation)(int index, char* value, int size, void* reserved);
typedef int (*PFN_XDW_OpenDocumentHandle)(const char* path, XdwHandle* handle, XdwOpenModeRec* mode);
typedef int (*PFN_XDW_CloseDocumentHandle)(XdwHandle handle, void* reserved);
typedef int (*PFN_XDW_SaveDocument)(XdwHandle handle, void* reserved);
typedef int (*PFN_XDW_GetDocumentInformation)(XdwHandle handle, XdwDocumentInfoRec* info);
typedef int (*PFN_XDW_GetPageInformation)(XdwHandle handle, int page, XdwPageInfoRec* info);
typedef int (*PFN_XDW_GetPageColorInformation)(XdwHandle handle, int page, XdwPageColorRec* info,
                                               void* reserved);
typedef int (*PFN_XDW_ConvertPageToImageFile)(XdwHandle handle, int page, const char* path,
                                              XdwImageExportRec* option);
typedef int (*PFN_XDW_GetCompressedPageImage)(XdwHandle handle, int page, const char* path,
                                              void* reserved);
typedef int (*PFN_XDW_GetPageImage)(XdwHandle handle, int page, const char* path, void* reserved);
typedef int (*PFN_XDW_CreateXdwFromImageFile)(const char* imagePath, const char* xdwPath,
                                              XdwCreateOptionRec* option);
typedef int (*PFN_XDW_CreateXdwFromImageFileAndInsertDocument)(XdwHandle handle, int position,
                                                               const char* imagePath, XdwCreateOptionRec* option,
                                                               void* reserved);
typedef int (*PFN_XDW_CreateXdwFromMultipleImageFiles)(const char** imagePaths, int count, const char* xdwPath,
                                                       XdwLayerRec** layers, XdwCreateOptionRec* option,
                                                       void* reserved);
typedef int (*PFN_XDW_MergeXdwFiles)(const char** paths, int count, const char* resultPath, void* reserved);

}  // extern "C"

static_assert(sizeof(XdwDocumentInfoRec) == 40);
static_assert(sizeof(XdwPageInfoRec) == 60);
static_assert(sizeof(XdwPageColorRec) == 12);
static_assert(sizeof(XdwCreateOptionRec) == 40);
static_assert(sizeof(XdwLayerRec) == 16);
static_assert(sizeof(XdwImageExportRec) == 20);
static_assert(sizeof(XdwOpenModeRec) == 12);
