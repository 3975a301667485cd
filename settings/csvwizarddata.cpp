#include "settings/csvwizarddata.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <memory>
#include <vector>

#include "platform/codepage.h"
#include "platform/madeitems.h"
#include "platform/regularfile.h"
#include "platform/safefile.h"
#include "platform/sharelock.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/csvfields.h"
#include "settings/datafolders.h"
#include "settings/filehelpers.h"
#include "settings/filenames.h"
#include "settings/scanparam.h"
#include "settings/textfile.h"
#include "settings/tokenizer.h"

namespace {

constexpr int kStringNotDone = 153;
constexpr int kStringColumn = 154;
constexpr int kStringTemplateWriteFailed = 3021;
constexpr int kStringTemplateReadFailed = 3022;
constexpr int kStringSetExists = 3023;
constexpr int kStringSetInUse = 3024;
constexpr int kStringSetWriteFailed = 3025;
constexpr int kStringBadContent = 3026;
constexpr int kStringFileInUse = 2001;

constexpr int kTitlesOffset = CcsvtempleteRec::kSize + 4;
// How often a template's new name may be found taken at the moment of writing.
constexpr int kNameAttempts = 100;
// No template of this program comes near this; a bigger file is not read into memory.
constexpr qint64 kMaxTemplateFile = 16 * 1024 * 1024;
const QByteArray kCrLf("\r\n");

void ReportFailure(int stringId, const QString& reason) {
  AfxMessageBox(LoadStringRes(stringId) + reason, MB_OK);
}

QString DefaultColumnName(int column) {
  return QStringLiteral("%1%2").arg(LoadStringRes(kStringColumn)).arg(column + 1);
}

// The whole template file, read under an exclusive hold. Empty with `*opened` false when the
// file cannot be opened or is held elsewhere (then `*held` is set, when given).
QByteArray ReadTemplateFile(const QString& path, bool* opened, QString* error, bool* held = nullptr) {
  *opened = false;
  CShareLock hold;
  if (!hold.Acquire(path)) {
    if (held) *held = QFileInfo::exists(path);
    return {};
  }
  QFile file(path);
  if (!OpenRegularFile(file, QIODevice::ReadOnly)) return {};
  *opened = true;
  if (file.size() > kMaxTemplateFile) {
    *error = LoadStringRes(kStringBadContent);
    return {};
  }
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) *error = file.errorString();
  return bytes;
}

bool IsPermutation(const CcsvtempleteRec& rec, int arrayOffset, int leadingColumns) {
  std::array<bool, CcsvtempleteRec::kColumns> seen{};
  for (int p = 0; p < CcsvtempleteRec::kColumns; ++p) {
    const int32_t c = rec.ArrayAt(arrayOffset, p);
    if (c < 0 || c >= CcsvtempleteRec::kColumns || seen[c]) return false;
    if (p < leadingColumns && c >= leadingColumns) return false;
    seen[c] = true;
  }
  return true;
}

bool IsSelection(const CcsvtempleteRec& rec, int arrayOffset) {
  for (int c = 0; c < CcsvtempleteRec::kColumns; ++c) {
    const int32_t v = rec.ArrayAt(arrayOffset, c);
    if (v != 0 && v != 1) return false;
  }
  return true;
}

template <typename Array>
void CopyArray(const CcsvtempleteRec& rec, int arrayOffset, Array& to) {
  for (int i = 0; i < CcsvtempleteRec::kColumns; ++i) to[i] = rec.ArrayAt(arrayOffset, i);
}

template <typename Array>
void StoreArray(CcsvtempleteRec& rec, int arrayOffset, const Array& from) {
  for (int i = 0; i < CcsvtempleteRec::kColumns; ++i) rec.SetArrayAt(arrayOffset, i, from[i]);
}

QByteArray Int32Bytes(int32_t value) {
  QByteArray bytes(4, '\0');
  qToLittleEndian<int32_t>(value, bytes.data());
  return bytes;
}

}  // namespace

QString ProgressSetTitleFromName(const QString& typed) {
  return GetFileNameFromPath(GetFileNameFromPath(typed, true), true);
}

