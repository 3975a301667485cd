#include <QCheckBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "controls/controlid.h"
#include "csvlink/wizcolumnlist.h"
#include "csvlink/wizpages.h"
#include "csvlink/wizutil.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "resources/stringtable.h"
#include "settings/csvfields.h"
#include "settings/csvwizarddata.h"
#include "settings/appstate.h"
#include "settings/filenames.h"

namespace {
enum : int {
  kIdNoNameColumn = 3010,
  kIdForbiddenInName = 3011,
  kIdPeriodAtEnds = 3012,
  kIdNameTooLong = 3013,
  kIdEmptyName = 3014,
  kIdDuplicateName = 3015,
  kIdDeviceName = 1002,
  kIdBadFormat = 3007,
};
// The longest image extension a saved name gets (".tif", ".pdf", ".jpg", ".xdw").
constexpr int kImageExtBytes = 4;
constexpr int kFileSystemNameBytes = 255;



}  // namespace

void CWizardPage::BindColumnList(CWizColumnList* list, QPushButton* reset, QPushButton* all, QPushButton* none,
                                 std::function<void()> refresh) {
  connect(reset, &QPushButton::clicked, this, [list, refresh] {
    list->ResetOrder();
    refresh();
  });
  connect(all, &QPushButton::clicked, this, [list, refresh] {
    list->SelectAll(true);
    refresh();
  });
  connect(none, &QPushButton::clicked, this, [list, refresh] {
    list->SelectAll(false);
    refresh();
  });
  OnMessage(WM_FLISTCTRL_CHECKBOX_CLICKED, [this, list, refresh](WPARAM, LPARAM column) -> LRESULT {
    if (column >= 0 && column < list->GetColumnCount()) {
      list->TakeCheckBox(int(column));
      refresh();
    }
    SetButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return 0;
  });
  OnMessage(WM_FLISTCTRL_DRAG_HEADER, [refresh](WPARAM, LPARAM) -> LRESULT {
    refresh();
    return 0;
  });
}

CWizColumnPage::CWizColumnPage(CCSVWizard* sheet, int templateId, const QString& caption, const QString& heading,
                               const QString& instruction, CCSVWizardData::ColumnArray* order,
                               CCSVWizardData::ColumnArray* select)
    : CWizardPage(sheet, templateId, caption) {
  m_list = new CWizColumnList(this, order, select);
  m_checkSkip = Named(new QCheckBox(QStringLiteral("1行目をスキップ"), this), 1076);
  m_buttonReset = Named(new QPushButton(QStringLiteral("列の並びをリセット"), this), 1000);
  m_buttonAll = Named(new QPushButton(QStringLiteral("すべての列を選択"), this), 1003);
  m_buttonNone = Named(new QPushButton(QStringLiteral("すべての列を解除"), this), 1004);
  m_preview = MakeWizardPreview(this, 1002);
  // The page's heading says what the step decides, above the instruction.
  auto* title = new QLabel(heading, this);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  auto* text = new QLabel(instruction, this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_checkSkip);
  buttons->addStretch(1);
  buttons->addWidget(m_buttonReset);
  buttons->addWidget(m_buttonAll);
  buttons->addWidget(m_buttonNone);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(title);
  layout->addWidget(text);
  layout->addLayout(buttons);
  layout->addWidget(m_list, 1);
  layout->addWidget(Named(new QLabel(QStringLiteral("プレビュー"), this), 1040));
  GetDlgItemAs<QLabel>(this, 1040)->setBuddy(m_preview);  // names the preview
  layout->addWidget(m_preview, 1);

  connect(m_checkSkip, &QCheckBox::clicked, this, [this] { OnSkipFirstRow(); });
  OnMessage(WM_FLISTCTRL_HEADER_CLICKED, [this](WPARAM, LPARAM column) -> LRESULT {
    m_list->EditTitle(int(column));
    SetButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return 0;
  });
  BindColumnList(m_list, m_buttonReset, m_buttonAll, m_buttonNone, [this] { RefreshPreview(); });
}

