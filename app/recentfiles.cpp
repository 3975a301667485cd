#include "app/recentfiles.h"

#include <QFileInfo>

#include "platform/profile.h"

namespace {
const QString kSection = QStringLiteral("Recent File List");
QString Key(int i) { return QStringLiteral("File%1").arg(i + 1); }
}  // namespace

void CRecentFileList::Load() {
  m_entries.clear();
  for (int i = 0; i < kSize; ++i) {
    const QString path = CProfile::GetProfileString(kSection, Key(i));
    if (!path.isEmpty() && !m_entries.contains(path)) m_entries.append(path);
  }
}

bool CRecentFileList::Save() const {
  CProfileWriter writer(ProfileScope::User);
  for (int i = 0; i < kSize; ++i) writer.WriteString(kSection, Key(i), m_entries.value(i));
  return writer.Commit();
}

void CRecentFileList::Add(const QString& path) {
  if (path.isEmpty()) return;
  const QString absolute = QFileInfo(path).absoluteFilePath();
  m_entries.removeAll(absolute);
  m_entries.prepend(absolute);
  while (m_entries.size() > kSize) m_entries.removeLast();
}

void CRecentFileList::Remove(int index) {
  if (index >= 0 && index < m_entries.size()) m_entries.removeAt(index);
}
