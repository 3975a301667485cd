#include "scanui/scanprefview.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QTabBar>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QTabWidget>
#include <QThread>
#include <QUrl>
#include <dirent.h>

#include "controls/accessiblename.h"
#include "controls/controlid.h"
#include "controls/dropedit.h"
#include "controls/mylistctrl.h"
#include "controls/myprogressctrl.h"
#include "controls/taborder.h"
#include "platform/codepage.h"
#include "platform/filesystemname.h"
#include "platform/safefile.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scan/scanoutputformats.h"
#include "scan/scanthread.h"
#include "scan/usbkorvel.h"
#include "scanui/pagesetup1.h"
#include "scanui/pagesetup2.h"
#include "scanui/pagesetup3.h"
#include "scanui/scanprefrules.h"
#include "scanui/pageloglist.h"
#include "scanui/scanprefview_p.h"
#include "scan/scanstartstop.h"
#include "settings/appstate.h"
#include "settings/filehelpers.h"
#include "settings/scanjob.h"
#include "settings/textfile.h"


namespace {

constexpr int kMsgStartFailure = 106;
constexpr int kMsgJpegWithCopy = 2062;
constexpr int kMsgPreviewOff = 2513;
constexpr int kStrIdle = 600;
constexpr int kStrLogTab = 512;
constexpr int kStrNumber = 509;
constexpr int kStrSingleName = 510;
constexpr int kStrMultiName = 511;

}  // namespace

namespace scanprefview_detail {

Hooks& TheHooks() {
  static Hooks hooks;
  return hooks;
}

quint64 FreeBytes(const QString& folder) {
  if (TheHooks().freeSpace) return TheHooks().freeSpace(folder);
  return GetFreeDiskSpace(folder);
}

}  // namespace scanprefview_detail

using namespace scanprefview_detail;

void CScanPrefView::SetPreviewFactory(PreviewFactory factory) { TheHooks().preview = std::move(factory); }
void CScanPrefView::SetDocumentOpener(DocumentOpener opener) { TheHooks().opener = std::move(opener); }
void CScanPrefView::SetViewerLauncher(ViewerLauncher launcher) { TheHooks().viewer = std::move(launcher); }
void CScanPrefView::SetFolderOpener(FolderOpener opener) { TheHooks().folderOpener = std::move(opener); }
void CScanPrefView::SetLprSettingsDialog(LprSettingsDialog dialog) { TheHooks().lprSettings = std::move(dialog); }
void CScanPrefView::SetLprPageDialog(LprPageDialog dialog) { TheHooks().lprPage = std::move(dialog); }
void CScanPrefView::SetOtherStartsDisabler(std::function<void()> disabler) {
  TheHooks().otherStarts = std::move(disabler);
}
void CScanPrefView::SetFreeSpaceReaderForTests(std::function<quint64(const QString&)> reader) {
  TheHooks().freeSpace = std::move(reader);
}

namespace {

template <class W>
W* Place(W* widget, int id, const QRect& rect) {
  SetControlId(widget, id);
  widget->setGeometry(rect);
  return widget;
}

QLabel* Label(QWidget* parent, const char* text, const QRect& rect) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setGeometry(rect);
  return label;
}

}  // namespace

CScanPrefView::CScanPrefView(CScanPrefDoc& doc, QWidget* parent)
    : TResizableFormView<CScanDocFormView>(parent),
      m_scanLogRows(m_scanLog.m_scanLogEntries),
      m_bScanOwner(m_startStop.m_bOwnsScan),
      m_bStopping(m_startStop.m_bStopping),
      m_doc(doc),
      m_startStop(*this),
      m_queuedOwner(*this, this) {
  SetControlId(this, IDD);
  m_host = std::make_unique<CViewPageHost>(*this);
  BuildForm();
  m_editSaveFolder->m_bAccept = 1;
  setAcceptDrops(true);
  OnMessage(WM_CHANGE_FORMVIEW, [this](WPARAM, LPARAM) -> LRESULT {
    OnChangeFormView();
    return 0;
  });
  OnMessage(WM_SCANJOB_DISPLAY_MESSAGE, [this](WPARAM w, LPARAM) -> LRESULT {
    ShowStatusText(static_cast<int>(w));
    return 0;
  });
  OnMessage(WM_TERMINATE_SCAN, [this](WPARAM, LPARAM) -> LRESULT {
    OnTerminateScan();
    return 0;
  });
  OnMessage(WM_CONTROLSYSMENU_KL5, [this](WPARAM w, LPARAM) -> LRESULT {
    OnControlSysMenuKL5(static_cast<int>(w));
    return 0;
  });

  OnCommand(ID_CSV_LINK, [this] { OnCsvLink(); });
  OnCommand(ID_SAVE_DEFAULT, [this] { OnSaveDefaultSettings(); });
  OnCommand(ID_RESET_DEFAULT, [this] { OnResetDefaultSettings(); });
  for (int id : std::initializer_list<int>{ID_SAVE_DEFAULT, ID_RESET_DEFAULT, 57602, 57603, 57604})
    OnUpdateCommand(id, [](CCmdUI& ui) { ui.Enable(!theAppState().m_bScanning); });
  for (int id : std::initializer_list<int>{ID_LOG_OPEN_IMAGE, ID_LOG_OPEN_VIEWER, ID_LOG_LPR_PRINT, ID_LOG_TO_MULTIPAGE})
    OnCommand(id, [this, id] { OnCommandId(id); });
  for (int id : {57634, 57635, 57637, 57643}) {
    OnCommand(id, [this, id] { OnEditCommand(id); });
    OnUpdateCommand(id, [this, id](CCmdUI& ui) { ui.Enable(EditCommandEnabled(id)); });
  }
  NameFieldsByLabels(this);
}

