#include "csvlink/checkinformview.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <memory>

#include "controls/accessiblename.h"
#include "controls/controlid.h"
#include "controls/dialogunits.h"
#include "controls/mysliderctrl.h"
#include "controls/myprogressctrl.h"
#include "controls/progressbar.h"
#include "controls/taborder.h"
#include "controls/waitcursor.h"
#include "controls/xlistctrl.h"
#include "csvlink/csvviews.h"
#include "platform/madeitems.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scan/queuedscanowner.h"
#include "scan/scanstartstop.h"
#include "scan/scanthread.h"
#include "scan/usbkorvel.h"
#include "scanui/pagesetup1.h"
#include "scanui/pagesetup2.h"
#include "scanui/pagesetup3.h"
#include "scanui/previewdlg.h"
#include "settings/appstate.h"
#include "settings/checkin.h"
#include "settings/filehelpers.h"
#include "settings/scanjob.h"

namespace {
enum : int {
  IDC_START = 1,
  IDC_COMPLETE = 1001,
  IDC_JOBLIST = 1005,
  IDC_SINGLE = 1006,
  IDC_MULTI = 1007,
  IDC_ENDMULTI = 1008,
  IDC_CANCEL = 1011,
  IDC_SPARE = 1013,
  IDC_PROGRESS = 1014,
  IDC_STATUS = 1015,
  IDC_MODE = 1025,
  IDC_DESKEW = 1028,
  IDC_DESPECKLE = 1029,
  IDC_SPECKLE = 1031,
  IDC_STATUSGROUP = 1032,
  IDC_ROTATEBYSIZE = 1033,
  IDC_ROTATION = 1034,
  IDC_PANEL = 1041,
  IDC_MESSAGE = 1043,
  IDC_PREVIEW = 1045,
  IDC_COLUMNLABEL = 1049,
  IDC_COLUMNS = 1054,
  IDC_DEMOSCAN = 1100,
  IDC_DETAILS = 1110,
  IDC_FORMAT = 1126,
  IDC_LISTGROUP = 2001,
};
enum : int { kColSkip = 0, kColName = 1, kColResult = 2 };
enum : int { kImageSingle = 1, kImageMulti = 2 };
constexpr int kCommandClearSkips = 32855;
constexpr int kCommandCsvLink = 32004;
constexpr quint64 kMinTempSpace = 33554432;

constexpr int kStrSkip = 146, kStrSaveName = 147, kStrResult = 148, kStrRecheckin = 149, kStrScanDone = 150,
              kStrDone = 151, kStrNotDone = 153, kStrAddingPages = 161;
constexpr int kStrProcessing = 207;
constexpr int kStrTempSpace = 1009, kStrStopCaption = 1025, kStrStartCaption = 1027, kStrIdle = 1028;
constexpr int kStrNoJpegWhileCopying = 2062, kStrJpegColour = 2509, kStrJpegSingle = 2512, kStrXdwTooLong = 2517,
              kStrXdwRedBlack = 2518;
constexpr int kStrOpenDetails = 3500, kStrCloseDetails = 3501, kStrCancelRecheckin = 3502,
              kStrCancelCheckin = 3503, kStrNothingDone = 3504, kStrNoJobToScan = 3510, kStrSettingUp = 3512,
              kStrStopping = 3513, kStrAllDone = 3514, kStrTarget = 3515, kStrMultiPage = 3516,
              kStrSinglePage = 3517, kStrEndMultiQuestion = 3518, kStrTargetRequest = 3519;

// The uniform per-size rotation words of the choices 1 (90), 2 (180) and 3 (270).
constexpr uint32_t kUniformRotation[3][5] = {
    {0x09249249, 0x09249249, 0x49249249, 0x00001249, 0x01248249},
    {0x12492492, 0x12492492, 0x92492492, 0x00002492, 0x02490492},
    {0x24924924, 0x24924924, 0xE4924924, 0x00004924, 0x04920924},
};

CCheckinFormView::RotateDialog& RotateDialogHook() {
  static CCheckinFormView::RotateDialog dialog;
  return dialog;
}

std::function<void()>& OtherStartsDisablerHook() {
  static std::function<void()> disabler;
  return disabler;
}

bool IsPaletteFile(const QString& path) { return IsPaletteImageFile(path); }

template <class W>
W* Place(int id, const QRect& rect, W* widget) {
  SetControlId(widget, id);
  widget->setGeometry(rect);
  return widget;
}

}  // namespace

// The view as the engine's owner. Every call arrives on the GUI thread (the scan thread goes
// through the queued owner), except PageDone, which runs the page's work on the scan thread.
class CCheckinFormView::COwner : public IScanOwner {
 public:
  explicit COwner(CCheckinFormView& view) : m_view(view) {}
  Kind OwnerKind() const override { return Kind::CheckinView; }
  void OnControlSysMenuKL5(int wParam) override { m_view.OnControlSysMenuKL5(wParam); }
  void OnScanJobDisplayMessage(int stringId) override { m_view.OnScanJobDisplayMessage(stringId); }
  void OnScanFinished() override { m_view.OnScanFinished(); }
  int CompleteCurrentJob() override { return m_view.CompleteCurrentJob(); }
  int SkipCurrentJob() override { return m_view.SkipCurrentJob(); }
  bool IsRecheckinMode() const override { return m_view.m_bRecheckin != 0; }
  CCheckinjob* CheckinJobs() override { return m_view.Jobs(); }
  CScanParam* GetActiveScanParam() override { return m_view.Param(); }
  QString DocumentTitle() const override {
    CScanPrefDoc* doc = m_view.Document();
    return doc ? doc->GetTitle() : QString();
  }
  IProgressControl* OwnerProgressBar() override { return m_view.m_progress; }
  void SetPendingPageCount(int count) override { m_view.m_nPendingPages = count; }
  int PageDone(CUSBKORVEL& session) override { return session.RunPageWorkflow(); }

  // ---- The preview dialog (GUI thread through the queued owner, except as noted) ----
  bool IsPreviewVisible() const override { return m_view.IsPreviewShown(); }
  void HidePreview() override {
    if (CPreviewDlg* dlg = m_view.Preview()) dlg->hide();
  }
  void EnablePreviewControls(bool enable) override {
    if (CPreviewDlg* dlg = m_view.Preview()) dlg->EnableControls(enable);
  }
  void SetPreviewStatus(const QString& text) override {
    if (CPreviewDlg* dlg = m_view.Preview())
      if (QWidget* status = GetDlgItem(dlg, CPreviewDlg::IDC_STATUS)) status->setProperty("text", text);
  }
  void HandBackFromPreview() override { m_view.HandBackFromPreview(); }
  void BringMainWindowToFront() override { BringWindowToFront(m_view.window()); }
  void BringOwnerViewToTop() override {
    m_view.raise();
    m_view.repaint();
  }
  void ShowWaitCursor(bool shown) override { SetWaitCursor(shown); }
  void SetMarquee(bool running) override {
    m_view.m_progress->SetMarquee(running);
    if (CPreviewDlg* dlg = m_view.Preview()) dlg->SetMarquee(running);
  }
  std::shared_ptr<IPreviewRequests> PreviewChannel() override {
    CPreviewDlg* dlg = m_view.Preview();
    return dlg ? dlg->SharedRequests() : nullptr;
  }
  // Scan thread: the channel marshals its requests itself; the dialog is found on the GUI thread.
  IPreviewRequests* PreviewRequests() override {
    IPreviewRequests* requests = nullptr;
    const auto find = [&] {
      if (CPreviewDlg* dlg = m_view.Preview()) requests = dlg->Requests();
    };
    if (QThread::currentThread() == m_view.thread()) find();
    else QMetaObject::invokeMethod(&m_view, find, Qt::BlockingQueuedConnection);
    return requests;
  }
  // Scan thread: the progress control marshals its own updates.
  IProgressControl* PreviewProgressBar() override {
    CPreviewDlg* dlg = m_view.Preview();
    return dlg ? dlg->ProgressBar() : nullptr;
  }

