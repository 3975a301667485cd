#include "scan/multipagejoin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "imagefiles/imaginghelper.h"
#include "imagefiles/tiffappend.h"
#include "imagefiles/xdwdecoder.h"
#include "platform/filesystemname.h"
#include "platform/madeitems.h"
#include "platform/progress.h"
#include "platform/publish.h"
#include "platform/safefile.h"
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
constexpr int kMsgSaveFailed = 1010;
constexpr int kMsgInUse = 2001;
constexpr int kMsgXdwFailed = 2021;
constexpr int kMsgNoRoom = 3536;
constexpr int kMsgPagesWait = 5140;
constexpr int kMsgPageChanged = 5142;
constexpr int kMsgPageGone = 5150;
constexpr int kMsgNotTiff = 5151;
constexpr int kMsgTargetReplaced = 5152;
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
  // Other runs for a target of the same name may file into the same folder: it goes only empty.
  // A folder another run still files into stays for it.
  if (!lastPage.isEmpty()) (void)RemoveMadeIfEmpty(QFileInfo(lastPage).absolutePath());
}

// Why a record was not joined.
struct JoinResult {
  enum Kind { Joined, Held, NotWritable, PageChanged, PageGone, NotTiff, XdwFailed, NoRoom } kind = Joined;
  QString page;      // PageChanged, PageGone: the page
  int xdwCode = 0;   // XdwFailed: the converter's code
  // Joined: the note could not say so, so the pages stay for the next start to remove.
  bool keepPages = false;
};

// A TIFF file that takes pages behind its own: a classic TIFF whose pages can be read.
bool TakesTiffPages(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = f.read(4);
  if (head != QByteArrayLiteral("II*\0") && head != QByteArrayLiteral("MM\0*")) return false;
  f.close();
  return GetImagePageCount(file) > 0;
}

// The folder of the join's own whose name is made from that of its output's hidden name.
QString JoinFolder(const QString& partial) { return partial + QStringLiteral(".d"); }

