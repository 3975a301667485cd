#pragma once
// What the three CSV linkage views (scan job, check-in, check-out) share: opening dropped
// files, leaving the CSV linkage, opening a folder in the file manager, and the hooks the
// shell installs for them.

#include <QString>
#include <QStringList>
#include <functional>

class CImageList;
class CScanDocFormView;
class CScanPrefDoc;
class IProgressControl;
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

// Whether a job's file is a palette (red-black) image; replaceable for tests (an empty function
// restores the TIFF test).
bool IsPaletteImageFile(const QString& path);
void SetPaletteImageTest(std::function<bool(const QString&)> test);

// The images of the job lists' result column: 1 a single document, 2 a multi-page document.
CImageList* NewResultImageList();

// The check-out output of the document's jobs (the document's scan job settings, its job list),
// stepping `progress`. 1 when every done job was written or its existing file kept by the
// operator's "いいえ"; 0 after a failure (the message was shown) or when a question went
// unanswered because the program ends (the view stays, so the check-in's pages stay kept).
// On 1 the check-in's kept pages go.
int WriteCheckoutOutputs(CScanPrefDoc& doc, IProgressControl* progress);

// Brings the kept folder of the document's check-in to its checked-in pages (settings/
// keptcheckin.h), on the disk when it returns. A page that could not be kept is told on the
// standard error and, unless the program ends, to the operator once while the failure lasts;
// the check-in goes on as before. False when a page could not be kept.
bool KeepCheckinPagesOf(CScanPrefDoc& doc);
