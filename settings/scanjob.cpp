#include "settings/scanjob.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include "platform/codepage.h"
#include "platform/regularfile.h"
#include "platform/madeitems.h"
#include "platform/safefile.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/csvfields.h"
#include "settings/filenames.h"
#include "settings/textfile.h"

namespace {

constexpr int kIdDone = 151;
constexpr int kIdNotDone = 153;
constexpr int kIdColumn = 154;
constexpr int kIdTemplateReadFailed = 3022;
constexpr int kIdBadContent = 3026;
constexpr int kMagicSize = 4;
constexpr int kTextOffsetBase = kMagicSize + CcsvtempleteRec::kSize + 4;  // 6692
// The first four bytes of the template record in a job file mean nothing to its readers: here
// they name the form of the result list that the save which wrote the job file writes next.
// While a save switches forms both files stand for a moment; this tells which one is newer.
constexpr char kListFormCsv[] = "csv";  // with its terminating zero: four bytes
constexpr char kListFormDat[] = "dat";
constexpr int kListFormSize = 4;

QString TrimLabel(const QString& text) {
  qsizetype end = text.size();
  while (end > 0) {
    const QChar c = text.at(end - 1);
    if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') break;
    --end;
  }
  return text.left(end);
}

QString JoinFields(const QStringList& fields, const QString& separator) {
  QStringList quoted;
  quoted.reserve(fields.size());
  for (const QString& f : fields) quoted.append(EncodeCsvField(f));
  return quoted.join(separator);
}

void AppendLine(QByteArray& out, const QString& line) {
  out += cp932::Encode(line);
  out += "\r\n";
}

}  // namespace

CScanjob::CScanjob(const QString& jobPath) {
  m_jobPath = jobPath;
  Load();
}

CScanjob::~CScanjob() {
  Save();
  FreeRows();
  ReleaseLocks();
}

QString CScanjob::Base() const { return m_jobPath.left(qMax<qsizetype>(0, m_jobPath.size() - 3)); }

void CScanjob::Load() {
  // The hold comes first, so that two owners can never both read the set.
  if (!m_jobLock.Acquire(m_jobPath)) return;
  auto fail = [this] { ReleaseLocks(); };

  QFile job(m_jobPath);
  if (!OpenRegularFile(job, QIODevice::ReadOnly)) return fail();
  const qint64 size = job.size();
  if (size < kTextOffsetBase) return fail();
  const QByteArray head = job.read(kTextOffsetBase);
  if (head.size() != kTextOffsetBase || !head.startsWith(kMagic)) return fail();
  if (!m_template.Load(QByteArrayView(head.constData() + kMagicSize, CcsvtempleteRec::kSize))) return fail();
  // The result extension is joined to save names: one that could lead out of the output folder
  // or onto an output refuses the set, as the template loader refuses such a template.
  if (!IsValidResultExtension(m_template.ResultExt())) {
    AfxMessageBox(LoadStringRes(kIdTemplateReadFailed) + LoadStringRes(kIdBadContent), MB_OK);
    return fail();
  }
  const qint32 n = qFromLittleEndian<qint32>(head.constData() + kMagicSize + CcsvtempleteRec::kSize);
  // The label length is outside input: it must lie within the file.
  if (n < 0 || n > size - kTextOffsetBase) return fail();
  m_label = TrimLabel(cp932::Decode(job.read(n)));
  job.close();

  CLFStdioFile text;
  if (!text.Open(m_jobPath)) return fail();
  text.SeekInBuffer(kTextOffsetBase + n, 0);
  bool firstPending = m_template.SkipFirstRow();
  QString line;
  while (text.ReadString(line) && !line.contains(QLatin1String(kHeaderMarker))) {
    if (firstPending) {
      m_firstLine = line;
      firstPending = false;
      continue;
    }
    QStringList fields;
    SplitCsvLine(line, fields);
    m_jobRows.append(fields);
  }
  m_columnTitles.clear();
  const QString column = LoadStringRes(kIdColumn);
  for (int i = 1; i <= CcsvtempleteRec::kColumns; ++i) m_columnTitles.append(column + QString::number(i));
  if (text.ReadString(line)) {
    m_columnTitles.clear();
    SplitCsvLine(line, m_columnTitles);
  }
  text.Close();

  m_paramPath = Base() + QStringLiteral("qz6");
  m_param.LoadFromFile(m_paramPath);

  CLFStdioFile result;
  // The csv form first, unless the job file names the dat form as the newer one.
  const bool datFirst = QByteArrayView(head.constData() + kMagicSize, kListFormSize) ==
                        QByteArrayView(kListFormDat, kListFormSize);
  m_resultPath = Base() + (datFirst ? QStringLiteral("dat") : QStringLiteral("csv"));
  if (!result.Open(m_resultPath)) {
    m_resultPath = Base() + (datFirst ? QStringLiteral("csv") : QStringLiteral("dat"));
    if (!result.Open(m_resultPath)) return fail();
  }
  if (!m_resultLock.Acquire(m_resultPath)) return fail();
  while (result.ReadString(line)) {
    QStringList cells;
    SplitCsvLine(line, cells);
    // The save name becomes a file name later: it obeys the file-name rules from the start.
    if (!cells.isEmpty() && !cells.first().isEmpty()) cells.first() = MakeSafeImageName(cells.first());
    m_resultRows.append(cells);
  }
  result.Close();

  m_paramLock.Acquire(m_paramPath);
  m_bLocksHeld = 1;
  m_savedState = SerializedState();
}

