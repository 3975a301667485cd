#pragma once
// The scanner driver library: the functions through which the program reaches the wide-format
// scanner. Every function returns a 32-bit result code. Records are allocated by the library,
// edited in place by the caller, handed back to the matching set call and released with
// daiFreeMemory. A record is a little-endian byte image; its fields are addressed by byte offset
// (DAI_*_OFF below) with DaiGet32/DaiSet32/DaiGet8/DaiSet8. The word at offset 0 of every record
// belongs to the library.
//
// The library is used from one thread at a time.

#include <cstdint>
#include <cstddef>
#include <cstring>

#if defined(DAI_BUILDING_LIBRARY)
#define DAI_API extern "C" __attribute__((visibility("default")))
#else
#define DAI_API extern "C"
#endif

typedef uint32_t DAIRESULT;
typedef uint32_t DAIHANDLE;

// ---- Result codes -------------------------------------------------------------------------------
enum : DAIRESULT {
  DAI_OK = 0,
  DAI_END = 1,
  DAI_READY = 2,
  DAI_TRANSFER = 3,
  DAI_TIMEOUT = 4,
  DAI_TRUE = 5,
  DAI_FALSE = 6,
  DAI_CANCEL = 7,
  DAI_IITDETECTION_NG = 8,
  DAI_ERR_ETC = 129,
  DAI_ERR_INVALIDPARAMETER = 130,
  DAI_ERR_OUT_OF_MEMORY = 131,
  DAI_ERR_INVALIDHANDLE = 132,
  DAI_ERR_IIT_NOTLOCKED = 133,
  DAI_ERR_ILLEGALMODE = 134,
  DAI_ERR_NOT_FOUND_DIRECTORY = 135,
  DAI_ERR_STI = 136,
  DAI_ERR_LOCKWAIT = 137,
  DAI_ERR_IITDETECTION_NG = 138,
  DAI_ERR_CREATEFILE_ERROR = 144,
  DAI_ERR_WRITEFILE_ERROR = 145,
  DAI_ERR_FAIL_OPEN_DIALOG = 146,
  DAI_ERR_NOT_FOUND_FILE = 147,
  DAI_ERR_FILEOPEN_ERROR = 148,
  DAI_ERR_NON_READDATA = 149,
  DAI_ERR_MODECHANGE_ERROR = 150,
  DAI_ERR_OLDVERSION_STI = 151,
  DAI_ERR_OLDVERSION_DAI = 152,
  DAI_ERR_INVALIDMODE = 153,
  DAI_ERR_IIT_LOCKED = 154,
  // Device errors: the SCSI sense key in the top byte; daiGetIITLastError gives the detail.
  DAI_ERR_IIT_NOTREADY = 0x01000000,
  DAI_ERR_IIT_MEDIUMERROR = 0x02000000,
  DAI_ERR_IIT_HARDWAREERROR = 0x03000000,
  DAI_ERR_IIT_ILLEGALREQUST = 0x04000000,
  DAI_ERR_IIT_DATAREMAINS = 0x05000000,
  DAI_ERR_IIT_UNITATTENTION = 0x06000000,
  DAI_ERR_IIT_ABORTEDCOMMAND = 0x07000000,
  DAI_ERR_IIT_ETC = 0x08000000,
};