 private:
  CCheckinFormView& m_view;
};

void CCheckinFormView::SetRotateDialog(RotateDialog dialog) { RotateDialogHook() = std::move(dialog); }
void CCheckinFormView::SetOtherStartsDisabler(std::function<void()> disabler) {
  OtherStartsDisablerHook() = std::move(disabler);
}
void CCheckinFormView::SetPaletteTest(std::function<bool(const QString&)> test) { SetPaletteImageTest(std::move(test)); }

CCheckinFormView::CCheckinFormView(QWidget* parent) : TResizableFormView<CScanDocFormView>(parent) {
  QWidget* form = Form();
  Place(IDC_LISTGROUP, QRect(8, 4, 480, 372), new QGroupBox(QStringLiteral("スキャンリスト"), form));
  m_listJobs = Place(IDC_JOBLIST, QRect(16, 24, 464, 310), new CXListCtrl(form));
  Place(IDC_COLUMNLABEL, QRect(16, 344, 50, 22), new QLabel(QStringLiteral("列表示"), form));
  m_comboColumns = Place(IDC_COLUMNS, QRect(70, 342, 200, 24), new QComboBox(form));
  m_comboColumns->addItems({QStringLiteral("すべて"), QStringLiteral("保存名とスキャン結果")});

  m_radioSingle = Place(IDC_SINGLE, QRect(8, 384, 150, 22), new QRadioButton(QStringLiteral("シングルページモード"), form));
  m_radioMulti = Place(IDC_MULTI, QRect(160, 384, 150, 22), new QRadioButton(QStringLiteral("マルチページモード"), form));
  m_btnEndMultipage = Place(IDC_ENDMULTI, QRect(316, 382, 120, 26), new QPushButton(QStringLiteral("マルチページ終了"), form));
  m_checkDeskew = Place(IDC_DESKEW, QRect(8, 412, 110, 22), new QCheckBox(QStringLiteral("自動傾き補正"), form));
  m_checkDespeckle = Place(IDC_DESPECKLE, QRect(120, 412, 80, 22), new QCheckBox(QStringLiteral("ゴミ取り"), form));
  m_comboSpeckle = Place(IDC_SPECKLE, QRect(204, 412, 80, 24), new QComboBox(form));
  m_comboMode = Place(IDC_MODE, QRect(290, 412, 190, 24), new QComboBox(form));
  m_comboMode->addItems({QStringLiteral("読み取りのみ"), QStringLiteral("コピーしながら読み取り(コピーと同じ設定)"),
                         QStringLiteral("コピーしながら読み取り(コピーと異なる設定)")});
  m_comboFormat = Place(IDC_FORMAT, QRect(8, 440, 90, 24), new QComboBox(form));
  m_comboRotation = Place(IDC_ROTATION, QRect(104, 440, 100, 24), new QComboBox(form));
  m_comboRotation->addItems({QStringLiteral("無し"), QStringLiteral("全て90°"), QStringLiteral("全て180°"),
                             QStringLiteral("全て270°"), QStringLiteral("サイズ別")});
  // The compact form has no labels for these: they are named as the scan settings view labels them.
  m_comboMode->setAccessibleName(QStringLiteral("読み取りモード"));
  m_comboFormat->setAccessibleName(QStringLiteral("出力ファイル形式"));
  m_comboRotation->setAccessibleName(QStringLiteral("回転指定"));
  m_btnRotateBySize = Place(IDC_ROTATEBYSIZE, QRect(208, 440, 80, 26), new QPushButton(QStringLiteral("サイズ別"), form));
  m_btnDetails = Place(IDC_DETAILS, QRect(360, 440, 120, 26), new QPushButton(LoadStringRes(kStrCloseDetails), form));

  m_editStatus = new QPlainTextEdit(form);
  m_editStatus->setReadOnly(true);
  m_editStatus->setFont(QFont(LoadStringRes(145).isEmpty() ? QStringLiteral("Monospace") : LoadStringRes(145), 10));
  // The status box shows its longest message, three lines, whole: the lines, the frame, the
  // document's margin around the text and once more under the first line, and the pixel the box
  // keeps free at the bottom. The frame around it, the controls under it and the form grow with it.
  const int margin = int(std::ceil(m_editStatus->document()->documentMargin()));
  const int statusHeight = std::max(44, 3 * QFontMetrics(m_editStatus->font()).lineSpacing() +
                                            2 * m_editStatus->frameWidth() + 3 * margin + 2);
  auto* statusGroup = Place(IDC_STATUSGROUP, QRect(8, 470, 480, 84), new QGroupBox(QStringLiteral("処理状況"), form));
  // The box and the message beside it start under the group's title and frame line.
  const int statusTop = std::max(488, 470 + statusGroup->contentsMargins().top() + 2);
  const int grow = statusTop + statusHeight - (488 + 44);
  SetFormSize(QSize(900, 560 + grow));
  statusGroup->resize(480, 84 + grow);
  Place(IDC_STATUS, QRect(16, statusTop, 300, statusHeight), m_editStatus);
  m_progress = Place(IDC_PROGRESS, QRect(16, 534 + grow, 300, 14), new CMyProgressCtrl(form));
  // The status text wraps: the messages are longer than the room beside the status box.
  m_staticMessage =
      Place(IDC_MESSAGE, QRect(320, statusTop, 164, 36), new QLabel(QStringLiteral("読み込み準備中です"), form));
  m_staticMessage->setWordWrap(true);
  m_staticMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  m_checkPreview = Place(IDC_PREVIEW, QRect(320, 526 + grow, 120, 22), new QCheckBox(QStringLiteral("プレビュー"), form));
  m_btnCancel = Place(IDC_CANCEL, QRect(496, 524 + grow, 120, 28), new QPushButton(QStringLiteral("チェックイン中止"), form));
  Place(IDC_SPARE, QRect(620, 524 + grow, 10, 28), new QPushButton(form))->setVisible(false);
  auto* demo = Place(IDC_DEMOSCAN, QRect(496, 490, 100, 28), new QPushButton(QStringLiteral("DEMOSCAN"), form));
  demo->setVisible(false);
  m_btnComplete = Place(IDC_COMPLETE, QRect(640, 524 + grow, 120, 28), new QPushButton(QStringLiteral("チェックイン完了"), form));
  m_btnStart = Place(IDC_START, QRect(770, 524 + grow, 120, 28), new QPushButton(LoadStringRes(kStrStartCaption), form));

  Place(IDC_PANEL, QRect(496, 4, 396, 512), new QLabel(form))->setVisible(false);
  m_tabs = new QTabWidget(form);
  m_tabs->setGeometry(496, 4, 396, 512);
  TakeFocusOnTabClick(m_tabs);
  m_page1 = new CPageSetup1(this);
  m_page2 = new CPageSetup2(this);
  m_page3 = new CPageSetup3(this);
  m_tabs->addTab(m_page1, LoadStringRes(513));
  m_tabs->addTab(m_page2, LoadStringRes(514));
  m_tabs->addTab(m_page3, LoadStringRes(515));
  m_page2->installEventFilter(this);

  m_listJobs->SetExtendedStyle(m_listJobs->GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  m_listJobs->ModifyStyle(0, LVS_SINGLESEL | LVS_SHOWSELALWAYS);
  m_images.reset(NewResultImageList());
  m_listJobs->SetImageList(m_images.get(), LVSIL_SMALL);
  for (int i = 1; i <= 30; ++i) m_comboSpeckle->addItem(QStringLiteral("%1x%1").arg(i));
  m_radioSingle->setChecked(true);
  // The two mode buttons are one Tab stop; the arrow keys switch between them.
  SetTabOrder({m_radioSingle, m_radioMulti});
  m_btnEndMultipage->setEnabled(false);
  setAcceptDrops(true);

  m_owner = std::make_unique<COwner>(*this);
  m_queued = std::make_unique<CQueuedScanOwner>(*m_owner, this);

  connect(m_btnStart, &QPushButton::clicked, this, [this] { OnStartStop(); });
  connect(m_btnComplete, &QPushButton::clicked, this, [this] { OnCheckinComplete(); });
  connect(m_btnCancel, &QPushButton::clicked, this, [this] { OnCheckinCancel(); });
  connect(m_btnEndMultipage, &QPushButton::clicked, this, [this] { EndMultipage(); });
  connect(m_radioSingle, &QRadioButton::clicked, this, [this] { OnSingleMode(); });
  connect(m_radioMulti, &QRadioButton::clicked, this, [this] { OnMultiMode(); });
  connect(m_checkDeskew, &QCheckBox::clicked, this, [this](bool on) {
    if (CScanParam* p = Param()) p->autoDeskew = on ? 1 : 0;
  });
  connect(m_checkDespeckle, &QCheckBox::clicked, this, [this](bool on) {
    if (CScanParam* p = Param()) p->despeckle = on ? 1 : 0;
    m_comboSpeckle->setEnabled(on);
  });
  connect(m_checkPreview, &QCheckBox::clicked, this, [this](bool on) {
    if (CScanParam* p = Param()) p->previewEachPage = on ? 1 : 0;
  });
  connect(m_comboSpeckle, &QComboBox::activated, this, [this](int index) {
    if (CScanParam* p = Param()) p->despeckleSize = index;
  });
  connect(m_comboMode, &QComboBox::activated, this, [this] { OnReadingModeChanged(); });
  connect(m_comboFormat, &QComboBox::activated, this, [this] { OnFormatChanged(); });
  connect(m_comboRotation, &QComboBox::activated, this, [this] { OnRotationChanged(); });
  connect(m_btnRotateBySize, &QPushButton::clicked, this, [this] { OnRotateBySize(); });
  connect(m_btnDetails, &QPushButton::clicked, this, [this] { ToggleDetails(); });
  connect(m_comboColumns, &QComboBox::activated, this, [this](int index) {
    if (CScanPrefDoc* doc = Document(); doc && doc->m_pScanjob)
      doc->m_pScanjob->m_template.SetInt(CcsvtempleteRec::kOffCheckinColumnFilter, index);
    FillList();
  });
  connect(m_listJobs, &CListCtrl::ItemStateChanged, this, [this](int item, unsigned now, unsigned) {
    if (item >= 0 && (now & LVIS_SELECTED)) m_nCurrentRow = item;
  });
  connect(m_listJobs, &CListCtrl::ItemRClick, this, [this](int, int, QPoint at) {
    QMenu menu(this);
    QAction* clear = menu.addAction(QStringLiteral("すべてのスキップを解除"));
    if (menu.exec(at) == clear) OnClearAllSkips();
  });

  OnCommand(kCommandClearSkips, [this] { OnClearAllSkips(); });
  OnCommand(kCommandCsvLink, [this] {
    if (CScanPrefDoc* doc = Document()) LeaveCsvLinkage(*doc);
  });
  for (int id : {57602, 57603, 57604}) OnUpdateCommand(id, [](CCmdUI& ui) { ui.Enable(false); });
  OnMessage(WM_CHANGE_FORMVIEW, [this](WPARAM, LPARAM) -> LRESULT {
    OnChangeFormView(false);
    return 0;
  });
  OnMessage(WM_CHANGE_FORMVIEW_RESCAN, [this](WPARAM, LPARAM) -> LRESULT {
    OnChangeFormView(true);
    return 0;
  });
  OnMessage(WM_XLISTCTRL_CHECKBOX_CLICKED, [this](WPARAM row, LPARAM) -> LRESULT {
    OnSkipBoxClicked(int(row));
    return 0;
  });

  m_timer100.setInterval(500);
  connect(&m_timer100, &QTimer::timeout, this, [this] {
    OnTimer100();
    UpdateStartButton();
  });
  m_timer1000.setInterval(1000);
  connect(&m_timer1000, &QTimer::timeout, this, [this] { UpdateStartButton(); });
  NameFieldsByLabels(this);
}

CCheckinFormView::~CCheckinFormView() {
  // A run of this view must not outlive it: its thread calls the view and reads the job set.
  EndScanThreadOf(m_queued.get(), theAppState());
  m_listJobs->SetImageList(nullptr, LVSIL_SMALL);
}

CScanPrefDoc* CCheckinFormView::Document() const { return dynamic_cast<CScanPrefDoc*>(GetDocument()); }

CScanPageSet CCheckinFormView::ViewPages() const { return {m_page1, m_page2, m_page3}; }

QProgressBar* CCheckinFormView::ProgressCtrl() const { return m_progress; }

void CCheckinFormView::DisableScanStart() { m_btnStart->setEnabled(false); }

tagCheckin* CCheckinFormView::JobAt(int index) const {
  CCheckinjob* jobs = Jobs();
  return jobs && index >= 0 && index < jobs->GetSize() ? jobs->GetJob(index) : nullptr;
}

CScanParam* CCheckinFormView::Param() const {
  CScanPrefDoc* doc = Document();
  return doc ? &doc->GetActiveScanParam() : nullptr;
}

CCheckinjob* CCheckinFormView::Jobs() const {
  CScanPrefDoc* doc = Document();
  return doc ? doc->m_pCheckinjob : nullptr;
}

void CCheckinFormView::showEvent(QShowEvent* event) {
  if (!m_bInitialized) OnInitialUpdate();
  TResizableFormView<CScanDocFormView>::showEvent(event);
}

void CCheckinFormView::dragEnterEvent(QDragEnterEvent* event) { CsvViewDragEnter(event); }
void CCheckinFormView::dropEvent(QDropEvent* event) { CsvViewDrop(event); }

void CCheckinFormView::OnInitialUpdate() {
  if (m_bInitialized) return;
  m_bInitialized = true;
  SetupAnchors();
  TResizableFormView<CScanDocFormView>::OnInitialUpdate();
  m_page1->LoadSettings();
  m_page2->LoadSettings();
  m_page3->LoadSettings();
  SetStatus(LoadStringRes(kStrIdle));
  FillList();
  m_timer100.start();
  m_timer1000.start();
  // The details panel starts hidden, once the view has been laid out.
  QTimer::singleShot(10, this, [this] { ToggleDetails(); });
}

int CCheckinFormView::JobOfRow(int row) const {
  if (row < 0 || row >= m_listJobs->GetItemCount()) return -1;
  return int(m_listJobs->GetItemData(row));
}

QList<int> CCheckinFormView::RowJobs() const {
  QList<int> jobs;
  for (int row = 0; row < m_listJobs->GetItemCount(); ++row) jobs << JobOfRow(row);
  return jobs;
}

QString CCheckinFormView::StatusText() const { return m_strStatus; }

void CCheckinFormView::SetStatus(const QString& text) {
  m_strStatus = text;
  m_editStatus->setPlainText(text);
}

void CCheckinFormView::SelectRow(int row) {
  if (row < 0 || row >= m_listJobs->GetItemCount()) return;
  m_listJobs->SetItemState(-1, 0, LVIS_SELECTED);
  m_listJobs->SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  m_listJobs->EnsureVisible(row, false);
}

void CCheckinFormView::SetRowStatus(int row, const QString& text, int image) {
  if (row < 0 || row >= m_listJobs->GetItemCount()) return;
  m_listJobs->SetItemText(row, kColResult, text);
  m_listJobs->SetItemImage(row, kColResult, image);
}

void CCheckinFormView::OnChangeFormView(bool recheckin) {
  m_bRecheckin = recheckin ? 1 : 0;
  m_nCurrentRow = 0;
  m_nPageNumber = 1;
  FillList();
  SetStatus(LoadStringRes(kStrIdle));
}

void CCheckinFormView::FillList() {
  CScanPrefDoc* doc = Document();
  CScanjob* job = doc ? doc->m_pScanjob : nullptr;
  CCheckinjob* jobs = Jobs();
  m_listJobs->setUpdatesEnabled(false);
  m_listJobs->DeleteAllItems();
  while (m_listJobs->GetColumnCount() > 0) m_listJobs->DeleteColumn(0);
  if (!job || !jobs) {
    m_listJobs->setUpdatesEnabled(true);
    return;
  }
  CScanParam& p = *Param();
  if (job->LocksHeld()) {
    m_page1->LoadSettings();
    m_page2->LoadSettings();
    m_page3->LoadSettings();
    const QSignalBlocker b1(m_comboMode), b2(m_comboFormat), b3(m_comboRotation), b4(m_comboSpeckle);
    m_comboMode->setCurrentIndex(qBound(0, p.readMode, 2));
    m_checkDeskew->setChecked(p.autoDeskew != 0);
    m_checkDespeckle->setChecked(p.despeckle != 0);
    m_comboSpeckle->setCurrentIndex(qBound(0, p.despeckleSize, 29));
    m_comboSpeckle->setEnabled(p.despeckle != 0);
    m_checkPreview->setChecked(p.previewEachPage != 0);
    if (!m_bRecheckin) m_comboRotation->setCurrentIndex(qBound(0, p.rotation, 4));
    m_comboFormat->clear();
    m_comboFormat->addItems({QStringLiteral("TIFF"), QStringLiteral("PDF"), QStringLiteral("JPEG")});
    const bool xdw = theAppState().m_bXdwAvailable != 0;
    if (xdw) m_comboFormat->addItem(QStringLiteral("XDW"));
    if (!xdw && p.outputFormat == 3) p.outputFormat = 0;
    if (p.multipage && p.outputFormat == 2 && !m_bRecheckin) p.outputFormat = 0;
    m_comboFormat->setCurrentIndex(qBound(0, p.outputFormat, m_comboFormat->count() - 1));
    if (!m_bRecheckin) {
      m_comboFormat->setEnabled(true);
      UpdateColourModeControls();
    }
    (p.multipage ? m_radioMulti : m_radioSingle)->setChecked(true);
    m_btnEndMultipage->setEnabled(p.multipage != 0);
    m_radioSingle->setEnabled(true);
    m_radioMulti->setEnabled(true);
    const QSignalBlocker b5(m_comboColumns);
    m_comboColumns->setCurrentIndex(job->m_template.Int(CcsvtempleteRec::kOffCheckinColumnFilter) == 1 ? 1 : 0);
  }
  // A long job list takes a while: the status bar counts the scan job's rows meanwhile.
  std::unique_ptr<CProgressBar> progress;
  if (!m_bRecheckin) {
    progress = std::make_unique<CProgressBar>();
    progress->m_strMessage = LoadStringRes(kStrProcessing);
    progress->m_nSize = 40;
    progress->Resize();
    progress->SetRange(int(job->m_resultRows.size()));
  }
  if (jobs->GetSize() > 0) {
    m_listJobs->InsertColumn(kColSkip, LoadStringRes(kStrSkip), LVCFMT_LEFT, 60);
    m_listJobs->InsertColumn(kColName, LoadStringRes(kStrSaveName), LVCFMT_LEFT, 150);
    m_listJobs->InsertColumn(kColResult, LoadStringRes(kStrResult), LVCFMT_LEFT, 100);
    const int fields = job->m_resultRows.isEmpty() ? 0 : int(job->m_resultRows.first().size());
    if (m_comboColumns->currentIndex() == 0)
      for (int c = 2; c < fields; ++c) m_listJobs->InsertColumn(c + 1, job->m_columnTitles.value(c - 2), LVCFMT_LEFT, 100);
  }
  const int columns = m_listJobs->GetColumnCount();
  for (int j = 0; j < jobs->GetSize(); ++j) {
    tagCheckin* record = JobAt(j);
    if (progress && j % 100 == 0) progress->SetPos(record->csvRow);
    if (m_bRecheckin && record->state != JOBSTATE_RECHECKIN) continue;
    const int row = m_listJobs->InsertItem(m_listJobs->GetItemCount(), 0, RGB(255, 255, 255));
    if (XListCellRec* cell = m_listJobs->GetCellRecord(row, 0)) cell->dwItemData = quintptr(j);
    m_listJobs->SetCheckbox(row, kColSkip, !m_bRecheckin && record->state == JOBSTATE_SKIPPED ? 1 : 0);
    const QStringList cells = job->m_resultRows.value(record->csvRow);
    for (int c = 0; c < cells.size(); ++c) {
      const int column = c == 1 ? kColResult : c + 1;
      if (column < columns) m_listJobs->SetItemText(row, column, cells.at(c));
    }
    if (m_bRecheckin) {
      m_listJobs->SetItemText(row, kColResult, LoadStringRes(kStrRecheckin));
    } else if (record->state == JOBSTATE_DONE) {
      SetRowStatus(row, LoadStringRes(kStrDone), record->multipageOpen ? kImageMulti : kImageSingle);
    }
  }
  progress.reset();
  SelectRow(qMin(m_nCurrentRow, m_listJobs->GetItemCount() - 1));
  m_listJobs->setUpdatesEnabled(true);
  if (!job->LocksHeld()) return;
  OnReadingModeChanged();
  if (!m_bRecheckin) {
    m_bSplitAtFirstShow = !m_page2->IsPageInitialized();
    if (p.colorMode >= 1) SwitchOffMidtoneSplit();
  }
}

void CCheckinFormView::SwitchOffMidtoneSplit() {
  const CPageSetup2::Group& split = m_page2->m_threshold;
  for (QWidget* w : std::initializer_list<QWidget*>{split.slider, split.edit, split.defaultCheck}) w->setEnabled(false);
}

bool CCheckinFormView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_page2 && event->type() == QEvent::Show && m_bSplitAtFirstShow) {
    m_bSplitAtFirstShow = false;
    CScanParam* p = Param();
    if (p && p->colorMode >= 1) SwitchOffMidtoneSplit();
  }
  return TResizableFormView<CScanDocFormView>::eventFilter(watched, event);
}