QByteArray CScanjob::JobFileBytes() const {
  const QString separator = m_template.Separator();
  QByteArray job(kMagic, kMagicSize);
  job += m_template.Image();
  job.replace(kMagicSize, kListFormSize, QByteArray(IsAllDone() ? kListFormDat : kListFormCsv, kListFormSize));
  const QByteArray label = cp932::Encode(m_label);
  char length[4];
  qToLittleEndian<qint32>(static_cast<qint32>(label.size()), length);
  job.append(length, 4);
  job += label;
  if (m_template.SkipFirstRow()) AppendLine(job, m_firstLine);
  for (const QStringList& row : m_jobRows) AppendLine(job, JoinFields(row, separator));
  AppendLine(job, QLatin1String(kHeaderMarker));
  AppendLine(job, JoinFields(m_columnTitles, separator));
  return job;
}

QByteArray CScanjob::ResultListBytes() const {
  const QString separator = m_template.Separator();
  const int cells = m_resultRows.isEmpty() ? 0 : static_cast<int>(m_resultRows.first().size());
  QByteArray result;
  for (int row = 0; row < m_resultRows.size(); ++row) {
    QStringList line;
    for (int c = 0; c < cells; ++c) line.append(GetCell(c, row));
    AppendLine(result, JoinFields(line, separator));
  }
  return result;
}

QByteArray CScanjob::SerializedState() const {
  return m_param.SaveBlock() + JobFileBytes() + ResultListBytes() + QByteArray(1, IsAllDone() ? 'd' : 'c');
}

bool CScanjob::Save() {
  if (!m_bLocksHeld) return false;
  // A set nobody changed stays on disk as it was written.
  const QByteArray state = SerializedState();
  if (state == m_savedState) return true;
  ReleaseLocks();
  // A form left beside the one loaded by a save that did not end is older than it: it goes
  // before the job file names the form this save writes, so that whenever both forms stand,
  // the job file names the newer.
  const QString loaded = m_resultPath;
  const QString stale = Base() + (loaded.endsWith(QLatin1String("csv")) ? QStringLiteral("dat") : QStringLiteral("csv"));
  if (QFileInfo::exists(stale) && RemoveProgramRecord(stale, QFileInfo(m_jobPath).path()))
    (void)SyncFolder(QFileInfo(stale).absolutePath());  // a form a power cut brings back is the older one
  bool ok = m_param.SaveToFile(m_paramPath);
  ok = WriteFileAtomically(m_jobPath, JobFileBytes()) && ok;

  const bool done = IsAllDone() != 0;
  const QString target = Base() + (done ? QStringLiteral("dat") : QStringLiteral("csv"));
  const QString other = Base() + (done ? QStringLiteral("csv") : QStringLiteral("dat"));
  const QByteArray result = ResultListBytes();
  // The other form goes only once the new list is complete and on the disk under its name.
  if (WriteFileAtomically(target, result)) {
    // An older form that stays goes at the next save (above); the job file names the new one.
    if (other != target) (void)RemoveProgramRecord(other, QFileInfo(m_jobPath).path());
    m_resultPath = target;
  } else {
    ok = false;
  }

  AcquireLocks();
  if (ok) m_savedState = state;
  return ok;
}

