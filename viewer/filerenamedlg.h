#pragma once
// The file-name edit tool: lists the image files of one folder (TIFF, PDF, XDW when the XDW
// library is there, JPEG), previews the selected file in an embedded image frame and renames
// it, keeping its extension. Only the Close button ends it; Enter, Escape and the close box never do.
//
// What the preview makes (a TIFF of a PDF's first page or of an XDW document) lies in a folder
// of the tool's own under the temporary work folder, and only that folder is cleaned.

#include "controls/resizabledialog.h"
#include "platform/messages.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

class CMyListCtrl;
class CMyProgressCtrl;
class CImageFrameWnd;
class CImageFileView;
class QComboBox;
class QLineEdit;
class QPushButton;
class QFrame;

class CFileRenameDlg : public CResizableDialog, public CMessageTarget {
  Q_OBJECT
 public:
  explicit CFileRenameDlg(QWidget* parent = nullptr);
  ~CFileRenameDlg() override;

  QObject* MessageObject() override { return this; }

  void RefreshFileList();
  void OnRename();
  void OnBrowseFolder();
  // Converts the selected files, in list order, into one output file the operator names.
  void OnConvert();
  void OnCloseButton();
  // Enter (command 1) by the focused window; Escape (2) does nothing. True when consumed.
  bool OnCommand(int id);

  // The folder of the tool's work files (under the temporary work folder), with '/'.
  static QString WorkFolder();

  CMyListCtrl* List() const { return m_pList; }
  CImageFrameWnd* Frame() const { return m_pFrame; }
  CImageFileView* View() const;
  // The bitmap the view shows in place of a file (385, 386, 387, 395); 0 while a file shows.
  int ShownBitmap() const { return m_nShownBitmap; }
  int Corner() const { return m_nCorner; }

 protected:
  bool OnInitDialog() override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override {}
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool ValidateNewName(const QString& newName, const QString& oldName);
  void OnListItemChanged();
  void PreviewSelectedFile();
  void ShowBitmap(int id);
  void DeletePreviewWorkFile();
  void CleanWorkFolder();
  // The path by which a row's file is read; for a name that is no valid text, a link to it in
  // the work folder.
  QString RowPath(int row);
  void ForgetRawNames();
  static QString ReadableName(const QByteArray& name);
  QWidget* Item(int id) const;
  void EnableItems(std::initializer_list<int> ids, bool enable);

  void UpdateZoomDisplay();
  void UpdateZoomButtons();
  void UpdatePageButtons();
  void OnZoomSelChange(int index);
  void OnZoomTyped();
  void OnPageTyped();
  void OnGoPage(int which);
  void OnRotate(int code);
  void OnCorner(int corner);
  void OnToggleThumbnails();

  CMyListCtrl* m_pList;
  QFrame* m_pPlaceholder;
  QComboBox* m_pZoom;
  QLineEdit* m_pFolder;
  QLineEdit* m_pName;
  QLineEdit* m_pPage;
  CMyProgressCtrl* m_pProgress;
  CImageFrameWnd* m_pFrame = nullptr;
  int m_nCorner = 0;
  QString m_strFolder;
  QString m_strPreviewWork;
  // Names that are no valid text, as the file system's bytes (row data 1 + index), and the
  // links made for them in the work folder.
  std::vector<QByteArray> m_rawNames;
  QStringList m_rawLinks;
  int m_nShownBitmap = 0;
  bool m_bInitialized = false;
  bool m_bClosing = false;
};
