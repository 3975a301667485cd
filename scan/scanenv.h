#pragma once
// The shared helpers the scanning engine leans on, in one place.

#include <QString>

namespace scanenv {
// Level of the driver call log (installation value `usbiflog`), read afresh.
int DaiLogLevel();
// Full path of the driver call log; its folder is created.
QString DaiLogPath();
// The work folder of scanned pages (created).
QString WorkFolder();
// A new page file name in `folder`, from the local time, without extension.
QString TimestampName(const QString& folder);
// One line of the job log.
void JobLog(const QString& text);
// Tolerance of the paper-size match in mm (installation value `sheetsizeMargin`), read afresh.
int SheetSizeMargin();
// Unit conversions: dots at `dpi` to whole millimetres (nearest, halves away from zero), and
// millimetres or tenths of a millimetre to dots (rounded half up, truncated toward zero).
int DotsToMm(int dots, int dpi);
int MmToDots(int mm, int dpi);
int TenthMmToDots(int tenths, int dpi);
}  // namespace scanenv
