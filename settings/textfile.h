#pragma once
// CLFStdioFile: the text reader of every CSV, TSV and list file. It loads the whole file into
// memory on Open and hands it out line by line, taking CR, LF and CR LF alike as line ends, so
// files written on Windows, on Unix and by old Mac tools read the same.

#include <QByteArray>
#include <QFile>
#include <QString>

class CLFStdioFile {
 public:
  CLFStdioFile() = default;
  ~CLFStdioFile() = default;
  CLFStdioFile(const CLFStdioFile&) = delete;
  CLFStdioFile& operator=(const CLFStdioFile&) = delete;

  // Opens `path` for reading and loads the whole file with the read position at its start.
  // False (and no buffer) when the file cannot be opened or read, is a device, a pipe or a
  // folder, or holds 2 GiB or more:
  // the buffer length is 32 bits and no list this program reads comes near that size.
  bool Open(const QString& path);
  // Closes the file; the buffer stays readable until the object is destroyed.
  void Close();
  bool IsOpen() const { return m_file.isOpen(); }

  // Copies the next `n` bytes and advances: n when that many remain, else 0 and nothing copied.
  int Read(void* buffer, quint32 n);
  // The next line without its line end. 1 for a line with text; 0 when the line is empty,
  // which is both the end of the buffer and an empty line inside the file: readers that loop
  // while the result is 1 stop at the first empty line.
  int ReadString(QByteArray& line);
  // The same line decoded from code page 932.
  int ReadString(QString& line);
  // origin 0: position = start + offset; origin 1: position += offset (may be negative);
  // other origins do nothing. The position stays inside the buffer. Returns 0.
  int SeekInBuffer(qint64 offset, int origin);
  quint32 GetBufferLength() const { return static_cast<quint32>(m_buffer.size()); }

 private:
  QFile m_file;
  QByteArray m_buffer;
  qsizetype m_pos = 0;
};
