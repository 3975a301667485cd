#include "scan/multipagejoin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "imagefiles/tiffappend.h"
#include "imagefiles/xdwdecoder.h"
#include "platform/filesystemname.h"
#include "platform/progress.h"
#include "platform/sharelock.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scan/scanoutputformats.h"
#include "settings/datafolders.h"
#include "settings/filehelpers.h"
#include "settings/multipagestore.h"
#include "settings/waitingpages.h"

namespace {

constexpr int kMsgBusy = 207;
constexpr int kMsgNoRoom = 3536;
constexpr int kMsgPageChanged = 5142;
constexpr int kJoinRefusedAndTold = kMultipageJoinRefused;

void ClearStatusBar() {
  UIServices().SetProgressPos(0);
  UIServices().SetProgressRange(-1);
  UIServices().SetStatusText(QString());
}

// Removes the record's page files and reservations; the folder that held the pages goes when
// it is empty.
void RemoveRecord(multipageList& record) {
  QString lastPage;
  for (qsizetype i = 0; i < record.pageFiles.size(); ++i) {
    record.RemoveOwnPage(i);
    if (!record.pageFiles[i].isEmpty()) lastPage = record.pageFiles[i];
  }
  record.pageReserves.clear();
  record.reserve.Close();
  record.pageFiles.clear();
  record.pageStates.clear();
  record.pageDigests.clear();
  if (record.note) record.note->Remove();
  if (!lastPage.isEmpty()) QDir().rmdir(QFileInfo(lastPage).absolutePath());
}

// The record's pages behind the pages of its output (which may not exist yet), written beside
// the output. 1 joined.
int JoinRecord(multipageList& record, IProgressControl* dialogBar, CShareLock* runHold) {
  const QString output = record.outputName;
  // The run's hold on the output is its own; another owner's hold refuses the join.
  CShareLock* own = runHold && runHold->Covers(output) ? runHold : nullptr;
  if (RefusedAsHeld(output, own)) return 0;
  const bool xdw = output.right(3).toLower() == QLatin1String("xdw");
  const int n = int(record.pageFiles.size());
  UIServices().SetProgressRange(n);
  UIServices().SetStatusText(LoadStringRes(kMsgBusy));
  if (dialogBar) dialogBar->SetRange(0, n);
  std::unique_ptr<XDWCONVERTER::CXDWDecoder> decoder;
  if (xdw) decoder = std::make_unique<XDWCONVERTER::CXDWDecoder>();
  int code = 0;
  // XDW pages are gathered into one TIFF in the work folder, each behind the one before, and go
  // into the document in one conversion: the document is opened and saved once, not once a page.
  const QString claimed = xdw ? GetWorkTempFileName() : QString();
  if (xdw && claimed.isEmpty()) {
    TellXdwFailure(0);
    return 0;
  }
  const QString gathered = xdw ? claimed + QStringLiteral(".tif") : QString();
  // A page whose name no longer stands for the file the run filed there (another process put
  // its own file, a link or a pipe at the name, or wrote into the page) is never joined: the
  // record fails on it.
  QString foreign;
  const int joined = WriteBesideAndReplace(output, [&](const QString& temp) {
    if (QFileInfo(output).isFile()) {
      QFile old(output);
      if (!CopyFileWithProgress(old, nullptr, temp, false)) return 0;
    }
    const QString into = xdw ? gathered : temp;
    for (int i = 0; i < n; ++i) {
      UIServices().SetProgressPos(i);
      if (dialogBar) dialogBar->SetPos(i);
      // The page's reserved space is given back for the joined file.
      if (size_t(i) < record.pageReserves.size() && record.pageReserves[size_t(i)])
        record.pageReserves[size_t(i)]->Close();
      // The page is read through the descriptor its check opened, so nothing put at its name
      // after the check is read in its place.
      const int fd = record.OpenOwnPage(i);
      if (fd < 0) {
        foreign = record.pageFiles[i];
        return 0;
      }
      QFile page;
      if (!page.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return 0;
      }
      if (!QFileInfo::exists(into)) {
        if (!CopyFileWithProgress(page, nullptr, into, false)) return 0;
      } else if (!AppendTiffPagesInPlace(into, QStringLiteral("/proc/self/fd/%1").arg(fd))) {
        return 0;
      }
    }
    if (!xdw) return 1;
    QString source = gathered;
    code = decoder->ConvertImageToXdw({}, nullptr, source, temp);
    return code == 0 ? 1 : 0;
  }, own);
  if (xdw) QFile::remove(gathered);
  if (joined == 1) return 1;
  // A refused page is no matter of free space: the message says which page, and where the
  // run's pages are kept.
  if (!foreign.isEmpty()) {
    const QFileInfo page(foreign);
    AfxMessageBox(LoadStringRes(kMsgPageChanged).arg(page.fileName(), output, page.absolutePath()), MB_OK | MB_ICONERROR);
    return kJoinRefusedAndTold;
  }
  if (xdw) TellXdwFailure(code);
  else AfxMessageBox(kMsgNoRoom, MB_OK | MB_ICONERROR);
  return 0;
}

// The bar of a join over many notes: note k of n takes the k-th share of the bar, and the pages
// of its record move the bar within that share, as the join of one record moves its own bar.
class CNoteShareBar : public IProgressControl {
 public:
  CNoteShareBar(IProgressControl* bar, int notes) : m_bar(bar) {
    if (m_bar && notes > 0) m_bar->SetRange(0, notes * kShare);
  }
  // The bar for the record of the note begun last; null without a bar.
  IProgressControl* RecordBar() { return m_bar ? this : nullptr; }
  void BeginNote(int note) {
    m_base = note * kShare;
    m_pages = 1;
    if (m_bar) m_bar->SetPos(m_base);
  }
  void SetRange(int, int upper) override { m_pages = std::max(1, upper); }
  void SetPos(int pos) override {
    if (m_bar) m_bar->SetPos(m_base + int(qint64(std::clamp(pos, 0, m_pages)) * kShare / m_pages));
  }
  void OffsetPos(int) override {}

