#pragma once
// The scan preview: the modeless dialog in which the operator checks each scanned page while a
// scan runs. It shows the page in the embedded viewer, offers the correction tools (turns,
// deskew, despeckle, text stamp, hatching, undo), the output name, the settings pages for the
// following sheets and the four decisions: save, do not save, read again, stop reading.
//
// The scan thread reaches it only through Requests() (a CPreviewChannel): each request runs
// here, on the GUI thread, and the decision is published to the channel once the name the
// operator typed has reached the document. The dialog never touches the scanner.
//
// One dialog per scan settings document: the scan settings view creates it hidden with itself
// as owner view and hands it to the document (CScanPrefDoc::SetPreviewDlg).

#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "controls/resizabledialog.h"
#include "platform/messages.h"
#include "scan/previewchannel.h"
#include "scanui/scanpagehost.h"
#include "viewer/viewerhost.h"

class CImageFileView;
class CImageFrameWnd;
class CMyProgressCtrl;
class CScanParam;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class QToolButton;

class CPreviewDlg : public CResizableDialog,
                    public CMessageTarget,
                    public IPreviewHost,
                    public IPreviewDialogSide {
 public:
  enum {
    IDD = 357,
    IDC_STOP = 300,
    IDC_SKIP = 4,
    IDC_SAVE = 1193,
    IDC_REREAD = 2,
    IDC_NOPREVIEW = 1115,
    IDC_NAME = 1032,
    IDC_TOOL_SCROLL = 32200,
    IDC_TOOL_RECT = 32201,
    IDC_TOOL_REGION = 1051,
    IDC_ZOOM_IN = 32203,
    IDC_ZOOM_OUT = 32204,
    IDC_ZOOM = 1070,
    IDC_ROT_LEFT = 32300,
    IDC_ROT_RIGHT = 32301,
    IDC_ROT_180 = 32302,
    IDC_AUTO_DESKEW = 32303,
    IDC_DESKEW_MENU = 32304,
    IDC_DESPECKLE = 32305,
    IDC_DESPECKLE_SIZE = 32306,
    IDC_ROTATION = 1034,
    IDC_PER_SIZE = 1033,
    IDC_STAMP = 32308,
    IDC_TEXT_COLOUR = 1036,
    IDC_HATCH = 32307,
    IDC_HATCH_PATTERN = 1037,
    IDC_AUTO_STAMP = 1024,
    IDC_STAMP_SETTINGS = 1039,
    IDC_DETAILS = 1035,
    IDC_PROGRESS = 1001,
    IDC_STATUS = 1017,
    IDC_DUMMY_OK = 1,
    IDC_GROUP = 1015,
    IDC_VIEWER = 1022,
    IDC_TABS = 1041,
    ID_DESKEW_LINE = 32811,
    ID_DESKEW_ANGLE = 32812,
  };

  // The per-size rotation dialog: edits the five words in place; true on OK. CRotateDlg unless
  // another is installed (tests answer it here).
  using RotateDlgHook = std::function<bool(QWidget* parent, uint32_t words[5])>;
  static void SetRotateDlgHook(RotateDlgHook hook);
  // The application's text-stamp settings command (button 1039 and the image's menu).
  static void SetStampSettingsHook(std::function<void(QWidget* parent)> hook);

  // `ownerView` is the scan settings view (its check box 1045, combo 1034 and button 1033 are
  // mirrored); `host` gives the document and the page sets.
  CPreviewDlg(QWidget* ownerView, IScanPageHost* host);
  ~CPreviewDlg() override;

  // The scan thread's requests.
  IPreviewRequests* Requests() { return m_channel.get(); }
  // The same, for a run to hold: it outlives the dialog and then fails every request.
  std::shared_ptr<IPreviewRequests> SharedRequests() { return m_channel; }
  CPreviewChannel& Channel() { return *m_channel; }
  CScanPageSet Pages() const;
  CImageFileView* View() const;

  // Mirroring with the owner view (GUI thread): towards the preview when a scan starts, and
  // back after a decision and when the scan ends.
  void TakeFromOwner();
  void HandBackToOwner();
  // The same with another view that runs the scan (the check-in view): its "プレビュー" box
  // 1045, rotation combo 1034, button 1033 and its settings pages `pages`.
  void TakeFromView(QWidget* view, const CScanPageSet& pages);
  void HandBackToView(QWidget* view, const CScanPageSet& pages);

  // ---- The dialog's own operations ----
  void ShowPreviewPage();
  void ArrangeTabPane();
  void EnableControls(bool enable);
  void UpdateToolButtons();
  void UpdateZoomButtons();
  void SetDialogZoom(int zoom);
  // Shows the message and returns false when `name` may not be used; normalises it otherwise.
  bool ValidateSaveName(QString& name);
  // A decision button (1193, 4, 2, 300).
  void OnDecision(int id);
  void Undo();

  // ---- IPreviewHost ----
  bool BackupForUndo() override;
  void OnDeskewByAngle() override;
  void OnStampSettings() override;
  int HatchPattern() const override { return m_nHatchPattern; }
  void SetHatchPattern(int pattern) override;
  int TextColour() const override { return m_nStampColor; }
  void SetTextColour(int colour) override;
  int DespeckleSizeIndex() const override;
  QString SaveName() const override;
  IProgressControl* ProgressBar() override;
  // GUI thread: the moving block of the progress bar while a page is read, or its end.
  void SetMarquee(bool running);

  // ---- IPreviewDialogSide (requests of the scan thread) ----
  void OnPreparePreview(const QString& pagePath, const QString& shownName) override;
  void OnShownPageNumber(int page) override { m_nPreviewPage = page; }
  void OnDespeckleAutoDeskew(int sizeIndex) override;
  void OnDespeckle(int sizeIndex) override;
  void OnAutoDeskew() override;
  void OnDisposePreview() override;
  int OnResize(int* width, int* height) override;
  void OnRotate(int degrees) override;
  void OnCorrectSize(int width, int height, std::array<int, 4> margins, int turnCase) override;
  int OnStrpat(int* stamped) override;
  bool OnSaveToFile(const QString& path, int* width, int* height) override;
  void OnRequestSave() override;
  void OnEnableControls(bool enable) override { EnableControls(enable); }
  void OnShowForDecision(bool fullColour) override;
  void OnDisableReread() override;
  void OnSetStampControls(int stampColour, int autoStamp) override;
  QObject* MessageObject() override { return this; }

  // Fields the tests and the owner view read.
  QString m_strPreviewName;
  int m_nPreviewPage = 0;  // the page's number in its multi-page output, 0 for a single page
  int m_nPageWidth = 0;
  int m_nPageHeight = 0;
  int m_bPageShown = 0;
  int m_bLoadFailed = 0;
  int m_nZoom = 0;
  int m_nMouseTool = 0;
  int m_nHatchPattern = 0;
  int m_nStampColor = 0;
  int m_bNameEditFocus = 0;
  int m_bZoomEditFocus = 0;

 protected:
  bool OnInitDialog() override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* Item(int id) const;
  void EnableItems(std::initializer_list<int> ids, bool enable);
  CScanParam* Settings() const;
  bool CsvLink() const;
  QString Extension() const;
  void Status(const QString& text);
  void StatusId(int id);
  void BuildControls();
  void FocusSaveButton();
  // The arrow keys on a decision button move the focus to the next decision button in the
  // Tab order (Right and Down) or the previous one (Left and Up). False: not such a key there.
  bool MoveAmongDecisionButtons(QObject* from, int key);
  static constexpr int kDecisionButtons[] = {IDC_REREAD, IDC_STOP, IDC_SKIP, IDC_SAVE};
  void ConnectControls();
  void OnRotateTool(int code);
  void OnAutoDeskewTool();
  void OnDespeckleTool();
  void OnDeskewMenu();
  void OnDeskewCommand(int id);
  void OnStampTool();
  void OnHatchTool();
  bool XdwRefusesRed() const;
  void OnRotationChoice(int index);
  void OnPerSizeRotation(bool fromButton);
  void OnZoomIn();
  void OnZoomOut();
  void ApplyTypedZoom();
  void OnNameEditLeft();
  void OnEnterKey();
  void OnTimer();
  void SetMouseTool(int tool);
  void RotateForRequest(int angle);
  void DespeckleForRequest(int sizeIndex, bool deskew);

  QWidget* m_pOwnerView;
  IScanPageHost* m_pHost;
  std::shared_ptr<CPreviewChannel> m_channel;
  CImageFrameWnd* m_pFrame = nullptr;
  QTabWidget* m_pTabs = nullptr;
  CScanPageSet m_pages;
  QLineEdit* m_pName = nullptr;
  QComboBox* m_pZoom = nullptr;
  QComboBox* m_pRotation = nullptr;
  QComboBox* m_pDespeckleSize = nullptr;
  QComboBox* m_pTextColour = nullptr;
  QComboBox* m_pHatchPattern = nullptr;
  QCheckBox* m_pNoPreview = nullptr;
  QCheckBox* m_pAutoStamp = nullptr;
  QLabel* m_pStatus = nullptr;
  CMyProgressCtrl* m_pProgressCtrl = nullptr;
  QButtonGroup* m_pToolGroup = nullptr;
  QTimer* m_pTimer = nullptr;
  QString m_strSkipCaption;
  QString m_strPagePath;
  int m_nDespeckleLevel = 1;
  int m_bStopRunning = 0;
  bool m_bValidating = false;
};
