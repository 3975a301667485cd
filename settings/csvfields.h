#pragma once
// CSV and TSV lines as the CSV linkage, the name lists and the result lists write them: TAB
// separates when the line holds a TAB, else the comma; double quotes group a field that holds
// the separator. At most 256 fields of a line are used.

#include <QString>
#include <QStringList>

constexpr int kMaxCsvFields = 256;

// The number of fields of a line, at most 256; 0 for an empty line.
int CountCsvFields(const QString& line);
// Appends the fields of a line (at most 256) to `fields`, which is not cleared first.
// Every pair of double quotes is dropped before the split, so an empty quoted field is empty
// and an escaped quote disappears. Empty fields between and after separators are kept.
void SplitCsvLine(const QString& line, QStringList& fields);
// The field count of the first line of a text file (code page 932); 0 when the file cannot be
// opened or its first line is empty.
int CountCsvFileColumns(const QString& path);
// 1 when every row of a result list has "完了" (string 151) as its second field, an empty list
// included; 0 when a row has fewer than two fields, a row is not done, or the file cannot be
// opened. Reading stops at the first empty line.
int IsResultListAllDone(const QString& path);
// A title or value as the CSV linkage writes it: quotes doubled, and the whole between quotes
// when it holds a comma, a TAB or a quote.
QString EncodeCsvField(QString field);
// Doubles every double quote of `field` in place; 1 when the field then holds a comma, a TAB or
// a double quote and so must be written quoted, else 0.
int PrepareCsvField(QString& field);
