#pragma once
// The scan log of a scan settings view: for every finished page a row of the scan log page's
// list, an entry that keeps the page's output paths for the scan log commands, a line in the
// job log and, with the setting ENABLE_LOGFILE on, a line in the scan log file of the output
// folder. The view owns one; the scanning engine fills it from the scan thread.
//
// The scan log file ("<document title before its first '.'>.log" in the output folder) is
// held exclusively while the view keeps it and is only ever appended to, in code page 932
// with CR LF line ends.

#include <QFile>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <vector>

#include "platform/sharelock.h"

class CScanParam;
class IScanPrefViewPort;
struct getWindowParamRec;

// One logged page. Entries keep paths, never the run's file objects.
struct scanLogList {
  int pageState = 0;
  int pageNumber = 1;   // 1 for a single page; the page's number within a multi-page file
  int multipage = 0;
  int bitsPerPixel = 0;
  QString heldFile;     // the saved output the run held, empty when none
  QString firstPath;    // folder, file name (column 1), extension
  QString secondPath;   // folder, multi-page name (column 2), extension
};

class CScanLog {
 public:
  // What a row is made of.
  struct Page {
    const CScanParam* settings = nullptr;  // the page's settings (output folder, names, row)
    QString outputFolder;                  // folder of the page's outputs (subfolder or outputFolder)
    QString extension;                     // ".tif", ".pdf", ".jpg", ".xdw"
    int state = 0;
    QString deskewText;
    QString despeckleText;
    QString heldFile;                      // the saved output held during the run, or empty
    const CShareLock* hold = nullptr;      // the run's hold on heldFile: the run reads it as its own
    // The page count of `countedFile` when the filing knows it (-1: not known, counted here).
    QString countedFile;
    int countedPages = -1;
  };

  // Row, entry and job log line of a finished page. `window` is the page's geometry.
  void AddScanLogRow(IScanPrefViewPort& view, const Page& page, const getWindowParamRec& window);
  // Appends the last row as a line to the scan log file `logPath` when `enabled`. A write
  // failure leaves no part of the line in the file, releases the file and shows message 2138;
  // the row and its entry stay.
  void AppendScanLogLine(bool enabled, const QString& logPath);
  // "<folder>/<title before its first '.'>.log".
  static QString GetScanLogPath(const QString& folder, const QString& documentTitle);
  // Releases the held file and holds the one at `logPath` when it exists.
  void ReopenScanLogFile(const QString& logPath);
  void ReleaseScanLogFile();
  bool IsHeld() const { return m_pScanLogFile != nullptr; }
  // A run's timestamped subfolder was made: the held log is given up and the subfolder's log
  // (at `logPath`) held when it exists. That log belongs to the run alone: the next Start gives
  // it up (ReleaseSubfolderLog), so a later run without the subfolder logs in its own folder.
  void MoveToSubfolderLog(const QString& logPath);
  // At Start: releases the held log when it is a run's subfolder log.
  void ReleaseSubfolderLog();
  // The save folder changed: the held log is given up (it is no subfolder log any more).
  void ForgetSubfolderLog() {
    ReleaseScanLogFile();
    m_bSubfolderLogHeld = 0;
  }

  // Result text of a page state (strings 228 to 232 for 0 to 4; empty otherwise).
  static QString ResultText(int pageState);

  std::vector<scanLogList> m_scanLogEntries;
  QStringList m_lastRow;  // the seven texts of the last row

 private:
  std::unique_ptr<QFile> m_pScanLogFile;
  CShareLock m_hold;
  // Set on the scan thread when a run moved the log into its subfolder; read at the next Start.
  std::atomic<int> m_bSubfolderLogHeld{0};
};
