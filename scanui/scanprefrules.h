#pragma once
// The rules of the scan settings view that need no window: the free-space text, the path
// length check, the restore of saved scan log lines, the growth and renumbering of output
// names, the output names of a CSV file, the admission of an output format and the enable
// table of the scan log's context menu. The view calls them; tests call them directly.

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// ---- Free space and paths ----

// Edit 1024: whole MiB from 1 MiB on, else the MiB with one decimal ("1.0", "0.0").
QString FreeSpaceText(quint64 bytes);
// The longest folder + separator + name the outputs may have, in code page 932 bytes.
constexpr int kMaxOutputPathBytes = 252;
// The first of the first `count` names for which folder + 1 + name exceeds 252 bytes; -1 when
// every one fits.
int FirstTooLongName(const QString& folder, const QStringList& names, int count);
// A save folder must fit the record's 260-byte code page 932 field and be carried by it whole.
bool SaveFolderFitsRecord(const QString& folder);

// ---- Saved scan log lines ----

struct CRestoredLogRow {
  QStringList columns;  // the seven texts of the list row
  QString fileName;     // the file name part of the second column
  int pageNumber = 1;
  bool usableName = true;  // false for a name holding a folder separator or ".."
};
// A line of a saved scan log ("a,b,c,d,e,f,g"); nothing for a line of fewer than seven fields.
// A file-name field "name - page 3" gives page 3 of "name"; without " - page " page 1.
std::optional<CRestoredLogRow> ParseSavedLogLine(const QString& line);

// ---- Output names ----

// "%4.4d  " of `row` + 1: the number column of the file-name list.
QString NameRowLabel(int row);
// The names of new rows M..N-1 grown from the last row's name `last` (M = `count`).
QStringList GrowNames(const QString& last, int count, int newCount);
// The base that renumbering takes from a new first name: the name, or, when it holds "-0001.",
// the text before that (for "a.b-0001.tif": "a.b"); cut to 251 characters.
QString RenumberBase(const QString& name);
QStringList RenumberedNames(const QString& name, int count);

// The outcome of reading output names from the lines of a CSV file (after the name column and
// the first data line were chosen). `base` and `counter` continue empty lines and the offer to
// fill up the remaining rows.
struct CCsvNames {
  QStringList names;
  QString base;
  int counter = 2;
  int firstCut = -1;  // index of the first name cut to fit a file name, -1 when none was
};
// `column` is 1-based; `lines` start at the first data line. At most 9999 names are read.
CCsvNames NamesFromCsvLines(const QStringList& lines, int column, const QDate& today);
// The first field of `firstLine` that ends in ".tif" (any case) and is longer than four
// characters: its 1-based position, 0 when none; `field` gets its text.
int FindTifColumn(const QString& firstLine, QString* field);
// `base` + "-%04d" of `counter`, counter grows.
QString NextNumberedName(CCsvNames& names);

// ---- Output format admission ----

struct CFormatContext {
  int readMode = 0;
  int colorMode = 0;
  int multipage = 0;
  int xdwDecoderOk = 0;
};
// The message that refuses output format `format` (0 TIFF, 1 PDF, 2 JPEG, 3 XDW), 0 when it is
// admitted.
int FormatRefusal(int format, const CFormatContext& context);

// ---- Scan log context menu ----

struct CLogMenuContext {
  int selectedCount = 0;
  bool firstUsable = false;  // the first selected row exists and is usable
  QString firstFile;         // its file
  bool scanning = false;
  bool externalViewerSet = false;
  bool lprEnabled = false;
  bool tiffMultipageOnScanEnd = false;
};
struct CLogMenuState {
  bool openImage = false;      // 32852
  bool openViewer = false;     // 32853
  bool lprPrint = false;       // 32813
  bool toMultipage = false;    // 32854
};
CLogMenuState LogMenuState(const CLogMenuContext& context);

// A logged row can be worked on: state 0 (complete) or 3.
inline bool IsUsableLogState(int state) { return state == 0 || state == 3; }
