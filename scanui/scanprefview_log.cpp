// The scan settings view's scan log commands: open a logged page, hand it to the external
// viewer, queue it for LPR printing, or join the pages of several rows into one multi-page
// TIFF, PDF or XDW file. And the view's command entry, which also routes Enter in the name
// edits.
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryFile>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "controls/filedialogs.h"
#include "controls/listctrl.h"
#include "controls/myprogressctrl.h"
#include "imagefiles/gui/lprprintdlgs.h"
#include "imagefiles/imaginghelper.h"
#include "imagefiles/pdfparse.h"
#include "imagefiles/tiffuty.h"
#include "imagefiles/xdwdecoder.h"
#include "platform/childprocess.h"
#include "platform/endsignals.h"
#include "platform/filesystemname.h"
#include "platform/madeitems.h"
#include "platform/profile.h"
#include "platform/regularfile.h"
#include "platform/safefile.h"
#include "platform/sharelock.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scan/scanoutputformats.h"
#include "scanui/scanprefrules.h"
#include "scanui/scanprefview.h"
#include "scanui/scanprefview_p.h"
#include "settings/appstate.h"
#include "settings/datafolders.h"
#include "settings/filehelpers.h"

using namespace scanprefview_detail;

namespace {

// How often a long run of the log commands lets the window be served, in milliseconds.
constexpr qint64 kServeWindowMs = 100;
constexpr int kStrBusy = 207;
constexpr int kStrViewerFilter = 217;
constexpr int kStrViewerTitle = 507;
constexpr int kStrTiffFiles = 500;
constexpr int kStrPdfFiles = 501;
constexpr int kStrXdwFiles = 502;
constexpr int kStrJoinTitle = 4508;
constexpr int kMsgSaveFailed = 1010;
constexpr int kMsgCannotProcess = 2001;
constexpr int kMsgNoTempSpace = 2003;
constexpr int kMsgMaxPagesXdw = 2014;
constexpr int kMsgMaxPages = 2015;
constexpr int kMsgRedBlackXdw = 2036;
constexpr int kMsgLoggedTarget = 2057;
constexpr int kMsgNoTargetSpace = 3536;
constexpr int kMsgRowFileGone = 5137;

enum class JoinKind { Tiff, Pdf, Xdw };

JoinKind KindOfWorkTarget(const QString& work) {
  const QString tail = work.right(8).toLower();
  if (tail == QLatin1String(".pdf.tif")) return JoinKind::Pdf;
  if (tail == QLatin1String(".xdw.tif")) return JoinKind::Xdw;
  return JoinKind::Tiff;
}

// A name for a new file in the private work folder: `prefix`, a unique part, `suffix`. The
// name is claimed exclusively, then left free for the caller to create.
QString PrivateTempName(const QString& prefix, const QString& suffix) {
  const QString folder = GetTempWorkDirectory();
  QDir().mkpath(folder);
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QTemporaryFile file(QDir(folder).filePath(prefix + QStringLiteral("XXXXXX") + suffix));
  file.setAutoRemove(false);
  if (!file.open()) return QString();
  const QString name = file.fileName();
  file.close();
  (void)RemoveMade(name);  // what stays keeps its record: a later start removes it
  return name;
}

bool IsRedBlack(const QString& tiff) {
  std::vector<CTIFFUty::tiffinfoRec> pages;
  return CTIFFUty::GetPageInfoList(tiff, pages) && !pages.empty() && pages.front().isPalette;
}

// The open file `fd` by a name that reaches it whatever has since been put at, or taken from,
// the name it was opened by.
QString DescriptorPath(int fd) { return QStringLiteral("/proc/self/fd/%1").arg(fd); }

// True when the file exists and nobody holds it.
bool CanOpenExclusively(const QString& path) {
  QFile file(path);
  if (!OpenRegularFile(file, QIODevice::ReadOnly)) return false;
  CShareLock lock;
  return lock.Acquire(path);
}

}  // namespace

