#pragma once
// The scan job file set of the CSV linkage: three sibling files sharing one base name (the
// job file's path without its last three characters, so ending with the dot):
//   base + "prm"  the job file: "PRM1", the 6684-byte template record, int32 label length n,
//                 n label bytes, then text lines (CR LF): the CSV's first line when the
//                 template keeps it apart, the instruction rows, "[HEADERDATA_KL51]", the
//                 column titles. The text part starts at byte 6692 + n.
//   base + "qz6"  the job's scan parameters (the 1828-byte settings block);
//   base + "csv"  the result list while some row is not done ("未実施" in its second cell),
//   base + "dat"  once every row is done ("完了").
//
// A CScanjob loads the set when it is made and holds all three files exclusively while it
// lives (CShareLock), so a set is never opened twice; it writes the set back when it is saved
// and when it is destroyed, when anything changed. Every file is replaced by rename, and the result list switches
// between ".csv" and ".dat" only once the new file is complete and on the disk. The job file
// names the form its save writes, so a load that finds both forms (a save that did not end)
// takes the newer.

#include <QList>
#include <QString>
#include <QStringList>

#include "platform/sharelock.h"
#include "settings/csvtemplate.h"
#include "settings/scanparam.h"

// The data of a job file set.
struct tagScanjob {
  QList<QStringList> m_resultRows;  // one entry per result-list line, its cells
  QList<QStringList> m_jobRows;     // one entry per instruction row, its fields
  CcsvtempleteRec m_template;
  CScanParam m_param;
  QString m_resultPath;  // base + "csv" or base + "dat"
  QString m_paramPath;   // base + "qz6"
  QString m_jobPath;
  QString m_label;      // the job file's label line, trailing blanks and line ends removed
  QString m_firstLine;  // the CSV's first line, when the template keeps it apart
  int m_bLocksHeld = 0;
  CShareLock m_resultLock;
  CShareLock m_paramLock;
  CShareLock m_jobLock;
  QStringList m_columnTitles;
};

class CScanjob : public tagScanjob {
 public:
  static constexpr const char* kMagic = "PRM1";
  static constexpr const char* kHeaderMarker = "[HEADERDATA_KL51]";

  // Loads the set of the job file `jobPath` at once.
  explicit CScanjob(const QString& jobPath);
  // Saves the set (when its locks are held) and releases the holds.
  virtual ~CScanjob();
  CScanjob(const CScanjob&) = delete;
  CScanjob& operator=(const CScanjob&) = delete;

  // Reads the set. A job file that cannot be opened or is held elsewhere, has the wrong
  // magic or a malformed head (a label longer than the file), or a set without a result
  // list, leaves the object without locks (and without result rows); nothing is reported.
  void Load();
  // Writes the set back when anything changed since it was loaded or last saved; nothing
  // unless the locks are held. True when every file was written (or nothing had changed). A
  // job file or result list that cannot be written leaves the old one in place.
  bool Save();
  bool LocksHeld() const { return m_bLocksHeld != 0; }

  // A result cell; "" when the row or column does not exist.
  QString GetCell(int column, int row) const;
  // Sets a result cell; ignored when the row or column does not exist.
  void SetCell(int column, int row, const QString& text);
  // 1 when no result row of at least two cells has "未実施" as its second cell, else 0.
  int IsAllDone() const;

  // The output CSV text for job row `row`: the label line first when `withHeader` and the
  // template ask for it, then the row's selected columns in the template's order with the
  // saved name (result row `row`'s first cell and the output extension) first or last.
  // Values the row lacks are taken as empty, so every line keeps its columns.
  QString FormatResultLine(int row, bool withHeader) const;
  // A sample of the output text for display: header and job row 0, "<TAB>" standing for a
  // TAB separator, the saved name without extension, no final line end.
  QString FormatResultText() const;

  QString GetOutputFolder() const { return m_param.OutputFolder(); }
  // Stores the folder in the 260-byte field when it fits whole (at most 259 CP932 bytes, every
  // character carried); otherwise the folder stays as it was and the result is false.
  bool SetOutputFolder(const QString& path) { return m_param.SetOutputFolder(path); }
  QString GetExtension() const { return m_param.GetExtension(); }
  // The result path's file name without folder and extension.
  QString GetBaseName() const;
  // The template's result-file extension.
  QString GetTemplateText() const { return m_template.ResultExt(); }
  // Empties both row lists.
  void FreeRows();

  CScanParam& Param() { return m_param; }

 private:
  QByteArray JobFileBytes() const;
  QByteArray ResultListBytes() const;
  QByteArray SerializedState() const;
  QByteArray m_savedState;
  QString Base() const;
  QString FormatLine(int row, const QString& separator, bool withExtension) const;
  QString FormatHeader(const QString& separator) const;
  void AcquireLocks();
  void ReleaseLocks();
};
