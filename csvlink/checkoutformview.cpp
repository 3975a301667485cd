#include "csvlink/checkoutformview.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTemporaryFile>
#include <mutex>

#include "controls/accessiblename.h"
#include "controls/browsefolder.h"
#include "controls/controlid.h"
#include "controls/dropedit.h"
#include "controls/myprogressctrl.h"
#include "controls/toolglyphs.h"
#include "controls/typedcombo.h"
#include "controls/xlistctrl.h"
#include "csvlink/csvviews.h"
#include "imagefiles/imaginghelper.h"
#include "imagefiles/tiffuty.h"
#include "platform/codepage.h"
#include "platform/madeitems.h"
#include "platform/regularfile.h"
#include "platform/safefile.h"
#include "platform/sharelock.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/appstate.h"
#include "settings/checkin.h"
#include "settings/datafolders.h"
#include "settings/filehelpers.h"
#include "settings/scanjob.h"
#include "viewer/imagefileview.h"
#include "viewer/imageframewnd.h"
#include "viewer/imgviewer.h"

namespace {
enum : int { kImageSingle = 1, kImageMulti = 2 };
enum : int { kBitmapCannotOpen = 386, kBitmapNothing = 387 };
enum : int {
  kCommandCsvLink = 32004,
  kCommandZoomFit = 32100,
  kCommandZoom100 = 32105,
  kCommandZoomIn = 33001,
  kCommandZoomOut = 33002,
  kCommandLprOff = 32856,
  kCommandLprOn = 32857,
  kCommandRecheckinOff = 32858,
  kCommandRecheckinOn = 32859,
  kCommandDeleteJob = 32860,
};
constexpr int kHostCheckout = 2;
constexpr int kMaxPathBytes = 252;
constexpr int kMaxNameBytes = 255;
constexpr int kMaxPages = 65535;
constexpr int kZoomPresets[] = {0, 10, 25, 50, 75, 100};

constexpr int kStrRecheckin = 149, kStrScanDone = 150, kStrSaveName = 147, kStrResult = 148,
              kStrChooseFolder = 160, kStrLpr = 162, kStrXdwRedBlack = 163;
constexpr int kStrPathTooLong = 1021, kStrNoEditSpace = 2003, kStrTooManyPages = 2015;
constexpr int kStrLprOff = 3520, kStrCancelCheckout = 3521, kStrNoRecheckin = 3522, kStrDeleteJob = 3533,
              kStrPageHeld = 3534, kStrOnlyPageHeld = 3535, kStrNoSpace = 3536, kStrAppendFailed = 4512;

template <class W>
W* Place(int id, const QRect& rect, W* widget) {
  SetControlId(widget, id);
  widget->setGeometry(rect);
  return widget;
}

// A number as the system's integer reading takes it: leading blanks, a sign, then digits up to
// the first other character; 0 without digits.
int LeadingNumber(const QString& text) {
  const QString t = text.trimmed();
  qsizetype i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) negative = t[i++] == u'-';
  long long value = 0;
  for (; i < t.size() && t[i].isDigit() && value < 100000000; ++i) value = value * 10 + t[i].digitValue();
  return int(negative ? -value : value);
}

struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

bool CanOpenExclusively(const QString& path) {
  if (CShareLock::IsInUse(path)) return false;
  QFile file(path);
  return OpenRegularFile(file, QIODevice::ReadOnly);
}
}  // namespace

