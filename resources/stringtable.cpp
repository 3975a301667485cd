#include "resources/stringtable.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTextStream>

namespace {

QString Unescape(const QString& s) {
  QString out;
  out.reserve(s.size());
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    if (c == u'\\' && i + 1 < s.size()) {
      const QChar n = s[++i];
      if (n == u'n') out += u'\n';
      else if (n == u't') out += u'\t';
      else if (n == u'r') out += u'\r';
      else out += n;
    } else {
      out += c;
    }
  }
  return out;
}

QHash<int, QString> LoadTable() {
  QHash<int, QString> table;
  const QDir dir(QStringLiteral(":/strings"));
  const QStringList files = dir.entryList({QStringLiteral("*.tsv")}, QDir::Files, QDir::Name);
  for (const QString& name : files) {
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::ReadOnly)) continue;
    QTextStream in(&f);
    in.setEncoding(QStringConverter::Utf8);
    while (!in.atEnd()) {
      const QString line = in.readLine();
      if (line.isEmpty() || line.startsWith(u'#')) continue;
      const qsizetype tab = line.indexOf(u'\t');
      if (tab <= 0) continue;
      bool ok = false;
      const int id = line.left(tab).trimmed().toInt(&ok);
      if (!ok) continue;
      table.insert(id, Unescape(line.mid(tab + 1)));
    }
  }
  return table;
}

const QHash<int, QString>& Table() {
  static const QHash<int, QString> table = LoadTable();
  return table;
}

}  // namespace

QString LoadStringRes(int id) { return Table().value(id); }

bool HasStringRes(int id) { return Table().contains(id); }

QString FormatStringRes(int id, const QString& arg1) {
  QString text = LoadStringRes(id);
  text.replace(QStringLiteral("%1"), arg1);
  return text;
}