QString GetLineSeparator(const QString& line) {
  return line.contains(u'\t') ? QStringLiteral("\t") : QStringLiteral(",");
}

QString ReadTemplateName(const QString& path) {
  bool opened = false;
  QString error;
  const QByteArray bytes = ReadTemplateFile(path, &opened, &error);
  if (!opened) return {};
  CcsvtempleteRec rec;
  if (error.isEmpty() && !rec.Load(QByteArrayView(bytes).first(qMin<qsizetype>(bytes.size(), CcsvtempleteRec::kSize))))
    error = LoadStringRes(kStringBadContent);
  if (!error.isEmpty()) {
    ReportFailure(kStringTemplateReadFailed, error);
    return {};
  }
  return rec.Text(CcsvtempleteRec::kOffTemplateName, 64);
}

CCSVWizardData::CCSVWizardData() {
  for (int i = 0; i < kColumns; ++i) {
    m_fileNameColumnOrder[i] = i;
    m_progressColumnOrder[i] = i;
    m_resultColumnOrder[i] = i;
    m_columnNames[i] = DefaultColumnName(i);
  }
  m_strAutoNamePrefix = QDateTime::currentDateTime().toString(QStringLiteral("'image'MMddHHmm"));
}

void CCSVWizardData::ReadFolderLists() {
  m_labelFiles.clear();
  m_templateFiles.clear();
  m_templateNames.clear();
  ListFilesWithExtension(m_labelFiles, GetLabelFolder(), QStringLiteral("txt"));
  ListFilesWithExtension(m_templateFiles, GetTemplateFolder(), QStringLiteral("tpl"));
  for (const QString& path : m_templateFiles) m_templateNames.append(ReadTemplateName(path));
}

int CCSVWizardData::IsTemplateNameFree(const QString& name) const {
  return m_templateNames.contains(name) ? 0 : 1;
}

void CCSVWizardData::FillCommonFields(CcsvtempleteRec& rec) const {
  using R = CcsvtempleteRec;
  rec.SetInt(R::kOffSkipFirstRow, m_bSkipFirstRow ? 1 : 0);
  rec.SetInt(R::kOffAppendColumn, m_nAppendColumn);
  rec.SetInt(R::kOffAppend, m_bAppendText ? 1 : 0);
  rec.SetTextCut(R::kOffTextBefore, 64, m_strTextBefore);
  rec.SetTextCut(R::kOffTextAfter, 64, m_strTextAfter);
  rec.SetInt(R::kOffAutoFileName, m_bAutoFileName ? 1 : 0);
  rec.SetInt(R::kOffOutputSavedName, m_bOutputSaveName ? 1 : 0);
  rec.SetInt(R::kOffSavedNamePosition, m_nSaveNamePosition);
  rec.SetInt(R::kOffWriteResultFiles, m_bGenerateResultFile ? 1 : 0);
  rec.SetInt(R::kOffLabelFormat, m_nLabelFormat);
  rec.SetInt(R::kOffOutputLabel, m_bOutputLabel ? 1 : 0);
  rec.SetInt(R::kOffResultPerOutput, m_bResultFilePerScanFile ? 1 : 0);
  rec.SetTextCut(R::kOffResultExt, 8, m_strResultExt);
  rec.SetTextCut(R::kOffSeparator, 8, m_strSeparator);
  StoreArray(rec, R::kOffFileNameColumnOrder, m_fileNameColumnOrder);
  StoreArray(rec, R::kOffFileNameColumnSelect, m_fileNameColumnSelect);
  StoreArray(rec, R::kOffProgressColumnOrder, m_progressColumnOrder);
  StoreArray(rec, R::kOffProgressColumnSelect, m_progressColumnSelect);
  StoreArray(rec, R::kOffResultColumnOrder, m_resultColumnOrder);
  StoreArray(rec, R::kOffResultColumnSelected, m_resultColumnSelect);
}

CcsvtempleteRec CCSVWizardData::MakeJobRecord() const {
  CcsvtempleteRec rec;
  FillCommonFields(rec);
  rec.SetTextCut(CcsvtempleteRec::kOffJoinString, 8, m_strJoinString);
  return rec;
}