// The record's pages behind the pages of its output (which may not exist yet), written beside
// the output. The order survives a power cut at any point: the joined file is on the disk before
// it takes the output's name, and that name is on the disk, and the record's note says so,
// before the caller removes any page.
JoinResult JoinRecord(multipageList& record, IProgressControl* dialogBar, CShareLock* runHold) {
  const QString output = record.outputName;
  // The run's hold on the output is its own; another owner's hold refuses the join.
  CShareLock* own = runHold && runHold->Covers(output) ? runHold : nullptr;
  if (CShareLock::IsInUse(output, own)) return {JoinResult::Held};
  // So does a file this user may not write: it is not the user's to replace.
  if (!MayReplace(output)) return {JoinResult::NotWritable};
  const bool xdw = output.right(3).toLower() == QLatin1String("xdw");
  const int n = int(record.pageFiles.size());
  UIServices().SetProgressRange(n);
  UIServices().SetStatusText(LoadStringRes(kMsgBusy));
  if (dialogBar) dialogBar->SetRange(0, n);
  std::unique_ptr<XDWCONVERTER::CXDWDecoder> decoder;
  if (xdw) decoder = std::make_unique<XDWCONVERTER::CXDWDecoder>();
  JoinResult result;
  // XDW pages are gathered into one TIFF in the work folder, each behind the one before, and go
  // into the document in one conversion: the document is opened and saved once, not once a page.
  const QString claimed = xdw ? GetWorkTempFileName() : QString();
  if (xdw && claimed.isEmpty()) return {JoinResult::XdwFailed};
  const QString gathered = xdw ? claimed + QStringLiteral(".tif") : QString();
  CWaitingPagesNote* note = record.note.get();
  QString xdwFolder;
  const int joined = WriteBesideAndReplace(output, [&](const QString& temp) {
    // Named in the note before it is made: a start after a kill knows the file, and the folder
    // named after it, as the run's.
    if (note) note->NotePartial(temp);
    // The converter writes its work files beside the document it makes: in a folder of the
    // join's own they are the run's too.
    xdwFolder = xdw ? JoinFolder(temp) : QString();
    if (xdw && !QDir().mkdir(xdwFolder)) {
      result.kind = JoinResult::XdwFailed;
      return 0;
    }
    // Both lie beside the user's file: a start after a kill removes them by their records.
    if (xdw) RecordMadeForLaterStarts(xdwFolder);
    const QString document = xdw ? xdwFolder + u'/' + QFileInfo(output).fileName() : temp;
    const bool hadOutput = QFileInfo(output).isFile();
    if (hadOutput) {
      QFile old(output);
      if (!CopyFileWithProgress(old, nullptr, document, false)) {
        result.kind = JoinResult::NoRoom;
        return 0;
      }
      if (!xdw) RecordMadeForLaterStarts(temp);
    }
    const QString into = xdw ? gathered : temp;
    for (int i = 0; i < n; ++i) {
      UIServices().SetProgressPos(i);
      if (dialogBar) dialogBar->SetPos(i);
      // The page's reserved space is given back for the joined file.
      if (size_t(i) < record.pageReserves.size() && record.pageReserves[size_t(i)])
        record.pageReserves[size_t(i)]->Close();
      // The page is read through the descriptor its check opened, so nothing put at its name
      // after the check is read in its place. A page that is not there is told as gone, not as
      // changed.
      const int fd = record.OpenOwnPage(i);
      if (fd < 0) {
        struct stat st {};
        const bool gone = ::lstat(FileSystemName(record.pageFiles[i]).constData(), &st) != 0 && errno == ENOENT;
        result = {gone ? JoinResult::PageGone : JoinResult::PageChanged, record.pageFiles[i]};
        return 0;
      }
      // Known to hold the run's bytes in this state: its removal need not read it again.
      if (const std::optional<CFileState> now = CFileState::Of(fd); now && size_t(i) < record.pageStates.size())
        record.pageStates[size_t(i)] = *now;
      QFile page;
      if (!page.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        result.kind = JoinResult::NoRoom;
        return 0;
      }
      bool added = false;
      if (!QFileInfo::exists(into)) added = CopyFileWithProgress(page, nullptr, into, false);
      else added = AppendTiffPagesInPlace(into, QStringLiteral("/proc/self/fd/%1").arg(fd)) == 1;
      if (!added) {
        // The file at the output that is no TIFF to add pages to is no matter of free space.
        result.kind = !xdw && hadOutput && !TakesTiffPages(output) ? JoinResult::NotTiff : JoinResult::NoRoom;
        return 0;
      }
      if (i == 0 && !xdw && !hadOutput) RecordMadeForLaterStarts(temp);
    }
    if (xdw) {
      QString source = gathered;
      result.xdwCode = decoder->ConvertImageToXdw({}, nullptr, source, document);
      // The hidden replacement is synced as it takes the output's name, below.
      if (result.xdwCode != 0 ||
          !PublishFile(document, temp, PublishHow::Replace, PublishDurability::Scratch)) {
        result.kind = JoinResult::XdwFailed;
        return 0;
      }
      RecordMadeForLaterStarts(temp);
      (void)RemoveMade(xdwFolder);  // what stays keeps its record: a later start removes it
    }
    // Known by the note before it takes the output's name (it reaches the disk first there).
    const CNotedFile written = CNotedFile::At(temp);
    if (written.kind != CNotedFile::Regular) {
      result.kind = JoinResult::NoRoom;
      return 0;
    }
    if (note) note->NoteOutput(written);
    return 1;
  }, own);
  if (xdw) (void)RemoveMade(gathered);  // what stays keeps its record: a later start removes it
  if (!xdwFolder.isEmpty()) (void)RemoveMade(xdwFolder);  // what stays keeps its record: a later start removes it
  if (joined == 1) {
    // The joined file's name is on the disk; the pages go only once the note says it stands.
    result = {JoinResult::Joined};
    result.keepPages = note && !note->NoteJoined();
    return result;
  }
  // Written whole but not moved over the output (another owner took it meanwhile), or no file
  // could be made beside it.
  if (result.kind == JoinResult::Joined)
    result.kind = CShareLock::IsInUse(output, own) ? JoinResult::Held
                  : !MayReplace(output)                ? JoinResult::NotWritable
                  : xdw                                ? JoinResult::XdwFailed
                                                       : JoinResult::NoRoom;
  return result;
}