CCheckoutFormView::CCheckoutFormView(QWidget* parent) : TResizableFormView<CScanDocFormView>(parent) {
  SetControlId(this, IDD);
  QWidget* form = Form();
  SetFormSize(QSize(900, 580));
  Place(IDC_LISTGROUP, QRect(8, 4, 440, 300), new QGroupBox(QStringLiteral("チェックインリスト"), form));
  m_listJobs = Place(IDC_JOBLIST, QRect(16, 24, 424, 272), new CXListCtrl(form));
  const auto button = [form](int id, const QString& text, const QRect& rect) {
    return Place(id, rect, new QPushButton(text, form));
  };
  button(IDC_PREVJOB, QStringLiteral("前の文書"), QRect(456, 12, 90, 26));
  button(IDC_NEXTJOB, QStringLiteral("次の文書"), QRect(552, 12, 90, 26));
  button(IDC_FIRSTPAGE, QStringLiteral("<<"), QRect(456, 48, 32, 26));
  button(IDC_PREVPAGE, QStringLiteral("<"), QRect(492, 48, 32, 26));
  m_editPage = Place(IDC_PAGE, QRect(528, 50, 50, 22), new QLineEdit(form));
  button(IDC_NEXTPAGE, QStringLiteral(">"), QRect(582, 48, 32, 26));
  button(IDC_LASTPAGE, QStringLiteral(">>"), QRect(618, 48, 32, 26));
  button(IDC_THUMBS, QStringLiteral("▤"), QRect(656, 48, 32, 26));
  button(IDC_ZOOMIN, QStringLiteral("+"), QRect(456, 84, 32, 26));
  button(IDC_ZOOMOUT, QStringLiteral("-"), QRect(492, 84, 32, 26));
  m_comboZoom = Place(IDC_ZOOM, QRect(528, 86, 90, 22), new QComboBox(form));
  m_comboZoom->setAccessibleName(QStringLiteral("表示倍率"));  // beside the zoom buttons, without a label
  button(IDC_TURNLEFT, QString::fromUtf8(toolglyph::kTurnLeft), QRect(624, 84, 32, 26));
  button(IDC_TURNRIGHT, QString::fromUtf8(toolglyph::kTurnRight), QRect(660, 84, 32, 26));
  button(IDC_TURN180, QString::fromUtf8(toolglyph::kTurn180), QRect(696, 84, 32, 26));
  button(IDC_TOPLEFT, QStringLiteral("左上"), QRect(456, 120, 50, 26));
  button(IDC_TOPRIGHT, QStringLiteral("右上"), QRect(510, 120, 50, 26));
  button(IDC_BOTTOMLEFT, QStringLiteral("左下"), QRect(564, 120, 50, 26));
  button(IDC_BOTTOMRIGHT, QStringLiteral("右下"), QRect(618, 120, 50, 26));
  m_progress = Place(IDC_PROGRESS, QRect(456, 154, 272, 14), new CMyProgressCtrl(form));
  Place(IDC_FORMATGROUP, QRect(456, 176, 130, 56), new QGroupBox(QStringLiteral("出力ファイル形式"), form));
  m_comboFormat = Place(IDC_FORMAT, QRect(464, 198, 112, 24), new QComboBox(form));
  Place(IDC_FOLDERGROUP, QRect(592, 176, 300, 56), new QGroupBox(QStringLiteral("保存先"), form));
  m_editFolder = Place(IDC_FOLDER, QRect(600, 198, 200, 22), new CDropEdit(form));
  button(IDC_BROWSE, QStringLiteral("..."), QRect(804, 196, 40, 26));
  button(IDC_OPENFOLDER, QStringLiteral("..."), QRect(848, 196, 40, 26));
  // The preview area is at least as large as the image frame's smallest size.
  Place(IDC_PREVIEWGROUP, QRect(8, 308, 884, 230), new QGroupBox(QStringLiteral("プレビュー"), form));
  Place(IDC_PLACEHOLDER, QRect(16, 328, 868, 202), new QLabel(form));
  button(IDC_CANCEL, QStringLiteral("チェックアウト中止"), QRect(8, 544, 130, 28));
  button(IDC_RECHECKIN, QStringLiteral("再度チェックイン"), QRect(632, 544, 126, 28));
  button(IDC_CHECKOUT, QStringLiteral("チェックアウト"), QRect(764, 544, 126, 28));
  Button(IDC_BROWSE)->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  Button(IDC_OPENFOLDER)->setIcon(style()->standardIcon(QStyle::SP_DirLinkIcon));

  MakeTypedBox(m_comboZoom);
  m_comboZoom->addItems({LoadStringRes(309), QStringLiteral("10%"), QStringLiteral("25%"), QStringLiteral("50%"),
                         QStringLiteral("75%"), QStringLiteral("100%")});
  m_comboZoom->installEventFilter(this);  // the box, not its edit: it gets the keys and the focus
  m_editPage->installEventFilter(this);

  const struct {
    int id, tip;
  } tips[] = {{IDC_THUMBS, 3523},  {IDC_ZOOMIN, 3524},    {IDC_ZOOMOUT, 3525},  {IDC_TURNLEFT, 3526},
              {IDC_TURNRIGHT, 3527}, {IDC_TURN180, 3528}, {IDC_FIRSTPAGE, 3529}, {IDC_PREVPAGE, 3530},
              {IDC_NEXTPAGE, 3531},  {IDC_LASTPAGE, 3532}};
  for (const auto& t : tips) SetControlLabel(Button(t.id), LoadStringRes(t.tip));
  // The two folder buttons show "..." and an icon.
  Button(IDC_BROWSE)->setAccessibleName(LoadStringRes(kStrChooseFolder));
  Button(IDC_OPENFOLDER)->setAccessibleName(QStringLiteral("保存先フォルダを開く"));
  m_editPage->setAccessibleName(QStringLiteral("ページ番号"));
  m_editFolder->setAccessibleName(QStringLiteral("保存先"));
  m_comboFormat->setAccessibleName(QStringLiteral("出力ファイル形式"));

  m_listJobs->SetExtendedStyle(m_listJobs->GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  m_listJobs->ModifyStyle(0, LVS_SINGLESEL | LVS_SHOWSELALWAYS);
  m_images.reset(NewResultImageList());
  m_listJobs->SetImageList(m_images.get(), LVSIL_SMALL);
  m_editFolder->SetScanningFlag(&theAppState().m_bScanning);
  m_editFolder->SetSaveFolderHandler([this](const QString& folder) { SetSaveFolder(folder); });
  setAcceptDrops(true);

  const auto onClick = [this](int id, auto handler) {
    connect(Button(id), &QPushButton::clicked, this, handler);
  };
  onClick(IDC_CHECKOUT, [this] { OnCheckout(); });
  onClick(IDC_CANCEL, [this] { OnCancelCheckout(); });
  onClick(IDC_RECHECKIN, [this] { OnRecheckin(); });
  onClick(IDC_PREVJOB, [this] { OnPrevJob(); });
  onClick(IDC_NEXTJOB, [this] { OnNextJob(); });
  onClick(IDC_FIRSTPAGE, [this] { OnFirstPage(); });
  onClick(IDC_PREVPAGE, [this] { OnPrevPage(); });
  onClick(IDC_NEXTPAGE, [this] { OnNextPage(); });
  onClick(IDC_LASTPAGE, [this] { OnLastPage(); });
  onClick(IDC_THUMBS, [this] { OnToggleThumbnails(); });
  onClick(IDC_ZOOMIN, [this] { OnZoomIn(); });
  onClick(IDC_ZOOMOUT, [this] { OnZoomOut(); });
  onClick(IDC_TURNLEFT, [this] { OnTurn(3); });
  onClick(IDC_TURNRIGHT, [this] { OnTurn(1); });
  onClick(IDC_TURN180, [this] { OnTurn(2); });
  onClick(IDC_TOPLEFT, [this] { OnCorner(1); });
  onClick(IDC_TOPRIGHT, [this] { OnCorner(2); });
  onClick(IDC_BOTTOMLEFT, [this] { OnCorner(3); });
  onClick(IDC_BOTTOMRIGHT, [this] { OnCorner(4); });
  onClick(IDC_BROWSE, [this] { OnBrowseFolder(); });
  onClick(IDC_OPENFOLDER, [this] {
    if (CScanParam* p = Param()) OpenFolderInFileManager(p->OutputFolder());
  });
  connect(m_comboZoom, &QComboBox::activated, this, [this](int index) { OnZoomPreset(index); });
  connect(m_comboFormat, &QComboBox::activated, this, [this] { OnFormatChanged(); });
  connect(m_editFolder, &QLineEdit::editingFinished, this, [this] {
    if (CScanParam* p = Param(); p && m_editFolder->text() != p->OutputFolder()) SetSaveFolder(m_editFolder->text());
  });
  // A change of the selection shows the newly selected row's job once; the list reports each
  // row's change on its own, so only a selection other than the one shown counts.
  connect(m_listJobs, &CListCtrl::ItemStateChanged, this, [this](int, unsigned now, unsigned old) {
    if (m_bFilling || !((now ^ old) & (LVIS_SELECTED | LVIS_FOCUSED))) return;
    if (m_listJobs->GetNextItem(-1, LVNI_SELECTED) != m_nShownRow) OnSelectionChanged();
  });
  connect(m_listJobs, &CListCtrl::ItemRClick, this, [this](int, int, QPoint at) { ShowContextMenu(at); });

  OnCommand(kCommandCsvLink, [this] { OnLeaveCsvLink(); });
  OnCommandRange(kCommandZoomFit, kCommandZoom100, [this](int id) {
    if (id == kCommandZoomFit) m_nCorner = 0;
    if (CImageFileView* view = ImageView(); view && view->HasFile()) view->SetZoom(kZoomPresets[id - kCommandZoomFit]);
  });
  OnCommand(kCommandZoomIn, [this] { OnZoomIn(); });
  OnCommand(kCommandZoomOut, [this] { OnZoomOut(); });
  OnCommandRange(kCommandLprOff, kCommandDeleteJob, [this](int id) { OnContextCommand(id); });
  // The viewer's toolbar and menu entries stay off: the view's own buttons do their work here.
  for (int id : {57602, 57603, 57604, int(IDC_ZOOMIN), int(IDC_ZOOMOUT), int(IDC_TURNLEFT), int(IDC_TURNRIGHT),
                 int(IDC_TURN180)})
    OnUpdateCommand(id, [](CCmdUI& ui) { ui.Enable(false); });
  OnMessage(WM_CHANGE_FORMVIEW, [this](WPARAM, LPARAM) -> LRESULT {
    FillList();
    return 0;
  });
  OnMessage(WM_XLISTCTRL_CHECKBOX_CLICKED, [this](WPARAM row, LPARAM column) -> LRESULT {
    OnCheckboxClicked(int(row), int(column));
    return 0;
  });
  OnMessage(WM_IMAGEFRAMEWND_CHANGEPAGE, [this](WPARAM page, LPARAM) -> LRESULT {
    m_editPage->setText(page == 0 ? QString() : QString::number(page));
    UpdatePageButtons();
    return 0;
  });
  OnMessage(WM_IMAGEFRAMEWND_CHANGEZOOM, [this](WPARAM zoom, LPARAM) -> LRESULT {
    UpdateZoomBox(int(zoom));
    return 0;
  });

  // The viewer's keys while the document is CSV-linked.
  const struct {
    QKeySequence keys;
    int command;
  } keys[] = {{QKeySequence(Qt::KeypadModifier | Qt::Key_Plus), kCommandZoomIn},
              {QKeySequence(Qt::KeypadModifier | Qt::Key_Minus), kCommandZoomOut}};
  for (const auto& k : keys) {
    auto* shortcut = new QShortcut(k.keys, this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this, command = k.command] {
      CScanPrefDoc* doc = Document();
      if (doc && doc->m_bCsvLink) RunCommand(command);
    });
  }
  NameFieldsByLabels(this);
}