CScanPrefView::~CScanPrefView() {
  // A run of this view must not outlive it: its thread calls the view and reads the document.
  EndScanThreadOf(&m_queuedOwner, theAppState());
  if (m_docAlive) {
    if (m_doc.m_pOwnerView == this) m_doc.m_pOwnerView = nullptr;
    if (m_doc.m_pLogList == m_logListAdapter.get()) m_doc.m_pLogList = nullptr;
  }
  CloseScanLogFile();
}

void CScanPrefView::BuildForm() {
  QWidget* f = Form();
  SetFormSize(QSize(900, 625));
  Label(f, "読み取り設定", QRect(10, 4, 200, 18));
  Label(f, "保存先フォルダ：", QRect(10, 24, 120, 18));
  m_editSaveFolder = Place(new CDropEdit(f), IDC_SAVEFOLDER, QRect(10, 44, 258, 22));
  m_editSaveFolder->setReadOnly(true);
  m_editSaveFolder->SetScanningFlag(&theAppState().m_bScanning);
  m_editSaveFolder->SetSaveFolderHandler([this](const QString& folder) {
    if (!m_doc.m_bCsvLink) SetSaveFolder(folder);
  });
  m_btnBrowseFolder = Place(new QPushButton(f), IDC_BROWSE, QRect(272, 44, 28, 22));
  m_btnOpenFolder = Place(new QPushButton(f), IDC_OPENFOLDER, QRect(302, 44, 28, 22));
  // Both show only an icon: their names say what they do.
  SetControlLabel(m_btnBrowseFolder, QStringLiteral("保存先フォルダを選択"));
  SetControlLabel(m_btnOpenFolder, QStringLiteral("保存先フォルダを開く"));
  Label(f, "空き容量(MB)：", QRect(10, 72, 100, 18));
  m_editFreeSpace = Place(new QLineEdit(f), IDC_FREESPACE, QRect(112, 70, 80, 22));
  m_editFreeSpace->setReadOnly(true);
  m_editFreeSpace->setAlignment(Qt::AlignRight);
  m_chkSubfolder = Place(new QCheckBox(QStringLiteral("サブフォルダに保存"), f), IDC_SUBFOLDER, QRect(200, 70, 130, 22));
  Label(f, "読み取りモード：", QRect(10, 98, 100, 18));
  m_comboReadingMode = Place(new QComboBox(f), IDC_READMODE, QRect(112, 96, 218, 22));
  for (const char* item : {"読み取りのみ", "コピーしながら読み取り(コピーと同じ設定)", "コピーしながら読み取り(コピーと異なる設定)"})
    m_comboReadingMode->addItem(QString::fromUtf8(item));
  Label(f, "出力ファイル形式：", QRect(10, 124, 100, 18));
  m_comboFormat = Place(new QComboBox(f), IDC_FORMAT, QRect(112, 122, 100, 22));
  m_chkDeskew = Place(new QCheckBox(QStringLiteral("自動傾き補正"), f), IDC_DESKEW, QRect(10, 150, 150, 22));
  m_chkDespeckle = Place(new QCheckBox(QStringLiteral("ゴミ取り"), f), IDC_DESPECKLE, QRect(10, 176, 100, 22));
  m_comboDespeckleSize = Place(new QComboBox(f), IDC_DESPECKLESIZE, QRect(112, 176, 80, 22));
  m_chkLprPrint = Place(new QCheckBox(QStringLiteral("LPRプリント"), f), IDC_LPRPRINT, QRect(10, 202, 100, 22));
  m_btnPrintSettings = Place(new QPushButton(QStringLiteral("設定..."), f), IDC_PRINTSETTINGS, QRect(112, 202, 80, 22));
  Label(f, "回転指定：", QRect(10, 230, 100, 18));
  m_comboRotation = Place(new QComboBox(f), IDC_ROTATION, QRect(112, 228, 100, 22));
  for (const char* item : {"無し", "全て 90°", "全て180°", "全て270°", "サイズ別"})
    m_comboRotation->addItem(QString::fromUtf8(item));
  m_btnRotationPerSize = Place(new QPushButton(QStringLiteral("サイズ別"), f), IDC_ROTATEPERSIZE, QRect(216, 228, 80, 22));

  Place(new QGroupBox(QStringLiteral("ファイル名リスト"), f), IDC_NAMEGROUP, QRect(4, 256, 332, 362));
  Label(f, "読み取り開始：", QRect(12, 278, 90, 18));
  m_editStartNumber = Place(new QLineEdit(f), IDC_STARTNUMBER, QRect(104, 276, 50, 22));
  Label(f, "連番最大値：", QRect(170, 278, 80, 18));
  m_editSerialMax = Place(new QLineEdit(f), IDC_SERIALMAX, QRect(252, 276, 50, 22));
  m_listFileNames = Place(new CMyListCtrl(f), IDC_NAMELIST, QRect(10, 304, 320, 240));
  Place(new QLabel(QStringLiteral("保存ファイル名："), f), IDC_SAVENAMELABEL, QRect(10, 552, 100, 18));
  m_editSaveName = Place(new QLineEdit(f), IDC_SAVENAME, QRect(112, 550, 218, 22));
  m_chkMultipage = Place(new QCheckBox(QStringLiteral("マルチページ"), f), IDC_MULTIPAGE, QRect(10, 580, 120, 22));
  m_btnCsvNames = Place(new QPushButton(QStringLiteral("CSVファイルから"), f), IDC_CSVNAMES, QRect(200, 580, 130, 26));

  Place(new QWidget(f), IDC_TABPLACE, QRect(344, 4, 550, 520))->hide();
  Place(new QGroupBox(f), IDC_PREVIEWGROUP, QRect(344, 528, 550, 90));
  m_chkPreview = Place(new QCheckBox(QStringLiteral("プレビュー"), f), IDC_PREVIEW, QRect(354, 548, 100, 22));
  m_btnStart = Place(new QPushButton(QStringLiteral("読み取り開始"), f), IDC_START, QRect(460, 544, 130, 32));
  m_startFocus.SetControl(m_btnStart);
  m_staticStatus = Place(new QLabel(QStringLiteral("読み込み準備中です"), f), IDC_STATUS, QRect(596, 546, 290, 28));
  m_staticStatus->setAlignment(Qt::AlignCenter);
  m_staticStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  m_progress = Place(new CMyProgressCtrl(f), IDC_PROGRESS, QRect(460, 586, 426, 18));
  m_btnDemoScan = Place(new QPushButton(QStringLiteral("DEMOSCAN"), f), IDC_DEMOSCAN, QRect(354, 586, 90, 22));

  connect(m_btnStart, &QAbstractButton::clicked, this, [this] { m_startStop.OnStartStopScan(); });
  connect(m_chkPreview, &QAbstractButton::clicked, this, [this] { OnPreviewClicked(); });
  connect(m_comboReadingMode, &QComboBox::activated, this, [this] { OnReadingModeChanged(); });
  connect(m_btnBrowseFolder, &QAbstractButton::clicked, this, [this] { OnBrowseSaveFolder(); });
  connect(m_btnOpenFolder, &QAbstractButton::clicked, this,
          [this] { OnOpenSaveFolder(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier); });
  connect(m_chkSubfolder, &QAbstractButton::clicked, this, [this] { OnSubfolderClicked(); });
  connect(m_comboFormat, &QComboBox::activated, this, [this] { OnFormatChanged(); });
  connect(m_chkDeskew, &QAbstractButton::clicked, this, [this] { OnDeskewClicked(); });
  connect(m_chkDespeckle, &QAbstractButton::clicked, this, [this] { OnDespeckleClicked(); });
  connect(m_comboDespeckleSize, &QComboBox::activated, this, [this] { OnDespeckleSizeChanged(); });
  connect(m_chkLprPrint, &QAbstractButton::clicked, this, [this] { OnLprPrintClicked(); });
  connect(m_btnPrintSettings, &QAbstractButton::clicked, this, [this] { OnPrintSettings(); });
  connect(m_comboRotation, &QComboBox::activated, this, [this] { OnRotationChanged(); });
  connect(m_btnRotationPerSize, &QAbstractButton::clicked, this, [this] { OnRotationPerSize(); });
  connect(m_chkMultipage, &QAbstractButton::clicked, this, [this] { OnMultipageClicked(); });
  connect(m_btnCsvNames, &QAbstractButton::clicked, this, [this] { OnNamesFromCsv(); });
  connect(m_listFileNames, &QTreeWidget::itemDoubleClicked, this, [this] { OnNameListDblClk(); });
  connect(m_listFileNames, &QTreeWidget::itemSelectionChanged, this, [this] { OnNameListItemChanged(); });
  // The name edits act when they are left (and on Enter, through OnCommandId).
  for (QLineEdit* edit : {m_editStartNumber, m_editSerialMax, m_editSaveName}) edit->installEventFilter(this);
}