int CCSVWizardData::SaveTemplate(const QString& name, int replace, QString* writtenPath) {
  const QString folder = GetTemplateFolder();
  CcsvtempleteRec rec;
  FillCommonFields(rec);
  rec.SetTextCut(CcsvtempleteRec::kOffTemplateName, 64, name);
  QString titles;
  for (const QString& title : m_columnNames) titles += EncodeCsvField(title) + u',';
  const QByteArray titleBytes = cp932::Encode(titles);

  // A new template never takes the place of another: should its name have been taken since it
  // was chosen (another wizard saving at the same time), the next free one is taken.
  QString path;
  for (int attempt = 0;; ++attempt) {
    path = folder + GetNextTemplateName(folder);
    CAtomicFile file(path);
    if (!file.Open()) return 0;
    if (file.Write(rec.Image()) && file.Write(Int32Bytes(static_cast<int32_t>(titleBytes.size()))) &&
        file.Write(titleBytes) && file.CommitNew())
      break;
    const QString reason = file.ErrorString();
    file.Discard();
    if (QFileInfo::exists(path) && attempt < kNameAttempts) continue;
    ReportFailure(kStringTemplateWriteFailed, reason);
    return 0;
  }
  if (writtenPath) *writtenPath = path;
  // The old template goes only once the new one is complete.
  if (replace) {
    const qsizetype i = m_templateNames.indexOf(name);
    if (i >= 0) {
      // An old file that stays is listed again at the next start, where the operator can remove it.
      (void)RemoveAtUsersWord(m_templateFiles.at(i));
      m_templateFiles.removeAt(i);
      m_templateNames.removeAt(i);
    }
  }
  return 1;
}

bool CCSVWizardData::LoadTemplate(int index, bool tellUnopened) {
  using R = CcsvtempleteRec;
  if (index < 0 || index >= m_templateFiles.size()) return false;
  bool opened = false, held = false;
  QString error;
  const QString& path = m_templateFiles.at(index);
  const QByteArray bytes = ReadTemplateFile(path, &opened, &error, &held);
  if (!opened) {
    if (tellUnopened) {
      if (held) AfxMessageBox(kStringFileInUse, MB_OK | MB_ICONERROR, path);
      else AfxMessageBox(LoadStringRes(kStringTemplateReadFailed) + u'\n' + path, MB_OK);
    }
    return false;
  }

  const auto bad = [&](const QString& reason) {
    ReportFailure(kStringTemplateReadFailed, reason.isEmpty() ? LoadStringRes(kStringBadContent) : reason);
    return false;
  };
  if (!error.isEmpty()) return bad(error);
  R rec;
  if (bytes.size() < kTitlesOffset || !rec.Load(QByteArrayView(bytes).first(R::kSize))) return bad({});
  // The extension is joined to save names: it must not lead out of the folder or onto an output.
  if (!IsValidResultExtension(rec.ResultExt())) return bad({});
  const int32_t titleLength = qFromLittleEndian<int32_t>(bytes.constData() + R::kSize);
  if (titleLength < 0 || titleLength > bytes.size() - kTitlesOffset) return bad({});

  const int columns = m_csvLines.isEmpty() ? 0 : CountCsvFields(m_csvLines.first());
  if (!IsPermutation(rec, R::kOffFileNameColumnOrder, columns) ||
      !IsPermutation(rec, R::kOffProgressColumnOrder, columns) ||
      !IsPermutation(rec, R::kOffResultColumnOrder, columns) || !IsSelection(rec, R::kOffFileNameColumnSelect) ||
      !IsSelection(rec, R::kOffProgressColumnSelect) || !IsSelection(rec, R::kOffResultColumnSelected))
    return bad({});
  const int32_t appendColumn = rec.Int(R::kOffAppendColumn);
  const int32_t labelFormat = rec.Int(R::kOffLabelFormat);
  const int32_t namePosition = rec.Int(R::kOffSavedNamePosition);
  if (appendColumn < 0 || appendColumn >= kColumns || labelFormat < 0 ||
      (labelFormat > 0 && labelFormat >= m_labelFiles.size()) || (namePosition != 0 && namePosition != 1))
    return bad({});

  // Titles are split as CSV fields proper, so a title holding a quote, a comma or a TAB comes
  // back whole.
  const QString titles = cp932::Decode(QByteArrayView(bytes).sliced(kTitlesOffset, titleLength));
  CStringParser parser;
  parser.Parse(titles, SplitSpec{',', '"', 0, 0, 1, 0});
  if (parser.GetCount() < kColumns) return bad({});

  m_strTextBefore = rec.TextBefore();
  m_strTextAfter = rec.TextAfter();
  m_nAppendColumn = appendColumn;
  m_nSaveNamePosition = namePosition;
  m_bAppendText = rec.Int(R::kOffAppend) ? 1 : 0;
  m_bAutoFileName = rec.Int(R::kOffAutoFileName) ? 1 : 0;
  m_bOutputSaveName = rec.Int(R::kOffOutputSavedName) ? 1 : 0;
  m_bSkipFirstRow = rec.Int(R::kOffSkipFirstRow) ? 1 : 0;
  m_bGenerateResultFile = rec.Int(R::kOffWriteResultFiles) ? 1 : 0;
  m_nLabelFormat = labelFormat;
  m_bOutputLabel = rec.Int(R::kOffOutputLabel) ? 1 : 0;
  m_bResultFilePerScanFile = rec.Int(R::kOffResultPerOutput) ? 1 : 0;
  m_strResultExt = rec.ResultExt();
  m_strSeparator = rec.Separator();
  CopyArray(rec, R::kOffFileNameColumnOrder, m_fileNameColumnOrder);
  CopyArray(rec, R::kOffFileNameColumnSelect, m_fileNameColumnSelect);
  CopyArray(rec, R::kOffProgressColumnOrder, m_progressColumnOrder);
  CopyArray(rec, R::kOffProgressColumnSelect, m_progressColumnSelect);
  CopyArray(rec, R::kOffResultColumnOrder, m_resultColumnOrder);
  CopyArray(rec, R::kOffResultColumnSelected, m_resultColumnSelect);
  for (int i = 0; i < kColumns; ++i) m_columnNames[i] = parser.GetField(i);
  return true;
}