QString CScanPrefView::RowFile(const scanLogList& row) const { return row.multipage ? row.secondPath : row.firstPath; }

std::vector<int> CScanPrefView::SelectedLogRows() const {
  std::vector<int> rows = m_pLogListCtrl ? m_pLogListCtrl->GetSelectedItems() : std::vector<int>();
  std::sort(rows.begin(), rows.end());
  return rows;
}

CScanPrefView::LogMenu CScanPrefView::LogMenuEnables() const {
  CAppState& app = theAppState();
  const std::vector<int> rows = SelectedLogRows();
  CLogMenuContext c;
  c.selectedCount = static_cast<int>(rows.size());
  if (!rows.empty() && rows.front() < static_cast<int>(m_scanLogRows.size())) {
    const scanLogList& first = m_scanLogRows[static_cast<size_t>(rows.front())];
    c.firstUsable = IsUsableLogState(first.pageState);
    c.firstFile = RowFile(first);
  }
  c.scanning = app.m_bScanning != 0;
  c.externalViewerSet = !app.m_strExternalViewer.isEmpty();
  c.lprEnabled = app.m_bEnableLprPrint != 0;
  c.tiffMultipageOnScanEnd = CProfile::GetProfileInt(QStringLiteral("Settings"), QStringLiteral("CreateTIFFMultipageOnScanEnd"), 0) != 0;
  const CLogMenuState s = LogMenuState(c);
  return {s.openImage, s.openViewer, s.lprPrint, s.toMultipage};
}

void CScanPrefView::ShowLogContextMenu(const QPoint& globalPos) {
  const LogMenu enables = LogMenuEnables();
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("366"));
  auto add = [&](int id, const char* text, bool enabled) {
    QAction* a = menu.addAction(QString::fromUtf8(text));
    a->setObjectName(QString::number(id));
    a->setData(id);
    a->setEnabled(enabled);
  };
  add(ID_LOG_OPEN_IMAGE, "画像を開く", enables.openImage);
  add(ID_LOG_OPEN_VIEWER, "外部ビューワで開く", enables.openViewer);
  menu.addSeparator();
  add(ID_LOG_LPR_PRINT, "LPRプリント...", enables.lprPrint);
  menu.addSeparator();
  add(ID_LOG_TO_MULTIPAGE, "マルチページに変換...", enables.toMultipage);
  if (QAction* chosen = menu.exec(globalPos)) OnCommandId(chosen->data().toInt());
}

bool CScanPrefView::StartViewer(const QString& file) {
  const QString program = theAppState().m_strExternalViewer;
  if (TheHooks().viewer) return TheHooks().viewer(program, {file});
  return childprocess::StartDetached(program, {file});
}

void CScanPrefView::OnLogDoubleClick(bool shift) {
  CAppState& app = theAppState();
  if (app.m_bScanning) return;
  const std::vector<int> rows = SelectedLogRows();
  if (rows.empty() || rows.front() >= static_cast<int>(m_scanLogRows.size())) return;
  const scanLogList& row = m_scanLogRows[static_cast<size_t>(rows.front())];
  // The file may have been replaced since it was logged: only a regular file is opened.
  if (!IsUsableLogState(row.pageState) || !IsReadableRegularFile(RowFile(row))) return;
  if (shift) {
    if (!QFileInfo(app.m_strExternalViewer).isFile() || !QFile(app.m_strExternalViewer).open(QIODevice::ReadOnly)) {
      CFileDialogRequest request;
      request.title = LoadStringRes(kStrViewerTitle);
      // Programs here carry no extension: the filter offers every file.
      request.filters = {LoadStringRes(kStrViewerFilter).replace(QStringLiteral("*.exe"), QStringLiteral("*"))};
      const CFileDialogAnswer answer = FileDialogs().GetOpenFileName(this, request);
      if (!answer.Ok()) return;
      app.m_strExternalViewer = answer.path;
    }
    StartViewer(RowFile(row));
    return;
  }
  app.m_nNewImageDocFlag = row.pageNumber;
  if (TheHooks().opener) TheHooks().opener(RowFile(row));
  app.m_nNewImageDocFlag = 1;
}