bool CScanPrefView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    if (watched == m_editStartNumber) OnStartNumberKillFocus();
    else if (watched == m_editSerialMax) OnSerialMaxKillFocus();
    else if (watched == m_editSaveName) OnSaveNameKillFocus();
  } else if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Enter in a name edit runs its handler; it never reaches a default button.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (watched == m_editStartNumber) OnStartNumberKillFocus();
      else if (watched == m_editSerialMax) OnSerialMaxKillFocus();
      else if (watched == m_editSaveName) OnSaveNameEnter();
      else return TResizableFormView<CScanDocFormView>::eventFilter(watched, event);
      return true;
    }
  }
  return TResizableFormView<CScanDocFormView>::eventFilter(watched, event);
}

void CScanPrefView::showEvent(QShowEvent* event) {
  TResizableFormView<CScanDocFormView>::showEvent(event);
  if (!m_bInitialUpdateDone) OnInitialUpdate();
}

void CScanPrefView::OnInitialUpdate() {
  if (m_bInitialUpdateDone) return;
  m_bInitialUpdateDone = true;
  CAppState& app = theAppState();
  // 6.-8. The tab control with the log page and the settings pages, first: the form makes room
  // for what the pages need before the anchors are measured.
  CreatePages();
  // 1. Anchors: the lower right block follows the corner, the name list stretches downwards.
  for (int id : {IDC_STATUS, IDC_PROGRESS, IDC_START, IDC_PREVIEW, IDC_DEMOSCAN, IDC_PREVIEWGROUP})
    AddAnchorById(id, BOTTOM_RIGHT);
  for (int id : {IDC_NAMEGROUP, IDC_NAMELIST}) AddAnchorById(id, TOP_LEFT, BOTTOM_LEFT);
  for (int id : {IDC_SAVENAMELABEL, IDC_SAVENAME, IDC_MULTIPAGE, IDC_CSVNAMES}) AddAnchorById(id, BOTTOM_LEFT);
  TResizableFormView<CScanDocFormView>::OnInitialUpdate();

  // 2. This view owns the document; the demo button is not offered.
  m_doc.m_pOwnerView = this;
  m_btnDemoScan->hide();

  // 3. The preview dialog.
  m_doc.m_pPreviewDlg = nullptr;
  if (TheHooks().preview) {
    QWidget* preview = nullptr;
    try {
      preview = TheHooks().preview(*this);
    } catch (...) {
      preview = nullptr;
      app.m_bNotReady = 1;
      AfxMessageBox(kMsgStartFailure, MB_OK | MB_ICONERROR);
      if (auto* target = dynamic_cast<CCmdTarget*>(&m_doc)) {
        QMetaObject::invokeMethod(&m_doc, [target] { target->RunCommand(57602); }, Qt::QueuedConnection);
      }
      QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
      return;
    }
    if (preview) preview->hide();
  }

  // 4.-5. The name list's columns, the folder buttons' icons.
  m_listFileNames->SetExtendedStyle(m_listFileNames->GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  m_listFileNames->InsertColumn(0, LoadStringRes(kStrNumber), LVCFMT_LEFT, 65);
  m_listFileNames->InsertColumn(1, LoadStringRes(kStrSingleName), LVCFMT_LEFT, 275);
  m_listFileNames->InsertColumn(2, LoadStringRes(kStrMultiName), LVCFMT_LEFT, 275);
  m_nNameColumnWidth = 275;
  m_nMultiNameColumnWidth = 275;
  m_btnBrowseFolder->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  m_btnOpenFolder->setIcon(style()->standardIcon(QStyle::SP_DirLinkIcon));

  // 9.-13. Controls from the active settings.
  LoadControls();
  InitFileNameControls();
  OnReadingModeChanged();

  // 14. Saved scan log rows.
  RestoreScanLogRows();

  // 15. Timers and drops.
  m_bScanOwner = 0;
  m_timerControls = startTimer(500);
  m_timerFreeSpace = startTimer(1000);
  m_editSaveFolder->m_bAccept = 1;
  setAcceptDrops(true);

  // 16.
  CScanParam& p = Param();
  if (p.multipage && app.m_bSelectAllFnameInMultiPageMode) SelectRowsFrom(p.currentRow);
}

void CScanPrefView::CreatePages() {
  QWidget* place = GetDlgItem(Form(), IDC_TABPLACE);
  m_tabSettings = new QTabWidget(Form());
  SetControlId(m_tabSettings, 1);
  m_tabSettings->setGeometry(place->geometry());
  m_tabSettings->setTabPosition(QTabWidget::North);
  m_tabSettings->setTabsClosable(false);
  TakeFocusOnTabClick(m_tabSettings);
  {
    QFont bold = m_tabSettings->tabBar()->font();
    bold.setBold(true);
    m_tabSettings->setStyleSheet(QStringLiteral("QTabBar::tab:selected { font-weight: bold; }"));
  }
  auto* logPage = new CPageLogList(m_host.get(), m_tabSettings);
  logPage->InitPage();
  m_pageLogList = logPage;
  m_pLogListCtrl = logPage->m_listCtrl;
  m_tabSettings->addTab(m_pageLogList, LoadStringRes(kStrLogTab));
  m_logListAdapter = std::make_unique<CLogListAdapter>(m_pLogListCtrl);
  m_doc.m_pLogList = m_logListAdapter.get();

  m_pageSetup1 = new CPageSetup1(m_host.get(), m_tabSettings);
  m_pageSetup2 = new CPageSetup2(m_host.get(), m_tabSettings);
  m_pageSetup3 = new CPageSetup3(m_host.get(), m_tabSettings);
  m_pageSetup1->InitPage();
  m_pageSetup2->InitPage();
  m_pageSetup3->InitPage();
  m_tabSettings->addTab(m_pageSetup1, LoadStringRes(CPageSetup1::kTitleStringId));
  m_tabSettings->addTab(m_pageSetup2, LoadStringRes(514));
  m_tabSettings->addTab(m_pageSetup3, LoadStringRes(515));
  m_host->SetViewPages({m_pageSetup1, m_pageSetup2, m_pageSetup3});
  AddAnchor(m_tabSettings, TOP_LEFT, BOTTOM_RIGHT);
  m_tabSettings->show();
}

void CScanPrefView::LoadControls() {
  CAppState& app = theAppState();
  CScanParam& p = Param();
  m_editSaveName->setMaxLength(260);
  CheckButton(m_chkPreview, p.previewEachPage != 0);
  m_editSaveFolder->setText(p.OutputFolder());
  UpdateFreeSpace();
  m_startFocus.SetEnabled(true);
  ShowStatusText(kStrIdle);
  SelectComboIndex(m_comboReadingMode, p.readMode);
  CheckButton(m_chkSubfolder, p.saveToSubfolder != 0);
  CheckButton(m_chkMultipage, p.multipage != 0);
  CheckButton(m_chkLprPrint, p.lprPrint != 0);
  m_chkLprPrint->setEnabled(app.m_bEnableLprPrint != 0);
  m_btnPrintSettings->setEnabled(app.m_bEnableLprPrint != 0 && p.lprPrint != 0);
  CheckButton(m_chkDespeckle, p.despeckle != 0);

  {
    const QSignalBlocker block(m_comboDespeckleSize);
    m_comboDespeckleSize->clear();
    for (int i = 1; i <= 30; ++i) m_comboDespeckleSize->addItem(QString::asprintf("%dx%d", i, i));
  }
  SelectComboIndex(m_comboDespeckleSize, p.despeckleSize);
  m_comboDespeckleSize->setEnabled(p.despeckle != 0);
  CheckButton(m_chkDeskew, p.autoDeskew != 0);

  {
    const QSignalBlocker block(m_comboFormat);
    m_comboFormat->clear();
    for (const char* item : {"TIFF", "PDF", "JPEG"}) m_comboFormat->addItem(QString::fromLatin1(item));
    if (app.m_bXdwAvailable) m_comboFormat->addItem(QStringLiteral("XDW"));
  }
  const int format = p.outputFormat & 0xFF;
  if ((format == 3 && !app.m_bXdwAvailable) || (format == 2 && p.colorMode < 4) || format > 3) {
    SelectComboIndex(m_comboFormat, 0);
    p.outputFormat = 0;
  } else {
    SelectComboIndex(m_comboFormat, format);
  }
  SelectComboIndex(m_comboRotation, p.rotation);
}

void CScanPrefView::ShowStatusText(int stringId) {
  const QString text = LoadStringRes(stringId);
  if (m_staticStatus->text() != text) m_staticStatus->setText(text);
}

void CScanPrefView::UpdateFreeSpace() {
  const quint64 bytes = FreeBytes(Param().OutputFolder());
  if (bytes >= 1048576) {
    const quint64 mib = bytes >> 20;
    if (mib != m_lastFreeMiB || m_editFreeSpace->text().isEmpty()) {
      m_lastFreeMiB = mib;
      m_editFreeSpace->setText(FreeSpaceText(bytes));
    }
    return;
  }
  m_lastFreeMiB = ~quint64(0);
  const QString text = FreeSpaceText(bytes);
  if (m_editFreeSpace->text() != text) m_editFreeSpace->setText(text);
}

void CScanPrefView::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timerControls) OnTimer(kTimerControls);
  else if (event->timerId() == m_timerFreeSpace) OnTimer(kTimerFreeSpace);
  else TResizableFormView<CScanDocFormView>::timerEvent(event);
}

