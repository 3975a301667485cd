#pragma once
// The scan settings document file (".qz6") and the output names around it.
//
// A document file is the 1828-byte settings block, then one line per output row: the file
// name, a comma, the second (multi-page) name, CR LF; nothing follows the last line. Names
// are code page 932 text. A 0-byte file is a valid document that opens as a new one.
//
// Every name read from a document or from a CSV file goes through MakeSafeImageName before it
// is stored, so no path built from it can leave the output folder or name a device.

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "settings/scanparam.h"

class CLFStdioFile;

// The most output names a document holds (the serial maximum has four digits).
constexpr int kMaxOutputNames = 9999;

// "image%2.2d%2.2d" of the day's month and day: the base of generated names.
QString DatedImageBase(const QDate& day);

// The names of a new document: file name i is base + "-%4.4d" of i + 1, every second name
// "m" + base, for `nameCount` rows.
void MakeNewDocumentNames(tagScanParam& param, const QDate& today);

// Reads the name lines of a document from `in`, positioned after the block, into the name
// lists (which are replaced) for `nameCount` rows. Rows the file lacks continue the last
// line's name with a counter from 2.
void ReadDocumentNameLines(CLFStdioFile& in, tagScanParam& param, const QDate& today);

// The whole document file. False (and `out` untouched) when `nameCount` exceeds the names
// held or a name holds a character code page 932 lacks, so that a document never loses rows
// or changes names silently.
bool FormatScanDocFile(const tagScanParam& param, QByteArray& out);

// The CSV file whose names a document takes when it is opened: the document path up to its
// last "." (the whole path when it has none), then ".csv".
QString SiblingCsvPath(const QString& documentPath);

// The file-name column dialog: shown with the CSV's lines (decoded) and the preselected
// column (1-based). IDOK sets `column` and `firstDataRow` (1-based; the lines before it are
// skipped, none when it is below 1); IDCANCEL leaves the document's names as they are.
using CsvColumnChooser = std::function<int(const QStringList& lines, int& column, int& firstDataRow)>;

// Takes the output names of a document from the CSV file at `csvPath` (the opening step of
// a scan settings document): picks the name column from the profile value
// "openPrefWithCSVoption", a question about a ".tif" column, or the chooser; fills missing
// rows with numbered names; cuts overlong names. A missing or empty file changes nothing.
void ReadNamesFromCsv(const QString& csvPath, tagScanParam& param, const QDate& today,
                      const CsvColumnChooser& chooser);

// The scan log export beside a saved document: one line of seven comma-joined columns per
// row ("%s,%s,%s,%s,%s,%s,%s\n" in text mode, so CR LF), code page 932.
QByteArray FormatScanLogExport(const QList<QStringList>& rows);
