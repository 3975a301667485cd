#include "settings/lprrecords.h"

#include <cstring>

#include "platform/codepage.h"
#include "platform/profile.h"

namespace {

const QString kSection = QStringLiteral("FTP_SERVERS");

template <std::size_t N>
QString Read(const char (&field)[N]) {
  return cp932::ReadField(field, N);
}

template <std::size_t N>
bool Write(char (&field)[N], const QString& text) {
  return cp932::WriteFieldExact(field, N, text);
}

bool FitsExactly(const QString& text, std::size_t width) { return cp932::FitsField(text, width); }

}  // namespace

QString divFTPserverList::Server() const { return Read(szServer); }
QString divFTPserverList::Alias() const { return Read(szAlias); }
QString divFTPserverList::Queue() const { return Read(szQueue); }
bool divFTPserverList::SetServer(const QString& text) { return Write(szServer, text); }
bool divFTPserverList::SetAlias(const QString& text) { return Write(szAlias, text); }
bool divFTPserverList::SetQueue(const QString& text) { return Write(szQueue, text); }

ftpQueryList::ftpQueryList() {
  std::memset(&server, 0, sizeof server);
  std::memset(szFile, 0, sizeof szFile);
  std::memset(szShownName, 0, sizeof szShownName);
}

QString ftpQueryList::File() const { return Read(szFile); }
QString ftpQueryList::ShownName() const { return Read(szShownName); }

bool ftpQueryList::SetFile(const QString& path) {
  if (!FitsExactly(path, sizeof szFile)) {
    std::memset(szFile, 0, sizeof szFile);
    return false;
  }
  return Write(szFile, path);
}

void ftpQueryList::SetShownName(const QString& path) {
  if (FitsExactly(path, sizeof szShownName)) {
    Write(szShownName, path);
    return;
  }
  cp932::WriteField(szShownName, sizeof szShownName, LprLastPathElement(path));  // shown only
}

CLprServerArray LoadLprServerList() {
  CLprServerArray servers{};
  for (int n = 0; n < kLprServerSlots; ++n) {
    // Stored values are taken as the fields hold them: a hand-edited one that is too long is cut.
    divFTPserverList& slot = servers[static_cast<std::size_t>(n)];
    auto load = [n](auto& field, const char* key) {
      cp932::WriteField(field, sizeof field, CProfile::GetProfileString(kSection, QLatin1String(key) + QString::number(n)));
    };
    load(slot.szServer, "FTP_SERVER#");
    load(slot.szAlias, "FTP_ALIAS#");
    load(slot.szQueue, "FTP_QUENAME#");
  }
  return servers;
}

bool SaveLprServerList(const CLprServerArray& servers) {
  CProfileWriter writer(ProfileScope::User);
  WriteLprServerList(writer, servers);
  return writer.Commit();
}

void WriteLprServerList(CProfileWriter& writer, const CLprServerArray& servers) {
  for (int n = 0; n < kLprServerSlots; ++n) {
    const divFTPserverList& slot = servers[static_cast<std::size_t>(n)];
    writer.WriteString(kSection, QStringLiteral("FTP_SERVER#%1").arg(n), slot.Server());
    writer.WriteString(kSection, QStringLiteral("FTP_QUENAME#%1").arg(n), slot.Queue());
    writer.WriteString(kSection, QStringLiteral("FTP_ALIAS#%1").arg(n), slot.Alias());
  }
}

QString LprLastPathElement(const QString& path) {
  const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
  return cut < 0 ? path : path.mid(cut + 1);
}