QString CCSVWizardData::MakeSaveName(const QStringList& fields) const {
  QString name;
  bool chosenBefore = false;
  for (int p = 0; p < fields.size() && p < kColumns; ++p) {
    const int c = m_fileNameColumnOrder[p];
    if (c < 0 || c >= kColumns || !m_fileNameColumnSelect[c]) continue;
    if (chosenBefore) name += m_strJoinString;
    name += fields.value(c);
    chosenBefore = true;
  }
  return name;
}

QString CCSVWizardData::MakeLabelLine(int index, const QString& separator) const {
  if (index < 0 || index >= m_labelFiles.size()) return {};
  CLFStdioFile file;
  if (!file.Open(m_labelFiles.at(index))) return {};
  QString line;
  file.ReadString(line);
  file.Close();
  QStringList fields;
  SplitCsvLine(line, fields);
  QString label;
  for (const QString& field : fields) {
    if (!label.isEmpty()) label += separator;
    label += field;
  }
  return label;
}

int CCSVWizardData::CountResultColumns() const {
  int n = 0;
  for (int v : m_resultColumnSelect)
    if (v) ++n;
  return n;
}

QString CCSVWizardData::ProgressFilePath() const {
  return GetInProgressFolder() + GetPathTitle(m_strProgressFileName) + QStringLiteral(".csv");
}

