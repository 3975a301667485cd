#pragma once
// The CSV linkage template record: 6684 bytes, stored whole in job files and template files.
// Bytes 0-3 mean nothing to readers (written as zero); bytes 4-7 hold the magic, the
// characters "KL50" as a 32-bit little-endian value (bytes 30 35 4C 4B); bytes 8-11 the
// version (1). The record is kept as its byte image and every field is reached by its offset
// below; integers are 32-bit little-endian, texts NUL-terminated code page 932 in fixed
// fields. Every read is bounded, so a hostile image cannot index out of the record.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>

class CcsvtempleteRec {
 public:
  static constexpr int kSize = 6684;
  static constexpr int32_t kMagic = 0x4B4C3530;  // "KL50"
  static constexpr int32_t kVersion = 1;
  static constexpr int kColumns = 256;

  // Offsets of the fields in the image.
  static constexpr int kOffMagic = 4;
  static constexpr int kOffVersion = 8;
  static constexpr int kOffFileNameColumnOrder = 12;     // int32[256]: position -> column
  static constexpr int kOffFileNameColumnSelect = 1036;  // int32[256]: column is in the saved name
  static constexpr int kOffProgressColumnOrder = 2060;   // int32[256]: position -> column
  static constexpr int kOffProgressColumnSelect = 3084;  // int32[256]: column carried into the set
  static constexpr int kOffResultColumnOrder = 4108;     // int32[256]: position -> column
  static constexpr int kOffResultColumnSelected = 5132;  // int32[256]: column goes into the result
  static constexpr int kOffWriteResultFiles = 6156;
  static constexpr int kOffOutputSavedName = 6160;
  static constexpr int kOffOutputLabel = 6164;
  static constexpr int kOffResultPerOutput = 6168;
  static constexpr int kOffLabelFormat = 6172;  // index into the wizard's label files
  static constexpr int kOffJoinString = 6176;   // char[8]
  static constexpr int kOffResultExt = 6184;    // char[8]
  static constexpr int kOffSeparator = 6192;    // char[8]: "," or TAB
  static constexpr int kOffTemplateName = 6200;  // char[64]
  static constexpr int kOffJobRowFilter = 6264;
  static constexpr int kOffJobColumnFilter = 6268;
  static constexpr int kOffSkipFirstRow = 6272;
  static constexpr int kOffCheckinColumnFilter = 6276;
  static constexpr int kOffAutoFileName = 6280;
  static constexpr int kOffSavedNamePosition = 6284;  // 0 first column, 1 last
  static constexpr int kOffAppendColumn = 6288;
  static constexpr int kOffAppend = 6292;
  static constexpr int kOffTextBefore = 6296;  // char[64]
  static constexpr int kOffTextAfter = 6360;   // char[64]
  static constexpr int kOffReserved = 6424;    // char[260], zero

  // A new record: magic and version, every order array 0..255, the four result switches 1,
  // everything else zero or empty.
  CcsvtempleteRec();

  // Takes a stored image; false (nothing changed) unless it is 6684 bytes with the magic.
  bool Load(QByteArrayView image);
  const QByteArray& Image() const { return m_image; }
  bool HasValidMagic() const { return Int(kOffMagic) == kMagic; }

  int32_t Int(int offset) const;
  void SetInt(int offset, int32_t value);
  // A NUL-terminated code page 932 field of `width` bytes (bounded without its terminator).
  QString Text(int offset, int width) const;
  // Stores `text` when code page 932 carries it whole within the field; otherwise the field
  // keeps its text and the result is false.
  bool SetText(int offset, int width, const QString& text);
  // Stores `text` cut on a character boundary to what the field holds; false when cut.
  bool SetTextCut(int offset, int width, const QString& text);
  // Entry `index` (0..255) of the int32[256] array at `arrayOffset`; 0 outside.
  int32_t ArrayAt(int arrayOffset, int index) const;
  void SetArrayAt(int arrayOffset, int index, int32_t value);

  int32_t ResultColumnOrder(int position) const;  // -1 outside 0..255
  bool ResultColumnSelected(int column) const;    // false outside 0..255
  bool WriteResultFiles() const { return Int(kOffWriteResultFiles) != 0; }
  bool OutputSavedName() const { return Int(kOffOutputSavedName) == 1; }
  bool OutputLabel() const { return Int(kOffOutputLabel) == 1; }
  bool ResultPerOutput() const { return Int(kOffResultPerOutput) != 0; }
  QString ResultExt() const { return Text(kOffResultExt, 8); }
  // The field separator: TAB when the stored one is a TAB, else ",".
  QString Separator() const;
  bool SkipFirstRow() const { return Int(kOffSkipFirstRow) == 1; }
  int32_t SavedNamePosition() const { return Int(kOffSavedNamePosition); }
  int32_t AppendColumn() const { return Int(kOffAppendColumn); }
  bool Append() const { return Int(kOffAppend) == 1; }
  QString TextBefore() const { return Text(kOffTextBefore, 64); }
  QString TextAfter() const { return Text(kOffTextAfter, 64); }

 private:
  QByteArray m_image;
};
