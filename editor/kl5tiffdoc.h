#pragma once
// The image document: one open TIFF, JPEG, PDF or XDW file.
//
// The source is never edited. It is held (CShareLock) from the open until the document goes
// away, and its pages live in a working copy in a private folder of the temporary work folder:
// a byte copy for TIFF and JPEG, a multi-page TIFF made from the source for PDF and XDW. One
// page of the working copy is in memory (m_bitmap); the views edit it, write it back with
// SaveCurrentPage, and Save writes the working copy back over the source in the source's own
// format. Save As exports a copy and leaves the document bound to its source.
//
// The processing dialog's bar comes in as m_pProgress while the template opens the document;
// Save and Save As show that dialog themselves over the main window for their duration.
// Messages go through the UI services and the Save As name through the file-dialog service.

#include <QSize>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "docview/docview.h"
#include "imagefiles/imaging/imgbitmap.h"
#include "platform/sharelock.h"

class CViewTIFF;
class CViewThumbnail;
class IProgressControl;

// Command ids of the document's message map.
inline constexpr int ID_FILE_SAVE = 57603;
inline constexpr int ID_FILE_SAVE_AS = 57604;

// Sets `progress`'s range to 0..n (nothing for a null bar).
void SetProgressRange(IProgressControl* progress, uint16_t n);

// What Save As offers for a document: the extensions of the entries in order ("tif", "pdf",
// then "jpg" and "xdw" when they apply) and the 1-based entry it opens on.
struct CSaveAsOffer {
  QStringList extensions;
  int filterIndex = 1;
  bool withJpeg = false;
};
// The offer rules: JPEG only for one page of more than 1 bit, at most 65500 rows, not
// red-black; XDW only when the application has XDW and it can take the document. The dialog
// opens on the source's own entry when offered, else on `lastIndex`.
CSaveAsOffer MakeSaveAsOffer(const QString& sourcePath, int pageCount, int bitsPerPixel, int height,
                             bool redBlackSeen, bool xdwAvailable, bool xdwWithdrawn, int lastIndex);

// The conversions of a PDF or XDW source into a multi-page TIFF, for opening and for
// inserting pages. The XDW one returns 0, or the id of the message that tells why not (its
// argument the source, except for 2003); the PDF one -1 the source's pages cannot be read,
// 0 failed writing the TIFF, 1 done, 2 done with red-black pages. A document converting the
// source it holds passes its hold as `own`: its own hold does not make the source in use.
int ConvertXdwDocument(const QString& source, const QString& target, const CShareLock* own = nullptr);
int ExtractPdfDocument(const QString& source, const QString& target);

class CKL5TIFFDoc : public CDocument {
 public:
  explicit CKL5TIFFDoc(QObject* parent = nullptr);
  ~CKL5TIFFDoc() override;

  bool OnOpenDocument(const QString& path) override;
  // Writes the working copy back to the source (the argument is ignored).
  bool OnSaveDocument(const QString& path) override;
  void OnCloseDocument() override;
  bool SaveModified() override;

  void OnFileSave();
  void OnFileSaveAs();
  // Save As once a target was chosen (steps after the dialog). True when the target was written.
  bool SaveAsTo(const QString& target);

  // Page `m_nCurrentPage` of the working copy into m_bitmap: 1, or 0 after a message.
  int LoadCurrentPage();
  // m_bitmap back into the working copy as page `m_nCurrentPage`: 1, or 0 after message 2003.
  int SaveCurrentPage();

  CViewTIFF* GetPageView() const;
  QString GetSourcePath() const { return m_strSourcePath; }
  // 0 tif, 1 pdf, 2 xdw, 3 jpg, 4 anything else (by the source's extension).
  int GetFileType() const;
  QSize GetPageBitmapSize() const;

  void MakeBackup(const QString& path);
  void RestoreBackup();
  // The export routes: 1 written, 0 failed (message shown, an earlier target restored).
  int SaveAsPdf(const QString& target, IProgressControl* progress);
  int SaveAsJpeg(const QString& target, IProgressControl* progress);
  int SaveAsXdw(const QString& target, IProgressControl* progress);

  // Whether the document counts as red-black for XDW output (only asked while the XDW library
  // cannot write red-black pages).
  bool IsRedBlackDocument();
  CSaveAsOffer SaveAsOffer();

  // Tests only: attempts (200 ms apart) at the source's hold before giving up (0: the 51 of
  // normal use).
  static void SetLockAttemptsForTests(int attempts);

  imaging::CImgBitmap m_bitmap;
  int m_bShowThumbnails = 1;
  CViewTIFF* m_pPageView = nullptr;
  CViewThumbnail* m_pThumbnailView = nullptr;
  int m_nHeight = 0;
  int m_nWidth = 0;
  int m_nResolution = 0;
  int m_nFileBitsPerPixel = 0;
  int m_nBitsPerPixel = 0;
  QString m_strWorkDir;
  int m_bEditable = 0;
  int m_nSaveAsFilterIndex = 1;
  int m_nStampColor = 0;
  int m_nHatchPattern = 0;
  // The processing dialog's bar while the document opens or saves; set by whoever shows the
  // dialog (the template while opening, Save and Save As themselves). May be null.
  IProgressControl* m_pProgress = nullptr;
  uint16_t m_nCurrentPage = 1;
  QString m_strWorkFile;
  uint16_t m_nPageCount = 0;
  QString m_strSourcePath;
  QString m_strBackupFile;
  QString m_strBackupTarget;
  CShareLock m_fileLock;

 private:
  bool OpenXdw();
  bool OpenPdf();
  bool OpenTiffOrJpeg();
  bool ReadFirstPageFacts(const QString& path, bool withCount);
  bool TakeHold();
  // Rewrites a multi-page working file page by page under the compression settings.
  bool RebuildWorkFile();
  // Writes the current page and the working file to `target` as TIFF or JPEG.
  bool SaveTiffRoute(const QString& target, bool asTiff);
  int SaveAsPdfMultiPage(const QString& target, IProgressControl* progress);
  // Backup and free-space check of an export; false when the export must not go on.
  bool PrepareExport(const QString& target);
  bool m_bCounted = false;
};