bool CWizColumnPage::OnSetActive() {
  CWizWaitCursor wait;
  SetButtons(PSWIZB_BACK | PSWIZB_NEXT);
  CCSVWizard& s = *m_WizardSheet;
  if (s.m_csvLines.isEmpty()) return false;
  m_checkSkip->setChecked(s.m_bSkipFirstRow != 0);
  m_list->Rebuild(s);
  AfterRebuild();
  RefreshPreview();
  CResizablePage::OnSetActive();
  if (!m_bRebuilding) ContinueAutomaticRun();
  return true;
}

void CWizColumnPage::OnSkipFirstRow() {
  m_WizardSheet->m_bSkipFirstRow = m_checkSkip->isChecked() ? 1 : 0;
  // The rebuild does not advance an automatic run.
  m_bRebuilding = true;
  OnSetActive();
  m_bRebuilding = false;
}

// Page 2.

CWizPP2::CWizPP2(CCSVWizard* sheet)
    : CWizColumnPage(sheet, 345, QStringLiteral("CSV連携設定ウィザード  2 / 6"), QStringLiteral("保存ファイル名の生成方式"),
                     QStringLiteral("スキャン指示情報ファイルの列から指定します。\n"
                                    "　　・保存ファイル名に使用する列を選択してください。\n"
                                    "　　・列のヘッダをドラッグして順番を変えることができます。\n"
                                    "　　・列のヘッダをクリックして列名を指定することができます。"),
                     &sheet->m_fileNameColumnOrder, &sheet->m_fileNameColumnSelect) {
  m_checkAutoName = Named(new QCheckBox(QStringLiteral("列から指定しないで自動生成する"), this), 1079);
  static_cast<QVBoxLayout*>(layout())->insertWidget(2, m_checkAutoName);  // under the instruction
  connect(m_checkAutoName, &QCheckBox::clicked, this, [this] { OnAutoFileName(); });
}

bool CWizPP2::OnSetActive() {
  // Titles edited here survive the rebuild.
  if (m_list->GetColumnCount() > 0) m_list->ReadTitles(m_WizardSheet->m_columnNames);
  return CWizColumnPage::OnSetActive();
}

void CWizPP2::AfterRebuild() {
  m_checkAutoName->setChecked(m_WizardSheet->m_bAutoFileName != 0);
  const bool columns = !m_checkAutoName->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{m_list, m_buttonReset, m_buttonAll, m_buttonNone}) w->setEnabled(columns);
}

void CWizPP2::OnAutoFileName() {
  m_WizardSheet->m_bAutoFileName = m_checkAutoName->isChecked() ? 1 : 0;
  AfterRebuild();
  RefreshPreview();
}

void CWizPP2::RefreshPreview() {
  CWizWaitCursor wait;
  m_list->ReadOrder();
  const CCSVWizard& s = *m_WizardSheet;
  QString text;
  const int first = s.m_bSkipFirstRow ? 1 : 0;
  for (qsizetype l = first; l < s.m_csvLines.size(); ++l) {
    if (s.m_bAutoFileName) {
      text += AutoSaveName(s, int(l - first + 1));
    } else {
      QStringList fields;
      SplitCsvLine(s.m_csvLines.at(l), fields);
      text += s.MakeSaveName(fields);
    }
    text += QStringLiteral("\n");
  }
  m_preview->setPlainText(text);
}

int CWizPP2::RefuseAtRow(int id, int row) {
  m_list->SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  m_list->SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  m_list->EnsureVisible(row, false);
  return id == kIdNameTooLong
             ? RefuseLaterText(FormatStringRes(kIdNameTooLong, QString::number(theAppState().m_nCsvMaxFileNameLength)))
             : RefuseLater(id);
}

