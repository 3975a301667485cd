#include "settings/scandocfile.h"

#include <QFileInfo>

#include "platform/codepage.h"
#include "platform/profile.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/csvfields.h"
#include "settings/filenames.h"
#include "settings/installvalues.h"
#include "settings/textfile.h"
#include "settings/tokenizer.h"

namespace {

constexpr int kIdCsvColumnQuestion = 1016;
constexpr int kIdCsvTooFewNames = 1017;
constexpr int kIdCsvNamesCut = 1018;

// The next line, or false at the end of the file. Unlike ReadString alone, an empty line
// inside the file (or last in it, before the final line end) is a line.
bool NextLine(CLFStdioFile& in, QString& line) {
  char probe;
  if (in.Read(&probe, 1) == 0) return false;  // the buffer is exhausted
  in.SeekInBuffer(-1, 1);
  in.ReadString(line);
  return true;
}

QString Numbered(const QString& base, int n) { return base + QStringLiteral("-%1").arg(n, 4, 10, QLatin1Char('0')); }

int OpenPrefWithCsvOption() {
  const QString section = QStringLiteral("Settings");
  const QString key = QStringLiteral("openPrefWithCSVoption");
  // Stored once for whoever edits the store by hand; a store that cannot take it reads the same 0.
  if (!CProfile::HasValue(ProfileScope::User, section, key)) (void)CProfile::WriteProfileInt(section, key, 0);
  int col = CProfile::GetProfileInt(section, key, 0);
  if (col > 9) col = 9;
  SetOpenPrefWithCsvOption(col);
  return col;
}

}  // namespace

QString DatedImageBase(const QDate& day) {
  return QStringLiteral("image%1%2").arg(day.month(), 2, 10, QLatin1Char('0')).arg(day.day(), 2, 10, QLatin1Char('0'));
}

void MakeNewDocumentNames(tagScanParam& param, const QDate& today) {
  const QString base = DatedImageBase(today);
  const QString second = QStringLiteral("m") + base;
  param.fileNames.clear();
  param.secondNames.clear();
  for (int i = 0; i < param.nameCount; ++i) {
    param.fileNames.append(Numbered(base, i + 1));
    param.secondNames.append(second);
  }
}

void ReadDocumentNameLines(CLFStdioFile& in, tagScanParam& param, const QDate& today) {
  const QString dated = DatedImageBase(today);
  param.fileNames.clear();
  param.secondNames.clear();
  QString lastLine;
  for (int i = 0; i < param.nameCount; ++i) {
    QString line;
    if (!NextLine(in, line)) {
      // The file ends early: continue from the last line's name. The base is made safe too,
      // since it is taken from the raw line (a comma or a slash may stand before its dot).
      const qsizetype dot = lastLine.indexOf(u'.');
      QString base = dot < 0 ? QString() : lastLine.left(dot);
      base = base.isEmpty() ? dated : MakeSafeImageName(base);
      for (int n = 2; i < param.nameCount; ++i, ++n) {
        const QString name = Numbered(base, n);
        param.fileNames.append(name);
        param.secondNames.append(QStringLiteral("m") + name);
      }
      return;
    }
    line = TrimTrailingBlanks(line);
    lastLine = line;
    const qsizetype comma = line.indexOf(u',');
    if (comma < 0) {
      param.fileNames.append(MakeSafeImageName(line));
      param.secondNames.append(QStringLiteral("m") + dated);
    } else {
      param.fileNames.append(MakeSafeImageName(line.left(comma)));
      param.secondNames.append(MakeSafeImageName(line.mid(comma + 1)));
    }
  }
}

bool FormatScanDocFile(const tagScanParam& param, QByteArray& out) {
  const int count = qMax(0, param.nameCount);
  if (count > param.fileNames.size() || count > param.secondNames.size()) return false;
  QByteArray bytes = param.SaveBlock();
  for (int i = 0; i < count; ++i) {
    // A name the file cannot carry would come back as another name: refused, not altered.
    if (!cp932::CanCarry(param.fileNames.at(i)) || !cp932::CanCarry(param.secondNames.at(i))) return false;
    bytes += cp932::Encode(param.fileNames.at(i));
    bytes += ',';
    bytes += cp932::Encode(param.secondNames.at(i));
    bytes += "\r\n";
  }
  out = bytes;
  return true;
}

QString SiblingCsvPath(const QString& documentPath) {
  const qsizetype dot = documentPath.lastIndexOf(u'.');
  return (dot < 0 ? documentPath : documentPath.left(dot)) + QStringLiteral(".csv");
}

