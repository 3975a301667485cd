#include "settings/textfile.h"

#include "platform/codepage.h"
#include "platform/regularfile.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr qint64 kMaxBufferBytes = 0x7FFFFFFF;
}

bool CLFStdioFile::Open(const QString& path) {
  Close();
  m_buffer.clear();
  m_pos = 0;
  // A pipe or a device would block the open or never end: only regular files are read.
  m_file.setFileName(path);
  if (!OpenRegularFile(m_file, QIODevice::ReadOnly)) return false;
  const qint64 size = m_file.size();
  if (m_file.isSequential() || size > kMaxBufferBytes) {
    m_file.close();
    return false;
  }
  QByteArray bytes = m_file.read(size);
  if (bytes.size() != size) {
    m_file.close();
    return false;
  }
  m_buffer = std::move(bytes);
  return true;
}

void CLFStdioFile::Close() {
  if (m_file.isOpen()) m_file.close();
}

int CLFStdioFile::Read(void* buffer, quint32 n) {
  if (m_buffer.size() - m_pos < static_cast<qsizetype>(n)) return 0;
  std::memcpy(buffer, m_buffer.constData() + m_pos, n);
  m_pos += n;
  return static_cast<int>(n);
}

int CLFStdioFile::ReadString(QByteArray& line) {
  const qsizetype len = m_buffer.size();
  const char* data = m_buffer.constData();
  qsizetype end = m_pos;
  while (end < len && data[end] != '\r' && data[end] != '\n') ++end;
  line = m_buffer.mid(m_pos, end - m_pos);
  m_pos = end;
  if (m_pos < len) {
    // A lone CR ends a line as well as CR LF does; the byte after a lone CR starts the next.
    if (data[m_pos] == '\r' && m_pos + 1 < len && data[m_pos + 1] == '\n') ++m_pos;
    ++m_pos;
  }
  return line.isEmpty() ? 0 : 1;
}

int CLFStdioFile::ReadString(QString& line) {
  QByteArray bytes;
  const int result = ReadString(bytes);
  line = cp932::Decode(bytes);
  return result;
}

int CLFStdioFile::SeekInBuffer(qint64 offset, int origin) {
  qint64 pos;
  if (origin == 0)
    pos = offset;
  else if (origin == 1)
    pos = m_pos + offset;
  else
    return 0;
  m_pos = static_cast<qsizetype>(std::clamp<qint64>(pos, 0, m_buffer.size()));
  return 0;
}