int CWizPP2::OnWizardNext() {
  CWizWaitCursor wait;
  CCSVWizard& s = *m_WizardSheet;
  m_list->ReadTitles(s.m_columnNames);
  const int rows = m_list->GetItemCount();
  // No job to name: a file of one line whose heading is skipped.
  if (rows == 0) return RefuseLater(kIdBadFormat);
  if (s.m_bAutoFileName) return 0;
  m_list->ReadOrder();
  if (std::count(s.m_fileNameColumnSelect.begin(), s.m_fileNameColumnSelect.end(), 1) == 0) {
    m_list->SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    return RefuseLater(kIdNoNameColumn);
  }
  const int maxBytes = theAppState().m_nCsvMaxFileNameLength;
  // The name gets an image extension or the result file's: both must fit the file system.
  const int extBytes = int(qMax<qsizetype>(kImageExtBytes, s.m_strResultExt.toUtf8().size()));
  const int first = s.m_bSkipFirstRow ? 1 : 0;
  QStringList names;
  for (int r = 0; r < rows; ++r) {
    QStringList fields;
    SplitCsvLine(s.m_csvLines.at(first + r), fields);
    // Checked as it will be written: the join string is part of the name.
    const QString name = s.MakeSaveName(fields);
    const bool forbidden = std::any_of(name.begin(), name.end(), IsForbiddenFileNameChar);
    if (forbidden || !cp932::CanCarry(name)) return RefuseAtRow(kIdForbiddenInName, r);
    if (IsNotDeviceName(name) == 0) return RefuseAtRow(kIdDeviceName, r);
    if (name.startsWith(u'.') || name.endsWith(u'.')) return RefuseAtRow(kIdPeriodAtEnds, r);
    if (cp932::ByteLength(name) > maxBytes || name.toUtf8().size() + extBytes > kFileSystemNameBytes)
      return RefuseAtRow(kIdNameTooLong, r);
    if (name.trimmed().isEmpty()) return RefuseAtRow(kIdEmptyName, r);
    names.append(name);
  }
  int duplicate = -1;
  if (FindDuplicateString(names, &duplicate)) return RefuseAtRow(kIdDuplicateName, duplicate);
  return 0;
}

// Page 3.

CWizPP2_1::CWizPP2_1(CCSVWizard* sheet)
    : CWizColumnPage(sheet, 346, QStringLiteral("CSV連携設定ウィザード  3 / 6"),
                     QStringLiteral("スキャン進捗情報ファイルの生成"),
                     QStringLiteral("スキャン指示情報ファイルの列から指定します。\n"
                                    "　　・スキャン進捗情報ファイルに付加する列を選択してください。\n"
                                    "　　・列のヘッダをドラッグして順番を変えることができます。\n"
                                    "　　・列のヘッダをクリックして列名を指定することができます。"),
                     &sheet->m_progressColumnOrder, &sheet->m_progressColumnSelect) {
  // It only shows page 2's choice.
  m_checkSkip->setVisible(false);
}

int CWizPP2_1::OnWizardNext() {
  m_list->ReadTitles(m_WizardSheet->m_columnNames);
  return 0;
}

void CWizPP2_1::RefreshPreview() {
  CWizWaitCursor wait;
  m_list->ReadOrder();
  // Each row: the chosen cells in display order, as CSV fields.
  const CCSVWizard& s = *m_WizardSheet;
  const int n = m_list->GetColumnCount();
  QString text;
  for (int r = 0; r < m_list->GetItemCount(); ++r) {
    QStringList cells;
    for (int p = 0; p < n; ++p) {
      const int c = s.m_progressColumnOrder[size_t(p)];
      if (s.m_progressColumnSelect[size_t(c)] == 1) cells.append(EncodeCsvField(m_list->GetItemText(r, c)));
    }
    text += cells.join(u',') + QStringLiteral("\n");
  }
  m_preview->setPlainText(text);
}