CCheckoutFormView::~CCheckoutFormView() { m_listJobs->SetImageList(nullptr, LVSIL_SMALL); }

CScanPrefDoc* CCheckoutFormView::Document() const { return dynamic_cast<CScanPrefDoc*>(GetDocument()); }

CScanParam* CCheckoutFormView::Param() const {
  CScanPrefDoc* doc = Document();
  return doc ? &doc->GetActiveScanParam() : nullptr;
}

CCheckinjob* CCheckoutFormView::Jobs() const {
  CScanPrefDoc* doc = Document();
  return doc ? doc->m_pCheckinjob : nullptr;
}

tagCheckin* CCheckoutFormView::JobAt(int index) const {
  CCheckinjob* jobs = Jobs();
  return jobs && index >= 0 && index < jobs->GetSize() ? jobs->GetJob(index) : nullptr;
}

QPushButton* CCheckoutFormView::Button(int id) const { return GetDlgItemAs<QPushButton>(Form(), id); }

QProgressBar* CCheckoutFormView::ProgressCtrl() const { return m_progress; }

CImageFileView* CCheckoutFormView::ImageView() const { return m_pFrame ? m_pFrame->ImageView() : nullptr; }

int CCheckoutFormView::JobOfRow(int row) const {
  if (row < 0 || row >= m_listJobs->GetItemCount()) return -1;
  return int(m_listJobs->GetItemData(row));
}

QList<int> CCheckoutFormView::RowJobs() const {
  QList<int> jobs;
  for (int row = 0; row < m_listJobs->GetItemCount(); ++row) jobs << JobOfRow(row);
  return jobs;
}

void CCheckoutFormView::showEvent(QShowEvent* event) {
  if (!m_bInitialized) OnInitialUpdate();
  TResizableFormView<CScanDocFormView>::showEvent(event);
}

void CCheckoutFormView::dragEnterEvent(QDragEnterEvent* event) { CsvViewDragEnter(event); }
void CCheckoutFormView::dropEvent(QDropEvent* event) { CsvViewDrop(event); }

