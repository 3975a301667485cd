#include "settings/csvfields.h"

#include "resources/stringtable.h"
#include "settings/textfile.h"
#include "settings/tokenizer.h"

namespace {

constexpr int kStringDone = 151;

QChar DelimiterOf(const QString& line) { return line.contains(u'\t') ? QChar(u'\t') : QChar(u','); }

QString DropQuotePairs(QString line) { return line.replace(QStringLiteral("\"\""), QString()); }

// Puts a blank into every empty field, which would otherwise vanish when the splitter merges
// runs of delimiters. `padEnd` says whether the line ends with its delimiter; callers test that
// before or after the quote pairs are dropped.
QString PadEmptyFields(QString copy, QChar delimiter, bool padEnd) {
  if (padEnd) copy += u' ';
  const QString twin = QString(delimiter) + delimiter;
  const QString padded = QString(delimiter) + u' ' + delimiter;
  qsizetype at = 0;
  while ((at = copy.indexOf(twin, at)) >= 0) {
    copy.replace(at, 2, padded);
    at += 2;
  }
  return copy;
}

QStringList SplitPrepared(const QString& prepared, QChar delimiter) {
  CStringParser parser;
  parser.Parse(prepared, SplitSpec{static_cast<char>(delimiter.unicode()), '"', 0, 1, 1, 0});
  return parser.Fields().mid(0, kMaxCsvFields);
}

QString TrimmedPath(const QString& path) { return TrimBlanks(path); }

}  // namespace

int CountCsvFields(const QString& line) {
  const QChar delimiter = DelimiterOf(line);
  // The final delimiter is looked for before the quote pairs go: a line that ends with a
  // delimiter and an empty quoted field counts one field less than SplitCsvLine gives.
  const bool padEnd = line.endsWith(delimiter);
  return static_cast<int>(SplitPrepared(PadEmptyFields(DropQuotePairs(line), delimiter, padEnd), delimiter).size());
}

void SplitCsvLine(const QString& line, QStringList& fields) {
  const QChar delimiter = DelimiterOf(line);
  const QString copy = DropQuotePairs(line);
  const QStringList parts = SplitPrepared(PadEmptyFields(copy, delimiter, copy.endsWith(delimiter)), delimiter);
  for (const QString& part : parts) fields.append(part == QStringLiteral(" ") ? QString() : part);
}

int CountCsvFileColumns(const QString& path) {
  CLFStdioFile file;
  if (!file.Open(TrimmedPath(path))) return 0;
  QString line;
  file.ReadString(line);
  file.Close();
  return line.isEmpty() ? 0 : CountCsvFields(line);
}

int IsResultListAllDone(const QString& path) {
  CLFStdioFile file;
  if (!file.Open(TrimmedPath(path))) return 0;
  const QString done = LoadStringRes(kStringDone);
  QString line;
  // The first row that is not done (or too short) decides: the rest need not be read.
  while (file.ReadString(line) == 1) {
    if (!line.contains(u'"')) {
      // Without quotes the line splits at every delimiter: the second field is looked at in
      // place, which keeps a long list of done rows from being split cell by cell.
      const QChar delimiter = DelimiterOf(line);
      const qsizetype first = line.indexOf(delimiter);
      if (first < 0) return 0;
      const qsizetype second = line.indexOf(delimiter, first + 1);
      const QStringView field = QStringView(line).mid(first + 1, second < 0 ? -1 : second - first - 1);
      if (field != done) return 0;
      continue;
    }
    QStringList fields;
    SplitCsvLine(line, fields);
    if (fields.size() < 2 || fields[1] != done) return 0;
  }
  return 1;
}

int PrepareCsvField(QString& field) {
  field.replace(QStringLiteral("\""), QStringLiteral("\"\""));
  return field.contains(u',') || field.contains(u'\t') || field.contains(u'"') ? 1 : 0;
}

QString EncodeCsvField(QString field) {
  if (PrepareCsvField(field)) return u'"' + field + u'"';
  return field;
}
