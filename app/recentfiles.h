#pragma once
// The recent-file list: the last ten documents opened or saved under a name, newest first,
// kept in the profile section "Recent File List" ("File1".."File10") and written at exit.

#include <QString>
#include <QStringList>

class CRecentFileList {
 public:
  static constexpr int kSize = 10;

  // Reads the list from the profile; entries that are empty are skipped.
  void Load();
  // Writes the list to the profile (removing entries past its end); false when the profile
  // could not be written.
  [[nodiscard]] bool Save() const;
  // Puts `path` first (moving it when it is already listed; names are compared exactly).
  void Add(const QString& path);
  void Remove(int index);
  const QStringList& Entries() const { return m_entries; }

 private:
  QStringList m_entries;
};