bool CScanPrefView::OnCommandId(int id) {
  m_lprServer = divFTPserverList{};
  if (id == IDOK) {
    QWidget* focus = QApplication::focusWidget();
    if (focus == m_editStartNumber) OnStartNumberKillFocus();
    else if (focus == m_editSerialMax) OnSerialMaxKillFocus();
    else if (focus == m_editSaveName) OnSaveNameEnter();
    else return false;
    return true;
  }
  if (id == ID_LOG_LPR_PRINT) {
    LprChoice choice;
    bool ok = false;
    if (TheHooks().lprPage) {
      ok = TheHooks().lprPage(this, choice);
    } else {
      CSelPageFTP dialog(this);
      ok = dialog.DoModal() == IDOK;
      choice.server = dialog.m_server;
      choice.copies = dialog.m_nCopies;
    }
    m_nLprDialogResult = ok ? IDOK : IDCANCEL;
    m_nLprCopies = choice.copies;
    m_lprServer = choice.server;
  }
  if (id == ID_LOG_OPEN_IMAGE || id == ID_LOG_OPEN_VIEWER || id == ID_LOG_LPR_PRINT || id == ID_LOG_TO_MULTIPAGE) {
    RunLogRowLoop(id);
    return true;
  }
  return false;
}

bool CScanPrefView::IsLoggedFile(const QString& path) const {
  const QFileInfo chosen(path);
  const QString canonical = chosen.canonicalFilePath();
  const QString absolute = QDir::cleanPath(chosen.absoluteFilePath());
  for (const scanLogList& row : m_scanLogRows) {
    if (!IsUsableLogState(row.pageState)) continue;
    const QFileInfo logged(RowFile(row));
    if (QDir::cleanPath(logged.absoluteFilePath()).compare(absolute, Qt::CaseInsensitive) == 0) return true;
    if (!canonical.isEmpty() && logged.canonicalFilePath() == canonical) return true;
  }
  return false;
}

bool CScanPrefView::ChooseJoinTarget(QString* target, QString* workTarget) {
  const bool xdw = theAppState().m_bXdwAvailable != 0;
  CFileDialogRequest request;
  request.title = LoadStringRes(kStrJoinTitle);
  request.filters = {LoadStringRes(kStrTiffFiles) + QStringLiteral(" (*.tif)"),
                     LoadStringRes(kStrPdfFiles) + QStringLiteral(" (*.pdf)")};
  request.extensions = {QStringLiteral("tif"), QStringLiteral("pdf")};
  if (xdw) {
    request.filters << LoadStringRes(kStrXdwFiles) + QStringLiteral(" (*.xdw)");
    request.extensions << QStringLiteral("xdw");
  }
  request.defaultExt = QStringLiteral("tif");
  const QString current = QDir::currentPath();
  const CFileDialogAnswer answer = FileDialogs().GetSaveFileName(this, request, false);
  QDir::setCurrent(current);
  if (!answer.Ok()) return false;
  if (IsLoggedFile(answer.path)) {
    AfxMessageBox(kMsgLoggedTarget, MB_OK | MB_ICONSTOP);
    return false;
  }
  if (RefusedAsHeld(answer.path)) return false;
  *target = answer.path;
  // The pages are joined in a private work file; the target is replaced only once the whole
  // output is complete.
  const QString lower = answer.path.toLower();
  QString suffix = QStringLiteral(".tif");
  if (lower.endsWith(QLatin1String(".pdf"))) suffix = QStringLiteral(".pdf.tif");
  else if (lower.endsWith(QLatin1String(".xdw"))) suffix = QStringLiteral(".xdw.tif");
  *workTarget = PrivateTempName(QStringLiteral("join"), suffix);
  return !workTarget->isEmpty();
}

