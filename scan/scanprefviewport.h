#pragma once
// What the scanning engine needs of the scan settings view and its document while a scan of
// that view runs: the controls the per-page workflow reads and changes (named after the
// view's controls), its scan log list, and the document's members that the page save, the
// multi-page output and the scan log use. The scan settings view implements it; tests use a
// fake.
//
// Threads: the engine calls it from the scan thread. An implementation on the GUI thread
// hands each call over and returns once it was handled (a blocking queued call); the engine
// never touches a widget. The file-name list changes only on the GUI thread.

#include <QString>
#include <QStringList>

#include "imagefiles/tiffuty.h"

class CScanLog;
struct scanLogList;
class CScanOutputFormats;
class IProgressControl;

class IScanPrefViewPort {
 public:
  virtual ~IScanPrefViewPort() = default;

  // ---- Controls ----
  // File-name list 1037: the text of `row`, column 1 (file name) or 2 (multi-page name); an
  // empty text for a row or column that does not exist.
  virtual QString FileNameListText(int row, int column) const = 0;
  virtual void SetFileNameListText(int row, int column, const QString& text) = 0;
  // In list 1037, `previousRow` loses the selected and focused states, `row` gets both and
  // is scrolled fully into view and redrawn at once. Either may be outside the list.
  virtual void SelectFileNameRow(int previousRow, int row) = 0;
  // The active settings' `currentRow` (changed on the GUI thread, where the settings live).
  virtual void SetCurrentRow(int row) = 0;
  // Start number edit 1035 (1-based row of the next output name).
  virtual void SetStartNumberText(const QString& text) = 0;
  virtual QString StartNumberText() const { return QString(); }
  // Save file name edit 1038.
  virtual void SetSaveFileNameText(const QString& text) = 0;
  // Progress bar 1001 (may be null).
  virtual IProgressControl* ProgressCtrl() = 0;
  // Scan log list 1172 of the scan log page: a row of seven texts appended at the end, then
  // selected, focused and scrolled into view.
  virtual void AppendScanLogListRow(const QStringList& columns) = 0;
  // Keeps the entry behind the next row in the scan log's entries (ScanLog()). A view on the
  // GUI thread stores it there, where the scan log commands read the entries.
  virtual void StoreScanLogEntry(const scanLogList& entry);

  // ---- The document ----
  virtual QString DocumentTitle() const = 0;
  virtual void SetDocumentModified() = 0;
  // The run's timestamped subfolder (empty before it was made).
  virtual QString SubfolderPath() const = 0;
  virtual void SetSubfolderPath(const QString& path) = 0;
  // The image information of the last saved page, for the scan log.
  virtual void SetSavedPageInfo(const CTIFFUty::tiffinfoRec& info) = 0;
  virtual CTIFFUty::tiffinfoRec SavedPageInfo() const = 0;
  // Files a page of a multi-page output in the document's page store: 1 filed; 0 refused,
  // with `failureText` (free-space text) or `xdwResult` (converter code) telling why.
  virtual int AddPageToMultipage(const QString& outputName, const QString& pageFile, QString* failureText,
                                 int* xdwResult) = 0;
  // Pages filed in the page store for `outputName` (0 when none).
  virtual int FindMultipagePageCount(const QString& outputName) const = 0;
  // The document's output routines.
  virtual CScanOutputFormats& OutputFormats() = 0;
  // The view's scan log (rows' entries and the scan log file).
  virtual CScanLog& ScanLog() = 0;
};