void CScanjob::AcquireLocks() {
  m_jobLock.Acquire(m_jobPath);
  m_paramLock.Acquire(m_paramPath);
  m_resultLock.Acquire(m_resultPath);
}

void CScanjob::ReleaseLocks() {
  m_resultLock.Release();
  m_paramLock.Release();
  m_jobLock.Release();
}

QString CScanjob::GetCell(int column, int row) const {
  if (row < 0 || row >= m_resultRows.size()) return QString();
  const QStringList& cells = m_resultRows.at(row);
  if (column < 0 || column >= cells.size()) return QString();
  return cells.at(column);
}

void CScanjob::SetCell(int column, int row, const QString& text) {
  if (row < 0 || row >= m_resultRows.size()) return;
  QStringList& cells = m_resultRows[row];
  if (column < 0 || column >= cells.size()) return;
  cells[column] = text;
}

int CScanjob::IsAllDone() const {
  const QString notDone = LoadStringRes(kIdNotDone);
  for (const QStringList& row : m_resultRows) {
    if (row.size() >= 2 && row.at(1) == notDone) return 0;
  }
  return 1;
}

QString CScanjob::FormatHeader(const QString& separator) const {
  if (!m_template.OutputLabel()) return QString();
  QStringList fields;
  SplitCsvLine(m_label, fields);
  return JoinFields(fields, separator);
}

QString CScanjob::FormatLine(int row, const QString& separator, bool withExtension) const {
  const QStringList& fields = m_jobRows.at(row);
  const QString savedName = GetCell(0, row) + (withExtension ? GetExtension() : QString());
  const bool named = m_template.OutputSavedName();
  QString line;
  bool hasField = false;
  if (named && m_template.SavedNamePosition() == 0) {
    line = savedName;
    hasField = true;
  }
  const bool append = m_template.Append();
  const int appendColumn = m_template.AppendColumn();
  for (int f = 0; f < fields.size(); ++f) {
    const int i = m_template.ResultColumnOrder(f);
    if (!m_template.ResultColumnSelected(i)) continue;
    if (hasField) line += separator;
    QString value = i < fields.size() ? fields.at(i) : QString();
    if (append && i == appendColumn) value = m_template.TextBefore() + value + m_template.TextAfter();
    line += EncodeCsvField(value);
    hasField = true;
  }
  if (named && m_template.SavedNamePosition() == 1) line += separator + savedName;
  return line;
}

QString CScanjob::FormatResultLine(int row, bool withHeader) const {
  QString text;
  if (withHeader && m_template.OutputLabel()) {
    const QString sep = m_template.Separator() == QLatin1String(",") ? QStringLiteral(",") : QStringLiteral("\t");
    text += FormatHeader(sep) + QStringLiteral("\r\n");
  }
  if (row >= 0 && row < m_jobRows.size()) text += FormatLine(row, m_template.Separator(), true) + QStringLiteral("\r\n");
  return text;
}

QString CScanjob::FormatResultText() const {
  const QString sep = m_template.Separator() == QLatin1String(",") ? QStringLiteral(",") : QStringLiteral("<TAB>");
  QString text;
  if (m_template.OutputLabel()) text += FormatHeader(sep) + QStringLiteral("\r\n");
  if (!m_jobRows.isEmpty()) text += FormatLine(0, sep, false);
  return text;
}

QString CScanjob::GetBaseName() const { return GetPathTitle(m_resultPath); }

void CScanjob::FreeRows() {
  m_resultRows.clear();
  m_jobRows.clear();
}
