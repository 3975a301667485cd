#pragma once
// The text-stamp settings record: what a stamp writes (fixed text, date and time, file name),
// where (corner and distances in millimetres) and in which font. Stored in the profile as the
// 672-byte data values "StringPatternRecViewer" and "StringPatternRecScan": a little-endian
// memory image whose strings are code page 932, NUL-terminated in fixed fields.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <optional>

struct StringPatternRec {
  int32_t nCorner = 0;      // 0 top left, 1 top right, 2 bottom left, 3 bottom right
  int32_t nOffsetXMm = 10;  // from the left or right edge
  int32_t nOffsetYMm = 10;  // from the top or bottom edge
  int32_t bText = 1;
  int32_t bDate = 1;
  int32_t nDateFormat = 0;  // 0 y/m/d, 1 d/m/y, 2 m/d/y, 3 the locale's long date
  int32_t bFileName = 1;
  int32_t nFontSize = 100;  // font height in pixels = this x resolution / 400
  char szFaceName[64] = {};
  char szText[64] = {};
  uint8_t reserved[512] = {};

  StringPatternRec();

  static constexpr int kSize = 672;
  // The record of a stored value; nothing unless it is exactly kSize bytes. Text fields without
  // their terminator are cut at their last byte; numbers are taken as stored (users of the
  // record range-check what they index or divide by).
  static std::optional<StringPatternRec> Load(QByteArrayView bytes);
  QByteArray Save() const;

  QString FaceName() const;
  QString Text() const;
  // Set a text field when code page 932 carries the text whole in 63 bytes; otherwise the
  // field keeps its text and the result is false.
  bool SetFaceName(const QString& name);
  bool SetText(const QString& text);

  // The record of an image the application state holds (empty while nothing valid is stored):
  // the defaults unless it is exactly kSize bytes.
  static StringPatternRec FromImage(QByteArrayView bytes);
};
