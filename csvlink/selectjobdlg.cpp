#include "csvlink/selectjobdlg.h"

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

#include "controls/accessiblename.h"
#include "controls/controlid.h"
#include "controls/mylistctrl.h"
#include "controls/waitcursor.h"
#include "platform/madeitems.h"
#include "platform/sharelock.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/csvfields.h"
#include "settings/datafolders.h"
#include "settings/filehelpers.h"
#include "settings/filenames.h"
#include "settings/scanjob.h"

namespace {
enum : int {
  IDD_SELECTJOB = 377,
  IDC_FILES = 1005,
  IDC_PREVIEW = 1036,
  IDC_FILTER = 1043,
  IDC_GROUP = 1041,
  IDC_FILTERLABEL = 1042,
  IDC_DELETE = 2,
  IDC_CHOOSE = 1044,
  IDC_CANCEL = 1000,
  IDC_PREVIEWLABEL = 1045,
  IDC_RESULTLABEL = 1046,
  IDC_RESULTTEXT = 1002,
};
constexpr int kStringSaveName = 147;
constexpr int kStringResult = 148;
constexpr int kStringNotDone = 153;
constexpr int kStringFileName = 155;
constexpr int kStringNone = 156;
constexpr int kStringSome = 157;
constexpr int kStringNoResultFile = 3541;
constexpr int kStringDeleteSet = 3542;

QString SetBase(const QString& resultList) { return resultList.chopped(qMin<qsizetype>(3, resultList.size())); }

template <class W>
W* Place(int id, const QRect& rect, W* widget) {
  SetControlId(widget, id);
  widget->setGeometry(rect);
  return widget;
}
}  // namespace

