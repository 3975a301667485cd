#pragma once
// The rules of the scan preview that need no window: the save-name check, the paper the page
// is reduced to, and where a size correction puts the old page on the corrected canvas.

#include <QRect>
#include <QSize>
#include <QString>

// Checks and normalises an output name typed in the preview. 0 when `name` may be used (it is
// then trimmed and a trailing ".tif", ".pdf" or ".xdw" of any case is cut off), else the id of
// the message that tells why not: 1002 device name, 2004 empty (so is a name that is only an
// image extension, such as ".tif"), 2005 longer than 252 code page 932 bytes, 1021 folder +
// "/" + name longer than 252 bytes (or more than the file system takes in one name), 1001 a
// forbidden character. `name` is left as typed on failure.
int CheckPreviewSaveName(QString& name, const QString& saveFolder);

// The pixel size the page is reduced to with the fixed save size: the paper (widthMm x
// heightMm) turned to the page's orientation, at `dpi`. A page that is no larger, or larger by
// at most 200 pixels each way, keeps its size: `reduce` is then false.
struct PreviewFit {
  QSize target;
  bool reduce = false;
};
PreviewFit PreviewFitTarget(int pageWidth, int pageHeight, int widthMm, int heightMm, int dpi);

// The corrected canvas of a size correction (page W x H, margins m1..m4, the quarter turn the
// page had: 0 none, 1 = 90, 2 = 270, 3 = 180) and the offset of the old page on it.
struct PreviewCorrection {
  QSize canvas;
  QPoint offset;
};
PreviewCorrection PreviewCorrectionGeometry(int width, int height, const int margins[4], int turnCase);