// The folder where the record's pages are kept.
QString PagesFolder(const multipageList& record) {
  return record.pageFiles.isEmpty() ? MultipagePagesFolder(record.outputName)
                                    : QFileInfo(record.pageFiles.first()).absolutePath();
}

// The message that tells why `output`'s record was not joined, and whether it says itself where
// the pages wait (in `folder`).
struct FailureText {
  QString text;
  bool namesFolder = false;
};

FailureText Describe(const JoinResult& r, const QString& output, const QString& folder) {
  switch (r.kind) {
    case JoinResult::Held: return {FormatStringRes(kMsgInUse, output)};
    // Nobody has it open: the operator is told what can be checked, the write permission.
    case JoinResult::NotWritable: return {LoadStringRes(kMsgSaveFailed)};
    case JoinResult::PageChanged:
    case JoinResult::PageGone:
      return {LoadStringRes(r.kind == JoinResult::PageGone ? kMsgPageGone : kMsgPageChanged)
                  .arg(QFileInfo(r.page).fileName(), output, QFileInfo(r.page).absolutePath()),
              true};
    case JoinResult::NotTiff: return {LoadStringRes(kMsgNotTiff).arg(output, folder), true};
    case JoinResult::XdwFailed: {
      const int id = r.xdwCode >= 21 && r.xdwCode <= 37 ? XDWCONVERTER::XdwErrorMessageId(r.xdwCode) : kMsgXdwFailed;
      return {LoadStringRes(id ? id : kMsgXdwFailed)};
    }
    case JoinResult::NoRoom:
    case JoinResult::Joined: break;
  }
  return {LoadStringRes(kMsgNoRoom)};
}

