#pragma once
// Whether a folder may take scanned pages as far as its medium goes: removable media larger
// than a diskette (magneto-optical disks, memory sticks, cards) and optical drives are refused
// as save folders, and a removable drive whose capacity cannot be read is not ready.
//
// The volume is found from the folder's mount and its device; the reader is replaceable so
// that tests can present any kind of device.

#include <QString>
#include <functional>

struct CVolumeInfo {
  enum class Kind { Fixed, Removable, CdRom };
  Kind kind = Kind::Fixed;
  QString root;             // the mount point of the folder's volume
  qint64 totalBytes = -1;   // -1: the capacity cannot be read
};

// The volume that holds `folder` (the nearest existing ancestor's, when it does not exist).
CVolumeInfo ReadVolumeInfo(const QString& folder);

// 0 when the medium may hold a save folder; 2515 for removable or optical media above
// 1,500,000 bytes; 2516 when such a medium's capacity cannot be read (`messageArg` gets the
// volume's root for the message).
int CheckRemovableSaveFolder(const QString& folder, QString* messageArg = nullptr);

// Replaces the reader (tests); an empty function restores the system's.
using VolumeInfoReader = std::function<CVolumeInfo(const QString& folder)>;
void SetVolumeInfoReader(VolumeInfoReader reader);