bool CCheckoutFormView::eventFilter(QObject* watched, QEvent* event) {
  const bool zoomBox = watched == m_comboZoom;
  if (!zoomBox && watched != m_editPage) return TResizableFormView<CScanDocFormView>::eventFilter(watched, event);
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) return true;
  if (zoomBox) {
    const TypingEnd end = TypingEndedBy(event);
    if (end != TypingEnd::None) ApplyTypedZoom();
    return end == TypingEnd::Enter;
  }
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      ApplyTypedPage();
      return true;
    }
  } else if (event->type() == QEvent::FocusOut) {
    ApplyTypedPage();
  }
  return false;
}

void CCheckoutFormView::SetupAnchors() {
  RemoveAllAnchors();
  for (int id : {IDC_LISTGROUP, IDC_JOBLIST}) AddAnchorById(id, TOP_LEFT, MIDDLE_RIGHT);
  // The controls right of the list follow its right edge, all together, so none runs into it.
  for (int id : {IDC_PREVJOB, IDC_NEXTJOB, IDC_PROGRESS, IDC_FORMAT, IDC_TOPLEFT, IDC_TOPRIGHT, IDC_BOTTOMLEFT,
                 IDC_BOTTOMRIGHT, IDC_FOLDER, IDC_BROWSE, IDC_OPENFOLDER, IDC_FOLDERGROUP, IDC_FORMATGROUP,
                 IDC_PREVPAGE, IDC_NEXTPAGE, IDC_FIRSTPAGE, IDC_LASTPAGE, IDC_PAGE, IDC_THUMBS, IDC_TURNLEFT,
                 IDC_TURNRIGHT, IDC_TURN180, IDC_ZOOMIN, IDC_ZOOMOUT, IDC_ZOOM})
    AddAnchorById(id, MIDDLE_RIGHT);
  AddAnchorById(IDC_CANCEL, BOTTOM_LEFT);
  for (int id : {IDC_CHECKOUT, IDC_RECHECKIN}) AddAnchorById(id, BOTTOM_RIGHT);
  for (int id : {IDC_PLACEHOLDER, IDC_PREVIEWGROUP}) AddAnchorById(id, MIDDLE_LEFT, BOTTOM_RIGHT);
}

void CCheckoutFormView::OnInitialUpdate() {
  if (m_bInitialized) return;
  m_bInitialized = true;
  SetupAnchors();
  TResizableFormView<CScanDocFormView>::OnInitialUpdate();
  m_comboZoom->setCurrentIndex(0);
  QWidget* placeholder = GetDlgItem(Form(), IDC_PLACEHOLDER);
  m_pFrame = new CImageFrameWnd(Form(), placeholder->geometry());
  SetControlId(m_pFrame, 0);
  m_pFrame->setGeometry(placeholder->geometry());
  AddAnchor(m_pFrame, MIDDLE_LEFT, BOTTOM_RIGHT);
  if (CImageFileView* view = ImageView()) {
    view->SetOwner(this);
    view->SetHostKind(kHostCheckout);
    view->SetOptionFlags(0, 0);
    view->Canvas()->SetProgressControl(m_progress);
  }
  m_pFrame->show();
  placeholder->show();
  placeholder->lower();
  m_comboZoom->lineEdit()->setMaxLength(4);
  ArrangeLayout();
}

// ---- The list -----------------------------------------------------------------------------

void CCheckoutFormView::FillList() {
  if (!m_bInitialized) OnInitialUpdate();
  CScanPrefDoc* doc = Document();
  CScanjob* scanjob = doc ? doc->m_pScanjob : nullptr;
  CCheckinjob* jobs = Jobs();
  CScanParam* p = Param();
  m_bFilling = true;
  m_listJobs->setUpdatesEnabled(false);
  m_listJobs->DeleteAllItems();
  while (m_listJobs->GetColumnCount() > 0) m_listJobs->DeleteColumn(0);
  {
    const QSignalBlocker block(m_comboFormat);
    m_comboFormat->clear();
    m_comboFormat->addItems({QStringLiteral("TIFF"), QStringLiteral("PDF"), QStringLiteral("JPEG")});
    if (theAppState().m_bXdwAvailable) m_comboFormat->addItem(QStringLiteral("XDW"));
    if (p && (p->outputFormat < 0 || p->outputFormat >= m_comboFormat->count())) p->outputFormat = 0;
    m_comboFormat->setCurrentIndex(p ? p->outputFormat : 0);
  }
  if (scanjob && jobs && jobs->GetSize() > 0) {
    m_listJobs->InsertColumn(kColRecheckin, LoadStringRes(kStrRecheckin), LVCFMT_LEFT, 100);
    m_listJobs->InsertColumn(kColLpr, LoadStringRes(kStrLpr), LVCFMT_LEFT, 80);
    m_listJobs->InsertColumn(kColSaveName, LoadStringRes(kStrSaveName), LVCFMT_LEFT, 150);
    m_listJobs->InsertColumn(kColResult, LoadStringRes(kStrResult), LVCFMT_LEFT, 100);
    const int fields = scanjob->m_resultRows.isEmpty() ? 0 : int(scanjob->m_resultRows.first().size());
    for (int c = 2; c < fields; ++c)
      m_listJobs->InsertColumn(c + 2, scanjob->m_columnTitles.value(c - 2), LVCFMT_LEFT, 100);
    const int columns = m_listJobs->GetColumnCount();
    for (int j = 0; j < jobs->GetSize(); ++j) {
      const tagCheckin* job = JobAt(j);
      if (!job || (job->state != JOBSTATE_DONE && job->state != JOBSTATE_RECHECKIN)) continue;
      const int row = m_listJobs->InsertItem(m_listJobs->GetItemCount(), 0, RGB(255, 255, 255));
      if (XListCellRec* cell = m_listJobs->GetCellRecord(row, 0)) cell->dwItemData = quintptr(j);
      m_listJobs->SetCheckbox(row, kColRecheckin, job->state == JOBSTATE_RECHECKIN ? 1 : 0);
      m_listJobs->SetCheckbox(row, kColLpr, job->printOnCheckout ? 1 : 0);
      const QStringList cells = scanjob->m_resultRows.value(job->csvRow);
      for (int c = 0; c < cells.size(); ++c)
        if (c + 2 < columns) m_listJobs->SetItemText(row, c + 2, cells.at(c));
      m_listJobs->SetItemText(row, kColResult, LoadStringRes(kStrScanDone));
      m_listJobs->SetItemImage(row, kColResult, job->multipageOpen ? kImageMulti : kImageSingle);
    }
  }
  m_bFilling = false;
  const bool any = m_listJobs->GetItemCount() > 0;
  m_nShownRow = any ? 0 : -1;
  if (any) {
    m_nCurrentRow = 0;
    m_bFilling = true;
    SelectRow(0);
    m_bFilling = false;
    ShowJob(0);
  } else {
    ShowBitmap(kBitmapNothing);
    ForgetShownFile(true);
    m_editPage->clear();
  }
  EnableListButtons(any);

  // Outputs the listed results cannot take fall back to TIFF.
  if (p && jobs) {
    const auto firstRowWhere = [&](const std::function<bool(const tagCheckin&)>& test) {
      for (int row = 0; row < m_listJobs->GetItemCount(); ++row) {
        const tagCheckin* job = JobAt(JobOfRow(row));
        if (job && m_listJobs->GetCheckbox(row, kColRecheckin) != 1 && test(*job)) return true;
      }
      return false;
    };
    const auto fallBack = [&] {
      p->outputFormat = 0;
      const QSignalBlocker block(m_comboFormat);
      m_comboFormat->setCurrentIndex(0);
    };
    if (m_comboFormat->currentIndex() == 2 && firstRowWhere([this](const tagCheckin& j) { return JobRefusesJpeg(j); })) {
      fallBack();
    } else if (m_comboFormat->currentIndex() == 3 && !theAppState().m_bXdwDecoderOk &&
               firstRowWhere([](const tagCheckin& j) { return CCheckinjob::HasPaletteImage(j, IsPaletteImageFile) != 0; })) {
      AfxMessageBox(kStrXdwRedBlack, MB_ICONSTOP);
      fallBack();
    }
  }
  m_listJobs->setUpdatesEnabled(true);
  m_editFolder->setText(scanjob && scanjob->LocksHeld() ? scanjob->GetOutputFolder() : QString());
  update();
}

