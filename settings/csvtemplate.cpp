#include "settings/csvtemplate.h"

#include <QtEndian>

#include "platform/codepage.h"

CcsvtempleteRec::CcsvtempleteRec() : m_image(kSize, '\0') {
  SetInt(kOffMagic, kMagic);
  SetInt(kOffVersion, kVersion);
  for (int p = 0; p < kColumns; ++p) {
    SetArrayAt(kOffFileNameColumnOrder, p, p);
    SetArrayAt(kOffProgressColumnOrder, p, p);
    SetArrayAt(kOffResultColumnOrder, p, p);
  }
  SetInt(kOffWriteResultFiles, 1);
  SetInt(kOffOutputSavedName, 1);
  SetInt(kOffOutputLabel, 1);
  SetInt(kOffResultPerOutput, 1);
}

bool CcsvtempleteRec::Load(QByteArrayView image) {
  if (image.size() != kSize) return false;
  if (qFromLittleEndian<int32_t>(image.data() + kOffMagic) != kMagic) return false;
  m_image = image.toByteArray();
  return true;
}

int32_t CcsvtempleteRec::Int(int offset) const {
  if (offset < 0 || offset + 4 > kSize) return 0;
  return qFromLittleEndian<int32_t>(m_image.constData() + offset);
}

void CcsvtempleteRec::SetInt(int offset, int32_t value) {
  if (offset < 0 || offset + 4 > kSize) return;
  qToLittleEndian<int32_t>(value, m_image.data() + offset);
}

QString CcsvtempleteRec::Text(int offset, int width) const {
  if (offset < 0 || width <= 0 || offset + width > kSize) return QString();
  return cp932::ReadField(m_image.constData() + offset, static_cast<std::size_t>(width));
}

bool CcsvtempleteRec::SetText(int offset, int width, const QString& text) {
  if (offset < 0 || width <= 0 || offset + width > kSize) return false;
  return cp932::WriteFieldExact(m_image.data() + offset, static_cast<std::size_t>(width), text);
}

bool CcsvtempleteRec::SetTextCut(int offset, int width, const QString& text) {
  if (offset < 0 || width <= 0 || offset + width > kSize) return false;
  return cp932::WriteField(m_image.data() + offset, static_cast<std::size_t>(width), text);
}

int32_t CcsvtempleteRec::ArrayAt(int arrayOffset, int index) const {
  if (index < 0 || index >= kColumns) return 0;
  return Int(arrayOffset + 4 * index);
}

void CcsvtempleteRec::SetArrayAt(int arrayOffset, int index, int32_t value) {
  if (index < 0 || index >= kColumns) return;
  SetInt(arrayOffset + 4 * index, value);
}

int32_t CcsvtempleteRec::ResultColumnOrder(int position) const {
  if (position < 0 || position >= kColumns) return -1;
  return Int(kOffResultColumnOrder + 4 * position);
}

bool CcsvtempleteRec::ResultColumnSelected(int column) const {
  if (column < 0 || column >= kColumns) return false;
  return Int(kOffResultColumnSelected + 4 * column) != 0;
}

QString CcsvtempleteRec::Separator() const {
  return Text(kOffSeparator, 8) == QLatin1String("\t") ? QStringLiteral("\t") : QStringLiteral(",");
}