QString CScanPrefView::ConvertJoinSource(const QString& file, const QString& readFrom, bool* temporary) {
  *temporary = false;
  const QString lower = file.toLower();
  if (!lower.endsWith(QLatin1String(".pdf")) && !lower.endsWith(QLatin1String(".xdw"))) return readFrom;
  const QString tiff = PrivateTempName(QStringLiteral("btemp"), QStringLiteral(".tif"));
  if (tiff.isEmpty()) return QString();
  bool ok = false;
  if (lower.endsWith(QLatin1String(".pdf"))) {
    const QString red = tiff + QStringLiteral(".br.tif");
    {
      CPDFParse pdf(readFrom, false);
      ok = pdf.IsUsable() && pdf.ExtractToTiff(tiff) == 1;
    }
    if (ok && QFileInfo::exists(red)) MergeRedPlaneIntoTiff(tiff, red);
    (void)RemoveMade(red);  // what stays keeps its record: a later start removes it
  } else {
    XDWCONVERTER::CXDWDecoder decoder;
    ok = decoder.ConvertXdwToTiff(tiff, {}, readFrom) == XDWCONVERTER::XDWRC_OK;
  }
  if (!ok) {
    (void)RemoveMade(tiff);  // what stays keeps its record: a later start removes it
    return QString();
  }
  *temporary = true;
  return tiff;
}

int CScanPrefView::AppendLogPageToMultipage(int position, int row, const QString& source, const QString& workTarget) {
  const scanLogList& entry = m_scanLogRows[static_cast<size_t>(row)];
  const JoinKind kind = KindOfWorkTarget(workTarget);
  const bool xdwBound = kind == JoinKind::Xdw;
  CAppState& app = theAppState();
  const quint64 tempFree = FreeBytes(GetTempWorkDirectory());
  const int page = entry.multipage ? (entry.pageNumber & 0xFFFF) : 1;
  // A row that cannot be joined is named by the file its row logs, never by a work file of
  // this program's own, which the operator can neither see nor do anything about.
  const QString rowFile = RowFile(entry);
  const auto cannotJoin = [&] {
    AfxMessageBox(kMsgCannotProcess, MB_OK | MB_ICONSTOP, rowFile);
    return 0;
  };

  auto sizeChecks = [&](const QString& file) {
    const quint64 size = GetFileSize64(file);
    if (size == 0) {
      cannotJoin();
      return false;
    }
    if (size > FreeBytes(QFileInfo(workTarget).absolutePath())) {
      AfxMessageBox(kMsgNoTargetSpace, MB_OK | MB_ICONSTOP);
      return false;
    }
    if (size > tempFree) {
      AfxMessageBox(kMsgNoTempSpace, MB_OK | MB_ICONSTOP);
      return false;
    }
    return true;
  };

  if (m_joinPagesOf != workTarget) {
    m_joinPagesOf = workTarget;
    m_nJoinPages = -1;
  }
  if (position == 0) {
    m_nJoinPages = -1;
    if (!sizeChecks(source)) return 0;
    if (!ExtractImagePage(page, source, m_progress, workTarget)) return cannotJoin();
    if (xdwBound && IsRedBlack(workTarget) && !app.m_bXdwDecoderOk) {
      AfxMessageBox(kMsgRedBlackXdw, MB_OK | MB_ICONSTOP);
      return 0;
    }
    m_nJoinPages = 1;
    return 1;
  }

  QString from = source;
  QString pageFile;
  struct Remove {
    QString& path;
    ~Remove() {
      if (!path.isEmpty()) (void)RemoveMade(path);  // what stays keeps its record: a later start removes it
    }
  } removePage{pageFile};
  if (entry.multipage) {
    if (!sizeChecks(source)) return 0;
    pageFile = PrivateTempName(QStringLiteral("temppage"), QStringLiteral(".tif"));
    if (pageFile.isEmpty() || !ExtractImagePage(page, source, m_progress, pageFile)) return cannotJoin();
    from = pageFile;
  }
  if (xdwBound && IsRedBlack(from) && !app.m_bXdwDecoderOk) {
    AfxMessageBox(kMsgRedBlackXdw, MB_OK | MB_ICONSTOP);
    return 0;
  }
  const quint64 sourceSize = GetFileSize64(from);
  if (GetFileSize64(workTarget) + sourceSize > tempFree) {
    AfxMessageBox(kMsgNoTempSpace, MB_OK | MB_ICONSTOP);
    return 0;
  }
  if (sourceSize == 0) return cannotJoin();
  // The work target's pages are counted once and then kept as the rows go in: counting the
  // growing file for every row would make each row cost more than the one before.
  if (m_nJoinPages < 0) m_nJoinPages = CTIFFUty::GetPageCount(workTarget);
  const int pages = m_nJoinPages + CTIFFUty::GetPageCount(from);
  if (pages > (xdwBound ? 10000 : 65535)) {
    AfxMessageBox(xdwBound ? kMsgMaxPagesXdw : kMsgMaxPages, MB_OK);
    return 0;
  }
  // The work file is the join's own and takes no name: the writer that replaces the target
  // with its content puts that on the disk, so its pages are not synced row by row.
  if (AppendImagePages(m_progress, from, workTarget, &m_nJoinPages, true) != 1) return cannotJoin();
  return 1;
}

