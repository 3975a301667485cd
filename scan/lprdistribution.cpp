#include "scan/lprdistribution.h"

#include <QFile>

#include <algorithm>

#include "platform/madeitems.h"
#include "platform/safefile.h"
#include "settings/appstate.h"
#include "settings/datafolders.h"
#include "settings/filehelpers.h"

divFTPserverList GetLprServerEntry(const CAppState& app, int n) {
  divFTPserverList entry{};
  int count = 0;
  const CLprServerArray servers = app.LprServers();
  for (const divFTPserverList& slot : servers) {
    if (slot.IsEmpty()) continue;
    if (count++ == n) {
      entry = slot;
      break;
    }
  }
  return entry;
}

int LprSizeClass(const CAppState& app, uint32_t width01mm, uint32_t length01mm) {
  const int64_t s = std::min(width01mm, length01mm);
  for (int row = 0; row < 4; ++row)
    if (s >= app.m_standardSizes[size_t(row)].width01mm) return row;
  return 4;
}

bool QueueLprCopyOf(CAppState& app, ftpQueryList job, int copies) {
  const QString folder = GetTempWorkDirectory();
  // A folder that could not be made takes no file either: CreateUniqueFile then fails.
  (void)MakePrivateFolder(folder);
  const QString copy = CreateUniqueFile(folder, QStringLiteral("ftptemp"), QString());
  if (copy.isEmpty()) return false;
  QFile source(job.File());
  if (!CopyFileWithProgress(source, nullptr, copy, false) || !job.SetFile(copy)) {
    (void)RemoveMade(copy);  // what stays keeps its record: a later start removes it
    return false;
  }
  job.nCopies = copies;
  app.AppendLprJob(job);
  return true;
}

void QueueLprJobs(CAppState& app, const lprPrintSettings& lpr, uint32_t width01mm, uint32_t length01mm,
                  ftpQueryList job) {
  const int sizeClass = LprSizeClass(app, width01mm, length01mm);
  for (const lprPrintSettings::Row& row : lpr.rows) {
    job.server = GetLprServerEntry(app, row.server);
    const int copies = row.copies[sizeClass];
    // Every queued job owns its copy; all copies are made from the saved page.
    if (copies > 0) QueueLprCopyOf(app, job, copies);
  }
}

void QueueLprCopies(CAppState& app, const lprPrintSettings& lpr, uint32_t width01mm, uint32_t length01mm,
                    ftpQueryList job) {
  if (lpr.sortBySize) {
    QueueLprJobs(app, lpr, width01mm, length01mm, job);
    return;
  }
  job.server = GetLprServerEntry(app, lpr.commonServer);
  if (lpr.commonCopies > 0) QueueLprCopyOf(app, job, lpr.commonCopies);
}
