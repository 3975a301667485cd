#include "settings/datafolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <memory>

#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/filesystemname.h"
#include "platform/heldfolder.h"
#include "platform/madeitems.h"
#include "platform/profile.h"
#include "platform/safefile.h"
#include "platform/userfolder.h"
#include "settings/filehelpers.h"
#include "settings/filenames.h"
#include "settings/inplaceappend.h"

std::atomic<int> g_bCreateTiffMultipageOnScanEnd{0};

namespace {

QString MadeFolder(const QString& path) {
  QDir().mkpath(path);
  return path;
}

QString SubFolder(const QString& relative) { return MadeFolder(GetAppDataFolder() + u'/' + relative) + u'/'; }

// A folder of our own in the shared temporary folder: a real folder (not a link), owned by
// this user, mode 0700.
bool IsPrivateFolder(const QString& path) {
  struct stat st {};
  // A folder someone else owns is never made private by us: chmod would fail or, for the
  // superuser, take it over.
  if (::lstat(FileSystemName(path).constData(), &st) == 0 && (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()))
    return false;
  return MakePrivateFolder(path) && IsFolderPrivateToUser(path);
}

QString TempWorkBase() {
  // The name is shared by every user of the machine: when someone else holds it, this user's
  // files go to a folder of their own beside it, and when that name is taken as well, to one
  // in the user's own data folder, which no one else can take.
  const QString shared = QDir::tempPath() + QStringLiteral("/QZ6WORK");
  if (IsPrivateFolder(shared)) return shared;
  const QString own = shared + u'-' + QString::number(::geteuid());
  if (IsPrivateFolder(own)) return own;
  const QString home = GetAppDataFolder() + QStringLiteral("/QZ6WORK");
  IsPrivateFolder(home);
  return home;
}

QString MadeLedgerFolderIn(const QString& root) { return root + QStringLiteral("/made"); }

QString ScanWorkBase() { return MadeFolder(GetAppDataFolder() + QStringLiteral("/log/work")); }

// The prefix of a process's own folder in a work folder; mkdtemp adds six characters.
QString OwnFolderPrefix() { return QStringLiteral("p%1-").arg(::getpid()); }

// This process's own folder inside a work folder that every process of the user shares: made
// at the first call, held while the process lives, and made anew when it was taken away. No
// other process removes it while it is held, and every start removes those no one holds.
class COwnWorkFolder {
 public:
  QString In(const QString& base) {
    std::lock_guard lock(m_mutex);
    if (!m_held || m_base != base || !m_held->IsIntact()) {
      // In the ledger too: a start after this process was killed knows the folder as the
      // program's by that record and its mark, not by its name.
      m_held = CHeldFolder::Make(base, OwnFolderPrefix(), true);
      m_base = base;
    }
    return (m_held ? m_held->Path() : base) + u'/';
  }
  void Remove() {
    std::lock_guard lock(m_mutex);
    if (m_held) m_held->Remove();
    m_held.reset();
  }

 private:
  std::mutex m_mutex;
  QString m_base;
  std::unique_ptr<CHeldFolder> m_held;
};

// Never destroyed: threads may still ask for a name while the process ends, and the system
// drops the holds with the process.
COwnWorkFolder& OwnTempWork() {
  static auto* folder = new COwnWorkFolder;
  return *folder;
}

COwnWorkFolder& OwnScanWork() {
  static auto* folder = new COwnWorkFolder;
  return *folder;
}

// A file with content can be made in `folder` now. An empty file would pass on a full volume,
// whose free file entries outlast its free blocks.
bool TakesFiles(const QString& folder) {
  if (!QFileInfo(folder).isDir()) return false;
  const QString probe = CreateUniqueFile(folder, QStringLiteral("wrtemp"), QStringLiteral(".tmp"));
  if (probe.isEmpty()) return false;
  bool ok = false;
  {
    QFile f(probe);
    ok = f.open(QIODevice::WriteOnly) && f.write("0", 1) == 1 && f.flush();
  }
  (void)RemoveMade(probe);  // what stays keeps its record: a later start removes it
  return ok;
}

QString ClaimedName(const QString& folder) {
  const QString path = CreateUniqueFile(folder, QStringLiteral("btemp"), QStringLiteral(".tmp"));
  if (!path.isEmpty()) (void)RemoveMade(path);  // what stays keeps its record: a later start removes it
  return path;
}

}  // namespace