CSelectJobDlg::CSelectJobDlg(QWidget* parent) : CResizableDialog(parent) {
  SetControlId(this, IDD_SELECTJOB);
  setWindowTitle(QStringLiteral("スキャン進捗情報ファイルの選択"));
  resize(600, 480);
  Place(IDC_GROUP, QRect(8, 4, 440, 232), new QGroupBox(QStringLiteral("スキャン進捗情報ファイルリスト"), this));
  m_listFiles = Place(IDC_FILES, QRect(16, 24, 424, 204), new CMyListCtrl(this));
  Place(IDC_FILTERLABEL, QRect(456, 8, 136, 20), new QLabel(QStringLiteral("表示フィルタ"), this));
  m_comboFilter = Place(IDC_FILTER, QRect(456, 30, 136, 22), new QComboBox(this));
  m_comboFilter->addItems({QStringLiteral("すべて"), QStringLiteral("未実施を含む"), QStringLiteral("完了")});
  auto* remove = Place(IDC_DELETE, QRect(456, 120, 136, 26), new QPushButton(QStringLiteral("削除"), this));
  auto* choose = Place(IDC_CHOOSE, QRect(456, 170, 136, 26), new QPushButton(QStringLiteral("決定"), this));
  auto* cancel = Place(IDC_CANCEL, QRect(456, 202, 136, 26), new QPushButton(QStringLiteral("キャンセル"), this));
  Place(IDC_PREVIEWLABEL, QRect(8, 240, 200, 20), new QLabel(QStringLiteral("プレビュー"), this));
  m_listPreview = Place(IDC_PREVIEW, QRect(8, 262, 584, 110), new CMyListCtrl(this));
  Place(IDC_RESULTLABEL, QRect(8, 376, 400, 20),
        new QLabel(QStringLiteral("スキャン結果情報ファイル・プレビュー"), this));
  m_editResult = Place(IDC_RESULTTEXT, QRect(8, 398, 584, 74), new QPlainTextEdit(this));
  m_editResult->setReadOnly(true);
  for (QPushButton* b : {remove, choose, cancel}) b->setAutoDefault(false);
  connect(remove, &QPushButton::clicked, this, [this] { OnDelete(); });
  connect(choose, &QPushButton::clicked, this, [this] { OnChoose(); });
  connect(cancel, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
  connect(m_comboFilter, &QComboBox::activated, this, [this] { FillFileList(); });
  connect(m_listFiles, &CListCtrl::ItemStateChanged, this, [this] { OnFileChanged(); });
  connect(m_listFiles, &CListCtrl::ItemDblClick, this, [this](int item, int) {
    if (item >= 0) OnChoose();
  });
  m_listFiles->installEventFilter(this);
  NameFieldsByLabels(this);
}

QString CSelectJobDlg::Choose(QWidget* parent) {
  CSelectJobDlg dialog(parent);
  return dialog.exec() == IDOK ? dialog.m_strSelectedPath : QString();
}

bool CSelectJobDlg::OnInitDialog() {
  CResizableDialog::OnInitDialog();
  AddAnchorById(IDC_GROUP, TOP_LEFT, MIDDLE_RIGHT);
  AddAnchorById(IDC_FILES, TOP_LEFT, MIDDLE_RIGHT);
  for (int id : {IDC_FILTERLABEL, IDC_FILTER, IDC_DELETE, IDC_CHOOSE, IDC_CANCEL}) AddAnchorById(id, TOP_RIGHT);
  AddAnchorById(IDC_PREVIEWLABEL, MIDDLE_LEFT, BOTTOM_RIGHT);
  AddAnchorById(IDC_PREVIEW, MIDDLE_LEFT, BOTTOM_RIGHT);
  AddAnchorById(IDC_RESULTLABEL, BOTTOM_LEFT, BOTTOM_RIGHT);
  AddAnchorById(IDC_RESULTTEXT, BOTTOM_LEFT, BOTTOM_RIGHT);
  m_listFiles->SetExtendedStyle(m_listFiles->GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  m_listFiles->ModifyStyle(0, LVS_SINGLESEL | LVS_SHOWSELALWAYS);
  m_listPreview->SetExtendedStyle(m_listPreview->GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  m_comboFilter->setCurrentIndex(0);
  m_listFiles->InsertColumn(0, LoadStringRes(kStringFileName), LVCFMT_LEFT, 120);
  m_listFiles->InsertColumn(1, LoadStringRes(kStringNotDone), LVCFMT_LEFT, 100);
  FillFileList();
  return true;
}

QString CSelectJobDlg::PathOf(int item) const {
  if (item < 0 || item >= m_listFiles->GetItemCount()) return {};
  const auto index = static_cast<qsizetype>(m_listFiles->GetItemData(item));
  return index < m_paths.size() ? m_paths.at(index) : QString();
}

void CSelectJobDlg::FillFileList() {
  m_listPreview->DeleteAllItems();
  while (m_listPreview->GetColumnCount() > 0) m_listPreview->DeleteColumn(0);
  GetDlgItem(this, IDC_DELETE)->setEnabled(false);
  GetDlgItem(this, IDC_CHOOSE)->setEnabled(false);
  const QSignalBlocker block(m_listFiles);
  m_listFiles->DeleteAllItems();
  m_paths.clear();
  m_done.clear();
  const QString folder = GetInProgressFolder();
  ListFilesWithExtension(m_paths, folder, QStringLiteral("dat"));
  ListFilesWithExtension(m_paths, folder, QStringLiteral("csv"));
  const int filter = m_comboFilter->currentIndex();
  for (int i = 0; i < m_paths.size(); ++i) {
    const QString& path = m_paths.at(i);
    const bool done = IsResultListAllDone(path) != 0;
    m_done.append(done);
    // A set another owner holds (the one open in a scan job view) is not offered.
    if (CShareLock::IsInUse(path) || CountCsvFileColumns(path) < 1) continue;
    if ((filter == 1 && done) || (filter == 2 && !done)) continue;
    const int item = m_listFiles->InsertItem(m_listFiles->GetItemCount(), GetFileNameFromPath(path, true));
    m_listFiles->SetItemData(item, quintptr(i));
    m_listFiles->SetItemText(item, 1, LoadStringRes(done ? kStringNone : kStringSome));
  }
}

void CSelectJobDlg::OnFileChanged() {
  const int item = m_listFiles->GetNextItem(-1, LVNI_SELECTED);
  const QString path = PathOf(item);
  if (path.isEmpty()) {
    m_listPreview->DeleteAllItems();
    while (m_listPreview->GetColumnCount() > 0) m_listPreview->DeleteColumn(0);
    GetDlgItem(this, IDC_DELETE)->setEnabled(false);
    GetDlgItem(this, IDC_CHOOSE)->setEnabled(false);
    return;
  }
  ShowPreview(path);
  GetDlgItem(this, IDC_DELETE)->setEnabled(true);
  const auto index = static_cast<qsizetype>(m_listFiles->GetItemData(item));
  GetDlgItem(this, IDC_CHOOSE)->setEnabled(!m_done.value(index, true));
}

void CSelectJobDlg::ShowPreview(const QString& path) {
  const CWaitCursor wait;  // reading a large set takes a moment
  m_listPreview->setUpdatesEnabled(false);
  m_listPreview->DeleteAllItems();
  while (m_listPreview->GetColumnCount() > 0) m_listPreview->DeleteColumn(0);
  if (CountCsvFileColumns(path) >= 1) {
    m_listPreview->InsertColumn(0, LoadStringRes(kStringSaveName), LVCFMT_LEFT, 150);
    m_listPreview->InsertColumn(1, LoadStringRes(kStringResult), LVCFMT_LEFT, 100);
    // The set is only looked at: its scan job writes nothing back unless it changed.
    CScanjob job(SetBase(path) + QStringLiteral("prm"));
    if (job.LocksHeld() && !job.m_resultRows.isEmpty()) {
      const int n = static_cast<int>(job.m_resultRows.first().size());
      for (int c = 2; c < n; ++c) m_listPreview->InsertColumn(c, job.m_columnTitles.value(c - 2), LVCFMT_LEFT, 100);
      QString text;
      for (int r = 0; r < job.m_resultRows.size(); ++r) {
        const int item = m_listPreview->InsertItem(r, job.GetCell(0, r));
        for (int c = 1; c < n; ++c) m_listPreview->SetItemText(item, c, job.GetCell(c, r));
        text += job.FormatResultLine(r, r == 0);
      }
      m_editResult->setPlainText(job.m_template.WriteResultFiles() ? text : LoadStringRes(kStringNoResultFile));
    }
  }
  m_listPreview->setUpdatesEnabled(true);
}

void CSelectJobDlg::OnDelete() {
  const QString path = PathOf(m_listFiles->GetNextItem(-1, LVNI_SELECTED));
  if (path.isEmpty()) return;
  if (AfxMessageBox(kStringDeleteSet, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return;
  const QString base = SetBase(path);
  const QStringList files{path, base + QStringLiteral("prm"), base + QStringLiteral("qz6")};
  // A set that some owner holds is left alone.
  bool inUse = false;
  for (const QString& f : files) inUse = inUse || CShareLock::IsInUse(f);
  if (!inUse)
    for (const QString& f : files) (void)RemoveAtUsersWord(f);  // a set that stays is listed again below
  FillFileList();
}

void CSelectJobDlg::OnChoose() {
  const int item = m_listFiles->GetNextItem(-1, LVNI_SELECTED);
  const QString path = PathOf(item);
  if (path.isEmpty() || m_done.value(static_cast<qsizetype>(m_listFiles->GetItemData(item)), true)) return;
  m_strSelectedPath = path;
  done(IDOK);
}

void CSelectJobDlg::reject() { OnDelete(); }

bool CSelectJobDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched != m_listFiles || event->type() != QEvent::KeyPress) return CResizableDialog::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // The set is chosen as a double click chooses it.
      OnChoose();
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      // The list opens with no set selected: the first arrow selects the row that has the
      // focus, the first one, rather than moving past it unseen.
      if (m_listFiles->GetNextItem(-1, LVNI_SELECTED) < 0 && m_listFiles->GetItemCount() > 0) {
        const int row = std::max(0, m_listFiles->GetNextItem(-1, LVNI_FOCUSED));
        m_listFiles->SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        return true;
      }
      return false;
    default:
      return false;
  }
}