bool CCheckoutFormView::JobRefusesJpeg(const tagCheckin& job) const {
  return !job.colorScan || job.multipageOpen || CCheckinjob::HasPaletteImage(job, IsPaletteImageFile);
}

void CCheckoutFormView::EnableListButtons(bool any) {
  for (int id : {IDC_CHECKOUT, IDC_RECHECKIN, IDC_PREVJOB, IDC_NEXTJOB, IDC_TURNLEFT, IDC_TURNRIGHT, IDC_TURN180,
                 IDC_ZOOMIN, IDC_ZOOMOUT, IDC_THUMBS})
    Button(id)->setEnabled(any);
  m_comboZoom->setEnabled(any);
  CImageFileView* view = ImageView();
  const bool corners = any && view && view->Zoom() != 0;
  for (int id : {IDC_TOPLEFT, IDC_TOPRIGHT, IDC_BOTTOMLEFT, IDC_BOTTOMRIGHT}) Button(id)->setEnabled(corners);
  if (!any) UpdatePageButtons();
}

void CCheckoutFormView::SelectRow(int row) {
  if (row < 0 || row >= m_listJobs->GetItemCount()) return;
  // A single-selection list drops the old row as it selects the new one.
  m_listJobs->SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  m_listJobs->EnsureVisible(row, false);
}

void CCheckoutFormView::OnSelectionChanged() {
  const int row = m_listJobs->GetNextItem(-1, LVNI_SELECTED);
  m_nShownRow = row;
  if (row < 0) {
    // The files stay: only a merged preview is ours to delete, and that goes when the view is left.
    ShowBitmap(kBitmapNothing);
    m_strShownFile.clear();
    m_editPage->clear();
    UpdatePageButtons();
    UpdateZoomBox(0);
    return;
  }
  m_nCurrentRow = row;
  CImageFileView* view = ImageView();
  const int zoom = view ? view->Zoom() : -1;
  ShowJob(row);
  if (view && view->HasFile()) {
    if (zoom >= 0) view->SetZoom(zoom);
    if (view->Zoom() != 0 && m_nCorner != 0) OnCorner(m_nCorner);
    UpdateZoomBox(view->Zoom());
  }
}

void CCheckoutFormView::OnPrevJob() {
  const int row = m_listJobs->GetNextItem(-1, LVNI_SELECTED);
  if (row < 0) return;
  SelectRow(qMax(0, row - 1));
}

void CCheckoutFormView::OnNextJob() {
  const int row = m_listJobs->GetNextItem(-1, LVNI_SELECTED);
  if (row < 0) return;
  SelectRow(qMin(m_listJobs->GetItemCount() - 1, row + 1));
}

void CCheckoutFormView::OnCheckboxClicked(int row, int column) {
  CCheckinjob* jobs = Jobs();
  const int index = JobOfRow(row);
  tagCheckin* job = JobAt(index);
  if (!jobs || !job) return;
  const bool checked = m_listJobs->GetCheckbox(row, column) == 1;
  if (column == kColRecheckin) {
    if (!checked) jobs->RequestRecheckin(index, false);
    else if (job->state == JOBSTATE_DONE) jobs->RequestRecheckin(index, true);
  } else if (column == kColLpr) {
    if (theAppState().m_bEnableLprPrint) {
      job->printOnCheckout = checked ? 1 : 0;
    } else if (checked) {
      AfxMessageBox(kStrLprOff, MB_ICONSTOP);
      m_listJobs->SetCheckbox(row, kColLpr, 0);
      m_listJobs->UpdateSubItem(row, kColLpr);
    }
  }
}

