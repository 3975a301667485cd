#include "csvlink/scanjobformview.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <memory>

#include "controls/accessiblename.h"
#include "controls/browsefolder.h"
#include "controls/combolistctrl.h"
#include "controls/controlid.h"
#include "controls/dropedit.h"
#include "csvlink/csvviews.h"
#include "csvlink/selectjobdlg.h"
#include "platform/codepage.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scan/joboutput.h"
#include "settings/appstate.h"
#include "settings/filenames.h"
#include "settings/scanjob.h"

namespace {
enum : int {
  IDC_JOBLIST = 1005,
  IDC_SAVEFOLDER = 1012,
  IDC_OPENFOLDER = 1023,
  IDC_COLUMNFILTER = 1054,
  IDC_ROWFILTER = 1053,
  IDC_JOBTITLE = 1052,
  IDC_RESULTFILE = 1010,
  IDC_BROWSEFOLDER = 1003,
  IDC_SELECTJOB = 1035,
  IDC_LEAVE = 1004,
  IDC_STARTCHECKIN = 1025,
  IDC_LISTGROUP = 2001,
  IDC_FOLDERLABEL = 1030,
  IDC_ROWLABEL = 1047,
  IDC_COLUMNLABEL = 1049,
};
constexpr int kCommandCsvLink = 32004;
constexpr int kCommandFileClose = 57602;
constexpr int kCommandFileSave = 57603;
constexpr int kCommandFileSaveAs = 57604;
constexpr int kStringSaveName = 147;
constexpr int kStringResult = 148;
constexpr int kStringDone = 151;
constexpr int kStringNotDone = 153;
constexpr int kStringMarkedDone = 158;
constexpr int kStringChooseFolder = 160;
constexpr int kStringPathTooLong = 1021;
constexpr int kStringNoSet = 3537;
constexpr int kStringNoFolder = 3538;
constexpr int kStringBadFolder = 3539;
constexpr int kStringNoOpenJob = 3540;
constexpr int kMaxPathBytes = 252;
constexpr int kMaxNameBytes = 255;

CScanjobFormView::JobChooser& Chooser() {
  static CScanjobFormView::JobChooser chooser;
  return chooser;
}

template <class W>
W* Place(QWidget* form, int id, const QRect& rect, W* widget) {
  SetControlId(widget, id);
  widget->setGeometry(rect);
  (void)form;
  return widget;
}

QLabel* Label(QWidget* form, int id, const QString& text, const QRect& rect) {
  return Place(form, id, rect, new QLabel(text, form));
}

QPushButton* Button(QWidget* form, int id, const QString& text, const QRect& rect) {
  return Place(form, id, rect, new QPushButton(text, form));
}

QString StatusFilterText(int filter) {
  switch (filter) {
    case 1: return LoadStringRes(kStringNotDone);
    case 2: return LoadStringRes(kStringDone);
    case 3: return LoadStringRes(kStringMarkedDone);
    default: return QString();
  }
}
}  // namespace

