#include "settings/tokenizer.h"

#include <algorithm>
#include <climits>

namespace {
QChar CharOf(char c) { return QChar(static_cast<uchar>(c)); }
bool IsAsciiBlank(QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
}  // namespace

QString TrimTrailingBlanks(const QString& text) {
  qsizetype end = text.size();
  while (end > 0 && IsAsciiBlank(text.at(end - 1))) --end;
  return text.left(end);
}

QString TrimBlanks(const QString& text) {
  const QString right = TrimTrailingBlanks(text);
  qsizetype start = 0;
  while (start < right.size() && IsAsciiBlank(right.at(start))) ++start;
  return right.mid(start);
}

int AtoL(QStringView text) {
  qsizetype i = 0;
  while (i < text.size() && IsAsciiBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  qint64 n = 0;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9')
    n = std::min<qint64>(n * 10 + (text[i++].unicode() - u'0'), qint64(INT_MAX) + 1);
  if (negative) n = -n;
  return static_cast<int>(std::clamp<qint64>(n, INT_MIN, INT_MAX));
}

int CStringParser::Parse(const QString& line, const SplitSpec& split) {
  m_fields.clear();
  if (line.isEmpty()) return 0;
  const QChar delimiter = CharOf(split[0]);
  const bool hasQuote = split[1] != 0;
  const QChar quote = CharOf(split[1]);
  const bool hasEscape = split[2] != 0;
  const QChar escape = CharOf(split[2]);
  const bool merge = split[3] == 1;
  const bool dropTrailing = split[4] == 1;
  const bool keepQuotes = split[5] == 1;

  const qsizetype n = line.size();
  qsizetype i = 0;
  bool quoted = false;
  if (hasQuote && line[0] == quote && n > 1) {
    quoted = true;
    i = 1;
  }
  QString field;
  while (true) {
    qsizetype escapes = 0;
    if (hasEscape) {
      while (i < n && line[i] == escape) {
        ++escapes;
        ++i;
      }
      field += QString(escapes / 2, escape);
    }
    if (i < n && hasQuote && line[i] == quote && escapes % 2 == 0) {
      if (quoted && i + 1 < n && line[i + 1] == quote) {
        field += quote;  // a doubled quote inside quoted text
        i += 2;
      } else {
        quoted = !quoted;
        if (keepQuotes) field += quote;
        ++i;
      }
      continue;
    }
    if (i >= n) {
      m_fields.append(field);
      break;
    }
    const QChar c = line[i++];
    if (!quoted && c == delimiter) {
      m_fields.append(field);
      field.clear();
      if (merge)
        while (i < n && line[i] == delimiter) ++i;
      if (i >= n) {
        if (!dropTrailing) m_fields.append(QString());
        break;
      }
      continue;
    }
    field += c;
  }
  return GetCount();
}

int CToken::HasMoreTokens() const {
  if (m_lastToken) return 1;
  return !m_separator.isEmpty() && m_rest.contains(m_separator) ? 1 : 0;
}

QString CToken::GetNextToken() {
  if (m_lastToken) {
    m_lastToken = false;
    return m_rest;
  }
  QString token;
  const qsizetype at = m_separator.isEmpty() ? -1 : m_rest.indexOf(m_separator);
  if (at >= 0) {
    token = m_rest.left(at);
    m_rest = m_rest.mid(at + 1);
  }
  m_lastToken = m_separator.isEmpty() || !m_rest.contains(m_separator);
  return token;
}