void CScanPrefView::OnTimer(int id) {
  CAppState& app = theAppState();
  if (id == kTimerFreeSpace && !m_doc.m_bCsvLink) {
    // The timer stays off while its work runs, so a slow volume does not queue ticks.
    if (m_timerFreeSpace) killTimer(m_timerFreeSpace);
    m_timerFreeSpace = 0;
    UpdateFreeSpace();
    if (!app.m_bScanning && !m_bStopping) ShowStatusText(kStrIdle);
    m_timerFreeSpace = startTimer(1000);
    return;
  }
  if (id == kTimerControls && !m_doc.m_bCsvLink) {
    const bool lpr = app.m_bEnableLprPrint != 0;
    m_chkLprPrint->setEnabled(lpr);
    m_btnPrintSettings->setEnabled(lpr && Param().lprPrint != 0);
  }
  CScanThread* thread = CScanStartStop::ScanThread();
  if (!app.m_bScanning && (!thread || !thread->m_bRunning)) {
    m_startFocus.SetEnabled(true);
  } else if (!m_bScanOwner) {
    m_startFocus.SetEnabled(false);
  } else {
    m_startFocus.SetEnabled(!IsPreviewVisible() && !app.m_bDeviceBusy);
  }
}

void CScanPrefView::EnableControlsByMode() {
  CScanParam& p = Param();
  const bool allowed = (p.colorMode >= 0 && p.colorMode <= 3) || p.readMode != 0;
  m_comboRotation->setEnabled(true);
  m_btnRotationPerSize->setEnabled(true);
  m_chkDespeckle->setEnabled(allowed);
  m_chkDeskew->setEnabled(allowed);
  m_comboDespeckleSize->setEnabled(allowed && m_chkDespeckle->isChecked());
  if ((p.outputFormat & 0xFF) == 2 && allowed) SelectComboIndex(m_comboFormat, 0);
}

