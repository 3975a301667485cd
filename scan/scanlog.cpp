#include "scan/scanlog.h"

#include <QDir>
#include <QFileInfo>

#include "imagefiles/imaginghelper.h"
#include "imagefiles/xdwdecoder.h"
#include "platform/codepage.h"
#include "platform/filesystemname.h"
#include "platform/regularfile.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scan/scanprefviewport.h"
#include "scan/usbkorvel.h"
#include "settings/joblog.h"
#include "settings/papersizes.h"
#include "settings/scanparam.h"
#include "settings/units.h"

namespace {

constexpr int kMsgLogFailed = 2138;

QString Synchro(int widthMm) { return QStringLiteral("%1mm%2").arg(widthMm).arg(LoadStringRes(57346)); }

QString SizeText(const CScanParam& s, int widthMm, int lengthMm) {
  QString text = QString::asprintf("%4.4d x %4.4d", widthMm, lengthMm);
  QString name;
  int row = -1;
  if (FindStandardSize(s, widthMm * 10, lengthMm * 10, name, row)) {
    text = name;
  } else if (s.readMode == 1) {
    if (FindStandardSizeByWidth(s, widthMm * 10, name, row)) text = name;
    else if (lengthMm == 101) text = Synchro(widthMm);
  }
  if (s.readMode != 1) {
    if (s.sizeMode == 1) text = FindStandardSizeByWidth(s, widthMm * 10, name, row) ? name : Synchro(widthMm);
    else if (s.sizeMode == 3 && s.synchroCut) text = Synchro(widthMm);
  }
  return text;
}

int PixelsToMm(uint32_t pixels, int resolution) {
  return resolution > 0 ? int(pixels * 25.4 / resolution + 0.5) : 0;
}

// An XDW document whose information cannot be read counts as one page.
int XdwPageCount(const QString& path, const CShareLock* own) {
  const int pages = XDWCONVERTER::XdwDocumentPageCount(path, own);
  return pages >= 0 ? pages : 1;
}

QString ColourText(const CTIFFUty::tiffinfoRec& info) {
  if (info.isPalette) return LoadStringRes(144);
  if (info.bitsPerPixel == 8) return LoadStringRes(142);
  if (info.bitsPerPixel == 24) return LoadStringRes(143);
  return LoadStringRes(141);
}

}  // namespace

QString CScanLog::ResultText(int pageState) {
  static const int ids[] = {228, 230, 229, 231, 232};
  return pageState >= 0 && pageState <= 4 ? LoadStringRes(ids[pageState]) : QString();
}

