#pragma once
// Control of the simulated wide-format scanner behind the driver library. Not part of the driver
// interface: tests and the benchmark script the device through it.
//
// Without any control call the device feeds sheets from the folder named by the environment
// variable PELLARO6_SCANNER_FEED (image files in name order, each once per process, every page
// of a multi-page TIFF a sheet of its own), or, when it is not set, offers a generated test
// drawing (JIS A1 portrait) every two seconds, as an operator feeding sheets would. Reset()
// switches to a quiet device that offers only the sheets queued with AddSheet/AddSheetFile/
// AddFeedFolder.
//
// A file sheet is scanned at the size its resolution gives it, like paper of that size. A file
// that cannot be read (empty, damaged, not an image, declaring more pixels than the scanner's
// largest sheet at its highest resolution, or needing more than the readers' memory limit to be
// decoded whole) is refused when it is fed: daiScan answers 0x03000000 with the sense code
// 0x03000000 (medium error); a file whose data breaks off during the transfer, or whose reading
// runs out of memory, ends daiRead the same way. The next sheet then scans normally.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#if defined(DAI_BUILDING_LIBRARY)
#define DAISIM_API __attribute__((visibility("default")))
#else
#define DAISIM_API
#endif

namespace daisim {

// Quiet device: no sheets, no scripts, default capabilities, empty call list, counters zeroed.
DAISIM_API void Reset();

// Queues a generated test drawing of the given size.
DAISIM_API void AddSheet(double widthMm, double lengthMm);
// Queues an image file (TIFF, PNG, JPEG, BMP, PNM) as a sheet, each page of a TIFF as one; its
// size comes from the file's resolution (200 dpi when it has none) unless widthMm/lengthMm are
// given (> 0).
DAISIM_API void AddSheetFile(const std::string& path, double widthMm = 0, double lengthMm = 0);
// Queues the image files of a folder as the feed folder of the environment does.
DAISIM_API void AddFeedFolder(const std::string& folder);
// Offers a generated drawing every intervalMs after the previous sheet was taken (0: off).
DAISIM_API void SetAutoSheets(int intervalMs, double widthMm = 594, double lengthMm = 841);
DAISIM_API int SheetsLeft();

// The next call of `function` returns `result` without doing its work; `sense` becomes the
// code daiGetIITLastError reports. Scripts of one function are used in order.
DAISIM_API void PushResult(const std::string& function, uint32_t result, uint32_t sense = 0);
// The next `polls` status queries report the busy state (7).
DAISIM_API void SetBusyPolls(int polls);
// daiRead fails with `result` (and `sense`) once `bytes` bytes of the page were delivered.
DAISIM_API void BreakReadAfter(uint64_t bytes, uint32_t result, uint32_t sense);
// daiRead answers "no data yet" for ever once `bytes` bytes of the page were delivered.
DAISIM_API void StallReadAfter(uint64_t bytes);
// The next daiRead reports `extra` bytes more than it delivered (a driver that overstates).
DAISIM_API void OverstateNextRead(uint32_t extra);
// Called (on the reading thread) after every daiRead with the page bytes delivered so far.
DAISIM_API void SetReadHook(std::function<void(uint64_t delivered)> hook);
// Colour capability bits of the information record.
DAISIM_API void SetCapabilities(uint32_t bits);
// Configuration bits of the information record (bits 0-1: 0 scanner only, 1 multifunction).
DAISIM_API void SetConfiguration(uint32_t bits);
// The scan result reports the page height only after this many further queries once the data
// is read (-1: never).
DAISIM_API void SetHeightDelay(int queries);
// The JPEG stream of grey and colour pages carries a comment block before its tables, so the
// frame header does not sit where a plain stream has it.
DAISIM_API void SetJpegComment(bool on);

// Every driver call so far, by function name, in order.
DAISIM_API std::vector<std::string> Calls();
DAISIM_API void ClearCalls();
// Records as the device last received them (empty before the first call).
DAISIM_API std::vector<uint8_t> LastActionRecord();
DAISIM_API std::vector<uint8_t> LastWindowRecord();
DAISIM_API std::vector<uint8_t> LastModeRecord();
struct ScanParamCall {
  std::vector<int32_t> sizes;  // 3 ints a candidate
  int count = 0;
  int tolerance1 = 0;
  int tolerance2 = 0;
  uint32_t value104 = 0;
};
DAISIM_API ScanParamCall LastScanParam();
DAISIM_API int LastLockMode();

DAISIM_API int OpenCount();
DAISIM_API int CloseCount();
DAISIM_API bool IsOpen();
DAISIM_API bool IsLocked();
// Records handed out and not yet released.
DAISIM_API int LiveRecords();
// Page bytes delivered by daiRead during the drain of an unlock (data that remained).
DAISIM_API uint64_t DrainedBytes();

}  // namespace daisim