void ReadNamesFromCsv(const QString& csvPath, tagScanParam& param, const QDate& today,
                      const CsvColumnChooser& chooser) {
  CLFStdioFile in;
  if (!in.Open(csvPath)) return;
  const QStringList keptFiles = param.fileNames;
  const QStringList keptSeconds = param.secondNames;
  const int col = OpenPrefWithCsvOption();

  QStringList lines;
  for (QString line; NextLine(in, line);) lines.append(line);
  in.Close();
  if (lines.isEmpty()) return;

  QStringList first;
  SplitCsvLine(lines.first(), first);
  int candidate = 0;
  for (int i = 0; i < first.size(); ++i) {
    const QString& f = first.at(i);
    if (f.size() > 4 && f.right(4).toLower() == QLatin1String(".tif")) {
      candidate = i + 1;
      break;
    }
  }

  int column = 0;
  int startLine = 0;
  const bool byOption = col >= 1 && col <= first.size();
  if (byOption) {
    column = col;
    param.nameCount = 0;
  } else if (candidate > 0) {
    QString text = LoadStringRes(kIdCsvColumnQuestion);
    text.replace(QStringLiteral("%1"), QString::number(candidate)).replace(QStringLiteral("%2"), first.at(candidate - 1));
    if (AfxMessageBox(text, MB_YESNO | MB_ICONQUESTION) == IDYES) column = candidate;
  }
  if (column == 0) {
    int chosen = 1;
    int firstDataRow = 1;
    if (!chooser || chooser(lines, chosen, firstDataRow) != IDOK || chosen < 1) {
      param.fileNames = keptFiles;
      param.secondNames = keptSeconds;
      param.nameCount = static_cast<int>(keptSeconds.size());
      return;
    }
    column = chosen;
    startLine = qMax(0, firstDataRow - 1);
  }

  QStringList names;
  QString lastName;
  int blankCounter = 2;
  bool cut = false;  // a name was shortened to fit a file name: told once, after the reading
  for (int i = startLine; i < lines.size() && names.size() < kMaxOutputNames; ++i) {
    const QString& line = lines.at(i);
    QString name;
    if (!line.isEmpty()) {
      QStringList fields;
      SplitCsvLine(line, fields);
      name = fields.size() < column ? line : fields.at(column - 1);
      bool shortened = false;
      name = MakeSafeListName(name, &shortened);
      cut = cut || shortened;
    }
    if (!name.isEmpty()) {
      names.append(name);
      lastName = name;
      blankCounter = 2;
    } else if (!lastName.isEmpty()) {
      names.append(Numbered(lastName, blankCounter++));
    } else {
      lastName = Numbered(DatedImageBase(today), i - startLine + 1);
      names.append(lastName);
    }
  }

  const int wanted = qMin(param.nameCount, kMaxOutputNames);
  if (!byOption && names.size() < wanted) {
    QString text = LoadStringRes(kIdCsvTooFewNames);
    text.replace(QStringLiteral("%1"), csvPath).replace(QStringLiteral("%2"), QString::number(names.size()));
    AfxMessageBox(text, MB_OK | MB_ICONINFORMATION);
    if (lastName.isEmpty()) lastName = DatedImageBase(today);
    while (names.size() < wanted) names.append(Numbered(lastName, blankCounter++));
  }

  // Names were cut as they were read, to what a file name takes (far below 256 bytes, also
  // with a number added): the operator hears of it once.
  if (cut) AfxMessageBox(kIdCsvNamesCut, MB_OK | MB_ICONINFORMATION);

  const QString dated = DatedImageBase(today);
  param.fileNames.clear();
  param.secondNames.clear();
  for (int i = 0; i < names.size(); ++i) {
    if (param.multipage) {
      param.secondNames.append(names.at(i));
      param.fileNames.append(Numbered(dated, i + 1));
    } else {
      param.fileNames.append(names.at(i));
      param.secondNames.append(QStringLiteral("m") + dated);
    }
  }
  param.nameCount = static_cast<int>(names.size());
}

QByteArray FormatScanLogExport(const QList<QStringList>& rows) {
  QByteArray out;
  for (const QStringList& row : rows) {
    QStringList cells = row.mid(0, 7);
    while (cells.size() < 7) cells.append(QString());
    out += cp932::Encode(cells.join(u','));
    out += "\r\n";
  }
  return out;
}
