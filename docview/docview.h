#pragma once
// The program's document/view layer: a document holds one file's data (title, path, modified
// flag) and knows the views that show it; views are widgets attached to one document.
//
// The steps a document type overrides are the framework's: OnNewDocument, OnOpenDocument,
// OnSaveDocument, OnCloseDocument, CanCloseFrame and SaveModified. The shell owns frames and
// templates; it installs the save-path chooser and the recent-file hook below.

#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>

#include "docview/cmdtarget.h"

class CDocument;

// A widget that shows one document. It attaches itself with CDocument::AddView and leaves
// its document when destroyed. Views and documents are stations of the command route
// (cmdtarget.h): the active view first, then its document.
class CView : public QWidget, public CCmdTarget {
 public:
  explicit CView(QWidget* parent = nullptr);
  ~CView() override;

  CDocument* GetDocument() const { return m_pDocument; }
  // Once, after the document was made or opened: by default an update from the document.
  virtual void OnInitialUpdate() { OnUpdate(nullptr); }
  // The document changed; `sender` is the view that changed it, null for the document itself.
  virtual void OnUpdate(CView* sender) {}

 private:
  friend class CDocument;
  CDocument* m_pDocument = nullptr;
};

class CDocument : public QObject, public CCmdTarget {
 public:
  explicit CDocument(QObject* parent = nullptr);
  // Detaches the views that are left (they belong to their frames and are not deleted).
  ~CDocument() override;

  QString GetTitle() const { return m_strTitle; }
  // Sets the title; the frames that show the document show it.
  void SetTitle(const QString& title);
  QString GetPathName() const { return m_strPathName; }
  // Sets the path; the title becomes the path's file name. With `addToRecent` the path goes
  // to the recent-file list through the shell's hook.
  void SetPathName(const QString& path, bool addToRecent = true);
  bool IsModified() const { return m_bModified; }
  void SetModifiedFlag(bool modified = true) { m_bModified = modified; }

  void AddView(CView* view);
  void RemoveView(CView* view);
  const QList<CView*>& GetViews() const { return m_views; }
  CView* GetFirstView() const { return m_views.isEmpty() ? nullptr : m_views.first(); }
  void UpdateAllViews(CView* sender);

  // A fresh, empty document: no path, not modified. False refuses it.
  virtual bool OnNewDocument();
  // Loads `path`. The base checks that the file can be opened for reading (otherwise the
  // open-failure report and false) and clears the modified flag.
  virtual bool OnOpenDocument(const QString& path);
  // Writes the document to `path`. The base has nothing to write: clears the modified flag.
  virtual bool OnSaveDocument(const QString& path);
  // Closes the document: its views are detached and, when auto-delete is on (the default),
  // the object is deleted once control returns to the event loop, and not before the frames
  // that showed it and delete themselves on close are gone.
  virtual void OnCloseDocument();
  // Whether the frame that shows the document may close: by default SaveModified().
  virtual bool CanCloseFrame();
  // Offers to save a modified document: Yes saves (false when the save fails), No drops the
  // changes, Cancel keeps the document open (false). True at once when not modified.
  virtual bool SaveModified();

  // Saves under the current path, asking the shell's chooser for one when there is none.
  bool DoFileSave();
  // Saves to `path` (an empty path asks the chooser); on success the document takes the path.
  bool DoSave(const QString& path);
  // The File commands Save (57603) and Save As (57604), which every document answers: Save
  // writes to the document's path (asking for one when it has none), Save As always asks.
  // A failed or cancelled save leaves the document modified.
  void OnFileSave() { DoFileSave(); }
  void OnFileSaveAs() { DoSave(QString()); }

  void SetAutoDelete(bool autoDelete) { m_bAutoDelete = autoDelete; }

  // The file-error report of the framework: "could not open" or "could not save" for `path`.
  static void ReportSaveLoadException(const QString& path, bool saving);

  // The frame windows (sub-windows of the main window) that show this document's views.
  QList<QWidget*> GetFrames() const;

  // Installed by the shell. The chooser returns the path to save a document under (for Save As
  // and for a document without a path; "" cancels); the recent-file hook gets every path set with addToRecent.
  static void SetSavePathChooser(std::function<QString(CDocument&)> chooser);
  static void SetRecentFileHook(std::function<void(const QString&)> hook);

 private:
  QString m_strTitle;
  QString m_strPathName;
  bool m_bModified = false;
  bool m_bAutoDelete = true;
  QList<CView*> m_views;
};