QString GetAppDataFolder() {
  const QString root = MadeFolder(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                  QStringLiteral("/Quorvane/Pellaro1.0"));
  // What the program makes outside its work folders is recorded in the data folder, where only
  // the program writes, for a start after a kill to remove.
  SetMadeLedgerFolder(MadeLedgerFolderIn(root));
  return root;
}

QString GetMadeLedgerFolder() { return MadeLedgerFolderIn(GetAppDataFolder()); }

QString GetLogFolder() { return SubFolder(QStringLiteral("log")); }
QString GetWorkDirectory() { return OwnScanWork().In(ScanWorkBase()); }
QString GetTemplateFolder() { return SubFolder(QStringLiteral("job/template")); }
QString GetInProgressFolder() { return SubFolder(QStringLiteral("job/inprogress")); }
QString GetLabelFolder() { return SubFolder(QStringLiteral("job/label")); }

QString GetNewTemplatePath() { return GetNextTemplateName(GetTemplateFolder()); }

QString GetScannerErrorLogPath() { return GetLogFolder() + QStringLiteral("daiErrorLog.log"); }

QString GetTempWorkDirectory() { return OwnTempWork().In(TempWorkBase()); }

QString UnwritableScanWorkFolder() {
  const QString base = ScanWorkBase();
  if (!TakesFiles(base)) return base;
  // The own folder is made in the base at the first need; when it cannot be, pages would go
  // to the base itself, which no start may keep files in.
  const QString own = GetWorkDirectory();
  if (QDir::cleanPath(own) == QDir::cleanPath(base) || !TakesFiles(own)) return base;
  return QString();
}

QString UnwritableDataFolder() {
  const QString root = GetAppDataFolder();
  if (!TakesFiles(root)) return root;
  return UnwritableScanWorkFolder();
}

void RemoveAbandonedWorkFolders() {
  GetAppDataFolder();  // tells where the ledgers are
  // A work folder may be a link to a folder of the user's (a work space moved to a larger disk)
  // that holds other things too, of any names: only what a process that has ended recorded as
  // made goes. A living process's own folder stays; so does one whose cut append could not be
  // undone yet, for the next start to try again.
  RemoveLeftoversOfEndedRuns(&SettleCutAppends);
}

void SettleAbandonedAppends() {
  // Only folders the ledgers of ended runs prove as theirs: a name of the right shape is no proof.
  WorkInFoldersOfEndedRuns(&SettleCutAppends);
}

void RemoveOwnWorkFolders() {
  OwnTempWork().Remove();
  OwnScanWork().Remove();
}

QString GetWorkTempFileName() { return ClaimedName(GetTempWorkDirectory()); }

QString GetMultipageTempFileName(const QString& target) {
  const QString folder = GetPathFolder(target) + QStringLiteral("MULTIPAGETMP") + GetPathTitle(target);
  // Made here, it is the program's to remove once empty; one that stood there already is not.
  if (QDir().mkdir(folder)) RecordMade(folder);
  return ClaimedName(MadeFolder(folder) + u'/');
}

QString MakeTimestampFileName(const QString& folder) {
  // One caller at a time, each holding the lock for the extra millisecond: two threads can
  // then never form the same name.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  MadeFolder(folder);
  QString path;
  do {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    path = QString::asprintf("%s/qz%04d%02d%02d%02d%02d%02d%03d", qUtf8Printable(QDir::cleanPath(folder)), d.year(),
                             d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
  } while (FileExists(path));
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return path;
}

int ReadMultipageOnScanEndSetting() {
  const int value = CProfile::GetProfileInt(QStringLiteral("Settings"), QStringLiteral("CreateTIFFMultipageOnScanEnd"), 0);
  g_bCreateTiffMultipageOnScanEnd.store(value);
  return value;
}
