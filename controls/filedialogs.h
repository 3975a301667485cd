#pragma once
// The open and save dialogs, as one service that every window asks for a file name. The GUI
// shows real dialogs (the save dialog with its name checks, CSaveFileDialog); tests install
// CScriptedFileDialogs, which answers from a script and records what was asked.

#include <QString>
#include <QStringList>
#include <deque>
#include <mutex>
#include <vector>

class QWidget;

// What a caller asks of a file dialog.
struct CFileDialogRequest {
  QString title;
  QString directory;        // folder shown first ("" = the current one)
  QString fileName;         // name preset in the name field
  QStringList filters;      // Qt name filters, "text (*.a *.b)"
  int filterIndex = 1;      // preselected filter, counted from 1
  QString defaultExt;       // without dot: "tif", "pdf", "jpg", "xdw", "exe", ...
  QStringList extensions;   // save dialogs: the extension of each filter, without dot; may be empty
};

// The operator's choice: the full path ("" when cancelled) and the filter in use then.
struct CFileDialogAnswer {
  QString path;
  int filterIndex = 1;
  bool Ok() const { return !path.isEmpty(); }
};

class IFileDialogs {
 public:
  virtual ~IFileDialogs() = default;
  // An existing file to open.
  virtual CFileDialogAnswer GetOpenFileName(QWidget* parent, const CFileDialogRequest& request) = 0;
  // A name to save under, checked by the save dialog's rules; `withJpeg` selects the type table
  // TIFF, PDF, JPEG, XDW (else TIFF, PDF, XDW).
  virtual CFileDialogAnswer GetSaveFileName(QWidget* parent, const CFileDialogRequest& request, bool withJpeg) = 0;
  // A name to save a document under, of the request's filters: the default extension is added
  // to a name without one, and an existing file is replaced only after a Yes.
  virtual CFileDialogAnswer GetDocumentSaveFileName(QWidget* parent, const CFileDialogRequest& request) = 0;
};

// The service in use (never null): real dialogs unless a test installed another.
IFileDialogs& FileDialogs();
// Installs `dialogs` (not owned); nullptr restores the real dialogs.
void SetFileDialogs(IFileDialogs* dialogs);

// Real dialogs: QFileDialog (non-native) for opening, CSaveFileDialog for saving.
class CWidgetFileDialogs : public IFileDialogs {
 public:
  CFileDialogAnswer GetOpenFileName(QWidget* parent, const CFileDialogRequest& request) override;
  CFileDialogAnswer GetSaveFileName(QWidget* parent, const CFileDialogRequest& request, bool withJpeg) override;
  CFileDialogAnswer GetDocumentSaveFileName(QWidget* parent, const CFileDialogRequest& request) override;
};

// Scripted dialogs for tests: installs itself while it lives; each call records its request
// and takes the next scripted answer (a cancel once the script is empty). Thread-safe.
class CScriptedFileDialogs : public IFileDialogs {
 public:
  struct Asked {
    CFileDialogRequest request;
    bool save = false;
    bool withJpeg = false;
  };
  CScriptedFileDialogs();
  ~CScriptedFileDialogs() override;

  void PushAnswer(const CFileDialogAnswer& answer);
  void PushAnswer(const QString& path, int filterIndex = 1) { PushAnswer(CFileDialogAnswer{path, filterIndex}); }
  std::vector<Asked> Requests() const;

  CFileDialogAnswer GetOpenFileName(QWidget* parent, const CFileDialogRequest& request) override;
  CFileDialogAnswer GetSaveFileName(QWidget* parent, const CFileDialogRequest& request, bool withJpeg) override;
  CFileDialogAnswer GetDocumentSaveFileName(QWidget* parent, const CFileDialogRequest& request) override;

 private:
  CFileDialogAnswer Next(const Asked& asked);
  mutable std::mutex m_mutex;
  std::deque<CFileDialogAnswer> m_answers;
  std::vector<Asked> m_asked;
  IFileDialogs* m_previous = nullptr;
};