// ---- Sense codes (sense key << 24 | additional sense code << 16 | qualifier << 8) ----------------
enum : uint32_t {
  DAI_SENSE_NON = 0,
  DAI_SENSE_NOT_READY_CAUSE_NOT_REPORTABLE = 0x02040000,
  DAI_SENSE_BECOMING_READY = 0x02040100,
  DAI_SENSE_NOT_READY_IOT_ERROR = 0x02040200,
  DAI_SENSE_LOGICAL_UNIT_NOT_READY = 0x02049000,
  DAI_SENSE_MECHANICAL_POSITIONING_ERROR = 0x02150100,
  DAI_SENSE_MEDIUM_NOT_PRESENT = 0x023A0000,
  DAI_SENSE_MEDIUM_ERROR = 0x03000000,
  DAI_SENSE_IO_PROCESS_TERMINATED = 0x03000600,
  DAI_SENSE_DOCUMENT_JAM = 0x033B8000,
  DAI_SENSE_DOCUMENT_TOO_LONG = 0x033B8100,
  DAI_SENSE_HARDWARE_ERROR = 0x04000000,
  DAI_SENSE_COMMUNICATION_FAILURE = 0x04080000,
  DAI_SENSE_COMMUNICATION_TIME_OUT = 0x04080100,
  DAI_SENSE_ILLEGAL_REQUEST = 0x05000000,
  DAI_SENSE_PARAMETER_LIST_LENGTH_ERROR = 0x051A0000,
  DAI_SENSE_INVALID_COMMAND_OPERATION_CODE = 0x05200000,
  DAI_SENSE_INVALID_FIELD_IN_CDB = 0x05240000,
  DAI_SENSE_INVALID_FIELD_IN_PARAMETER_LIST = 0x05260000,
  DAI_SENSE_PARAMETER_NOT_SUPPORTED = 0x05260100,
  DAI_SENSE_PARAMETER_VALUE_INVALID = 0x05260200,
  DAI_SENSE_COMMAND_SEQUENCE_ERROR = 0x052C0000,
  DAI_SENSE_TOO_MANY_WINDOWS_SPECIFIED = 0x052C0100,
  DAI_SENSE_COMMAND_CANNOT_EXECUTE_NOW = 0x052C8000,
  DAI_SENSE_POWER_ON_RESET = 0x06290000,
  DAI_SENSE_POWER_OFF_WAIT = 0x06298000,
  DAI_SENSE_READ_PAST_END_OF_MEDIUM = 0x0B3B0900,
};

// ---- Records ------------------------------------------------------------------------------------
// Byte images of fixed size. Offsets not named here are passed back as the library delivered them.
struct daiInformationRec { unsigned char bytes[128]; };
struct daiStatusRec { unsigned char bytes[16]; };
struct daiModeParamRec { unsigned char bytes[32]; };
struct daiActionParamRec { unsigned char bytes[32]; };
struct daiWindowParamRec { unsigned char bytes[136]; };
struct daiScanResultRec { unsigned char bytes[64]; };