 private:
  static constexpr int kShare = 100;
  IProgressControl* m_bar;
  int m_base = 0;
  int m_pages = 1;
};

}  // namespace

int AssembleMultipageFiles(CMultipageStore& store, IProgressControl* dialogBar, CShareLock* runHold) {
  auto& lists = store.Lists();
  UIServices().SetStatusText(LoadStringRes(kMsgBusy));
  UIServices().SetProgressRange(int(lists.size()));
  int result = 1;
  for (auto it = lists.begin(); it != lists.end();) {
    multipageList& record = **it;
    record.reserve.Close();
    const int joined = JoinRecord(record, dialogBar, runHold);
    if (joined == 1) {
      RemoveRecord(record);
      it = lists.erase(it);
    } else {
      // Its pages stay in the store; the next records are still joined. A failure the caller
      // must still report outweighs a refusal already told in full.
      if (joined == 0 || result == 1) result = joined;
      ++it;
    }
    ClearStatusBar();
  }
  ClearStatusBar();
  return result;
}

void ClearMultipageLists(CMultipageStore& store) {
  for (auto& record : store.Lists()) RemoveRecord(*record);
  store.Lists().clear();
}

CAbandonedJoin JoinAbandonedPages(bool xdwAvailable, IProgressControl* dialogBar) {
  CAbandonedJoin result;
  const auto notes = TakeAbandonedPages();
  CNoteShareBar bar(dialogBar, int(notes.size()));
  int done = 0;
  for (const auto& note : notes) {
    bar.BeginNote(done++);
    const bool anyLeft = std::any_of(note->pages.begin(), note->pages.end(),
                                     [](const QString& page) { return QFileInfo::exists(page); });
    if (!anyLeft) {
      note->Remove();
      continue;
    }
    const bool xdw = note->target.right(3).toLower() == QLatin1String("xdw");
    const bool free = !CShareLock::IsInUse(note->target) && (!xdw || xdwAvailable);
    if (free && !note->joinFailed) {
      CMultipageStore store;
      store.AdoptWaitingPages(note->target, note->pages, note->digests);
      if (AssembleMultipageFiles(store, bar.RecordBar()) == 1) {
        // The run's reservations beside its pages went with it unreleased; its folder goes once
        // they are gone too.
        for (const QString& page : note->pages) {
          struct stat st {};
          const QByteArray reserve = FileSystemName(page + QStringLiteral(".dat"));
          if (::lstat(reserve.constData(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(reserve.constData());
        }
        QDir().rmdir(note->Folder());
        note->Remove();
        result.joined << note->target;
        continue;
      }
      note->MarkJoinFailed();
    }
    if (!note->told) {
      result.waiting.append({note->target, note->Folder()});
      note->MarkTold();
    }
  }
  return result;
}

QString FindAbandonedPagesFolder(const QString& target) {
  for (const auto& note : TakeAbandonedPages(target))
    for (const QString& page : note->pages)
      if (QFileInfo::exists(page)) return note->Folder();
  return QString();
}
