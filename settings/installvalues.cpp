#include "settings/installvalues.h"

#include <QDir>

#include <algorithm>
#include <optional>
#include <mutex>
#include <time.h>

#include "platform/filerecords.h"
#include "platform/profile.h"
#include "settings/tokenizer.h"

namespace {

// Value names of the installation key (the root section of the system scope).
const QString kSection;
const QString kInstallPath = QStringLiteral("installpath");
const QString kPreviewEnterKey = QStringLiteral("OnPreviewEnterKeyForSave");
const QString kDaiLogLevel = QStringLiteral("usbiflog");
const QString kSheetSizeMargin = QStringLiteral("sheetsizeMargin");
const QString kOpenPrefWithCsv = QStringLiteral("openPrefWithCSVoption");

constexpr int kDefaultMargin = 5;
constexpr int kMinMargin = 1;
constexpr int kMaxMargin = 30;

std::mutex g_mutex;
std::shared_ptr<const CInstallValues> g_snapshot;  // guarded by g_mutex; null until first read

// The text of a value; a value stored as binary is read as bytes up to its first NUL.
std::optional<QString> ReadText(const QString& key) {
  if (!CProfile::HasValue(ProfileScope::System, kSection, key)) return std::nullopt;
  if (const auto bytes = CProfile::GetBinary(ProfileScope::System, kSection, key))
    return QString::fromLatin1(bytes->left(bytes->indexOf('\0') < 0 ? bytes->size() : bytes->indexOf('\0')));
  return CProfile::GetString(ProfileScope::System, kSection, key);
}

std::shared_ptr<const CInstallValues> ReadSnapshot(const std::shared_ptr<const CInstallValues>& previous) {
  if (CProfile::Keys(ProfileScope::System, kSection).isEmpty()) return previous;  // no installation key
  auto v = std::make_shared<CInstallValues>(previous ? *previous : CInstallValues{});
  if (const auto path = ReadText(kInstallPath)) v->installPath = *path;
  v->bPreviewEnterKeyForSave = AtoL(ReadText(kPreviewEnterKey).value_or(QString())) != 0 ? 1 : 0;
  v->nDaiLogLevel = AtoL(ReadText(kDaiLogLevel).value_or(QString()));
  const auto margin = ReadText(kSheetSizeMargin);
  v->nSheetSizeMargin = margin ? std::clamp(AtoL(*margin), kMinMargin, kMaxMargin) : kDefaultMargin;
  v->bXdwInitiallyAvailable = 1;
  v->nOpenPrefWithCsvOption = AtoL(ReadText(kOpenPrefWithCsv).value_or(QString()));
  return v;
}

// The store file as it was looked at. A file changed less than two seconds before is not
// trusted to be unchanged later: a change within the file system's timestamp granularity leaves
// the same time and possibly the same size.
struct StoreStamp {
  QString path;
  std::optional<CFileState> state;  // none: no file
  bool trusted = false;
  bool operator==(const StoreStamp& o) const { return path == o.path && state == o.state; }
};
StoreStamp g_seen;         // guarded by g_mutex
bool g_seenValid = false;  // guarded by g_mutex

StoreStamp StampOf(const QString& path) {
  StoreStamp s{path, CFileState::OfPath(path), true};
  if (s.state) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 ageNs = (qint64(now.tv_sec) - s.state->modified.tv_sec) * 1000000000 +
                         (now.tv_nsec - s.state->modified.tv_nsec);
    s.trusted = ageNs > 2000000000LL;
  }
  return s;
}

}  // namespace

std::shared_ptr<const CInstallValues> InstallValues() {
  std::lock_guard lock(g_mutex);
  if (!g_snapshot) {
    g_snapshot = ReadSnapshot(nullptr);
    if (!g_snapshot) g_snapshot = std::make_shared<const CInstallValues>();
  }
  return g_snapshot;
}

void LoadInstallSettings() {
  // The values are read again for every scanner call that may be logged, dozens of times a page:
  // a store that has not changed since the last reading is not parsed again.
  const StoreStamp stamp = StampOf(CProfile::StorePath(ProfileScope::System));
  std::lock_guard lock(g_mutex);
  if (g_snapshot && g_seenValid && stamp == g_seen) return;
  auto fresh = ReadSnapshot(g_snapshot);
  g_snapshot = fresh ? fresh : std::make_shared<const CInstallValues>();
  g_seen = stamp;
  g_seenValid = stamp.trusted;
}

QString GetInstallPath() { return InstallValues()->installPath; }

QString GetToolsFolder() { return GetInstallPath() + QStringLiteral("/tools"); }

QString GetSystemFolder() { return GetInstallPath() + QStringLiteral("/system"); }

void SetOpenPrefWithCsvOption(int option) {
  std::lock_guard lock(g_mutex);
  auto v = std::make_shared<CInstallValues>(g_snapshot ? *g_snapshot : CInstallValues{});
  v->nOpenPrefWithCsvOption = option;
  g_snapshot = std::move(v);
  g_seenValid = false;  // the next reading takes the store's values again, as before
}

bool WriteInstallValues(const QString& installFolder, QString* error) {
  const QString folder = QDir::cleanPath(QDir(installFolder).absolutePath());
  bool ok = CProfile::WriteString(ProfileScope::System, kSection, kInstallPath, folder);
  const std::pair<QString, int> defaults[] = {
      {kPreviewEnterKey, 0}, {kDaiLogLevel, 0}, {kSheetSizeMargin, kDefaultMargin}, {kOpenPrefWithCsv, 0}};
  for (const auto& [key, value] : defaults)
    if (ok && !CProfile::HasValue(ProfileScope::System, kSection, key))
      ok = CProfile::WriteString(ProfileScope::System, kSection, key, QString::number(value));
  if (!ok && error)
    *error = QStringLiteral("cannot write the installation values to %1").arg(CProfile::StorePath(ProfileScope::System));
  return ok;
}