// daiInformationRec
enum : int {
  DAI_INFO_VENDOR_OFF = 4,       // pointer to UTF-16 text (8 bytes)
  DAI_INFO_PRODUCT_OFF = 12,     // pointer to UTF-16 text
  DAI_INFO_REVISION_OFF = 20,    // pointer to UTF-16 text
  DAI_INFO_COLORCAPS_OFF = 28,   // bit 0 full colour, 1 grey, 2 halftone, 3 black and white, 5 red-black
  DAI_INFO_CONFIG_OFF = 32,      // bits 0-1: 0 scanner only, 1 multifunction device
  DAI_INFO_MEMORY_MB_OFF = 36,
  DAI_INFO_DISK_MB_OFF = 40,
  DAI_INFO_LENGTH_DPI_OFF = 48,  // resolution in which the maximum length is expressed
  DAI_INFO_MAX_WIDTH_PX_OFF = 88,
  DAI_INFO_MAX_LENGTH_OFF = 92,  // dots at the resolution of DAI_INFO_LENGTH_DPI_OFF
};
enum : uint32_t {
  DAI_CAP_FULLCOLOR = 1u << 0,
  DAI_CAP_GRAY = 1u << 1,
  DAI_CAP_HALFTONE = 1u << 2,
  DAI_CAP_BW = 1u << 3,
  DAI_CAP_REDBLACK = 1u << 5,
};
// daiStatusRec
enum : int { DAI_STATUS_STATE_OFF = 4 };  // bits 0-3; 7 busy
enum : uint32_t { DAI_STATE_BUSY = 7 };
// daiModeParamRec: four values at 4, 8, 12, 16
enum : int { DAI_MODE_VALUE0_OFF = 4, DAI_MODE_VALUE1_OFF = 8, DAI_MODE_VALUE2_OFF = 12, DAI_MODE_VALUE3_OFF = 16 };
// daiActionParamRec
enum : int {
  DAI_ACTION_FLAGS_OFF = 4,        // 32 bits, see the scan parameter code
  DAI_ACTION_DENSITY_OFF = 8,      // 7 bytes: red, green, yellow, cyan, blue, purple, black
  DAI_ACTION_THINLINE_OFF = 15,    // 1 byte
  DAI_ACTION_BLACKDENS_OFF = 22,   // 1 byte
  DAI_ACTION_REDDENS_OFF = 23,     // 1 byte
  DAI_ACTION_STREAK_OFF = 24,      // 32 bits, bits 16-18
};
// daiWindowParamRec
enum : int {
  DAI_WIN_COMPOSITION_OFF = 4,     // 0 bw, 1 bw pseudo-gradation, 2 grey, 3 full colour, 14 red-black, 15 red-black pseudo
  DAI_WIN_BITS_OFF = 5,
  DAI_WIN_COMPRESSION_OFF = 6,     // 0 none, 1 JPEG, 9 red-black planes
  DAI_WIN_COMPLEVEL_OFF = 7,
  DAI_WIN_ORIGINALTYPE_OFF = 8,
  DAI_WIN_XRES_OFF = 12,
  DAI_WIN_YRES_OFF = 16,
  DAI_WIN_XORIGIN_OFF = 20,
  DAI_WIN_YORIGIN_OFF = 24,
  DAI_WIN_WIDTH_OFF = 28,
  DAI_WIN_LENGTH_OFF = 32,
  DAI_WIN_LENGTH2_OFF = 36,
  DAI_WIN_MAXLENGTH_OFF = 40,
  DAI_WIN_HZOOM_OFF = 44,          // tenths of a percent
  DAI_WIN_VZOOM_OFF = 48,
  DAI_WIN_ERASE_LEFT_OFF = 52,
  DAI_WIN_ERASE_RIGHT_OFF = 56,
  DAI_WIN_ERASE_TOP_OFF = 60,
  DAI_WIN_ERASE_BOTTOM_OFF = 64,
  DAI_WIN_DENSITY_OFF = 68,
  DAI_WIN_THRESHOLD_OFF = 69,
  DAI_WIN_CONTRAST_OFF = 70,
  DAI_WIN_SHARPNESS_OFF = 71,
  DAI_WIN_IMAGEFLAGS_OFF = 72,
  DAI_WIN_COLORDENS_OFF = 76,      // 7 bytes
  DAI_WIN_READFLAGS_OFF = 84,      // bits 0-2 read kind, bits 3-4 size detection
  DAI_WIN_TOLERANCE_OFF = 88,      // four 32-bit values
  DAI_WIN_V104_OFF = 104,
  DAI_WIN_WIDTHLIMIT_OFF = 128,
};
// daiScanResultRec
enum : int {
  DAI_RES_XRES_OFF = 4,
  DAI_RES_YRES_OFF = 8,
  DAI_RES_WIDTH_OFF = 12,          // pixels
  DAI_RES_HEIGHT_OFF = 16,         // lines; 0 while not yet known
  DAI_RES_WIDTHBOUNDARY_OFF = 20,  // pixels per line including padding
  DAI_RES_HEIGHTBOUNDARY_OFF = 24,
  DAI_RES_SCANSIZE_OFF = 28,       // 64 bits
  DAI_RES_PARAMWIDTH_OFF = 36,
  DAI_RES_PARAMHEIGHT_OFF = 40,
  DAI_RES_DETECT_OFF = 52,
};

// One candidate paper size for size detection, all in 0.1 mm.
struct daiSizeCandidate {
  int32_t width;
  int32_t length;
  int32_t length2;
};

