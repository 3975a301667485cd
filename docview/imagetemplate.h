#pragma once
// The image document type as the shell reaches it: the image editor registers one, and the
// shell opens image files (TIFF, PDF, JPEG, XDW) through it, looks for open ones and has it
// print a document without the print dialog (the command-line print).

#include <QList>
#include <QString>

class CDocument;
class QMdiArea;

class CImageDocTemplate {
 public:
  virtual ~CImageDocTemplate() = default;
  // Opens `path` as a new image document in a new child window of `area` and shows it there
  // (the area may belong to a hidden main window). Null when the file cannot be opened; the
  // template has told the operator why.
  virtual CDocument* OpenDocumentFile(const QString& path, QMdiArea* area) = 0;
  // The open image documents.
  virtual QList<CDocument*> GetDocuments() const = 0;
  // Brings the window of `doc` to the front.
  virtual void ActivateFrame(CDocument* doc) = 0;
  // Prints every page of `doc` without a dialog on `printerName` ("" = the default printer).
  // Returns 0 when every page reached the printer, else a non-zero code after telling the
  // operator what failed.
  virtual int PrintDirect(CDocument* doc, const QString& printerName) = 0;
};
