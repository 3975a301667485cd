#pragma once
// Every setting of the CSV linkage wizard, without any widget: the wizard sheet owns one and
// its pages read and write the members directly. The operations here turn the settings into
// template files and into a scan progress file set, and read templates back.
//
// Template file ("%.4d.tpl" in the template folder): the 6684-byte template record, int32 n,
// then n bytes of column titles, each encoded as a CSV field and followed by ",".
//
// Scan progress file set (in the in-progress folder), named after m_strProgressFileName:
//   <title>.csv  result list: saved name, separator, "未実施", then the carried columns
//   <title>.prm  job file: "PRM1", record, int32 label length + 2, label CR LF, instruction
//                lines, "[HEADERDATA_KL51]", the carried column titles
//   <title>.qz6  the job's scan parameters
// Every file of a set and every template is written to a temporary file first and renamed
// over the old one only once complete, so a failure leaves what was there.

#include <QString>
#include <QStringList>
#include <array>

#include "settings/csvfields.h"
#include "settings/csvtemplate.h"

// The questions the set writer asks the operator. The GUI answers them with its dialogs,
// tests with a script.
class IProgressSetQuestions {
 public:
  virtual ~IProgressSetQuestions() = default;
  // The set exists: `message` names it. 5 overwrite, 1 save under another name, 2 cancel.
  virtual int AskOverwrite(const QString& message) = 0;
  // A new name for the set without its extension (the writer drops one more, so "x.y.z"
  // typed gives "x.y" here and the set x); false when the operator cancelled.
  virtual bool AskNewName(QString* name) = 0;
};

// The field separator of an instruction line: a TAB when the line holds one, else ",".
QString GetLineSeparator(const QString& line);
// The title a typed save-as name gives the set: the name without its last two extensions.
QString ProgressSetTitleFromName(const QString& typed);
// The name stored in the template file `path`; empty when the file cannot be opened or is no
// template (a damaged one is reported with message 3022).
QString ReadTemplateName(const QString& path);

class CCSVWizardData {
 public:
  static constexpr int kColumns = CcsvtempleteRec::kColumns;
  using ColumnArray = std::array<int, kColumns>;

  // The values a new wizard starts with. The application's join string, result extension and
  // settings-file choice are the caller's to copy in; the file lists are filled by
  // ReadFolderLists.
  CCSVWizardData();

  // Creates the label and template folders when missing, lists their "txt" and "tpl" files
  // and reads each template's stored name.
  void ReadFolderLists();

  // 1 when no entry of m_templateNames equals `name` exactly, else 0.
  int IsTemplateNameFree(const QString& name) const;
  // Writes the settings as a new template "%.4d.tpl" named `name`, never over an existing file;
  // its path goes to `writtenPath`. With `replace` the first template of that name is removed,
  // only once the new file is complete. 1 written, 0 not (a write failure is reported with
  // message 3021; a name longer than the record's field is cut on a character boundary).
  int SaveTemplate(const QString& name, int replace, QString* writtenPath = nullptr);
  // Takes the settings of template `index` of m_templateFiles. The whole file is checked
  // first: the record with its magic, titles within the file, order arrays that are
  // permutations of 0..255 whose first entries (as many as the instruction file has columns)
  // name those columns, selections 0 or 1, indexes in range, 256 titles. A bad file is
  // reported with 3022 and changes nothing; a bad index returns false without a message, and
  // so does a file that cannot be opened unless `tellUnopened` asks for the reason: message
  // 2001 with the path when another holds the file, else 3022 and the path.
  bool LoadTemplate(int index, bool tellUnopened = false);

  // The saved name of an instruction line: the chosen columns in display order, joined by
  // m_strJoinString. Columns the line lacks are taken as empty.
  QString MakeSaveName(const QStringList& fields) const;
  // The label line of label file `index` joined with `separator`; empty without such a file.
  QString MakeLabelLine(int index, const QString& separator) const;
  int CountResultColumns() const;
  QString GetResultExt() const { return m_strResultExt; }
  QString GetJoinString() const { return m_strJoinString; }
  // The record as the settings fill it for a job file (join string, no template name).
  CcsvtempleteRec MakeJobRecord() const;

  // Writes the scan progress file set. Asks `questions` when the set exists; refuses with
  // 3024 to overwrite a set that is in use. 1 written, 0 cancelled or failed (3025 with the
  // reason). After a save-as m_strProgressFileName holds the new name.
  int WriteProgressFileSet(IProgressSetQuestions& questions);
  // The result list path of the set named by m_strProgressFileName in the in-progress folder.
  QString ProgressFilePath() const;

  int m_bGenerateResultFile = 1;
  int m_bOutputSaveName = 1;
  int m_bOutputLabel = 1;
  int m_bResultFilePerScanFile = 1;
  int m_bAutoProcess = 0;
  int m_nRegisterMode = 0;
  int m_bSkipFirstRow = 0;
  int m_bAutoFileName = 0;
  int m_nSaveNamePosition = 0;
  int m_nAppendColumn = 0;
  int m_bAppendText = 0;
  int m_nLabelFormat = 0;
  QString m_strJoinString;
  QString m_strResultExt;
  QString m_strSeparator = QStringLiteral(",");
  QStringList m_csvLines;
  QStringList m_labelFiles;
  QStringList m_templateFiles;
  QStringList m_templateNames;
  std::array<QString, kColumns> m_columnNames;
  QString m_strCsvPath;
  QString m_strProgressFileName;
  ColumnArray m_fileNameColumnOrder{};
  ColumnArray m_fileNameColumnSelect{};
  ColumnArray m_progressColumnOrder{};
  ColumnArray m_progressColumnSelect{};
  ColumnArray m_resultColumnOrder{};
  ColumnArray m_resultColumnSelect{};
  QString m_strAutoNamePrefix;
  QString m_strTextBefore;
  QString m_strTextAfter;
  QString m_strSettingsFile;
  int m_bUseSettingsFile = 0;

 private:
  void FillCommonFields(CcsvtempleteRec& rec) const;
};