void CScanLog::AddScanLogRow(IScanPrefViewPort& view, const Page& page, const getWindowParamRec& window) {
  const CScanParam& s = *page.settings;
  view.SetDocumentModified();
  const int widthMm = DotsToMm(window.scanWidthDots, window.resolution);
  const int lengthMm = DotsToMm(window.scanLengthDots, window.resolution);
  const QString scanSize = SizeText(s, widthMm, lengthMm);
  const QString number = QString::asprintf("%4.4d", s.currentRow + 1);
  QString fileName = view.FileNameListText(s.currentRow, s.multipage ? 2 : 1) + page.extension;

  const CTIFFUty::tiffinfoRec info = view.SavedPageInfo();
  const QString savedMm =
      QString::asprintf("%4.4d x %4.4d", PixelsToMm(info.width, info.resolution), PixelsToMm(info.height, info.resolution));
  const QString target = QDir(page.outputFolder).filePath(fileName);
  const QString type = target.right(3).toUpper();
  int pageNumber = 1;
  QString saved;
  if (s.multipage) {
    const int pending = view.FindMultipagePageCount(target);
    if (type == QLatin1String("PDF") || type == QLatin1String("TIF")) {
      // A multi-page file grows by a page each time: the filing's own count, where it has one,
      // spares walking the whole file again for every page.
      const bool known = page.countedPages >= 0 && page.countedFile == target;
      pageNumber = (page.heldFile.isEmpty() && type == QLatin1String("PDF") ? 0
                    : known                                                  ? page.countedPages
                                                                             : GetImagePageCount(target)) +
                   pending;
      saved = savedMm;
    } else if (type == QLatin1String("XDW")) {
      // The run holds the target: it is read under that hold, which is the run's own.
      pageNumber = (page.heldFile.isEmpty() ? 0 : XdwPageCount(target, page.hold)) + pending;
      saved = savedMm;
    }
    fileName += page.state == 0 || page.state == 3 ? QStringLiteral(" - page %1").arg(pageNumber) : QStringLiteral(" ");
  } else {
    saved = page.heldFile.isEmpty() ? QStringLiteral("---- x ----") : savedMm;
  }
  if (saved.isEmpty()) saved = QStringLiteral(" ");
  const QString savedColumn = saved + u' ' + ColourText(info);

  m_lastRow = {number, fileName, scanSize, ResultText(page.state), savedColumn, page.deskewText, page.despeckleText};

  // The entry is stored before its row appears, so every row shown has its entry.
  scanLogList entry;
  entry.pageState = page.state;
  entry.pageNumber = pageNumber;
  entry.multipage = s.multipage;
  entry.bitsPerPixel = window.bitsPerPixel;
  entry.heldFile = page.heldFile;
  entry.firstPath = QDir(page.outputFolder).filePath(view.FileNameListText(s.currentRow, 1) + page.extension);
  entry.secondPath = QDir(page.outputFolder).filePath(view.FileNameListText(s.currentRow, 2) + page.extension);
  view.StoreScanLogEntry(entry);
  view.AppendScanLogListRow(m_lastRow);

  WriteJobLog(number + u'\t' + fileName + u'\t' + scanSize + u'\t' + ResultText(page.state));
}

QString CScanLog::GetScanLogPath(const QString& folder, const QString& documentTitle) {
  const qsizetype dot = documentTitle.indexOf(u'.');
  return QDir(folder).filePath((dot >= 0 ? documentTitle.left(dot) : documentTitle) + QStringLiteral(".log"));
}

void CScanLog::ReleaseScanLogFile() {
  m_pScanLogFile.reset();
  m_hold.Release();
}

void CScanLog::ReopenScanLogFile(const QString& logPath) {
  ReleaseScanLogFile();
  if (!QFileInfo(logPath).isFile() || !m_hold.Acquire(logPath)) return;
  auto file = std::make_unique<QFile>(logPath);
  // Appending only: lines already in the file stay. A link at the name is not written through.
  if (!OpenAppendFile(*file, false)) {
    m_hold.Release();
    return;
  }
  m_pScanLogFile = std::move(file);
}

void CScanLog::MoveToSubfolderLog(const QString& logPath) {
  ReopenScanLogFile(logPath);
  m_bSubfolderLogHeld = 1;
}

void CScanLog::ReleaseSubfolderLog() {
  if (!m_bSubfolderLogHeld) return;
  ReleaseScanLogFile();
  m_bSubfolderLogHeld = 0;
}

void CScanLog::AppendScanLogLine(bool enabled, const QString& logPath) {
  if (!enabled) return;
  if (!m_pScanLogFile) {
    // Made when missing; a link in its place (the save folder may be shared) is replaced by
    // a log of its own, never written through.
    QFile create(logPath);
    if (OpenAppendFile(create)) create.close();
    ReopenScanLogFile(logPath);
  }
  if (!m_pScanLogFile || m_lastRow.size() < 4) return;
  const QString line = m_lastRow[0] + u' ' + m_lastRow[1] + u' ' + m_lastRow[2] + u' ' + m_lastRow[3] + QStringLiteral("\r\n");
  const QByteArray bytes = cp932::Encode(line);
  // Written past the QFile's buffer: a line the volume cannot take is cut back off the file.
  if (!AppendWhole(m_pScanLogFile->handle(), bytes)) {
    ReleaseScanLogFile();
    AfxMessageBox(kMsgLogFailed, MB_OK | MB_ICONERROR);
  }
}

void IScanPrefViewPort::StoreScanLogEntry(const scanLogList& entry) { ScanLog().m_scanLogEntries.push_back(entry); }