void CCheckinFormView::OnSkipBoxClicked(int row) {
  tagCheckin* job = JobAt(JobOfRow(row));
  if (!job) return;
  if (m_listJobs->GetCheckbox(row, kColSkip) == 1) {
    if (job->state == JOBSTATE_DONE) {
      m_listJobs->SetCheckbox(row, kColSkip, 0);  // a done job cannot be skipped
      m_listJobs->UpdateSubItem(row, kColSkip);
    } else {
      job->state = JOBSTATE_SKIPPED;
    }
  } else if (job->state == JOBSTATE_SKIPPED) {
    job->state = m_bRecheckin ? JOBSTATE_RECHECKIN : JOBSTATE_NOTDONE;
  }
}

void CCheckinFormView::OnClearAllSkips() {
  CCheckinjob* jobs = Jobs();
  if (!jobs) return;
  QList<int> ticked;
  for (int row = 0; row < m_listJobs->GetItemCount(); ++row) {
    tagCheckin* job = JobAt(JobOfRow(row));
    if (m_listJobs->GetCheckbox(row, kColSkip) == 1 && job && job->state == JOBSTATE_SKIPPED) {
      m_listJobs->SetCheckbox(row, kColSkip, 0);
      m_listJobs->UpdateSubItem(row, kColSkip);
      ticked << JobOfRow(row);
    }
  }
  jobs->ClearSkipped(ticked);
}

