#pragma once
// The check-out view: the results of a check-in before their outputs are written. The list
// shows every job that is done or waiting for a re-check-in, with a re-check-in box and an LPR
// box; the embedded viewer shows the selected job's scan (a multi-page job as one merged
// preview file) with pages, zoom, corners and display-only quarter turns. "チェックアウト"
// writes the outputs and returns to the scan job view, "再度チェックイン" sends the flagged
// jobs back to the check-in view, "チェックアウト中止" drops the results.
//
// Rows carry their job index as item data: jobs that were skipped or never scanned are not
// listed, so row numbers and job indexes differ.

#include <QString>
#include <functional>
#include <memory>

#include "controls/resizableformview.h"
#include "docview/scanprefdoc.h"
#include "platform/messages.h"

class CDropEdit;
class CImageFileView;
class CImageFrameWnd;
class CImageList;
class CMyProgressCtrl;
class CXListCtrl;
struct tagCheckin;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CCheckoutFormView : public TResizableFormView<CScanDocFormView>, public CMessageTarget {
 public:
  enum : int {
    IDD = 369,
    IDC_CHECKOUT = 5,
    IDC_PROGRESS = 1001,
    IDC_RECHECKIN = 1002,
    IDC_CANCEL = 1004,
    IDC_JOBLIST = 1005,
    IDC_BROWSE = 1006,
    IDC_FOLDER = 1012,
    IDC_PLACEHOLDER = 1016,
    IDC_OPENFOLDER = 1023,
    IDC_PREVJOB = 1024,
    IDC_NEXTJOB = 1025,
    IDC_PREVPAGE = 1026,
    IDC_NEXTPAGE = 1027,
    IDC_FIRSTPAGE = 1028,
    IDC_LASTPAGE = 1031,
    IDC_THUMBS = 1032,
    IDC_PREVIEWGROUP = 1033,
    IDC_TOPLEFT = 1034,
    IDC_TOPRIGHT = 1035,
    IDC_BOTTOMLEFT = 1036,
    IDC_BOTTOMRIGHT = 1037,
    IDC_FORMATGROUP = 1043,
    IDC_FOLDERGROUP = 1044,
    IDC_ZOOM = 1070,
    IDC_PAGE = 1072,
    IDC_FORMAT = 1126,
    IDC_LISTGROUP = 2001,
    IDC_ZOOMIN = 32203,
    IDC_ZOOMOUT = 32204,
    IDC_TURNLEFT = 32300,
    IDC_TURNRIGHT = 32301,
    IDC_TURN180 = 32302,
  };
  enum : int { kColRecheckin = 0, kColLpr = 1, kColSaveName = 2, kColResult = 3 };

  explicit CCheckoutFormView(QWidget* parent = nullptr);
  ~CCheckoutFormView() override;

  Kind ViewKind() const override { return Kind::Checkout; }
  QObject* MessageObject() override { return this; }
  void OnInitialUpdate() override;
  QProgressBar* ProgressCtrl() const override;

  // WM_CHANGE_FORMVIEW: fills the list and shows the first row's job.
  void FillList();
  // Shows the job of list row `row` in the viewer (a multi-page job's merged preview).
  void ShowJob(int row);
  // A box of the list was clicked: 0 re-check-in, 1 LPR print.
  void OnCheckboxClicked(int row, int column);
  void OnSelectionChanged();
  void OnPrevJob();
  void OnNextJob();

  // Pages and zoom of the viewer.
  void OnFirstPage();
  void OnPrevPage();
  void OnNextPage();
  void OnLastPage();
  // The page box's number, clamped to the file's pages.
  void ApplyTypedPage();
  void OnZoomIn();
  void OnZoomOut();
  // The zoom box's number: below 0 whole page, above 100 is 100.
  void ApplyTypedZoom();
  void OnZoomPreset(int index);
  void OnCorner(int corner);
  // A display-only quarter turn of the current page: 1 right, 2 half, 3 left.
  void OnTurn(int quarters);
  void OnToggleThumbnails();

  void OnFormatChanged();
  void OnBrowseFolder();
  // Stores a folder dropped on or typed into the folder edit.
  bool SetSaveFolder(const QString& folder);

  // The three exits, and leaving the CSV linkage (32004).
  void OnCheckout();
  void OnCancelCheckout();
  void OnRecheckin();
  void OnLeaveCsvLink();
  // The context menu's commands 32856..32860.
  void OnContextCommand(int id);

  // 1 when every done or re-check-in job's saved name fits under `folder`: folder bytes + 1 +
  // name bytes at most 252 (code page 932), and the name with `extension` at most 255 bytes of
  // UTF-8; else 0.
  static int CheckJobPathLengths(const CCheckinjob& jobs, const QString& folder, const QString& extension);

  // The job of list row `row`; -1 when the row has none.
  int JobOfRow(int row) const;
  QList<int> RowJobs() const;
  CImageFileView* ImageView() const;
  CImageFrameWnd* ImageFrame() const { return m_pFrame; }
  QString ShownFile() const { return m_strShownFile; }
  // The bitmap resource the viewer shows instead of a file (386, 387), 0 while a file shows.
  int ShownBitmap() const { return m_nShownBitmap; }

  CXListCtrl* m_listJobs = nullptr;
  QComboBox* m_comboZoom = nullptr;
  QComboBox* m_comboFormat = nullptr;
  QLineEdit* m_editPage = nullptr;
  CDropEdit* m_editFolder = nullptr;
  CMyProgressCtrl* m_progress = nullptr;

  int m_nCurrentRow = 0;
  int m_nCorner = 0;

 protected:
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CScanPrefDoc* Document() const;
  CScanParam* Param() const;
  CCheckinjob* Jobs() const;
  tagCheckin* JobAt(int index) const;
  QPushButton* Button(int id) const;
  void SelectRow(int row);
  void ShowBitmap(int id);
  // Frees the viewer's page and forgets the shown file; with `deleteFile` it is also removed.
  void ForgetShownFile(bool deleteFile);
  void FreeViewerPage();
  void DeletePreviewFiles();
  // The merged preview of a multi-page job's collected pages: a new file in the private work
  // folder named after the first page. Returns its name; `*merged` is false (and the file gone)
  // when the operator gave up or the merge failed.
  QString MergeCollectedPages(const tagCheckin& job, bool* merged);
  void UpdatePageButtons();
  void UpdateZoomBox(int zoom);
  void EnableListButtons(bool any);
  void ShowContextMenu(const QPoint& globalPos);
  bool JobRefusesJpeg(const tagCheckin& job) const;
  void SetupAnchors();

  CImageFrameWnd* m_pFrame = nullptr;
  std::unique_ptr<CImageList> m_images;
  QString m_strShownFile;
  int m_nShownBitmap = 0;
  int m_nShownRow = -1;  // the row whose job the viewer shows
  bool m_bInitialized = false;
  bool m_bFilling = false;
};
