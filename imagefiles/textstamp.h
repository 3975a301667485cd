#pragma once
// Text stamps: up to three lines (a fixed text, the date and time, the file name) written onto
// a page in a chosen corner, at a distance in millimetres from the edges, in a font whose size
// follows the page's resolution. The settings are a StringPatternRec.

#include "imagefiles/imaging/imgbitmap.h"
#include "imagefiles/imaging/imgops.h"
#include "platform/progress.h"
#include "imagefiles/stringpattern.h"

#include <QDateTime>
#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QString>

// The stamp's input: the local time and a copy of the settings.
struct TextStampInput {
  QDateTime time;
  StringPatternRec rec;
};

// The stamp text: the fixed text, the date line and the file name, each on its own line.
void FormatTextStampText(QString& text, const TextStampInput& input, const QString& fileName);
// The font: height nFontSize x resolution / 400 pixels, normal weight, the record's face (with
// a CJK face as fallback so Japanese text has its glyphs).
void MakeTextStampFont(const TextStampInput& input, QFont& font, int resolution);
// The rectangle of the text placed by the settings inside the bounds (left, top, right,
// bottom; right and bottom exclusive). `metrics` measures the text.
void CalcTextStampRect(QRect& rect, const TextStampInput& input, const QFontMetrics& metrics, const QString& text,
                       int left, int top, int right, int bottom, int resolution);

enum { STAMP_BLACK = 0, STAMP_RED = 1, STAMP_GREY = 2 };

enum class TextStampResult { Drawn, NotFitted, Failed };
// Draws the stamp text for `fileName` onto the bitmap in a colour, laid out for a page of
// `resolution` dpi, and shows no message. The corner and the text's upright are those of the
// page as shown (the bitmap's view perspective applied). NotFitted: the stamp would leave the page, and the
// bitmap stays exactly as it was. Failed: the depth change or the drawing failed. Red or grey
// text may first turn the page into an 8-bit red-black or grey page, or a colour page, through
// `changeDepth` (ImgColorRes without one).
TextStampResult DrawTextStamp(imaging::CImgBitmap& bitmap, const TextStampInput& input, const QString& fileName,
                              int colour, int resolution, const imaging::DepthChange& changeDepth = {});

// Draws the stamp of `path`'s file name onto the bitmap in a colour, with the viewers' stamp
// settings (or `rec` and `time`), at the resolution the page is shown with. 1 drawn; 0 not: a
// stamp that would leave the page is refused with message 2060 and the bitmap stays as it was.
int StampTextOnBitmap(imaging::CImgBitmap& bitmap, const QString& path, int colour);
int StampTextOnBitmap(imaging::CImgBitmap& bitmap, const QString& path, int colour, const StringPatternRec& rec,
                      const QDateTime& time);
// Why a run over all pages stopped: NotFitted, a page the stamp did not fit (message 2060 has
// already said so); NoMemory, a page or its deeper copy could not be held; FileFault, the file
// could not be read or a stamped page not written back.
enum class StampRunFailure { None, NotFitted, NoMemory, FileFault };
// Stamps every page of `path` with the file name of `namePath` and writes each page back in
// place; status text 207 and page progress meanwhile. 1 when every page was done; pages before
// a failing one stay stamped. `failure` (when given) tells why a run stopped.
int StampTextOnAllPages(IProgressControl* progress, const QString& path, const QString& namePath, int colour,
                        StampRunFailure* failure = nullptr);