// ---- Field access -------------------------------------------------------------------------------
// Out-of-range offsets read 0 and write nothing.
inline uint32_t DaiGetBytes32(const unsigned char* b, size_t size, int off) {
  if (!b || off < 0 || size_t(off) + 4 > size) return 0;
  return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 | uint32_t(b[off + 3]) << 24;
}
inline void DaiSetBytes32(unsigned char* b, size_t size, int off, uint32_t v) {
  if (!b || off < 0 || size_t(off) + 4 > size) return;
  for (int i = 0; i < 4; ++i) b[off + i] = uint8_t(v >> (8 * i));
}
template <class Rec>
inline uint32_t DaiGet32(const Rec* rec, int off) {
  return rec ? DaiGetBytes32(rec->bytes, sizeof rec->bytes, off) : 0;
}
template <class Rec>
inline void DaiSet32(Rec* rec, int off, uint32_t v) {
  if (rec) DaiSetBytes32(rec->bytes, sizeof rec->bytes, off, v);
}
template <class Rec>
inline uint8_t DaiGet8(const Rec* rec, int off) {
  return (rec && off >= 0 && size_t(off) < sizeof rec->bytes) ? rec->bytes[off] : 0;
}
template <class Rec>
inline void DaiSet8(Rec* rec, int off, uint32_t v) {
  if (rec && off >= 0 && size_t(off) < sizeof rec->bytes) rec->bytes[off] = uint8_t(v);
}
inline uint64_t DaiGet64(const daiScanResultRec* rec, int off) {
  return rec ? uint64_t(DaiGet32(rec, off)) | uint64_t(DaiGet32(rec, off + 4)) << 32 : 0;
}

// ---- Functions ----------------------------------------------------------------------------------
// Opens the device named in `names` (UTF-16, `count` entries); sets *handle.
// 0 open; 151, 152 library or driver too old; 7 gave up.
DAI_API DAIRESULT daiOpenMulti(const char16_t* const* names, int count, int reserved0, int reserved1,
                               void* ownerWindow, DAIHANDLE* handle);
DAI_API DAIRESULT daiClose(DAIHANDLE* handle);
// Lock modes 1 to 3 follow the reading mode. 0 locked; 4, 150, 154, 0x05000000, 0x06000000 not yet.
DAI_API DAIRESULT daiLockEx(DAIHANDLE handle, uint32_t timeoutMs, int lockMode);
// 0, 133, 136 released; 0x05000000 unread data remains (read it, then unlock again).
DAI_API DAIRESULT daiUnLock(DAIHANDLE handle, uint32_t timeoutMs);
DAI_API DAIRESULT daiGetInformation(DAIHANDLE handle, daiInformationRec** rec);
DAI_API DAIRESULT daiGetStatus(DAIHANDLE handle, daiStatusRec** rec);
DAI_API DAIRESULT daiGetModeParam(DAIHANDLE handle, daiModeParamRec** rec);
DAI_API DAIRESULT daiSetModeParam(DAIHANDLE handle, daiModeParamRec* rec);
DAI_API DAIRESULT daiGetActionParamEx(DAIHANDLE handle, daiActionParamRec** rec);
DAI_API DAIRESULT daiSetActionParamEx(DAIHANDLE handle, daiActionParamRec* rec);
DAI_API DAIRESULT daiGetWindowParam(DAIHANDLE handle, daiWindowParamRec** rec);
DAI_API DAIRESULT daiSetWindowParam(DAIHANDLE handle, daiWindowParamRec* rec);
// Size detection with the candidate sizes; writes the detected width (dots) into the window
// record. 0 accepted; 2 busy; 8 size detection impossible; 0x05000000 width too large.
DAI_API DAIRESULT daiSetScanParam(DAIHANDLE handle, const daiSizeCandidate* sizes, int count, int tolerance1,
                                  int tolerance2, uint32_t value104, daiWindowParamRec* window);
DAI_API DAIRESULT daiScanReady(DAIHANDLE handle);
DAI_API DAIRESULT daiScan(DAIHANDLE handle);
DAI_API DAIRESULT daiReScan(DAIHANDLE handle);
DAI_API DAIRESULT daiScanCancel(DAIHANDLE handle, int reserved);
// Reads up to *count bytes of page data into buffer; *count receives the bytes delivered.
// 0 data and more follows; 1 last data; 2 no data yet.
DAI_API DAIRESULT daiRead(DAIHANDLE handle, void* buffer, uint32_t* count);
DAI_API DAIRESULT daiGetScanResult(DAIHANDLE handle, daiScanResultRec** rec);
// Returns the packed sense code of the last device error and stores it in *sense.
DAI_API DAIRESULT daiGetIITLastError(DAIHANDLE handle, uint32_t* sense);
// Releases a record obtained from a get call and clears the pointer.
DAI_API DAIRESULT daiFreeMemory(void** rec);
