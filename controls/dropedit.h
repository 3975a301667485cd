#pragma once
// The edit box that shows a save folder and takes a folder dragged onto it from the file
// manager. Of the dropped items the first local one counts; a link is resolved to its target;
// a writable folder is shown and handed to the host view's handler, anything else is refused
// with message 2516. Drops are ignored while a scan runs. Assistive technology may change the
// text only while the box takes typing: a read-only box is reported read-only and refuses it.
//
// GUI thread only.

#include <QLineEdit>
#include <atomic>
#include <functional>

class CDropEdit : public QLineEdit {
 public:
  explicit CDropEdit(QWidget* parent = nullptr);

  // The host view stores an accepted folder as the save folder of the settings in use.
  void SetSaveFolderHandler(std::function<void(const QString& folder)> handler) { m_onSaveFolder = std::move(handler); }
  // The application's scanning flag; while it is set, drops change nothing.
  void SetScanningFlag(const std::atomic<int>* scanning) { m_pScanning = scanning; }
  // The check that a folder is writable (IsFolderWritable by default).
  void SetWritableCheck(std::function<int(const QString& folder)> check) { m_isWritable = std::move(check); }

  // Handles the dropped local paths as a drop does: the first one, resolved when it is a link,
  // is accepted when it is a writable folder. True when it was accepted.
  bool DropPaths(const QStringList& paths);

  int m_bAccept = 1;   // show and hand on accepted folders
  int m_bDropped = 0;  // set by every accepted drop
  int m_bMessage = 1;  // report refused drops in a message box

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  bool Scanning() const { return m_pScanning && m_pScanning->load() != 0; }

  std::function<void(const QString&)> m_onSaveFolder;
  std::function<int(const QString&)> m_isWritable;
  const std::atomic<int>* m_pScanning = nullptr;
};
