#include "scan/scanenv.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cmath>

#include "platform/profile.h"

namespace scanenv {

namespace {
QString DataFolder() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
      .filePath(QStringLiteral("Quorvane/Pellaro1.0"));
}
QString LogFolder() {
  const QString f = QDir(DataFolder()).filePath(QStringLiteral("log"));
  QDir().mkpath(f);
  return f;
}
}  // namespace

int DaiLogLevel() {
  return CProfile::GetInt(ProfileScope::System, QString(), QStringLiteral("usbiflog"), 0);
}

QString DaiLogPath() { return QDir(LogFolder()).filePath(QStringLiteral("daiErrorLog.log")); }

QString WorkFolder() {
  const QString f = QDir(LogFolder()).filePath(QStringLiteral("work"));
  QDir().mkpath(f);
  return f;
}

QString TimestampName(const QString& folder) {
  const QDateTime now = QDateTime::currentDateTime();
  return QDir(folder).filePath(now.toString(QStringLiteral("'qz'yyyyMMddHHmmsszzz")));
}

void JobLog(const QString&) {}

int SheetSizeMargin() {
  const int m = CProfile::GetInt(ProfileScope::System, QString(), QStringLiteral("sheetsizeMargin"), 5);
  return m < 1 || m > 30 ? 5 : m;
}

int DotsToMm(int dots, int dpi) { return dpi > 0 ? int(std::lround(dots * 25.4 / dpi)) : 0; }
int MmToDots(int mm, int dpi) { return int(mm * dpi / 25.4 + 0.5); }
int TenthMmToDots(int tenths, int dpi) { return dpi > 0 ? int(tenths / (25.4 / dpi * 10) + 0.5) : 0; }

}  // namespace scanenv
