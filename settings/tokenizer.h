#pragma once
// The field splitter and the separator tokenizer under every CSV, TSV and command text.
// Both work on decoded text, so a delimiter or escape character can never match the trail
// byte of a double-byte character (0x5C is the trail byte of 表 and ソ in code page 932).

#include <QString>
#include <QStringList>
#include <array>

// How CStringParser splits a line; six characters in this order.
//   [0] delimiter
//   [1] quote character (0: no quoting)
//   [2] escape character (0: none)
//   [3] merge: 1 treats a run of delimiters as one
//   [4] drop trailing: 1 means a line ending with a delimiter has no empty last field
//   [5] keep quotes: 1 copies the quotes that open and close quoted text into the field
using SplitSpec = std::array<char, 6>;

class CStringParser {
 public:
  // Drops the previous fields, splits `line` and returns the field count. An empty line has
  // no fields. Inside quoted text a doubled quote is one literal quote; a quote preceded by an
  // odd run of escape characters is literal; half of every run of escapes is kept.
  int Parse(const QString& line, const SplitSpec& split);
  int GetCount() const { return static_cast<int>(m_fields.size()); }
  // Field `index` of the last split; an empty string when out of range.
  QString GetField(int index) const { return m_fields.value(index); }
  const QStringList& Fields() const { return m_fields; }

 private:
  QStringList m_fields;
};

// Cuts a text at each occurrence of a separator (" " unless set). The separator is found as a
// substring but only its first character is dropped: separators are meant to be one character.
// A text without the separator answers HasMoreTokens 0 at once; GetNextToken called anyway
// gives the empty string and then the whole text.
class CToken {
 public:
  explicit CToken(const QString& text) : m_rest(text) {}
  void SetSeparator(const QString& separator) { m_separator = separator; }
  // 1 while a token remains: the separator occurs in the rest or the final token is due.
  int HasMoreTokens() const;
  QString GetNextToken();

 private:
  QString m_rest;
  QString m_separator = QStringLiteral(" ");
  bool m_lastToken = false;
};

// Blanks cut from the ends of names, paths and lines: ASCII white space (blank, tab, line
// ends) only. Any other space, such as the full-width blank U+3000, is part of the text.
QString TrimBlanks(const QString& text);
QString TrimTrailingBlanks(const QString& text);

// The number at the start of `text` as C's atol reads it: leading blanks, a sign, then
// digits; 0 when there are none ("2 build" is 2). Saturates instead of overflowing.
int AtoL(QStringView text);
