#pragma once
// What the three CSV linkage views (scan job, check-in, check-out) share: opening dropped
// files, leaving the CSV linkage, opening a folder in the file manager, and the hooks the
// shell installs for them.

#include <QString>
#include <QStringList>
#include <functional>

class CScanDocFormView;
class CScanPrefDoc;
class QDropEvent;
class QDragEnterEvent;
class QWidget;

// The application's open-document operation, for files dropped on a CSV linkage view.
void SetCsvViewOpenFileHook(std::function<void(const QString& path)> hook);
// Accepts drags that carry local files; hands every dropped local path to the hook.
void CsvViewDragEnter(QDragEnterEvent* event);
void CsvViewDrop(QDropEvent* event);

// Asks 3508; Yes leaves CSV-link mode and shows the scan settings view. True on Yes.
bool LeaveCsvLinkage(CScanPrefDoc& doc);

// Shows `folder` in the file manager (replaceable for tests).
void OpenFolderInFileManager(const QString& folder);
void SetFolderOpener(std::function<void(const QString& folder)> opener);

// The folder a CSV linkage view takes as save folder: 0 when it may be used, else the message
// was shown (2515/2516 for removable media, 2516 when no file can be written there).
int CheckChosenSaveFolder(const QString& folder);