// ---- Showing a job --------------------------------------------------------------------------

void CCheckoutFormView::FreeViewerPage() {
  CImageFileView* view = ImageView();
  if (!view) return;
  {
    // The canvas may be painting the page meanwhile.
    std::lock_guard lock(view->Canvas()->Lock());
    view->Canvas()->FreePage();
  }
  view->ResetFile();
}

void CCheckoutFormView::ShowBitmap(int id) {
  FreeViewerPage();
  if (CImageFileView* view = ImageView()) view->ShowBitmapResource(id);
  m_nShownBitmap = id;
}

void CCheckoutFormView::ForgetShownFile(bool deleteFile) {
  // what stays keeps its record: a later start removes it
  if (deleteFile && !m_strShownFile.isEmpty()) (void)RemoveMade(m_strShownFile);
  m_strShownFile.clear();
}

void CCheckoutFormView::ShowJob(int row) {
  tagCheckin* job = JobAt(JobOfRow(row));
  CImageFileView* view = ImageView();
  if (!job || !view) return;
  QString file = job->GetLastScannedFile();
  if (job->multipageOpen) {
    if (job->previewFile.isEmpty() && !job->collectedPages.isEmpty()) {
      // Kept whether or not the merge worked, so a refused merge is not asked again.
      bool merged = false;
      job->previewFile = MergeCollectedPages(*job, &merged);
      if (merged) job->mergedFile = job->previewFile;
    }
    file = job->previewFile;
  }
  if (file == m_strShownFile && m_nShownBitmap == 0) return;
  WaitCursor wait;
  FreeViewerPage();
  view->Canvas()->SetProgressControl(m_progress);
  view->SetHostKind(kHostCheckout);
  const bool loaded = QFileInfo(file).isFile() && view->OpenImageFile(QFileInfo(file).fileName(), file);
  if (loaded) {
    m_nShownBitmap = 0;
  } else {
    ShowBitmap(kBitmapCannotOpen);
  }
  m_strShownFile = file;
  m_editPage->setText(loaded ? QStringLiteral("1") : QString());
  UpdatePageButtons();
  UpdateZoomBox(view->Zoom());
}

QString CCheckoutFormView::MergeCollectedPages(const tagCheckin& job, bool* merged) {
  *merged = false;
  const QFileInfo first(job.collectedPages.first());
  QTemporaryFile claim(GetTempWorkDirectory() + first.completeBaseName() + QStringLiteral("multi.XXXXXX.") +
                       first.suffix());
  claim.setAutoRemove(false);
  if (!claim.open()) return QString();
  const QString target = claim.fileName();
  bool empty = true;
  const auto giveUp = [&] {
    claim.close();
    (void)RemoveMade(target);  // what stays keeps its record: a later start removes it
    return target;
  };
  for (const QString& page : job.collectedPages) {
    if (!CanOpenExclusively(page)) {
      const int question = job.collectedPages.size() == 1 ? kStrOnlyPageHeld : kStrPageHeld;
      if (AfxMessageBox(LoadStringRes(question) + page, MB_YESNO | MB_ICONQUESTION) != IDYES) return giveUp();
      continue;
    }
    const quint64 size = quint64(QFileInfo(page).size());
    if (GetFreeDiskSpace(target) < 2 * size) {
      AfxMessageBox(kStrNoSpace, MB_ICONSTOP);
      return giveUp();
    }
    if (GetTempFolderFreeSpace() < 2 * size) {
      AfxMessageBox(kStrNoEditSpace, MB_ICONSTOP);
      return giveUp();
    }
    const int pages = CTIFFUty::GetPageCount(page) + (empty ? 0 : CTIFFUty::GetPageCount(target));
    if (pages > kMaxPages) {
      AfxMessageBox(kStrTooManyPages);
      return giveUp();
    }
    bool appended;
    if (empty) {
      // The first page's bytes take the claimed name only once they are all there, so a page
      // that fails leaves the claim empty for the next one; a page is streamed, never held whole.
      claim.close();
      appended = CopyFile(page, target, PublishHow::Replace, PublishDurability::Scratch);
    } else {
      appended = AppendImageFileAsPage(target, page) == 1;
    }
    if (!appended) {
      if (AfxMessageBox(LoadStringRes(kStrAppendFailed) + page, MB_YESNO | MB_ICONQUESTION) != IDYES) return giveUp();
      continue;
    }
    empty = false;
  }
  claim.close();
  *merged = true;
  return target;
}

// ---- Pages, zoom, corners, turns ------------------------------------------------------------

void CCheckoutFormView::UpdatePageButtons() {
  CImageFileView* view = ImageView();
  const bool pages = view && view->HasFile() && !m_strShownFile.isEmpty() && view->PageCount() >= 2;
  const int page = view ? view->CurrentPage() : 0;
  Button(IDC_FIRSTPAGE)->setEnabled(pages && page > 1);
  Button(IDC_PREVPAGE)->setEnabled(pages && page > 1);
  Button(IDC_NEXTPAGE)->setEnabled(pages && page < view->PageCount());
  Button(IDC_LASTPAGE)->setEnabled(pages && page < view->PageCount());
  m_editPage->setEnabled(pages);
}

void CCheckoutFormView::OnFirstPage() {
  CImageFileView* view = ImageView();
  if (!view || view->CurrentPage() == 1 || view->PageCount() < 1) return;
  view->GoToPage(1);
}

void CCheckoutFormView::OnPrevPage() {
  CImageFileView* view = ImageView();
  if (view && view->CurrentPage() > 1) view->GoToPage(view->CurrentPage() - 1);
}

