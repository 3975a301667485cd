#include "platform/removablemedia.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

namespace {

constexpr qint64 kDisketteBytes = 1500000;

VolumeInfoReader& Reader() {
  static VolumeInfoReader reader;
  return reader;
}

// "/dev/sdb1" -> "sdb", "/dev/mmcblk0p1" -> "mmcblk0", "/dev/sr0" -> "sr0".
QString BlockDeviceName(const QString& device) {
  const QString name = QFileInfo(device).fileName();
  static const QRegularExpression numbered(QStringLiteral("^((?:mmcblk|nvme)\\d+(?:n\\d+)?)p\\d+$"));
  static const QRegularExpression lettered(QStringLiteral("^((?:sd|hd|vd|xvd)[a-z]+)\\d+$"));
  if (auto m = numbered.match(name); m.hasMatch()) return m.captured(1);
  if (auto m = lettered.match(name); m.hasMatch()) return m.captured(1);
  return name;
}

CVolumeInfo SystemVolumeInfo(const QString& folder) {
  QString existing = folder;
  while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
    const QString up = QFileInfo(existing).path();
    if (up == existing) break;
    existing = up;
  }
  CVolumeInfo info;
  const QStorageInfo storage(existing);
  info.root = storage.rootPath();
  info.totalBytes = storage.isValid() && storage.isReady() ? storage.bytesTotal() : -1;
  const QString device = QString::fromLocal8Bit(storage.device());
  if (!device.startsWith(QLatin1String("/dev/"))) return info;  // network and virtual volumes
  const QString block = BlockDeviceName(device);
  if (block.startsWith(QLatin1String("sr"))) {
    info.kind = CVolumeInfo::Kind::CdRom;
    return info;
  }
  QFile removable(QStringLiteral("/sys/block/%1/removable").arg(block));
  if (removable.open(QIODevice::ReadOnly) && removable.readAll().trimmed() == "1") info.kind = CVolumeInfo::Kind::Removable;
  return info;
}

}  // namespace

CVolumeInfo ReadVolumeInfo(const QString& folder) { return Reader() ? Reader()(folder) : SystemVolumeInfo(folder); }

void SetVolumeInfoReader(VolumeInfoReader reader) { Reader() = std::move(reader); }

int CheckRemovableSaveFolder(const QString& folder, QString* messageArg) {
  const CVolumeInfo info = ReadVolumeInfo(folder);
  if (info.kind == CVolumeInfo::Kind::Fixed) return 0;
  if (info.totalBytes < 0) {
    if (messageArg) *messageArg = info.root;
    return 2516;
  }
  if (info.totalBytes > kDisketteBytes) return 2515;
  return 0;
}