CScanjobFormView::CScanjobFormView(QWidget* parent) : TResizableFormView<CScanDocFormView>(parent) {
  QWidget* form = Form();
  SetFormSize(QSize(620, 440));
  auto* setGroup = new QGroupBox(QStringLiteral("スキャン進捗情報ファイル"), form);
  setGroup->setGeometry(8, 4, 604, 52);
  m_editJobTitle = Place(form, IDC_JOBTITLE, QRect(16, 24, 540, 22), new QLineEdit(form));
  m_btnSelectJob = Button(form, IDC_SELECTJOB, QStringLiteral("..."), QRect(562, 24, 40, 22));
  m_checkResultFile = Place(form, IDC_RESULTFILE, QRect(16, 60, 300, 20),
                            new QCheckBox(QStringLiteral("スキャン結果情報ファイルを生成"), form));
  auto* filterGroup = new QGroupBox(QStringLiteral("スキャン進捗表示フィルタ"), form);
  filterGroup->setGeometry(8, 84, 604, 50);
  Label(form, IDC_ROWLABEL, QStringLiteral("行表示"), QRect(16, 106, 50, 20));
  m_comboRowFilter = Place(form, IDC_ROWFILTER, QRect(70, 104, 160, 22), new QComboBox(form));
  m_comboRowFilter->addItems({QStringLiteral("すべて"), QStringLiteral("未実施"), QStringLiteral("完了"),
                              QStringLiteral("未実施完了")});
  Label(form, IDC_COLUMNLABEL, QStringLiteral("列表示"), QRect(250, 106, 50, 20));
  m_comboColumnFilter = Place(form, IDC_COLUMNFILTER, QRect(304, 104, 200, 22), new QComboBox(form));
  m_comboColumnFilter->addItems({QStringLiteral("すべて"), QStringLiteral("保存名とスキャン結果")});
  auto* listGroup = Place(form, IDC_LISTGROUP, QRect(8, 138, 604, 226),
                          new QGroupBox(QStringLiteral("スキャン進捗情報ファイルの内容"), form));
  (void)listGroup;
  m_listJobs = Place(form, IDC_JOBLIST, QRect(16, 158, 588, 198), new CComboListCtrl(form));
  Label(form, IDC_FOLDERLABEL, QStringLiteral("保存先"), QRect(8, 374, 50, 20));
  m_editSaveFolder = Place(form, IDC_SAVEFOLDER, QRect(60, 372, 400, 22), new CDropEdit(form));
  m_btnBrowseFolder = Button(form, IDC_BROWSEFOLDER, QStringLiteral("..."), QRect(464, 372, 40, 22));
  m_btnOpenFolder = Button(form, IDC_OPENFOLDER, QStringLiteral("..."), QRect(508, 372, 40, 22));
  Button(form, IDC_LEAVE, QStringLiteral("CSV連携中止"), QRect(8, 404, 120, 28));
  Button(form, IDC_STARTCHECKIN, QStringLiteral("チェックイン開始"), QRect(492, 404, 120, 28));
  m_btnSelectJob->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
  m_btnBrowseFolder->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
  m_btnOpenFolder->setIcon(style()->standardIcon(QStyle::SP_DirLinkIcon));
  // The three show "..." beside their icons: their names say what they do.
  SetControlLabel(m_btnSelectJob, QStringLiteral("スキャン進捗情報ファイルの選択"));
  SetControlLabel(m_btnBrowseFolder, QStringLiteral("保存先フォルダを選択"));
  SetControlLabel(m_btnOpenFolder, QStringLiteral("保存先フォルダを開く"));
  m_editJobTitle->setEnabled(false);
  m_checkResultFile->setEnabled(false);
  m_listJobs->ModifyStyle(0, LVS_EDITLABELS | LVS_SINGLESEL | LVS_SHOWSELALWAYS);
  m_listJobs->SetExtendedStyle(m_listJobs->GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  m_editSaveFolder->SetScanningFlag(&theAppState().m_bScanning);
  m_editSaveFolder->SetSaveFolderHandler([this](const QString& folder) { SetSaveFolder(folder); });
  setAcceptDrops(true);

  connect(m_btnSelectJob, &QPushButton::clicked, this, [this] { OnSelectJob(); });
  connect(m_btnBrowseFolder, &QPushButton::clicked, this, [this] { OnBrowseFolder(); });
  connect(m_btnOpenFolder, &QPushButton::clicked, this, [this] {
    if (CScanPrefDoc* doc = Doc()) OpenFolderInFileManager(doc->GetActiveScanParam().OutputFolder());
  });
  connect(GetDlgItemAs<QPushButton>(form, IDC_STARTCHECKIN), &QPushButton::clicked, this, [this] { OnStartCheckin(); });
  connect(GetDlgItemAs<QPushButton>(form, IDC_LEAVE), &QPushButton::clicked, this, [this] {
    if (CScanPrefDoc* doc = Doc()) LeaveCsvLinkage(*doc);
  });
  connect(m_comboRowFilter, &QComboBox::activated, this, [this] { OnRowFilterChanged(); });
  connect(m_comboColumnFilter, &QComboBox::activated, this, [this] { OnColumnFilterChanged(); });

  OnCommand(kCommandCsvLink, [this] {
    if (CScanPrefDoc* doc = Doc()) LeaveCsvLinkage(*doc);
  });
  for (int id : {kCommandFileClose, kCommandFileSave, kCommandFileSaveAs})
    OnUpdateCommand(id, [](CCmdUI& ui) { ui.Enable(false); });
  OnMessage(WM_CHANGE_FORMVIEW, [this](WPARAM, LPARAM) -> LRESULT {
    RefreshJobList();
    return 0;
  });
  OnMessage(WM_COMBOLIST_SETITEMS, [this](WPARAM column, LPARAM choices) -> LRESULT {
    return OnQueryComboChoices(int(column), reinterpret_cast<QStringList*>(choices));
  });
  OnMessage(WM_COMBOLIST_ENDEDIT, [this](WPARAM id, LPARAM info) -> LRESULT {
    return OnCellEdited(int(id), reinterpret_cast<const LVDISPINFO*>(info));
  });
  NameFieldsByLabels(this);
}

CScanjobFormView::~CScanjobFormView() = default;

void CScanjobFormView::SetJobChooser(JobChooser chooser) { Chooser() = std::move(chooser); }

CScanPrefDoc* CScanjobFormView::Doc() const { return dynamic_cast<CScanPrefDoc*>(GetDocument()); }

CScanjob* CScanjobFormView::LoadedJob() const {
  CScanPrefDoc* doc = Doc();
  return doc && doc->m_pScanjob && doc->m_pScanjob->LocksHeld() ? doc->m_pScanjob : nullptr;
}

void CScanjobFormView::showEvent(QShowEvent* event) {
  if (!m_bInitialized) OnInitialUpdate();
  TResizableFormView<CScanDocFormView>::showEvent(event);
}

void CScanjobFormView::dragEnterEvent(QDragEnterEvent* event) { CsvViewDragEnter(event); }
void CScanjobFormView::dropEvent(QDropEvent* event) { CsvViewDrop(event); }

void CScanjobFormView::OnInitialUpdate() {
  if (m_bInitialized) return;
  m_bInitialized = true;
  AddAnchorById(IDC_LISTGROUP, TOP_LEFT, BOTTOM_RIGHT);
  AddAnchorById(IDC_JOBLIST, TOP_LEFT, BOTTOM_RIGHT);
  AddAnchorById(IDC_FOLDERLABEL, BOTTOM_LEFT);
  AddAnchorById(IDC_LEAVE, BOTTOM_LEFT);
  AddAnchorById(IDC_SAVEFOLDER, BOTTOM_LEFT, BOTTOM_RIGHT);
  AddAnchorById(IDC_BROWSEFOLDER, BOTTOM_RIGHT);
  AddAnchorById(IDC_OPENFOLDER, BOTTOM_RIGHT);
  AddAnchorById(IDC_STARTCHECKIN, BOTTOM_RIGHT);
  TResizableFormView<CScanDocFormView>::OnInitialUpdate();
  RefreshJobList();
}

void CScanjobFormView::EnableSetControls(bool enable) {
  for (int id : {IDC_SAVEFOLDER, IDC_BROWSEFOLDER, IDC_ROWFILTER, IDC_COLUMNFILTER, IDC_ROWLABEL, IDC_COLUMNLABEL,
                 IDC_FOLDERLABEL, IDC_OPENFOLDER})
    if (QWidget* w = GetDlgItem(Form(), id)) w->setEnabled(enable);
}

void CScanjobFormView::RefreshJobList() {
  CScanjob* job = LoadedJob();
  const QSignalBlocker rowBlock(m_comboRowFilter);
  const QSignalBlocker columnBlock(m_comboColumnFilter);
  m_listJobs->setUpdatesEnabled(false);
  m_listJobs->DeleteAllItems();
  while (m_listJobs->GetColumnCount() > 0) m_listJobs->DeleteColumn(0);
  if (!job) {
    EnableSetControls(false);
    m_comboRowFilter->setCurrentIndex(-1);
    m_comboColumnFilter->setCurrentIndex(-1);
    m_checkResultFile->setChecked(false);
    m_editSaveFolder->clear();
    m_editJobTitle->clear();
    m_listJobs->InsertColumn(0, QString(), LVCFMT_LEFT, 0);
    m_listJobs->InsertColumn(1, QString(), LVCFMT_LEFT, 0);
    m_listJobs->InsertItem(0, QString());
    m_listJobs->InsertItem(1, QString());
    m_listJobs->setUpdatesEnabled(true);
    return;
  }
  EnableSetControls(true);
  const CcsvtempleteRec& rec = job->m_template;
  m_checkResultFile->setChecked(rec.WriteResultFiles());
  m_editSaveFolder->setText(job->GetOutputFolder());
  m_editJobTitle->setText(job->GetBaseName());
  const int rowFilter = rec.Int(CcsvtempleteRec::kOffJobRowFilter);
  const int columnFilter = rec.Int(CcsvtempleteRec::kOffJobColumnFilter);
  m_comboRowFilter->setCurrentIndex(rowFilter >= 0 && rowFilter < 4 ? rowFilter : 0);
  m_comboColumnFilter->setCurrentIndex(columnFilter == 1 ? 1 : 0);
  if (job->m_resultRows.isEmpty()) {
    m_listJobs->setUpdatesEnabled(true);
    return;
  }
  m_listJobs->InsertColumn(0, LoadStringRes(kStringSaveName), LVCFMT_LEFT, 150);
  m_listJobs->InsertColumn(1, LoadStringRes(kStringResult), LVCFMT_LEFT, 100);
  m_listJobs->SetReadOnlyColumn(0);
  m_listJobs->SetComboColumn(1);
  const int n = static_cast<int>(job->m_resultRows.first().size());
  const bool allColumns = m_comboColumnFilter->currentIndex() == 0;
  if (allColumns) {
    for (int c = 2; c < n; ++c) {
      m_listJobs->InsertColumn(c, job->m_columnTitles.value(c - 2), LVCFMT_LEFT, 100);
      m_listJobs->SetReadOnlyColumn(c);
    }
  }
  const QString wanted = StatusFilterText(m_comboRowFilter->currentIndex());
  const int shown = allColumns ? n : qMin(n, 2);
  for (int r = 0; r < job->m_resultRows.size(); ++r) {
    if (!wanted.isEmpty() && job->GetCell(1, r) != wanted) continue;
    const int item = m_listJobs->InsertItem(m_listJobs->GetItemCount(), job->GetCell(0, r));
    m_listJobs->SetItemData(item, quintptr(r));
    for (int c = 1; c < shown; ++c) m_listJobs->SetItemText(item, c, job->GetCell(c, r));
  }
  m_listJobs->setUpdatesEnabled(true);
}

void CScanjobFormView::ReplaceScanjob(const QString& resultListPath) {
  CScanPrefDoc* doc = Doc();
  if (!doc) return;
  m_editJobTitle->setText(GetFileNameFromPath(resultListPath, true));
  // The old set is written back and released before the new one is taken: it may be the same.
  doc->SetScanjob(nullptr);
  doc->SetScanjob(std::make_unique<CScanjob>(resultListPath.chopped(qMin<qsizetype>(3, resultListPath.size())) +
                                             QStringLiteral("prm")));
  RefreshJobList();
}

void CScanjobFormView::OpenJobFile(const QString& path) { ReplaceScanjob(path); }

bool CScanjobFormView::SetSaveFolder(const QString& folder) {
  CScanPrefDoc* doc = Doc();
  if (!doc) return false;
  if (doc->m_bCsvLink && !doc->m_pScanjob) return false;
  if (!doc->GetActiveScanParam().SetOutputFolder(folder)) {
    AfxMessageBox(kStringPathTooLong, MB_ICONSTOP);
    m_editSaveFolder->setText(doc->GetActiveScanParam().OutputFolder());
    return false;
  }
  return true;
}

void CScanjobFormView::OnRowFilterChanged() {
  if (CScanjob* job = LoadedJob()) job->m_template.SetInt(CcsvtempleteRec::kOffJobRowFilter, m_comboRowFilter->currentIndex());
  RefreshJobList();
}

void CScanjobFormView::OnColumnFilterChanged() {
  if (CScanjob* job = LoadedJob())
    job->m_template.SetInt(CcsvtempleteRec::kOffJobColumnFilter, m_comboColumnFilter->currentIndex());
  RefreshJobList();
}

int CScanjobFormView::OnQueryComboChoices(int column, QStringList* choices) {
  QWidget* focus = QApplication::focusWidget();
  CScanjob* job = LoadedJob();
  if (!focus || !choices || !job) return 0;
  choices->clear();
  if (column != 1 || (focus != m_listJobs && !m_listJobs->isAncestorOf(focus))) return 1;
  const int item = m_listJobs->GetNextItem(-1, LVNI_SELECTED);
  if (item < 0) return 0;
  const QString status = job->GetCell(1, int(m_listJobs->GetItemData(item)));
  if (status == LoadStringRes(kStringDone)) {
    if (job->m_template.WriteResultFiles()) return 0;
    *choices << LoadStringRes(kStringNotDone) << LoadStringRes(kStringDone);
  } else {
    *choices << LoadStringRes(kStringNotDone) << LoadStringRes(kStringMarkedDone);
  }
  return 1;
}

int CScanjobFormView::OnCellEdited(int controlId, const LVDISPINFO* info) {
  (void)controlId;
  CScanjob* job = LoadedJob();
  if (!QApplication::focusWidget() || !job || !info) return 0;
  const int item = info->item.iItem;
  if (item < 0 || item >= m_listJobs->GetItemCount()) return 0;
  job->SetCell(info->item.iSubItem, int(m_listJobs->GetItemData(item)), info->item.pszText);
  return 1;
}

int CScanjobFormView::CheckPathLengths(const CScanjob& job, const QString& folder, const QString& extension) {
  const qsizetype folderBytes = cp932::ByteLength(folder);
  for (int r = 0; r < job.m_resultRows.size(); ++r) {
    const QString name = job.GetCell(0, r);
    if (folderBytes + 1 + cp932::ByteLength(name) > kMaxPathBytes) return 0;
    if ((name + extension).toUtf8().size() > kMaxNameBytes) return 0;
  }
  return 1;
}

void CScanjobFormView::OnStartCheckin() {
  CScanPrefDoc* doc = Doc();
  CScanjob* job = LoadedJob();
  if (!doc || !job) {
    AfxMessageBox(kStringNoSet, MB_ICONSTOP);
    m_btnSelectJob->setFocus();
    return;
  }
  const QString folder = m_editSaveFolder->text();
  if (folder.isEmpty()) {
    AfxMessageBox(kStringNoFolder, MB_ICONSTOP);
    m_btnBrowseFolder->setFocus();
    return;
  }
  if (!QDir().mkpath(folder)) {
    AfxMessageBox(kStringBadFolder, MB_ICONSTOP);
    m_editSaveFolder->setFocus();
    return;
  }
  if (!CheckPathLengths(*job, folder, job->GetExtension()) || !job->SetOutputFolder(folder)) {
    AfxMessageBox(kStringPathTooLong, MB_ICONSTOP);
    return;
  }
  job->Save();
  BuildCheckinList(*job, *doc->m_pCheckinjob);
  if (doc->m_pCheckinjob->GetSize() == 0) {
    AfxMessageBox(kStringNoOpenJob, MB_ICONSTOP);
    doc->m_pCheckinjob->DeleteAll();
    return;
  }
  doc->ShowCheckinView();
}

void CScanjobFormView::OnSelectJob() {
  if (CScanjob* job = LoadedJob()) job->Save();
  const QString chosen = Chooser() ? Chooser()(this) : CSelectJobDlg::Choose(this);
  if (chosen.isEmpty()) return;
  ReplaceScanjob(chosen);
}

void CScanjobFormView::OnBrowseFolder() {
  CScanjob* job = LoadedJob();
  const QString start = job ? job->GetOutputFolder() : QString();
  const QString folder = BrowseFolder(this, LoadStringRes(kStringChooseFolder), start);
  if (folder.isEmpty() || CheckChosenSaveFolder(folder) != 0) return;
  if (job && !job->SetOutputFolder(folder)) {
    AfxMessageBox(kStringPathTooLong, MB_ICONSTOP);
    return;
  }
  m_editSaveFolder->setText(folder);
}