int CCSVWizardData::WriteProgressFileSet(IProgressSetQuestions& questions) {
  const auto fail = [](const QString& reason) {
    ReportFailure(kStringSetWriteFailed, reason);
    return 0;
  };
  if (m_csvLines.isEmpty()) return fail(LoadStringRes(kStringBadContent));
  const QString folder = GetInProgressFolder();

  // Settle the name: ask while a set of that name exists.
  while (true) {
    const QString title = GetPathTitle(m_strProgressFileName);
    const QString base = folder + title + u'.';
    const QStringList members{base + QStringLiteral("csv"), base + QStringLiteral("dat"), base + QStringLiteral("prm"),
                              base + QStringLiteral("qz6")};
    if (!QFile::exists(members[0]) && !QFile::exists(members[1])) break;
    const int answer = questions.AskOverwrite(LoadStringRes(kStringSetExists) + title);
    if (answer == IDCANCEL) return 0;
    if (answer == 5) {
      bool inUse = false;
      for (const QString& member : members) inUse = inUse || CShareLock::IsInUse(member);
      if (inUse) {
        AfxMessageBox(kStringSetInUse, MB_ICONSTOP);
        continue;
      }
      break;
    }
    if (answer == IDOK) {
      QString typed;
      if (!questions.AskNewName(&typed)) continue;
      const QString newTitle = GetFileNameFromPath(typed, true);
      if (!CheckFileNameWithMessage(newTitle)) continue;
      m_strProgressFileName = newTitle + QStringLiteral(".csv");
    }
  }
  const QString title = GetPathTitle(m_strProgressFileName);
  m_strProgressFileName = title + QStringLiteral(".csv");
  const QString base = folder + title + u'.';

  const QString separator = GetLineSeparator(m_csvLines.first());

  // Job file: the record, the label, the lines the instruction file was read with, the titles.
  QByteArray job("PRM1");
  job += MakeJobRecord().Image();
  const QByteArray label = cp932::Encode(MakeLabelLine(m_nLabelFormat, separator));
  job += Int32Bytes(static_cast<int32_t>(label.size() + 2)) + label + kCrLf;
  for (const QString& line : m_csvLines) job += cp932::Encode(line) + kCrLf;
  job += QByteArray("[HEADERDATA_KL51]") + kCrLf;
  QString titleRow;
  for (int p = 0; p < kColumns; ++p) {
    const int c = m_progressColumnOrder[p];
    if (c >= 0 && c < kColumns && m_progressColumnSelect[c]) titleRow += EncodeCsvField(m_columnNames[c]) + u',';
  }
  job += cp932::Encode(titleRow) + kCrLf;

  // Result list: one line per job row.
  QByteArray result;
  const QString notDone = LoadStringRes(kStringNotDone);
  for (int i = m_bSkipFirstRow ? 1 : 0; i < m_csvLines.size(); ++i) {
    QStringList fields;
    SplitCsvLine(m_csvLines.at(i), fields);
    const int n = CountCsvFields(m_csvLines.at(i));
    const int row = m_bSkipFirstRow ? i : i + 1;
    const QString name = m_bAutoFileName ? QStringLiteral("%1-%2").arg(m_strAutoNamePrefix).arg(row, 4, 10, QChar(u'0'))
                                         : MakeSaveName(fields);
    QString line = EncodeCsvField(name) + separator + notDone;
    for (int p = 0; p < n && p < kColumns; ++p) {
      const int c = m_progressColumnOrder[p];
      if (c >= 0 && c < kColumns && m_progressColumnSelect[c]) line += separator + EncodeCsvField(fields.value(c));
    }
    result += cp932::Encode(line) + kCrLf;
  }

  // Parameters: the application's defaults, or the chosen settings file when it loads.
  CScanParam param;
  if (m_bUseSettingsFile && !param.LoadFromFile(m_strSettingsFile)) param.SetDefaults(true);
  const QByteArray block = param.SaveBlock();

  // All three files are written beside the old set first; only when every one is complete
  // do they replace it, and a finished result list of the old set goes last.
  const QList<QPair<QString, QByteArray>> files{
      {base + QStringLiteral("qz6"), block}, {base + QStringLiteral("prm"), job}, {base + QStringLiteral("csv"), result}};
  std::vector<std::unique_ptr<CAtomicFile>> pending;
  for (const auto& [path, bytes] : files) {
    auto file = std::make_unique<CAtomicFile>(path);
    if (!file->Open() || !file->Write(bytes)) return fail(file->ErrorString());
    pending.push_back(std::move(file));
  }
  for (auto& file : pending)
    if (!file->Commit()) return fail(file->ErrorString());
  const QString dat = base + QStringLiteral("dat");
  // The job file names the list written here; a form that stays beside it goes at the next save.
  if (QFile::exists(dat)) (void)RemoveAtUsersWord(dat);
  return 1;
}