void CScanPrefView::FinishJoin(const QString& target, const QString& workTarget) {
  // Another owner may have taken the target while the rows were joined.
  if (RefusedAsHeld(target)) return;
  const JoinKind kind = KindOfWorkTarget(workTarget);
  bool told = false;  // the PDF conversion tells its own failures
  const int joined = WriteBesideAndReplace(target, [&](const QString& temp) -> int {
    switch (kind) {
      case JoinKind::Pdf: {
        const int converted = m_doc.ConvertToPdf(workTarget, temp);
        told = converted != 1;
        return converted;
      }
      case JoinKind::Xdw: {
        // One message for a failed XDW conversion, lack of room included.
        if (m_doc.Outputs().ConvertToXdw(workTarget, temp, false)) return 1;
        TellXdwFailure(m_doc.Outputs().m_nXdwResult);
        told = true;
        return 0;
      }
      default:
        // The temporary takes the target's name durably in turn.
        return CopyFile(workTarget, temp, PublishHow::NoReplace, PublishDurability::Scratch) ? 1 : 0;
    }
  });
  // A join that did not reach the target (no room, no file beside it, no rename) never passes
  // for one that did. A target another owner took meanwhile, or that this user may no longer
  // write, is refused as before the join.
  if (joined != 1 && !told && !RefusedAsHeld(target)) AfxMessageBox(kMsgSaveFailed, MB_OK | MB_ICONERROR);
  (void)RemoveMade(workTarget);  // what stays keeps its record: a later start removes it
}