// The run's reservations beside its pages went with it unreleased: each is the page's name +
// ".dat", twice the page's size, in the run's page folder (as its note was read). Only a regular
// file of this user of that size is taken as the run's.
void RemoveReservations(const CAbandonedPages& note) {
  for (qsizetype i = 0; i < note.pages.size(); ++i) {
    const qint64 size = size_t(i) < note.sizes.size() ? note.sizes[size_t(i)] : -1;
    if (size < 0) continue;
    const QString reserve = note.pages[i] + QStringLiteral(".dat");
    struct stat st {};
    if (::lstat(FileSystemName(reserve).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        qint64(st.st_size) == 2 * size) {
      RecordMade(reserve);
      (void)RemoveMade(reserve);  // what stays keeps its record: a later start removes it
    }
  }
}

bool AnyPageLeft(const CAbandonedPages& note) {
  return std::any_of(note.pages.begin(), note.pages.end(), [](const QString& page) {
    struct stat st {};
    return ::lstat(FileSystemName(page).constData(), &st) == 0;
  });
}

// The bar of a join over many notes: note k of n takes the k-th share of the bar, and the pages
// of its record move the bar within that share, as the join of one record moves its own bar.
class CNoteShareBar : public IProgressControl {
 public:
  explicit CNoteShareBar(IProgressControl* bar) : m_bar(bar) {}
  // The bar for the record of the note begun last; null without a bar.
  IProgressControl* RecordBar() { return m_bar ? this : nullptr; }
  void BeginNote(int note, int notes) {
    if (m_bar && note == 0) m_bar->SetRange(0, notes * kShare);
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
    const JoinResult joined = JoinRecord(record, dialogBar, runHold);
    if (joined.kind == JoinResult::Joined) {
      // Pages kept stay for the next start, which finds the joined file at the output.
      if (!joined.keepPages) RemoveRecord(record);
      it = lists.erase(it);
    } else {
      // Its pages stay in the store; the next records are still joined. A refusal that names
      // the page or the file tells the whole matter; any other failure the caller must still
      // report outweighs it. An output this user may not write is told by the caller's message
      // for a failed join (1010, which names the write permission), and only once.
      if (joined.kind != JoinResult::NotWritable)
        AfxMessageBox(Describe(joined, record.outputName, PagesFolder(record)).text, MB_OK | MB_ICONERROR);
      const bool toldWhole = joined.kind == JoinResult::PageChanged || joined.kind == JoinResult::PageGone ||
                             joined.kind == JoinResult::NotTiff;
      const int code = toldWhole ? kJoinRefusedAndTold : 0;
      if (code == 0 || result == 1) result = code;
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
  CNoteShareBar bar(dialogBar);
  // What the runs' joins wrote on the way to the target's name (the hidden output, its writers'
  // temporaries, the XDW join's folder) goes first, by the records the runs left
  // (settings/datafolders.h), never by a name a note gives: either the output took the target's
  // name, or it was never whole.
  RemoveAbandonedWorkFolders();
  ForEachAbandonedNote([&](CAbandonedPages& note) {
    const QString folder = note.Folder();
    // Removes the run's pages with their record. The folder held the run's pages when this
    // start removed them (only pages that prove to be the run's go): then it goes too, if empty.
    auto removeRecord = [&](multipageList& record) {
      const bool hadPages = AnyPageLeft(note);
      RemoveRecord(record);
      if (hadPages && !AnyPageLeft(note)) {
        RecordMade(folder);
        (void)RemoveMadeIfEmpty(folder);  // a folder another run still files into stays for it
      }
    };
    if (note.OutputStands()) {
      // The run's join was done before it ended (the file its join wrote stands at the target):
      // only the removals were left, and there is nothing to tell.
      note.MarkJoined();
      RemoveReservations(note);
      CMultipageStore store;
      store.AdoptWaitingPages(note);
      removeRecord(*store.Lists().front());
      return;
    }
    if (!AnyPageLeft(note)) {
      RemoveReservations(note);
      note.Remove();
      return;
    }
    const bool xdw = note.target.right(3).toLower() == QLatin1String("xdw");
    QString why = LoadStringRes(kMsgPagesWait).arg(note.target, folder);
    if (note.before.kind != CNotedFile::Unknown && !note.before.Matches(CNotedFile::At(note.target), true)) {
      // The pages go only into the file they were filed for: another file at the name, or the
      // file written since, keeps what it holds.
      why = LoadStringRes(kMsgTargetReplaced).arg(note.target, folder);
    } else if (note.before.kind != CNotedFile::Unknown && !note.joinFailed && !CShareLock::IsInUse(note.target) &&
               (!xdw || xdwAvailable)) {
      // Their space is given back for the joined file.
      RemoveReservations(note);
      CMultipageStore store;
      store.AdoptWaitingPages(note);
      multipageList& record = *store.Lists().front();
      const JoinResult joined = JoinRecord(record, bar.RecordBar(), nullptr);
      ClearStatusBar();
      if (joined.kind == JoinResult::Joined) {
        if (!joined.keepPages) removeRecord(record);
        result.joined << note.target;
        return;
      }
      note.GiveBack(std::move(record.note));
      note.MarkJoinFailed();
      const FailureText failure = Describe(joined, note.target, folder);
      if (joined.kind != JoinResult::Held)
        why = failure.namesFolder ? failure.text : why + u'\n' + failure.text.trimmed();
    }
    if (!note.told) {
      result.waiting.append({note.target, folder, why});
      note.MarkTold();
    }
  }, QString(), [&](int index, int count) { bar.BeginNote(index, count); });
  return result;
}

QString FindAbandonedPagesFolder(const QString& target) {
  QString found;
  ForEachAbandonedNote([&](CAbandonedPages& note) {
    if (found.isEmpty() && !note.OutputStands() && AnyPageLeft(note)) found = note.Folder();
  }, target);
  return found;
}
