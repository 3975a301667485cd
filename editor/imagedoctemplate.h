#pragma once
// The image document type: opens TIFF, PDF, JPEG and XDW files into a CKL5TIFFDoc shown in a
// CChildViewTIFF, and keeps the list of open image documents for the shell.

#include <QList>
#include <QPointer>
#include <functional>
#include <memory>

#include "docview/imagetemplate.h"

class CKL5TIFFDoc;
class CChildViewTIFF;

class CKL5ImageDocTemplate : public CImageDocTemplate {
 public:
  CDocument* OpenDocumentFile(const QString& path, QMdiArea* area) override;
  QList<CDocument*> GetDocuments() const override;
  void ActivateFrame(CDocument* doc) override;
  int PrintDirect(CDocument* doc, const QString& printerName) override;

  CChildViewTIFF* FrameOf(CDocument* doc) const;

 private:
  QList<QPointer<CChildViewTIFF>> m_frames;
};

// What the shell installs as its image template factory.
std::unique_ptr<CImageDocTemplate> CreateImageDocTemplate();