int CScanPrefView::QueueLogLprJob(int row, const QString& file, const QString& heldFile) {
  CAppState& app = theAppState();
  const scanLogList& entry = m_scanLogRows[static_cast<size_t>(row)];
  QString source = file;
  QString copyOfHeld;
  struct Remove {
    QString& path;
    ~Remove() {
      if (!path.isEmpty()) (void)RemoveMade(path);  // what stays keeps its record: a later start removes it
    }
  } removeCopy{copyOfHeld};
  if (entry.multipage && !CanOpenExclusively(file) && app.m_pReserveFile && app.m_pReserveFile->isOpen()) {
    copyOfHeld = PrivateTempName(QStringLiteral("tmul"), QStringLiteral(".tif"));
    QFile held(app.m_pReserveFile->fileName());
    if (copyOfHeld.isEmpty() || !CopyFileWithProgress(held, m_progress, copyOfHeld, false)) {
      AfxMessageBox(kMsgCannotProcess, MB_OK | MB_ICONSTOP, file);
      return 0;
    }
    source = copyOfHeld;
  }
  const quint32 size = GetFileSize32(source);
  if (size == 0) return 0;
  if (size > FreeBytes(GetTempWorkDirectory())) {
    AfxMessageBox(kMsgNoTempSpace, MB_OK | MB_ICONSTOP);
    return 0;
  }
  if (m_nLprDialogResult != IDOK || m_nLprCopies <= 0) return 1;

  ftpQueryList job;
  job.server = m_lprServer;
  job.nPage = entry.multipage ? entry.pageNumber : 0;
  job.nCopies = m_nLprCopies;
  job.bAllPages = 0;
  job.nReserved = 0;

  const QString type = file.right(3).toUpper();
  QString work = PrivateTempName(QStringLiteral("ftptemp"), QStringLiteral(".tmp"));
  bool copied = false;
  if (!work.isEmpty()) {
    const QString from = !heldFile.isEmpty() && QFileInfo::exists(heldFile) ? heldFile : source;
    if (!heldFile.isEmpty() || CanOpenExclusively(from)) {
      QFile in(from);
      copied = CopyFileWithProgress(in, m_progress, work, false) != 0;
    }
  }
  // A work copy or conversion that fails queues nothing and says so.
  if (!copied) {
    if (!work.isEmpty()) (void)RemoveMade(work);  // what stays keeps its record: a later start removes it
    AfxMessageBox(kMsgCannotProcess, MB_OK | MB_ICONSTOP, file);
    return 0;
  }
  QString send = work;
  if (type == QLatin1String("PDF")) {
    send = work + QStringLiteral(".tif");
    bool ok = false;
    {
      CPDFParse pdf(work, false);
      ok = pdf.IsUsable() && pdf.ExtractToTiff(send);
    }
    (void)RemoveMade(work);  // what stays keeps its record: a later start removes it
    (void)RemoveMade(send + QStringLiteral(".br.tif"));  // what stays keeps its record: a later start removes it
    if (!ok) {
      (void)RemoveMade(send);  // what stays keeps its record: a later start removes it
      AfxMessageBox(kMsgCannotProcess, MB_OK | MB_ICONSTOP, file);
      return 0;
    }
  } else if (type == QLatin1String("XDW")) {
    send = work + (entry.multipage ? QStringLiteral(".gear.tif") : QStringLiteral(".tif"));
    XDWCONVERTER::CXDWDecoder decoder;
    const int rc = decoder.ConvertXdwToTiff(send, {}, work);
    (void)RemoveMade(work);  // what stays keeps its record: a later start removes it
    if (rc != XDWCONVERTER::XDWRC_OK) {
      (void)RemoveMade(send);  // what stays keeps its record: a later start removes it
      AfxMessageBox(kMsgCannotProcess, MB_OK | MB_ICONSTOP, file);
      return 0;
    }
  }
  if (!job.SetFile(send)) {
    (void)RemoveMade(send);  // what stays keeps its record: a later start removes it
    AfxMessageBox(kMsgCannotProcess, MB_OK | MB_ICONSTOP, file);
    return 0;
  }
  job.SetShownName(file);
  app.AppendLprJob(job);
  return 1;
}