void CScanPrefView::OnReadingModeChanged() {
  CScanParam& p = Param();
  const int mode = std::max(0, m_comboReadingMode->currentIndex());
  if (mode != 0) {
    if ((p.outputFormat & 0xFF) == 2) {
      AfxMessageBox(kMsgJpegWithCopy, MB_OK | MB_ICONERROR);
      SelectComboIndex(m_comboReadingMode, p.readMode);
      return;
    }
    // Copying while reading allows only the black-and-white modes.
    if (p.colorMode >= 2) {
      p.colorMode = 0;
      if (m_pageSetup2) SelectComboIndex(m_pageSetup2->m_comboColorMode, 0);
    }
  }
  p.readMode = mode;
  if (m_pageSetup1) m_pageSetup1->EnableControls(true);
  if (m_pageSetup2) m_pageSetup2->EnableControls(mode != 1);
  if (m_pageSetup3) m_pageSetup3->EnableControls(mode != 1);
  EnableControlsByMode();
}

void CScanPrefView::OnPreviewClicked() {
  CScanParam& p = Param();
  p.previewEachPage = m_chkPreview->isChecked() ? 1 : 0;
  if (QWidget* preview = m_doc.PreviewWindow()) {
    if (auto* box = GetDlgItemAs<QCheckBox>(preview, 1115)) CheckButton(box, !p.previewEachPage);
  }
  m_doc.SetModifiedFlag(true);
  if (!p.previewEachPage && theAppState().m_bScanning && (p.despeckle || p.autoDeskew))
    AfxMessageBox(kMsgPreviewOff, MB_OK);
}