void CCheckinFormView::OnCheckinComplete() {
  CScanPrefDoc* doc = Document();
  CCheckinjob* jobs = Jobs();
  if (!doc || !jobs) return;
  if (m_bRecheckin) {
    if (jobs->CountDoneRecheckinJobs() == 0) {
      AfxMessageBox(kStrNothingDone, MB_ICONSTOP);
      return;
    }
    jobs->CompleteRecheckin(RowJobs());
    doc->ShowCheckoutView();
    return;
  }
  bool anyDone = false;
  for (int j = 0; j < jobs->GetSize(); ++j) anyDone = anyDone || JobAt(j)->state == JOBSTATE_DONE;
  if (!anyDone) {
    AfxMessageBox(kStrNothingDone, MB_ICONSTOP);
    return;
  }
  if (theAppState().m_bEnableCheckoutView) {
    doc->ShowCheckoutView();
    return;
  }
  if (WriteCheckoutOutputs(*doc, m_progress)) doc->ShowScanjobView();
}

void CCheckinFormView::OnCheckinCancel() {
  CScanPrefDoc* doc = Document();
  CCheckinjob* jobs = Jobs();
  if (!doc || !jobs) return;
  if (!m_bRecheckin) {
    if (AfxMessageBox(kStrCancelCheckin, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return;
    // The operator gives the scanned pages up: the kept ones go too.
    jobs->EndKeeping();
    doc->ShowScanjobView();
    return;
  }
  if (AfxMessageBox(kStrCancelRecheckin, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return;
  jobs->CancelRecheckin(RowJobs());
  doc->ShowCheckoutView();
}

void CCheckinFormView::OnReadingModeChanged() {
  CScanParam* p = Param();
  if (!p) return;
  const int mode = m_comboMode->currentIndex();
  if (mode != 0) {
    if (p->outputFormat == 2) {
      AfxMessageBox(kStrNoJpegWhileCopying, MB_ICONSTOP);
      const QSignalBlocker block(m_comboMode);
      m_comboMode->setCurrentIndex(qBound(0, p->readMode, 2));
      return;
    }
    if (p->outputFormat == 3 && (p->colorMode == 2 || p->colorMode == 3)) {
      p->colorMode = 0;
      m_page2->LoadSettings();
    }
  }
  p->readMode = mode;
  m_page1->EnableControls(true);
  m_page2->EnableControls(mode != 1);
  m_page3->EnableControls(mode != 1);
  UpdateColourModeControls();
}

void CCheckinFormView::OnFormatChanged() {
  CScanParam* p = Param();
  CCheckinjob* jobs = Jobs();
  if (!p || !jobs) return;
  const int choice = m_comboFormat->currentIndex();
  const auto refuse = [&](int message) {
    if (message) AfxMessageBox(message, MB_ICONSTOP);
    const QSignalBlocker block(m_comboFormat);
    m_comboFormat->setCurrentIndex(p->outputFormat);
  };
  if (choice == 2) {
    if (p->readMode != 0) return refuse(kStrNoJpegWhileCopying);
    if (p->colorMode <= 3) return refuse(kStrJpegColour);
    if (p->multipage) return refuse(kStrJpegSingle);
  }
  if (choice == 3) {
    const bool redBlack = p->colorMode == 2 || p->colorMode == 3;
    if (p->readMode == 0 && redBlack && !theAppState().m_bXdwDecoderOk) return refuse(kStrXdwRedBlack);
    if (m_comboMode->currentIndex() != 0 && redBlack) {
      p->colorMode = 0;
      m_page2->LoadSettings();
    }
  }
  if (m_comboFormat->currentIndex() == 2) {
    // A job already read in black and white, or as a palette image, cannot become JPEG.
    for (int j = 0; j < jobs->GetSize(); ++j) {
      const tagCheckin& job = *JobAt(j);
      if (job.state != JOBSTATE_DONE) continue;
      if (!job.colorScan || CCheckinjob::HasPaletteImage(job, IsPaletteFile)) return refuse(0);
    }
  }
  p->outputFormat = m_comboFormat->currentIndex();
}

void CCheckinFormView::StoreRotationWords(const uint32_t words[5]) {
  CScanParam* p = Param();
  if (!p) return;
  for (int i = 0; i < 5; ++i) p->rotatePerSize[i] = words[i];
}

void CCheckinFormView::OnRotationChanged() {
  CScanParam* p = Param();
  if (!p) return;
  const int choice = m_comboRotation->currentIndex();
  if (choice >= 1 && choice <= 3) {
    StoreRotationWords(kUniformRotation[choice - 1]);
  } else if (choice == 0) {
    const uint32_t none[5] = {0, 0, 0, 0, 0};
    StoreRotationWords(none);
  } else {
    OnRotateBySize();
    return;
  }
  p->rotation = choice;
}

void CCheckinFormView::OnRotateBySize() {
  CScanParam* p = Param();
  if (!p) return;
  uint32_t words[5];
  for (int i = 0; i < 5; ++i) words[i] = p->rotatePerSize[i];
  if (RotateDialogHook() && RotateDialogHook()(this, words)) {
    StoreRotationWords(words);
    int choice = 4;
    if (std::all_of(words, words + 5, [](uint32_t w) { return w == 0; })) choice = 0;
    for (int code = 1; code <= 3; ++code)
      if (std::equal(words, words + 5, kUniformRotation[code - 1])) choice = code;
    const QSignalBlocker block(m_comboRotation);
    m_comboRotation->setCurrentIndex(choice);
  } else if (m_comboRotation->currentIndex() == 4 && std::all_of(p->rotatePerSize, p->rotatePerSize + 5,
                                                                  [](uint32_t w) { return w == 0; })) {
    const QSignalBlocker block(m_comboRotation);
    m_comboRotation->setCurrentIndex(0);
  }
  p->rotation = m_comboRotation->currentIndex();
}

void CCheckinFormView::SetupAnchors() {
  RemoveAllAnchors();
  // Everything under the list stays under it while the list grows downwards; the status box's
  // contents stay in it.
  for (int id : {IDC_COLUMNLABEL, IDC_COLUMNS, IDC_SINGLE, IDC_MULTI, IDC_ENDMULTI, IDC_DESKEW, IDC_DESPECKLE,
                 IDC_SPECKLE, IDC_MODE, IDC_FORMAT, IDC_ROTATION, IDC_ROTATEBYSIZE, IDC_DETAILS})
    AddAnchorById(id, BOTTOM_LEFT);
  for (int id : {IDC_DEMOSCAN, IDC_CANCEL, IDC_STATUSGROUP, IDC_STATUS, IDC_PROGRESS, IDC_PREVIEW, IDC_MESSAGE})
    AddAnchorById(id, BOTTOM_LEFT);
  for (int id : {IDC_COMPLETE, IDC_SPARE, IDC_START}) AddAnchorById(id, BOTTOM_RIGHT);
  AddAnchor(m_tabs, TOP_LEFT, BOTTOM_RIGHT);
  for (int id : {IDC_LISTGROUP, IDC_JOBLIST}) AddAnchorById(id, TOP_LEFT, m_bDetailsShown ? BOTTOM_LEFT : BOTTOM_RIGHT);
}

void CCheckinFormView::ToggleDetails() {
  m_bDetailsShown = !m_bDetailsShown;
  m_tabs->setVisible(m_bDetailsShown);
  m_btnDetails->setText(LoadStringRes(m_bDetailsShown ? kStrCloseDetails : kStrOpenDetails));
  // The list gives the panel its width while the panel shows and takes it back when hidden.
  const int width = m_tabs->width() + 8;
  for (int id : {IDC_LISTGROUP, IDC_JOBLIST}) {
    QWidget* w = GetDlgItem(Form(), id);
    w->resize(w->width() + (m_bDetailsShown ? -width : width), w->height());
  }
  SetupAnchors();
  ArrangeLayout();
}

void CCheckinFormView::UpdateColourModeControls() {
  CScanParam* p = Param();
  if (!p) return;
  m_comboRotation->setEnabled(true);
  m_btnRotateBySize->setEnabled(true);
  const bool grey = p->readMode == 0 && p->colorMode > 3;
  m_checkDespeckle->setEnabled(!grey);
  m_checkDeskew->setEnabled(!grey);
  m_comboSpeckle->setEnabled(m_checkDespeckle->isChecked() && !grey);
  if (p->outputFormat == 2 && !grey) {
    const QSignalBlocker block(m_comboFormat);
    m_comboFormat->setCurrentIndex(0);
  }
  m_page3->LoadSettings();
}

void CCheckinFormView::OnTimer100() {
  CScanPrefDoc* doc = Document();
  CScanParam* p = Param();
  if (m_bStopping || !doc || !doc->m_pScanjob || !p) return;
  if (p->multipage) m_btnEndMultipage->setEnabled(true);
  if (m_bScanningHere) {
    // The reading mode may change only while no page waits for a decision, shown or queued.
    const bool settled = m_nPendingPages == 0 && !IsPreviewShown();
    m_radioSingle->setEnabled(settled);
    m_radioMulti->setEnabled(settled);
    m_btnEndMultipage->setEnabled(settled && p->multipage);
  }
}

bool CCheckinFormView::IsPreviewShown() const {
  CPreviewDlg* dlg = Preview();
  return dlg && dlg->isVisible();
}

void CCheckinFormView::UpdateStartButton() {
  CAppState& app = theAppState();
  CScanThread* thread = CScanStartStop::ScanThread();
  const bool running = app.m_bScanning || (thread && thread->m_bRunning);
  // While the preview waits for a decision, the run is ended from the preview, not by Stop.
  if (!running || m_bScanningHere) m_btnStart->setEnabled(!IsPreviewShown() && !app.m_bDeviceBusy && !m_bStopping);
  else m_btnStart->setEnabled(false);
}

void CCheckinFormView::EnableIdleControls() {
  const bool idle = theAppState().m_bScanning == 0;
  for (QWidget* w : std::initializer_list<QWidget*>{m_listJobs, m_comboColumns, m_comboMode, m_comboFormat,
                                                    m_btnComplete, m_btnCancel})
    w->setEnabled(idle);
}

bool CCheckinFormView::AnyListedWaiting() const {
  CCheckinjob* jobs = Jobs();
  if (!jobs) return false;
  for (int j : RowJobs()) {
    const tagCheckin* job = JobAt(j);
    if (job && (job->state == JOBSTATE_NOTDONE || job->state == JOBSTATE_RECHECKIN)) return true;
  }
  return false;
}

void CCheckinFormView::ShowTargetStatus(bool withMode) {
  const tagCheckin* job = JobAt(JobOfRow(m_nCurrentRow));
  QString text = FormatStringRes(kStrTarget, job ? job->saveName : QString());
  if (withMode) {
    CScanParam* p = Param();
    const bool multi = m_bRecheckin ? (job && job->multipageOpen) : (p && p->multipage);
    text += multi ? LoadStringRes(kStrMultiPage) + QString::number(m_nPageNumber) : LoadStringRes(kStrSinglePage);
  }
  SetStatus(text);
}

void CCheckinFormView::OnStartStop() {
  if (theAppState().m_bScanning) Stop();
  else Start();
}

bool CCheckinFormView::Start() {
  CAppState& app = theAppState();
  CScanPrefDoc* doc = Document();
  CCheckinjob* jobs = Jobs();
  CScanParam* p = Param();
  if (!doc || !jobs || !p) return false;
  CScanThread* old = CScanStartStop::ScanThread();
  if (app.m_bDeviceBusy || (old && old->m_bRunning) || IsWaitingForScanThread()) return false;
  if (QWidget* focus = window()->focusWidget(); focus && isAncestorOf(focus)) m_pFocusBeforeRun = focus;
  else m_pFocusBeforeRun = nullptr;
  app.m_bScanning = 1;
  m_nPageNumber = 1;
  m_nMultipageJob = -1;
  const auto refuse = [&](int message, unsigned type, const QString& arg = QString()) {
    app.m_bScanning = 0;
    if (message) AfxMessageBox(message, type, arg);
    return false;
  };
  const quint64 space = m_freeTempSpace ? m_freeTempSpace() : GetTempFolderFreeSpace();
  if (space < kMinTempSpace) {
    AfxMessageBox(LoadStringRes(kStrTempSpace) + QStringLiteral(" ") + QDir::tempPath(), MB_ICONSTOP);
    app.m_bScanning = 0;
    return false;
  }
  if (app.m_bXdwAvailable && p->outputFormat == 3 && p->sizeMode == 2) {
    const long long rows = static_cast<long long>(std::floor(p->resolution * p->freeLength * 10.0 / 254.0)) / 16 * 16;
    if (static_cast<long long>(rows * p->scale / 100.0) > 65535) return refuse(kStrXdwTooLong, MB_ICONSTOP);
  }
  MirrorToPreview();
  m_btnStart->setEnabled(false);
  const int selected = m_listJobs->GetNextItem(-1, LVNI_SELECTED);
  if (selected >= 0) m_nCurrentRow = selected;
  QList<bool> ticked;
  for (int row = 0; row < m_listJobs->GetItemCount(); ++row) ticked << (m_listJobs->GetCheckbox(row, kColSkip) == 1);
  jobs->PrepareScanStart(RowJobs(), m_nCurrentRow, ticked, m_bRecheckin != 0);
  if (!m_bRecheckin && !AnyListedWaiting()) return refuse(kStrAllDone, MB_OK);
  int first = -1;
  for (int row = m_nCurrentRow; row < m_listJobs->GetItemCount() && first < 0; ++row) {
    const tagCheckin* job = JobAt(JobOfRow(row));
    if (!ticked.value(row) && job && (job->state == JOBSTATE_NOTDONE || job->state == JOBSTATE_RECHECKIN)) first = row;
  }
  if (first < 0) return refuse(kStrNoJobToScan, MB_ICONSTOP);
  m_nCurrentRow = first;
  SelectRow(first);
  m_btnStart->setText(LoadStringRes(kStrStopCaption));
  m_bScanningHere = 1;
  SetStatus(LoadStringRes(kStrSettingUp));
  if (old) {
    old->Delete();
    CScanStartStop::ScanThread() = nullptr;
  }
  auto* thread = new CScanThread(&app);
  thread->m_pOwnerView = m_queued.get();
  CScanStartStop::ScanThread() = thread;
  // The other views' Start buttons go now, not with their timers: a click on one of them in
  // between would stop this run.
  if (OtherStartsDisablerHook()) OtherStartsDisablerHook()();
  if (!thread->ResumeThread()) {
    app.m_bScanning = 0;
    m_bScanningHere = 0;
    return false;
  }
  QTimer::singleShot(300, this, [this] { m_btnStart->setEnabled(true); });
  EnableIdleControls();
  m_bFocusToReturn = true;
  return true;
}

void CCheckinFormView::ReturnFocusAfterRun() {
  // The end of an earlier run can be heard after the next one has started: only a run that
  // is over gives the focus back.
  if (!m_bFocusToReturn || m_bScanningHere || theAppState().m_bScanning) return;
  if (QWidget* focus = window()->focusWidget(); focus && focus != this && !isAncestorOf(focus)) {
    m_bFocusToReturn = false;
    return;
  }
  const auto usable = [this](QWidget* w) { return w && w->isEnabled() && w->isVisibleTo(this); };
  QWidget* left = m_pFocusBeforeRun;
  const bool leftIsStep = left == m_listJobs || qobject_cast<QPushButton*>(left);
  QWidget* target = !AnyListedWaiting() ? m_btnComplete : leftIsStep && usable(left) ? left : m_btnStart;
  // The start button is enabled again only once a stop is over; the stop then asks again.
  if (!usable(target)) return;
  m_bFocusToReturn = false;
  target->setFocus(Qt::OtherFocusReason);
}

void CCheckinFormView::Stop() {
  CAppState& app = theAppState();
  m_bScanningHere = 0;
  if (m_nPageNumber > 1) EndMultipage();
  SetStatus(LoadStringRes(kStrStopping));
  m_bStopping = 1;
  app.m_bScanning = 0;
  m_btnStart->setEnabled(false);
  app.m_bStopPending = 1;
  WaitForScanThreadEnd();
  app.m_bStopPending = 0;
  m_btnStart->setText(LoadStringRes(kStrStartCaption));
  SetStatus(LoadStringRes(kStrIdle));
  m_btnStart->setEnabled(true);
  m_bStopping = 0;
  if (!AnyListedWaiting()) SetStatus(LoadStringRes(kStrAllDone));
  MirrorFromPreview();
  EnableIdleControls();
  ReturnFocusAfterRun();
}

void CCheckinFormView::FinishMultipageJob(bool selectNext) {
  tagCheckin* job = JobAt(m_nMultipageJob);
  if (!job) return;
  if (!job->multipageOpen) return;
  const QStringList& pages = m_bRecheckin ? job->recheckinPages : job->collectedPages;
  const bool single = pages.size() == 1;
  job->state = JOBSTATE_DONE;
  if (single) {
    job->multipageOpen = 0;
    job->scannedFiles.append(pages.first());
    job->collectedPages.clear();
    job->recheckinPages.clear();
  }
  // Its pages were kept as they were collected, and are written the same way either way.
  const int selected = m_listJobs->GetNextItem(-1, LVNI_SELECTED);
  SetRowStatus(selected, LoadStringRes(selectNext ? kStrDone : kStrScanDone), single ? kImageSingle : kImageMulti);
  const int next = NextRow();
  if (next >= 0) m_nCurrentRow = next;
  if (!selectNext) return;
  if (next >= 0) SelectRow(next);
  else theAppState().m_bScanning = 0;
}

void CCheckinFormView::EndMultipage() {
  if (!theAppState().m_bScanning) return;
  CScanParam* p = Param();
  if (p && p->multipage) {
    m_nPageNumber = 1;
    FinishMultipageJob(true);
    m_nMultipageJob = -1;
  }
  ShowTargetStatus(true);
}

void CCheckinFormView::OnSingleMode() {
  CScanParam* p = Param();
  m_btnEndMultipage->setEnabled(false);
  if (!p || !p->multipage) return;
  if (theAppState().m_bScanning) {
    if (m_nPageNumber > 1) {
      if (AfxMessageBox(kStrEndMultiQuestion, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
        m_radioMulti->setChecked(true);
        m_btnEndMultipage->setEnabled(true);
        m_radioMulti->setFocus();
        return;
      }
      EndMultipage();
    }
    p->multipage = 0;
    m_nPageNumber = 1;
    ShowTargetStatus(true);
    return;
  }
  p->multipage = 0;
}

void CCheckinFormView::OnMultiMode() {
  CScanParam* p = Param();
  if (!p) return;
  if (p->outputFormat == 2) {
    AfxMessageBox(kStrJpegSingle, MB_ICONSTOP);
    m_radioSingle->setChecked(true);
    return;
  }
  m_btnEndMultipage->setEnabled(true);
  if (p->multipage) return;
  p->multipage = 1;
  m_nPageNumber = 1;
  if (theAppState().m_bScanning) ShowTargetStatus(true);
}

int CCheckinFormView::NextRow() const {
  CCheckinjob* jobs = Jobs();
  if (!jobs) return -1;
  const int wanted = m_bRecheckin ? JOBSTATE_RECHECKIN : JOBSTATE_NOTDONE;
  for (int row = 0; row < m_listJobs->GetItemCount(); ++row) {
    const tagCheckin* job = JobAt(JobOfRow(row));
    if (job && job->state == wanted && (!m_bRecheckin || m_listJobs->GetCheckbox(row, kColSkip) != 1)) return row;
  }
  return -1;
}

int CCheckinFormView::SkipCurrentJob() {
  CCheckinjob* jobs = Jobs();
  if (!jobs) return 0;
  const int index = m_bRecheckin ? jobs->FindScanningJob() : JobOfRow(m_nCurrentRow);
  tagCheckin* job = JobAt(index);
  // Nothing is being read: nothing to skip.
  if (!job || job->state != JOBSTATE_SCANNING) return AnyListedWaiting() ? 1 : 0;
  job->state = JOBSTATE_SKIPPED;
  if (m_bRecheckin) {
    if (!job->multipageOpen) {
      jobs->DropLastScannedFile(index);
    } else {
      // what stays keeps its record: a later start removes it
      for (const QString& page : job->recheckinPages) (void)RemoveMade(page);
      job->recheckinPages.clear();
    }
    if (CScanPrefDoc* doc = Document()) KeepCheckinPagesOf(*doc);
  }
  m_listJobs->SetItemText(m_listJobs->GetNextItem(-1, LVNI_SELECTED), kColResult, LoadStringRes(kStrSkip));
  const int next = NextRow();
  if (next >= 0) m_nCurrentRow = next;
  SelectRow(m_nCurrentRow);
  ShowTargetStatus(false);
  return next >= 0 ? 1 : 0;
}

int CCheckinFormView::CompleteCurrentJob() {
  CCheckinjob* jobs = Jobs();
  CScanParam* p = Param();
  if (!jobs || !p) return 0;
  const int index = m_bRecheckin ? jobs->FindScanningJob() : JobOfRow(m_nCurrentRow);
  tagCheckin* job = JobAt(index);
  if (!job || job->state != JOBSTATE_SCANNING) return AnyListedWaiting() ? 1 : 0;
  job->state = JOBSTATE_DONE;
  if (p->multipage) {
    ++m_nPageNumber;
    m_nMultipageJob = index;
    job->multipageOpen = 1;
    if (m_bRecheckin) {
      job->state = JOBSTATE_RECHECKIN;
      job->recheckinRequested = 1;
    } else {
      job->state = JOBSTATE_NOTDONE;
    }
  } else if (m_bRecheckin) {
    job->multipageOpen = 0;
  }
  job->colorScan = p->colorMode == 4 || p->colorMode == 5 ? 1 : 0;
  // The page is checked in: on the disk where the next start looks before the next one is read.
  if (CScanPrefDoc* doc = Document()) KeepCheckinPagesOf(*doc);
  const int selected = m_listJobs->GetNextItem(-1, LVNI_SELECTED);
  SetRowStatus(selected, LoadStringRes(p->multipage ? kStrAddingPages : kStrScanDone),
               p->multipage ? kImageMulti : kImageSingle);
  const int next = NextRow();
  if (next >= 0) {
    m_nCurrentRow = next;
    SelectRow(next);
  } else if (!m_bRecheckin) {
    m_nCurrentRow = 0;
  }
  ShowTargetStatus(true);
  return next >= 0 ? 1 : 0;
}

void CCheckinFormView::OnScanFinished() {
  CAppState& app = theAppState();
  app.m_bScanning = 0;
  m_bScanningHere = 0;
  m_btnStart->setText(LoadStringRes(kStrStartCaption));
  SetStatus(LoadStringRes(kStrIdle));
  EnableIdleControls();
  m_radioSingle->setEnabled(true);
  m_radioMulti->setEnabled(true);
  CScanParam* p = Param();
  if (p && p->multipage) {
    m_nPageNumber = 1;
    FinishMultipageJob(false);
    m_nMultipageJob = -1;
  }
  if (!AnyListedWaiting()) SetStatus(LoadStringRes(kStrAllDone));
}

void CCheckinFormView::OnControlSysMenuKL5(int wParam) {
  if (wParam == 1) {
    m_page1->EnableControls(false);
    m_page2->EnableControls(false);
    m_page3->EnableControls(false);
    return;
  }
  MirrorFromPreview();
  CScanParam* p = Param();
  const bool copyMode = p && p->readMode == 1;
  m_page1->EnableControls(true);
  m_page2->EnableControls(!copyMode);
  m_page3->EnableControls(!copyMode);
  ReturnFocusAfterRun();
}

void CCheckinFormView::OnScanJobDisplayMessage(int stringId) {
  if (stringId == kStrTargetRequest) {
    ShowTargetStatus(true);
    return;
  }
  m_staticMessage->setText(LoadStringRes(stringId));
  if (CPreviewDlg* dlg = Preview())
    if (QWidget* status = GetDlgItem(dlg, CPreviewDlg::IDC_STATUS)) status->setProperty("text", LoadStringRes(stringId));
}

CPreviewDlg* CCheckinFormView::Preview() const {
  CScanPrefDoc* doc = Document();
  return doc ? dynamic_cast<CPreviewDlg*>(doc->PreviewWindow()) : nullptr;
}

void CCheckinFormView::MirrorToPreview() {
  if (CPreviewDlg* dlg = Preview()) dlg->TakeFromView(this, ViewPages());
}

void CCheckinFormView::MirrorFromPreview() {
  if (CPreviewDlg* dlg = Preview()) dlg->HandBackToView(this, ViewPages());
}

void CCheckinFormView::HandBackFromPreview() {
  MirrorFromPreview();
  m_page1->EnableControls(false);
  m_page2->EnableControls(false);
  m_page3->EnableControls(false);
}
