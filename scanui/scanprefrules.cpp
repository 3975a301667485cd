#include "scanui/scanprefrules.h"

#include <QRegularExpression>

#include "platform/codepage.h"
#include "settings/csvfields.h"
#include "settings/filenames.h"
#include "settings/scanparam.h"

namespace {

constexpr int kMaxNames = 9999;

QString Numbered(const QString& base, int n) { return base + QStringLiteral("-%1").arg(n, 4, 10, QLatin1Char('0')); }

bool EndsWithCI(const QString& text, const char* suffix) { return text.endsWith(QLatin1String(suffix), Qt::CaseInsensitive); }

}  // namespace

QString FreeSpaceText(quint64 bytes) {
  if (bytes >= 1048576) return QString::number(bytes >> 20);
  return QString::asprintf("%.1f", static_cast<double>(bytes) / 1048576.0);
}

int FirstTooLongName(const QString& folder, const QStringList& names, int count) {
  const qsizetype prefix = cp932::ByteLength(folder) + 1;
  for (int i = 0; i < count; ++i) {
    const QString name = i < names.size() ? names.at(i) : QString();
    if (cp932::ByteLength(name) + prefix > kMaxOutputPathBytes) return i;
  }
  return -1;
}

bool SaveFolderFitsRecord(const QString& folder) {
  return cp932::CanCarry(folder) && cp932::ByteLength(folder) < tagScanParam::kOutputFolderSize;
}

std::optional<CRestoredLogRow> ParseSavedLogLine(const QString& line) {
  QString text = line;
  while (text.endsWith(u'\r') || text.endsWith(u'\n')) text.chop(1);
  const QStringList fields = text.split(u',');
  if (fields.size() < 7) return std::nullopt;
  CRestoredLogRow row;
  row.columns = fields.mid(0, 7);
  const QString field = fields.at(1);
  const QString marker = QStringLiteral(" - page ");
  const qsizetype at = field.indexOf(marker);
  if (at >= 0) {
    row.fileName = field.left(at);
    bool ok = false;
    const int page = field.mid(at + marker.size()).trimmed().toInt(&ok);
    row.pageNumber = ok && page > 0 ? page : 1;
  } else {
    row.fileName = field;
  }
  row.usableName = !row.fileName.isEmpty() && !row.fileName.contains(u'/') && !row.fileName.contains(u'\\') &&
                   !row.fileName.contains(QLatin1String(".."));
  return row;
}

QString NameRowLabel(int row) { return QString::asprintf("%4.4d  ", row + 1); }

QStringList GrowNames(const QString& last, int count, int newCount) {
  QString base = last;
  int next = 2;
  const QString marker = QString::asprintf("-%04d", count);
  const qsizetype at = last.indexOf(marker);
  if (at >= 0) {
    base = last.left(at);
    next = count + 1;
  } else if (last.size() > 5 && last.at(last.size() - 5) == u'-') {
    // The last four characters read as a number from their start.
    const QString digits = last.right(4);
    qsizetype n = 0;
    while (n < digits.size() && digits.at(n).isDigit()) ++n;
    const int value = digits.left(n).toInt();
    if (value > 0) {
      base = last.left(last.lastIndexOf(u'-'));
      next = value + 1;
    }
  }
  QStringList names;
  for (int r = count; r < newCount; ++r) {
    if (r > count) {
      for (const char* ext : {".tif", ".pdf", ".xdw"}) {
        if (EndsWithCI(base, ext)) {
          base.chop(4);
          break;
        }
      }
    }
    names << Numbered(base, next++);
  }
  return names;
}

QString RenumberBase(const QString& name) {
  QString base = name;
  const qsizetype at = name.indexOf(QLatin1String("-0001."));
  if (at >= 0) base = name.left(at);
  return base.left(251);
}

QStringList RenumberedNames(const QString& name, int count) {
  const QString base = RenumberBase(name);
  QStringList names;
  for (int i = 0; i < count; ++i) names << Numbered(base, i + 1);
  return names;
}

int FindTifColumn(const QString& firstLine, QString* field) {
  QStringList fields;
  SplitCsvLine(firstLine, fields);
  for (int i = 0; i < fields.size(); ++i) {
    const QString& f = fields.at(i);
    if (f.size() > 4 && f.right(4).toLower() == QLatin1String(".tif")) {
      if (field) *field = f;
      return i + 1;
    }
  }
  return 0;
}

QString NextNumberedName(CCsvNames& names) { return Numbered(names.base, names.counter++); }

CCsvNames NamesFromCsvLines(const QStringList& lines, int column, const QDate& today) {
  CCsvNames out;
  for (const QString& line : lines) {
    if (out.names.size() >= kMaxNames) break;
    QString candidate;
    if (!line.isEmpty()) {
      QStringList fields;
      SplitCsvLine(line, fields);
      candidate = column >= 1 && fields.size() >= column ? fields.at(column - 1) : line;
    }
    bool cut = false;
    QString name = candidate.isEmpty() ? QString() : MakeSafeListName(candidate, &cut);
    if (cut && out.firstCut < 0) out.firstCut = static_cast<int>(out.names.size());
    if (!name.isEmpty()) {
      out.base = name;
      out.counter = 2;
    } else if (!out.base.isEmpty()) {
      name = NextNumberedName(out);
    } else {
      name = QString::asprintf("image%02d%02d-%04d", today.month(), today.day(), static_cast<int>(out.names.size()) + 1);
    }
    out.names << name;
  }
  return out;
}

int FormatRefusal(int format, const CFormatContext& c) {
  if (format == 2) {
    if (c.readMode != 0) return 2062;
    if (c.colorMode >= 0 && c.colorMode <= 3) return 2509;
    if (c.multipage) return 2512;
  }
  if (format == 3 && c.readMode == 0 && (c.colorMode == 2 || c.colorMode == 3) && !c.xdwDecoderOk) return 2518;
  return 0;
}

CLogMenuState LogMenuState(const CLogMenuContext& c) {
  CLogMenuState s;
  if (c.selectedCount < 1 || !c.firstUsable) return s;
  s.openImage = !c.scanning;
  s.openViewer = c.externalViewerSet;
  if (c.lprEnabled) {
    if (c.selectedCount > 1) {
      s.lprPrint = true;
    } else {
      const QString type = c.firstFile.right(3).toUpper();
      if (type == QLatin1String("PDF") || type == QLatin1String("JPG"))
        s.lprPrint = true;
      else if (type == QLatin1String("XDW"))
        s.lprPrint = !c.scanning;
      else if (type == QLatin1String("TIF"))
        s.lprPrint = c.tiffMultipageOnScanEnd ? !c.scanning : true;
    }
  }
  s.toMultipage = !c.scanning && c.selectedCount > 1;
  return s;
}