void CCheckoutFormView::OnNextPage() {
  CImageFileView* view = ImageView();
  if (view && view->CurrentPage() < view->PageCount()) view->GoToPage(view->CurrentPage() + 1);
}

void CCheckoutFormView::OnLastPage() {
  CImageFileView* view = ImageView();
  if (!view || view->CurrentPage() >= view->PageCount()) return;
  view->GoToPage(view->PageCount());
}

void CCheckoutFormView::ApplyTypedPage() {
  CImageFileView* view = ImageView();
  if (!view || !view->HasFile() || view->PageCount() < 1) return;
  const int page = qBound(1, LeadingNumber(m_editPage->text()), view->PageCount());
  if (page != view->CurrentPage()) view->GoToPage(page);
  m_editPage->setText(QString::number(view->CurrentPage()));
}

void CCheckoutFormView::UpdateZoomBox(int zoom) {
  CImageFileView* view = ImageView();
  const bool file = view && view->HasFile() && !m_strShownFile.isEmpty();
  ShowInTypedBox(m_comboZoom, file && zoom > 0 ? QStringLiteral("%1%").arg(zoom) : m_comboZoom->itemText(0));
  m_comboZoom->setEnabled(file);
  Button(IDC_ZOOMIN)->setEnabled(file && zoom < 100);
  Button(IDC_ZOOMOUT)->setEnabled(file && zoom != 0);
  for (int id : {IDC_TOPLEFT, IDC_TOPRIGHT, IDC_BOTTOMLEFT, IDC_BOTTOMRIGHT}) Button(id)->setEnabled(file && zoom != 0);
}

void CCheckoutFormView::OnZoomIn() {
  CImageFileView* view = ImageView();
  if (!view) return;
  if (view->HasFile() && view->ZoomEnabled() && view->Zoom() < 100) view->ZoomIn();
  UpdateZoomBox(view->Zoom());
}

void CCheckoutFormView::OnZoomOut() {
  CImageFileView* view = ImageView();
  if (!view) return;
  if (view->CanZoomOut()) view->ZoomOut();
  UpdateZoomBox(view->Zoom());
}

void CCheckoutFormView::ApplyTypedZoom() {
  CImageFileView* view = ImageView();
  if (!view || !view->HasFile()) return;
  const int zoom = qBound(0, LeadingNumber(m_comboZoom->currentText()), 100);
  view->SetZoom(zoom);
  UpdateZoomBox(view->Zoom());
}

void CCheckoutFormView::OnZoomPreset(int index) {
  CImageFileView* view = ImageView();
  if (!view || index < 0 || index >= int(std::size(kZoomPresets))) return;
  if (view->HasFile()) view->SetZoom(kZoomPresets[index]);
  UpdateZoomBox(view->Zoom());
  m_comboZoom->setFocus();
}

void CCheckoutFormView::OnCorner(int corner) {
  m_nCorner = corner;
  CImageFileView* view = ImageView();
  if (view && view->HasFile() && view->Zoom() != 0) view->ScrollToCorner(corner);
}

void CCheckoutFormView::OnTurn(int quarters) {
  CImageFileView* view = ImageView();
  if (!view || !view->HasFile() || view->TurnInProgress()) return;
  view->ApplyTurnCode(quarters, true);
}

void CCheckoutFormView::OnToggleThumbnails() {
  if (m_pFrame) m_pFrame->Core().ShowThumbnails(!m_pFrame->Core().m_bThumbnailsShown);
}

// ---- Format and folder ------------------------------------------------------------------------

void CCheckoutFormView::OnFormatChanged() {
  CScanParam* p = Param();
  if (!p) return;
  const int choice = m_comboFormat->currentIndex();
  for (int row = 0; row < m_listJobs->GetItemCount() && (choice == 2 || choice == 3); ++row) {
    const tagCheckin* job = JobAt(JobOfRow(row));
    if (!job || m_listJobs->GetCheckbox(row, kColRecheckin) == 1) continue;
    const bool refused = choice == 2 ? JobRefusesJpeg(*job)
                                     : !theAppState().m_bXdwDecoderOk &&
                                           CCheckinjob::HasPaletteImage(*job, IsPaletteImageFile);
    if (refused) {
      const QSignalBlocker block(m_comboFormat);
      m_comboFormat->setCurrentIndex(p->outputFormat);
      return;
    }
  }
  p->outputFormat = choice;
}

int CCheckoutFormView::CheckJobPathLengths(const CCheckinjob& jobs, const QString& folder, const QString& extension) {
  const qsizetype folderBytes = cp932::ByteLength(folder);
  for (int j = 0; j < jobs.GetSize(); ++j) {
    const tagCheckin* job = jobs.GetJob(j);
    if (!job || (job->state != JOBSTATE_DONE && job->state != JOBSTATE_RECHECKIN)) continue;
    if (folderBytes + 1 + cp932::ByteLength(job->saveName) > kMaxPathBytes) return 0;
    if ((job->saveName + extension).toUtf8().size() > kMaxNameBytes) return 0;
  }
  return 1;
}

bool CCheckoutFormView::SetSaveFolder(const QString& folder) {
  CScanParam* p = Param();
  CCheckinjob* jobs = Jobs();
  if (!p) return false;
  if (!p->SetOutputFolder(folder)) {
    AfxMessageBox(kStrPathTooLong, MB_ICONSTOP);
    m_editFolder->setText(p->OutputFolder());
    return false;
  }
  m_editFolder->setText(folder);
  if (jobs && !CheckJobPathLengths(*jobs, folder, p->GetExtension())) AfxMessageBox(kStrPathTooLong, MB_ICONSTOP);
  // A start after an end before the check-out writes the kept pages where the operator chose.
  if (CScanPrefDoc* doc = Document()) KeepCheckinPagesOf(*doc);
  return true;
}