// ---- File-name list ----

int CScanPrefView::NameColumn() const { return Param().multipage ? 2 : 1; }

void CScanPrefView::InitFileNameControls() {
  m_editStartNumber->setMaxLength(4);
  m_editSerialMax->setMaxLength(4);
  FillFileNameList();
  CScanParam& p = Param();
  m_editSaveName->setText(m_listFileNames->GetItemText(0, NameColumn()));
  m_editSerialMax->setText(QString::number(p.nameCount));
  m_listFileNames->SetItemState(p.currentRow, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  UpdateNameListLayout();
}

void CScanPrefView::FillFileNameList() {
  CScanParam& p = Param();
  m_editSaveName->clear();
  m_editStartNumber->setText(QString::number(p.currentRow + 1));
  const QSignalBlocker block(m_listFileNames);
  m_listFileNames->setUpdatesEnabled(false);
  m_listFileNames->DeleteAllItems();
  QList<QTreeWidgetItem*> items;
  items.reserve(p.nameCount);
  for (int i = 0; i < p.nameCount; ++i) {
    auto* item = new CListItem;
    item->setText(0, NameRowLabel(i));
    item->setText(1, i < p.fileNames.size() ? p.fileNames.at(i) : QString());
    item->setText(2, i < p.secondNames.size() ? p.secondNames.at(i) : QString());
    items << item;
  }
  m_listFileNames->addTopLevelItems(items);
  m_listFileNames->setUpdatesEnabled(true);
}

void CScanPrefView::UpdateNameListLayout() {
  CScanParam& p = Param();
  if (p.multipage) {
    m_listFileNames->ModifyStyle(LVS_SINGLESEL, 0);
    const int w = m_listFileNames->GetColumnWidth(1);
    if (w) m_nNameColumnWidth = w;
    m_listFileNames->SetColumnWidth(1, 0);
    m_listFileNames->SetColumnWidth(2, m_nMultiNameColumnWidth);
  } else {
    m_listFileNames->ModifyStyle(0, LVS_SINGLESEL);
    m_listFileNames->SetColumnWidth(1, m_nNameColumnWidth);
    const int w = m_listFileNames->GetColumnWidth(2);
    if (w) m_nMultiNameColumnWidth = w;
    m_listFileNames->SetColumnWidth(2, 0);
  }
  m_editSaveName->setText(m_listFileNames->GetItemText(p.currentRow, NameColumn()));
  SelectRowAndShow(p.currentRow);
}

void CScanPrefView::ClearNameSelection() {
  const QSignalBlocker block(m_listFileNames);
  const int count = std::min(Param().nameCount, m_listFileNames->GetItemCount());
  if (count == m_listFileNames->GetItemCount()) {
    // Every row: one change of the selection model, not one per row.
    m_listFileNames->clearSelection();
    m_listFileNames->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    return;
  }
  for (int i = 0; i < count; ++i) m_listFileNames->SetItemState(i, 0, LVIS_SELECTED | LVIS_FOCUSED);
}

void CScanPrefView::SelectRowAndShow(int row) {
  ClearNameSelection();
  const QSignalBlocker block(m_listFileNames);
  m_listFileNames->SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  m_listFileNames->EnsureVisible(row, false);
}

void CScanPrefView::SelectRowsFrom(int first) {
  ClearNameSelection();
  const QSignalBlocker block(m_listFileNames);
  const int count = std::min(Param().nameCount, m_listFileNames->GetItemCount());
  if (first < 0) first = 0;
  if (first < count) {
    const QModelIndex top = m_listFileNames->model()->index(first, 0);
    const QModelIndex bottom = m_listFileNames->model()->index(count - 1, 0);
    m_listFileNames->selectionModel()->select(QItemSelection(top, bottom),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  m_listFileNames->SetItemState(first, LVIS_FOCUSED, LVIS_FOCUSED);
  m_listFileNames->viewport()->update();
}

void CScanPrefView::OnNameListDblClk() {
  CAppState& app = theAppState();
  if (app.m_bScanning && !app.m_bPageInProgress) return;
  const int row = m_listFileNames->GetNextItem(-1, LVNI_SELECTED);
  if (row < 0) return;
  Param().currentRow = static_cast<int16_t>(row);
  m_editStartNumber->setText(QString::number(row + 1));
  OnStartNumberKillFocus();
  m_doc.SetModifiedFlag(true);
}

void CScanPrefView::OnNameListItemChanged() {
  const int selected = m_listFileNames->GetSelectedCount();
  const int first = m_listFileNames->GetNextItem(-1, LVNI_SELECTED);
  if (selected == 1 || (selected > 1 && Param().multipage))
    m_editSaveName->setText(m_listFileNames->GetItemText(first, NameColumn()));
}

bool CScanPrefView::CheckPathLengths() {
  CScanParam& p = Param();
  QStringList names;
  const int column = NameColumn();
  for (int i = 0; i < p.nameCount; ++i) names << m_listFileNames->GetItemText(i, column);
  const int row = FirstTooLongName(p.OutputFolder(), names, p.nameCount);
  if (row < 0) return true;
  SelectRowAndShow(row);
  m_listFileNames->viewport()->update();
  return false;
}

void CScanPrefView::StoreFileNames() {
  CScanParam& p = Param();
  p.fileNames.clear();
  p.secondNames.clear();
  for (int i = 0; i < p.nameCount; ++i) {
    p.fileNames << m_listFileNames->GetItemText(i, 1);
    p.secondNames << m_listFileNames->GetItemText(i, 2);
  }
}

QString CScanPrefView::SaveNameText() const { return m_editSaveName->text(); }
void CScanPrefView::SetSaveNameText(const QString& text) { m_editSaveName->setText(text); }
void CScanPrefView::SetSelectedRowFileName(const QString& name) {
  const int row = m_listFileNames->GetNextItem(-1, LVNI_SELECTED);
  if (row >= 0) m_listFileNames->SetItemText(row, 1, name);
}
QProgressBar* CScanPrefView::ProgressCtrl() const { return m_progress; }
void CScanPrefView::DisableScanStart() { m_startFocus.SetEnabled(false); }

void CScanPrefView::SetSaveFolder(const QString& folder) {
  if (!SaveFolderFitsRecord(folder)) {
    AfxMessageBox(cp932::CanCarry(folder) ? 1021 : 1001, MB_OK | MB_ICONERROR);
    m_editSaveFolder->setText(Param().OutputFolder());
    return;
  }
  ChangeSaveFolder(folder);
  UpdateFreeSpace();
}

// ---- Saved scan log rows ----

namespace {
// The names a folder holds, read in one pass; none when it cannot be listed.
std::optional<QSet<QByteArray>> FolderEntries(const QString& folder) {
  DIR* dir = ::opendir(FileSystemName(folder).constData());
  if (!dir) return std::nullopt;
  QSet<QByteArray> names;
  while (const dirent* entry = ::readdir(dir)) names.insert(QByteArray(entry->d_name));
  ::closedir(dir);
  return names;
}
}  // namespace

void CScanPrefView::RestoreScanLogRows() {
  if (m_doc.GetPathName().isEmpty()) return;
  CLFStdioFile in;
  if (!in.Open(m_doc.GetPathName() + QStringLiteral(".log"))) return;
  CScanParam& p = Param();
  const QDir folder(p.OutputFolder());
  const std::optional<QSet<QByteArray>> present = FolderEntries(p.OutputFolder());
  // The rows go in at once, with the list's redrawing suspended.
  QList<QTreeWidgetItem*> items;
  for (QByteArray bytes; in.ReadString(bytes);) {
    const std::optional<CRestoredLogRow> parsed = ParseSavedLogLine(cp932::Decode(bytes));
    if (!parsed) continue;
    auto* item = new CListItem;
    for (int c = 0; c < 7; ++c) item->setText(c, parsed->columns.at(c));
    items << item;
    scanLogList entry;
    entry.pageNumber = parsed->pageNumber;
    entry.multipage = p.multipage;
    if (parsed->usableName) {
      entry.firstPath = folder.filePath(parsed->fileName);
      entry.secondPath = entry.firstPath;
      // A name the folder does not hold is missing; the others count when they are readable
      // regular files (a pipe or a folder named like an output is not one).
      const bool usable = (!present || present->contains(QFile::encodeName(parsed->fileName))) &&
                          IsReadableRegularFile(entry.firstPath);
      entry.pageState = usable ? 0 : 4;
    } else {
      entry.pageState = 4;
    }
    m_scanLogRows.push_back(entry);
  }
  m_pLogListCtrl->setUpdatesEnabled(false);
  m_pLogListCtrl->addTopLevelItems(items);
  m_pLogListCtrl->setUpdatesEnabled(true);
}

QList<QStringList> CScanPrefView::LogRows() const { return m_logListAdapter ? m_logListAdapter->Rows() : QList<QStringList>(); }

QList<QStringList> CLogListAdapter::Rows() const {
  QList<QStringList> rows;
  if (!m_list) return rows;
  for (int r = 0; r < m_list->GetItemCount(); ++r) {
    QStringList row;
    for (int c = 0; c < 7; ++c) row << m_list->GetItemText(r, c);
    rows << row;
  }
  return rows;
}

// ---- Drops, edit commands, form view switch ----

void CScanPrefView::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CScanPrefView::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  OnDropFiles(paths);
  event->acceptProposedAction();
}

void CScanPrefView::OnDropFiles(const QStringList& paths) {
  if (m_bScanOwner && theAppState().m_bScanning) return;
  for (const QString& path : paths) {
    if (path.right(4).compare(QLatin1String(".csv"), Qt::CaseInsensitive) == 0) {
      ReadNamesFromCsv(path);
      CScanParam& p = Param();
      if (p.multipage) {
        ClearNameSelection();
        if (theAppState().m_bSelectAllFnameInMultiPageMode) SelectRowsFrom(p.currentRow);
        else SelectRowAndShow(p.currentRow);
      }
      return;
    }
    if (TheHooks().opener) TheHooks().opener(path);
  }
}

void CScanPrefView::OnEditCommand(int id) {
  auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  if (!edit) return;
  // A read-only edit (the save folder) only gives its text away: cut copies, paste and undo do
  // nothing (QLineEdit's own would change the text).
  if (edit->isReadOnly()) {
    if (id == 57634 || id == 57635) edit->copy();
    return;
  }
  switch (id) {
    case 57634: edit->copy(); break;
    case 57635: edit->cut(); break;
    case 57637: edit->paste(); break;
    case 57643: edit->undo(); break;
    default: break;
  }
}

bool CScanPrefView::EditCommandEnabled(int id) const {
  auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  if (!edit) return false;
  switch (id) {
    case 57634:
    case 57635:
      return edit->hasSelectedText();
    case 57637:
      return !edit->isReadOnly() && !QGuiApplication::clipboard()->text().isEmpty();
    case 57643:
      return !edit->isReadOnly() && edit->isModified();
    default:
      return false;
  }
}

void CScanPrefView::focusInEvent(QFocusEvent* event) {
  TResizableFormView<CScanDocFormView>::focusInEvent(event);
  if (m_tabSettings) m_tabSettings->repaint();
}

void CScanPrefView::OnChangeFormView() {
  if (m_doc.m_pScanjob) {
    m_doc.SetScanjob(nullptr);  // written back as it goes
    // The view and every page set show the document's own record again.
    LoadControls();
    InitFileNameControls();
    for (const CScanPageSet& set : {m_host->ViewPages(), m_host->PreviewPages()}) {
      if (set.page1) set.page1->LoadSettings();
      if (set.page2) set.page2->LoadSettings();
      if (set.page3) set.page3->LoadSettings();
    }
  }
  m_doc.m_pOwnerView = this;
  if (m_pageLogList) m_pageLogList->update();
}