void CScanPrefView::RunLogRowLoop(int id) {
  CAppState& app = theAppState();
  QString target;
  QString workTarget;
  if (id == ID_LOG_TO_MULTIPAGE && !ChooseJoinTarget(&target, &workTarget)) return;

  const std::vector<int> rows = SelectedLogRows();
  const int n = static_cast<int>(rows.size());
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  const bool withProgress = id == ID_LOG_LPR_PRINT || id == ID_LOG_TO_MULTIPAGE;
  if (withProgress) {
    UIServices().SetStatusText(LoadStringRes(kStrBusy));
    UIServices().SetProgressRange(n);
    UIServices().SetProgressPos(0);
  }
  m_nJoinPages = -1;
  m_joinPagesOf.clear();
  // The rows are worked on this thread. Between rows the window is served without user input
  // (paint, the window system's questions), at most every tenth of a second: what the closed
  // save dialog covered is drawn again at once, the progress is seen to move and the window
  // answers while a long run goes on. A row's log entry is only read after that.
  QElapsedTimer served;
  const auto serveWindow = [&served] {
    if (served.isValid() && served.elapsed() < kServeWindowMs) return;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    served.start();
  };
  // A join row's file is opened once, as a regular file and never through a link at its name,
  // and is read through that descriptor from then on: what is joined is the file the row
  // logs, whatever is put at its name meanwhile. A PDF or XDW row is joined from a TIFF made
  // of it. Rows that are pages of one file share the descriptor and that TIFF: making it again
  // for each of its pages would make a long join cost the square of its rows. Both go once a
  // row names another file, and after the last row.
  struct Converted {
    QString file;
    int fd = -1;
    QString tiff;
    bool temporary = false;
    void Remove() {
      if (temporary) (void)RemoveMade(tiff);  // what stays keeps its record: a later start removes it
      if (fd >= 0) ::close(fd);
      fd = -1;
      file.clear();
      tiff.clear();
      temporary = false;
    }
    ~Converted() { Remove(); }
  } converted;
  int processed = 0;
  bool failed = false;
  for (int i = 0; i < n; ++i) {
    if (withProgress) {
      UIServices().SetProgressPos(i);
      serveWindow();
    }
    // The session's end, seen while the window was served, stops the work as a failed row does:
    // a join leaves its target as it was.
    if (IsProgramEnding()) {
      failed = true;
      break;
    }
    const int row = rows[static_cast<size_t>(i)];
    if (row >= static_cast<int>(m_scanLogRows.size())) break;
    const scanLogList& entry = m_scanLogRows[static_cast<size_t>(row)];
    const QString file = RowFile(entry);
    if (!IsUsableLogState(entry.pageState)) continue;
    if (id == ID_LOG_TO_MULTIPAGE) {
      // A usable row whose file cannot be joined fails the join: a document short of the
      // row's pages is never made, and the operator is told which row's file it was.
      if (converted.file != file) {
        converted.Remove();
        converted.file = file;
        converted.fd = OpenRegularFileDescriptor(file, O_RDONLY | O_NOFOLLOW);
        if (converted.fd < 0) {
          // Gone, or something other than the regular file the row logs is at its name (a
          // pipe, a folder, a link).
          const bool gone = errno == ENOENT || errno == ENOTDIR || errno == EINVAL || errno == ELOOP || errno == ENXIO;
          AfxMessageBox(gone ? kMsgRowFileGone : kMsgCannotProcess, MB_OK | MB_ICONSTOP, file);
          failed = true;
          break;
        }
        converted.tiff = ConvertJoinSource(file, DescriptorPath(converted.fd), &converted.temporary);
        if (converted.tiff.isEmpty()) {
          AfxMessageBox(kMsgCannotProcess, MB_OK | MB_ICONSTOP, file);
          failed = true;
          break;
        }
      }
      if (!AppendLogPageToMultipage(processed, row, converted.tiff, workTarget)) {
        failed = true;
        break;
      }
      ++processed;
      continue;
    }
    if (!IsReadableRegularFile(file)) continue;
    if (id == ID_LOG_OPEN_IMAGE) {
      app.m_nNewImageDocFlag = entry.pageNumber;
      if (TheHooks().opener) TheHooks().opener(file);
      app.m_nNewImageDocFlag = 1;
    } else if (id == ID_LOG_OPEN_VIEWER) {
      StartViewer(file);
    } else if (id == ID_LOG_LPR_PRINT) {
      const QString held = app.m_bScanning ? entry.heldFile : QString();
      if (!QueueLogLprJob(row, file, held)) {
        failed = true;
        break;
      }
    }
    ++processed;
  }
  converted.Remove();
  if (withProgress) {
    UIServices().SetProgressPos(0);
    UIServices().SetProgressRange(-1);
    UIServices().SetStatusText(QString());
  }
  QGuiApplication::restoreOverrideCursor();
  if (id == ID_LOG_TO_MULTIPAGE) {
    if (!failed && processed > 0) FinishJoin(target, workTarget);
    (void)RemoveMade(workTarget);  // what stays keeps its record: a later start removes it
  }
}