void CCheckoutFormView::OnBrowseFolder() {
  CScanParam* p = Param();
  if (!p) return;
  const QString folder = BrowseFolder(this, LoadStringRes(kStrChooseFolder), p->OutputFolder());
  if (folder.isEmpty() || CheckChosenSaveFolder(folder) != 0) return;
  SetSaveFolder(folder);
}

// ---- Leaving ----------------------------------------------------------------------------------

void CCheckoutFormView::DeletePreviewFiles() {
  CCheckinjob* jobs = Jobs();
  if (!jobs) return;
  for (int j = 0; j < jobs->GetSize(); ++j) {
    tagCheckin* job = JobAt(j);
    if (!job || job->previewFile.isEmpty()) continue;
    if (job->previewFile == m_strShownFile) m_strShownFile.clear();
    (void)RemoveMade(job->previewFile);  // what stays keeps its record: a later start removes it
    if (job->mergedFile == job->previewFile) job->mergedFile.clear();
    job->previewFile.clear();
  }
}

void CCheckoutFormView::OnCheckout() {
  CScanPrefDoc* doc = Document();
  CScanParam* p = Param();
  CCheckinjob* jobs = Jobs();
  if (!doc || !p || !jobs) return;
  // The folder is the one the box shows, whether or not the box has been left since it was typed.
  const QString folder = m_editFolder->text();
  if (folder != p->OutputFolder() && !p->SetOutputFolder(folder)) {
    AfxMessageBox(kStrPathTooLong, MB_ICONSTOP);
    m_editFolder->setText(p->OutputFolder());
    return;
  }
  if (!CheckJobPathLengths(*jobs, folder, p->GetExtension())) {
    AfxMessageBox(kStrPathTooLong, MB_ICONSTOP);
    return;
  }
  {
    WaitCursor wait;
    DeletePreviewFiles();
    ShowBitmap(kBitmapNothing);
  }
  if (!WriteCheckoutOutputs(*doc, m_progress)) return;
  doc->m_bCsvLink = 1;
  doc->ShowScanjobView();
  ForgetShownFile(true);
}

void CCheckoutFormView::OnCancelCheckout() {
  CScanPrefDoc* doc = Document();
  if (!doc) return;
  if (AfxMessageBox(kStrCancelCheckout, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return;
  // The operator gives the check-in's results up: the kept pages go too.
  if (CCheckinjob* jobs = Jobs()) jobs->EndKeeping();
  DeletePreviewFiles();
  ShowBitmap(kBitmapNothing);
  doc->m_bCsvLink = 1;
  doc->ShowScanjobView();
  ForgetShownFile(true);
}

void CCheckoutFormView::OnLeaveCsvLink() {
  CScanPrefDoc* doc = Document();
  if (!doc) return;
  if (!LeaveCsvLinkage(*doc)) return;
  DeletePreviewFiles();
  ShowBitmap(kBitmapNothing);
}

void CCheckoutFormView::OnRecheckin() {
  CScanPrefDoc* doc = Document();
  CCheckinjob* jobs = Jobs();
  if (!doc || !jobs) return;
  bool any = false;
  for (int j = 0; j < jobs->GetSize(); ++j) any = any || JobAt(j)->state == JOBSTATE_RECHECKIN;
  if (!any) {
    AfxMessageBox(kStrNoRecheckin, MB_ICONSTOP);
    return;
  }
  DeletePreviewFiles();
  ShowBitmap(kBitmapNothing);
  doc->ShowCheckinViewForRescan();
  ForgetShownFile(false);
}

// ---- Context menu -----------------------------------------------------------------------------

void CCheckoutFormView::ShowContextMenu(const QPoint& globalPos) {
  QMenu menu(this);
  SetControlId(&menu, 374);
  const auto item = [&menu](const char* text, int id) {
    QAction* action = menu.addAction(QString::fromUtf8(text));
    action->setData(id);
    return action;
  };
  const bool lpr = theAppState().m_bEnableLprPrint != 0;
  item("すべてのLPRプリントをオフ", kCommandLprOff)->setEnabled(lpr);
  item("すべてのLPRプリントをオン", kCommandLprOn)->setEnabled(lpr);
  menu.addSeparator();
  item("すべての再度チェックインをオフ", kCommandRecheckinOff);
  item("すべての再度チェックインをオン", kCommandRecheckinOn);
  menu.addSeparator();
  item("ジョブを削除", kCommandDeleteJob)->setEnabled(m_listJobs->GetNextItem(-1, LVNI_SELECTED) >= 0);
  if (QAction* chosen = menu.exec(globalPos)) OnContextCommand(chosen->data().toInt());
}

void CCheckoutFormView::OnContextCommand(int id) {
  CCheckinjob* jobs = Jobs();
  if (!jobs) return;
  if (id == kCommandDeleteJob) {
    const int row = m_listJobs->GetNextItem(-1, LVNI_SELECTED);
    const int index = JobOfRow(row);
    if (index < 0) return;
    if (AfxMessageBox(kStrDeleteJob, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return;
    // The viewer lets go of the job's file before it is deleted.
    ShowBitmap(kBitmapNothing);
    ForgetShownFile(false);
    jobs->DeleteJob(index);
    FillList();
    return;
  }
  const bool lprColumn = id == kCommandLprOff || id == kCommandLprOn;
  const int column = lprColumn ? kColLpr : kColRecheckin;
  const int wanted = id == kCommandLprOn || id == kCommandRecheckinOn ? 1 : 0;
  for (int row = 0; row < m_listJobs->GetItemCount(); ++row) {
    const int index = JobOfRow(row);
    tagCheckin* job = JobAt(index);
    if (!job || m_listJobs->GetCheckbox(row, column) == wanted) continue;
    if (lprColumn) job->printOnCheckout = wanted;
    else jobs->RequestRecheckin(index, wanted == 1);
    m_listJobs->SetCheckbox(row, column, wanted);
    m_listJobs->UpdateSubItem(row, column);
  }
}
